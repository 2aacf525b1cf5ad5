// Feeds arbitrary bytes to the ".fdx" font reader as the "Font" kind hands them over,
// then looks up characters and kerning as text drawing does. The font's materials go
// once the font does, as the game's resource pump would let them go.
#include "graphics/GrFontData.h"
#include "fuzz/FuzzReach.h"
#include "fuzz/FuzzResources.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

void readAndLookUp(const uint8_t* data, size_t size)
{
    // A copy of exactly the input's size, so reads past it are caught.
    std::vector<uint8_t> bytes(data, data + size);
    GrFontData font;
    if (!font.read(bytes.data(), bytes.size()))
        __builtin_trap();
    const char* text = "AV\xC3\xA9\xE2\x82\xAC \xC2\xB9" "2.5icon\xC2\xB9\xC2\xB9open\x01\xF0\x9F";
    const GrGlyph* previous = nullptr;
    for (const char* p = text; *p; p = utf8NextChar(p)) {
        const GrGlyph* glyph = font.findGlyph(p);
        if (glyph)
            font.getKerning(previous, *glyph);
        previous = glyph;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzReached();
    readAndLookUp(data, size);
    fuzzEvictUnreferenced();
    return 0;
}
