// CPU images behind the texture loader: image files held in memory decoded
// into Direct3D's pixel layouts, conversion between those layouts, resizing,
// mip-chain generation, and the level data of a texture made from a file.
// Formats are Direct3D format codes (the values of Format, and of the file
// formats A8B8G8R8, X8B8G8R8 and X4R4G4B4 that the device makes no textures
// of; those are converted to their A8R8G8B8, X8R8G8B8 and A4R4G4B4 twins). Pixel memory is
// laid out as Direct3D does: rows top-down, packed (a row of w pixels, or of
// (w + 3) / 4 blocks for DXT formats), little-endian words; an A8R8G8B8 pixel
// is the bytes B, G, R, A.
//
// Private to platform/gpu (the texture loader and its tests). No GL here.
#pragma once

#include "platform/gpu/TextureFile.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::gpu {

namespace imageFormat {
inline constexpr uint32_t Unknown = 0;
inline constexpr uint32_t R8G8B8 = 20;
inline constexpr uint32_t A8R8G8B8 = 21;
inline constexpr uint32_t X8R8G8B8 = 22;
inline constexpr uint32_t R5G6B5 = 23;
inline constexpr uint32_t X1R5G5B5 = 24;
inline constexpr uint32_t A1R5G5B5 = 25;
inline constexpr uint32_t A4R4G4B4 = 26;
inline constexpr uint32_t A8 = 28;
inline constexpr uint32_t X4R4G4B4 = 30;
inline constexpr uint32_t A8B8G8R8 = 32;
inline constexpr uint32_t X8B8G8R8 = 33;
inline constexpr uint32_t L8 = 50;
inline constexpr uint32_t A8L8 = 51;
inline constexpr uint32_t Dxt1 = 0x31545844;
inline constexpr uint32_t Dxt2 = 0x32545844;
inline constexpr uint32_t Dxt3 = 0x33545844;
inline constexpr uint32_t Dxt4 = 0x34545844;
inline constexpr uint32_t Dxt5 = 0x35545844;
} // namespace imageFormat

// Sizes beyond these are refused, in files and in textures made from them.
inline constexpr uint32_t MaxImageSide = 16384;
inline constexpr uint64_t MaxImagePixels = uint64_t(1) << 24;

// The formats converted to and from (all of imageFormat but Unknown).
bool isImageFormat(uint32_t format);
bool isBlockFormat(uint32_t format);
// Bytes of one row (of blocks for DXT formats), the number of rows, and their product.
uint32_t imageRowBytes(uint32_t format, uint32_t width);
uint32_t imageRows(uint32_t format, uint32_t height);
uint64_t imageLevelBytes(uint32_t format, uint32_t width, uint32_t height);
uint32_t mipExtent(uint32_t size, uint32_t level);
uint32_t fullMipLevels(uint32_t width, uint32_t height);

// A decoded file: its surfaces in the file's own format.
struct FileImage {
    ImageFileFormat fileFormat = ImageFileFormat::Dds;
    uint32_t format = imageFormat::Unknown;
    uint32_t width = 0, height = 0;
    uint32_t levels = 1;
    bool cube = false;
    std::vector<std::vector<uint8_t>> surfaces; // face * levels + level

    const std::vector<uint8_t>& surface(uint32_t face, uint32_t level) const { return surfaces[face * levels + level]; }
};

// Decodes DDS, PNG, JPEG, TGA or BMP data. False with the reason in `error`
// for data that is malformed, truncated, too large or of a kind not read.
bool decodeImageFile(const void* data, size_t size, FileImage& image, std::string& error);

// Eight-bit R, G, B, A pixels (in that byte order), the form in which images
// are converted, resized and filtered.
struct RgbaImage {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;
};

// `data` holds imageLevelBytes(format, width, height) bytes. Formats without
// alpha give 255; A8 gives black with its alpha; L8 and A8L8 grey.
void unpackPixels(uint32_t format, const uint8_t* data, uint32_t width, uint32_t height, RgbaImage& image);
// Into imageLevelBytes(format, ...) bytes. Luminance is 0.2125 R + 0.7154 G
// + 0.0721 B. DXT1 keeps alpha below 128 as transparent texels.
void packPixels(const RgbaImage& image, uint32_t format, std::vector<uint8_t>& data);

// Resizes with an imageFilter kind (None, Point, Linear, Triangle or Box).
RgbaImage resizeImage(const RgbaImage& image, uint32_t width, uint32_t height, uint32_t filterKind);
// The next level of a mip chain: half the size, at least 1, by the filter kind.
RgbaImage nextMipLevel(const RgbaImage& image, uint32_t filterKind);

// What a texture is to be made of, as the D3DX-shaped calls take it.
struct TextureRequest {
    uint32_t width = DefaultValue, height = DefaultValue; // the edge of a cube in width
    uint32_t levels = DefaultValue;
    uint32_t format = imageFormat::Unknown; // Unknown or FromFile: from the file
    uint32_t filter = DefaultValue, mipFilter = DefaultValue;
    uint32_t colorKey = 0;
    bool cube = false;
    uint32_t maxSide = MaxImageSide; // the device's largest texture
};

// The texture's level data, ready to copy into its levels.
struct TextureImage {
    uint32_t format = imageFormat::Unknown;
    uint32_t width = 0, height = 0;
    uint32_t levels = 0;
    uint32_t faces = 1;
    std::vector<std::vector<uint8_t>> surfaces; // face * levels + level
};

// Resolves the request against the file (sizes, levels, format, filters) and
// makes every level of every face. False with the reason for arguments that
// do not fit (an unknown filter, a format that cannot be made, a 2D file for
// a cube, a texture beyond the limits).
bool buildTextureImage(const FileImage& file, const TextureRequest& request, TextureImage& texture,
                       std::string& error);

} // namespace platform::gpu
