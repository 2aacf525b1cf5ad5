// A GUI object that shows one block of text: the text itself, the localization
// identifier it was last translated from, and the text object (a GuiFont) that holds
// its layout settings (justification, wrap width, scale, spacings, colours, drop
// shadow, italics, alpha kill, teletype reveal), none until a font is set. A text
// starts with no flags, so that it is drawn.
//
// Without a font every operation that needs the text object does nothing: setters
// change nothing, getters answer 0 (the colour opaque white, the shadow colour opaque
// black, the font name ""), bounds are empty and nothing is drawn or hit.
//
// An item of a list box (its list item slot set, its parent a list box) measures and
// draws itself with its record's draw scale and offset.
#pragma once

#include "Framework/String.h"
#include "gui/GuiFont.h"
#include "gui/GuiObject.h"

#include <cstddef>
#include <cstdint>
#include <memory>

class GuiText : public GuiObject {
public:
    // Raised by every text, font or layout change; the classes that measure their text
    // clear it.
    static constexpr uint32_t kTextChanged = 0x8000;
    // setTextf's buffer: the formatted text is cut to this many bytes less one.
    static constexpr size_t kFormatBufferSize = 1024;
    // The teletype position that reveals every character.
    static constexpr int kRevealAll = 0xFFFF;

    GuiText() : GuiObject(kText, 0) {}
    // setFont(font), then setText(text).
    GuiText(const char* text, const char* font);
    ~GuiText() override;

    bool isType(int code) const override { return code == kText || GuiObject::isType(code); }
    uint32_t getClassFlags() const override { return 0; }
    void draw(float fade) override;
    bool getBounds(Bounds3& box, bool includeChildren) override;
    // Within the text's own box, edges included.
    int hitTest(const Point3& point) override;
    // hitTest where the ray meets z = 0 of the text's space.
    int pick(const Ray& ray, float& distance) override;
    // The first axis row's length; an item of a list that grows its selection through
    // the item's own transform divides out the item's animated scale (when not 0).
    float getScale() const override;
    // The text and the base part (not the identifier; a grown item's axes scaled back);
    // the copy gets a text object of the same font resource with this one's layout
    // block, its teletype position all.
    GuiObject* clone(GuiObject* target) override;
    // Translates the remembered identifier again, then the children.
    void onDisplayChange(int value) override;
    // Which 0 the colour, 1 the shadow colour; nothing else.
    void setColor(uint32_t argb, int which) override;
    // The font resource's name, cut to the buffer; false (buffer emptied) without a font.
    bool getResourceName(char* buffer, size_t size, int which) override;

    // ---- The text ------------------------------------------------------------------
    // Null changes nothing and answers false.
    bool setText(const char* text);
    // printf-style into a 1024-byte buffer; a longer text ends at its last whole
    // character that fits.
    void setTextf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    const char* getText() const { return text_.c_str(); }
    // A leading digit shows the identifier as it is; otherwise its translation in the
    // current language, or "0x <identifier> x0" when no pushed table has one. The
    // identifier is remembered (a copy) when found, forgotten when not.
    void localizeString(const char* identifier);
    // Whether a pushed table has a non-empty text for it in the current language.
    bool isLocalizeIdentifier(const char* identifier) const;
    // The remembered identifier; null when none.
    const char* getGuiTextIdentifier() const { return identifier_.empty() ? nullptr : identifier_.c_str(); }
    // Breaks the text into lines no wider than width, each ending in a line feed.
    void prewrapText(float width);

    // ---- The font ------------------------------------------------------------------
    // A new text object of the font resource of that name, with its defaults, replaces the
    // old one; a name that is no font keeps it.
    void setFont(const char* name);
    GuiFont* getFontObject() const { return font_.get(); }
    // The font resource's name; "" without a font.
    const char* getFont() const;
    // By the first letter (any case): b, c, l, m, r, t alone or as "bottom", "center",
    // "left", "middle", "right", "top"; any other word changes nothing.
    void setJustify(const char* word);

    // ---- Measures ------------------------------------------------------------------
    float textWidth();
    float textHeight();
    void measure(float& width, float& height);

    // ---- Settings of the text object; each setter answers the previous value ------
    uint32_t setTextColor(uint32_t argb);
    uint32_t getTextColor() const;
    uint32_t setShadowColor(uint32_t argb);
    uint32_t getShadowColor() const;
    int setAlphaKill(int value);
    int getAlphaKill() const;
    int setJustifyX(int value);
    int setJustifyY(int value);
    int getJustifyX() const;
    int getJustifyY() const;
    int setTextItalics(int value);
    int getTextItalics() const;
    float setTextWrap(float width);
    float getTextWrap() const;
    int setLineSpacing(int value);
    int getLineSpacing() const;
    int setTextSpacing(int value);
    int getTextSpacing() const;
    float setTextScale(float scale);
    float getTextScale() const;
    // 0xFFFF reveals every character.
    int setTeletypePosition(int position);
    int getTeletypePosition() const;

protected:
    // The classes built on a text: their own type code and flags.
    GuiText(uint16_t type, uint32_t flags) : GuiObject(type, flags) {}
    // Within the text's own box, whatever box the class itself reports.
    bool hitsText(const Point3& point);

private:
    // The record of an item of a list box, else null.
    const ListItemRecord* itemRecord() const;
    // The animated scale of an item whose list grows it through its transform; else 0.
    float itemGrowth() const;

    String identifier_;
    String text_;
    std::unique_ptr<GuiFont> font_;
};
