/*
 * Keeps a list of labels or a numeric range with a current value, and shows that value as the text
 * of its GuiText base. Changes to the items or the value go through refresh(), which sets the
 * list's range, clamps the value and writes the text. They also raise kTextChanged, which
 * measureItems() consumes to update the size the indicators are placed around. One quad serves
 * both indicators: it is placed for a side, drawn or read, then put back to its rest position, so
 * no placement outlasts the call that made it.
 */
#include "gui/GuiSpinner.h"

#include "Framework/LocalizationManager.h"
#include "graphics/Texture.h"
#include "gui/GuiFont.h"
#include "gui/GuiManager.h"
#include "gui/GuiTextureSlot.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

GuiSpinner::~GuiSpinner() = default;

namespace {
int guiLanguage() { return gGuiMgr ? gGuiMgr->getLanguage() : 0; }
} // namespace

// ---- Items ---------------------------------------------------------------------------

void GuiSpinner::refresh()
{
    // A list of three items gets the range 0 to 2. An empty one gets 0 to -1, which drives
    // current_ to -1; adding the first item brings it back to 0. In numeric mode the range is left
    // as it stands.
    if (!(spinnerFlags_ & kNumeric)) {
        minimum_ = 0;
        maximum_ = getItemCount() - 1;
    }
    if (maximum_ < current_)
        current_ = maximum_;
    else if (current_ < minimum_)
        current_ = minimum_;
    // The check for an empty list guards the index, as current_ is -1 then; the previous text
    // stays.
    if (spinnerFlags_ & kNumeric)
        setTextf("%d", current_);
    else if (!items_.empty())
        setText(items_[static_cast<size_t>(current_)].label.c_str());
}

// Null, empty and unknown identifiers share the fallback: "ABC" without a translation is labelled
// "xABC". Its stored identifier is emptied, so clone() and onDisplayChange() treat the item as a
// plain string.
void GuiSpinner::labelFromIdentifier(SpinnerItem& item, const char* identifier) const
{
    const char* const found =
        identifier && *identifier ? gLocalizationManager.lookup(identifier, nullptr, guiLanguage()) : nullptr;
    if (found) {
        item.label.assignText(found);
        item.identifier.assignText(identifier);
    } else {
        item.label.assignText(("x" + std::string(identifier ? identifier : "")).c_str());
        item.identifier.assignText("");
    }
}

void GuiSpinner::addString(const char* text)
{
    items_.emplace_back();
    items_.back().label.assignText(text ? text : "");
    // Needed even when the shown text stays the same, because with kWidestItem any item can change
    // the measured size.
    setFlags(kTextChanged);
    refresh();
}

void GuiSpinner::addIdentifier(const char* identifier)
{
    items_.emplace_back();
    labelFromIdentifier(items_.back(), identifier);
    setFlags(kTextChanged);
    refresh();
}

void GuiSpinner::removeString(const char* text)
{
    if (!text)
        return;
    // Compares the labels exactly, case included. For a localized item that is the translation now
    // shown, not its identifier.
    const auto found = std::find_if(items_.begin(), items_.end(),
                                    [text](const SpinnerItem& item) { return std::strcmp(item.label.c_str(), text) == 0; });
    if (found == items_.end())
        return;
    items_.erase(found);
    setFlags(kTextChanged);
    refresh();
}

// The selection is kept by index, not by item: with A, B, C and index 1 selected, removing index 0
// moves the display from B to C. An index outside the list removes nothing but still refreshes.
void GuiSpinner::removeIndex(int index)
{
    if (index == -1) {
        items_.clear();
        items_.shrink_to_fit();
    } else if (index >= 0 && index < getItemCount()) {
        items_.erase(items_.begin() + index);
    }
    setFlags(kTextChanged);
    refresh();
}

// The pointer leads into the item's own string, so it must not be kept across changes to the list.
const char* GuiSpinner::getString(int index) const
{
    return index >= 0 && index < getItemCount() ? items_[static_cast<size_t>(index)].label.c_str() : nullptr;
}

const char* GuiSpinner::getIdentifier(int index) const
{
    return index >= 0 && index < getItemCount() ? items_[static_cast<size_t>(index)].identifier.c_str() : nullptr;
}

// ---- The value -----------------------------------------------------------------------

