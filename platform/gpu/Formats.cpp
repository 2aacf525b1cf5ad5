// Direct3D formats and their GL storage. Memory layouts are Direct3D's: an
// A8R8G8B8 texel is the bytes B, G, R, A; 16-bit formats are little-endian
// words with red in the high bits. X formats keep no alpha: they sample (and
// blend against) an alpha of 1.
#include "platform/gpu/GpuLocal.h"

#include <epoxy/gl.h>

#include <algorithm>

namespace platform::gpu {

namespace {

// A swizzle names, for the sampled r, g, b and a in turn, the stored channel or constant that is
// returned.
constexpr std::array<int, 4> Rgba{GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
// Replaces the stored alpha with 1, so X8R8G8B8 can share GL_RGBA8 with A8R8G8B8 and whatever the
// unused byte holds is not sampled.
constexpr std::array<int, 4> RgbOne{GL_RED, GL_GREEN, GL_BLUE, GL_ONE};

// Fills a row for an uncompressed format. It leaves blockBytes at its default, which has to be
// zero for levelPitch and levelRows to take their per-pixel path.
FormatInfo colour(Format f, uint32_t bytes, unsigned internal, unsigned upload, unsigned type,
                  std::array<int, 4> swizzle, bool alpha, bool target)
{
    FormatInfo i;
    i.format = f;
    i.bytesPerPixel = bytes;
    i.internalFormat = internal;
    i.uploadFormat = upload;
    i.uploadType = type;
    i.swizzle = swizzle;
    i.hasAlpha = alpha;
    i.renderTarget = target;
    i.texture = true;
    i.targetInternalFormat = f == Format::R32F ? GL_R32F : GL_RGBA8;
    return i;
}

// Compressed rows carry bytes per 4x4 block and leave bytesPerPixel unset, so sizes must come from
// levelPitch and levelRows, not from a per-pixel product.
FormatInfo compressed(Format f, uint32_t blockBytes, unsigned internal)
{
    FormatInfo i;
    i.format = f;
    i.blockBytes = blockBytes;
    i.internalFormat = internal;
    i.swizzle = Rgba;
    i.hasAlpha = true;
    i.texture = true;
    return i;
}

// Depth rows leave the texture flag unset and count 4 bytes per pixel for every depth format, D16
// included.
FormatInfo depth(Format f, unsigned internal, bool stencil)
{
    FormatInfo i;
    i.format = f;
    i.bytesPerPixel = 4;
    i.internalFormat = internal;
    i.swizzle = Rgba;
    i.depth = true;
    i.stencil = stencil;
    return i;
}

const std::vector<FormatInfo>& table()
{
    // Built on the first call and constant afterwards, so pointers into it stay valid. GL_BGRA
    // with a _REV type reads the packed word from its low bits up: blue, green, red, alpha.
    static const std::vector<FormatInfo> formats = {
        colour(Format::A8R8G8B8, 4, GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, Rgba, true, true),
        colour(Format::X8R8G8B8, 4, GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, RgbOne, false, true),
        colour(Format::R8G8B8, 3, GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE, RgbOne, false, true),
        colour(Format::R5G6B5, 2, GL_RGB5, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, RgbOne, false, true),
        colour(Format::X1R5G5B5, 2, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, RgbOne, false, true),
        colour(Format::A1R5G5B5, 2, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, Rgba, true, true),
        colour(Format::A4R4G4B4, 2, GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, Rgba, true, true),
        colour(Format::R32F, 4, GL_R32F, GL_RED, GL_FLOAT, {GL_RED, GL_ONE, GL_ONE, GL_ONE}, false, true),
        colour(Format::L8, 1, GL_R8, GL_RED, GL_UNSIGNED_BYTE, {GL_RED, GL_RED, GL_RED, GL_ONE}, false, false),
        colour(Format::A8, 1, GL_R8, GL_RED, GL_UNSIGNED_BYTE, {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED}, true, false),
        colour(Format::A8L8, 2, GL_RG8, GL_RG, GL_UNSIGNED_BYTE, {GL_RED, GL_RED, GL_RED, GL_GREEN}, true, false),
        compressed(Format::Dxt1, 8, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT),
        compressed(Format::Dxt2, 16, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT),
        compressed(Format::Dxt3, 16, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT),
        compressed(Format::Dxt4, 16, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT),
        compressed(Format::Dxt5, 16, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT),
        // Depth formats without a GL twin take the next larger storage.
        depth(Format::D16, GL_DEPTH_COMPONENT16, false),
        depth(Format::D15S1, GL_DEPTH24_STENCIL8, true),
        depth(Format::D24X8, GL_DEPTH_COMPONENT24, false),
        depth(Format::D24S8, GL_DEPTH24_STENCIL8, true),
        depth(Format::D24X4S4, GL_DEPTH24_STENCIL8, true),
        depth(Format::D32, GL_DEPTH_COMPONENT32F, false),
    };
    return formats;
}

} // namespace

// Returns null for formats without a row, such as Unknown, VertexData or Index16, so callers must
// test the result.
const FormatInfo* formatInfo(Format format)
{
    for (const FormatInfo& info : table())
        if (info.format == format)
            return &info;
    return nullptr;
}

bool isDisplayFormat(Format format)
{
    return format == Format::X8R8G8B8 || format == Format::X1R5G5B5 || format == Format::R5G6B5;
}

// Narrower than the table's renderTarget flag: R32F can be rendered to but is refused as a back
// buffer.
bool isBackBufferFormat(Format format)
{
    switch (format) {
    case Format::X8R8G8B8:
    case Format::A8R8G8B8:
    case Format::R8G8B8:
    case Format::R5G6B5:
    case Format::X1R5G5B5:
    case Format::A1R5G5B5:
    case Format::A4R4G4B4:
        return true;
    default:
        return false;
    }
}

uint32_t levelExtent(uint32_t size, uint32_t level)
{
    // Each level halves the size, rounding down but not below 1: 20 at level 2 gives 5, at level 5
    // gives 1. Shifting a 32-bit value by 32 or more is undefined, hence the test first.
    return level >= 32 ? 1 : std::max(1u, size >> level);
}

// Bytes from one row, or block row, to the next, without padding: an R8G8B8 row of 5 pixels takes
// 15 bytes, which does not match GL's default unpack alignment of 4. A Dxt1 row of 10 pixels needs
// 3 blocks, so 24 bytes.
uint32_t levelPitch(const FormatInfo& info, uint32_t width)
{
    if (info.blockBytes)
        return std::max(1u, (width + 3) / 4) * info.blockBytes;
    return width * info.bytesPerPixel;
}

// Counts rows in levelPitch's unit, so pitch times rows is the size of a level. A DXT level 10
// high has 3 block rows.
uint32_t levelRows(const FormatInfo& info, uint32_t height)
{
    return info.blockBytes ? std::max(1u, (height + 3) / 4) : height;
}

// Counts levels until the larger side reaches 1: 256 x 64 gives 9. A size of 0 x 0 still gives 1.
uint32_t fullMipCount(uint32_t width, uint32_t height)
{
    uint32_t levels = 1;
    for (uint32_t size = std::max(width, height); size > 1; size >>= 1)
        ++levels;
    return levels;
}

} // namespace platform::gpu
