// Times the scenery: a world frame (`update` and `renderFrame`) of 200 static meshes and one
// reflector seen by the camera, in a pass table of a pre-draw pass, an opaque pass and the
// reflection pass, against a plain loop that draws the same squares twice on the same
// device, once through a mirrored copy of the view with the winding flipped; and a static
// mesh's part classification over 64 parts against a bare loop of the same frustum tests
// (bench/BenchCompare.h). Both frame sides end by reading one pixel back, so the GPU's work
// is in the time. The frame must allocate nothing once warm, or the program fails.
//
// Runs the device on SDL's offscreen driver when no video driver is set; build with the
// release preset for figures that mean something.
#include "Framework/PropertyBook.h"
#include "graphics/GrConfig.h"
#include "graphics/GrRenderState.h"
#include "graphics/GrResourceTypes.h"
#include "graphics/Material.h"
#include "graphics/dx9/DX9Device.h"
#include "graphics/dx9/DX9StdMaterial.h"
#include "graphics/dx9/DX9Surface.h"
#include "graphics/dx9/DX9VertexLayout.h"
#include "platform/gpu/Gpu.h"
#include "World/PortalFrustum.h"
#include "World/SpatialDataMgr.h"
#include "World/TypedObjectPool.h"
#include "World/WReflector.h"
#include "World/WStaticMesh.h"
#include "World/WorldBase.h"
#include "World/WorldRenderer.h"
#include "World/WorldStepInput.h"
#include "fuzz/FuzzBook.h"
#include "tests/graphics/ContentTestSupport.h"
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
// The transforms below assume this count: 20 columns by 10 rows. A correct frame on either side
// makes 2 * 200 = 400 calls to drawSquare.
constexpr int kMeshes = 200;
// Counts the root as part 0, so the classification scene adds only 63 children.
constexpr int kParts = 64;

// Twelve vertices of `stride` bytes each, kept with the format they were laid out for, since
// drawUP needs all three together.
struct Square {
    uint32_t format = 0;
    uint32_t stride = 0;
    std::vector<uint8_t> bytes;
};

// One square of side 0.6 in the XY plane, both windings.
Square buildSquare(uint32_t format)
{
    DX9VertexLayout layout;
    layout.compute(format);
    Square s;
    s.format = format;
    s.stride = static_cast<uint32_t>(layout.stride);
    // The zero fill matters: whatever the format holds besides position and normal is left as zero
    // bytes.
    s.bytes.assign(12 * s.stride, 0);
    // The first six corners make two triangles; the last six repeat them with the second and third
    // corner swapped. Whichever winding is culled, two of the four triangles remain, so the square
    // shows both directly and through the mirrored view.
    const float corners[12][2] = {{-1, -1}, {-1, 1}, {1, 1}, {-1, -1}, {1, 1}, {1, -1},
                                  {-1, -1}, {1, 1}, {-1, 1}, {-1, -1}, {1, -1}, {1, 1}};
    const float normal[3] = {0, 0, 1};
    for (int i = 0; i < 12; ++i) {
        uint8_t* p = s.bytes.data() + size_t(i) * s.stride;
        const float position[3] = {corners[i][0] * 0.3f, corners[i][1] * 0.3f, 0.0f};
        std::memcpy(p, position, 12);
        // A negative offset means the format has no normal; writing regardless would land before
        // the vertex.
        if (layout.normalOffset >= 0)
            std::memcpy(p + layout.normalOffset, normal, 12);
    }
    return s;
}

// Borrowed pointers to objects in main, which must set both before the first drawSquare.
Material* gMaterial = nullptr;
const Square* gSquare = nullptr;
// Sticky, unlike gDraws, which each frame resets: one failed draw makes every later frame of
// either side report failure.
bool gDrawsOk = true;
size_t gDraws = 0;

// Both sides of the frame comparison draw through this function, so they pay the same material and
// upload cost per square and the ratio reflects what surrounds it. gDraws rises once per call,
// however many passes the material has.
void drawSquare()
{
    const uint32_t passes = gMaterial->begin();
    for (uint32_t p = 0; p < passes; ++p) {
        gMaterial->beginPass(p);
        // The draw stands on the left of && so that it is still issued after an earlier failure.
        // The count is in triangles: 12 vertices / 3 = 4.
        gDrawsOk = gDX9Device.drawUP(kPrimTriangleList, 4, gSquare->format, gSquare->bytes.data(), gSquare->stride) ==
                       gpu::Result::Ok &&
                   gDrawsOk;
        gMaterial->endPass();
    }
    gMaterial->end();
    ++gDraws;
}

