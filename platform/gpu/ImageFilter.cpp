// Resizing, mip generation and the level data of a texture made from a
// file, with D3DX's rules for default sizes, level counts, formats and
// filters. Triangle and box resizing go through stb_image_resize.
#include "platform/gpu/Image.h"

#include <stb_image_resize.h>

#include <algorithm>
#include <cmath>

namespace platform::gpu {

namespace {

// Makes the levels of a texture from a decoded file. buildTextureImage settles filters, sizes,
// level count and format first, then goes through each face from the largest level down. A level
// is copied from the file if nothing about it changes; otherwise it is unpacked to RGBA, keyed,
// resized or halved from the level above, and packed. resizeImage and nextMipLevel choose among
// the resamplers, which all take and return whole RGBA images, so any of them can stand in for
// another.
bool fail(std::string& error, std::string reason)
{
    error = std::move(reason);
    return false;
}

// All bytes start at 0, transparent black, which stays visible wherever a resampler does not
// write.
RgbaImage blank(uint32_t width, uint32_t height)
{
    RgbaImage image;
    image.width = width;
    image.height = height;
    image.pixels.assign(size_t(width) * height * 4, 0);
    return image;
}

// No bounds check: x and y must lie inside the image, which the callers ensure by clamping or by
// their loop limits.
const uint8_t* pixelAt(const RgbaImage& image, uint32_t x, uint32_t y)
{
    return &image.pixels[(size_t(y) * image.width + x) * 4];
}

// Copies the top left corner without scaling. A larger target keeps transparent black to the right
// and below; a smaller one crops.
RgbaImage resizeNone(const RgbaImage& image, uint32_t width, uint32_t height)
{
    RgbaImage out = blank(width, height);
    const uint32_t w = std::min(width, image.width), h = std::min(height, image.height);
    for (uint32_t y = 0; y < h; ++y)
        std::copy_n(pixelAt(image, 0, y), size_t(w) * 4, &out.pixels[size_t(y) * width * 4]);
    return out;
}

RgbaImage resizePoint(const RgbaImage& image, uint32_t width, uint32_t height)
{
    RgbaImage out = blank(width, height);
    for (uint32_t y = 0; y < height; ++y) {
        // Takes the source pixel under the centre of the new one, in whole numbers: (2y + 1) * old
        // / (2 * new). Going from 4 rows to 2 picks rows 1 and 3; from 2 to 4 it picks 0, 0, 1, 1.
        // As 2y + 1 is below 2 * new, the result stays inside the source.
        const uint32_t sy = static_cast<uint32_t>((uint64_t(2 * y + 1) * image.height) / (2 * uint64_t(height)));
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t sx = static_cast<uint32_t>((uint64_t(2 * x + 1) * image.width) / (2 * uint64_t(width)));
            std::copy_n(pixelAt(image, sx, sy), 4, &out.pixels[(size_t(y) * width + x) * 4]);
        }
    }
    return out;
}

// Bilinear sampling at the centres of the new pixels, the edges clamped.
RgbaImage resizeLinear(const RgbaImage& image, uint32_t width, uint32_t height)
{
    RgbaImage out = blank(width, height);
    const float scaleX = float(image.width) / width, scaleY = float(image.height) / height;
    for (uint32_t y = 0; y < height; ++y) {
        // The half-pixel shifts line up the centres of both grids. From 2 pixels to 4 the
        // positions are -0.25, 0.25, 0.75 and 1.25, clamped to 0 and 1 at the ends, so values 0
        // and 100 become 0, 25, 75, 100.
        const float fy = std::clamp((y + 0.5f) * scaleY - 0.5f, 0.0f, float(image.height - 1));
        // At the last row y1 falls back to y0, so the blend reads no row past the end.
        const uint32_t y0 = static_cast<uint32_t>(fy), y1 = std::min(y0 + 1, image.height - 1);
        const float ty = fy - y0;
        for (uint32_t x = 0; x < width; ++x) {
            const float fx = std::clamp((x + 0.5f) * scaleX - 0.5f, 0.0f, float(image.width - 1));
            const uint32_t x0 = static_cast<uint32_t>(fx), x1 = std::min(x0 + 1, image.width - 1);
            const float tx = fx - x0;
            for (int c = 0; c < 4; ++c) {
                const float top = pixelAt(image, x0, y0)[c] * (1 - tx) + pixelAt(image, x1, y0)[c] * tx;
                const float bottom = pixelAt(image, x0, y1)[c] * (1 - tx) + pixelAt(image, x1, y1)[c] * tx;
                out.pixels[(size_t(y) * width + x) * 4 + c] =
                    static_cast<uint8_t>(std::lround(top * (1 - ty) + bottom * ty));
            }
        }
    }
    return out;
}

// The filter along one axis. The library's triangle filter fails an assertion (and
// aborts) when it shrinks by many ratios (7 to 5 already), so a shrinking axis takes the
// box filter, which averages the same area.
stbir_filter axisFilter(stbir_filter filter, uint32_t from, uint32_t to)
{
    return filter == STBIR_FILTER_TRIANGLE && to < from ? STBIR_FILTER_BOX : filter;
}

// The four channels are filtered independently: colour is not weighted by alpha, and no gamma
// conversion is made. Each axis gets its own filter, since one side may shrink while the other
// grows. If the library reports failure, bilinear sampling supplies the result.
RgbaImage resizeStb(const RgbaImage& image, uint32_t width, uint32_t height, stbir_filter filter)
{
    RgbaImage out = blank(width, height);
    const int ok = stbir_resize(image.pixels.data(), int(image.width), int(image.height), int(image.width * 4),
                                out.pixels.data(), int(width), int(height), int(width * 4), STBIR_TYPE_UINT8, 4,
                                STBIR_ALPHA_CHANNEL_NONE, 0, STBIR_EDGE_CLAMP, STBIR_EDGE_CLAMP,
                                axisFilter(filter, image.width, width), axisFilter(filter, image.height, height),
                                STBIR_COLORSPACE_LINEAR, nullptr);
    return ok ? out : resizeLinear(image, width, height);
}

// Exact halving: the mean of each 2 x 2 (or 2 x 1) group, rounded.
RgbaImage halveBox(const RgbaImage& image)
{
    const uint32_t width = std::max(1u, image.width / 2), height = std::max(1u, image.height / 2);
    // A side of 1 cannot be halved, so it steps by 1 and the group shrinks with it: 8 x 1 becomes
    // 4 x 1 from pairs. Other sides must be even, which nextMipLevel checks, or the last column or
    // row would be left out.
    const uint32_t stepX = image.width > 1 ? 2 : 1, stepY = image.height > 1 ? 2 : 1;
    const uint32_t count = stepX * stepY;
    RgbaImage out = blank(width, height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c) {
                uint32_t sum = 0;
                for (uint32_t dy = 0; dy < stepY; ++dy)
                    for (uint32_t dx = 0; dx < stepX; ++dx)
                        sum += pixelAt(image, x * stepX + dx, y * stepY + dy)[c];
                // Adding half the count rounds to nearest: a sum of 10 over 4 pixels gives (10 +
                // 2) / 4 = 3.
                out.pixels[(size_t(y) * width + x) * 4 + c] = static_cast<uint8_t>((sum + count / 2) / count);
            }
    return out;
}

// Turns pixels that equal the key into transparent black. The key is 0xAARRGGBB and alpha must
// match too: 0xFF00FF00 hits only opaque green. Formats without alpha unpack to 255, so for them
// the key needs FF on top. A key of 0 means no keying.
void applyColorKey(RgbaImage& image, uint32_t key)
{
    if (key == 0)
        return;
    for (size_t i = 0; i < image.pixels.size(); i += 4) {
        uint8_t* p = &image.pixels[i];
        const uint32_t argb = uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        if (argb == key)
            p[0] = p[1] = p[2] = p[3] = 0;
    }
}

// Reduces a filter word to its kind, dropping the bits outside KindMask. A kind out of range gives
// 0, which buildTextureImage reports as an unknown filter.
uint32_t filterKind(uint32_t word, uint32_t defaultWord)
{
    const uint32_t kind = (word == DefaultValue ? defaultWord : word) & imageFilter::KindMask;
    return kind >= imageFilter::None && kind <= imageFilter::Box ? kind : 0;
}

uint32_t roundUpPow2(uint32_t v)
{
    uint32_t p = 1;
    // Gives 512 for 300, leaves 256 as it is and makes 1 of 0. The second test stops at the top
    // bit, where another shift would give 0 and the loop would not end.
    while (p < v && p < (1u << 31))
        p <<= 1;
    return p;
}

// With no size given, the file's side is rounded up to a power of two; two special values keep it
// exactly; anything else is taken literally. The device limit comes last and binds all of these: a
// file side of 300 becomes 512, or 256 if maxSide is 256.
uint32_t resolveSide(uint32_t requested, uint32_t fileSide, uint32_t maxSide)
{
    uint32_t side = requested;
    if (requested == 0 || requested == DefaultValue)
        side = roundUpPow2(fileSide);
    else if (requested == DefaultNonPow2 || requested == FromFile)
        side = fileSide;
    return std::min(side, std::max(1u, maxSide));
}

// The format a texture keeps of a file format the device has no texture of.
uint32_t textureFormatFor(uint32_t fileFormat)
{
    switch (fileFormat) {
    case imageFormat::A8B8G8R8:
        return imageFormat::A8R8G8B8;
    case imageFormat::X8B8G8R8:
        return imageFormat::X8R8G8B8;
    case imageFormat::X4R4G4B4:
        return imageFormat::A4R4G4B4;
    default:
        return fileFormat;
    }
}

} // namespace

