/*
 * Holds a string with an optional localization identifier, and measures, hit-tests and draws it
 * through a GuiFont. Nearly all display settings live in that font, so without one the setters
 * drop their value, the getters return fixed defaults, and drawing and hit tests do nothing. Hits
 * go from pick() to hitTest() to getBounds(), which measures the text. Inside a list box, the
 * item's record adds a scale and an offset, which getBounds() and draw() both apply so that the
 * box matches the picture.
 */
#include "gui/GuiText.h"

#include "Framework/LocalizationManager.h"
#include "graphics/GrFontData.h"
#include "graphics/dx9/DX9Device.h"
#include "gui/GuiAssetProvider.h"
#include "gui/GuiListBox.h"
#include "gui/GuiManager.h"
#include "gui/ListItemRecord.h"

#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

int currentLanguage()
{
    return gGuiMgr ? gGuiMgr->getLanguage() : 0;
}

// Justification bytes above 2 lay out as 0, as the text object draws them.
uint8_t justification(uint8_t value)
{
    return value <= 2 ? value : 0;
}

// The span of a block of that size from the origin under a justification.
void span(uint8_t justify, float origin, float size, float& low, float& high)
{
    // A size of 10 at origin 0 spans 0 to 10 for 0, -5 to 5 for 1, and -10 to 0 for 2.
    switch (justification(justify)) {
    case 1: low = origin - size * 0.5f; high = origin + size * 0.5f; break;
    case 2: low = origin - size; high = origin; break;
    default: low = origin; high = origin + size; break;
    }
}

// An alpha byte scaled by the fade: 0 to 255, NaN 0.
uint32_t fadedAlpha(uint32_t argb, float fade)
{
    float a = float(argb >> 24) / 255.0f * fade * 255.0f;
    // Written as a negated test so that NaN, which fails every comparison, also ends at 0. The
    // upper limit keeps the number within its byte: alpha 255 with a fade of 2 would otherwise
    // give 510.
    if (!(a > 0.0f))
        a = 0.0f;
    else if (a > 255.0f)
        a = 255.0f;
    return (argb & 0x00FFFFFFu) | (uint32_t(a) << 24);
}

// The length of a text cut at `length` bytes without the character the cut split.
size_t wholeCharacters(const char* text, size_t length)
{
    // Steps back over UTF-8 continuation bytes to the byte that starts the last character, then
    // compares the bytes present with the number that byte calls for. For "abc" followed by E2 82,
    // the length is 5 and E2 needs three bytes but has two, so the result is 3.
    size_t lead = length;
    while (lead > 0 && (static_cast<unsigned char>(text[lead - 1]) & 0xC0) == 0x80)
        --lead;
    // With nothing but continuation bytes there is no start to cut at, so the length stands.
    if (lead == 0)
        return length;
    const unsigned char c = static_cast<unsigned char>(text[lead - 1]);
    const size_t needed = c < 0xC0 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    return length - (lead - 1) < needed ? lead - 1 : length;
}

} // namespace

// Either argument may be null; that part is then left unset.
GuiText::GuiText(const char* text, const char* font) : GuiText()
{
    setFont(font);
    setText(text);
}

GuiText::~GuiText() = default;

// The record counts only while the parent is a list box. Under any other parent the text is
// measured and drawn without it.
const ListItemRecord* GuiText::itemRecord() const
{
    const GuiObject* const list = getParent();
    return listItem && list && list->isType(kListBox) ? listItem : nullptr;
}

// ---- The text ------------------------------------------------------------------------

bool GuiText::setText(const char* text)
{
    // Null keeps the old text, while an empty string is accepted and clears it. The identifier is
    // not touched here, so localizeString() can store it before calling this.
    if (!text)
        return false;
    text_.assignText(text);
    setFlags(kTextChanged);
    return true;
}

void GuiText::setTextf(const char* format, ...)
{
    // Formatting into a local buffer lets the arguments point into this text's own string, which
    // changes only in setText().
    char buffer[kFormatBufferSize];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0)
        return;
    // The returned count is the full length wanted, so reaching the buffer's size means the output
    // was cut. The cut may fall inside a multi-byte character, whose remains are dropped.
    if (size_t(n) >= sizeof buffer)
        buffer[wholeCharacters(buffer, sizeof buffer - 1)] = '\0';
    setText(buffer);
}

