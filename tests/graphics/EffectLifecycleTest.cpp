// One effect through its whole life on the headless device: a "WispenFile" container of
// camera-facing sparks and a strip trail, loaded from a bundle, instanced, updated at 60
// frames a second, drawn, and released. Once its particles have filled the pool, an update
// allocates nothing; after the release no particle, emitter or reference is left behind.
#include "graphics/EffectDef.h"
#include "graphics/EffectInst.h"
#include "graphics/GrResourceTypes.h"
#include "graphics/GrView.h"
#include "graphics/Material.h"
#include "graphics/ParticleBatch.h"
#include "graphics/ParticlePool.h"
#include "graphics/ParticleRandom.h"
#include "tests/graphics/EffectTestSupport.h"
#include "tests/graphics/dx9/DX9DeviceTestSupport.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/SharedShaderBundle.h"

#include <memory>

namespace {

using namespace effecttest;
using testsupport::EffectImageSpec;
namespace params = testsupport::emitterParams;

constexpr ResourceId kBurst = 0x700;
constexpr ResourceId kSparks = 0x701;
constexpr ResourceId kTrail = 0x702;
constexpr float kFrame = 1.0f / 60.0f;

// A looping emitter of draw kind `drawKind`: four white particles a step, each living 30 steps.
EffectImageSpec leafSpec(uint8_t drawKind)
{
    EffectImageSpec spec;
    testsupport::storeU8(spec.params, params::kDrawKind, drawKind);
    testsupport::storeF32(spec.params, params::kRate, 4.0f);
    testsupport::storeU16(spec.params, params::kLifetime, 30);
    testsupport::storeU16(spec.params, params::kMaxParticles, 200);
    testsupport::storeF32(spec.params, params::kWidth, 1.0f);
    testsupport::storeF32(spec.params, params::kHeight, 1.0f);
    return spec;
}

class EffectLifecycleTest : public dx9test::DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        provideGraphicsResourceTypes();
        open();
        gParticleRandom.x = 12345;
        shaders = std::make_unique<testsupport::RomBundle>(testsupport::sharedShaderBundle(false));
        ASSERT_TRUE(gDX9Device.loadSharedResources());

        testsupport::BundleWriter writer;
        writer.addType("WispenFile", 17);
        const auto add = [&](ResourceId id, const char* stem, const EffectImageSpec& spec) {
            testsupport::BundleResource& r = writer.addResource(id, "WispenFile", testsupport::effectImage(spec));
            r.folder = "fx";
            r.name = stem;
            r.extension = "emf";
        };
        add(kBurst, "burst", containerSpec({subEffect("sparks"), subEffect("trail", 0.5f, 0, 0)}));
        add(kSparks, "sparks", leafSpec(0));
        add(kTrail, "trail", leafSpec(2));
        bundle = std::make_unique<testsupport::RomBundle>(writer.build());
        ASSERT_TRUE(*bundle);

        // 16 pixels a unit, the camera 5 units back looking along +z.
        view.setViewport(GrViewport{0, 0, kWidth, kHeight, 0.0f, 1.0f});
        view.setOrthoRect(Point2(-2.0f, 1.5f), Point2(2.0f, -1.5f), 1.0f, 100.0f);
        XForm3 camera = identity();
        camera.row[3].set(0, 0, -5);
        view.setCameraMatrix(camera);
        ASSERT_TRUE(gDX9Device.setView(&view));
    }
    void TearDown() override
    {
        if (view.isCurrent())
            gDX9Device.setView(nullptr);
        if (gDX9Device.isInScene())
            gDX9Device.endFrame();
        bundle.reset();
        gResourceManager.flush();
        gDX9Device.releaseSharedResources();
        shaders.reset();
        DeviceTest::TearDown();
    }

    static void frame(EffectInst& inst)
    {
        ASSERT_TRUE(gDX9Device.beginFrame());
        const platform::gpu::Rect whole{0, 0, kWidth, kHeight};
        gDX9Device.clear(&whole, platform::gpu::clearFlags::Target | platform::gpu::clearFlags::ZBuffer,
                         0xFF000000u, 1.0f, 0);
        inst.update(kFrame);
        inst.drawOpaque();
        inst.drawAlpha();
        ASSERT_TRUE(gDX9Device.endFrame());
    }

    size_t drawCalls() const
    {
        size_t n = 0;
        for (const std::string& call : log.calls())
            n += call.rfind("drawIndexedPrimitiveUP(", 0) == 0 ? 1 : 0;
        return n;
    }

    static int liveParticles(const EffectInst& inst)
    {
        int n = 0;
        for (const EmitterInst* e = inst.emitters; e; e = e->next)
            n += e->particleCount;
        return n;
    }

    std::unique_ptr<testsupport::RomBundle> shaders;
    testsupport::ResourceTestScope resources;
    std::unique_ptr<testsupport::RomBundle> bundle;
    GrView view;
};

