/*
 * Stores the settings of a list box and copies them from box to box. The base keeps colours,
 * sounds and flags behind range-checked accessors; the control adds size, growth, the bar quad and
 * a selector line that is made on first need. Cloning a control copies the base part through
 * copyListInto, then the control's own fields; the selection is not carried over.
 */
#include "gui/GuiListBox.h"

#include "graphics/Texture.h"
#include "gui/GuiLine.h"
#include "gui/GuiTextureSlot.h"

// ---- GuiListBox ----------------------------------------------------------------------

GuiListBox::GuiListBox() : GuiObject(kListBox, 0)
{
    for (Color& colour : colours_)
        colour = Color(1.0f, 1.0f, 1.0f, 1.0f);
}

GuiObject* GuiListBox::clone(GuiObject* target)
{
    GuiListBox* const copy = target ? static_cast<GuiListBox*>(target) : new GuiListBox();
    copyListInto(*copy);
    return copy;
}

void GuiListBox::copyListInto(GuiListBox& target) const
{
    copyBaseInto(target);
    for (int i = 0; i < kColourCount; ++i)
        target.colours_[i] = colours_[i];
    for (int i = 0; i < kSoundCount; ++i)
        target.sounds_[i].assignText(sounds_[i].c_str());
    // Assigned whole, so flags the target had and this list lacks are dropped, unlike
    // setListFlags, which only adds.
    target.listFlags_ = listFlags_;
    target.itemType_ = itemType_;
}

void GuiListBox::setColor(int index, const Color& colour)
{
    if (index >= 0 && index < kColourCount)
        colours_[index] = colour;
}

Color GuiListBox::getColor(int index) const
{
    return index >= 0 && index < kColourCount ? colours_[index] : Color();
}

void GuiListBox::setSound(int index, const char* name)
{
    if (index >= 0 && index < kSoundCount)
        sounds_[index].assignText(name ? name : "");
}

const char* GuiListBox::getSound(int index) const
{
    return index >= 0 && index < kSoundCount ? sounds_[index].c_str() : "";
}

// ---- GuiListBoxControl ---------------------------------------------------------------

GuiListBoxControl::GuiListBoxControl()
{
    // setListFlags adds to the kActive bit the list starts with, so the flags end as 0x1 | 0x2 =
    // 0x3.
    setListFlags(kSorted);
    setItemType(kText);
    // Replaces the white that the base constructor gave this slot along with the other four.
    GuiListBox::setColor(kBar, Color());
}

GuiListBoxControl::~GuiListBoxControl() = default;

GuiObject* GuiListBoxControl::clone(GuiObject* target)
{
    GuiListBoxControl* const copy = target ? static_cast<GuiListBoxControl*>(target) : new GuiListBoxControl();
    copyListInto(*copy);
    copy->displayFlags_ = displayFlags_;
    copy->width_ = width_;
    copy->height_ = height_;
    copy->extraSpacing_ = extraSpacing_;
    copy->barRef_ = barRef_;
    copy->bar_.material().setTexture(getBarTexture());
    copy->segmentRef_ = segmentRef_;
    copy->endCapRef_ = endCapRef_;
    // The copy's line is made only when this box has one. A target that already had a selector
    // keeps that line and its textures when this box has none.
    if (selector_) {
        copy->selector().setSegmentTexture(selector_->getSegmentTexture());
        copy->selector().setEndCapTexture(selector_->getEndCapTexture());
    }
    copy->selectedScale_ = selectedScale_;
    copy->selectorMarginX_ = selectorMarginX_;
    copy->selectorMarginY_ = selectorMarginY_;
    copy->growRate_ = growRate_;
    copy->shrinkRate_ = shrinkRate_;
    return copy;
}

void GuiListBoxControl::setExtent(const Point3& size)
{
    width_ = size.x;
    height_ = size.y;
}

void GuiListBoxControl::setGrowth(float selectedScale, float growRate, float shrinkRate)
{
    selectedScale_ = selectedScale;
    growRate_ = growRate;
    shrinkRate_ = shrinkRate;
}

void GuiListBoxControl::setSelectorMargin(float x, float y)
{
    selectorMarginX_ = x;
    selectorMarginY_ = y;
}

void GuiListBoxControl::setBarTexture(const char* name)
{
    setGuiQuadTexture(bar_, barRef_, name, false);
}

Texture* GuiListBoxControl::getBarTexture() const
{
    return bar_.material().getTexture();
}

void GuiListBoxControl::setSelectorSegmentTexture(const char* name)
{
    selector().setSegmentTexture(fetchGuiTexture(name, segmentRef_));
}

void GuiListBoxControl::setSelectorEndCapTexture(const char* name)
{
    selector().setEndCapTexture(fetchGuiTexture(name, endCapRef_));
}

GuiLine& GuiListBoxControl::selector()
{
    // Both selector texture setters and clone come through here, so whichever texture arrives
    // first makes the line and the second reuses it.
    if (!selector_)
        selector_ = std::make_unique<GuiLine>();
    return *selector_;
}
