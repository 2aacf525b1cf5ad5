/*
 * Keeps a slider's value, range, sizes and quads, and records when they need laying out again. The
 * setters for value, range, size, texture, overscan and mask move no quad themselves; they raise
 * kLayoutPending in sliderFlags_, while the colour setters leave that flag alone. The thumb,
 * background and mask are optional: each exists only while its pointer is set, and size or colour
 * calls for an absent one are dropped.
 */
#include "gui/GuiSlider.h"

#include "graphics/Texture.h"
#include "gui/GuiTextureSlot.h"

#include <algorithm>

namespace {

constexpr uint32_t kOpaqueBlack = 0xFF000000, kOpaqueWhite = 0xFFFFFFFF;

// Gives the copy a quad of its own, so later changes to one slider's thumb or background do not
// reach the other. A null source yields null, which keeps an absent part absent.
std::unique_ptr<GuiSizedQuad> copyOf(const std::unique_ptr<GuiSizedQuad>& quad)
{
    if (!quad)
        return nullptr;
    auto copy = std::make_unique<GuiSizedQuad>();
    quad->quad.copyTo(copy->quad);
    copy->texture = quad->texture;
    copy->width = quad->width;
    copy->height = quad->height;
    return copy;
}

} // namespace

GuiSlider::GuiSlider() : GuiObject(kSlider, 0)
{
    bar_.material().setColor(kOpaqueWhite);
    // Matches the default length_ of 100 and thickness_ of 20, centred on the origin.
    bar_.setRect(-50.0f, -10.0f, 50.0f, 10.0f);
}

GuiSlider::~GuiSlider() = default;

// A given target must already be a GuiSlider, since the cast is unchecked.
GuiObject* GuiSlider::clone(GuiObject* target)
{
    GuiSlider* const copy = target ? static_cast<GuiSlider*>(target) : new GuiSlider();
    copyBaseInto(*copy);
    bar_.copyTo(copy->bar_);
    copy->barRef_ = barRef_;
    if (mask_)
        copy->mask_ = mask_->clone();
    copy->thumb_ = copyOf(thumb_);
    copy->background_ = copyOf(background_);
    // The copy is marked pending even when the source has already been laid out.
    copy->sliderFlags_ = sliderFlags_ | kLayoutPending;
    copy->value_ = value_;
    copy->minimum_ = minimum_;
    copy->maximum_ = maximum_;
    copy->length_ = length_;
    copy->thickness_ = thickness_;
    copy->overscan_ = overscan_;
    return copy;
}

void GuiSlider::setValue(float value)
{
    // The maximum is applied last and wins if the range is reversed: with minimum 10 and maximum
    // 5, a value of 7 becomes 10, then 5.
    value_ = std::min(std::max(value, minimum_), maximum_);
    layoutPending();
}

void GuiSlider::setRange(float minimum, float maximum)
{
    minimum_ = minimum;
    maximum_ = maximum;
    if (value_ < minimum_)
        value_ = minimum_;
    if (value_ > maximum_)
        value_ = maximum_;
    layoutPending();
}

void GuiSlider::setDimensions(float length, float thickness)
{
    length_ = length;
    thickness_ = thickness;
    layoutPending();
}

void GuiSlider::setBarTexture(const char* name)
{
    setGuiQuadTexture(bar_, barRef_, name, false);
    layoutPending();
}

void GuiSlider::setBarTextureSized(const char* name)
{
    setBarTexture(name);
    // Without a texture the bar keeps its former length and thickness.
    if (bar_.material().getTexture()) {
        length_ = static_cast<float>(bar_.material().getTextureWidth());
        thickness_ = static_cast<float>(bar_.material().getTextureHeight());
    }
}

void GuiSlider::setSizedTexture(std::unique_ptr<GuiSizedQuad>& slot, const char* name)
{
    // Raised before the early return, so that removing a quad also asks for a layout.
    layoutPending();
    if (!name) {
        slot.reset();
        return;
    }
    if (!slot)
        slot = std::make_unique<GuiSizedQuad>();
    setGuiQuadTexture(slot->quad, slot->texture, name, false);
    // Overwrites a width or height set earlier, so custom sizes have to be set after the texture.
    slot->width = static_cast<float>(slot->quad.material().getTextureWidth());
    slot->height = static_cast<float>(slot->quad.material().getTextureHeight());
}

void GuiSlider::setThumbTexture(const char* name)
{
    setSizedTexture(thumb_, name);
}

void GuiSlider::setBackgroundTexture(const char* name)
{
    setSizedTexture(background_, name);
}

void GuiSlider::setThumbWidth(float width)
{
    if (thumb_)
        thumb_->width = width;
    layoutPending();
}

void GuiSlider::setThumbHeight(float height)
{
    if (thumb_)
        thumb_->height = height;
    layoutPending();
}

void GuiSlider::setBackgroundWidth(float width)
{
    if (background_)
        background_->width = width;
    layoutPending();
}

void GuiSlider::setBackgroundHeight(float height)
{
    if (background_)
        background_->height = height;
    layoutPending();
}

void GuiSlider::setThumbOverscan(float overscan)
{
    overscan_ = overscan;
    layoutPending();
}

void GuiSlider::setMaskBar(bool on)
{
    // Returning early keeps the colour of an existing mask, which would otherwise be replaced by a
    // new black quad.
    if (on == hasMaskBar())
        return;
    if (on) {
        sliderFlags_ |= kMaskBar;
        mask_ = std::make_unique<GrQuad>();
        mask_->material().setColor(kOpaqueBlack);
    } else {
        sliderFlags_ &= ~kMaskBar;
        mask_.reset();
    }
    layoutPending();
}

void GuiSlider::setSliderFlags(uint32_t word)
{
    const uint32_t old = sliderFlags_;
    sliderFlags_ = word;
    // Writing 0x8 over 0 ends as 0x9, and writing 0 over 0x8 ends as 0x1; only 0 over 0 leaves the
    // word at 0.
    if (word != 0 || old != 0)
        layoutPending();
}

void GuiSlider::raiseSliderFlags(uint32_t bits)
{
    const uint32_t old = sliderFlags_;
    sliderFlags_ |= bits;
    // Bits that were already set cause no new layout.
    if (sliderFlags_ != old)
        layoutPending();
}

void GuiSlider::setBackgroundColor(uint32_t colour)
{
    if (background_)
        background_->quad.material().setColor(colour);
}

uint32_t GuiSlider::getBackgroundColor() const
{
    return background_ ? background_->quad.material().getColor() : kOpaqueBlack;
}

void GuiSlider::setThumbColor(uint32_t colour)
{
    if (thumb_)
        thumb_->quad.material().setColor(colour);
}

uint32_t GuiSlider::getThumbColor() const
{
    return thumb_ ? thumb_->quad.material().getColor() : kOpaqueWhite;
}

void GuiSlider::setMaskColor(uint32_t colour)
{
    if (mask_)
        mask_->material().setColor(colour);
}

uint32_t GuiSlider::getMaskColor() const
{
    return mask_ ? mask_->material().getColor() : kOpaqueBlack;
}
