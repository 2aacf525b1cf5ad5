// Projectiles in a world of objects with script instances: the launch's draws from the
// world's seed word and its frame, the flight step under acceleration, gravity and homing,
// the two path queries with the owner counting as nothing, the damage message and the
// owner's outcome messages, and when the projectile leaves the world.
#include "ScriptedWorld.h"

#include "World/Projectile.h"
#include "World/SpatialDataMgr.h"
#include "World/WCollisionInfo.h"
#include "World/WorldBase.h"
#include "World/WorldMessageData.h"
#include "graphics/EffectInst.h"
#include "tests/graphics/EffectTestSupport.h"

#include <cmath>
#include <optional>
#include <vector>

namespace worldtest {
namespace {

// Sixty steps make one second, which the expected positions below rely on.
constexpr float kStep = 1.0f / 60.0f;

// Lets a test set the step length directly, so a flight comes out the same on each run.
class StepWorld : public WorldBase {
public:
    void setStepTime(float seconds) { stepTime_ = seconds; }
};

// A sphere-shaped object that records what reaches it and answers damage with `reply`
// when set.
class Target : public WorldObject {
public:
    void init(const PropertySet* templateSet) override { initFromTemplate(templateSet); }
    int onMessage(WorldMessageData* message) override
    {
        // The three lists grow together, so one index refers to the same message in each of them.
        ids.push_back(message->id);
        objects.push_back(message->object);
        senders.push_back(message->sender);
        if (auto* damage = dynamic_cast<DamageMessageData*>(message)) {
            // The copy is taken before the reply is written, so lastDamage.intValue shows what the
            // sender put there and not this object's answer.
            lastDamage = *damage;
            if (reply)
                damage->intValue = *reply;
        }
        return 0;
    }
    void shape(float radius, const Point3& position)
    {
        // Starts from identity, so an earlier placement leaves nothing behind. Row 3 of the
        // transform holds the position.
        XForm3 t;
        t.setIdentity();
        t.row[3] = position;
        setTransform(t);
        // The old info is deleted before its replacement is set, which lets a test call shape()
        // again to move or resize an object. On the first call there may be none, and deleting
        // null does nothing.
        delete getCollisionInfo();
        // The info gets the address of this object's own transform_, so it must not be used after
        // the object is gone.
        auto* info = new WCollisionInfo(&transform_);
        Sphere sphere;
        // The sphere stores the squared radius: 0.5 becomes 0.25.
        sphere.radius2 = radius * radius;
        info->setSphere(sphere, true);
        setCollisionInfo(info);
    }

    std::vector<int32_t> ids;
    std::vector<TScriptedObject*> objects;
    std::vector<TScriptedObject*> senders;
    // Empty means the message's intValue is left as it came, which differs from replying 0.
    std::optional<int> reply;
    DamageMessageData lastDamage;

    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }
};

TypedObjectClass Target::sClass(int32_t(sizeof(Target)), &constructTypedObject<Target>, "TestTarget", "WorldObject");

void expectPoint(const Point3& p, float x, float y, float z, float tolerance = 2e-5f)
{
    // With a tolerance of 0 the check passes only for equal values.
    EXPECT_NEAR(p.x, x, tolerance);
    EXPECT_NEAR(p.y, y, tolerance);
    EXPECT_NEAR(p.z, z, tolerance);
}

class ProjectileTest : public ScriptedWorld {
protected:
    void SetUp() override
    {
        ScriptedWorld::SetUp();
        // The spatial data is global, so it is cleared before and after each test. A leftover
        // object could otherwise stand in a later test's path.
        gSpatialDataMgr->clear();
        world.setStepTime(kStep);
    }
    void TearDown() override
    {
        ScriptedWorld::TearDown();
        gSpatialDataMgr->clear();
    }

