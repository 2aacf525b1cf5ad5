// A world effect loaded by id from a bundle's ".emf" entry and a projectile carrying a
// flight effect, drawn through their render nodes in an alpha pass on the headless device:
// the particles' colour where each stands, the background elsewhere, and nothing in a pass
// that excludes the alpha group.
#include "Framework/ResourceManager.h"
#include "World/Projectile.h"
#include "World/SpatialDataMgr.h"
#include "World/TypedObjectPool.h"
#include "World/WorldBase.h"
#include "World/WorldEffect.h"
#include "World/WorldRenderPass.h"
#include "graphics/EffectInst.h"
#include "graphics/GrConfig.h"
#include "graphics/GrResourceTypes.h"
#include "graphics/GrView.h"
#include "graphics/ParticleRandom.h"
#include "tests/graphics/EffectTestSupport.h"
#include "tests/graphics/dx9/DX9DeviceTestSupport.h"
#include "tests/support/SharedShaderBundle.h"

#include <memory>

namespace {

using testsupport::EffectImageSpec;
namespace params = testsupport::emitterParams;

// Ten world steps advance an effect and a projectile, then two frames are drawn and read back to
// show what their render nodes leave on the target. The fixture first sets up the shaders, a
// two-entry resource bundle, a view that maps plainly to pixels, the config and the object pool.
// The test allocates from that pool, steps the world, creates the render objects and hands their
// nodes to frame(), which clears before it draws. The two frames differ only in the pass's
// excluded groups, so black where particles stood in the first is owed to the exclusion.
constexpr ResourceId kSpark = 0x9100;
constexpr ResourceId kTrail = 0x9101;
constexpr float kFrame = 1.0f / 60.0f;

class StepWorld : public WorldBase {
public:
    void setStepTime(float seconds) { stepTime_ = seconds; }
};

// White camera-facing particles, a fifth of a unit wide, that stay where they are born.
EffectImageSpec sparkSpec()
{
    EffectImageSpec spec;
    testsupport::storeU8(spec.params, params::kDrawKind, 0);
    testsupport::storeF32(spec.params, params::kRate, 2.0f);
    testsupport::storeU16(spec.params, params::kLifetime, 30);
    testsupport::storeU16(spec.params, params::kMaxParticles, 100);
    testsupport::storeF32(spec.params, params::kWidth, 0.4f);
    testsupport::storeF32(spec.params, params::kHeight, 0.4f);
    return spec;
}

class WorldEffectDeviceTest : public dx9test::DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        provideGraphicsResourceTypes();
        open();
        // A fixed seed gives the particles the same random sequence on each run, so the pixels
        // read back are repeatable.
        gParticleRandom.x = 12345;
        shaders = std::make_unique<testsupport::RomBundle>(testsupport::sharedShaderBundle(false));
        ASSERT_TRUE(gDX9Device.loadSharedResources());

        testsupport::BundleWriter writer;
        writer.addType("WispenFile", 17);
        // Both entries hold the same image and differ in id and name, so the effect and the
        // projectile draw alike.
        for (const auto& [id, stem] : {std::pair{kSpark, "spark"}, std::pair{kTrail, "trail"}}) {
            testsupport::BundleResource& r = writer.addResource(id, "WispenFile", testsupport::effectImage(sparkSpec()));
            r.folder = "fx";
            r.name = stem;
            r.extension = "emf";
        }
        bundle = std::make_unique<testsupport::RomBundle>(writer.build());
        ASSERT_TRUE(*bundle);

        // 16 pixels a unit, the camera 5 units back looking along +z.
        view.setViewport(GrViewport{0, 0, kWidth, kHeight, 0.0f, 1.0f});
        // The rectangle is 4 by 3 units with y = 1.5 at the top, which is why pixelAt() adds 2 to
        // x but subtracts y from 1.5.
        view.setOrthoRect(Point2(-2.0f, 1.5f), Point2(2.0f, -1.5f), 1.0f, 100.0f);
        XForm3 camera = effecttest::identity();
        camera.row[3].set(0, 0, -5);
        view.setCameraMatrix(camera);
        ASSERT_TRUE(gDX9Device.setView(&view));