RgbaImage resizeImage(const RgbaImage& image, uint32_t width, uint32_t height, uint32_t filterKind)
{
    if (width == image.width && height == image.height)
        return image;
    // An empty source has no pixel to sample, and the edge clamps would compute its side minus 1.
    if (image.width == 0 || image.height == 0)
        return blank(width, height);
    switch (filterKind) {
    case imageFilter::None:
        return resizeNone(image, width, height);
    case imageFilter::Point:
        return resizePoint(image, width, height);
    case imageFilter::Linear:
        return resizeLinear(image, width, height);
    case imageFilter::Box:
        return resizeStb(image, width, height, STBIR_FILTER_BOX);
    // Triangle arrives here, and so does any kind not listed above.
    default:
        return resizeStb(image, width, height, STBIR_FILTER_TRIANGLE);
    }
}

RgbaImage nextMipLevel(const RgbaImage& image, uint32_t filterKind)
{
    const uint32_t width = std::max(1u, image.width / 2), height = std::max(1u, image.height / 2);
    // Only sides that are even or 1 split into whole groups. A 6 x 4 image can be averaged
    // exactly, while 5 x 4 goes through the general resize to 2 x 2.
    const bool exactHalf = (image.width == 1 || image.width % 2 == 0) && (image.height == 1 || image.height % 2 == 0);
    // Linear shares this path because sampling midway between two pixels on each axis gives the
    // same mean.
    if (exactHalf && (filterKind == imageFilter::Box || filterKind == imageFilter::Linear))
        return halveBox(image);
    return resizeImage(image, width, height, filterKind);
}

