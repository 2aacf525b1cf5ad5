/*
 * Lays out, measures, wraps and draws text with the glyphs of a font resource. layoutLine is the
 * core: it copies one line into a buffer, moves the cursor past it and reports its size, and the
 * measuring, wrapping and drawing methods call it line after line until it returns 0. drawText
 * measures the block first when alignment or a maximum width needs it, then places the lines and
 * hands them to drawLine, which feeds glyphs to the drawer that beginGlyphRun picks.
 */
#include "graphics/GrFont.h"

#include "Framework/BundleManager.h"
#include "Framework/ResourceManager.h"
#include "Framework/String.h"
#include "graphics/GrFontData.h"
#include "graphics/GrGlyphDrawer.h"
#include "graphics/StdMaterial.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr float kNoWrap = 1e20f;

// Where a line can be cut: the state before a space.
struct BreakPoint {
    // Points at the space itself; the next line resumes one byte after it.
    const char* cursor = nullptr;
    size_t used = 0;
    float width = 0.0f;
    float height = 0.0f;
    int count = 0;
};

// 0 is kept for the end of the text, so a line without drawn glyphs reports -1 and the callers'
// loops go on.
int reported(int count)
{
    return count > 0 ? count : -1;
}

// Copies the character at text (an inline-image sequence whole) into the buffer at used;
// whether it fit with the zero after it.
bool utf8CopyChar(const char* text, const char* next, char* buffer, size_t size, size_t& used)
{
    const size_t n = size_t(next - text);
    // The + 1 is room for the zero: with size 4 and used 2, a one-byte character fits and a
    // two-byte one does not.
    if (used + n + 1 > size)
        return false;
    std::memcpy(buffer + used, text, n);
    used += n;
    buffer[used] = '\0';
    return true;
}

} // namespace

GrFont::GrFont() = default;

GrFont::~GrFont() = default;

void GrFont::construct(const char* name)
{
    constructFromId(gBundleManager.nameToId(name));
}

void GrFont::constructFromId(ResourceId id)
{
    // Released first, so a bad id or a failed load leaves the font without data and resetLayout
    // takes the plain values.
    font.release();
    ResourceRef loaded;
    if (isValidResourceId(id) && gResourceManager.getResource(id, loaded) && asFontData(loaded))
        font = loaded;
    resetLayout();
}

void GrFont::resetLayout()
{
    if (GrFontData* data = fontData()) {
        data->applyDefaults(*this);
        return;
    }
    // The same fields that applyDefaults sets. Alignments, boxes, wrap width, user scale and
    // character limit keep their values in both cases.
    tracking = leading = shadowX = shadowY = shear = 0;
    textColor = 0xFFFFFFFF;
    shadowColor = 0xFF000000;
    scaleA = scaleB = 1.0f;
    drawingOptions = 0x40;
    alphaRef = 0;
}

GrFontData* GrFont::fontData() const
{
    return asFontData(font);
}

float GrFont::getScale() const
{
    // Modes other than 0 and 1 ignore the user scale too.
    switch (scaleMode) {
    case 0: return scaleA * userScale;
    case 1: return scaleB * userScale;
    default: return 1.0f;
    }
}

void GrFont::setBounds(float x, float y, float width, float height, float edgeOpacity)
{
    textBox = {x, y, x + std::max(width, 0.0f), y + std::max(height, 0.0f), edgeOpacity};
}

void GrFont::setClipBounds(float x, float y, float width, float height, float edgeOpacity)
{
    clipBox = {x, y, x + std::max(width, 0.0f), y + std::max(height, 0.0f), edgeOpacity};
}

void GrFont::setTextArea(const TextArea& a)
{
    textBox = {a.x, a.y, a.x + a.width, a.y + a.height, a.opacity};
    clipBox = {a.clipX, a.clipY, a.clipX + a.clipWidth, a.clipY + a.clipHeight, a.clipOpacity};
}

void GrFont::setShadow(int8_t x, int8_t y, uint32_t argb)
{
    shadowX = x;
    shadowY = y;
    shadowColor = argb;
}

float GrFont::textHeight(const char* text)
{
    GrFontData* data = fontData();
    if (!data)
        return 0.0f;
    const float s = getScale();
    if (!text || !*text)
        return s * data->lineHeight;
    float tallest = 0.0f;
    // Takes the whole text as one run, so the result is the height of its tallest glyph, not of a
    // block of lines.
    for (const char* p = text; *p; p = utf8NextChar(p)) {
        if (const GrGlyph* glyph = data->findGlyph(p))
            tallest = std::max(tallest, glyph->height);
    }
    return s * tallest;
}

