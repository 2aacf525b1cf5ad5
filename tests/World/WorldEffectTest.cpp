// World effects without a device: the requests a process carries out, when an effect
// leaves the active list or frees itself, the culling of its emitters against the step's
// view records, its bounds in local space and its collision sphere.
#include "WorldTestSupport.h"

#include "Framework/ResourceManager.h"
#include "World/SpatialDataMgr.h"
#include "World/WCollisionInfo.h"
#include "World/WorldBase.h"
#include "World/WorldEffect.h"
#include "graphics/EffectInst.h"
#include "graphics/GrView.h"
#include "tests/graphics/EffectTestSupport.h"

#include <cmath>

namespace worldtest {
namespace {

using effecttest::makeEffect;
using effecttest::translation;

// Effects are driven either through world.processObjects(), where the world acts on the outcome of
// a step, or by calling process() directly, where the test sees the returned verdict itself.
// start() and stop() just set request flags, and a later process carries them out. The effect()
// helper hands out effects that are in the world but off the active list, so start() is what
// activates them. The culling and bounds tests skip the stepping: they write the root emitter's
// box and matrix by hand, then call cullEmitters() or updateBounds().
constexpr float kStep = 1.0f / 60.0f;

// Opens the base class's step length and step input to the tests, which fill in the view records
// that culling reads.
class ViewWorld : public WorldBase {
public:
    void setStepTime(float seconds) { stepTime_ = seconds; }
    WorldStepInput& input() { return stepInput_; }
};

// Counts the notifications the effect sends itself about its bounds.
class CountingEffect : public WorldEffect {
public:
    void onTransformChanged(void* source) override
    {
        // Notifications from other sources are passed on uncounted, so the counter isolates those
        // the effect raises about itself.
        if (source == this)
            ++boundsChanges;
        WorldEffect::onTransformChanged(source);
    }
    int boundsChanges = 0;

    // The subclass needs its own class record, since the pool must allocate its larger size and
    // run its constructor rather than WorldEffect's.
    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }
};

TypedObjectClass CountingEffect::sClass(int32_t(sizeof(CountingEffect)), &constructTypedObject<CountingEffect>,
                                        "TestCountingEffect", "WorldEffect");

// An effect that runs out two steps after its start: no particles, no loop.
ResourceRef shortEffect()
{
    return makeEffect([](EffectDefData& d) {
        d.emissionFlags = 0;
        d.params.duration = 2;
        d.params.maxParticles = 0;
    });
}

ResourceRef lastingEffect()
{
    // Duration and emission flags keep the helper's defaults; with no particles, the bounds a test
    // writes by hand are not disturbed by live ones.
    return makeEffect([](EffectDefData& d) { d.params.maxParticles = 0; });
}

class WorldEffectTest : public PoolTest {
protected:
    void SetUp() override
    {
        PoolTest::SetUp();
        gSpatialDataMgr->clear();
        gParticleRandom.x = 12345;
        world.setStepTime(kStep);
    }
    void TearDown() override
    {
        // The pool is torn down before the spatial data is cleared, the reverse of the order in
        // SetUp().
        PoolTest::TearDown();
        gSpatialDataMgr->clear();
    }

    // An effect in the world (inactive until started) built from the definition.
    template <class T = WorldEffect>
    T* effect(const ResourceRef& definition, const XForm3& transform = translation(0, 0, 0))
    {
        T* e = allocate<T>();
        EXPECT_NE(e, nullptr);
        world.addObject(e);
        // Adding an object to the world also makes it active, so that is undone here to let the
        // tests observe start() doing it.
        world.removeFromActiveList(e);
        // An empty reference skips create(), which leaves an effect with no instance.
        if (definition)
            e->create(definition, transform);
        return e;
    }

    void setView(int index, const Point3& eye, const Point3& target)
    {
        GrView view;
        view.setPerspective(1.5707964f, 1.0f, 100.0f, 1.0f);
        view.lookAt(eye, target, Point3(0, 1, 0));
        // Fills one record only; the caller must also set viewCount for the record to be
        // considered.
        world.input().views[index].frustum.build(view, view.nearZ(), view.farZ());
    }

