// Feeds arbitrary bytes to the world renderer's pass table: as a property book whose
// "WorldRenderPasses" set is read, then one frame is updated and drawn over a few
// renderable test nodes of various groups and depths (one of them no number) on the
// headless device, and the passes are read a second time over the first.
#include "Framework/PropertyBook.h"
#include "graphics/GrConfig.h"
#include "graphics/dx9/DX9Device.h"
#include "platform/gpu/Gpu.h"
#include "platform/system/System.h"
#include "platform/window/Window.h"
#include "World/RenderObject.h"
#include "World/SpatialDataMgr.h"
#include "World/TypedObjectPool.h"
#include "World/WorldBase.h"
#include "World/WorldObject.h"
#include "World/WorldRenderer.h"
#include "World/WorldStepInput.h"
#include "fuzz/FuzzBook.h"
#include "fuzz/FuzzReach.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

namespace {

volatile uint32_t gSink = 0;

class FuzzNode final : public RenderObject {
public:
    void preDraw() override { gSink = gSink + 1; }
    void draw(const WorldRenderPass& pass) override { gSink = gSink + pass.requiredGroups + uint32_t(pass.sorting); }
    void getBoundingSphere(Point3* centre, float*) override { centre->y = depth; }
    float depth = 0.0f;
};

class FuzzObject final : public WorldObject {
public:
    void init(const PropertySet* templateSet) override { initFromTemplate(templateSet); }
    bool createRenderObject() override
    {
        auto* node = new FuzzNode;
        node->owner = this;
        node->depth = depth;
        node->contentGroups = content;
        node->contentExcludedGroups = 0;
        node->overloadGroups = overload;
        setRenderNode(node);
        return true;
    }
    float depth = 0.0f;
    uint32_t content = 0;
    uint32_t overload = 0;

    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }
};

TypedObjectClass FuzzObject::sClass(int32_t(sizeof(FuzzObject)), &constructTypedObject<FuzzObject>, "FuzzRenderObject",
                                    "WorldObject");

class FuzzWorld final : public WorldBase {
public:
    FuzzWorld() { stepCounter_ = 1; }
};

platform::gpu::Ref<platform::gpu::Direct3D> fixedDirect3D()
{
    return platform::gpu::createDirect3D(
        platform::gpu::AdapterInfo::fromDisplay({1024, 768, 60, platform::gpu::Format::X8R8G8B8}, {}));
}

// The device, the groups, the world and its objects, made by the first input and kept for
// the whole process (closing the device at exit would leave the driver's blocks to the
// leak check).
struct Scene {
    platform::Window window;
    GrConfig groups;
    FuzzWorld world;
    WorldViewRecord view{};

    Scene()
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        platform::setDebugSink([](std::string_view) {});
        platform::WindowDesc desc;
        desc.title = "render pass fuzz";
        desc.width = 64;
        desc.height = 48;
        desc.visible = false;
        DX9Device::setDirect3DFactory(&fixedDirect3D);
        if (!window.create(desc) || !gDX9Device.create(&window, 0x2D, 64, 48, 32) || !gTypedObjectPool.init(nullptr))
            std::abort();
        gGrConfig = &groups;
        struct Placed {
            float depth;
            uint32_t content, overload;
        };
        const Placed placed[] = {{5.0f, 2, 0}, {20.0f, 4, 0}, {12.0f, 0x40, 0x80}, {12.0f, 2, 0x20},
                                 {std::nanf(""), 0x6, 0}, {-3.0f, 0xFFFFFFFF, 0}};
        for (const Placed& p : placed) {
            auto* object = static_cast<FuzzObject*>(gTypedObjectPool.allocate(&FuzzObject::sClass));
            if (!object)
                std::abort();
            object->depth = p.depth;
            object->content = p.content;
            object->overload = p.overload;
            object->setFlagsWord(object->getFlags() | WOF_RENDERABLE);
            object->setBounds(Point3(0.0f, 0.0f, 0.0f), 1.0f);
            XForm3 t;
            t.setIdentity();
            t.row[3] = Point3(0.0f, 10.0f, 0.0f);
            object->setTransform(t);
            world.addObject(object);
        }
        view.camera.setIdentity();
        view.fieldOfView = 1.0f;
        view.aspect = 0.75f;
        view.nearZ = 0.1f;
        view.farZ = 100.0f;
        GrView frustumView;
        frustumView.setPerspective(1.0f, 0.1f, 100.0f, 0.75f);
        frustumView.lookAt(Point3(0, 0, 0), Point3(0, 1, 0), Point3(0, 0, 1));
        view.frustum.build(frustumView, 0.1f, 100.0f);
        gWorldRenderer->onStartPlay();
    }
};

Scene& scene()
{
    static Scene* const made = new Scene;
    return *made;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    Scene& s = scene();
    std::vector<uint8_t> image(data, data + size);
    const std::unique_ptr<PropertyBook> book = fuzzBook(image);
    if (!book)
        return 0;
    fuzzReached();
    WorldRenderer& renderer = *gWorldRenderer;
    renderer.loadPassesFrom(book.get());
    for (int i = 0; i < renderer.passCount(); ++i) {
        const WorldRenderPass& pass = renderer.pass(i);
        gSink = gSink + (renderer.findPass(pass.name.c_str()) != nullptr);
    }
    renderer.update(&s.view, 1, 1.0f / 60.0f);
    renderer.renderFrame();
    renderer.loadPassesFrom(book.get());
    renderer.update(&s.view, 1, 1.0f / 60.0f);
    renderer.renderFrame();
    // The passes point into the book: none may outlive it.
    renderer.loadPassesFrom(nullptr);
    return 0;
}
