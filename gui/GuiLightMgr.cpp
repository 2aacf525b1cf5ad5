/*
 * Keeps the owner's light-set flag in step with the lights made and released here.
 */
#include "gui/GuiLightMgr.h"

#include "gui/GuiObject.h"

ManagedLight* GuiLightMgr::createLight(const LightDesc* desc, const Color& ambient, uint32_t flags,
                                       uint32_t lightGroups, uint32_t exclusionGroups)
{
    ManagedLight* const light = BruteForceLightMgr::createLight(desc, ambient, flags, lightGroups, exclusionGroups);
    if (light && owner_)
        owner_->setFlags(GuiObject::kHasLightSet);
    return light;
}

void GuiLightMgr::releaseLight(ManagedLight& light)
{
    BruteForceLightMgr::releaseLight(light);
    update();
    // An interface's class flags (0x2) lack the bit, so its last light takes it away; a light
    // set's class keeps it.
    if (owner_ && !hasLiveLights() && !(owner_->getClassFlags() & GuiObject::kHasLightSet))
        owner_->clearFlags(GuiObject::kHasLightSet);
}
