// Fonts baked from TrueType files with stb_truetype into ".fdx" fonts and their glyph
// textures, written by the test support's font and image writers.
#pragma once

#include "tools/common/ToolFiles.h"

#include <cstdint>
#include <string>

namespace tools {

struct BakedFont {
    Bytes fdx;               // the font, naming its texture by id
    std::string png;         // the glyph texture: white, coverage in alpha
    uint32_t width = 0, height = 0;
    float lineHeight = 0;    // ascent to descent, in pixels
    float baseline = 0;      // from a line's top
    int glyphCount = 0;
    int kerningCount = 0;
};

// Bakes printable ASCII and Latin-1 (those the font has) at `pixelHeight` pixels from
// ascent to descent. `textureId` is the id the font names its texture by.
bool bakeFont(const Bytes& ttf, float pixelHeight, uint32_t textureId, BakedFont& out, std::string& error);

} // namespace tools
