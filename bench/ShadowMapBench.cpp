// Times a frame of the sun's shadow maps at size 1024, 500 casters of which 50 skinned,
// against drawing the same casters once with the standard material into the back buffer
// (bench/BenchCompare.h: interleaved repetitions, medians and the ratio's range). The
// shadow frame draws every caster its split sees, twice in all when both splits see it,
// and copies each split into its texture, so a ratio near 2 means the manager itself costs
// little. Both sides end by reading one pixel back, so the GPU's work is in the time.
// Before timing, both sides run 200 times under an allocation counter and the counts are
// printed. The shadow frame must allocate nothing (its four "SkinningIdx" parameter-block
// commits, measured alone and printed too, the culling, the deferred skinned list,
// targets, views and copies), or the program fails.
//
// Runs the device on SDL's offscreen driver when no video driver is set; build with the
// release preset for figures that mean something.
#include "Framework/PropertyBook.h"
#include "graphics/GrConfig.h"
#include "graphics/GrResourceTypes.h"
#include "graphics/GrView.h"
#include "graphics/Material.h"
#include "graphics/ShadowMapMgr.h"
#include "graphics/dx9/DX9Device.h"
#include "graphics/dx9/DX9ImmediateBatch.h"
#include "graphics/dx9/DX9StdMaterial.h"
#include "graphics/dx9/DX9Surface.h"
#include "graphics/dx9/DX9VertexLayout.h"
#include "platform/gpu/Gpu.h"
#include "platform/window/Window.h"
#include "tests/support/PropertyBookWriter.h"
#include "tests/support/RomBundle.h"
#include "tests/support/SharedShaderBundle.h"

#include "bench/BenchAllocations.h"
#include "bench/BenchCompare.h"
#include "bench/BenchDevice.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

namespace gpu = platform::gpu;

constexpr int kWidth = 1024;
constexpr int kHeight = 768;
constexpr int kMapSize = 1024;
constexpr size_t kCasters = 500;
constexpr size_t kSkinned = 50;
constexpr int kVerticesPerCaster = 12;

struct Caster {
    uint32_t groups;
    Point3 centre;
    float radius;
};

// The casters' squares (both windings) in one material's vertex format, built once so a
// draw only hands the device its vertices.
struct CasterVertices {
    uint32_t format = 0;
    uint32_t stride = 0;
    std::vector<uint8_t> bytes;
};

CasterVertices buildVertices(uint32_t format, const std::vector<Caster>& casters)
{
    DX9VertexLayout layout;
    layout.compute(format);
    CasterVertices v;
    v.format = format;
    v.stride = static_cast<uint32_t>(layout.stride);
    v.bytes.assign(casters.size() * kVerticesPerCaster * v.stride, 0);
    const float corners[kVerticesPerCaster][2] = {{-1, -1}, {-1, 1}, {1, 1}, {-1, -1}, {1, 1}, {1, -1},
                                                  {-1, -1}, {1, 1}, {-1, 1}, {-1, -1}, {1, -1}, {1, 1}};
    const float up[3] = {0, 0, 1};
    for (size_t c = 0; c < casters.size(); ++c) {
        const float h = casters[c].radius * 0.7f;
        for (int i = 0; i < kVerticesPerCaster; ++i) {
            uint8_t* p = v.bytes.data() + (c * kVerticesPerCaster + size_t(i)) * v.stride;
            const float position[3] = {casters[c].centre.x + corners[i][0] * h,
                                       casters[c].centre.y + corners[i][1] * h, casters[c].centre.z};
            std::memcpy(p, position, 12);
            if (layout.normalOffset >= 0)
                std::memcpy(p + layout.normalOffset, up, 12);
        }
    }
    return v;
}