    testsupport::ResourceTestScope resources;
    ViewWorld world;
};

TEST_F(WorldEffectTest, StartThenStopBeforeAProcessNeverPlays)
{
    WorldEffect* e = effect(lastingEffect());
    e->start();
    EXPECT_TRUE(e->hasFlags(WOF_ACTIVE));
    EXPECT_EQ(e->getEffectFlags(), WorldEffect::kStartRequested);
    // The start has not been carried out yet, so stop() just withdraws the request and does not
    // add one of its own.
    e->stop();
    EXPECT_EQ(e->getEffectFlags(), 0u) << "nothing playing to stop";
    EXPECT_EQ(e->process(), kProcessDeactivate);
    EXPECT_FALSE(e->getEffectFlags() & WorldEffect::kPlaying);
    EXPECT_FALSE(e->getInstance()->active);

    e->start();
    world.processObjects();
    EXPECT_TRUE(e->getEffectFlags() & WorldEffect::kPlaying);
    e->stop();
    // Once playing, stop() leaves the effect running and queues a request. The next step consumes
    // it and sets the root emitter's budget to 0, yet kPlaying stays set.
    EXPECT_EQ(e->getEffectFlags(), WorldEffect::kPlaying | WorldEffect::kStopRequested);
    world.processObjects();
    EXPECT_EQ(e->getEffectFlags(), WorldEffect::kPlaying) << "the stop is carried out";
    EXPECT_EQ(e->getInstance()->root->budget, 0);
}

TEST_F(WorldEffectTest, SpawnedAndStartedItIsFreedInTheStepThatFinishesIt)
{
    WorldEffect* e = WorldEffect::spawn(shortEffect(), translation(1, 2, 3));
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(e->hasFlags(WOF_IN_WORLD));
    EXPECT_TRUE(e->getEffectFlags() & WorldEffect::kFreeWhenDone);
    e->start();
    // The reference turns invalid when the object is freed, which lets the loop notice the end
    // without touching e.
    WorldObjectRef ref;
    ref.set(e);
    int steps = 0;
    bool finishedBefore = false;
    // Validity is tested first, so isDone() is never called on a freed effect; the limit of 100
    // ends the loop if the effect never finishes.
    while (ref.isValid() && steps < 100) {
        finishedBefore = e->isDone();
        world.processObjects();
        ++steps;
    }
    EXPECT_FALSE(ref.isValid());
    EXPECT_FALSE(finishedBefore) << "freed in the very step that finished the instance";
    EXPECT_GT(steps, 1);
}

TEST_F(WorldEffectTest, AnUnspawnedEffectDeactivatesWhenItRunsOut)
{
    WorldEffect* e = effect(shortEffect());
    e->start();
    int result = kProcessStay;
    int steps = 0;
    while (result == kProcessStay && steps < 100) {
        // Calling process() directly yields the verdict without the world acting on it. This
        // effect lacks kFreeWhenDone, so it asks to be deactivated rather than freed and can be
        // processed again below.
        result = e->process();
        ++steps;
    }
    EXPECT_EQ(result, kProcessDeactivate);
    EXPECT_FALSE(e->hasFlags(WOF_RENDERABLE));
    EXPECT_EQ(e->process(), kProcessDeactivate) << "idle again";
}

TEST_F(WorldEffectTest, WithoutADefinitionItIsFreedOnItsFirstStep)
{
    WorldEffect* e = effect(ResourceRef());
    e->start();
    WorldObjectRef ref;
    ref.set(e);
    world.processObjects();
    EXPECT_FALSE(ref.isValid());
}

TEST_F(WorldEffectTest, CreateFromResourceIdTakesOnlyEffectDefinitions)
{
    provideGraphicsResourceTypes();
    testsupport::BundleWriter writer;
    writer.addType("WispenFile", 17);
    writer.addType("Binary", 4096);
    testsupport::BundleResource& fx = writer.addResource(0x910, "WispenFile",
                                                         testsupport::effectImage(effecttest::plainSpec()));
    fx.folder = "fx";
    fx.name = "spark";
    fx.extension = "emf";
    writer.addResource(0x911, "Binary", testsupport::Bytes(16, 7));
    testsupport::RomBundle bundle(writer.build());
    ASSERT_TRUE(bundle);

    WorldEffect* e = effect(ResourceRef());
    EXPECT_FALSE(e->createFromResourceId(0x999, 1)) << "missing";
    EXPECT_FALSE(e->createFromResourceId(0x911, 1)) << "another kind";
    EXPECT_EQ(e->getInstance(), nullptr);
    // The flag word is not stored whole: of the 0x1B passed in, the result holds just 0x10 and the
    // start request.
    ASSERT_TRUE(e->createFromResourceId(0x910, 0x1 | 0x2 | 0x8 | 0x10));
    EXPECT_EQ(e->getEffectFlags(), 0x10u | WorldEffect::kStartRequested);
    ASSERT_NE(e->getInstance(), nullptr);
    EXPECT_NE(e->getInstance()->root, nullptr);
    // The effect is freed by hand, out of the world first, because the bundle its definition came
    // from is local to this test.
    world.removeObject(e);
    gTypedObjectPool.free(e);
}

TEST_F(WorldEffectTest, EmittersAreCulledAgainstTheViewRecords)
{
    WorldEffect* e = effect(lastingEffect());
    EmitterInst& emitter = *e->getInstance()->root;
    emitter.bounds.min.set(-1, -1, -1);
    emitter.bounds.max.set(1, 1, 1);
    XForm3 m = translation(0, 0, 10);
    // Scaling the matrix leaves its translation alone, so the centre stays at z = 10. The box's
    // half diagonal is sqrt(3) = 1.732, doubled by the scale to 3.4641.
    m.scale(2.0f);
    emitter.matrix = m;
    Point3 centre;
    float radius;
    WorldEffect::emitterCullSphere(emitter, centre, radius);
    EXPECT_NEAR(radius, 3.4641016f, 1e-5f);
    EXPECT_EQ(centre.z, 10.0f);

    {
        SCOPED_TRACE("no view record: nothing is culled");
        // The bit is set beforehand so that the check proves cullEmitters() clears it, not merely
        // that it leaves it unset.
        emitter.stateC |= WorldEffect::kEmitterCulled;
        world.input().viewCount = 0;
        e->cullEmitters();
        EXPECT_FALSE(emitter.stateC & WorldEffect::kEmitterCulled);
    }
    // Both look down, away from it.
    setView(0, Point3(0, 0, 0), Point3(0, 0, -10));
    setView(1, Point3(5, 0, 0), Point3(5, 0, -10));
    world.input().viewCount = 2;
    e->cullEmitters();
    EXPECT_TRUE(emitter.stateC & WorldEffect::kEmitterCulled) << "behind both";
    // One view that sees the sphere is enough to keep the emitter, even though the first still
    // faces away.
    setView(1, Point3(0, 0, 0), Point3(0, 0, 10));
    e->cullEmitters();
    EXPECT_FALSE(emitter.stateC & WorldEffect::kEmitterCulled) << "the second sees it";

    // Turning the second view away again recreates the setting in which the emitter was culled, so
    // each case below escapes through its own exemption.
    setView(1, Point3(5, 0, 0), Point3(5, 0, -10));
    struct Case {
        const char* name;
        uint32_t stateC, stateD;
        uint8_t drawKind;
    };
    const Case never[] = {
        {"strips", 0, 0, WorldEffect::kStripDrawKind},
        {"space flag 0x20000", 0, WorldEffect::kEmitterNeverCulledSpace, 4},
        {"suspended by 0x10", WorldEffect::kEmitterSkipsCulling, 0, 4},
    };
    for (const Case& c : never) {
        SCOPED_TRACE(c.name);
        emitter.stateC = c.stateC | WorldEffect::kEmitterCulled;
        emitter.stateD = c.stateD;
        emitter.drawKind = c.drawKind;
        e->cullEmitters();
        EXPECT_FALSE(emitter.stateC & WorldEffect::kEmitterCulled);
    }
}

TEST_F(WorldEffectTest, BoundsAreTheCullSphereInLocalSpace)
{
    auto* e = effect<CountingEffect>(lastingEffect(), translation(3, 0, 0));
    EmitterInst& emitter = *e->getInstance()->root;
    emitter.bounds.min.set(-2, 0, 0);
    emitter.bounds.max.set(2, 0, 0);
    emitter.matrix = translation(5, 0, 0);
    // Creating the effect may already have sent notifications, so the count restarts here.
    e->boundsChanges = 0;
    e->updateBounds();
    // The emitter's sphere is centred at world x = 5 and the effect stands at x = 3, giving a
    // local centre of 2; half the box's width of 4 gives the radius.
    EXPECT_EQ(e->getBoundsCentre().x, 2.0f);
    EXPECT_EQ(e->getBoundsCentre().y, 0.0f);
    EXPECT_EQ(e->getBoundsRadius(), 2.0f);
    EXPECT_TRUE(e->hasFlags(WOF_RENDERABLE));
    EXPECT_EQ(e->boundsChanges, 1);
    e->updateBounds();
    EXPECT_EQ(e->boundsChanges, 1) << "unchanged: no second notification";

    // An emptied instance must also reset the radius and drop the renderable flag, or stale bounds
    // would outlive the emitters.
    e->getInstance()->clear();
    e->updateBounds();
    EXPECT_FALSE(e->hasFlags(WOF_RENDERABLE)) << "nothing left to draw";
    EXPECT_EQ(e->getBoundsRadius(), 0.0f);
}

TEST_F(WorldEffectTest, TheScaleReachesTheInstanceTransform)
{
    WorldEffect* e = effect(lastingEffect(), translation(1, 0, 0));
    e->setScale(Point3(2, 1, 1));
    e->start();
    // The emitter's matrix is read after a step with the effect started. The scale stretches the x
    // axis to 2 but not the position, which stays at x = 1.
    world.processObjects();
    const XForm3& m = e->getInstance()->root->matrix;
    EXPECT_EQ(m.row[0].x, 2.0f);
    EXPECT_EQ(m.row[1].y, 1.0f);
    EXPECT_EQ(m.row[3].x, 1.0f);
}

TEST_F(WorldEffectTest, SetupCollisionInfo)
{
    WorldEffect* e = effect(lastingEffect());
    e->setupCollisionInfo(1.5f);
    ASSERT_NE(e->getCollisionInfo(), nullptr);
    EXPECT_EQ(e->getCollisionInfo()->getKind(), 0);
    EXPECT_EQ(e->getCollisionInfo()->getBoundingRadius(), 1.5f);
    EXPECT_TRUE(e->hasFlags(WOF_SOLID));
    // A radius of zero removes the existing collision info instead of making an empty sphere.
    e->setupCollisionInfo(0.0f);
    EXPECT_EQ(e->getCollisionInfo(), nullptr);
}

TEST_F(WorldEffectTest, TheGroupOverloadStandsForBothContentWords)
{
    WorldEffect* e = effect(lastingEffect());
    // Both words are taken before the overload is set, to compare against once it is lifted.
    const uint32_t groups = e->getInstance()->getRenderGroups();
    const uint32_t common = e->getInstance()->getCommonGroups();
    e->setGroupOverloadMask(0x40);
    EXPECT_EQ(e->renderObject().contentGroups, 0x40u);
    EXPECT_EQ(e->renderObject().contentExcludedGroups, 0x40u);
    // Zero means no overload, not an empty group set: the instance's two separate words come back.
    e->setGroupOverloadMask(0);
    EXPECT_EQ(e->renderObject().contentGroups, groups);
    EXPECT_EQ(e->renderObject().contentExcludedGroups, common);
}

} // namespace
} // namespace worldtest
