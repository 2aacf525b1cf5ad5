// Writes icon files (".ico") for tests: a directory of entries, each a PNG file or a
// 32-bit bitmap (header, bottom-up BGRA rows, then the AND mask), written from the
// format alone so the reader and the writer check each other.
#pragma once

#include "tests/support/BundleWriter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct IconEntry {
    Bytes image;            // what the entry's offset points at
    uint8_t width = 0;      // the directory's claim (0 means 256)
    uint8_t height = 0;
    uint16_t bitCount = 32;
};

// A 32-bit bitmap entry of a solid RGBA colour; bits other than 32 write a header
// claiming them (with 32-bit rows all the same).
IconEntry bitmapIconEntry(uint32_t width, uint32_t height, uint32_t rgba, uint16_t bits = 32);
// A PNG entry of a solid RGBA colour.
IconEntry pngIconEntry(uint32_t width, uint32_t height, uint32_t rgba);

Bytes iconFile(const std::vector<IconEntry>& entries);

// Seeds of the icon-file fuzz target (fuzz/corpus/IconFile), and whether each decodes.
struct IconSeed {
    std::string fileName;
    Bytes bytes;
    bool decodes;
};
std::vector<IconSeed> iconFuzzSeeds();

} // namespace testsupport