void GuiSpinner::adjustValue(int delta)
{
    // In 64 bits: neither the sum nor the range's size overflows.
    const int64_t range = int64_t(maximum_) - minimum_ + 1;
    // With wrapping and a range of 0 to 4, a step of 1 from 4 gives 5 - 5 = 0, and a step of -1
    // from 0 gives 4. Only one range size is taken off: 4 plus 7 gives 11 - 5 = 6, which refresh()
    // then clamps to 4.
    int64_t next = int64_t(current_) + delta;
    if (next > maximum_)
        next = (spinnerFlags_ & kWrap) ? next - range : maximum_;
    else if (next < minimum_)
        next = (spinnerFlags_ & kWrap) ? next + range : minimum_;
    // One wrap may still leave the number outside an int, so it is brought within limits before
    // the cast below.
    next = std::clamp<int64_t>(next, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    if (next == current_)
        return;
    current_ = static_cast<int>(next);
    refresh();
    setFlags(kTextChanged);
}

void GuiSpinner::setSelection(int value)
{
    value = std::max(value, minimum_);
    // The maximum comes last, so on an empty list, with its range of 0 to -1, a request for 3 ends
    // at -1.
    value = std::min(value, maximum_);
    if (value == current_)
        return;
    current_ = value;
    refresh();
    setFlags(kTextChanged);
}

void GuiSpinner::setValueFrom(GuiObject* source, float value)
{
    if (source) {
        GuiText::setValueFrom(source, value);
        return;
    }
    // NaN would pass through the clamp unchanged, and converting it to int is undefined.
    if (std::isnan(value))
        return;
    constexpr float kLow = float(std::numeric_limits<int>::min());
    constexpr float kHigh = 2147483520.0f;  // the largest float below 2^31
    // Clamped before the conversion, since a float outside the int range has no defined result.
    // Fractions are cut towards zero: 2.9 selects 2.
    setSelection(static_cast<int>(std::clamp(value, kLow, kHigh)));
}

// ---- Settings ------------------------------------------------------------------------

void GuiSpinner::setAttributes(uint32_t bits)
{
    const uint32_t old = spinnerFlags_;
    spinnerFlags_ |= bits;
    setFlags(kTextChanged);
    // The exclusive or shows whether numeric mode really changed. Only that switch alters where
    // the range and the text come from; other bits need just a new measurement.
    if ((old ^ spinnerFlags_) & kNumeric)
        refresh();
}

void GuiSpinner::clearAttributes(uint32_t bits)
{
    const uint32_t old = spinnerFlags_;
    spinnerFlags_ &= ~bits;
    setFlags(kTextChanged);
    // Leaving numeric mode replaces the numeric minimum and maximum with the list's range, so they
    // are not there to return to.
    if ((old ^ spinnerFlags_) & kNumeric)
        refresh();
}

void GuiSpinner::setEndOfListLeft(bool on)
{
    // This flag makes draw() use the end-of-list colour on the left whatever the current value is.
    on ? (spinnerFlags_ |= kEndOfListLeft) : (spinnerFlags_ &= ~kEndOfListLeft);
    setFlags(kTextChanged);
}

void GuiSpinner::setEndOfListRight(bool on)
{
    on ? (spinnerFlags_ |= kEndOfListRight) : (spinnerFlags_ &= ~kEndOfListRight);
    setFlags(kTextChanged);
}

// ---- Indicators ----------------------------------------------------------------------

uint32_t GuiSpinner::getIndicatorColor() const
{
    return indicator_ ? indicator_->material().getColor() : 0xFFFFFFFF;
}

void GuiSpinner::setIndicatorColor(uint32_t colour)
{
    if (!indicator_)
        return;
    indicator_->material().setColor(colour);
    // Overwrites the end-of-list colour, so a different one has to be set after this call.
    endOfListColour_ = colour;
}

void GuiSpinner::setIndicatorTexture(Texture* texture)
{
    if (!texture) {
        indicator_.reset();
        indicatorRef_ = ResourceRef();
        return;
    }
    if (!indicator_)
        indicator_ = std::make_unique<GrQuad>();
    indicator_->setImage(texture, true);
    // Corner 2 of the newly sized quad is taken as the image's width and height. They are stored
    // because placeIndicator() overwrites the corners.
    const Point3 size = indicator_->getCorner(2);
    indicatorWidth_ = size.x;
    indicatorHeight_ = size.y;
    setFlags(kTextChanged);
}

void GuiSpinner::setIndicatorTexture(const char* name)
{
    // Fetched into a local reference first, so a failed lookup leaves the old image and its
    // reference alone. The old reference is replaced only once the quad uses the new texture.
    ResourceRef ref;
    if (Texture* const texture = fetchGuiTexture(name, ref)) {
        setIndicatorTexture(texture);
        indicatorRef_ = ref;
    }
}

// Does nothing until kTextChanged is raised again. With kWidestItem in list mode it takes the
// largest width and the largest height over all items, possibly from different ones, so the
// indicators hold still as the selection changes. Otherwise it measures the current text; without
// a font the size is zero.
void GuiSpinner::measureItems()
{
    if (!(getFlags() & kTextChanged))
        return;
    measuredWidth_ = measuredHeight_ = 0.0f;
    if (GuiFont* const font = getFontObject()) {
        if ((spinnerFlags_ & kWidestItem) && !(spinnerFlags_ & kNumeric)) {
            for (const SpinnerItem& item : items_) {
                float w = 0.0f, h = 0.0f;
                font->measureText(item.label.c_str(), &w, &h);
                measuredWidth_ = std::max(measuredWidth_, w);
                measuredHeight_ = std::max(measuredHeight_, h);
            }
        } else {
            measure(measuredWidth_, measuredHeight_);
        }
    }
    clearFlags(kTextChanged);
}

void GuiSpinner::placeIndicator(int which)
{
    const float w = indicatorWidth_, h = indicatorHeight_;
    const float W = measuredWidth_, H = measuredHeight_;
    const int jx = getJustifyX(), jy = getJustifyY();
    if (!(spinnerFlags_ & kVertical)) {
        const float bx = jx == 1 ? -W / 2.0f : jx == 2 ? -W : 0.0f;
        // The gap on each side is half the separation, or half of what the text lacks to the
        // minimum width if that is more. With W 60, separation 10 and minimum width 100, g is 20;
        // for left-justified text and an image 16 wide, the left indicator spans -36 to -20 and
        // the right one 80 to 96.
        const float g = std::max(separation_, minimumWidth_ - W) / 2.0f;
        // Centres the indicator on the text's height for each justification: with H 20 and h 10, d
        // is 5, -5 or -15.
        const float d = jy == 0 ? (H - h) / 2.0f : jy == 1 ? -h / 2.0f : jy == 2 ? -(H + h) / 2.0f : 0.0f;
        if (which == 0)
            indicator_->setRect(bx - g - w, d, bx - g, d + h);
        else
            indicator_->setRect(bx + g + W + w, d, bx + g + W, d + h);  // mirrored
        return;
    }
    // A quarter turn: the image's width runs along y, its height along x.
    const float c = jx == 1 ? h / 2.0f : jx == 2 ? h : 0.0f;
    // Centred text adds half its height, so the indicators clear it: with H 20, separation 10, w
    // 16 and top justification, g is 15 and e is 10, giving -21 to -5 above and 25 to 41 below.
    const float g = (separation_ + (jx == 1 ? H : 0.0f)) / 2.0f;
    const float e = jy == 0 ? H / 2.0f : jy == 1 ? 0.0f : jy == 2 ? -H / 2.0f : 0.0f;
    // The lower corners are the upper ones after half a turn, so in both cases the same edge of
    // the image faces the text.
    if (which == 0) {
        indicator_->setCorner(0, c, e - g - w, 0.0f);
        indicator_->setCorner(1, c - h, e - g - w, 0.0f);
        indicator_->setCorner(2, c - h, e - g, 0.0f);
        indicator_->setCorner(3, c, e - g, 0.0f);
    } else {
        indicator_->setCorner(0, c - h, e + g + w, 0.0f);
        indicator_->setCorner(1, c, e + g + w, 0.0f);
        indicator_->setCorner(2, c, e + g, 0.0f);
        indicator_->setCorner(3, c - h, e + g, 0.0f);
    }
}

void GuiSpinner::restIndicator() { indicator_->setRect(0.0f, 0.0f, indicatorWidth_, indicatorHeight_); }

bool GuiSpinner::getIndicatorCorners(int which, Point3 out[4])
{
    if (!indicator_ || which < 0 || which > 1)
        return false;
    // Placement reads the measured size, so a pending text change must be measured first.
    measureItems();
    placeIndicator(which);
    for (int i = 0; i < 4; ++i)
        out[i] = indicator_->getCorner(i);
    restIndicator();
    return true;
}

void GuiSpinner::renderIndicator(int which, bool endOfList)
{
    placeIndicator(which);
    GrQuadMaterial& material = indicator_->material();
    // Both sides share this material, so the end-of-list tint has to be undone before the other
    // side is drawn or getIndicatorColor() is called.
    const uint32_t own = material.getColor();
    if (endOfList)
        material.setColor(endOfListColour_);
    indicator_->render(false);
    material.setColor(own);
    restIndicator();
}

// ---- Drawing, bounds and hits --------------------------------------------------------

void GuiSpinner::draw(float fade)
{
    measureItems();
    if (!getFontObject())
        return;
    GuiText::draw(fade);
    if (!indicator_ || (spinnerFlags_ & kNoIndicators))
        return;
    // In their own colours: the fade is the text's.
    renderIndicator(0, current_ == minimum_ || (spinnerFlags_ & kEndOfListLeft));
    // Both sides are tinted when the range holds a single value.
    renderIndicator(1, current_ == maximum_ || (spinnerFlags_ & kEndOfListRight));
}

bool GuiSpinner::getBounds(Bounds3& box, bool includeChildren)
{
    measureItems();
    if (!GuiText::getBounds(box, includeChildren))
        return false;
    Point3 corners[4];
    for (int which = 0; which < 2; ++which) {
        // The index is valid here, so this fails only without an indicator, and the box stays that
        // of the text.
        if (!getIndicatorCorners(which, corners))
            break;
        for (const Point3& c : corners) {
            box.min.setMin(c);
            box.max.setMax(c);
        }
    }
    return true;
}

int GuiSpinner::hitTest(const Point3& p)
{
    // The text is tested first and wins where it overlaps an indicator. hitsText() uses the text's
    // own box; GuiText::hitTest() would call the overridden getBounds(), whose box takes in the
    // indicators, and answer 1 for them too.
    if (hitsText(p))
        return 1;
    if (!indicator_ || (spinnerFlags_ & kNoIndicators))
        return 0;
    Point3 corners[4];
    for (int which = 0; which < 2; ++which) {
        getIndicatorCorners(which, corners);
        // Corners 0 and 2 span the rectangle in either order: the mirrored ones run backwards.
        const float x0 = std::min(corners[0].x, corners[2].x), x1 = std::max(corners[0].x, corners[2].x);
        const float y0 = std::min(corners[0].y, corners[2].y), y1 = std::max(corners[0].y, corners[2].y);
        if (x0 <= p.x && p.x <= x1 && y0 <= p.y && p.y <= y1)
            return which + 2;
    }
    return 0;
}

// ---- Copies, display changes and names -----------------------------------------------

GuiObject* GuiSpinner::clone(GuiObject* target)
{
    auto* const copy = static_cast<GuiSpinner*>(GuiText::clone(target ? target : new GuiSpinner()));
    // Items are added afresh, so those with an identifier are translated into the present
    // language.
    for (const SpinnerItem& item : items_) {
        if (*item.identifier.c_str())
            copy->addIdentifier(item.identifier.c_str());
        else
            copy->addString(item.label.c_str());
    }
    copy->spinnerFlags_ = spinnerFlags_;
    copy->maximum_ = maximum_;
    copy->minimum_ = minimum_;
    copy->step_ = step_;
    copy->separation_ = separation_;
    copy->minimumWidth_ = minimumWidth_;
    copy->endOfListColour_ = endOfListColour_;
    // Must follow the flags and the range, because the selection is clamped to the range and the
    // text depends on the mode.
    copy->setSelection(current_);
    if (indicator_) {
        copy->setIndicatorTexture(indicator_->material().getTexture());
        copy->indicatorRef_ = indicatorRef_;
        // Set on the material directly, since setIndicatorColor() would overwrite the end-of-list
        // colour copied above.
        copy->indicator_->material().setColor(indicator_->material().getColor());
    }
    copy->setFlags(kTextChanged);
    return copy;
}

void GuiSpinner::onDisplayChange(int value)
{
    for (SpinnerItem& item : items_) {
        if (*item.identifier.c_str()) {
            // Copied because labelFromIdentifier() writes to the very string it would otherwise be
            // reading from.
            const std::string identifier = item.identifier.c_str();
            labelFromIdentifier(item, identifier.c_str());
        }
    }
    setFlags(kTextChanged);
    refresh();
    // Goes past GuiText's version, which would replace the current item's text with the
    // translation of the spinner's own identifier.
    GuiObject::onDisplayChange(value);
}

// With a null buffer or size 0 the call only answers whether such a name exists.
bool GuiSpinner::getResourceName(char* buffer, size_t size, int which)
{
    const Texture* const texture = indicator_ ? indicator_->material().getTexture() : nullptr;
    const auto indicatorName = [&] {
        if (!texture)
            return false;
        if (buffer && size > 0)
            std::snprintf(buffer, size, "%s", texture->getDebugName());
        return true;
    };
    switch (which) {
    case 1:
        if (GuiText::getResourceName(buffer, size, which))
            return true;
        break;
    case 2:
    case 3:
        if (indicatorName())
            return true;
        break;
    default:
        break;
    }
    return indicatorName() || GuiText::getResourceName(buffer, size, 0);
}