// Expects a file as decodeImageFile leaves it, with a surface for every face and level. On failure
// the texture stays empty, as it is filled in only after the last check.
bool buildTextureImage(const FileImage& file, const TextureRequest& request, TextureImage& texture,
                       std::string& error)
{
    texture = TextureImage{};
    const uint32_t filter = filterKind(request.filter, imageFilter::Triangle | imageFilter::Dither);
    const uint32_t mipFilter = filterKind(request.mipFilter, imageFilter::Box);
    if (!filter || !mipFilter)
        return fail(error, "unknown filter");
    if (request.cube && !file.cube)
        return fail(error, "the file holds no cube map");

    const uint32_t width = resolveSide(request.width, file.width, request.maxSide);
    // A cube takes its edge from the width alone; the requested height is ignored.
    const uint32_t height = request.cube ? width : resolveSide(request.height, file.height, request.maxSide);
    if (width > MaxImageSide || height > MaxImageSide || uint64_t(width) * height > MaxImagePixels)
        return fail(error, "a texture of " + std::to_string(width) + " x " + std::to_string(height) +
                               " is too large");
    const uint32_t full = fullMipLevels(width, height);
    uint32_t levels = request.levels;
    if (levels == 0 || levels == DefaultValue)
        levels = full;
    else if (levels == FromFile)
        levels = std::min(file.levels, full);
    else
        levels = std::min(levels, full);
    const uint32_t format = request.format == imageFormat::Unknown || request.format == FromFile
                                ? textureFormatFor(file.format)
                                : request.format;
    if (!isImageFormat(format))
        return fail(error, "no texture of format " + std::to_string(format) + " is made from files");

    const bool resized = width != file.width || height != file.height;
    // Surfaces are copied byte for byte only if format, size and colours all stay the same. This
    // also spares DXT data a lossy round of unpacking and packing.
    const bool direct = format == file.format && !resized && request.colorKey == 0;
    texture.format = format;
    texture.width = width;
    texture.height = height;
    texture.levels = levels;
    // A 2D request on a cube file is allowed and uses its first face.
    texture.faces = request.cube ? 6 : 1;
    texture.surfaces.resize(size_t(texture.faces) * levels);
    for (uint32_t face = 0; face < texture.faces; ++face) {
        // Holds the level above as unpacked RGBA. It starts afresh for each face, so no mip level
        // is made from another face's pixels.
        RgbaImage previous;
        bool havePrevious = false;
        for (uint32_t level = 0; level < levels; ++level) {
            std::vector<uint8_t>& out = texture.surfaces[size_t(face) * levels + level];
            const uint32_t w = mipExtent(width, level), h = mipExtent(height, level);
            // After a resize the file's smaller levels no longer fit the chain, so all levels
            // below the first are generated.
            const bool inFile = !resized && level < file.levels;
            if (inFile && direct) {
                out = file.surface(face, level);
                // A copied level leaves no RGBA pixels behind, so a generated level after it must
                // unpack its source itself.
                havePrevious = false;
                continue;
            }
            RgbaImage image;
            if (inFile) {
                unpackPixels(file.format, file.surface(face, level).data(), w, h, image);
                applyColorKey(image, request.colorKey);
            } else if (level == 0) {
                unpackPixels(file.format, file.surface(face, 0).data(), file.width, file.height, image);
                // Keyed before resizing, because filtering blends neighbouring colours and the
                // exact match would then miss them.
                applyColorKey(image, request.colorKey);
                image = resizeImage(image, width, height, filter);
            } else {
                // Reached at the first level past the file's chain when the earlier ones were
                // copied. With 3 levels in the file and 9 wanted, levels 0 to 2 are copied, level
                // 3 unpacks level 2, and level 4 onward use previous. No key is needed here, as
                // copying requires a key of 0.
                if (!havePrevious)
                    unpackPixels(file.format, file.surface(face, level - 1).data(), mipExtent(width, level - 1),
                                 mipExtent(height, level - 1), previous);
                image = nextMipLevel(previous, mipFilter);
            }
            packPixels(image, format, out);
            // The pixels from before packing are kept, so the losses of a small or compressed
            // format do not add up down the chain. The move has to follow packPixels, which still
            // reads the image.
            previous = std::move(image);
            havePrevious = true;
        }
    }
    return true;
}

} // namespace platform::gpu
