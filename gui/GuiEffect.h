// A particle effect shown inside a GUI tree: the effect instance made from an effect
// definition of the asset provider, started and stopped by request and run by the tree.
#pragma once

#include "Framework/String.h"
#include "Framework/XForm3.h"
#include "graphics/EffectInst.h"
#include "gui/GuiObject.h"

#include <memory>

class GuiEffect : public GuiObject {
public:
    // Effect flags.
    static constexpr uint32_t kManualStart = 0x1, kTransformInUpdate = 0x2;
    static constexpr uint32_t kRunning = 0x200, kStartRequested = 0x400, kStopRequested = 0x800;

    GuiEffect() : GuiObject(kEffect, 0) { transform_.setIdentity(); }
    ~GuiEffect() override;
    bool isType(int code) const override { return code == kEffect || GuiObject::isType(code); }
    uint32_t getClassFlags() const override { return 0; }
    // The flag word less the run state, then the same effect.
    GuiObject* clone(GuiObject* target) override;

    // A null or empty name deletes the instance (the name stays). Otherwise a new instance
    // of the definition of that name replaces the old one when it is found, and starts
    // unless started by hand; the name is kept either way.
    void setEffect(const char* name);
    const char* getEffectName() const { return name_.c_str(); }
    EffectInst* getInstance() const { return instance_.get(); }
    void startEffect();
    void stopEffect();
    uint32_t getEffectFlags() const { return effectFlags_; }
    void setEffectFlags(uint32_t word) { effectFlags_ = word; }

private:
    std::unique_ptr<EffectInst> instance_;
    XForm3 transform_;
    String name_;
    uint32_t drawCount_ = 0;
    uint32_t effectFlags_ = 0;
};
