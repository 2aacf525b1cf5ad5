// Textures made from image files held in memory, shaped after the D3DX 9
// calls of that kind. The files may be DDS (DXT1-DXT5 kept compressed,
// uncompressed masked formats, mip chains, cube maps), PNG, JPEG, TGA or BMP.
// Images are resized with the filters D3DX uses by default, converted to the
// requested format, and completed with generated mip levels.
#pragma once

#include "platform/gpu/Gpu.h"

#include <cstddef>
#include <cstdint>

namespace platform::gpu {

// Special sizes and level counts (D3DX's values).
inline constexpr uint32_t DefaultValue = 0xFFFFFFFF;   // the file's size rounded up to powers of two; a full mip chain
inline constexpr uint32_t DefaultNonPow2 = 0xFFFFFFFE; // the file's size as it is
inline constexpr uint32_t FromFile = 0xFFFFFFFD;       // the file's size, level count or format (as a Format too)

// Filter words: one filter in the low byte, flags above it.
namespace imageFilter {
inline constexpr uint32_t None = 1;     // no filtering: pixels outside the image are black
inline constexpr uint32_t Point = 2;
inline constexpr uint32_t Linear = 3;
inline constexpr uint32_t Triangle = 4; // the default for resizing (with Dither)
inline constexpr uint32_t Box = 5;      // the default for mip levels
inline constexpr uint32_t Dither = 0x80000; // accepted; formats are converted without dithering
inline constexpr uint32_t KindMask = 0xFF;
} // namespace imageFilter

enum class ImageFileFormat : uint32_t { Bmp = 0, Jpg = 1, Tga = 2, Png = 3, Dds = 4 };

// What the file held.
struct ImageInfo {
    uint32_t width = 0, height = 0, depth = 1;
    uint32_t mipLevels = 1;
    Format format = Format::Unknown;
    ResourceType resourceType = ResourceType::Texture; // or CubeTexture
    ImageFileFormat imageFileFormat = ImageFileFormat::Dds;
};

// A 2D texture from an image file. width, height: 0 or DefaultValue round the
// file's size up to a power of two, DefaultNonPow2 and FromFile keep it,
// anything else is the size made. mipLevels: 0 or DefaultValue a full chain,
// FromFile the file's count. format: Format::Unknown or FromFile keep the
// file's format (DXT stays compressed). filter, mipFilter: imageFilter words or
// DefaultValue. colorKey: 0 for none, else the A8R8G8B8 colour that becomes
// transparent black. A cube-map file gives its first face. Fails with
// InvalidCall for malformed data or arguments (the reason goes to the debugger
// output), or with the device's result when it cannot make the texture.
Result createTextureFromFileInMemoryEx(Device* device, const void* data, size_t size, uint32_t width,
                                       uint32_t height, uint32_t mipLevels, uint32_t usage, Format format, Pool pool,
                                       uint32_t filter, uint32_t mipFilter, uint32_t colorKey, ImageInfo* info,
                                       Ref<Texture>& texture);

// A cube texture from a cube-map DDS file (a file without six faces fails);
// the edge length follows the rules of width above.
Result createCubeTextureFromFileInMemoryEx(Device* device, const void* data, size_t size, uint32_t edge,
                                           uint32_t mipLevels, uint32_t usage, Format format, Pool pool,
                                           uint32_t filter, uint32_t mipFilter, uint32_t colorKey, ImageInfo* info,
                                           Ref<CubeTexture>& texture);

} // namespace platform::gpu