int GrFont::layoutLine(const char*& cursor, char* buffer, size_t size, float& width, float& height)
{
    width = height = 0.0f;
    if (!buffer || size == 0)
        return 0;
    buffer[0] = '\0';
    GrFontData* data = fontData();
    if (!data || !cursor)
        return 0;
    // Drops spaces at the start of a line, so what is left of a run of spaces after a cut does not
    // indent the next line.
    while (*cursor == ' ')
        ++cursor;

    const float s = getScale();
    // Each glyph adds tracking after itself, so the last one's is taken off here and the shear
    // added. At scale 1 with tracking 2, shear 0 and no kerning, three glyphs of advance 10 give w
    // = 36 and a width of 34.
    const float base = s * float(shear - tracking);
    const float wrap = wrapWidth > 0.0f ? wrapWidth : kNoWrap;
    float w = 0.0f, h = 0.0f;
    int count = 0;
    size_t used = 0;
    const GrGlyph* previous = nullptr;
    BreakPoint cut;
    bool haveCut = false;

    while (*cursor) {
        const bool lineFeed = *cursor == '\n';
        if (lineFeed || (newlineEscape && cursor[0] == '\\' && cursor[1] == 'n')) {
            cursor += lineFeed ? 1 : 2;
            width = base + w;
            // A blank line has no glyph to give it a height, so it takes the font's average.
            height = h > 0.0f ? h : s * data->averageHeight;
            return reported(count);
        }
        if (*cursor == ' ') {
            // Saved before the space is measured, so a space that itself reaches the wrap width
            // can be the cut. A later space replaces an earlier one.
            cut = {cursor, used, w, h, count};
            haveCut = true;
        }
        const char* next = utf8NextChar(cursor);
        const GrGlyph* glyph = data->findGlyph(cursor);
        // A character with neither glyph nor fallback is left out of the buffer; previous stays,
        // so its neighbours kern with each other.
        if (!glyph) {
            cursor = next;
            continue;
        }
        const float newWidth = w + (data->getKerning(previous, *glyph) + float(tracking) + glyph->advance) * s;
        const float newHeight = std::max(h, s * glyph->height);
        // A width equal to the limit already breaks. If "ab cd" reaches it at d, the line becomes
        // "ab", the cursor goes to c, and size and count return to what they were before the
        // space.
        if (newWidth >= wrap) {
            if (haveCut) {
                buffer[cut.used] = '\0';
                cursor = cut.cursor + 1;
                w = cut.width;
                h = cut.height;
                count = cut.count;
            } else if (used > 0) {
                h = newHeight;
            } else {
                // The first character of a line is taken even when too wide; otherwise the cursor
                // would stand still and the callers would loop for ever.
                utf8CopyChar(cursor, next, buffer, size, used);
                count += glyph->kind == GrGlyph::Drawn ? 1 : 0;
                cursor = next;
                w = newWidth;
                h = newHeight;
            }
            width = base + w;
            height = h;
            return reported(count);
        }
        if (!utf8CopyChar(cursor, next, buffer, size, used)) {
            // The buffer is full: the line ends before this character. One that could
            // never fit (an over-long image sequence) is dropped.
            if (used == 0) {
                cursor = next;
                continue;
            }
            width = base + w;
            height = h;
            return reported(count);
        }
        count += glyph->kind == GrGlyph::Drawn ? 1 : 0;
        cursor = next;
        previous = glyph;
        w = newWidth;
        h = newHeight;
    }
    // Nothing was copied before the zero, so a final line feed or leftover spaces give no further
    // line.
    if (used == 0)
        return 0;
    width = base + w;
    height = h;
    return reported(count);
}

