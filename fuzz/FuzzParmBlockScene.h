// The scene both shader-block fuzz targets run on: a hidden window, the headless device on
// it and the bundle of the parameter-block tests (effects and "TestTexture" textures)
// mounted, made by the first input and kept for the whole process: closing the device at
// exit would unload the GL driver and leave the driver's own blocks to the leak check. After
// each input the scene lets go of what the input loaded or made.
#pragma once

#include "Framework/BundleManager.h"
#include "Framework/ResourceManager.h"
#include "Framework/ResourceType.h"
#include "graphics/GrResourceTypes.h"
#include "graphics/Texture.h"
#include "graphics/dx9/DX9Device.h"
#include "graphics/dx9/DX9Texture.h"
#include "platform/system/System.h"
#include "platform/window/Window.h"
#include "tests/support/ShaderParmBlockFixtures.h"
#include "fuzz/FuzzResources.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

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

inline platform::gpu::Ref<platform::gpu::Direct3D> fuzzFixedDirect3D()
{
    return platform::gpu::createDirect3D(
        platform::gpu::AdapterInfo::fromDisplay({1024, 768, 60, platform::gpu::Format::X8R8G8B8}, {}));
}

struct FuzzParmBlockScene {
    platform::Window window;
    FuzzTextureKind textureKind;
    std::vector<uint8_t> bundle = testsupport::parmBlockBundle();
    // Also keeps the bundle reachable once the bundle manager frees its list at exit.
    BMountedBundleBase* mounted = nullptr;

    explicit FuzzParmBlockScene(const char* title)
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        platform::setDebugSink([](std::string_view) {});
        platform::WindowDesc desc;
        desc.title = title;
        desc.width = 64;
        desc.height = 48;
        desc.visible = false;
        DX9Device::setDirect3DFactory(&fuzzFixedDirect3D);
        provideGraphicsResourceTypes();
        gResourceTypeRegistry.addType(textureKind);
        gResourceTypeRegistry.linkAll();
        gResourceManager.init();
        if (!window.create(desc) || !gDX9Device.create(&window, 0x2D, 64, 48, 32) ||
            !(mounted = gBundleManager.mountRomBundle(bundle.data(), static_cast<uint32_t>(bundle.size()))))
            std::abort();
    }
    FuzzParmBlockScene(const FuzzParmBlockScene&) = delete;
    FuzzParmBlockScene& operator=(const FuzzParmBlockScene&) = delete;

    // Called after each input.
    void endInput() { fuzzEvictUnreferenced(); }
};

// The process's scene; the title is the first caller's.
inline FuzzParmBlockScene& fuzzParmBlockScene(const char* title)
{
    // Never destroyed (see above); reachable through this pointer to the end.
    static FuzzParmBlockScene* const scene = new FuzzParmBlockScene(title);
    return *scene;
}
