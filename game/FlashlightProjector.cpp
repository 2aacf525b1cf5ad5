#include "game/FlashlightProjector.h"

#include "game/CharacterShader.h"
#include "game/QVCharacter.h"
#include "gui/GuiManager.h"

FlashlightProjector* gFlashlightProjector = nullptr;

FlashlightProjector::FlashlightProjector()
{
    view.init();
    view.setPerspective(kFieldOfView, kNear, kFar, 1.0f);
}

void FlashlightProjector::init(CharacterBase* hero)
{
    ignoreList_.clear();
    auto* dovric = dynamic_cast<QVDovric*>(hero);
    addIgnore(hero);
    if (dovric)
        addIgnore(dovric->flashlight());
}

void FlashlightProjector::release()
{
    chargeTarget_ = WorldObjectRef{};
    ignoreList_.clear();
    active = false;
}

void FlashlightProjector::addIgnore(TypedObject* object)
{
    if (!object)
        return;
    for (const WorldObjectRef& ref : ignoreList_)
        if (ref.get() == object)
            return;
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