void GrFont::measureText(const char* text, float* width, float* height, float* effectiveScale)
{
    const float s = getScale();
    float widest = 0.0f, summed = 0.0f;
    int gaps = 0;
    if (text && fontData()) {
        char buffer[kLineBufferSize];
        const char* cursor = text;
        float w = 0.0f, h = 0.0f;
        while (layoutLine(cursor, buffer, sizeof buffer, w, h) != 0) {
            // Leading goes between lines, so none is counted while summed is still 0.
            gaps += summed > 0.0f ? 1 : 0;
            summed += h;
            widest = std::max(widest, w);
        }
    }
    float outWidth = widest, outHeight = summed + float(gaps) * float(leading), outScale = s;
    // Shrinks the glyphs but not the leading. Two lines of height 20 with leading 4, 200 wide
    // under a maximum of 100, give ratio 0.5 and a height of 4 + 40 * 0.5 = 24.
    if (maximumWidth != 0 && widest > float(maximumWidth)) {
        const float ratio = float(maximumWidth) / widest;
        outWidth = float(maximumWidth);
        outHeight = float(gaps) * float(leading) + summed * ratio;
        outScale = s * ratio;
    }
    if (width)
        *width = outWidth;
    if (height)
        *height = outHeight;
    if (effectiveScale)
        *effectiveScale = outScale;
}

int GrFont::measureLine(const char* text, int line, float* width, float* height)
{
    float w = 0.0f, h = 0.0f;
    int count = 0;
    if (text && line >= 0) {
        char buffer[kLineBufferSize];
        const char* cursor = text;
        // The earlier lines must be laid out too, since a line's start is known only from where
        // the one before it ended.
        for (int i = 0; i <= line; ++i) {
            count = layoutLine(cursor, buffer, sizeof buffer, w, h);
            if (count == 0) {
                w = h = 0.0f;
                break;
            }
        }
    }
    if (width)
        *width = w;
    if (height)
        *height = h;
    return count;
}

void GrFont::wrapText(String& text, float width)
{
    // layoutLine reads the wrap width from the member, so it is swapped for the loop and put back
    // afterwards.
    const float saved = wrapWidth;
    wrapWidth = width;
    // Each line is at most the text's own bytes; the buffers grow with the text.
    const size_t size = size_t(text.length()) + 1;
    std::vector<char> line(size);
    std::vector<char> result;
    result.reserve(size * 2);
    const char* cursor = text.c_str();
    float w = 0.0f, h = 0.0f;
    while (layoutLine(cursor, line.data(), line.size(), w, h) != 0) {
        result.insert(result.end(), line.data(), line.data() + std::strlen(line.data()));
        result.push_back('\n');
    }
    wrapWidth = saved;
    // The cursor points into the old text, so the replacement has to wait until the loop is done.
    text.assignBuffer(result.data(), int(result.size()), 0);
}

void GrFont::drawText(const char* text)
{
    GrFontData* data = fontData();
    if (!data || !text)
        return;
    const float s = getScale();
    float blockWidth = 0.0f, blockHeight = 0.0f, scale = s;
    // With line alignment 3 the table below uses just the line's own width, so an unlimited,
    // top-aligned block need not be measured.
    if (verticalAlignment != 0 || lineAlignment != 3 || maximumWidth != 0)
        measureText(text, &blockWidth, &blockHeight, &scale);
    float v = verticalAlignment == 1 ? -blockHeight * 0.5f : verticalAlignment == 2 ? -blockHeight : 0.0f;
    const float lineHeight = data->lineHeight * scale;
    const float averageHeight = data->averageHeight * scale;
    charactersDrawn = 0;
    if (maximumCharacters == 0)
        return;
    // layoutLine works at scale s; the ratio carries its sizes over to the shrunk scale. The test
    // avoids dividing by a scale of 0.
    const float ratio = s > 0.0f ? scale / s : 1.0f;
    const uint8_t block = blockAlignment <= 2 ? blockAlignment : 0;
    const uint8_t align = lineAlignment <= 2 ? lineAlignment : 3;

    char buffer[kLineBufferSize];
    const char* cursor = text;
    float lw = 0.0f, lh = 0.0f;
    int count = 0;
    while ((count = layoutLine(cursor, buffer, sizeof buffer, lw, lh)) != 0) {
        lw *= ratio;
        lh *= ratio;
        const float lineTop = v + lh - lineHeight;
        // Rows: block alignment; columns: line alignment left, centred, right, as block.
        const float table[3][4] = {
            {0.0f, (blockWidth - lw) * 0.5f, blockWidth - lw, 0.0f},
            {-blockWidth * 0.5f, -lw * 0.5f, blockWidth * 0.5f - lw, -lw * 0.5f},
            {-blockWidth, -(blockWidth + lw) * 0.5f, -lw, -lw},
        };
        const float x = table[block][align];
        if (count > 0) {
            // A line made taller than the line height, as by a big inline image, moves its glyphs
            // by half the difference to the average height: lh 40 and an average of 10 give -15.
            const float d = lh > lineHeight ? (averageHeight - lh) * 0.5f : 0.0f;
            const float y = lineTop + d;
            // Lines are skipped only for a clip box of edge opacity 0. A skipped line adds nothing
            // to charactersDrawn.
            const bool clipped = clipBox.edgeOpacity == 0.0f &&
                                 (y + lineHeight < clipBox.top || y - lineHeight > clipBox.bottom);
            if (!clipped) {
                drawLine(x, y, buffer, count, scale);
                // Adding this offset to y gives v, the line's top, whatever d is. The images were
                // queued by drawLine and are drawn once its glyph run is finished.
                data->drawQueuedImages(lineHeight - lh - d, textColor, scaleMode == 0);
            }
        }
        // Equal to v + lh + leading, the same step that measureText sums.
        v = lineTop + lineHeight + float(leading);
        if (limitReached())
            break;
    }
}

