// Writes ".fdx" font files: thirteen little-endian header words, 28-byte glyph records,
// the kerning count and 12-byte kerning pairs. Written from the format description,
// independently of the reader. Also the seeds of fuzz/corpus/FontData.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

struct FdxGlyph {
    uint32_t character = 0;  // stored form: the UTF-8 bytes, the first in the lowest byte
    float u0 = 0.0f, u1 = 0.0f, v0 = 0.0f, v1 = 0.0f;
    float advance = 0.0f;
    float height = 0.0f;     // negative: the line height
};

struct FdxKerning {
    uint32_t first = 0;
    uint32_t second = 0;
    float adjustment = 0.0f;
};

struct FdxFont {
    uint32_t textureId = 0;
    float lineHeight = 16.0f;
    float tracking = 0.0f;
    float leading = 0.0f;
    float shadowX = 0.0f;
    float shadowY = 0.0f;
    uint32_t textColor = 0xFFFFFFFF;
    uint32_t shadowColor = 0xFF000000;
    float shear = 0.0f;
    float spaceAdvance = 4.0f;
    float scaleA = 1.0f;
    float scaleB = 1.0f;
    std::vector<FdxGlyph> glyphs;
    std::vector<FdxKerning> kerning;
    // Written in place of the real counts when set (the data stays as it is).
    std::optional<int32_t> glyphCount;
    std::optional<int32_t> kerningCount;
};

std::vector<uint8_t> writeFdx(const FdxFont& font);

// The stored form of the first character of a UTF-8 text.
uint32_t fdxCharacter(const std::string& utf8);

struct FontFuzzSeed {
    std::string fileName;
    std::vector<uint8_t> bytes;
};
std::vector<FontFuzzSeed> fontDataFuzzSeeds();

} // namespace testsupport
