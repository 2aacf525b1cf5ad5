// Textures: the abstract base that materials, quads and fonts hold, and the 12-byte
// description that texture images start with.
#pragma once

#include "Framework/ResourceBase.h"

#include <cstddef>
#include <cstdint>

namespace platform::gpu {
class BaseTexture;
class Surface;
template <class T> class Ref;
} // namespace platform::gpu

// The description: u32 format, u16 width, u16 height, u8 flags, u8 mip levels, two
// reserved bytes. The values go to the texture loader as they stand (0 size: the
// file's, 0 levels: a full chain).
struct TextureDescription {
    static constexpr size_t kSize = 12;
    // Flag bit 0: texture coordinates are scaled by the height.
    static constexpr uint8_t kScaleByHeight = 0x1;

    uint32_t format = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t flags = 0;
    uint8_t mipLevels = 0;

    // False for fewer than 12 bytes; nothing else is refused here.
    bool read(const uint8_t* data, size_t size);
};

class Texture : public ResourceBase {
public:
    // The description's flag byte lives in bits 20-27 of the resource flags.
    static constexpr int kDescriptionFlagShift = 20;
    static constexpr uint32_t kDescriptionFlagMask = 0xFFu << kDescriptionFlagShift;

    ~Texture() override;

    virtual bool setLevelData(uint32_t level, const void* data) = 0;                       // 3
    virtual bool getLevelData(uint32_t level, void* out) = 0;                              // 4
    // The level's surface, one reference for the caller (empty on failure).
    virtual bool getSurfaceLevel(uint32_t level, platform::gpu::Ref<platform::gpu::Surface>& out) = 0;  // 5
    virtual uint32_t getLevelSize(uint32_t level) = 0;                                     // 6
    virtual platform::gpu::BaseTexture* getDeviceTexture() = 0;                            // 7
    virtual float getUScale() const { return 1.0f; }                                       // 8
    virtual float getVScale() const { return 1.0f; }                                       // 9
    virtual void setLinkedTexture(ResourceBase* linked) { linked_.set(linked); }          // 10

    uint32_t getMipLevels() const { return mipLevels_; }
    uint32_t getWidth() const { return width_; }
    uint32_t getHeight() const { return height_; }
    uint32_t getFormat() const { return format_; }
    ResourceBase* getLinkedTexture() const { return linked_.get(); }
    uint8_t getDescriptionFlags() const
    {
        return static_cast<uint8_t>((getFlags() & kDescriptionFlagMask) >> kDescriptionFlagShift);
    }

protected:
    Texture() = default;
    void setDescriptionFlags(uint8_t flags)
    {
        setKindFlags(static_cast<uint32_t>(flags) << kDescriptionFlagShift, 0);
    }
    // Takes levels, size, format and link of another texture (a flip book's frame).
    void takeShapeOf(const Texture& other);

    uint32_t mipLevels_ = 0;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    uint32_t format_ = 0xFFFFFFFF;
    ResourceRef linked_;
};

// The texture a reference from data holds; null for none or another kind.
Texture* asTexture(const ResourceRef& ref);
Texture* asTexture(ResourceBase* resource);
