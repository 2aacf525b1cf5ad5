#include "graphics/Texture.h"

#include "graphics/GrResourceTypes.h"

#include <cstring>

bool TextureDescription::read(const uint8_t* data, size_t size)
{
    if (!data || size < kSize)
        return false;
    std::memcpy(&format, data, 4);
    std::memcpy(&width, data + 4, 2);
    std::memcpy(&height, data + 6, 2);
    flags = data[8];
    mipLevels = data[9];
    return true;
}

void TextureDescription::write(uint8_t out[kSize]) const
{
    std::memset(out, 0, kSize);
    std::memcpy(out, &format, 4);
    std::memcpy(out + 4, &width, 2);
    std::memcpy(out + 6, &height, 2);
    out[8] = flags;
    out[9] = mipLevels;
}

Texture::~Texture() = default;

void Texture::takeShapeOf(const Texture& other)
{
    mipLevels_ = other.mipLevels_;
    width_ = other.width_;
    height_ = other.height_;
    format_ = other.format_;
    linked_.set(other.linked_.get());
}

Texture* asTexture(ResourceBase* resource)
{
    if (!resource)
        return nullptr;
    const ResourceType* type = resource->getType();
    return type == &gRTTexture || type == &gRTIflTexture ? static_cast<Texture*>(resource) : nullptr;
}

Texture* asTexture(const ResourceRef& ref)
{
    return asTexture(ref.get());
}
