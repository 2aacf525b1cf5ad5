// The icon-file reader. An icon file is a directory of images: a 6-byte header
// {0, 1, count} and 16-byte entries {width, height, colours, 0, planes, bits, size,
// offset}; each image is a PNG file or a bitmap header with its bottom-up pixels,
// whose height counts the colour rows and the mask rows together.
#include "platform/window/Window.h"

#include <stb_image.h>

#include <climits>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

constexpr size_t kHeaderSize = 6;
constexpr size_t kEntrySize = 16;
constexpr size_t kBitmapHeaderSize = 40;
constexpr int kWantedSize = 32;
// Icons are at most 256 pixels a side; larger claims are refused before any allocation.
constexpr int kMaxSide = 256;
constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

uint16_t u16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}

uint32_t u32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

struct Candidate {
    const uint8_t* data = nullptr;
    size_t size = 0;
    bool png = false;
    int width = 0;
    int height = 0;
};

bool isPng(const uint8_t* data, size_t size)
{
    return size >= sizeof kPngSignature && std::memcmp(data, kPngSignature, sizeof kPngSignature) == 0;
}

// The size of a usable entry, read from its own header (the directory's bytes may lie).
bool examine(Candidate& c)
{
    if (isPng(c.data, c.size)) {
        int components = 0;
        if (c.size > size_t(INT_MAX) ||
            !stbi_info_from_memory(c.data, int(c.size), &c.width, &c.height, &components))
            return false;
        c.png = true;
        return c.width > 0 && c.height > 0 && c.width <= kMaxSide && c.height <= kMaxSide;
    }
    if (c.size < kBitmapHeaderSize || u32(c.data) < kBitmapHeaderSize)
        return false;
    const int32_t width = int32_t(u32(c.data + 4));
    const int32_t doubledHeight = int32_t(u32(c.data + 8));
    const uint16_t bits = u16(c.data + 14);
    const uint32_t compression = u32(c.data + 16);
    if (bits != 32 || compression != 0 || width <= 0 || width > kMaxSide || doubledHeight <= 0 ||
        doubledHeight > 2 * kMaxSide || doubledHeight % 2 != 0)
        return false;
    c.width = width;
    c.height = doubledHeight / 2;
    const size_t pixels = size_t(c.width) * size_t(c.height) * 4;
    return u32(c.data) <= c.size && pixels <= c.size - u32(c.data);
}

bool decodePng(const Candidate& c, IconImage& image)
{
    int width = 0, height = 0, components = 0;
    stbi_uc* pixels = stbi_load_from_memory(c.data, int(c.size), &width, &height, &components, 4);
    if (!pixels)
        return false;
    const bool fits = width == c.width && height == c.height;
    if (fits) {
        image.width = width;
        image.height = height;
        image.rgba.assign(pixels, pixels + size_t(width) * size_t(height) * 4);
    }
    stbi_image_free(pixels);
    return fits;
}

// Bottom-up BGRA rows become top-down RGBA. Bitmaps that store no alpha at all (every
// byte 0) show opaque.
void decodeBitmap(const Candidate& c, IconImage& image)
{
    const uint8_t* pixels = c.data + u32(c.data);
    image.width = c.width;
    image.height = c.height;
    image.rgba.resize(size_t(c.width) * size_t(c.height) * 4);
    bool anyAlpha = false;
    for (int y = 0; y < c.height; ++y) {
        const uint8_t* source = pixels + size_t(c.height - 1 - y) * size_t(c.width) * 4;
        uint8_t* target = image.rgba.data() + size_t(y) * size_t(c.width) * 4;
        for (int x = 0; x < c.width; ++x, source += 4, target += 4) {
            target[0] = source[2];
            target[1] = source[1];
            target[2] = source[0];
            target[3] = source[3];
            anyAlpha = anyAlpha || source[3] != 0;
        }
    }
    if (!anyAlpha) {
        for (size_t i = 3; i < image.rgba.size(); i += 4)
            image.rgba[i] = 0xFF;
    }
}

int distanceFromWanted(const Candidate& c)
{
    return std::abs(c.width - kWantedSize) + std::abs(c.height - kWantedSize);
}

} // namespace

bool decodeIconFile(const uint8_t* data, size_t size, IconImage& image)
{
    if (!data || size < kHeaderSize || u16(data) != 0 || u16(data + 2) != 1)
        return false;
    const size_t count = u16(data + 4);
    if (count == 0 || count > (size - kHeaderSize) / kEntrySize)
        return false;
    Candidate best;
    bool found = false;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* entry = data + kHeaderSize + i * kEntrySize;
        const uint32_t length = u32(entry + 8);
        const uint32_t offset = u32(entry + 12);
        if (offset > size || length > size - offset || length == 0)
            continue;
        Candidate c;
        c.data = data + offset;
        c.size = length;
        if (!examine(c))
            continue;
        if (!found || distanceFromWanted(c) < distanceFromWanted(best)) {
            best = c;
            found = true;
        }
    }
    if (!found)
        return false;
    if (best.png)
        return decodePng(best, image);
    decodeBitmap(best, image);
    return true;
}

} // namespace platform