void GuiText::localizeString(const char* identifier)
{
    if (!identifier)
        return;
    // Identifiers that begin with a digit are shown as they are, without a lookup.
    if (*identifier >= '0' && *identifier <= '9') {
        setText(identifier);
        return;
    }
    // The identifier may be this text's own (a language change translates it again).
    const String key(identifier);
    const char* storedKey = nullptr;
    const char* const translation = gLocalizationManager.lookup(key.c_str(), &storedKey, currentLanguage());
    if (translation) {
        // Prefers the key handed back by the lookup and falls back on the caller's spelling. It is
        // kept so that onDisplayChange() can translate again.
        identifier_.assignText(storedKey ? storedKey : key.c_str());
        setText(translation);
        return;
    }
    // An unknown identifier "ABC" shows as "0x ABC x0". With the stored identifier cleared, a
    // language change leaves that text alone.
    identifier_.clear();
    String shown("0x ");
    shown.append(key.c_str());
    shown.append(" x0");
    setText(shown.c_str());
}

bool GuiText::isLocalizeIdentifier(const char* identifier) const
{
    const char* const text = gLocalizationManager.lookup(identifier, nullptr, currentLanguage());
    // An empty translation counts as none here, although localizeString() accepts one.
    return text && *text;
}

void GuiText::prewrapText(float width)
{
    if (!font_)
        return;
    // Hands the font the string itself and a width for this call, whereas setTextWrap() stores a
    // width in the font.
    font_->wrapText(text_, width);
    setFlags(kTextChanged);
}

// ---- The font ------------------------------------------------------------------------

void GuiText::setFont(const char* name)
{
    // Without a manager, a provider or a name, the present font stays in use.
    GuiAssetProvider* const assets = gGuiMgr ? gGuiMgr->getAssetProvider() : nullptr;
    if (assets && name)
        assets->fetchFont(name, font_);
    setFlags(kTextChanged);
}

const char* GuiText::getFont() const
{
    const GrFontData* const data = font_ ? font_->fontData() : nullptr;
    return data ? data->getDebugName() : "";
}

// Accepts one letter or the full word in any case and sets one axis per call: "c" and "CENTER"
// centre horizontally, "m" centres vertically, and "cent" changes nothing.
void GuiText::setJustify(const char* word)
{
    setFlags(kTextChanged);
    if (!font_ || !word || !*word)
        return;
    struct Setting {
        char letter;
        const char* name;
        bool horizontal;
        uint8_t value;
    };
    static constexpr Setting kSettings[] = {
        {'b', "bottom", false, 2}, {'c', "center", true, 1}, {'l', "left", true, 0},
        {'m', "middle", false, 1}, {'r', "right", true, 2},  {'t', "top", false, 0},
    };
    const char first = char(std::tolower(static_cast<unsigned char>(*word)));
    for (const Setting& s : kSettings) {
        if (first != s.letter)
            continue;
        // No two entries share a first letter, so a word that fails here cannot match a later one.
        if (word[1] != '\0' && compareNoCase(word, s.name) != 0)
            return;
        (s.horizontal ? font_->blockAlignment : font_->verticalAlignment) = s.value;
        return;
    }
}

// ---- Measures ------------------------------------------------------------------------

void GuiText::measure(float& width, float& height)
{
    // Zeroed first, so callers get a defined size even without a font.
    width = height = 0.0f;
    if (font_)
        font_->measureText(text_.c_str(), &width, &height);
}

float GuiText::textWidth()
{
    float w, h;
    measure(w, h);
    return w;
}

float GuiText::textHeight()
{
    float w, h;
    measure(w, h);
    return h;
}

// ---- Settings ------------------------------------------------------------------------

namespace {

// Stores the value in the field and answers the field's previous value.
template <typename Field, typename Value>
Value exchange(Field& field, Value value)
{
    const Value previous = Value(field);
    // The value is converted to the field's own type, so a narrower field keeps only what fits: a
    // byte given 257 holds 1.
    field = Field(value);
    return previous;
}

} // namespace

// A result of 0 from these setters can mean either a previous value of 0 or no font at all. The
// colour getters answer opaque white or black instead when the font is missing.
uint32_t GuiText::setTextColor(uint32_t argb) { return font_ ? exchange(font_->textColor, argb) : 0; }
uint32_t GuiText::getTextColor() const { return font_ ? font_->textColor : 0xFFFFFFFFu; }
uint32_t GuiText::setShadowColor(uint32_t argb) { return font_ ? exchange(font_->shadowColor, argb) : 0; }
uint32_t GuiText::getShadowColor() const { return font_ ? font_->shadowColor : 0xFF000000u; }
int GuiText::setAlphaKill(int value) { return font_ ? exchange(font_->alphaRef, value) : 0; }
int GuiText::getAlphaKill() const { return font_ ? font_->alphaRef : 0; }
int GuiText::setJustifyX(int value) { return font_ ? exchange(font_->blockAlignment, value) : 0; }
int GuiText::setJustifyY(int value) { return font_ ? exchange(font_->verticalAlignment, value) : 0; }
int GuiText::getJustifyX() const { return font_ ? font_->blockAlignment : 0; }
int GuiText::getJustifyY() const { return font_ ? font_->verticalAlignment : 0; }
int GuiText::setTextItalics(int value) { return font_ ? exchange(font_->shear, value) : 0; }
int GuiText::getTextItalics() const { return font_ ? font_->shear : 0; }
float GuiText::setTextWrap(float width) { return font_ ? exchange(font_->wrapWidth, width) : 0.0f; }
float GuiText::getTextWrap() const { return font_ ? font_->wrapWidth : 0.0f; }
int GuiText::setLineSpacing(int value) { return font_ ? exchange(font_->leading, value) : 0; }
int GuiText::getLineSpacing() const { return font_ ? font_->leading : 0; }
int GuiText::setTextSpacing(int value) { return font_ ? exchange(font_->tracking, value) : 0; }
int GuiText::getTextSpacing() const { return font_ ? font_->tracking : 0; }
float GuiText::setTextScale(float scale) { return font_ ? exchange(font_->userScale, scale) : 0.0f; }
float GuiText::getTextScale() const { return font_ ? font_->userScale : 0.0f; }

