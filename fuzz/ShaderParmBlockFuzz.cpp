// Feeds arbitrary bytes to the shader parameter-block reader on a real (headless) device,
// with the effects and textures of the parameter-block tests mounted, and commits and
// copies what was read.
#include "Framework/BundleManager.h"
#include "Framework/ResourceManager.h"
#include "Framework/ResourceType.h"
#include "graphics/GrResourceTypes.h"
#include "graphics/Texture.h"
#include "graphics/dx9/DX9Device.h"
#include "graphics/dx9/DX9EffectManager.h"
#include "graphics/dx9/DX9ShaderParmBlock.h"
#include "graphics/dx9/DX9Texture.h"
#include "platform/system/System.h"
#include "platform/window/Window.h"
#include "tests/support/ShaderParmBlockFixtures.h"
#include "fuzz/FuzzReach.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace {

// "TestTexture": a texture of the entry's description, without a device texture.
class FuzzTextureKind : public ResourceType {
public:
    FuzzTextureKind() : ResourceType("TestTexture", 1) {}
    ResourceBase* createInstance(const BundleDirEntry* records, uint8_t** parts, int partCount,
                                 const BundleDependency*, int) override
    {
        TextureDescription description;
        if (partCount < 1 || !parts[0] || !description.read(parts[0], records[0].unpackedSize()))
            return nullptr;
        auto* texture = new DX9Texture;
        texture->init(description, nullptr);
        return texture;
    }
};

platform::gpu::Ref<platform::gpu::Direct3D> fixedDirect3D()
{
    return platform::gpu::createDirect3D(
        platform::gpu::AdapterInfo::fromDisplay({1024, 768, 60, platform::gpu::Format::X8R8G8B8}, {}));
}

// A hidden window, the device on it and the mounted bundle, made once.
struct Scene {
    platform::Window window;
    FuzzTextureKind textureKind;
    std::vector<uint8_t> bundle = testsupport::parmBlockBundle();

    Scene()
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        platform::setDebugSink([](std::string_view) {});
        platform::WindowDesc desc;
        desc.title = "parameter block fuzz";
        desc.width = 64;
        desc.height = 48;
        desc.visible = false;
        DX9Device::setDirect3DFactory(&fixedDirect3D);
        provideGraphicsResourceTypes();
        gResourceTypeRegistry.addType(textureKind);
        gResourceTypeRegistry.linkAll();
        gResourceManager.init();
        if (!window.create(desc) || !gDX9Device.create(&window, 0x2D, 64, 48, 32) ||
            !gBundleManager.mountRomBundle(bundle.data(), static_cast<uint32_t>(bundle.size())))
            std::abort();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Scene scene;
    fuzzReached();
    // A copy of exactly the input's size, so reads past it are caught.
    const std::vector<uint8_t> bytes(data, data + size);
    {
        DX9ShaderParmBlock block;
        block.beginChanges();
        const int32_t used = block.read(bytes.empty() ? nullptr : bytes.data(), bytes.size());
        if (used > static_cast<int32_t>(size) || (used >= 0 && used < 6))
            __builtin_trap();
        block.commit();
        if (used >= 0) {
            DX9ShaderParmBlock copy;
            copy.copyFrom(block);
            for (uint32_t i = 0; i < copy.getCount(); ++i)
                copy.remove(copy.getKey(i));
            copy.commit();
        }
    }
    gResourceManager.flush();
    return 0;
}