class BenchCasters : public ShadowCasterSource {
public:
    size_t casterCount() const override { return casters.size(); }
    uint32_t casterGroups(size_t i) const override { return casters[i].groups; }
    void casterBoundingSphere(size_t i, Point3* centre, float* radius) override
    {
        *centre = casters[i].centre;
        *radius = casters[i].radius;
    }
    void preDrawCaster(size_t) override { ++preDraws; }
    void drawShadowCaster(size_t i) override
    {
        Material& m = *gDX9Device.currentMaterial();
        const CasterVertices* v = m.getVertexComponents() == shadowVertices.format ? &shadowVertices : &stdVertices;
        const uint8_t* first = v->bytes.data() + i * kVerticesPerCaster * v->stride;
        const uint32_t passes = m.begin();
        for (uint32_t p = 0; p < passes; ++p) {
            m.beginPass(p);
            drawsOk = gDX9Device.drawUP(kPrimTriangleList, 4, v->format, first, v->stride) == gpu::Result::Ok && drawsOk;
            m.endPass();
        }
        m.end();
        ++draws;
    }
    int staticGeometryBoxes(Bounds3[2]) const override { return 0; }
    bool worldBounds(Bounds3&) const override { return false; }

    std::vector<Caster> casters;
    CasterVertices shadowVertices;
    CasterVertices stdVertices;
    size_t draws = 0;
    size_t preDraws = 0;
    bool drawsOk = true;
};

// The game's kind of groups: opaque 2, skinned 8 (the default), shadowless 32, invisible 64.
bool useGameGroups(std::vector<uint8_t>& bookBytes)
{
    testsupport::PropertyBookWriter w;
    auto& groups = w.addSet("EnumList").addSet("RenderGroups");
    groups.addSet("Opaque").addInt("Value", 2);
    groups.addSet("Skinned").addInt("Value", 8).addSet("properties").addInt("DefaultSkinned", 1);
    groups.addSet("rg_Shadowless").addInt("Value", 32);
    groups.addSet("rg_Invisible").addInt("Value", 64);
    bookBytes = w.build();
    const auto size = static_cast<uint32_t>(bookBytes.size());
    PropertyBookTables tables;
    if (!PropertyBook::locateTables(bookBytes.data(), size, tables))
        return false;
    std::unique_ptr<PropertyBook> book(PropertyBook::constructInPlace(bookBytes.data(), size, 0, tables));
    if (!book)
        return false;
    book->unlinkDynamic();
    return gGrConfig->readBook(*book);
}

// Casters strewn over the camera's first 40 units, a tenth of them skinned.
std::vector<Caster> strewnCasters()
{
    std::mt19937 engine(48);
    std::uniform_real_distribution<float> x(-12.0f, 12.0f), y(1.5f, 40.0f), z(8.0f, 12.0f), r(0.3f, 1.2f);
    const uint32_t opaque = gGrConfig->groupMaskFromNames("Opaque");
    const uint32_t skinned = gGrConfig->defaultSkinned();
    std::vector<Caster> casters;
    for (size_t i = 0; i < kCasters; ++i) {
        const float cy = y(engine);
        casters.push_back({i % (kCasters / kSkinned) == 0 ? skinned : opaque, Point3(x(engine) * cy / 40.0f, cy, z(engine)),
                           r(engine)});
    }
    return casters;
}

} // namespace

