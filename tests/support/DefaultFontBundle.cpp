/*
 * Builds the font data and its texture from one grid of cells and packs both into a bundle. The
 * drawing code and the glyph records both place a character through cellOf, so the texture
 * coordinates match the drawn blocks. The bundle joins the two by id: the font data stores the id
 * under which the texture is added.
 */
#include "tests/support/DefaultFontBundle.h"

#include "tests/support/FontFileWriter.h"
#include "tests/support/ImageFileWriter.h"
#include "tests/support/TextureImageWriter.h"

#include <string>
#include <vector>

namespace testsupport {

namespace {

constexpr uint32_t kWidth = 128;
constexpr uint32_t kHeight = 96;
constexpr uint32_t kCell = 8;       // cell width and glyph advance
constexpr uint32_t kCellHeight = 16;
constexpr uint32_t kColumns = kWidth / kCell;
constexpr uint32_t kFormatA8R8G8B8 = 21;

// The cell of a printable character (0x21-0x7E, then 0x7F for the fallback).
uint32_t cellOf(uint32_t c)
{
    // Valid from 0x21 up, since a smaller value wraps around. 0x41 gives cell 32, which is column
    // 0 of row 2, so its texels start at x 0, y 32.
    return c - 0x21;
}

// White blocks inset by a pixel (two at the top), transparent elsewhere.
std::vector<uint8_t> glyphTexels()
{
    std::vector<uint8_t> rgba(kWidth * kHeight * 4, 0);
    for (uint32_t c = 0x21; c <= 0x7F; ++c) {
        const uint32_t x0 = (cellOf(c) % kColumns) * kCell;
        const uint32_t y0 = (cellOf(c) / kColumns) * kCellHeight;
        // Fills rows 3 to 13 and columns 1 to 6 of the cell. All four channels get the same value,
        // so the channel order does not matter.
        for (uint32_t y = y0 + 3; y < y0 + kCellHeight - 2; ++y)
            for (uint32_t x = x0 + 1; x < x0 + kCell - 1; ++x)
                for (int i = 0; i < 4; ++i)
                    rgba[(y * kWidth + x) * 4 + size_t(i)] = 0xFF;
    }
    return rgba;
}

// c picks the cell and stored is the character put in the record. They differ for the fallback,
// which is drawn in cell 94 but stored as U+0001.
FdxGlyph glyphFor(uint32_t c, uint32_t stored)
{
    const uint32_t x0 = (cellOf(c) % kColumns) * kCell;
    const uint32_t y0 = (cellOf(c) / kColumns) * kCellHeight;
    FdxGlyph g;
    g.character = stored;
    g.u0 = float(x0) / float(kWidth);
    g.u1 = float(x0 + kCell) / float(kWidth);
    g.v0 = float(y0) / float(kHeight);
    g.v1 = float(y0 + kCellHeight) / float(kHeight);
    g.advance = float(kCell);
    g.height = float(kCellHeight);
    return g;
}

} // namespace

Bytes defaultFontFdx(uint32_t textureId)
{
    FdxFont font;
    font.textureId = textureId;
    font.lineHeight = float(kCellHeight);
    font.spaceAdvance = float(kCell);
    for (uint32_t c = 0x21; c <= 0x7E; ++c)
        font.glyphs.push_back(glyphFor(c, c));
    // U+0001, drawn for characters the font lacks: the last cell.
    font.glyphs.push_back(glyphFor(0x7F, 0x01));
    return writeFdx(font);
}

std::string defaultFontPng()
{
    return writePng(kWidth, kHeight, glyphTexels());
}

Bytes defaultFontBundle()
{
    BundleWriter writer;
    writer.addType("Texture", 13);
    writer.addType("Font", 4102);
    BundleResource texture = textureEntry(kDefaultFontTextureId, "Texture",
                                          textureDescription(kFormatA8R8G8B8, kWidth, kHeight, 0, 1), defaultFontPng());
    texture.folder = "fonts";
    texture.name = "genericfont";
    texture.extension = "png";
    writer.addResource(texture);
    // The fields below are set through the returned reference, so this has to happen before
    // build().
    BundleResource& entry = writer.addResource(kDefaultFontId, "Font", defaultFontFdx(kDefaultFontTextureId));
    entry.folder = "fonts";
    entry.name = "genericfont";
    entry.extension = "fdx";
    return writer.build();
}

} // namespace testsupport
