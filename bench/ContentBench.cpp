// Times the content layer's draw of 10,000 meshes against the same draws issued straight
// through the device, side by side in one run (bench/BenchCompare.h: interleaved
// repetitions, medians and the ratio's range; below 1 the project is faster).
//
// The meshes hang under one group content bound in a LightStateSet (one draw record
// each, a light state on every fourth) and are drawn under three nested cull states:
// CullableContent::cullForDraw and Mesh::draw per mesh, once with hint 4 everywhere (each
// mesh tests its sphere) and once with the hints precomputed by the frustum. The peer
// issues setVertexArray, setIndexArray and drawIndexed for exactly the meshes the content
// layer drew (the set is worked out before timing, and every run checks its draw count).
// The meshes share one degenerate 4-vertex strip and a material that sets nothing, so
// both sides pay the same for the draws and the difference is the content layer's cost.
// Before timing, each case's project side runs under an allocation counter: any heap
// allocation fails the program.
//
// Runs the device on SDL's offscreen driver when no video driver is set.
#include "Framework/ResourceType.h"
#include "graphics/GrView.h"
#include "graphics/LightMgr.h"
#include "graphics/LightState.h"
#include "graphics/LightStateSet.h"
#include "graphics/Material.h"
#include "graphics/Mesh.h"
#include "graphics/MeshImage.h"
#include "graphics/dx9/DX9Device.h"
#include "graphics/dx9/DX9ImmediateBatch.h"
#include "graphics/dx9/DX9IndexArray.h"
#include "graphics/dx9/DX9VertexArray.h"
#include "platform/gpu/Gpu.h"
#include "platform/window/Window.h"
#include "tests/support/MeshImageWriter.h"

#include "bench/BenchAllocations.h"
#include "bench/BenchCompare.h"
#include "bench/BenchDevice.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace {

using namespace platform::gpu;

constexpr int kMeshes = 10000;

// Sets nothing: one pass, counted.
class CountingMaterial : public Material {
public:
    ::ResourceType* getType() const override
    {
        static ::ResourceType kind("BenchMaterial", 1);
        return &kind;
    }
    uint32_t getVertexComponents() const override { return 0x102; }
    bool referencesResource(const ResourceBase*) const override { return false; }
    void replaceResource(ResourceBase*, ResourceBase*) override {}
    uint32_t begin() override { return 1; }
    void beginPass(uint32_t) override { ++passes; }

    long passes = 0;
};

// Its children, drawn with the cursor once the group itself passes.
class Group : public CullableContent {
public:
    ::ResourceType* getType() const override
    {
        static ::ResourceType kind("BenchGroup", 1);
        return &kind;
    }
    void prepare() override {}
    void draw(ContentDrawCursor* cursor) override
    {
        ContentCullContext context;
        if (!cullForDraw(context, ContentGroupMasks{}, cursor))
            return;
        for (RenderContent* child : children)
            child->draw(cursor);
    }
    void drawOverride(ContentDrawCursor* cursor) override { draw(cursor); }
    ContentGroupMasks& getRenderGroups(ContentGroupMasks& out) override
    {
        out = ContentGroupMasks{};
        return out;
    }
    int32_t collectLightParts(LightStateSet& set, int32_t parentIndex) override
    {
        const int32_t index = set.appendRecord(this, parentIndex);
        int32_t span = 1;
        for (RenderContent* child : children)
            span += child->collectLightParts(set, index);
        set.record(index).span = span;
        return span;
    }

    std::vector<RenderContent*> children;
};

struct Scene {
    BenchDevice device;
    GrView view;
    BruteForceLightMgr lights;
    CountingMaterial material;
    ResourceRef source;
    std::vector<ResourceRef> meshes;
    Group group;
    LightStateSet set;     // hint 4 everywhere
    LightStateSet hinted;  // the frustum's results, worked out once
    bool ready = false;

    Scene()
    {
        if (!device.open("content bench", 64, 48))
            return;
        view.setViewport(GrViewport{0, 0, 640, 480, 0.0f, 1.0f});
        view.setPerspective(1.2f, 1.0f, 200.0f, 0.0f);
        view.lookAt(Point3(0, -10, 5), Point3(0, 50, 0), Point3(0, 0, 1));
        gDX9Device.setView(&view);

        // One strip of four vertices at one point: drawn, but no pixel to fill.
        testsupport::MeshImageSpec spec = testsupport::quadMeshSpec(0);
        spec.vertices.assign(4 * spec.stride, 0);
        spec.lightPart = 0;
        const testsupport::Bytes bytes = testsupport::meshImage(spec);
        MeshImage image;
        if (!readMeshImage(bytes.data(), static_cast<uint32_t>(bytes.size()), gDX9Device.pixelShaderLevel(), image))
            return;
        material.renderGroups = 0x3;
        Mesh* mesh = Mesh::create(image, &material);
        if (!mesh)
            return;
        source.set(mesh);
        std::mt19937 engine(7);
        std::uniform_real_distribution<float> across(-150.0f, 150.0f), ahead(-20.0f, 220.0f), size(0.1f, 8.0f);
        meshes.resize(kMeshes);
        for (ResourceRef& ref : meshes) {
            mesh->createInstance(RenderContent::kOwnMaterial, ref);
            auto* inst = ref.as<Mesh>();
            inst->boundSphere.set(across(engine), ahead(engine), across(engine) * 0.5f, size(engine));
            group.children.push_back(inst);
        }
        for (LightStateSet* each : {&set, &hinted}) {
            each->bind(&group, &lights, nullptr);
            // Every fourth mesh has a light part of its own.
            static LightPart part;
            for (int i = 0; i < kMeshes; i += 4)
                each->record(1 + i).lightState = each->addLightPart(i / 4, part);
        }
        ready = true;
    }
    ~Scene()
    {
        set.destroy();
        hinted.destroy();
        group.children.clear();
        meshes.clear();
        source.release();
        gDX9Device.setCurrentLightState(nullptr);
        view.deactivate();
        gDX9Device.shutdown();
    }