GrGlyphDrawer& GrFont::beginGlyphRun(GrFontData& data, float y, int count, float scale)
{
    GrQuadMaterial& text = data.textMaterial();
    GrQuadMaterial& shadow = data.shadowMaterial();
    text.setColor(textColor);
    shadow.setColor(shadowColor);
    // Vertex colours are used only when the two edge opacities differ. The flag is set or cleared
    // on each run because the materials belong to the font data and keep the state of the last
    // run.
    const bool fades = textBox.edgeOpacity != clipBox.edgeOpacity;
    for (GrQuadMaterial* m : {&text, &shadow}) {
        m->setOptions(drawingOptions);
        m->setAlphaRef(alphaRef);
        if (fades)
            m->setFeatureFlags(StdMaterialFeatures::VertexColor);
        else
            m->clearFeatureFlags(StdMaterialFeatures::VertexColor);
    }
    // The format is read after the flags above are set. A run without glyphs gets
    // gGlyphDrawerNULL, so drawLine can walk the line the same way.
    GrGlyphDrawer& drawer = count <= 0                                  ? static_cast<GrGlyphDrawer&>(gGlyphDrawerNULL)
                            : (text.getVertexFormat() & 0x40) != 0      ? static_cast<GrGlyphDrawer&>(gGlyphDrawerPTD)
                                                                        : static_cast<GrGlyphDrawer&>(gGlyphDrawerPT);
    drawer.setUp(*this, y, y + scale * data.lineHeight, scale, shadowX != 0 || shadowY != 0);
    return drawer;
}

void GrFont::drawLine(float x, float y, const char* line, int count, float scale)
{
    // The caller must have checked that there is font data.
    GrFontData& data = *fontData();
    // With a limit of 10, 7 characters drawn and a line of 5, n is 3.
    const int allowed = limited() ? maximumCharacters - charactersDrawn : kNoLimit;
    const int n = std::min(count, allowed);
    GrGlyphDrawer& drawer = beginGlyphRun(data, y, n, scale);
    if (n > 0) {
        drawer.beginPass(shadowX != 0 || shadowY != 0);
        drawer.begin(n);
    }
    float pen = drawer.startOffset() + x;
    const GrGlyph* previous = nullptr;
    for (const char* p = line; *p; p = utf8NextChar(p)) {
        if (limitReached())
            break;
        const GrGlyph* glyph = data.findGlyph(p);
        if (!glyph)
            continue;
        const float k = data.getKerning(previous, *glyph);
        // Inline images count towards the limit and spaces do not. Without a limit the counter
        // stays 0.
        if (glyph->kind != GrGlyph::Space && limited())
            ++charactersDrawn;
        if (glyph->kind == GrGlyph::Drawn) {
            // Kerning moves the pen before the glyph, tracking and advance after it; the steps add
            // up to the width layoutLine found.
            pen += scale * k;
            drawer.emit(*glyph, pen);
            pen += scale * (float(tracking) + glyph->advance);
        } else {
            // Queued because the drawer's run is still open, and at once because the next image in
            // the text overwrites this shared glyph.
            if (glyph->kind == GrGlyph::ImageDelimiter)
                data.queueImage(*glyph, pen, y, scale);
            pen += scale * (k + float(tracking) + glyph->advance);
        }
        previous = glyph;
    }
    drawer.finish();
}
