// GUI lights and light sets: a light that lights the 3D content of its tree through the
// light manager above it, and the light set, an object carrying its own light manager
// for the lights below it.
#pragma once

#include "Framework/Color.h"
#include "graphics/ManagedLight.h"
#include "gui/GuiLightMgr.h"
#include "gui/GuiObject.h"

class GuiLight : public GuiObject {
public:
    // Option bits.
    static constexpr uint32_t kFollowCamera = 0x1;

    // A grey directional light down -z, reaching 1000.
    GuiLight();
    bool isType(int code) const override { return code == kLight || GuiObject::isType(code); }
    uint32_t getClassFlags() const override { return kNoDraw; }
    // The options and the description; the copy hands them to its own light.
    GuiObject* clone(GuiObject* target) override;

    uint32_t getOptions() const { return options_; }
    void setOptions(uint32_t word) { options_ = word; }
    const LightDesc& getDesc() const { return desc_; }
    const Color& getAmbient() const { return ambient_; }
    // Each setter marks the description as changed, for the light to take it.
    void setAmbient(const Color& colour);
    void setDiffuse(const Color& colour);
    void setRange(float range);
    void setSpotAngles(float theta, float phi);
    void setLightType(int32_t type);
    bool isChanged() const { return changed_; }

private:
    uint32_t options_ = 2;
    LightDesc desc_;
    Color ambient_{0.0f, 0.0f, 0.0f, 1.0f};
    bool changed_ = true;
};

class GuiLightSet : public GuiObject {
public:
    explicit GuiLightSet(const char* name = nullptr);
    // Its children go while the light manager stands.
    ~GuiLightSet() override;
    bool isType(int code) const override { return code == kLightSet || GuiObject::isType(code); }
    uint32_t getClassFlags() const override { return kNoDraw | kHasLightSet; }
    LightMgr* getOwnLightSet() override { return &lights_; }
    GuiObject* clone(GuiObject* target) override;

private:
    GuiLightMgr lights_;
};
