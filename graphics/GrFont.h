// Text through a font resource: the layout state (scale, alignments, wrap width, colours,
// drop shadow, a text box and a clip box with edge opacities, character limit) and the
// operations that measure, wrap and draw text with it.
//
// Text is UTF-8 and laid out line by line: lines break at spaces, line feeds and (with
// the newline escape) the two characters backslash and n; a line that would reach the
// wrap width is cut at its last space, or between characters when it has none. Glyphs
// are drawn by the glyph drawers (graphics/GrGlyphDrawer.h).
//
// Layout allocates nothing (lines go into a 4096-byte buffer on the stack); wrapText
// builds a new string. Main thread only; text draws do not nest.
#pragma once

#include "Framework/BundleFormat.h"
#include "Framework/ResourceBase.h"

#include <cstddef>
#include <cstdint>

class GrFontData;
class GrGlyphDrawer;
class String;

class GrFont {
public:
    // The line buffer of every layout: a line holds at most this many bytes with its zero.
    static constexpr size_t kLineBufferSize = 4096;
    // The character limit of a line when the font has none.
    static constexpr int kNoLimit = 0x3FFFFF;

    struct Box {
        float left = 0.0f;
        float top = 0.0f;
        float right = 0.0f;
        float bottom = 0.0f;
        float edgeOpacity = 1.0f;
    };
    // A text box (x, y, width, height, opacity), then a clip box likewise.
    struct TextArea {
        float x, y, width, height, opacity;
        float clipX, clipY, clipWidth, clipHeight, clipOpacity;
    };

    // No font: the defaults of a font without data.
    GrFont();
    virtual ~GrFont();
    GrFont(const GrFont&) = delete;
    GrFont& operator=(const GrFont&) = delete;

    // The font named through the bundle manager, loaded at once; then resetLayout.
    void construct(const char* name);
    // The font of the id, loaded at once; then resetLayout. A resource of another kind
    // leaves the font without data.
    void constructFromId(ResourceId id);
    // The layout values the font gives (GrFontData::applyDefaults), or without font the
    // values of a font without data.
    void resetLayout();

    // Null without font data.
    GrFontData* fontData() const;
    // The base scale S of the scale mode.
    float getScale() const;

    // Negative sizes count as 0.
    void setBounds(float x, float y, float width, float height, float edgeOpacity);
    void setClipBounds(float x, float y, float width, float height, float edgeOpacity);
    // Sizes taken as they are.
    void setTextArea(const TextArea& area);
    void setShadow(int8_t x, int8_t y, uint32_t argb);

    // S x the tallest glyph of the text; S x the line height for an empty or missing text.
    float textHeight(const char* text);
    // The block's width and height, shrunk to the maximum width when it is wider, and the
    // scale that shrinking gives.
    void measureText(const char* text, float* width, float* height, float* effectiveScale = nullptr);
    // Line n's width and height (0, 0 past the last line); its glyph count.
    int measureLine(const char* text, int line, float* width, float* height);
    // Replaces the text by its lines under the width, each ending in a line feed.
    void wrapText(String& text, float width);
    // Draws the block at the origin of the current transform.
    void drawText(const char* text);

    // One line from the cursor into the buffer (size bytes, at least 1): the glyph count,
    // -1 for a line without drawable glyphs, 0 when no line is left. A line whose bytes
    // would not fit ends at the last whole character that does.
    int layoutLine(const char*& cursor, char* buffer, size_t size, float& width, float& height);

    ResourceRef font;
    uint8_t blockAlignment = 0;
    uint8_t verticalAlignment = 0;
    uint8_t scaleMode = 0;
    uint8_t lineAlignment = 3;
    float wrapWidth = 0.0f;
    float userScale = 1.0f;
    int8_t tracking = 0;
    int8_t leading = 0;
    int8_t shadowX = 0;
    int8_t shadowY = 0;
    uint32_t textColor = 0xFFFFFFFF;
    uint32_t shadowColor = 0xFF000000;
    Box textBox;
    Box clipBox;
    uint16_t maximumWidth = 0;
    int8_t shear = 0;
    uint8_t alphaRef = 0;
    uint32_t drawingOptions = 0x40;
    float scaleA = 1.0f;
    float scaleB = 1.0f;
    int16_t maximumCharacters = -1;
    int16_t charactersDrawn = 0;
    uint8_t newlineEscape = 1;

private:
    bool limited() const { return maximumCharacters >= 0; }
    bool limitReached() const { return limited() && charactersDrawn >= maximumCharacters; }
    void drawLine(float x, float y, const char* line, int count, float scale);
    GrGlyphDrawer& beginGlyphRun(GrFontData& data, float y, int count, float scale);
};
