// Projectiles and world effects through their script types: a launch's arguments reaching
// the projectile, the seed word it draws, a full pool and arguments that are not finite;
// effects made on their object or spawned at the origin, stopped, killed and read, with
// resources of another kind counting as not loaded.
#include "World/ProjectileInterface.h"

#include "Framework/Random.h"
#include "World/Projectile.h"
#include "World/WCollisionInfo.h"
#include "World/WorldEffect.h"
#include "World/WorldEffectInterface.h"
#include "World/WorldObjectInterface.h"
#include "parser/PropertyBookInterface.h"
#include "tests/World/PlacedTypesWorld.h"

#include <limits>
#include <vector>

namespace worldtest {
namespace {

using P = ProjectileInterface;
using F = WorldEffectInterface;
// Feeds the launch a position that is not finite.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

class ProjectileTypes : public PlacedTypesTest {
protected:
    int objectCount() const
    {
        int n = 0;
        for (WorldObject* o = world.objectList().first; o; o = o->getNextInWorld())
            ++n;
        return n;
    }
    // "createAndLaunch" with the arguments of the case, spread and position as given.
    void launch(P& value, int32_t spread, const Point3& position = Point3(0, 0, 1), float radius = 0.25f)
    {
        // Most numbers differ so that a swapped argument shows up: 50 is read back as
        // maximumSpeed, 5 as lifetime, 10 as damageAmount, 3 as damageType, 2.0 as turnRate, and
        // 0x8 and 0x400 as the two masks. The direction (3, 4, 0) has length 5, so it also shows
        // whether the launch normalises it.
        calls.call(value, P::kCreateAndLaunch, PPoint3(position.x, position.y, position.z), PPoint3(3, 4, 0),
                   PFloat(radius), PFloat(50), PFloat(1), PFloat(5), PFloat(10), PInt(int32_t(kEffectId)),
                   PInt(int32_t(kBlobId)), Bound<WorldObjectInterface>(owner), Bound<WorldObjectInterface>(target),
                   PInt(spread), PInt(1), PInt(9), PInt(3), PFloat(2.0f), PInt(0x8), PInt(0x400));
    }
    void SetUp() override
    {
        PlacedTypesTest::SetUp();
        // Owner and target exist before a test takes its first objectCount(), so they are not
        // mistaken for something a launch added.
        owner = make<WorldEffect>();
        target = make<WorldEffect>();
    }
    static uint32_t advanced(uint32_t seed, int times)
    {
        // Each round seeds a new generator with the previous result, the way a draw replaces the
        // world's seed word. Zero rounds give the seed back unchanged.
        for (int i = 0; i < times; ++i) {
            ParkMillerRandom generator(seed);
            seed = generator.next();
        }
        return seed;
    }

