/*
 * Wraps 2D and cube textures of the device and moves level data between them and caller buffers.
 * init() takes the device texture and settles size, format and level count; the copy methods then
 * lock a level, move whole rows through copyRows() and unlock it. levelCopyRows() sets the row
 * count for both classes, and the locked pitch sets the bytes in a row.
 */
#include "graphics/dx9/DX9Texture.h"

#include "graphics/GrResourceTypes.h"

#include <algorithm>
#include <cstring>

namespace gpu = platform::gpu;

namespace {

// Formats stored as 4 x 4 pixel blocks, where one row in memory covers four pixel rows.
bool isBlockFormat(uint32_t format)
{
    switch (static_cast<gpu::Format>(format)) {
    case gpu::Format::Dxt1:
    case gpu::Format::Dxt2:
    case gpu::Format::Dxt3:
    case gpu::Format::Dxt4:
    case gpu::Format::Dxt5:
        return true;
    default:
        return false;
    }
}

// A description's value, or the created texture's where the description has 0.
uint32_t valueOr(uint32_t described, uint32_t created)
{
    return described != 0 ? described : created;
}

// Copies rows between locked memory and a buffer packed at the same pitch.
void copyRows(void* locked, const void* buffer, uint32_t rows, int32_t pitch, bool intoLocked)
{
    // The buffer must hold rows x pitch bytes, including any padding the driver adds to a row. A
    // negative pitch counts as 0 and copies nothing.
    const size_t bytes = static_cast<size_t>(rows) * static_cast<size_t>(std::max(pitch, 0));
    if (intoLocked)
        std::memcpy(locked, buffer, bytes);
    else
        std::memcpy(const_cast<void*>(buffer), locked, bytes);
}

} // namespace

uint32_t levelCopyRows(uint32_t format, uint32_t height, uint32_t level)
{
    // Shifting a 32-bit value by 32 or more is undefined in C++, so such levels count as 0 rows
    // and are raised to 1 below.
    const uint32_t rows = level < 32 ? height >> level : 0;
    // Rounds up to whole blocks: height 256 at level 2 gives 64 pixel rows and 16 block rows; at
    // level 7 it gives 2 pixel rows, still 1 block row.
    if (isBlockFormat(format))
        return std::max(1u, (rows + 3) / 4);
    return std::max(1u, rows);
}

// ---------------------------------------------------------------------------
// DX9Texture

DX9Texture::~DX9Texture() = default;

ResourceType* DX9Texture::getType() const
{
    return &gRTTexture;
}

void DX9Texture::init(const TextureDescription& description, gpu::Ref<platform::gpu::Texture> texture)
{
    texture_ = std::move(texture);
    gpu::SurfaceDesc level0;
    uint32_t createdLevels = 0;
    // Without a texture, the fallbacks are a default-constructed description and 0 levels.
    if (texture_) {
        texture_->getLevelDesc(0, level0);
        createdLevels = texture_->levelCount();
    }
    mipLevels_ = valueOr(description.mipLevels, createdLevels);
    width_ = valueOr(description.width, level0.width);
    height_ = valueOr(description.height, level0.height);
    format_ = valueOr(description.format, static_cast<uint32_t>(level0.format));
    setDescriptionFlags(description.flags);
}

bool DX9Texture::setLevelData(uint32_t level, const void* data)
{
    if (!texture_ || !data)
        return false;
    gpu::SurfaceDesc desc;
    // Level 0 is described whatever level is written, because levelCopyRows() does the shift
    // itself; passing the level's own height would shrink it twice.
    if (texture_->getLevelDesc(0, desc) != gpu::Result::Ok)
        return false;
    gpu::LockedRect locked;
    // The null rectangle locks the whole level. NoSysLock keeps Direct3D from holding its
    // system-wide critical section during the copy.
    if (texture_->lockRect(level, locked, nullptr, gpu::lockFlags::NoSysLock) != gpu::Result::Ok)
        return false;
    copyRows(locked.bits, data, levelCopyRows(static_cast<uint32_t>(desc.format), desc.height, level), locked.pitch,
             true);
    return texture_->unlockRect(level) == gpu::Result::Ok;
}

bool DX9Texture::getSurfaceLevel(uint32_t level, gpu::Ref<gpu::Surface>& out)
{
    // Cleared first, so the caller never keeps an old surface after a failure.
    out.reset();
    return texture_ && texture_->getSurfaceLevel(level, out) == gpu::Result::Ok;
}

