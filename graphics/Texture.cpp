/*
 * Parses the texture description, copies one texture's shape to another and narrows a resource to
 * a texture by its kind.
 */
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
    // Kinds are compared by the address of their type objects, so a further texture kind has to be
    // added here before asTexture accepts it.
    return type == &gRTTexture || type == &gRTCubeMap || type == &gRTIflTexture ? static_cast<Texture*>(resource) : nullptr;
}

Texture* asTexture(const ResourceRef& ref)
{
    return asTexture(ref.get());
}
