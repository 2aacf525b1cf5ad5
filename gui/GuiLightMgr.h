// The light manager of GUI 3D content: the brute-force manager, told which node embeds
// it (an interface or a light set), so that the node carries its light set (flag 0x4000)
// exactly while it has lights.
#pragma once

#include "graphics/LightMgr.h"

class GuiObject;

class GuiLightMgr : public BruteForceLightMgr {
public:
    explicit GuiLightMgr(GuiObject* owner = nullptr) : owner_(owner) {}

    // The base's light; when one was made and there is an owner, the owner carries a
    // light set from now on.
    ManagedLight* createLight(const LightDesc* desc, const Color& ambient, uint32_t flags, uint32_t lightGroups,
                              uint32_t exclusionGroups) override;
    // The base queues the light as dead and the update deletes it at once; once no live
    // light is left, the owner stops carrying a light set unless its class always does.
    void releaseLight(ManagedLight& light) override;

    GuiObject* getOwner() const { return owner_; }
    void setOwner(GuiObject* owner) { owner_ = owner; }

private:
    GuiObject* owner_;
};