    // A target in the world: scripted (an instance of "Quiet") or not, with the flags.
    Target* target(const Point3& position, bool scripted, uint32_t flags = 0, float radius = 0.5f)
    {
        Target* t = scripted ? make<Target>("Mute") : allocate<Target>();
        // An ASSERT cannot be used here, because it returns without a value and this function
        // returns a pointer.
        EXPECT_NE(t, nullptr);
        if (!scripted)
            t->init(nullptr);
        EXPECT_EQ(t->getScriptInstance() != nullptr, scripted);
        t->setFlagsWord(t->getFlags() | flags);
        // Shape and position are set before the object joins the world, so it is never there
        // without them.
        t->shape(radius, position);
        world.addObject(t);
        return t;
    }

    Projectile* launch(const Point3& start, const Point3& direction, const ProjectileParams& params,
                       WorldObject* owner = nullptr, WorldObject* aim = nullptr, float turnRate = 0.0f,
                       const ResourceRef& flight = {}, const ResourceRef& impact = {})
    {
        auto* p = allocate<Projectile>();
        EXPECT_NE(p, nullptr);
        p->launch(start, direction, params, flight, impact, owner, aim, turnRate);
        world.addObject(p);
        return p;
    }

    // Params that keep a projectile without effects alive.
    static ProjectileParams lasting()
    {
        ProjectileParams params;
        // Without this flag, a projectile that has no effects is removed by the world on its first
        // step.
        params.launchFlags = ProjectileParams::kOutliveFlight;
        return params;
    }

    static bool alive(const WorldObjectRef& ref) { return ref.isValid(); }

