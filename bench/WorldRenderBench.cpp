// Times the world renderer's frame, `update` and `renderFrame`, over 400 small objects of a
// test render class in a pass table of a pre-draw pass, an opaque pass sorted front to back
// and an alpha pass (a quarter of the objects alpha), against a plain loop that pushes each
// object's transform and draws the same square through the same standard material on the
// same device (bench/BenchCompare.h: interleaved repetitions, medians and the ratio's
// range). The renderer's side also collects the visible nodes, sorts the lists and pushes a
// cull state and the render state per node and pass, so a ratio near 1 means the renderer
// itself costs little. Both sides end by reading one pixel back, so the GPU's work is in the
// time. The frame must allocate nothing once warm, or the program fails.
//
// Runs the device on SDL's offscreen driver when no video driver is set; build with the
// release preset for figures that mean something.
#include "Framework/PropertyBook.h"
#include "graphics/GrConfig.h"
#include "graphics/GrResourceTypes.h"
#include "graphics/Material.h"
#include "graphics/dx9/DX9Device.h"
#include "graphics/dx9/DX9StdMaterial.h"
#include "graphics/dx9/DX9Surface.h"
#include "graphics/dx9/DX9VertexLayout.h"
#include "platform/gpu/Gpu.h"
#include "World/RenderObject.h"
#include "World/SpatialDataMgr.h"
#include "World/TypedObjectPool.h"
#include "World/WorldBase.h"
#include "World/WorldObject.h"
#include "World/WorldRenderer.h"
#include "World/WorldStepInput.h"
#include "fuzz/FuzzBook.h"
#include "tests/support/PropertyBookWriter.h"
#include "tests/support/RomBundle.h"
#include "tests/support/SharedShaderBundle.h"

#include "bench/BenchAllocations.h"
#include "bench/BenchCompare.h"
#include "bench/BenchDevice.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

namespace gpu = platform::gpu;

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kObjects = 400;

// One square (both windings) in the material's vertex format, normal +y towards the eye.
struct Square {
    uint32_t format = 0;
    uint32_t stride = 0;
    std::vector<uint8_t> bytes;
};

Square buildSquare(uint32_t format)
{
    DX9VertexLayout layout;
    layout.compute(format);
    Square s;
    s.format = format;
    s.stride = static_cast<uint32_t>(layout.stride);
    s.bytes.assign(12 * s.stride, 0);
    const float corners[12][2] = {{-1, -1}, {-1, 1}, {1, 1}, {-1, -1}, {1, 1}, {1, -1},
                                  {-1, -1}, {1, 1}, {-1, 1}, {-1, -1}, {1, -1}, {1, 1}};
    const float normal[3] = {0, -1, 0};
    for (int i = 0; i < 12; ++i) {
        uint8_t* p = s.bytes.data() + size_t(i) * s.stride;
        const float position[3] = {corners[i][0] * 0.3f, 0.0f, corners[i][1] * 0.3f};
        std::memcpy(p, position, 12);
        if (layout.normalOffset >= 0)
            std::memcpy(p + layout.normalOffset, normal, 12);
    }
    return s;
}

Material* gMaterial = nullptr;
const Square* gSquare = nullptr;
bool gDrawsOk = true;
size_t gDraws = 0;

void drawSquareAt(const XForm3& transform)
{
    gDX9Device.pushTransform(transform, 0, 1.0f);
    const uint32_t passes = gMaterial->begin();
    for (uint32_t p = 0; p < passes; ++p) {
        gMaterial->beginPass(p);
        gDrawsOk = gDX9Device.drawUP(kPrimTriangleList, 4, gSquare->format, gSquare->bytes.data(), gSquare->stride) ==
                       gpu::Result::Ok &&
                   gDrawsOk;
        gMaterial->endPass();
    }
    gMaterial->end();
    gDX9Device.popTransform();
    ++gDraws;
}

class SquareNode final : public RenderObject {
public:
    void draw(const WorldRenderPass&) override { drawSquareAt(owner->getTransform()); }
};

class SquareObject final : public WorldObject {
public:
    void init(const PropertySet* templateSet) override { initFromTemplate(templateSet); }
    bool createRenderObject() override
    {
        auto* node = new SquareNode;
        node->owner = this;
        node->contentGroups = groups;
        node->contentExcludedGroups = 0;
        setRenderNode(node);
        return true;
    }
    uint32_t groups = 2;

    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }
};

TypedObjectClass SquareObject::sClass(int32_t(sizeof(SquareObject)), &constructTypedObject<SquareObject>,
                                      "BenchSquareObject", "WorldObject");

class BenchWorld final : public WorldBase {
public:
    BenchWorld() { stepCounter_ = 1; }
};

} // namespace