// The 16-bit position is held signed: 0xFFFF reads as -1, no limit.
int GuiText::setTeletypePosition(int position)
{
    if (!font_)
        return 0;
    const int previous = getTeletypePosition();
    // Setting 65535 stores -1, which the getter turns back into 65535, so callers see an unsigned
    // position throughout.
    font_->maximumCharacters = int16_t(uint16_t(position));
    return previous;
}

int GuiText::getTeletypePosition() const
{
    return font_ ? uint16_t(font_->maximumCharacters) : 0;
}

// ---- Virtual operations --------------------------------------------------------------

void GuiText::setColor(uint32_t argb, int which)
{
    if (!font_)
        return;
    if (which == 0)
        font_->textColor = argb;
    else if (which == 1)
        font_->shadowColor = argb;
}

bool GuiText::getResourceName(char* buffer, size_t size, int)
{
    const GrFontData* const data = font_ ? font_->fontData() : nullptr;
    // Without a usable buffer this only tells whether a name exists.
    if (!buffer || size == 0)
        return data != nullptr;
    // Emptied before the check, so the caller has a valid string even when the answer is false.
    buffer[0] = '\0';
    if (!data)
        return false;
    std::snprintf(buffer, size, "%s", data->getDebugName());
    return true;
}

void GuiText::onDisplayChange(int value)
{
    // Applies only to texts whose identifier was found; plain strings keep their wording.
    if (!identifier_.empty())
        localizeString(identifier_.c_str());
    GuiObject::onDisplayChange(value);
}

bool GuiText::getBounds(Bounds3& box, bool includeChildren)
{
    setEmptyBounds(box);
    if (font_) {
        float w = 0.0f, h = 0.0f;
        measure(w, h);
        float x0 = 0.0f, y0 = 0.0f;
        if (const ListItemRecord* record = itemRecord()) {
            // Scaled before the justification is applied, and the offset is not scaled, just as
            // draw() places the item.
            w *= record->drawScale;
            h *= record->drawScale;
            x0 = record->offsetX;
            y0 = record->offsetY;
        }
        span(font_->blockAlignment, x0, w, box.min.x, box.max.x);
        span(font_->verticalAlignment, y0, h, box.min.y, box.max.y);
        // The text is flat at z 0. The shadow then widens only the side it falls on: an x offset
        // of -2 lowers box.min.x by 2, and one of 3 raises box.max.x by 3.
        box.min.z = box.max.z = 0.0f;
        (font_->shadowX < 0 ? box.min.x : box.max.x) += float(font_->shadowX);
        (font_->shadowY < 0 ? box.min.y : box.max.y) += float(font_->shadowY);
    }
    Bounds3 children;
    if (includeChildren && GuiObject::getBounds(children, true)) {
        box.min.setMin(children.min);
        box.max.setMax(children.max);
    }
    // Equal limits pass, so a box of zero size still counts as bounds.
    return box.min.x <= box.max.x && box.min.y <= box.max.y && box.min.z <= box.max.z;
}

int GuiText::hitTest(const Point3& p)
{
    if (!font_)
        return 0;
    Bounds3 box;
    // This call is virtual, so a derived class that widens its bounds widens the area hit here as
    // well.
    if (!getBounds(box, false))
        return 0;
    return box.min.x <= p.x && p.x <= box.max.x && box.min.y <= p.y && p.y <= box.max.y ? 1 : 0;
}

bool GuiText::hitsText(const Point3& p)
{
    Bounds3 box;
    // The qualified call bypasses overrides and leaves only the text's own box, which lets
    // GuiSpinner tell its text from its indicators.
    if (!font_ || !GuiText::getBounds(box, false))
        return false;
    return box.min.x <= p.x && p.x <= box.max.x && box.min.y <= p.y && p.y <= box.max.y;
}

