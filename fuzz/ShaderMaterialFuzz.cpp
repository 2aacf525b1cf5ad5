// Feeds arbitrary bytes to the "ShaderMaterial" creator as a loaded entry's one part, on a
// real (headless) device with the effects and textures of the parameter-block tests
// mounted, then asks the material it made what it holds.
#include "Framework/BundleManager.h"
#include "Framework/ResourceManager.h"
#include "Framework/ResourceType.h"
#include "graphics/GrResourceTypes.h"
#include "graphics/Texture.h"
#include "graphics/dx9/DX9Device.h"
#include "graphics/dx9/DX9ShaderMaterial.h"
#include "graphics/dx9/DX9Texture.h"
#include "platform/system/System.h"
#include "platform/window/Window.h"
#include "tests/support/ShaderParmBlockFixtures.h"
#include "fuzz/FuzzReach.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

volatile uint32_t gSink;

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
        desc.title = "shader material fuzz";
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
    if (size > (1u << 20))
        return 0;
    BundleDirEntry record;
    record.sizeAndType = uint32_t(size);
    uint8_t* parts[kPartSlots] = {};
    gRTShaderMaterial.allocLoadBuffer(&record, parts, 1);
    if (!parts[0])
        return 0;
    fuzzReached();
    if (size)
        std::memcpy(parts[0], data, size); // a buffer of exactly the input's size
    ResourceBase* made = gRTShaderMaterial.createInstance(&record, parts, 1, nullptr, 0);
    gRTShaderMaterial.freeLoadBuffer(&record, parts, 1);
    if (auto* m = static_cast<DX9ShaderMaterial*>(made)) {
        gSink = gSink + m->renderGroups + m->renderState.groupMask + m->parmBlock()->getCount() + m->technique();
        gRTShaderMaterial.destroyInstance(made);
    }
    gResourceManager.flush();
    return 0;
}