int main(int argc, char** argv)
{
    const benchcompare::Options options = benchcompare::parseOptions(argc, argv);
    BenchDevice device;
    if (!device.open("shadow-map bench", kWidth, kHeight))
        return 1;
    int status = 0;
    {
        provideGraphicsResourceTypes();
        testsupport::ResourceTestScope resources;
        testsupport::RomBundle shaders(testsupport::sharedShaderBundle(false, true, false, true));
        std::vector<uint8_t> bookBytes;
        if (!gDX9Device.loadSharedResources() || !useGameGroups(bookBytes) || !gShadowMapMgr.init(kMapSize)) {
            std::fprintf(stderr, "the shadow maps did not initialise\n");
            return 1;
        }
        GrView camera;
        camera.setViewport(GrViewport{0, 0, kWidth, kHeight, 0.0f, 1.0f});
        camera.setPerspective(1.0f, 1.0f, 60.0f, float(kWidth) / float(kHeight));
        camera.lookAt(Point3(0, 0, 10), Point3(0, 1, 10), Point3(0, 0, 1));

        ResourceRef stdRef;
        DX9StdMaterial* stdMaterial = gDX9Device.createStdMaterial(&stdRef);
        BenchCasters source;
        source.casters = strewnCasters();
        source.shadowVertices = buildVertices(gShadowMapMgr.shadowMaterial()->getVertexComponents(), source.casters);
        source.stdVertices = buildVertices(stdMaterial->getVertexComponents(), source.casters);
        gShadowMapMgr.setCasterSource(&source);

        gDX9Device.beginFrame();
        stdMaterial->makeCurrent();
        if (!gDX9Device.setView(&camera)) {
            std::fprintf(stderr, "no camera view\n");
            return 1;
        }
        const BenchReadback finish(kWidth, kHeight);
        // Every run draws the same casters: the first run's counts are the figures to keep.
        size_t shadowDraws = 0;
        size_t shadowPreDraws = 0;
        auto ours = [&]() {
            source.draws = source.preDraws = 0;
            gShadowMapMgr.renderShadowMaps(camera);
            const bool same = shadowDraws == 0 || (source.draws == shadowDraws && source.preDraws == shadowPreDraws);
            if (shadowDraws == 0) {
                shadowDraws = source.draws;
                shadowPreDraws = source.preDraws;
            }
            return finish() && same && source.drawsOk && gDX9Device.currentMaterial() == stdMaterial &&
                   gDX9Device.currentView() == &camera;
        };
        auto once = [&]() {
            source.draws = 0;
            for (size_t i = 0; i < source.casters.size(); ++i)
                source.drawShadowCaster(i);
            return finish() && source.draws == kCasters && source.drawsOk;
        };
        bool ok = ours() && once();
        std::printf("shadow frame: %zu caster draws over both splits (%zu skinned pre-draws) of %zu casters\n",
                    shadowDraws, shadowPreDraws, kCasters);
        const uint64_t oursAllocations = benchcompare::allocationsOf(ours, 200, ok);
        const uint64_t peerAllocations = benchcompare::allocationsOf(once, 200, ok);
        std::printf("%-24s %llu heap allocations in 200 runs, %llu for the single pass\n", "shadow frame",
                    static_cast<unsigned long long>(oursAllocations), static_cast<unsigned long long>(peerAllocations));
        if (!ok || shadowDraws == 0) {
            std::fprintf(stderr, "a run gave a wrong result\n");
            status = 1;
        }
        // Four "SkinningIdx" changes a frame (0, 1 in each split) go through the parameter
        // block's commit, which records the block into the effect again.
        Material& shadow = *gShadowMapMgr.shadowMaterial();
        const uint64_t commitAllocations = benchcompare::allocationsOf(
            [&shadow]() {
                ShadowMapMgr::skinningHook(shadow, nullptr, false);
                ShadowMapMgr::skinningHook(shadow, nullptr, true);
                return true;
            },
            200, ok);
        std::printf("%-24s %llu heap allocations in 200 pairs of \"SkinningIdx\" commits\n", "",
                    static_cast<unsigned long long>(commitAllocations));
        if (oursAllocations != 0 || commitAllocations != 0) {
            std::fprintf(stderr, "the shadow frame allocates\n");
            status = 1;
        }
        status |= benchcompare::run("renderShadowMaps at 1024, 500 casters (50 skinned), against one standard-material "
                                    "pass over the same casters",
                                    "one pass", {{"Shadows1024x500", ours, once}}, options);
        gDX9Device.endFrame();
        gShadowMapMgr.setCasterSource(nullptr);
        gShadowMapMgr.shutdown();
        gDX9Device.setView(nullptr);
        camera.deactivate();
        gDX9Device.unbindCurrentMaterial();
        gDX9Device.releaseSharedResources();
    }
    gDX9Device.shutdown();
    return status;
}
