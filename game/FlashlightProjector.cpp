#include "game/FlashlightProjector.h"

#include "game/CharacterShader.h"
#include "gui/GuiManager.h"

FlashlightProjector* gFlashlightProjector = nullptr;

FlashlightProjector::FlashlightProjector()
{
    view.init();
    view.setPerspective(kFieldOfView, kNear, kFar, 1.0f);
}

void FlashlightProjector::release()
{
    chargeTarget_ = WorldObjectRef{};
    ignoreList_.clear();
    active = false;
}

void FlashlightProjector::addIgnore(TypedObject* object)
{
    WorldObjectRef ref;
    ref.set(object);
    ignoreList_.push_back(ref);
}

void switchFlashlightOn()
{
    if (gFlashlightProjector) {
        gFlashlightProjector->enabled = true;
        gFlashlightProjector->switchValues[0] = gFlashlightProjector->switchValues[1] = 0.5f;
    }
    if (gCharacterShader)
        gCharacterShader->projectedLightOn = true;
}

void switchFlashlightOff()
{
    if (gFlashlightProjector) {
        gFlashlightProjector->enabled = false;
        gFlashlightProjector->switchValues[0] = 0.0f;
    }
    if (gCharacterShader)
        gCharacterShader->projectedLightOn = false;
    if (gGuiMgr && gGuiMgr->iCallScriptV("Hud::isPointerOffscreenDisplayed") != 0)
        gGuiMgr->vCallScriptV("Hud::hidePointerOffscreenMessage");
}