    // The content layer's draw; the passes it drew.
    long drawContent(LightStateSet& records)
    {
        const long before = material.passes;
        ContentDrawCursor cursor;
        records.getLights(cursor);
        group.draw(&cursor);
        return material.passes - before;
    }
    // Each mesh's frustum result under the top cull state.
    void precomputeHints()
    {
        for (int i = 0; i < kMeshes; ++i) {
            const Mesh* m = static_cast<const Mesh*>(hinted.record(1 + i).content);
            hinted.record(1 + i).hint = static_cast<int8_t>(
                gDX9Device.cullSphere(m->boundSphere.getCentre(), m->boundSphere.radius, {0x3, 0x3}));
        }
    }
};

// The draws the content layer makes, for the meshes it drew.
struct Straight {
    std::vector<const Mesh*> drawn;

    long draw() const
    {
        long n = 0;
        for (const Mesh* m : drawn) {
            gDX9Device.setVertexArray(m->vertexArray());
            gDX9Device.setIndexArray(m->indexArray());
            gDX9Device.drawIndexed(kPrimTriangleStrip, 0, m->vertexArray()->vertexCount, 0,
                                   m->indexArray()->indexCount - 2, 0);
            ++n;
        }
        return n;
    }
};

// The meshes whose draws reach the material: those the sphere test or hint lets through.
Straight drawnSet(LightStateSet& records)
{
    Straight out;
    for (int i = 0; i < kMeshes; ++i) {
        const ContentDrawRecord& r = records.record(1 + i);
        const Mesh* m = static_cast<const Mesh*>(r.content);
        const int result = r.hint == ContentDrawRecord::kHintSelfTest
                               ? gDX9Device.cullSphere(m->boundSphere.getCentre(), m->boundSphere.radius, {0x3, 0x3})
                               : r.hint;
        if (result != 0)
            out.drawn.push_back(m);
    }
    return out;
}

uint64_t allocationsOf(const std::function<bool()>& run)
{
    const uint64_t before = benchcompare::allocationCount();
    for (int i = 0; i < 3; ++i)
        run();
    return benchcompare::allocationCount() - before;
}

} // namespace

int main(int argc, char** argv)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    const benchcompare::Options options = benchcompare::parseOptions(argc, argv);
    auto scene = std::make_unique<Scene>();
    Scene& s = *scene;
    if (!s.ready) {
        std::fprintf(stderr, "the scene could not be made\n");
        return 1;
    }
    gDX9Device.pushCullState(GrCullState{3, 0xFF, 0x100});
    gDX9Device.pushCullState(GrCullState{1, 0x0F, 0x100});
    gDX9Device.pushCullState(GrCullState{3, 0x07, 0x100});
    if (!gDX9Device.beginFrame()) {
        std::fprintf(stderr, "no frame\n");
        return 1;
    }

    s.precomputeHints();
    const Straight selfTested = drawnSet(s.set);
    const long selfTestedCount = s.drawContent(s.set);
    const Straight hinted = drawnSet(s.hinted);
    const long hintedCount = s.drawContent(s.hinted);
    std::printf("meshes drawn of %d: self-tested %ld (%zu expected), hinted %ld (%zu expected)\n", kMeshes,
                selfTestedCount, selfTested.drawn.size(), hintedCount, hinted.drawn.size());
    int status = selfTestedCount == static_cast<long>(selfTested.drawn.size()) &&
                         hintedCount == static_cast<long>(hinted.drawn.size())
                     ? 0
                     : 1;

    const std::vector<benchcompare::Case> cases = {
        {"10^4 meshes, hint 4",
         [&] { return s.drawContent(s.set) == selfTestedCount; },
         [&] { return selfTested.draw() == selfTestedCount; }},
        {"10^4 meshes, hints",
         [&] { return s.drawContent(s.hinted) == hintedCount; },
         [&] { return hinted.draw() == hintedCount; }},
    };
    for (const benchcompare::Case& c : cases) {
        const uint64_t allocations = allocationsOf(c.ours);
        std::printf("%-24s %llu heap allocations in 3 runs\n", c.name.c_str(),
                    static_cast<unsigned long long>(allocations));
        if (allocations)
            status = 1;
    }
    std::printf("\n");
    status |= benchcompare::run("Content draws against the same draws straight through the device", "device", cases,
                                options);
    gDX9Device.endFrame();
    for (int i = 0; i < 3; ++i)
        gDX9Device.popCullState();
    scene.reset();
    return status;
}
