/*
 * Appends a font's fields as 32-bit words and makes sample files for fuzzing. The order of the
 * calls in writeFdx is the file layout, and the type of a field picks the put overload that forms
 * its word. A count can be overridden while the records stay as they are, which some seeds use to
 * make the two disagree.
 */
#include "tests/support/FontFileWriter.h"

#include <bit>

namespace testsupport {

namespace {

void put(std::vector<uint8_t>& out, uint32_t word)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(word >> (8 * i)));
}

void put(std::vector<uint8_t>& out, float value)
{
    put(out, std::bit_cast<uint32_t>(value));
}

// Needed for the counts: without it, an int32_t argument would be ambiguous between the uint32_t
// and float overloads.
void put(std::vector<uint8_t>& out, int32_t value)
{
    put(out, static_cast<uint32_t>(value));
}

} // namespace

std::vector<uint8_t> writeFdx(const FdxFont& font)
{
    std::vector<uint8_t> out;
    put(out, font.textureId);
    put(out, font.glyphCount.value_or(int32_t(font.glyphs.size())));
    for (float f : {font.lineHeight, font.tracking, font.leading, font.shadowX, font.shadowY})
        put(out, f);
    put(out, font.textColor);
    put(out, font.shadowColor);
    for (float f : {font.shear, font.spaceAdvance, font.scaleA, font.scaleB})
        put(out, f);
    for (const FdxGlyph& g : font.glyphs) {
        put(out, g.character);
        for (float f : {g.u0, g.u1, g.v0, g.v1, g.advance, g.height})
            put(out, f);
    }
    put(out, font.kerningCount.value_or(int32_t(font.kerning.size())));
    for (const FdxKerning& k : font.kerning) {
        put(out, k.first);
        put(out, k.second);
        put(out, k.adjustment);
    }
    return out;
}

uint32_t fdxCharacter(const std::string& utf8)
{
    const auto first = static_cast<uint8_t>(utf8.empty() ? 0 : utf8[0]);
    // The length comes from the first byte alone. A byte that cannot start a sequence is taken by
    // itself, and a sequence cut off by the end of the text gives the bytes there are. The bytes
    // C3 A9 become 0xA9C3, and empty text gives 0.
    const size_t length = first >= 0xF0 && first <= 0xF4 ? 4 : first >= 0xE0 && first <= 0xEF ? 3
                        : first >= 0xC2 && first <= 0xDF ? 2 : 1;
    uint32_t word = 0;
    for (size_t i = 0; i < length && i < utf8.size(); ++i)
        word |= uint32_t(static_cast<uint8_t>(utf8[i])) << (8 * i);
    return word;
}

std::vector<FontFuzzSeed> fontDataFuzzSeeds()
{
    std::vector<FontFuzzSeed> seeds;
    FdxFont font;
    font.glyphs = {{fdxCharacter("A"), 0.0f, 0.5f, 0.0f, 0.5f, 9.0f, 12.0f},
                   {fdxCharacter("V"), 0.5f, 1.0f, 0.0f, 0.5f, 9.0f, 12.0f},
                   {fdxCharacter("\xC3\xA9"), 0.0f, 0.5f, 0.5f, 1.0f, 8.0f, -1.0f},
                   {fdxCharacter("\xE2\x82\xAC"), 0.5f, 1.0f, 0.5f, 1.0f, 10.0f, 14.0f},
                   {0x01, 0.0f, 0.1f, 0.0f, 0.1f, 5.0f, 12.0f}};
    font.kerning = {{fdxCharacter("A"), fdxCharacter("V"), -1.5f}, {fdxCharacter("V"), fdxCharacter("A"), -1.0f}};
    seeds.push_back({"glyphs_and_kerning", writeFdx(font)});

    FdxFont empty;
    seeds.push_back({"no_records", writeFdx(empty)});

    std::vector<uint8_t> header = writeFdx(empty);
    // Byte 30 falls inside the eighth header word, the text colour.
    header.resize(30);
    seeds.push_back({"short_header", header});

    FdxFont huge = font;
    huge.glyphCount = 0x7FFFFFFF;
    std::vector<uint8_t> cut = writeFdx(huge);
    // Leaves the 52 header bytes and 8 bytes of the first glyph record.
    cut.resize(60);
    seeds.push_back({"huge_count_short_data", cut});

    FdxFont negative = font;
    // Five glyphs and two kerning pairs are still written after these counts.
    negative.glyphCount = -5;
    negative.kerningCount = -1;
    seeds.push_back({"negative_counts", writeFdx(negative)});
    return seeds;
}

} // namespace testsupport
