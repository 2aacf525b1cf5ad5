// Textures from image files in memory: the file decoded and its levels made
// on the CPU (Image.h), then a device texture created and every level (and
// face) copied in through a lock.
#include "platform/gpu/TextureFile.h"

#include "platform/gpu/Image.h"
#include "platform/system/System.h"

#include <algorithm>
#include <cstring>

namespace platform::gpu {

namespace {

// Reports the reason and returns the failure code, so a caller can leave with a single return
// statement.
Result refuse(const std::string& reason)
{
    debugOutput("texture file: " + reason + "\n");
    return Result::InvalidCall;
}

// The largest side a texture may be given: the smaller of the device's two limits, and never above
// MaxImageSide. Caps of 4096 by 2048 give 2048 if MaxImageSide is no lower.
uint32_t maxTextureSide(Device* device)
{
    Caps caps;
    if (failed(device->getDeviceCaps(caps)))
        return MaxImageSide;
    const uint32_t side = std::min(caps.maxTextureWidth, caps.maxTextureHeight);
    // A reported limit of 0 is taken as no answer; used as it is, it would leave no valid size.
    return side ? std::min(side, MaxImageSide) : MaxImageSide;
}

// Decodes the file and makes the texture's levels on the CPU.
Result prepare(Device* device, const void* data, size_t size, TextureRequest request, Format format,
               ImageInfo* info, TextureImage& image)
{
    if (!device)
        return refuse("no device");
    FileImage file;
    std::string error;
    if (!decodeImageFile(data, size, file, error))
        return refuse(error);
    // request is a by-value copy, so filling in the format and size limit here does not reach the
    // caller's request.
    request.format = static_cast<uint32_t>(format);
    request.maxSide = maxTextureSide(device);
    if (!buildTextureImage(file, request, image, error))
        return refuse(error);
    // Filled only once decoding and building have both worked. It describes the file, not the
    // texture made, so size, level count and format may differ from the image's.
    if (info) {
        info->width = file.width;
        info->height = file.height;
        info->depth = 1;
        info->mipLevels = file.levels;
        info->format = static_cast<Format>(file.format);
        info->resourceType = file.cube ? ResourceType::CubeTexture : ResourceType::Texture;
        info->imageFileFormat = file.fileFormat;
    }
    return Result::Ok;
}

// Copies one level's packed rows into locked memory of its pitch.
void copyLevel(const TextureImage& image, uint32_t face, uint32_t level, const LockedRect& locked)
{
    // The packed source and the locked memory may have different row lengths, hence the copy row
    // by row. For compressed formats a row is a row of blocks, so both the byte and the row counts
    // come from the image format.
    const uint32_t w = mipExtent(image.width, level), h = mipExtent(image.height, level);
    const uint32_t rowBytes = imageRowBytes(image.format, w), rows = imageRows(image.format, h);
    // Surfaces are stored face by face, each with its full chain: with 5 levels, face 2 level 1 is
    // entry 11.
    const uint8_t* source = image.surfaces[size_t(face) * image.levels + level].data();
    auto* dest = static_cast<uint8_t*>(locked.bits);
    for (uint32_t row = 0; row < rows; ++row)
        std::memcpy(dest + size_t(row) * locked.pitch, source + size_t(row) * rowBytes, rowBytes);
}

} // namespace

Result createTextureFromFileInMemoryEx(Device* device, const void* data, size_t size, uint32_t width,
                                       uint32_t height, uint32_t mipLevels, uint32_t usage, Format format, Pool pool,
                                       uint32_t filter, uint32_t mipFilter, uint32_t colorKey, ImageInfo* info,
                                       Ref<Texture>& texture)
{
    // Emptied at the start and assigned only at the very end, so on any failure the caller holds
    // no half-filled texture.
    texture.reset();
    TextureRequest request;
    request.width = width;
    request.height = height;
    request.levels = mipLevels;
    request.filter = filter;
    request.mipFilter = mipFilter;
    request.colorKey = colorKey;
    TextureImage image;
    Result result = prepare(device, data, size, request, format, info, image);
    if (failed(result))
        return result;
    Ref<Texture> made;
    // Size, level count and format come from the built image, not from the arguments, which may be
    // special values such as FromFile.
    result = device->createTexture(image.width, image.height, image.levels, usage, static_cast<Format>(image.format),
                                   pool, made);
    if (failed(result))
        return result;
    for (uint32_t level = 0; level < image.levels; ++level) {
        LockedRect locked;
        // The lock covers the whole level, as copyLevel writes from its first row. On failure the
        // local reference made is dropped on return.
        if (failed(result = made->lockRect(level, locked, nullptr, 0)))
            return result;
        copyLevel(image, 0, level, locked);
        if (failed(result = made->unlockRect(level)))
            return result;
    }
    texture = std::move(made);
    return Result::Ok;
}

Result createCubeTextureFromFileInMemoryEx(Device* device, const void* data, size_t size, uint32_t edge,
                                           uint32_t mipLevels, uint32_t usage, Format format, Pool pool,
                                           uint32_t filter, uint32_t mipFilter, uint32_t colorKey, ImageInfo* info,
                                           Ref<CubeTexture>& texture)
{
    // Reset first for the same reason as in the 2D version: the caller sees either a complete cube
    // texture or none.
    texture.reset();
    TextureRequest request;
    // One edge serves both sides, as cube faces are square.
    request.width = request.height = edge;
    request.levels = mipLevels;
    request.filter = filter;
    request.mipFilter = mipFilter;
    request.colorKey = colorKey;
    request.cube = true;
    TextureImage image;
    Result result = prepare(device, data, size, request, format, info, image);
    if (failed(result))
        return result;
    Ref<CubeTexture> made;
    result = device->createCubeTexture(image.width, image.levels, usage, static_cast<Format>(image.format), pool, made);
    if (failed(result))
        return result;
    // Six faces with image.levels levels each, locked and unlocked one at a time. Each unlock
    // hands over that level before the next is touched.
    for (uint32_t face = 0; face < 6; ++face)
        for (uint32_t level = 0; level < image.levels; ++level) {
            const auto cubeFace = static_cast<CubeFace>(face);
            LockedRect locked;
            if (failed(result = made->lockRect(cubeFace, level, locked, nullptr, 0)))
                return result;
            copyLevel(image, face, level, locked);
            if (failed(result = made->unlockRect(cubeFace, level)))
                return result;
        }
    texture = std::move(made);
    return Result::Ok;
}

} // namespace platform::gpu