TEST_F(EffectLifecycleTest, LoadInstanceUpdateDrawAndRelease)
{
    const uint32_t livedBefore = gParticlePool.liveCount();
    ResourceRef burst;
    ASSERT_TRUE(gResourceManager.getResource(kBurst, burst));
    ASSERT_NE(asEffectDef(burst), nullptr);
    std::unique_ptr<EffectInst> inst = EffectInst::create(burst, translation(0, 0, 0));
    ASSERT_NE(inst->root, nullptr);
    ASSERT_EQ(inst->root->childCount, 2);
    ASSERT_NE(inst->root->children[0], nullptr);
    ASSERT_NE(inst->root->children[1], nullptr);
    EXPECT_EQ(emitterCount(*inst), 3);
    inst->restart();
    ASSERT_TRUE(inst->active);

    // Two seconds: births run up to a steady count of particles (4 a step for 30 steps, each).
    for (int i = 0; i < 120; ++i)
        frame(*inst);
    EXPECT_FALSE(inst->isFinished());
    const int live = liveParticles(*inst);
    EXPECT_GT(live, 150);
    EXPECT_LE(live, 400);
    EXPECT_EQ(gParticlePool.liveCount(), livedBefore + uint32_t(live));
    EXPECT_GT(drawCalls(), 0u);
    EXPECT_FALSE(gParticleBatch.active);
    // The sparks sit on the emitter: the centre of the screen is lit.
    EXPECT_NE(backBufferPixel(kWidth / 2, kHeight / 2) & 0xFFFFFF, 0u);

    // A further second: updating (births, motion, deaths) allocates nothing once the pool has its
    // blocks. The draws are counted apart: the GL driver under the stand-in mallocs inside its own
    // buffer uploads, so only the engine's part (the batches) is held to none, by the draw bench.
    gDX9Device.d3dDevice()->setCallLog(nullptr);
    size_t updateAllocations = 0;
    for (int i = 0; i < 60; ++i) {
        ASSERT_TRUE(gDX9Device.beginFrame());
        if (testsupport::AllocationCounter::available()) {
            testsupport::AllocationCounter counter;
            inst->update(kFrame);
            updateAllocations += counter.count();
        }
        inst->drawOpaque();
        inst->drawAlpha();
        ASSERT_TRUE(gDX9Device.endFrame());
    }
    EXPECT_EQ(updateAllocations, 0u);
    EXPECT_GT(liveParticles(*inst), 150);

    // Released: the particles go back to the pool and the definitions are no longer held.
    inst->release();
    EXPECT_TRUE(inst->isFinished());
    EXPECT_EQ(inst->root, nullptr);
    EXPECT_EQ(gParticlePool.liveCount(), livedBefore);
    inst.reset();
    ResourceBase* const container = burst.get();
    burst.release();
    EXPECT_FALSE(container->isReferenced());
    for (ResourceId leaf : {kSparks, kTrail}) {
        ResourceBase* const r = gResourceManager.findResource(leaf);
        if (r) {
            EXPECT_FALSE(r->isReferenced()) << leaf;
        }
    }
}

TEST_F(EffectLifecycleTest, AStoppedEmitterGoesWithItsParticlesAtTheNextUpdate)
{
    const uint32_t livedBefore = gParticlePool.liveCount();
    ResourceRef burst;
    ASSERT_TRUE(gResourceManager.getResource(kBurst, burst));
    std::unique_ptr<EffectInst> inst = EffectInst::create(burst, translation(0, 0, 0));
    inst->restart();
    for (int i = 0; i < 30; ++i)
        inst->update(kFrame);
    ASSERT_EQ(emitterCount(*inst), 3);
    EmitterInst* const sparks = inst->root->children[0];
    ASSERT_NE(sparks, nullptr);
    const int sparksLive = sparks->particleCount;
    ASSERT_GT(sparksLive, 0);

    sparks->stop();
    EXPECT_EQ(emitterCount(*inst), 3);  // nothing goes before the update
    inst->update(kFrame);
    EXPECT_EQ(emitterCount(*inst), 2);
    EXPECT_EQ(inst->root->children[0], nullptr);
    // Only the trail's particles are left in the pool.
    EXPECT_EQ(gParticlePool.liveCount(), livedBefore + uint32_t(inst->root->children[1]->particleCount));
    EXPECT_FALSE(inst->isFinished());
}

} // namespace