float DX9Texture::getUScale() const
{
    return getDescriptionFlags() & TextureDescription::kScaleByHeight ? static_cast<float>(height_) : 1.0f;
}

// ---------------------------------------------------------------------------
// DX9CubeTexture

DX9CubeTexture::~DX9CubeTexture() = default;

ResourceType* DX9CubeTexture::getType() const
{
    return &gRTCubeMap;
}

void DX9CubeTexture::init(const TextureDescription& description, gpu::Ref<platform::gpu::CubeTexture> texture)
{
    texture_ = std::move(texture);
    gpu::SurfaceDesc level0;
    uint32_t createdLevels = 0;
    if (texture_) {
        texture_->getLevelDesc(0, level0);
        createdLevels = texture_->levelCount();
    }
    // Unlike the 2D version, a cube map reports at least one level, even without a texture.
    mipLevels_ = valueOr(description.mipLevels, std::max(createdLevels, 1u));
    width_ = valueOr(description.width, level0.width);
    // Cube faces are square, so the description's height is ignored.
    height_ = width_;
    format_ = valueOr(description.format, static_cast<uint32_t>(level0.format));
}

bool DX9CubeTexture::setFaceLevelData(uint32_t level, uint32_t face, const void* data)
{
    // Faces run from 0 to 5; the check comes before the cast to CubeFace.
    if (!texture_ || !data || face > 5)
        return false;
    gpu::SurfaceDesc desc;
    if (texture_->getLevelDesc(0, desc) != gpu::Result::Ok)
        return false;
    gpu::LockedRect locked;
    const gpu::CubeFace f = static_cast<gpu::CubeFace>(face);
    if (texture_->lockRect(f, level, locked, nullptr, gpu::lockFlags::NoSysLock) != gpu::Result::Ok)
        return false;
    copyRows(locked.bits, data, levelCopyRows(static_cast<uint32_t>(desc.format), desc.height, level), locked.pitch,
             true);
    return texture_->unlockRect(f, level) == gpu::Result::Ok;
}

bool DX9CubeTexture::getFaceLevelData(uint32_t level, uint32_t face, void* out)
{
    if (!texture_ || !out || face > 5)
        return false;
    gpu::SurfaceDesc desc;
    if (texture_->getLevelDesc(0, desc) != gpu::Result::Ok)
        return false;
    gpu::LockedRect locked;
    const gpu::CubeFace f = static_cast<gpu::CubeFace>(face);
    // ReadOnly tells the driver that the contents stay unchanged, so it need not treat the level
    // as modified.
    if (texture_->lockRect(f, level, locked, nullptr, gpu::lockFlags::NoSysLock | gpu::lockFlags::ReadOnly) != gpu::Result::Ok)
        return false;
    // The false reverses the copy: out is written, although copyRows() takes it as a const
    // pointer.
    copyRows(locked.bits, out, levelCopyRows(static_cast<uint32_t>(desc.format), desc.height, level), locked.pitch,
             false);
    return texture_->unlockRect(f, level) == gpu::Result::Ok;
}

bool DX9CubeTexture::getFaceSurface(uint32_t level, uint32_t face, gpu::Ref<gpu::Surface>& out)
{
    out.reset();
    // The face test precedes the cast and the device call through short-circuit evaluation.
    return texture_ && face <= 5 && texture_->getCubeMapSurface(static_cast<gpu::CubeFace>(face), level, out) == gpu::Result::Ok;
}

uint32_t DX9CubeTexture::getLevelSize(uint32_t level)
{
    gpu::SurfaceDesc desc;
    if (!texture_ || texture_->getLevelDesc(level, desc) != gpu::Result::Ok)
        return 0;
    // Here the level's own size is used, without a shift. Partial blocks count as whole: a 64 x 64
    // DXT1 level has 16 x 16 blocks, 2048 bytes, and a 2 x 2 level still takes one block, 8 bytes.
    const uint32_t blocks = ((desc.width + 3) / 4) * ((desc.height + 3) / 4);
    switch (desc.format) {
    case gpu::Format::A8R8G8B8:
        return desc.width * desc.height * 4;
    case gpu::Format::Dxt1:
        return blocks * 8;
    case gpu::Format::Dxt2:
    case gpu::Format::Dxt3:
    case gpu::Format::Dxt4:
    case gpu::Format::Dxt5:
        return blocks * 16;
    default:
        return 0;
    }
}