// The meshes' shape: the square, drawn under the transform the mesh pushed.
class SquareContent final : public contenttest::TestContent {
public:
    // Both entry points draw and count alike, so the frame's draw count does not depend on which
    // one a pass uses.
    void draw(ContentDrawCursor*) override { drawSquare(); }
    void drawOverride(ContentDrawCursor*) override { drawSquare(); }
};

class BenchWorld final : public WorldBase {
public:
    BenchWorld() { stepCounter_ = 1; }
};

} // namespace

int main(int argc, char** argv)
{
    const benchcompare::Options options = benchcompare::parseOptions(argc, argv);
    BenchDevice device;
    if (!device.open("scenery bench", kWidth, kHeight))
        return 1;
    // Failed checks set this and the run goes on, so the remaining figures are still printed and
    // the teardown at the end is still reached.
    int status = 0;
    {
        provideGraphicsResourceTypes();
        testsupport::ResourceTestScope resources;
        testsupport::RomBundle shaders(testsupport::sharedShaderBundle(false, true, false, false));
        static const TypedObjectPool::SizeEntry kTable[] = {{256, 64}, {512, 256}, {19456, 20}, {0, 0}};
        if (!gDX9Device.loadSharedResources() || !gTypedObjectPool.init(kTable)) {
            std::fprintf(stderr, "no shared resources or pool\n");
            return 1;
        }
        testsupport::PropertyBookWriter groups;
        // These values are the bits used in memberGroups below: 2 for the squares' shape, 0x10 for
        // the lit parts. The names are the ones the pass table asks for in RequiredGroups, so both
        // places must change together.
        auto& list = groups.addSet("EnumList").addSet("RenderGroups");
        list.addSet("Opaque").addInt("Value", 2).addSet("properties").addInt("DefaultOpaque", 1);
        list.addSet("Lit").addInt("Value", 0x10).addSet("properties").addInt("DefaultLit", 1);
        list.addSet("rg_Reflection").addInt("Value", 0x80);
        std::vector<uint8_t> groupBytes = groups.build();
        const std::unique_ptr<PropertyBook> groupBook = fuzzBook(groupBytes);
        GrConfig config;
        // The global is about to point at a local, so the old pointer is kept and put back before
        // config goes out of scope.
        GrConfig* const previousConfig = gGrConfig;
        if (!groupBook || !config.readBook(*groupBook))
            return 1;
        gGrConfig = &config;

        ResourceRef materialRef;
        DX9StdMaterial* material = gDX9Device.createStdMaterial(&materialRef);
        // The layout comes from the material's own vertex components, so the square's bytes fit
        // what the material reads.
        const Square square = buildSquare(material->getVertexComponents());
        gMaterial = material;
        gSquare = &square;
        SquareContent shape;
        // The radius has to cover the square's corners, which lie 0.3 * sqrt(2), about 0.42, from
        // its centre; a smaller bound could get a visible mesh culled and break the draw count.
        shape.setBounds(Point3(), 0.5f);
        shape.groups.memberGroups = 2;
        shape.groups.exclusionTestGroups = 0;

        BenchWorld world;
        WorldRenderer& renderer = *gWorldRenderer;
        renderer.onStartPlay();
        std::vector<WStaticMesh*> meshes;
        for (int i = 0; i < kMeshes; ++i) {
            auto* mesh = static_cast<WStaticMesh*>(gTypedObjectPool.allocate(&WStaticMesh::sClass));
            if (!mesh) {
                std::fprintf(stderr, "the pool has no room for mesh %d\n", i);
                return 1;
            }
            mesh->init(nullptr);
            mesh->setShape(&shape);
            XForm3 t;
            t.setIdentity();
            // A 20 x 10 grid 2 to 6 above the mirror, spread to stay in view.
            t.row[3] = Point3(float(i % 20) - 9.5f, float(i / 20) - 4.5f, 2.0f + float(i % 5));
            mesh->setTransform(t);
            meshes.push_back(mesh);
        }
        auto* mirror = static_cast<WReflector*>(gTypedObjectPool.allocate(&WReflector::sClass));
        if (!mirror)
            return 1;
        mirror->init(nullptr);
        mirror->postInit();
        mirror->setPrimitive(Point3(40.0f, 40.0f, 0.0f));

        testsupport::PropertyBookWriter w;
        auto& table = w.addSet("WorldRenderPasses");
        // Keeps the passes in the order they are added. The squares are expected once from Opaque
        // and once more from Reflection, which is where the factor of two in the draw check comes
        // from.
        table.keepOrder = true;
        table.addSet("PreDraw");
        table.addSet("Opaque").addString("RequiredGroups", "Opaque");
        table.addSet("Reflection").addString("RequiredGroups", "rg_Reflection").addString("VisList", "Mirrors");
        std::vector<uint8_t> bookBytes = w.build();
        const std::unique_ptr<PropertyBook> book = fuzzBook(bookBytes);
        renderer.loadPassesFrom(book.get());

        // The camera 20 above the mirror looking down.
        WorldViewRecord view{};
        GrView look;
        look.setViewport(GrViewport{0, 0, kWidth, kHeight, 0.0f, 1.0f});
        // The aspect is height over width, 480 / 640 = 0.75. The angle, near and far distances are
        // repeated in the view record and the frustums below and must stay equal to these.
        look.setPerspective(1.5f, 0.5f, 100.0f, float(kHeight) / float(kWidth));
        look.lookAt(Point3(0, 0, 20), Point3(0, 0, 0), Point3(0, 1, 0));
        view.camera = look.cameraMatrix();
        // Only the record's copy has its Y and Z rows swapped; `look` stays as it was, and both
        // frustums are built from it.
        view.camera.swapRowsYZ();
        view.fieldOfView = 1.5f;
        view.aspect = float(kHeight) / float(kWidth);
        view.nearZ = 0.5f;
        view.farZ = 100.0f;
        view.frustum.build(look, 0.5f, 100.0f);
        renderer.renderView().setViewport(GrViewport{0, 0, kWidth, kHeight, 0.0f, 1.0f});

        // One beginFrame and endFrame pair spans the checks and all timed runs, so neither side's
        // time includes them.
        gDX9Device.beginFrame();
        gpu::Ref<gpu::Surface> pixel;
        // A lockable 1 x 1 target, made once here so that the timed frames only copy into it.
        gDX9Device.d3dDevice()->createRenderTarget(1, 1, gpu::Format::A8R8G8B8, gpu::MultisampleType::None, 0, true,
                                                   pixel);
        // Copies the centre pixel, (320, 240) up to but excluding (321, 241), and locks the copy.
        // The lock can't hand back the data until the copy and the draws before it are done.
        auto finish = [&pixel]() {
            const gpu::Rect one{kWidth / 2, kHeight / 2, kWidth / 2 + 1, kHeight / 2 + 1};
            gDX9Device.d3dDevice()->stretchRect(gDX9Device.backBufferSurface()->surface.get(), &one, pixel.get(),
                                                nullptr, gpu::TextureFilter::Point);
            gpu::LockedRect locked;
            const bool ok = gpu::succeeded(pixel->lockRect(locked, nullptr, gpu::lockFlags::ReadOnly));
            if (ok)
                pixel->unlockRect();
            return ok;
        };
        auto ours = [&]() {
            gDraws = 0;
            renderer.update(&view, 1, 1.0f / 60.0f);
            renderer.renderFrame();
            // finish() comes first so that the readback is part of the time even when the count is
            // wrong.
            return finish() && gDraws == size_t(2 * kMeshes) && gDrawsOk;
        };
        GrView mirrored;
        // With the masks cleared, CullCCW is the only flag set in both the value and the mask.
        GrRenderState flip;
        flip.clearMasks();
        flip.stateFlags = flip.flagMask = GrRenderState::CullCCW;
        // Relies on renderer.renderView() holding the camera of an earlier renderer frame, since
        // main itself sets only its viewport. `ours` must therefore have run at least once before.
        auto peer = [&]() {
            gDraws = 0;
            gDX9Device.setView(&renderer.renderView());
            for (const WStaticMesh* mesh : meshes) {
                gDX9Device.pushTransform(mesh->getTransform(), 0, 1.0f);
                drawSquare();
                gDX9Device.popTransform();
            }
            mirrored.copyFrom(renderer.renderView());
            XForm3 camera;
            // A reflection reverses the winding of everything seen through it, hence the flipped
            // cull state pushed for the second loop.
            mulXForm3(renderer.renderView().cameraMatrix(), mirror->reflectionMatrix(), camera);
            mirrored.setCameraMatrix(camera);
            gDX9Device.setView(&mirrored);
            gDX9Device.pushRenderState(flip);
            for (const WStaticMesh* mesh : meshes) {
                gDX9Device.pushTransform(mesh->getTransform(), 0, 1.0f);
                drawSquare();
                gDX9Device.popTransform();
            }
            gDX9Device.popRenderState();
            // The device lets go of `mirrored` before it is deactivated.
            gDX9Device.setView(nullptr);
            mirrored.deactivate();
            return finish() && gDraws == size_t(2 * kMeshes) && gDrawsOk;
        };
        // The order matters: `ours` fills the render view that `peer` reads. The two calls also
        // serve as the warm-up for the allocation check that follows.
        if (!ours() || !peer()) {
            std::fprintf(stderr, "a frame did not draw every mesh twice (%zu draws)\n", gDraws);
            status = 1;
        }
        if (!benchcompare::allocatesNothing("update + renderFrame", ours))
            status = 1;

        // The part classification: a lit root with 63 children, each a part of its own.
        contenttest::TestContent root;
        // Owns the children; root.children holds plain pointers, so these must live until `lit` is
        // freed.
        std::vector<std::unique_ptr<contenttest::TestContent>> parts;
        root.groups.memberGroups = 0x10;
        root.setBounds(Point3(), 100.0f);
        root.lightPartIndex = 0;
        root.lightPart.radius = 100.0f;
        for (int i = 1; i < kParts; ++i) {
            auto part = std::make_unique<contenttest::TestContent>();
            part->groups.memberGroups = 0x10;
            part->lightPartIndex = i;
            // A grid 3 apart, from -12 to 9 on both axes. For i = 10: x = 2 * 3 - 12 = -6, y = 1 *
            // 3 - 12 = -9.
            part->lightPart.position = Point3(float(i % 8) * 3.0f - 12.0f, float(i / 8) * 3.0f - 12.0f, 0.0f);
            part->lightPart.radius = 1.0f;
            root.children.push_back(part.get());
            parts.push_back(std::move(part));
        }
        auto* lit = static_cast<WStaticMesh*>(gTypedObjectPool.allocate(&WStaticMesh::sClass));
        if (!lit)
            return 1;
        lit->setShape(&root);
        lit->renderObject().updateLighting(0.0f);
        GrFrustum camera;
        camera.build(look, 0.5f, 100.0f);
        PortalFrustum frustum;
        frustum.buildFromView(camera);
        std::vector<Point3> centres;
        std::vector<float> radii;
        // Spheres are copied into flat arrays so that the bare loop times little but the tests. A
        // record without a light state still gets an entry, which keeps one sphere per record and
        // the count at kParts.
        for (int i = 0; i < lit->renderObject().lightSet().recordCount(); ++i) {
            const LightState* state = lit->renderObject().lightSet().record(i).lightState;
            centres.push_back(state ? state->getPosition() : Point3());
            radii.push_back(state ? state->getRadius() : 1.0f);
        }
        ROStaticMesh& node = lit->renderObject();
        auto classify = [&]() {
            // Cleared on each run so that the classification is done again instead of being taken
            // as already done.
            node.flags &= ~ROStaticMesh::kPartsClassified;
            node.extraDraw(&frustum, 2);
            return node.lightSet().recordCount() == kParts && node.lightSet().record(0).hint == 4;
        };
        // Gathers the bare loop's results; the test of its value after the run gives them a use,
        // so the compiler can't drop the calls.
        int sink = 0;
        auto bare = [&]() {
            for (size_t i = 0; i < centres.size(); ++i)
                sink += frustum.classifySphere(centres[i], radii[i]);
            return centres.size() == size_t(kParts);
        };
        if (!benchcompare::allocatesNothing("classifyParts", classify))
            status = 1;
        status |= benchcompare::run("A frame of 200 static meshes and a reflector against drawing them twice, once "
                                    "mirrored; classifyParts over 64 parts against bare classifySphere calls",
                                    "plain loops",
                                    {{"MirroredFrame200", ours, peer}, {"ClassifyParts64", classify, bare}},
                                    options);
        if (sink == 42)
            std::printf("\n");
        gDX9Device.endFrame();
        // Objects go before what they live in: `lit` is freed and the renderer and world are wound
        // down before the pool shuts down.
        gTypedObjectPool.free(lit);
        renderer.onStopPlay();
        renderer.onLeaveWorld();
        world.unload();
        gTypedObjectPool.shutdown();
        // The device must not keep the material as current when its last reference here is
        // dropped, and that reference goes before the shared resources do.
        gDX9Device.unbindCurrentMaterial();
        materialRef = ResourceRef{};
        gGrConfig = previousConfig;
        gDX9Device.releaseSharedResources();
    }
    // Runs after the block above has closed, so the shader bundle, the pixel surface and the other
    // locals are destroyed while the device still exists.
    gDX9Device.shutdown();
    return status;
}