int GuiText::pick(const Ray& ray, float& distance)
{
    if (!font_)
        return 0;
    Point3 point;
    if (!intersectZPlane(ray, distance, point))
        return 0;
    // The ray is reduced to a point on the plane, and the virtual hitTest() decides which part was
    // hit, so a spinner can answer 1 to 3.
    return hitTest(point);
}

// The factor by which the list has enlarged this item through its transform, or 0 for none.
// Callers must test for 0 before dividing by it.
float GuiText::itemGrowth() const
{
    const ListItemRecord* const record = itemRecord();
    if (!record || record->scale == 0.0f)
        return 0.0f;
    const auto* const list = dynamic_cast<const GuiListBoxControl*>(getParent());
    return list && (list->getDisplayFlags() & GuiListBoxControl::kGrowThroughTransform) ? record->scale : 0.0f;
}

float GuiText::getScale() const
{
    // Takes the length of the first row as the scale, so it reports only the x axis if the axes
    // differ. A length of 3 with a growth of 1.5 gives a natural scale of 2.
    const float length = localXForm().row[0].length();
    const float growth = itemGrowth();
    return growth != 0.0f ? length / growth : length;
}

void GuiText::draw(float fade)
{
    if (!font_)
        return;
    // Remembered so that the loop at the end removes whatever was pushed since, however many
    // transforms that is.
    const size_t depth = gDX9Device.transformDepth();
    if (const ListItemRecord* record = itemRecord()) {
        XForm3 placement;
        placement.setIdentity();
        if (std::fabs(record->drawScale - 1.0f) > 0.001f)
            placement.scale(record->drawScale);
        // The offset is written straight into the translation row after scaling, so the scale does
        // not affect it. Offsets within 0.001 of zero are skipped.
        if (std::fabs(record->offsetX) > 0.001f || std::fabs(record->offsetY) > 0.001f)
            placement.row[3].set(record->offsetX, record->offsetY, 0.0f);
        gDX9Device.pushTransform(placement, 6, 1.0f);
    }
    if (fade == 1.0f) {
        font_->drawText(text_.c_str());
    } else {
        // The font takes its colours from its own fields, so faded ones are put there for this
        // call only. Without the restore, each frame would fade the already faded colours further.
        const uint32_t colour = font_->textColor, shadow = font_->shadowColor;
        font_->textColor = fadedAlpha(colour, fade);
        font_->shadowColor = fadedAlpha(shadow, fade);
        font_->drawText(text_.c_str());
        font_->textColor = colour;
        font_->shadowColor = shadow;
    }
    while (gDX9Device.transformDepth() > depth)
        gDX9Device.popTransform();
}

GuiObject* GuiText::clone(GuiObject* target)
{
    // A derived class passes its own new object as the target, as GuiSpinner does, so that the
    // base part is filled in place.
    GuiText* const copy = target ? static_cast<GuiText*>(target) : new GuiText();
    copyBaseInto(*copy);
    copy->text_.assignText(text_.c_str());
    // A copy of a grown item starts at its natural size.
    if (const float growth = itemGrowth(); growth != 0.0f) {
        // Only rows 0 to 2 are divided by the growth; row 3 holds the position and stays.
        for (int r = 0; r < 3; ++r)
            copy->setRow(r, copy->getRow(r) * (1.0f / growth));
    }
    if (!font_)
        return copy;
    copy->setFont(getFont());
    // The copy may still have no font, for instance when there is no asset provider, and then the
    // settings are not carried over.
    if (GuiFont* f = copy->font_.get()) {
        const GuiFont& s = *font_;
        f->blockAlignment = s.blockAlignment;
        f->verticalAlignment = s.verticalAlignment;
        f->scaleMode = s.scaleMode;
        f->lineAlignment = s.lineAlignment;
        f->wrapWidth = s.wrapWidth;
        f->userScale = s.userScale;
        f->tracking = s.tracking;
        f->leading = s.leading;
        f->shadowX = s.shadowX;
        f->shadowY = s.shadowY;
        f->textColor = s.textColor;
        f->shadowColor = s.shadowColor;
        f->textBox = s.textBox;
        f->clipBox = s.clipBox;
        f->maximumWidth = s.maximumWidth;
        f->shear = s.shear;
        f->alphaRef = s.alphaRef;
        f->drawingOptions = s.drawingOptions;
        f->scaleA = s.scaleA;
        f->scaleB = s.scaleB;
        // The copy shows its whole text, even if the source is only partly revealed by its
        // teletype position.
        f->maximumCharacters = -1;
    }
    return copy;
}
