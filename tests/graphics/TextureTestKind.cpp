/*
 * Turns one in-memory part into a texture resource: the description is read first, the bytes
 * behind it go to the image loader while a device is open, and a new DX9Texture takes both.
 * testTextureImage builds the matching bytes, so a test can write an image that createInstance
 * reads back.
 */
#include "tests/graphics/TextureTestKind.h"

#include "graphics/dx9/DX9Device.h"
#include "graphics/dx9/DX9Texture.h"
#include "platform/gpu/TextureFile.h"
#include "tests/support/TextureImageWriter.h"

namespace texturetest {

TestTextureKind gTestTextureKind;

ResourceBase* TestTextureKind::createInstance(const BundleDirEntry* records, uint8_t** parts, int partCount,
                                              const BundleDependency*, int)
{
    if (partCount < 1 || !parts[0])
        return nullptr;
    const uint32_t size = records[0].unpackedSize();
    TextureDescription description;
    if (!description.read(parts[0], size))
        return nullptr;
    platform::gpu::Ref<platform::gpu::Texture> texture;
    if (platform::gpu::Device* device = gDX9Device.d3dDevice()) {
        // The read above has refused a part shorter than the description, so subtracting kSize
        // from the unsigned size cannot wrap round.
        const platform::gpu::Result r = platform::gpu::createTextureFromFileInMemoryEx(
            device, parts[0] + TextureDescription::kSize, size - TextureDescription::kSize, description.width,
            description.height, description.mipLevels, 0, static_cast<platform::gpu::Format>(description.format),
            platform::gpu::Pool::Managed, platform::gpu::DefaultValue, platform::gpu::DefaultValue, 0, nullptr,
            texture);
        if (r != platform::gpu::Result::Ok)
            return nullptr;
    }
    auto* made = new DX9Texture;
    made->init(description, std::move(texture));
    // Counts textures handed out; a refused part or a failed load returns before this line.
    ++creates;
    return made;
}

std::vector<uint8_t> testTextureImage(uint32_t format, uint16_t width, uint16_t height, uint8_t flags,
                                      uint8_t mipLevels, const std::string& file)
{
    std::vector<uint8_t> image = testsupport::textureDescription(format, width, height, flags, mipLevels);
    image.insert(image.end(), file.begin(), file.end());
    return image;
}

} // namespace texturetest
