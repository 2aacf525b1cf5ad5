// Image files held in memory: DDS read here (every size, level and face
// checked against the data), PNG, JPEG, TGA and BMP through stb_image.
#include "platform/gpu/Image.h"

#include <stb_image.h>

#include <climits>
#include <cstring>

namespace platform::gpu {

namespace {

// Turns the bytes of one image file into a FileImage. decodeImageFile picks the path by the first
// four bytes: the DDS magic leads to decodeDds, which checks the header, has ddsFormat name the
// pixel layout and copies the surfaces unchanged. Other data goes to decodeStb, where the library
// expands it to RGBA and packPixels stores it in the layout that suits its channels. A failed
// check returns false with the reason in the caller's string, and both paths write to the image
// only after their last check.
uint32_t readU32(const uint8_t* p)
{
    uint32_t v;
    // Copied instead of read through a cast pointer, because p may stand at any alignment within
    // the file data.
    std::memcpy(&v, p, 4); // little-endian host
    return v;
}

// Lets a check end its function in one statement: the reason is stored and the false to return
// comes back.
bool fail(std::string& error, std::string reason)
{
    error = std::move(reason);
    return false;
}

// The DDS header fields that matter, at their offsets from the file start.
namespace dds {
inline constexpr uint32_t Magic = 0x20534444; // "DDS "
// The 4 magic bytes and the 124-byte header; the first surface starts here.
inline constexpr size_t HeaderEnd = 128;
inline constexpr size_t Size = 4, Flags = 8, Height = 12, Width = 16, Depth = 24, MipCount = 28;
inline constexpr size_t FormatSize = 76, FormatFlags = 80, FourCC = 84, BitCount = 88, RedMask = 92,
                        GreenMask = 96, BlueMask = 100, AlphaMask = 104, Caps = 108, Caps2 = 112;
inline constexpr uint32_t FlagMipCount = 0x20000, FlagDepth = 0x800000;
inline constexpr uint32_t PfAlphaPixels = 0x1, PfAlpha = 0x2, PfFourCC = 0x4, PfPalette = 0x20, PfRgb = 0x40,
                          PfLuminance = 0x20000;
inline constexpr uint32_t CapsMipmap = 0x400000;
inline constexpr uint32_t Caps2Cube = 0x200, Caps2AllFaces = 0xFC00, Caps2Volume = 0x200000;
} // namespace dds

// One uncompressed layout as a DDS header describes it, with the format code it stands for. A mask
// of 0 means the channel is absent, or is not compared for that kind.
struct MaskedFormat {
    uint32_t flags; // dds::PfRgb, PfLuminance or PfAlpha
    uint32_t bits, red, green, blue, alpha;
    uint32_t format;
};

// No two rows agree in kind, bit count and the masks that ddsFormat compares, so at most one can
// match and their order is free. A new row has to keep that true.
const MaskedFormat maskedFormats[] = {
    {dds::PfRgb, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, imageFormat::A8R8G8B8},
    {dds::PfRgb, 32, 0xFF0000, 0xFF00, 0xFF, 0, imageFormat::X8R8G8B8},
    {dds::PfRgb, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, imageFormat::A8B8G8R8},
    {dds::PfRgb, 32, 0xFF, 0xFF00, 0xFF0000, 0, imageFormat::X8B8G8R8},
    {dds::PfRgb, 24, 0xFF0000, 0xFF00, 0xFF, 0, imageFormat::R8G8B8},
    {dds::PfRgb, 16, 0xF800, 0x7E0, 0x1F, 0, imageFormat::R5G6B5},
    {dds::PfRgb, 16, 0x7C00, 0x3E0, 0x1F, 0x8000, imageFormat::A1R5G5B5},
    {dds::PfRgb, 16, 0x7C00, 0x3E0, 0x1F, 0, imageFormat::X1R5G5B5},
    {dds::PfRgb, 16, 0xF00, 0xF0, 0xF, 0xF000, imageFormat::A4R4G4B4},
    {dds::PfRgb, 16, 0xF00, 0xF0, 0xF, 0, imageFormat::X4R4G4B4},
    {dds::PfLuminance, 8, 0xFF, 0, 0, 0, imageFormat::L8},
    {dds::PfLuminance, 16, 0xFF, 0, 0, 0xFF00, imageFormat::A8L8},
    {dds::PfAlpha, 8, 0, 0, 0, 0xFF, imageFormat::A8},
};

// Finds the format in the header at h, which must hold at least HeaderEnd bytes. A four-character
// code is taken first, and the masks are then not looked at; the DXT codes of imageFormat are
// those very values, so no translation is needed.
bool ddsFormat(const uint8_t* h, uint32_t& format, std::string& error)
{
    const uint32_t flags = readU32(h + dds::FormatFlags);
    if (flags & dds::PfFourCC) {
        const uint32_t fourCC = readU32(h + dds::FourCC);
        if (isBlockFormat(fourCC)) {
            format = fourCC;
            return true;
        }
        if (fourCC == 0x30315844) // "DX10"
            return fail(error, "DDS: the DX10 header extension is not read");
        return fail(error, "DDS: unsupported four-character code " + std::to_string(fourCC));
    }
    if (flags & dds::PfPalette)
        return fail(error, "DDS: palette images are not read");
    const uint32_t kind = flags & (dds::PfRgb | dds::PfLuminance | dds::PfAlpha);
    const uint32_t bits = readU32(h + dds::BitCount);
    // The alpha mask counts only if the flags announce alpha; otherwise it is taken as 0. A 32-bit
    // file with the usual colour masks and an alpha mask of 0xFF000000 but no alpha flag therefore
    // becomes X8R8G8B8, not A8R8G8B8.
    const bool alphaPixels = (flags & dds::PfAlphaPixels) || kind == dds::PfAlpha;
    const uint32_t red = readU32(h + dds::RedMask), green = readU32(h + dds::GreenMask),
                   blue = readU32(h + dds::BlueMask), alpha = alphaPixels ? readU32(h + dds::AlphaMask) : 0;
    for (const MaskedFormat& m : maskedFormats) {
        // The kind must equal the row's single flag, so a header that sets two of the three kinds
        // matches no row.
        if (m.flags != kind || m.bits != bits || m.alpha != alpha)
            continue;
        // Alpha-only files have no colour masks to compare, and for luminance only the red mask
        // counts, whatever green and blue hold.
        const bool colourMatches = kind == dds::PfAlpha ||
                                   (kind == dds::PfLuminance ? red == m.red
                                                             : red == m.red && green == m.green && blue == m.blue);
        if (colourMatches) {
            format = m.format;
            return true;
        }
    }
    return fail(error, "DDS: unsupported pixel format (" + std::to_string(bits) + " bits, masks " +
                           std::to_string(red) + ", " + std::to_string(green) + ", " + std::to_string(blue) + ", " +
                           std::to_string(alpha) + ")");
}

// Expects the caller to have checked the magic. The order matters: the header length comes before
// any field is read, and the size and level limits come before the sums that use them.
bool decodeDds(const uint8_t* data, size_t size, FileImage& image, std::string& error)
{
    if (size < dds::HeaderEnd)
        return fail(error, "DDS: the header is cut short");
    if (readU32(data + dds::Size) != 124 || readU32(data + dds::FormatSize) != 32)
        return fail(error, "DDS: wrong header size");
    const uint32_t flags = readU32(data + dds::Flags);
    const uint32_t width = readU32(data + dds::Width), height = readU32(data + dds::Height);
    // The sides are tested before the product, and the limits are inclusive: 4096 x 4096 is
    // exactly MaxImagePixels and passes, 8192 x 4096 does not. For a cube they hold for one face.
    if (width == 0 || height == 0 || width > MaxImageSide || height > MaxImageSide ||
        uint64_t(width) * height > MaxImagePixels)
        return fail(error, "DDS: unsupported size " + std::to_string(width) + " x " + std::to_string(height));
    const uint32_t caps2 = readU32(data + dds::Caps2);
    if ((caps2 & dds::Caps2Volume) || ((flags & dds::FlagDepth) && readU32(data + dds::Depth) > 1))
        return fail(error, "DDS: volume textures are not read");
    const bool cube = (caps2 & dds::Caps2Cube) != 0;
    if (cube && (caps2 & dds::Caps2AllFaces) != dds::Caps2AllFaces)
        return fail(error, "DDS: a cube map without all six faces");
    if (cube && width != height)
        return fail(error, "DDS: a cube map whose faces are not square");
    uint32_t levels = readU32(data + dds::MipCount);
    // The level count is believed only if the header flag or the mipmap capability backs it. A
    // count of 5 with neither set gives one level, as does a count of 0.
    if (levels == 0 || !((flags & dds::FlagMipCount) || (readU32(data + dds::Caps) & dds::CapsMipmap)))
        levels = 1;
    // This also bounds the loops below, whose level count comes straight from the file.
    if (levels > fullMipLevels(width, height))
        return fail(error, "DDS: " + std::to_string(levels) + " mip levels for an image of " +
                               std::to_string(width) + " x " + std::to_string(height));
    uint32_t format = 0;
    if (!ddsFormat(data, format, error))
        return false;

    const uint32_t faces = cube ? 6 : 1;
    // Summed in 64 bits and compared before anything is copied. A 4 x 4 X8R8G8B8 image with 3
    // levels needs 128 + 64 + 16 + 4 = 212 bytes. Extra bytes after the last surface are accepted.
    uint64_t needed = dds::HeaderEnd;
    for (uint32_t face = 0; face < faces; ++face)
        for (uint32_t level = 0; level < levels; ++level)
            needed += imageLevelBytes(format, mipExtent(width, level), mipExtent(height, level));
    if (needed > size)
        return fail(error, "DDS: the pixels need " + std::to_string(needed) + " bytes, the file holds " +
                               std::to_string(size));

    image.fileFormat = ImageFileFormat::Dds;
    image.format = format;
    image.width = width;
    image.height = height;
    image.levels = levels;
    image.cube = cube;
    image.surfaces.clear();
    // The file holds each face with its whole mip chain before the next face, so appending in this
    // order gives the index face * levels + level that surface() relies on.
    size_t at = dds::HeaderEnd;
    for (uint32_t face = 0; face < faces; ++face)
        for (uint32_t level = 0; level < levels; ++level) {
            const size_t bytes = imageLevelBytes(format, mipExtent(width, level), mipExtent(height, level));
            image.surfaces.emplace_back(data + at, data + at + bytes);
            at += bytes;
        }
    return true;
}

// The length test comes first, so data shorter than the signature is never read past its end.
bool startsWith(const uint8_t* data, size_t size, const char* magic, size_t length)
{
    return size >= length && std::memcmp(data, magic, length) == 0;
}

// stb_image also reads GIF, PSD, PIC, PNM and HDR files, which are not ours to read.
bool foreignFormat(const uint8_t* data, size_t size)
{
    return startsWith(data, size, "GIF8", 4) || startsWith(data, size, "8BPS", 4) ||
           startsWith(data, size, "\x53\x80\xF6\x34", 4) || startsWith(data, size, "P5", 2) ||
           startsWith(data, size, "P6", 2) || startsWith(data, size, "#?", 2);
}

// Owns the library's buffer and frees it on every way out of decodeStb, including a failed load,
// where the pointer is null.
struct StbPixels {
    ~StbPixels() { stbi_image_free(pixels); }
    unsigned char* pixels = nullptr;
};

// Reads everything that is not DDS. The result is one level and one face.
bool decodeStb(const uint8_t* data, size_t size, FileImage& image, std::string& error)
{
    if (foreignFormat(data, size))
        return fail(error, "not an image file of a kind that is read");
    // The library takes the length as an int, so a larger size would not survive the casts below.
    if (size > INT_MAX)
        return fail(error, "image file too large");
    int width = 0, height = 0, components = 0;
    // Reads only the dimensions first, so that an oversized image is refused before memory is
    // spent on its pixels.
    if (!stbi_info_from_memory(data, static_cast<int>(size), &width, &height, &components))
        return fail(error, std::string("unreadable image file (") + stbi_failure_reason() + ")");
    if (width <= 0 || height <= 0 || uint32_t(width) > MaxImageSide || uint32_t(height) > MaxImageSide ||
        uint64_t(width) * uint64_t(height) > MaxImagePixels)
        return fail(error, "unsupported image size " + std::to_string(width) + " x " + std::to_string(height));
    StbPixels decoded;
    // The final 4 asks for RGBA output whatever the file holds, while components still reports the
    // file's own channel count, which the format choice below needs.
    decoded.pixels = stbi_load_from_memory(data, static_cast<int>(size), &width, &height, &components, 4);
    if (!decoded.pixels)
        return fail(error, std::string("unreadable image file (") + stbi_failure_reason() + ")");

    RgbaImage rgba;
    rgba.width = static_cast<uint32_t>(width);
    rgba.height = static_cast<uint32_t>(height);
    rgba.pixels.assign(decoded.pixels, decoded.pixels + size_t(width) * height * 4);
    // Two or four channels mean alpha even if every pixel is opaque. Otherwise the pixels are
    // searched, and one alpha value other than 255 is enough.
    bool alpha = components == 2 || components == 4;
    for (size_t i = 3; i < rgba.pixels.size() && !alpha; i += 4)
        alpha = rgba.pixels[i] != 255;
    const bool grey = components <= 2;

    // TGA has no signature at its start, so it is what remains when the other three do not match.
    if (startsWith(data, size, "\x89PNG", 4))
        image.fileFormat = ImageFileFormat::Png;
    else if (startsWith(data, size, "\xFF\xD8", 2))
        image.fileFormat = ImageFileFormat::Jpg;
    else if (startsWith(data, size, "BM", 2))
        image.fileFormat = ImageFileFormat::Bmp;
    else
        image.fileFormat = ImageFileFormat::Tga;
    image.format = grey ? (alpha ? imageFormat::A8L8 : imageFormat::L8)
                        : (alpha ? imageFormat::A8R8G8B8 : imageFormat::X8R8G8B8);
    image.width = rgba.width;
    image.height = rgba.height;
    image.levels = 1;
    image.cube = false;
    image.surfaces.resize(1);
    packPixels(rgba, image.format, image.surfaces[0]);
    return true;
}

} // namespace

// The image is reset at the start and again on failure, so a caller that reuses one never sees the
// surfaces of an earlier file.
bool decodeImageFile(const void* data, size_t size, FileImage& image, std::string& error)
{
    image = FileImage{};
    if (!data || size == 0)
        return fail(error, "no image data");
    const auto* bytes = static_cast<const uint8_t*>(data);
    // The size test guards the four-byte read; shorter data goes to decodeStb, which reports it as
    // unreadable.
    const bool ok = size >= 4 && readU32(bytes) == dds::Magic ? decodeDds(bytes, size, image, error)
                                                               : decodeStb(bytes, size, image, error);
    if (!ok)
        image = FileImage{};
    return ok;
}

} // namespace platform::gpu