    StepWorld world;
};

TEST_F(ProjectileTest, ConstructionDefaults)
{
    auto* p = allocate<Projectile>();
    const ProjectileParams& params = p->getParams();
    EXPECT_EQ(params.launchFlags, 0u);
    EXPECT_EQ(params.acceleration, 1e8f);
    EXPECT_EQ(params.lifetime, 10000.0f);
    EXPECT_EQ(params.maximumSpeed, 200.0f);
    EXPECT_EQ(params.speedFactor, 1.0f);
    EXPECT_EQ(params.anyOfMask, 1u);
    EXPECT_EQ(params.excludedMask, 0u);
    EXPECT_EQ(p->getCollisionMask(0), 0u);
    EXPECT_EQ(p->getCollisionMask(1), ~0u);
    // It never joined the world, so the test itself hands it back to the pool.
    gTypedObjectPool.free(p);
}

TEST_F(ProjectileTest, LaunchDrawsPhaseAndSpreadFromTheSeedWord)
{
    // The reset puts a known seed word in place, and the exact numbers below depend on it.
    world.reset();
    ASSERT_EQ(world.getRandomSeed(), 0xbabefaceu);
    ProjectileParams params = lasting();
    params.launchFlags |= ProjectileParams::kSpread;
    Projectile* p = launch(Point3(), Point3(1, 0, 0), params);
    // The phase is the first draw scaled to a full turn: 1346652714 / 2147483647 is about
    // 0.627084, and times 2 pi that is 3.940085.
    EXPECT_NEAR(p->getPhase(), 3.940085f, 1e-5f);
    // The spread tilts +X by about 13.7 degrees, and the result still has length 1.
    expectPoint(p->getDirection(), 0.9716994f, -0.0873026f, 0.2194962f);

    // The first draw alone, on a fresh reset.
    world.reset();
    EXPECT_EQ(world.nextRandomSeed(), 1346652714u);
}

TEST_F(ProjectileTest, LaunchFramesTheDirection)
{
    struct Case {
        const char* name;
        Point3 direction;
        Point3 y, x, z;
    };
    // Row 1 of the frame is the flight direction, and z is x cross y: (0, -1, 0) x (1, 0, 0) = (0,
    // 0, 1). The vertical cases match a nudge of 0.001 in x before normalising: (0.001, 0, -4)
    // divided by its length gives (0.00025, 0, -1). A zero direction falls back to +X.
    const Case cases[] = {
        {"straight up", Point3(0, 0, 1), Point3(0.0009999996f, 0, 0.9999995f), Point3(0, 1, 0),
         Point3(0.9999995f, 0, -0.0009999996f)},
        {"along +X", Point3(1, 0, 0), Point3(1, 0, 0), Point3(0, -1, 0), Point3(0, 0, 1)},
        {"a long vector is normalised", Point3(30, 0, 0), Point3(1, 0, 0), Point3(0, -1, 0), Point3(0, 0, 1)},
        {"straight down, 4 long", Point3(0, 0, -4), Point3(0.00025f, 0, -1), Point3(0, -1, 0),
         Point3(1, 0, 0.00025f)},
        {"zero", Point3(0, 0, 0), Point3(1, 0, 0), Point3(0, -1, 0), Point3(0, 0, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Projectile* p = launch(Point3(1, 2, 3), c.direction, lasting());
        const XForm3& t = p->getTransform();
        expectPoint(t.row[1], c.y.x, c.y.y, c.y.z);
        expectPoint(t.row[0], c.x.x, c.x.y, c.x.z);
        expectPoint(t.row[2], c.z.x, c.z.y, c.z.z);
        expectPoint(t.row[3], 1, 2, 3);
        EXPECT_NEAR(p->getDirection().length(), 1.0f, 1e-6f);
        EXPECT_TRUE(p->hasFlags(WOF_RENDERABLE));
    }
}

TEST_F(ProjectileTest, FlightUnderAccelerationAndGravity)
{
    struct Case {
        const char* name;
        float maximum, acceleration;
        Point3 position;
        float vx;
    };
    // The fall of 4.986748 shows that each step changes the velocity before it moves: the pulls
    // add up to 1 + 2 + ... + 60 = 1830, and 9.81 * 1830 / 3600 is 4.98675. Moving first would
    // give less. A negative vx means the horizontal speed is not checked.
    const Case cases[] = {
        {"speed 10 falls while its horizontal speed stays", 200.0f, 0.0f, Point3(10.00001f, 0, -4.986748f),
         9.999998f},
        {"maximum 10 clamps the falling speed", 10.0f, 0.0f, Point3(8.73274f, 0, -4.368522f), -1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectileParams params = lasting();
        params.maximumSpeed = c.maximum;
        // Makes both cases start at speed 10: 200 * 0.05 in the first and 10 * 1 in the second.
        params.speedFactor = 0.05f * 200.0f / c.maximum;
        params.acceleration = c.acceleration;
        params.gravityFactor = 1.0f;
        Projectile* p = launch(Point3(), Point3(1, 0, 0), params);
        for (int i = 0; i < 60; ++i)
            ASSERT_EQ(p->process(), kProcessStay);
        expectPoint(p->getPosition(), c.position.x, c.position.y, c.position.z, 2e-4f);
        if (c.vx >= 0.0f) {
            EXPECT_NEAR(p->getVelocity().x, c.vx, 2e-4f);
        }
        // The clamp comes before gravity's pull of the step.
        EXPECT_LE(p->getSpeed(), c.maximum + kStep * Projectile::kGravity);
    }
    {
        SCOPED_TRACE("the default acceleration reaches the maximum on the first step");
        ProjectileParams params = lasting();
        // The projectile starts at rest. One step at the default acceleration of 1e8 would add far
        // more than 200, so the clamp decides the speed, and the same step already moves it 200 /
        // 60, about 3.33 units.
        params.speedFactor = 0.0f;
        Projectile* p = launch(Point3(), Point3(1, 0, 0), params);
        EXPECT_EQ(p->getSpeed(), 0.0f);
        p->process();
        EXPECT_EQ(p->getSpeed(), 200.0f);
        expectPoint(p->getPosition(), 200.0f * kStep, 0, 0, 1e-4f);
    }
}

TEST_F(ProjectileTest, HomingTurnsByTheRateTowardTheTarget)
{
    Target* aim = target(Point3(0, 100, 0), false, 0);
    struct Case {
        const char* name;
        float rate;
        Point3 direction;
    };
    // A turn moves the direction along the straight line to the desired one and then normalises.
    // At 1 rad/s a step covers 1/60 of the distance sqrt(2) between +X and +Y, giving (0.988215,
    // 0.011785), normalised to (0.9999289, 0.0119248). At 120 the step is 2, longer than sqrt(2),
    // so the desired direction is taken as it is.
    const Case cases[] = {
        {"1 rad/s", 1.0f, Point3(0.9999289f, 0.0119248f, 0)},
        {"0 never turns", 0.0f, Point3(1, 0, 0)},
        {"a step's turn beyond the difference gives the desired direction", 120.0f, Point3(0, 1, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectileParams params = lasting();
        params.anyOfMask = 0;  // the flight meets nothing
        // The speed is 0.02, so the projectile hardly leaves the origin and the target stays in
        // the +Y direction.
        params.speedFactor = 0.0001f;
        params.acceleration = 0.0f;
        Projectile* p = launch(Point3(), Point3(1, 0, 0), params, nullptr, aim, c.rate);
        p->process();
        expectPoint(p->getDirection(), c.direction.x, c.direction.y, c.direction.z, 1e-5f);
    }
}

// 10 units a step along +X from the origin.
ProjectileParams fast()
{
    ProjectileParams params;
    params.launchFlags = ProjectileParams::kOutliveFlight;
    params.maximumSpeed = 600.0f;
    params.damageAmount = 7.5f;
    params.damageType = 3;
    return params;
}

TEST_F(ProjectileTest, TheOwnerFirstOnThePathIsNothingThatStep)
{
    // Both spheres lie within the first step's 10 units, the owner's surface at 2.5 and the
    // other's at 5.5. The owner is met first, and the step does not go on to look behind it.
    Target* owner = target(Point3(3, 0, 0), true, 0);
    Target* behind = target(Point3(6, 0, 0), true, 0);
    Projectile* p = launch(Point3(), Point3(1, 0, 0), fast(), owner);
    EXPECT_EQ(p->process(), kProcessStay);
    EXPECT_TRUE(behind->ids.empty());
    EXPECT_TRUE(owner->ids.empty());
    EXPECT_FALSE(p->getState() & Projectile::kHasHit);
    expectPoint(p->getPosition(), 10, 0, 0, 1e-3f);

    // Without the owner in the way the same target is hit.
    owner->shape(0.5f, Point3(0, 50, 0));
    // A new projectile is needed, since the first has already flown past the target to x = 10.
    Projectile* q = launch(Point3(), Point3(1, 0, 0), fast(), owner);
    q->process();
    EXPECT_EQ(behind->ids, (std::vector<int32_t>{Projectile::kDamageMessage}));
    EXPECT_TRUE(q->getState() & Projectile::kHasHit);
}

TEST_F(ProjectileTest, AWallWithoutScriptStopsItAnObjectWithoutScriptDoesNot)
{
    Target* post = target(Point3(3, 0, 0), false, 0);
    Projectile* through = launch(Point3(), Point3(1, 0, 0), fast());
    through->process();
    EXPECT_FALSE(through->getState() & Projectile::kHasHit) << "the object query alone";
    EXPECT_TRUE(post->ids.empty());

    // The same object now also counts for the level geometry query, which does not need a script
    // instance to stop the projectile.
    post->setFlags(WOF_SCENE_COLLIDABLE);
    const ResourceRef trail = effecttest::makeEffect([](EffectDefData& d) { d.params.maxParticles = 0; });
    Projectile* stopped = launch(Point3(), Point3(1, 0, 0), fast(), nullptr, nullptr, 0.0f, trail);
    ASSERT_NE(stopped->getFlightEffect(), nullptr);
    stopped->process();
    EXPECT_TRUE(stopped->getState() & Projectile::kHasHit);
    EXPECT_EQ(stopped->getFlightEffect()->root->budget, 0) << "the flight effect is killed";
    // After the hit the projectile no longer moves, so the position must be exactly equal one step
    // later.
    const Point3 after = stopped->getPosition();
    stopped->process();
    expectPoint(stopped->getPosition(), after.x, after.y, after.z, 0.0f);
}

TEST_F(ProjectileTest, RepliesReachTheOwnerAsOutcomeMessages)
{
    struct Case {
        std::optional<int> reply;
        std::vector<int32_t> ownerIds;
    };
    // Replies 0, 1 and 2 become messages 11, 12 and 13 to the owner. With no reply, or with a
    // value outside that range such as 3, the owner hears nothing.
    const Case cases[] = {{0, {11}}, {1, {12}}, {2, {13}}, {std::nullopt, {}}, {3, {}}};
    Target* owner = target(Point3(0, 50, 0), false, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply ? *c.reply : -1);
        // The owner is shared by the cases, so its records are emptied before each one.
        owner->ids.clear();
        owner->objects.clear();
        Target* hitOne = target(Point3(4, 0, 0), true, 0);
        hitOne->reply = c.reply;
        Projectile* p = launch(Point3(), Point3(1, 0, 0), fast(), owner);
        p->process();
        EXPECT_EQ(owner->ids, c.ownerIds);
        for (TScriptedObject* o : owner->objects) {
            EXPECT_EQ(o, hitOne);
        }
        // The struck object must go before the next case places its own at the same spot. It
        // leaves the world before its memory returns to the pool.
        world.removeObject(hitOne);
        gTypedObjectPool.free(hitOne);
    }
}

TEST_F(ProjectileTest, TheDamageRecord)
{
    Target* owner = target(Point3(0, 50, 0), false, 0);
    Target* hitOne = target(Point3(4, 0, 0), true, 0);
    Projectile* p = launch(Point3(), Point3(1, 0, 0), fast(), owner);
    p->process();
    ASSERT_EQ(hitOne->ids, (std::vector<int32_t>{10}));
    const DamageMessageData& d = hitOne->lastDamage;
    // The damage names the owner as its sender, not the projectile.
    EXPECT_EQ(d.sender, owner);
    EXPECT_EQ(d.object, nullptr);
    EXPECT_TRUE(d.text.empty());
    EXPECT_EQ(d.amount, 7.5f);
    EXPECT_EQ(d.damageType, 3);
    // The contact point lies on the sphere's near surface, 4 - 0.5 = 3.5.
    expectPoint(d.position, 3.5f, 0, 0, 1e-3f);
    expectPoint(d.direction, 1, 0, 0);
    expectPoint(d.normal, 0, 0, 0, 0.0f);
    EXPECT_EQ(d.reactionLevel, 0);
    EXPECT_EQ(d.knockbackSpeed, 5.0f);
    EXPECT_EQ(d.intValue, -1) << "left alone";
}

TEST_F(ProjectileTest, UnarmedOnlyLevelGeometryIsMet)
{
    ProjectileParams params = fast();
    // One second is 60 steps, so the projectile is still unarmed in both steps of this test.
    params.armingTime = 1.0f;
    Target* body = target(Point3(4, 0, 0), true, 0);
    Projectile* p = launch(Point3(), Point3(1, 0, 0), params);
    p->process();
    EXPECT_TRUE(body->ids.empty());
    EXPECT_FALSE(p->getState() & Projectile::kHasHit);

    // The second step covers x from 10 to 20 and reaches this sphere's surface at 13.5. Being
    // unarmed does not hold back the damage message to level geometry.
    Target* wall = target(Point3(14, 0, 0), true, WOF_SCENE_COLLIDABLE);
    p->process();
    EXPECT_EQ(wall->ids, (std::vector<int32_t>{10}));
    EXPECT_TRUE(p->getState() & Projectile::kHasHit);
}

TEST_F(ProjectileTest, WhenItEnds)
{
    {
        SCOPED_TRACE("no effects, 0x10 clear: removed on the first step");
        WorldObjectRef ref;
        // A reference is kept instead of the pointer, because the object may be gone after the
        // step. The removal is done by the world's processObjects(), so these cases do not call
        // process() directly.
        ref.set(launch(Point3(), Point3(1, 0, 0), ProjectileParams()));
        world.processObjects();
        EXPECT_FALSE(alive(ref));
    }
    {
        SCOPED_TRACE("0x10: at its lifetime");
        ProjectileParams params = lasting();
        // At 60 steps a second the age is about 0.083 after five steps and 0.1 after six, so the
        // sixth is the first to pass 0.095. The empty mask below keeps a hit from ending the
        // flight earlier.
        params.lifetime = 0.095f;
        params.anyOfMask = 0;
        WorldObjectRef ref;
        ref.set(launch(Point3(), Point3(1, 0, 0), params));
        int steps = 0;
        while (alive(ref) && steps < 100) {
            world.processObjects();
            ++steps;
        }
        EXPECT_EQ(steps, 6) << "age 0.095 passed in the sixth step";
    }
    {
        SCOPED_TRACE("after a hit, once the impact effect is done, also with 0x10");
        target(Point3(4, 0, 0), true, WOF_SCENE_COLLIDABLE);
        // An impact effect of limited duration without particles finishes by itself, which the
        // removal waits for.
        const ResourceRef impact = effecttest::makeEffect([](EffectDefData& d) {
            d.emissionFlags = 0;
            d.params.duration = 2;
            d.params.maxParticles = 0;
        });
        Projectile* p = launch(Point3(), Point3(1, 0, 0), fast(), nullptr, nullptr, 0.0f, {}, impact);
        WorldObjectRef ref;
        ref.set(p);
        world.processObjects();
        ASSERT_TRUE(alive(ref));
        ASSERT_TRUE(p->getState() & Projectile::kHasHit);
        ASSERT_NE(p->getImpactEffect(), nullptr);
        int steps = 0;
        bool doneSeen = false;
        while (alive(ref) && steps < 1000) {
            // Read before each step, while the loop condition has just shown the projectile to be
            // alive. If the last reading were true, the projectile would have outlived its
            // finished effect by a step.
            doneSeen = p->getImpactEffect()->isFinished();
            world.processObjects();
            ++steps;
        }
        EXPECT_FALSE(alive(ref));
        EXPECT_LT(steps, 1000);
        EXPECT_FALSE(doneSeen) << "removed in the step that found the effect done";
    }
}

TEST_F(ProjectileTest, AZeroLengthPathMeetsNothing)
{
    // The start point lies inside this sphere, so it is the lack of movement that keeps the
    // projectile from hitting, not distance.
    target(Point3(0, 0, 0), true, WOF_SCENE_COLLIDABLE);
    ProjectileParams params = lasting();
    params.speedFactor = 0.0f;
    params.acceleration = 0.0f;
    Projectile* p = launch(Point3(), Point3(1, 0, 0), params);
    EXPECT_EQ(p->process(), kProcessStay);
    EXPECT_FALSE(p->getState() & Projectile::kHasHit);
}

TEST_F(ProjectileTest, ATemplateOnlyKeepsItsTemplate)
{
    auto* p = allocate<Projectile>();
    // Only init() runs here, without launch() or addObject(), so neither the in-world nor the
    // active flag may be set.
    p->init(templateNamed("Mute"));
    EXPECT_FALSE(p->hasFlags(WOF_IN_WORLD | WOF_ACTIVE));
    EXPECT_EQ(p->getTemplate(), templateNamed("Mute"));
    gTypedObjectPool.free(p);
}

} // namespace
} // namespace worldtest
