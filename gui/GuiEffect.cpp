/*
 * Turns an effect name into an instance through the asset provider and notes starts and stops as
 * request bits in the flag word.
 */
#include "gui/GuiEffect.h"

#include "gui/GuiAssetProvider.h"
#include "gui/GuiManager.h"

GuiEffect::~GuiEffect() = default;

GuiObject* GuiEffect::clone(GuiObject* target)
{
    GuiEffect* const copy = target ? static_cast<GuiEffect*>(target) : new GuiEffect();
    copyBaseInto(*copy);
    // The flags go in before setEffect(), which reads the manual-start bit to decide whether the
    // copy requests its own start.
    copy->effectFlags_ = effectFlags_ & ~(kRunning | kStartRequested | kStopRequested);
    copy->setEffect(name_.c_str());
    return copy;
}

void GuiEffect::setEffect(const char* name)
{
    if (!name || !*name) {
        instance_.reset();
        return;
    }
    // Without this, startEffect() below would return early on bits left from the previous effect.
    effectFlags_ &= ~(kRunning | kStartRequested | kStopRequested);
    drawCount_ = 0;
    GuiAssetProvider* const assets = gGuiMgr ? gGuiMgr->getAssetProvider() : nullptr;
    ResourceRef definition;
    if (assets && assets->fetchEffect(name, definition)) {
        transform_.setIdentity();
        instance_ = EffectInst::create(definition, transform_);
        if (!(effectFlags_ & kManualStart))
            startEffect();
    }
    name_.assignText(name);
}

void GuiEffect::startEffect()
{
    if (effectFlags_ & (kRunning | kStartRequested))
        return;
    effectFlags_ = (effectFlags_ & ~kStopRequested) | kStartRequested;
}

void GuiEffect::stopEffect()
{
    if (!(effectFlags_ & (kRunning | kStartRequested)))
        return;
    // A start still pending is simply withdrawn, so 0x400 becomes 0; a running effect goes from
    // 0x200 to 0xA00.
    effectFlags_ &= ~kStartRequested;
    if (effectFlags_ & kRunning)
        effectFlags_ |= kStopRequested;
}
