// Direct3D pixel layouts and the conversion between them and RGBA pixels,
// DXT1-DXT5 blocks included (decoded here, encoded with stb_dxt).
#include "platform/gpu/Image.h"

#include <stb_dxt.h>

#include <algorithm>
#include <cstring>

namespace platform::gpu {

namespace {

// Moves image data between Direct3D's packed layouts and a plain buffer of four bytes per pixel in
// R, G, B, A order. Unpacking and packing each split into two paths: block formats go through 4x4
// texel blocks, while the rest are handled one pixel at a time. The size functions give the
// tightly packed layout that both directions assume, with rows following each other without
// padding. Everything here works on the caller's memory and keeps no state between calls. A format
// that is neither a pixel nor a block format has a size of 0, and that zero is also how it is
// recognised as unsupported.
uint32_t bytesPerPixel(uint32_t format)
{
    using namespace imageFormat;
    switch (format) {
    case A8R8G8B8:
    case X8R8G8B8:
    case A8B8G8R8:
    case X8B8G8R8:
        return 4;
    case R8G8B8:
        return 3;
    case R5G6B5:
    case X1R5G5B5:
    case A1R5G5B5:
    case A4R4G4B4:
    case X4R4G4B4:
    case A8L8:
        return 2;
    case A8:
    case L8:
        return 1;
    default:
        return 0;
    }
}

uint32_t blockBytes(uint32_t format) { return format == imageFormat::Dxt1 ? 8 : 16; }

// Copies the top bits into the vacated low bits so the full range is reached: 31 becomes 248 | 7 =
// 255 and 0 stays 0. A plain shift would stop at 248.
uint8_t expand5(uint32_t v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); }
uint8_t expand6(uint32_t v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }
uint8_t expand4(uint32_t v) { return static_cast<uint8_t>(v * 17); }
// Scales 0..255 to 0..2^bits - 1, rounding to nearest through the added 127. For 5 bits, 128 gives
// (3968 + 127) / 255 = 16, and 255 gives 31.
uint32_t reduce(uint8_t v, uint32_t bits)
{
    const uint32_t top = (1u << bits) - 1;
    return (v * top + 127) / 255;
}

// Assembles the value byte by byte, low byte first, so it needs neither an aligned pointer nor a
// little-endian host.
uint16_t read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
void write16(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

uint8_t luminance(const uint8_t* rgba)
{
    const float l = 0.2125f * rgba[0] + 0.7154f * rgba[1] + 0.0721f * rgba[2];
    return static_cast<uint8_t>(std::min(255.0f, l + 0.5f));
}

// Direct3D names channels from the highest bit down, so in memory A8R8G8B8 starts with blue.
// Formats without alpha come out opaque, and an unknown format leaves d untouched.
void unpackPixel(uint32_t format, const uint8_t* s, uint8_t* d)
{
    using namespace imageFormat;
    uint32_t v;
    switch (format) {
    case A8R8G8B8:
    case X8R8G8B8:
        d[0] = s[2], d[1] = s[1], d[2] = s[0], d[3] = format == A8R8G8B8 ? s[3] : 255;
        break;
    case A8B8G8R8:
    case X8B8G8R8:
        d[0] = s[0], d[1] = s[1], d[2] = s[2], d[3] = format == A8B8G8R8 ? s[3] : 255;
        break;
    case R8G8B8:
        d[0] = s[2], d[1] = s[1], d[2] = s[0], d[3] = 255;
        break;
    case R5G6B5:
        v = read16(s);
        d[0] = expand5(v >> 11), d[1] = expand6((v >> 5) & 63), d[2] = expand5(v & 31), d[3] = 255;
        break;
    case X1R5G5B5:
    case A1R5G5B5:
        v = read16(s);
        d[0] = expand5((v >> 10) & 31), d[1] = expand5((v >> 5) & 31), d[2] = expand5(v & 31);
        d[3] = format == X1R5G5B5 || (v & 0x8000) ? 255 : 0;
        break;
    case A4R4G4B4:
    case X4R4G4B4:
        v = read16(s);
        d[0] = expand4((v >> 8) & 15), d[1] = expand4((v >> 4) & 15), d[2] = expand4(v & 15);
        d[3] = format == A4R4G4B4 ? expand4(v >> 12) : 255;
        break;
    case A8:
        d[0] = d[1] = d[2] = 0, d[3] = s[0];
        break;
    case L8:
        d[0] = d[1] = d[2] = s[0], d[3] = 255;
        break;
    case A8L8:
        d[0] = d[1] = d[2] = s[0], d[3] = s[1];
        break;
    default:
        break;
    }
}

// The inverse of unpackPixel, lossy where channels are narrowed or merged into luminance. Unused X
// bits are written as ones, so they would also read as opaque in the matching alpha format.
void packPixel(uint32_t format, const uint8_t* s, uint8_t* d)
{
    using namespace imageFormat;
    switch (format) {
    case A8R8G8B8:
    case X8R8G8B8:
        d[0] = s[2], d[1] = s[1], d[2] = s[0], d[3] = format == A8R8G8B8 ? s[3] : 255;
        break;
    case A8B8G8R8:
    case X8B8G8R8:
        d[0] = s[0], d[1] = s[1], d[2] = s[2], d[3] = format == A8B8G8R8 ? s[3] : 255;
        break;
    case R8G8B8:
        d[0] = s[2], d[1] = s[1], d[2] = s[0];
        break;
    case R5G6B5:
        write16(d, reduce(s[0], 5) << 11 | reduce(s[1], 6) << 5 | reduce(s[2], 5));
        break;
    case X1R5G5B5:
    case A1R5G5B5:
        // One bit of alpha is left, set from 128 upwards. encodeBlock splits DXT1 texels at the
        // same threshold.
        write16(d, (format == X1R5G5B5 || s[3] >= 128 ? 0x8000u : 0u) | reduce(s[0], 5) << 10 |
                       reduce(s[1], 5) << 5 | reduce(s[2], 5));
        break;
    case A4R4G4B4:
    case X4R4G4B4:
        write16(d, (format == X4R4G4B4 ? 15u : reduce(s[3], 4)) << 12 | reduce(s[0], 4) << 8 |
                       reduce(s[1], 4) << 4 | reduce(s[2], 4));
        break;
    case A8:
        d[0] = s[3];
        break;
    case L8:
        d[0] = luminance(s);
        break;
    case A8L8:
        d[0] = luminance(s);
        d[1] = s[3];
        break;
    default:
        break;
    }
}

// The four colours of a colour block; with `threeColour`, entry 3 is
// transparent black and entry 2 the mean (DXT1 with c0 <= c1).
void blockColours(const uint8_t* block, bool allowThreeColour, uint8_t colours[4][4])
{
    const uint32_t c0 = read16(block), c1 = read16(block + 2);
    const uint8_t e[2][3] = {{expand5(c0 >> 11), expand6((c0 >> 5) & 63), expand5(c0 & 31)},
                             {expand5(c1 >> 11), expand6((c1 >> 5) & 63), expand5(c1 & 31)}};
    // The order of the packed endpoints, not a flag, selects the mode, and equal endpoints count
    // as three-colour. For a channel with endpoints 255 and 0, four-colour mode adds 170 and 85;
    // three-colour mode adds the mean, 127, and a black entry.
    const bool three = allowThreeColour && c0 <= c1;
    for (int c = 0; c < 3; ++c) {
        colours[0][c] = e[0][c];
        colours[1][c] = e[1][c];
        if (three) {
            colours[2][c] = static_cast<uint8_t>((e[0][c] + e[1][c]) / 2);
            colours[3][c] = 0;
        } else {
            colours[2][c] = static_cast<uint8_t>((2 * e[0][c] + e[1][c]) / 3);
            colours[3][c] = static_cast<uint8_t>((e[0][c] + 2 * e[1][c]) / 3);
        }
    }
    colours[0][3] = colours[1][3] = colours[2][3] = 255;
    colours[3][3] = three ? 0 : 255;
}

// Decodes one block into 16 RGBA pixels.
void decodeBlock(uint32_t format, const uint8_t* block, uint8_t out[16][4])
{
    using namespace imageFormat;
    // The 16-byte formats put 8 bytes of alpha ahead of the colour block. Only DXT1 may use
    // three-colour mode; the others ignore the endpoint order.
    const uint8_t* colourBlock = format == Dxt1 ? block : block + 8;
    uint8_t colours[4][4];
    blockColours(colourBlock, format == Dxt1, colours);
    // Two bits per texel, texel 0 lowest, row by row. The last byte is cast before shifting
    // because a promoted int would overflow into its sign bit for values from 128.
    const uint32_t indices = colourBlock[4] | colourBlock[5] << 8 | colourBlock[6] << 16 |
                             static_cast<uint32_t>(colourBlock[7]) << 24;
    for (int i = 0; i < 16; ++i)
        std::memcpy(out[i], colours[(indices >> (2 * i)) & 3], 4);
    // Replaces the palette's alpha with explicit 4-bit values, the even texel in the low half:
    // byte 0x4F gives 255 and then 68. DXT2 and DXT4 hold premultiplied colour, which is passed
    // through without dividing by alpha.
    if (format == Dxt2 || format == Dxt3) {
        for (int i = 0; i < 16; ++i)
            out[i][3] = expand4((block[i / 2] >> (4 * (i & 1))) & 15);
    } else if (format == Dxt4 || format == Dxt5) {
        uint8_t alphas[8];
        alphas[0] = block[0];
        alphas[1] = block[1];
        // Endpoint order again picks the mode. With 200 and 60, six steps lie between them, from
        // (6 * 200 + 60) / 7 = 180 down to 80. With 60 and 200 there are only four, starting at
        // 88, and entries 6 and 7 are fixed at 0 and 255.
        if (alphas[0] > alphas[1]) {
            for (int i = 1; i < 7; ++i)
                alphas[i + 1] = static_cast<uint8_t>(((7 - i) * alphas[0] + i * alphas[1]) / 7);
        } else {
            for (int i = 1; i < 5; ++i)
                alphas[i + 1] = static_cast<uint8_t>(((5 - i) * alphas[0] + i * alphas[1]) / 5);
            alphas[6] = 0;
            alphas[7] = 255;
        }
        // The 3-bit indices cross byte boundaries (texel 5 uses bits 15 to 17), so all 48 bits are
        // gathered before any is extracted.
        uint64_t bits = 0;
        for (int i = 0; i < 6; ++i)
            bits |= static_cast<uint64_t>(block[2 + i]) << (8 * i);
        for (int i = 0; i < 16; ++i)
            out[i][3] = alphas[(bits >> (3 * i)) & 7];
    }
}

uint32_t colour565(const uint8_t* c) { return reduce(c[0], 5) << 11 | reduce(c[1], 6) << 5 | reduce(c[2], 5); }

// A DXT1 block with transparent texels: the three-colour mode, endpoints
// the two opaque texels furthest apart, transparent ones at index 3.
void encodeDxt1Transparent(const uint8_t pixels[16][4], uint8_t* block)
{
    int first = -1, second = -1, widest = -1;
    for (int i = 0; i < 16; ++i) {
        if (pixels[i][3] < 128)
            continue;
        // Starting at j = i lets a lone opaque texel pair with itself: its distance of 0 still
        // beats the initial -1. If no texel is opaque, first stays -1 and both endpoints become 0.
        for (int j = i; j < 16; ++j) {
            if (pixels[j][3] < 128)
                continue;
            int distance = 0;
            for (int c = 0; c < 3; ++c) {
                const int d = int(pixels[i][c]) - pixels[j][c];
                distance += d * d;
            }
            if (distance > widest) {
                widest = distance;
                first = i;
                second = j;
            }
        }
    }
    uint32_t c0 = first >= 0 ? colour565(pixels[first]) : 0, c1 = first >= 0 ? colour565(pixels[second]) : 0;
    // Three-colour mode requires c0 <= c1. Swapping has to come before the indices are chosen,
    // since they refer to the palette in its final order.
    if (c0 > c1)
        std::swap(c0, c1);
    write16(block, c0);
    write16(block + 2, c1);
    uint8_t colours[4][4];
    // Reads back the endpoints just written, so texels are matched against the exact colours
    // decodeBlock will produce, rounding included.
    blockColours(block, true, colours);
    uint32_t indices = 0;
    for (int i = 0; i < 16; ++i) {
        uint32_t best = 3;
        if (pixels[i][3] >= 128) {
            int bestDistance = 1 << 30;
            // Entry 3 is left out of the search: an opaque black texel would match it exactly and
            // turn transparent.
            for (uint32_t k = 0; k < 3; ++k) {
                int distance = 0;
                for (int c = 0; c < 3; ++c) {
                    const int d = int(pixels[i][c]) - colours[k][c];
                    distance += d * d;
                }
                if (distance < bestDistance) {
                    bestDistance = distance;
                    best = k;
                }
            }
        }
        indices |= best << (2 * i);
    }
    for (int i = 0; i < 4; ++i)
        block[4 + i] = static_cast<uint8_t>(indices >> (8 * i));
}

void encodeBlock(uint32_t format, const uint8_t pixels[16][4], uint8_t* block)
{
    using namespace imageFormat;
    // stb_dxt takes the 16 texels as 64 consecutive RGBA bytes, which is how the array lies in
    // memory.
    const uint8_t* flat = &pixels[0][0];
    if (format == Dxt1) {
        bool transparent = false;
        for (int i = 0; i < 16; ++i)
            transparent = transparent || pixels[i][3] < 128;
        // One texel below 128 moves the whole block to three-colour mode, as four-colour mode has
        // no transparent entry.
        if (transparent)
            encodeDxt1Transparent(pixels, block);
        else
            stb_compress_dxt_block(block, flat, 0, STB_DXT_HIGHQUAL);
    } else if (format == Dxt4 || format == Dxt5) {
        // With its alpha argument set, stb_dxt writes all 16 bytes, the interpolated alpha block
        // first and then the colour.
        stb_compress_dxt_block(block, flat, 1, STB_DXT_HIGHQUAL);
    } else {
        // Explicit alpha is packed here, two texels to a byte, and stb_dxt then fills only the
        // colour half.
        for (int i = 0; i < 8; ++i)
            block[i] = static_cast<uint8_t>(reduce(pixels[2 * i][3], 4) | reduce(pixels[2 * i + 1][3], 4) << 4);
        stb_compress_dxt_block(block + 8, flat, 0, STB_DXT_HIGHQUAL);
    }
}

} // namespace

bool isImageFormat(uint32_t format) { return bytesPerPixel(format) != 0 || isBlockFormat(format); }

bool isBlockFormat(uint32_t format)
{
    using namespace imageFormat;
    return format == Dxt1 || format == Dxt2 || format == Dxt3 || format == Dxt4 || format == Dxt5;
}

// For block formats this is the size of a row of blocks, to be paired with imageRows. A DXT1 image
// 5 wide needs 2 blocks, so 16 bytes; even width 0 counts as one block.
uint32_t imageRowBytes(uint32_t format, uint32_t width)
{
    if (isBlockFormat(format))
        return std::max(1u, (width + 3) / 4) * blockBytes(format);
    return width * bytesPerPixel(format);
}

uint32_t imageRows(uint32_t format, uint32_t height)
{
    return isBlockFormat(format) ? std::max(1u, (height + 3) / 4) : height;
}

uint64_t imageLevelBytes(uint32_t format, uint32_t width, uint32_t height)
{
    // Widened before multiplying so the product of row size and row count is not cut to 32 bits.
    return uint64_t(imageRowBytes(format, width)) * imageRows(format, height);
}

// Shifting a 32-bit value by 32 or more is undefined, so such levels go straight to the minimum of
// 1.
uint32_t mipExtent(uint32_t size, uint32_t level) { return level >= 32 ? 1 : std::max(1u, size >> level); }

uint32_t fullMipLevels(uint32_t width, uint32_t height)
{
    uint32_t levels = 1;
    // Halves the larger side until it reaches 1: 256 x 64 gives 9 levels. The shorter side simply
    // stays at 1 for the last ones, as in mipExtent.
    for (uint32_t size = std::max(width, height); size > 1; size >>= 1)
        ++levels;
    return levels;
}

// The data must hold at least imageLevelBytes for this format and size. The image is resized and
// zeroed first, so an unknown format yields transparent black.
void unpackPixels(uint32_t format, const uint8_t* data, uint32_t width, uint32_t height, RgbaImage& image)
{
    image.width = width;
    image.height = height;
    image.pixels.assign(size_t(width) * height * 4, 0);
    if (width == 0 || height == 0)
        return;
    if (isBlockFormat(format)) {
        const uint32_t blocksWide = std::max(1u, (width + 3) / 4), blocksHigh = std::max(1u, (height + 3) / 4);
        uint8_t texels[16][4];
        for (uint32_t by = 0; by < blocksHigh; ++by)
            for (uint32_t bx = 0; bx < blocksWide; ++bx) {
                decodeBlock(format, data + (size_t(by) * blocksWide + bx) * blockBytes(format), texels);
                for (uint32_t i = 0; i < 16; ++i) {
                    const uint32_t x = bx * 4 + (i & 3), y = by * 4 + i / 4;
                    // Edge blocks reach past sizes that are not multiples of 4. At width 5, the
                    // second block supplies only its first column and the rest is dropped.
                    if (x < width && y < height)
                        std::memcpy(&image.pixels[(size_t(y) * width + x) * 4], texels[i], 4);
                }
            }
        return;
    }
    const uint32_t bpp = bytesPerPixel(format);
    for (size_t i = 0, n = size_t(width) * height; i < n; ++i)
        unpackPixel(format, data + i * bpp, &image.pixels[i * 4]);
}

void packPixels(const RgbaImage& image, uint32_t format, std::vector<uint8_t>& data)
{
    const uint32_t width = image.width, height = image.height;
    if (width == 0 || height == 0) {
        data.clear();
        return;
    }
    // Sized in full before the loops, which write through raw pointers and never grow the vector.
    data.assign(imageLevelBytes(format, width, height), 0);
    if (isBlockFormat(format)) {
        const uint32_t blocksWide = std::max(1u, (width + 3) / 4), blocksHigh = std::max(1u, (height + 3) / 4);
        uint8_t texels[16][4];
        for (uint32_t by = 0; by < blocksHigh; ++by)
            for (uint32_t bx = 0; bx < blocksWide; ++bx) {
                // Texels beyond the image repeat its last row and column.
                for (uint32_t i = 0; i < 16; ++i) {
                    // At width 5, columns 5 to 7 read column 4. Repeating real texels keeps
                    // foreign colours out of the endpoint choice, and zero filling would push a
                    // DXT1 edge block into its transparent mode.
                    const uint32_t x = std::min(bx * 4 + (i & 3), width - 1);
                    const uint32_t y = std::min(by * 4 + i / 4, height - 1);
                    std::memcpy(texels[i], &image.pixels[(size_t(y) * width + x) * 4], 4);
                }
                encodeBlock(format, texels, data.data() + (size_t(by) * blocksWide + bx) * blockBytes(format));
            }
        return;
    }
    const uint32_t bpp = bytesPerPixel(format);
    for (size_t i = 0, n = size_t(width) * height; i < n; ++i)
        packPixel(format, &image.pixels[i * 4], data.data() + i * bpp);
}

} // namespace platform::gpu