        previousConfig = gGrConfig;
        // The global config points at the fixture's own, so the alpha group the test reads from it
        // is the one in force while drawing.
        gGrConfig = &config;
        ASSERT_TRUE(gTypedObjectPool.init(nullptr));
        gSpatialDataMgr->clear();
        world.setStepTime(kFrame);
    }
    void TearDown() override
    {
        // The pool goes first, while the world, the bundle and the device its objects may refer to
        // still exist; the shaders go only after the shared resources are released.
        gTypedObjectPool.shutdown();
        gSpatialDataMgr->clear();
        gGrConfig = previousConfig;
        // The view is a member and dies with the fixture, so the device must not keep it as
        // current.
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

    void frame(const WorldRenderPass& pass, RenderObject& a, RenderObject& b)
    {
        ASSERT_TRUE(gDX9Device.beginFrame());
        const platform::gpu::Rect whole{0, 0, kWidth, kHeight};
        // The clear is opaque black; pixelAt() masks off the top byte, so an untouched pixel reads
        // as 0.
        gDX9Device.clear(&whole, platform::gpu::clearFlags::Target | platform::gpu::clearFlags::ZBuffer,
                         0xFF000000u, 1.0f, 0);
        a.draw(pass);
        b.draw(pass);
        ASSERT_TRUE(gDX9Device.endFrame());
    }

    // The pixel of a point of the z = 0 plane.
    uint32_t pixelAt(float x, float y)
    {
        // For example, (1, -0.4) gives px = 3 * 16 = 48 and py = 1.9 * 16 = 30.4, cut to 30.
        const auto px = uint32_t((x + 2.0f) * 16.0f);
        const auto py = uint32_t((1.5f - y) * 16.0f);
        return backBufferPixel(px, py) & 0xFFFFFF;
    }

    std::unique_ptr<testsupport::RomBundle> shaders;
    testsupport::ResourceTestScope resources;
    std::unique_ptr<testsupport::RomBundle> bundle;
    GrView view;
    GrConfig config;
    GrConfig* previousConfig = nullptr;
    StepWorld world;
};

TEST_F(WorldEffectDeviceTest, AnEffectAndAFlyingProjectileDrawInTheAlphaPass)
{
    auto* effect = static_cast<WorldEffect*>(gTypedObjectPool.allocate(&WorldEffect::sClass));
    ASSERT_NE(effect, nullptr);
    world.addObject(effect);
    effect->setTransform(effecttest::translation(-1.0f, 0.5f, 0.0f));
    // The start request travels with the creation flags, so no start() call is needed before the
    // steps.
    ASSERT_TRUE(effect->createFromResourceId(kSpark, WorldEffect::kStartRequested));

    ResourceRef trail;
    ASSERT_TRUE(gResourceManager.getResource(kTrail, trail));
    auto* projectile = static_cast<Projectile*>(gTypedObjectPool.allocate(&Projectile::sClass));
    ASSERT_NE(projectile, nullptr);
    ProjectileParams flight;
    flight.maximumSpeed = 0.6f;  // a hundredth of a unit a step
    flight.acceleration = 0.0f;
    projectile->launch(Point3(1.0f, -0.5f, 0.0f), Point3(0, 1, 0), flight, trail, ResourceRef(), nullptr, nullptr,
                       0.0f);
    world.addObject(projectile);

    // Ten steps of 0.6 / 60 = 0.01 units along +y take the projectile from y = -0.5 to -0.4, where
    // its pixel is read later.
    for (int i = 0; i < 10; ++i)
        world.processObjects();
    ASSERT_TRUE(effect->getEffectFlags() & WorldEffect::kPlaying);
    ASSERT_NE(projectile->getFlightEffect(), nullptr);
    EXPECT_NEAR(projectile->getPosition().y, -0.4f, 1e-3f);
    // The render nodes are dereferenced below, so both objects must have their render objects by
    // then.
    ASSERT_TRUE(effect->createRenderObject());
    ASSERT_TRUE(projectile->createRenderObject());

    WorldRenderPass alpha;
    alpha.requiredGroups = config.defaultAlpha();
    alpha.excludedGroups = 0;
    frame(alpha, *effect->getRenderNode(), *projectile->getRenderNode());
    EXPECT_NE(pixelAt(-1.0f, 0.5f), 0u) << "the effect's particles";
    EXPECT_NE(pixelAt(1.0f, -0.4f), 0u) << "the projectile's flight effect";
    EXPECT_EQ(pixelAt(-1.8f, -1.3f), 0u) << "background";
    EXPECT_EQ(pixelAt(1.0f, 1.0f), 0u) << "background";
    EXPECT_EQ(pixelAt(0.0f, 0.0f), 0u) << "background";

    // The alpha group is now both required and excluded, and exclusion has to win. The nodes are
    // unchanged and the clear wipes the first frame, so a pixel left over from it cannot pass for
    // a new one.
    WorldRenderPass noAlpha = alpha;
    noAlpha.excludedGroups = config.defaultAlpha();
    frame(noAlpha, *effect->getRenderNode(), *projectile->getRenderNode());
    EXPECT_EQ(pixelAt(-1.0f, 0.5f), 0u);
    EXPECT_EQ(pixelAt(1.0f, -0.4f), 0u);
}

} // namespace
