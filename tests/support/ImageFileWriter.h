// Writers of image files for the texture loader's tests, each from its format
// description: DDS headers (every field settable, so malformed headers can be
// made), PNG (stored deflate blocks), TGA, BMP, and JPEG (through
// stb_image_write). Pixels are given as 8-bit R, G, B, A, rows top-down.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct DdsHeader {
    uint32_t size = 124;
    uint32_t flags = 0x1007; // caps, height, width, pixel format
    uint32_t height = 0, width = 0;
    uint32_t pitch = 0, depth = 0, mipCount = 0;
    uint32_t formatSize = 32;
    uint32_t formatFlags = 0;
    uint32_t fourCC = 0;
    uint32_t bitCount = 0, redMask = 0, greenMask = 0, blueMask = 0, alphaMask = 0;
    uint32_t caps = 0x1000, caps2 = 0;

    // A block-compressed image ("DXT1".."DXT5"); levels > 1 sets the mip count.
    static DdsHeader dxt(uint32_t width, uint32_t height, const char* fourCC, uint32_t levels = 1);
    // An uncompressed image by its masks (alphaMask 0: no alpha channel).
    static DdsHeader masked(uint32_t width, uint32_t height, uint32_t bits, uint32_t red, uint32_t green,
                            uint32_t blue, uint32_t alpha, uint32_t levels = 1);
    DdsHeader& cube(); // all six faces

    // "DDS " and the 124 header bytes.
    std::string bytes() const;
};

// A DXT1 block of one colour (R5G6B5 value), every texel index 0.
std::string dxt1SolidBlock(uint16_t colour565);
// A DXT5 block of one opaque colour with the given alpha.
std::string dxt5SolidBlock(uint16_t colour565, uint8_t alpha);
// Pixels as A8R8G8B8 memory (B, G, R, A).
std::string bgraBytes(const std::vector<uint8_t>& rgba);

std::string writePng(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgba, bool alpha = true);
// Uncompressed true colour, 32 or 24 bits; `topDown` false stores rows bottom-up (the usual TGA origin).
std::string writeTga(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgba, uint32_t bits = 32,
                     bool topDown = false);
// 24-bit, rows bottom-up, padded to four bytes.
std::string writeBmp(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgba);
std::string writeJpeg(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgba, int quality = 95);

// Pixels of one colour.
std::vector<uint8_t> solidRgba(uint32_t width, uint32_t height, uint32_t rgba);

} // namespace testsupport
