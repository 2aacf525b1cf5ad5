/*
 * Draws a TrueType font's printable characters into one texture 512 texels wide and records each
 * one's place, advance and kerning for the font file. It first collects the glyphs the font has,
 * then lays them out in rows, and only then picks the texture height. Drawing comes after that,
 * since the v coordinates divide by the final height. Metrics arrive in font units and are
 * multiplied by one scale throughout.
 */
#include "tools/font/FontBake.h"

#include "tests/support/FontFileWriter.h"
#include "tests/support/ImageFileWriter.h"

#include <stb/stb_truetype.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tools {

namespace {

constexpr uint32_t kTextureWidth = 512;
constexpr uint32_t kPad = 2;  // texels between cells, so filtering never reads a neighbour

// The stored form of a code point: its UTF-8 bytes, the first in the lowest byte.
uint32_t storedCharacter(uint32_t c)
{
    std::string utf8;
    if (c < 0x80) {
        utf8 += char(c);
    } else {
        // Two bytes reach up to 0x7FF, enough for Latin-1: 0xE9 becomes 0xC3 0xA9.
        utf8 += char(0xC0 | (c >> 6));
        utf8 += char(0x80 | (c & 0x3F));
    }
    return testsupport::fdxCharacter(utf8);
}

// One character's box in the texture. Code point 0x01 marks the fallback glyph; the position and
// width in texels stay 0 until the layout loop sets them, while the advance keeps its fraction.
struct Cell {
    uint32_t codePoint;
    int glyph;
    float advance;
    uint32_t x = 0, y = 0, width = 0;
};

} // namespace