    WorldObject* owner = nullptr;
    WorldObject* target = nullptr;
};

TEST_F(ProjectileTypes, TheLaunchArgumentsReachTheProjectile)
{
    P value;
    // The count and the seed must be read before the launch, since it changes both.
    const int before = objectCount();
    const uint32_t seed = world.getRandomSeed();
    launch(value, 0);
    Projectile* projectile = value.getProjectile();
    ASSERT_NE(projectile, nullptr);
    EXPECT_EQ(objectCount(), before + 1);
    // A launch without spread costs exactly one draw. More or fewer would shift the later draws
    // from the same seed word.
    EXPECT_EQ(world.getRandomSeed(), advanced(seed, 1));
    EXPECT_EQ(projectile->getState(), ProjectileParams::kLob);
    // The direction normalises to (0.6, 0.8, 0), and speed 50 times factor 1 gives about (30, 40,
    // 0). The expected values carry the float rounding of that division.
    const Point3 v = calls.pointResult(value, P::kGetVelocity, Point3());
    EXPECT_FLOAT_EQ(v.x, 29.9999981f);
    EXPECT_FLOAT_EQ(v.y, 39.9999962f);
    EXPECT_EQ(v.z, 0.0f);
    EXPECT_EQ(calls.floatResult(value, P::kGetRadius, -7), 0.25f);
    const ProjectileParams& params = projectile->getParams();
    EXPECT_EQ(params.damageAmount, 10.0f);
    EXPECT_EQ(params.acceleration, 0.0f);
    EXPECT_EQ(params.gravityFactor, 1.0f);
    EXPECT_EQ(params.lifetime, 5.0f);
    EXPECT_EQ(params.maximumSpeed, 50.0f);
    EXPECT_EQ(params.speedFactor, 1.0f);
    EXPECT_EQ(params.armingTime, 0.0f);
    EXPECT_EQ(params.turnRate, 2.0f);
    EXPECT_EQ(params.damageType, 3);
    EXPECT_EQ(params.anyOfMask, 0x8u);
    EXPECT_EQ(params.excludedMask, 0x400u);
    EXPECT_NE(projectile->getFlightEffect(), nullptr) << "the effect id";

    // No template: an unbound set.
    PropertySetInterface set;
    calls.run(value, P::kGetPropset, set);
    EXPECT_EQ(set.getSet(), nullptr);
    // The first argument is the mask that starts as all bits.
    EXPECT_EQ(projectile->getCollisionMask(0), 0u);
    EXPECT_EQ(projectile->getCollisionMask(1), 0xFFFFFFFFu);
    calls.call(value, P::kSetCollisionFlags, PInt(0x30), PInt(0x5));
    EXPECT_EQ(projectile->getCollisionMask(1), 0x30u);
    EXPECT_EQ(projectile->getCollisionMask(0), 0x5u);

    // Spread draws three more.
    P spread;
    // Read again because the first launch has already moved the seed word on. Four draws are then
    // expected: the one each launch takes plus three for the spread.
    const uint32_t again = world.getRandomSeed();
    launch(spread, 1);
    ASSERT_NE(spread.getProjectile(), nullptr);
    EXPECT_EQ(world.getRandomSeed(), advanced(again, 4));
    EXPECT_EQ(spread.getProjectile()->getState(), ProjectileParams::kLob | ProjectileParams::kSpread);
}

TEST_F(ProjectileTypes, AFullPoolUnbindsAndArgumentsNotFiniteChangeNothing)
{
    // The first launch succeeds, so value is bound to a projectile that the refused launches can
    // be compared against.
    P value;
    launch(value, 0);
    Projectile* first = value.getProjectile();
    ASSERT_NE(first, nullptr);
    const int before = objectCount();
    const uint32_t seed = world.getRandomSeed();
    // A NaN in the position or an infinite radius is refused before anything happens: the binding,
    // the object count and the seed word all stay as they were.
    launch(value, 0, Point3(kNaN, 0, 0));
    launch(value, 0, Point3(0, 0, 1), std::numeric_limits<float>::infinity());
    EXPECT_EQ(value.getProjectile(), first);
    EXPECT_EQ(objectCount(), before);
    EXPECT_EQ(world.getRandomSeed(), seed);

    std::vector<TypedObject*> taken;
    // Drains the pool until it has no room for another Projectile. The objects are kept in taken
    // so they can be handed back, and the bound of 100000 ends the test if allocate() never
    // returns null.
    while (TypedObject* object = gTypedObjectPool.allocate(&Projectile::sClass)) {
        taken.push_back(object);
        ASSERT_LT(taken.size(), 100000u);
    }
    // Unlike a refused argument, a failed allocation clears the value's binding. The first
    // projectile stays in the world, so the count does not drop.
    launch(value, 0);
    EXPECT_FALSE(value.isValid());
    EXPECT_EQ(objectCount(), before);
    for (TypedObject* object : taken)
        gTypedObjectPool.free(object);
}

TEST_F(ProjectileTypes, EffectsMadeOnTheirObjectTakeTheFlagsWithoutTheRequestBits)
{
    auto* effect = make<WorldEffect>();
    ASSERT_NE(effect, nullptr);
    Bound<F> value(effect);
    EXPECT_EQ(calls.intResult(value, F::kIsDone, -7), 1) << "no instance";
    EXPECT_EQ(calls.textResult(value, F::kGetFxName), "left");
    calls.call(value, F::kCreate, PInt(int32_t(kBlobId)), PInt(0x20B));
    EXPECT_EQ(effect->getEffectFlags(), 0u) << "another kind counts as not loaded";
    calls.call(value, F::kCreate, PInt(int32_t(kEffectId)), PInt(0x20B));
    // 0x20B is 0x200 + 0x8 + 0x2 + 0x1. The bits 0x8 and 0x2 are not stored, which leaves 0x201.
    EXPECT_EQ(effect->getEffectFlags(), 0x201u);
    EXPECT_NE(effect->getInstance(), nullptr);
    EXPECT_EQ(calls.intResult(value, F::kIsDone, -7), 0);
    EXPECT_EQ(calls.textResult(value, F::kGetFxName), effect->getDefinition().get()->getDebugName());

    // These two calls add 0x10 and 0x20 to 0x201, giving 0x231. The argument 5 counts as true and
    // sets just the one bit.
    calls.call(value, F::kSetTurnOffWhenObjectDies, PInt(1));
    calls.call(value, F::kSetNoDeleteFx, PInt(5));
    EXPECT_EQ(calls.intResult(value, F::kGetFollowFlags, -7), 0x231);
    // From 0x231, dropping 0x20 leaves 0x211, clearing 0x201 leaves 0x10, and adding 0x4000 gives
    // 0x4010. Setting flags therefore adds to those present and does not replace them.
    calls.call(value, F::kSetNoDeleteFx, PInt(0));
    calls.call(value, F::kClearFollowFlags, PInt(0x201));
    calls.call(value, F::kSetFollowFlags, PInt(0x4000));
    EXPECT_EQ(calls.intResult(value, F::kGetFollowFlags, -7), 0x4010);

    calls.call(value, F::kSetupCollisionInfo, PFloat(1.5f));
    const WCollisionInfo* info = effect->getCollisionInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->getKind(), WCollisionInfo::kSphere);
    EXPECT_FLOAT_EQ(info->getBoundingRadius(), 1.5f);
    EXPECT_TRUE(effect->hasFlags(WOF_SOLID));
    // A radius of zero takes the collision info away instead of making a sphere without size.
    calls.call(value, F::kSetupCollisionInfo, PFloat(0));
    EXPECT_EQ(effect->getCollisionInfo(), nullptr);
}

TEST_F(ProjectileTypes, SpawnedEffectsStandAtTheOriginAndStopOrKillUnbindsTheirValue)
{
    const int before = objectCount();
    F value;
    calls.call(value, F::kSCreate, PInt(int32_t(kBlobId)), PInt(1));
    EXPECT_FALSE(value.isValid());
    EXPECT_EQ(objectCount(), before) << "nothing spawned for another kind";

    for (const int method : {F::kStop, F::kKill}) {
        SCOPED_TRACE(method);
        calls.call(value, F::kSCreate, PInt(int32_t(kEffectId)), PInt(1));
        WorldEffect* effect = value.getWorldEffect();
        ASSERT_NE(effect, nullptr);
        EXPECT_TRUE(effect->getTransform().isIdentityTransform());
        // Only 1 was passed, so the spawning call itself adds 0x200.
        EXPECT_EQ(effect->getEffectFlags(), 0x201u);
        // The value loses its binding in the next call, so a separate reference is needed to see
        // whether the object still exists.
        WorldObjectRef held;
        held.set(effect);
        calls.call(value, method);
        EXPECT_FALSE(value.isValid());
        EXPECT_EQ(calls.intResult(value, PMethodIndex::kIsValid, -7), 0);
        // A request: the effect's next step carries it out.
        EXPECT_TRUE(held.isValid());
    }
}

TEST_F(ProjectileTypes, ControlBitsWithoutADefinitionDoNotBreakTheStep)
{
    auto* effect = make<WorldEffect>();
    ASSERT_NE(effect, nullptr);
    Bound<F> value(effect);
    // Sets the four low bits on an effect that never had kCreate called, so the steps below find
    // requests but no definition to act on. The 0x200 that a spawned effect carries is absent, and
    // kStop leaves the value bound.
    calls.call(value, F::kSetFollowFlags, PInt(0xF));
    calls.call(value, F::kStart);
    calls.call(value, F::kStop);
    EXPECT_TRUE(value.isValid()) << "not freed when done";
    effect->process();
    calls.call(value, F::kKill);
    effect->process();
    EXPECT_EQ(calls.intResult(value, F::kIsDone, -7), 1);
}

} // namespace
} // namespace worldtest
