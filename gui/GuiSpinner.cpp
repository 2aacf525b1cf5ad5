#include "gui/GuiSpinner.h"

#include "Framework/LocalizationManager.h"
#include "Framework/PlatformUtils.h"
#include "graphics/Texture.h"
#include "gui/GuiTextureSlot.h"

#include <string>

GuiSpinner::~GuiSpinner() = default;

GuiObject* GuiSpinner::clone(GuiObject* target)
{
    auto* const copy = static_cast<GuiSpinner*>(GuiText::clone(target ? target : new GuiSpinner()));
    for (const SpinnerItem& item : items_) {
        if (*item.identifier.c_str())
            copy->addIdentifier(item.identifier.c_str());
        else
            copy->addString(item.label.c_str());
    }
    if (indicator_) {
        copy->indicatorRef_ = indicatorRef_;
        copy->indicator_ = indicator_->clone();
    }
    copy->endOfListColour_ = endOfListColour_;
    copy->current_ = current_;
    copy->minimum_ = minimum_;
    copy->maximum_ = maximum_;
    copy->step_ = step_;
    copy->spinnerFlags_ = spinnerFlags_;
    copy->separation_ = separation_;
    copy->minimumWidth_ = minimumWidth_;
    return copy;
}

void GuiSpinner::addString(const char* text)
{
    items_.emplace_back();
    items_.back().label.assignText(text ? text : "");
    setFlags(kGeometryDirty);
}

void GuiSpinner::addIdentifier(const char* identifier)
{
    if (!identifier)
        return;
    // Not found: "x" and the identifier, and no identifier kept.
    const char* const found = gLocalizationManager.lookup(identifier, nullptr, getLanguage());
    items_.emplace_back();
    SpinnerItem& item = items_.back();
    if (found) {
        item.label.assignText(found);
        item.identifier.assignText(identifier);
    } else {
        item.label.assignText(("x" + std::string(identifier)).c_str());
    }
    setFlags(kGeometryDirty);
}

const char* GuiSpinner::getString(int index) const
{
    return index >= 0 && index < getItemCount() ? items_[static_cast<size_t>(index)].label.c_str() : nullptr;
}

const char* GuiSpinner::getIdentifier(int index) const
{
    return index >= 0 && index < getItemCount() ? items_[static_cast<size_t>(index)].identifier.c_str() : nullptr;
}

uint32_t GuiSpinner::getIndicatorColor() const
{
    return indicator_ ? indicator_->material().getColor() : 0xFFFFFFFF;
}

void GuiSpinner::setIndicatorColor(uint32_t colour)
{
    if (indicator_)
        indicator_->material().setColor(colour);
}

void GuiSpinner::setIndicatorTexture(const char* name)
{
    Texture* const texture = fetchGuiTexture(name, indicatorRef_);
    if (!texture)
        return;
    if (!indicator_)
        indicator_ = std::make_unique<GrQuad>();
    indicator_->setImage(texture, true);
    setFlags(kGeometryDirty);
}

void GuiSpinner::setAttributes(uint32_t bits)
{
    spinnerFlags_ |= bits;
    setFlags(kGeometryDirty);
}

void GuiSpinner::clearAttributes(uint32_t bits)
{
    spinnerFlags_ &= ~bits;
    setFlags(kGeometryDirty);
}