int main(int argc, char** argv)
{
    const benchcompare::Options options = benchcompare::parseOptions(argc, argv);
    BenchDevice device;
    if (!device.open("world render bench", kWidth, kHeight))
        return 1;
    int status = 0;
    {
        provideGraphicsResourceTypes();
        testsupport::ResourceTestScope resources;
        testsupport::RomBundle shaders(testsupport::sharedShaderBundle(false, true, false, false));
        // Room for the 400 objects.
        static const TypedObjectPool::SizeEntry kTable[] = {{256, 512}, {512, 128}, {19456, 20}, {0, 0}};
        if (!gDX9Device.loadSharedResources() || !gTypedObjectPool.init(kTable)) {
            std::fprintf(stderr, "no shared resources or pool\n");
            return 1;
        }
        ResourceRef materialRef;
        DX9StdMaterial* material = gDX9Device.createStdMaterial(&materialRef);
        const Square square = buildSquare(material->getVertexComponents());
        gMaterial = material;
        gSquare = &square;

        BenchWorld world;
        std::vector<SquareObject*> objects;
        for (int i = 0; i < kObjects; ++i) {
            auto* object = static_cast<SquareObject*>(gTypedObjectPool.allocate(&SquareObject::sClass));
            if (!object) {
                std::fprintf(stderr, "the pool has no room for object %d\n", i);
                return 1;
            }
            object->groups = i % 4 == 3 ? 4u : 2u;
            object->setFlagsWord(object->getFlags() | WOF_RENDERABLE);
            object->setBounds(Point3(0.0f, 0.0f, 0.0f), 0.5f);
            XForm3 t;
            t.setIdentity();
            // A 20 x 20 grid from 5 to 43 ahead, spread to stay in view.
            const float y = 5.0f + 2.0f * float(i / 20);
            t.row[3] = Point3((float(i % 20) - 9.5f) * y / 20.0f, y, (float(i % 7) - 3.0f) * y / 30.0f);
            object->setTransform(t);
            world.addObject(object);
            objects.push_back(object);
        }

        testsupport::PropertyBookWriter w;
        auto& table = w.addSet("WorldRenderPasses");
        table.keepOrder = true;
        table.addSet("PreDraw");
        table.addSet("Opaque").addString("RequiredGroups", "Opaque").addString("Sorting", "FrontToBack");
        table.addSet("Alpha").addString("RequiredGroups", "Alpha").addString("Sorting", "BackToFront");
        std::vector<uint8_t> bookBytes = w.build();
        const std::unique_ptr<PropertyBook> book = fuzzBook(bookBytes);
        WorldRenderer& renderer = *gWorldRenderer;
        renderer.onStartPlay();
        renderer.loadPassesFrom(book.get());

        WorldViewRecord view{};
        view.camera.setIdentity();
        view.fieldOfView = 1.0f;
        view.aspect = float(kHeight) / float(kWidth);
        view.nearZ = 0.5f;
        view.farZ = 100.0f;
        GrView frustumView;
        frustumView.setViewport(GrViewport{0, 0, kWidth, kHeight, 0.0f, 1.0f});
        frustumView.setPerspective(1.0f, 0.5f, 100.0f, view.aspect);
        frustumView.lookAt(Point3(0, 0, 0), Point3(0, 1, 0), Point3(0, 0, 1));
        view.frustum.build(frustumView, 0.5f, 100.0f);

        gDX9Device.beginFrame();
        const BenchReadback finish(kWidth, kHeight);
        auto ours = [&]() {
            gDraws = 0;
            renderer.update(&view, 1, 1.0f / 60.0f);
            renderer.renderFrame();
            return finish() && gDraws == size_t(kObjects) && gDrawsOk;
        };
        auto peer = [&]() {
            gDraws = 0;
            gDX9Device.setView(&renderer.renderView());
            for (const SquareObject* object : objects)
                drawSquareAt(object->getTransform());
            gDX9Device.setView(nullptr);
            return finish() && gDraws == size_t(kObjects) && gDrawsOk;
        };
        if (!ours() || !peer()) {
            std::fprintf(stderr, "a frame did not draw every object once (%zu draws)\n", gDraws);
            status = 1;
        }
        if (!benchcompare::allocatesNothing("update + renderFrame", ours))
            status = 1;
        status |= benchcompare::run("WorldRenderer update + renderFrame of 400 objects (pre-draw, opaque front to "
                                    "back, alpha), against a loop drawing the same squares",
                                    "plain loop", {{"WorldFrame400", ours, peer}}, options);
        gDX9Device.endFrame();
        renderer.onStopPlay();
        renderer.onLeaveWorld();
        world.unload();
        gTypedObjectPool.shutdown();
        gDX9Device.unbindCurrentMaterial();
        materialRef = ResourceRef{};
        gDX9Device.releaseSharedResources();
    }
    gDX9Device.shutdown();
    return status;
}