bool bakeFont(const Bytes& ttf, float pixelHeight, uint32_t textureId, BakedFont& out, std::string& error)
{
    // Written as a negated range so that a NaN, which fails every comparison, is refused too.
    if (!(pixelHeight >= 4 && pixelHeight <= 256)) {
        error = "a pixel height outside 4-256";
        return false;
    }
    stbtt_fontinfo font;
    // A TrueType file opens with a 12-byte table, so shorter data is never passed to the library.
    const int offset = ttf.size() >= 12 ? stbtt_GetFontOffsetForIndex(ttf.data(), 0) : -1;
    if (offset < 0 || !stbtt_InitFont(&font, ttf.data(), offset)) {
        error = "not a TrueType font";
        return false;
    }
    const float scale = stbtt_ScaleForPixelHeight(&font, pixelHeight);
    int ascent = 0, descent = 0, lineGap = 0;
    stbtt_GetFontVMetrics(&font, &ascent, &descent, &lineGap);
    // The descent is negative below the baseline, so subtracting it adds its depth. Rounding up
    // leaves room for a partly filled last row.
    const auto lineHeight = uint32_t(std::ceil(float(ascent - descent) * scale));
    // A whole number, so that glyph rows fall exactly on texel rows.
    const float baseline = std::round(float(ascent) * scale);

    std::vector<Cell> cells;
    for (uint32_t c = 0x21; c <= 0xFF; ++c) {
        // Skips delete, the control codes from 0x80 and the no-break space. The plain space is
        // left out by starting at 0x21; its advance is stored apart, further down.
        if (c >= 0x7F && c <= 0xA0)
            continue;
        const int glyph = stbtt_FindGlyphIndex(&font, int(c));
        // Glyph 0 is the font's own missing-character glyph, so such a character gets no cell.
        if (glyph == 0)
            continue;
        int advance = 0, bearing = 0;
        stbtt_GetGlyphHMetrics(&font, glyph, &advance, &bearing);
        cells.push_back({c, glyph, float(advance) * scale});
    }
    if (cells.empty()) {
        error = "the font has none of the printable ASCII and Latin-1 characters";
        return false;
    }
    // The fallback glyph for characters the font lacks: the font's '?'.
    const int question = stbtt_FindGlyphIndex(&font, '?');
    if (question) {
        int advance = 0, bearing = 0;
        stbtt_GetGlyphHMetrics(&font, question, &advance, &bearing);
        cells.push_back({0x01, question, float(advance) * scale});
    }

    // Cells of advance x line height, in rows.
    uint32_t x = kPad, y = kPad;
    for (Cell& cell : cells) {
        // An advance of 7.3 takes 8 texels; a glyph with no advance still gets one.
        cell.width = std::max(1u, uint32_t(std::ceil(cell.advance)));
        // At x 500 a cell 10 wide just fits, as 500 + 10 + 2 is 512; one 11 wide starts a new row.
        if (x + cell.width + kPad > kTextureWidth) {
            x = kPad;
            y += lineHeight + kPad;
        }
        cell.x = x;
        cell.y = y;
        x += cell.width + kPad;
    }
    uint32_t height = 16;
    // Doubles until the last row and its padding fit: a row at y 100 with lines of 20 needs 122,
    // which gives 128.
    while (height < y + lineHeight + kPad)
        height *= 2;

    std::vector<uint8_t> rgba(size_t(kTextureWidth) * height * 4, 0);
    std::vector<uint8_t> coverage;
    testsupport::FdxFont fdx;
    fdx.textureId = textureId;
    fdx.lineHeight = float(lineHeight);
    fdx.leading = std::round(float(lineGap) * scale);
    int spaceAdvance = 0, spaceBearing = 0;
    stbtt_GetCodepointHMetrics(&font, ' ', &spaceAdvance, &spaceBearing);
    fdx.spaceAdvance = float(spaceAdvance) * scale;
    for (const Cell& cell : cells) {
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        stbtt_GetGlyphBitmapBox(&font, cell.glyph, scale, scale, &x0, &y0, &x1, &y1);
        const int w = x1 - x0, h = y1 - y0;
        if (w > 0 && h > 0) {
            coverage.assign(size_t(w) * size_t(h), 0);
            stbtt_MakeGlyphBitmap(&font, coverage.data(), w, h, w, scale, scale, cell.glyph);
            // The bitmap at the pen position and the baseline, clipped to the cell.
            for (int by = 0; by < h; ++by) {
                // y0 counts down from the baseline and is negative above it: baseline 15 and y0
                // -12 put the first bitmap row in cell row 3.
                const int ty = int(baseline) + y0 + by;
                if (ty < 0 || ty >= int(lineHeight))
                    continue;
                for (int bx = 0; bx < w; ++bx) {
                    const int tx = x0 + bx;
                    // Ink that reaches beyond the advance is cut off here, or it would land in a
                    // neighbouring cell.
                    if (tx < 0 || tx >= int(cell.width))
                        continue;
                    const size_t at = ((size_t(cell.y) + size_t(ty)) * kTextureWidth + cell.x + size_t(tx)) * 4;
                    rgba[at] = rgba[at + 1] = rgba[at + 2] = 0xFF;
                    rgba[at + 3] = coverage[size_t(by) * size_t(w) + size_t(bx)];
                }
            }
        }
        testsupport::FdxGlyph g;
        g.character = cell.codePoint == 0x01 ? 0x01 : storedCharacter(cell.codePoint);
        g.u0 = float(cell.x) / float(kTextureWidth);
        // Uses the exact advance, not the rounded cell width, so that the drawn quad maps one
        // texel to one pixel.
        g.u1 = (float(cell.x) + cell.advance) / float(kTextureWidth);
        g.v0 = float(cell.y) / float(height);
        g.v1 = float(cell.y + lineHeight) / float(height);
        g.advance = cell.advance;
        g.height = float(lineHeight);
        fdx.glyphs.push_back(g);
    }
    // Kerning between every pair the font's kern table adjusts.
    for (const Cell& a : cells) {
        // The fallback stands in for characters the font lacks, so it has no pairs of its own.
        if (a.codePoint == 0x01)
            continue;
        for (const Cell& b : cells) {
            if (b.codePoint == 0x01)
                continue;
            // The loops try each ordered pair, up to 189 x 189 = 35721 lookups; the font units are
            // scaled to pixels like the advances.
            const int kern = stbtt_GetGlyphKernAdvance(&font, a.glyph, b.glyph);
            if (kern != 0)
                fdx.kerning.push_back({storedCharacter(a.codePoint), storedCharacter(b.codePoint), float(kern) * scale});
        }
    }
    out.fdx = testsupport::writeFdx(fdx);
    out.png = testsupport::writePng(kTextureWidth, height, rgba);
    out.width = kTextureWidth;
    out.height = height;
    out.lineHeight = float(lineHeight);
    out.baseline = baseline;
    // Counts the fallback glyph too, when the font has a '?'.
    out.glyphCount = int(fdx.glyphs.size());
    out.kerningCount = int(fdx.kerning.size());
    return true;
}

} // namespace tools
