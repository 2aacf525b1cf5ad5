// Walking: knockback under friction, root motion along slopes, gravity near the ground,
// steps down, falling and landing, and riding moving ground (carried, turning in place,
// walking on it, the ground destroyed).
#include "character/ChGroundMode.h"
#include "tests/character/MoverModeFixture.h"

#include <cmath>
#include <functional>
#include <limits>

using namespace movertest;

namespace {

// Ground under every point: a plane at the object's height plus `height`(local x, y), with
// the normal given; rays and downward sweeps meet it.
class GroundInfo : public WCollisionInfo {
public:
    // The pointer given here is kept by the base class and read again on each query, so the ground
    // moves along when its object is placed elsewhere.
    explicit GroundInfo(const XForm3* transform) : WCollisionInfo(transform) {}
    bool rayTest(const Point3& origin, const Point3&, float maxDistance, float* outDistance, Point3* outNormal,
                 uint32_t* outSurface, uint32_t, uint32_t, bool) override
    {
        // The direction is ignored and the ray is taken to point straight down, so the distance is
        // just the height above the ground: from z = 1 over ground at -0.3 it is 1.3. An origin
        // below the ground gives a negative value and counts as a miss, as does anything beyond
        // maxDistance.
        const float distance = origin.z - groundAt(origin);
        if (distance < 0.0f || distance > maxDistance)
            return false;
        if (outDistance)
            *outDistance = distance;
        if (outNormal)
            *outNormal = normal;
        if (outSurface)
            *outSurface = 2;
        return true;
    }
    bool sweepSphereTest(const Point3& origin, const Point3& dir, float radius, float maxDistance,
                         float* outDistance, Point3* outCentre, Point3* outNormal, uint32_t* outSurface,
                         uint32_t required, uint32_t excluded, bool stop) override
    {
        // Starting the ray at the sphere's lowest point gives the distance the sphere can travel
        // before it touches. With radius 0.5 at z = 1 over ground at 0, the ray starts at 0.5 and
        // the sphere travels 0.5.
        Point3 lowest = origin;
        lowest.z -= radius;
        if (!rayTest(lowest, dir, maxDistance, outDistance, outNormal, outSurface, required, excluded, stop))
            return false;
        // A caller that wants the centre has to pass outDistance as well, because the travelled
        // distance is read back from it.
        if (outCentre)
            *outCentre = origin + dir * *outDistance;
        return true;
    }
    float groundAt(const Point3& p) const
    {
        // The height function gets the point in the object's own frame, so steps and edges turn
        // and move with the object. Its result is added to the object's world z, which fits
        // objects that turn about z only.
        Point3 local;
        transform_->mulInversePoint(p, local);
        return transform_->row[3].z + (height ? height(local.x, local.y) : 0.0f);
    }
    // Left empty, it means flat ground at the object's height.
    std::function<float(float, float)> height;
    // Independent of the height function: a test can tilt the normal over flat ground, so a slope
    // affects the mover while the measured heights stay simple.
    Point3 normal{0, 0, 1};
};

class ChGroundModeTest : public MoverModeTest {
protected:
    // A scene-collidable ground object (static unless told) at the point.
    GroundInfo& ground(const Point3& at = Point3(), uint32_t flags = WOF_SCENE_COLLIDABLE | WOF_STATIC_GEOMETRY)
    {
        // The default flags give static ground. Tests in which the character rides pass
        // WOF_SCENE_COLLIDABLE alone. Another call replaces groundObject, so an earlier ground has
        // to be removed first if it would be in the way.
        groundObject = add(flags, at);
        return *groundObject->giveInfo<GroundInfo>();
    }
    // Used as the root motion of a step in which the animation does not move the character, so any
    // movement seen comes from the mode itself.
    static XForm3 identity() { return placedAt(Point3()); }
    worldtest::SpatialObj* groundObject = nullptr;
};

// The object's frame: turned about z and placed.
XForm3 frameOf(float angle, const Point3& at)
{
    XForm3 t;
    t.setIdentity();
    t.setRotationZ(angle);
    // The place is written last, so that neither of the calls above can overwrite it.
    t.row[3] = at;
    return t;
}

} // namespace

TEST_F(ChGroundModeTest, AKnockbackSlidesToAStopUnderItsFriction)
{
    CharacterBase& c = build(0.5f, 2.0f);
    ChMover& mover = *c.getMover();
    ChGroundMode& mode = *mover.getGroundMode();
    mode.setGravityEnabled(false);  // nothing to stand on
    // To cover 2 units in 0.5 s with even braking, the speed starts at 2 * 2 / 0.5 = 8 and the
    // friction is 8 / 0.5 = 16.
    mode.setKnockback(Point3(1, 0, 0), 2, 0.5f);
    EXPECT_EQ(mover.getVelocity().x, 8.0f);
    EXPECT_EQ(mode.getFriction(), 16.0f);
    mover.update(identity());
    // One step of 1/60 s takes 16 / 60 = 0.2667 off the speed of 8.
    EXPECT_FLOAT_EQ(mover.getVelocity().x, 7.73333311f);
    for (int step = 2; step < 30; ++step)
        mover.update(identity());
    // After 29 steps 8 - 29 * 0.2667 = 0.2667 is left, so the 30th step, at 0.5 s, is the one that
    // ends the slide.
    EXPECT_GT(mover.getVelocity().x, 0.0f);
    mover.update(identity());
    EXPECT_EQ(mover.getVelocity().x, 0.0f);
    // Slightly short of the 2 units asked for, because each step brakes before it moves: the 30
    // reduced speeds add up to 116, and 116 / 60 = 1.9333.
    EXPECT_NEAR(c.getPosition().x, 1.93333316f, 1e-5f);
    EXPECT_EQ(mode.getFriction(), 16.0f);  // stays
    // A time that is not above 0 or not finite changes nothing.
    for (float time : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        mode.setKnockback(Point3(1, 0, 0), 2, time);
        EXPECT_EQ(mover.getVelocity().x, 0.0f);
        EXPECT_EQ(mode.getFriction(), 16.0f);
    }
}

TEST_F(ChGroundModeTest, RootMotionFollowsTheSlopeDownhillOnly)
{
    GroundInfo& info = ground();
    // A slope of 30 degrees that falls towards -x. Going downhill, the step is turned into the
    // slope and keeps its length: 0.1 becomes 0.1 * cos 30 = 0.0866 along x and 0.1 * sin 30 =
    // 0.05 down.
    info.normal.set(-0.5f, 0, 0.8660254f);
    CharacterBase& c = build(0.5f, 2.0f);
    ChMover& mover = *c.getMover();
    ChGroundMode& mode = *mover.getGroundMode();
    struct Case {
        const char* what;
        Point3 t, expected;
        bool falling;
    };
    const Case cases[] = {
        {"downhill", {-0.1f, 0, 0}, {-0.0866025314f, 0, -0.049999997f}, false},
        {"uphill", {0.1f, 0, 0}, {0.1f, 0, 0}, false},
        {"across", {0, 0.1f, 0}, {0, 0.1f, 0}, false},
        {"falling", {-0.1f, 0, 0}, {-0.1f, 0, 0}, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // move() takes the slope from the last probe, so the probe has to come first.
        mover.probeGroundHeight(c.getPosition());
        mode.setFalling(k.falling);
        // A copy of the transform is moved and the character itself stays at the origin, so each
        // case starts from the same place and the expected values are plain offsets.
        XForm3 step = c.getTransform();
        const XForm3 r = placedAt(k.t);
        mode.move(step, r);
        expectPoint(step.row[3], k.expected.x, k.expected.y, k.expected.z, 1e-6f);
        expectPoint(r.row[3], k.t.x, k.t.y, k.t.z, 0.0f);  // R itself is kept
        // Clears whatever speed the step built up, so that it does not leak into the next case.
        mover.setVelocity(Point3());
    }
    // Steeper than walkable (n.z 0.5 or less): followed as it is.
    info.normal.set(-0.8660254f, 0, 0.5f);
    mover.update(identity());
    mover.probeGroundHeight(c.getPosition());
    mode.setFalling(false);
    XForm3 step = c.getTransform();
    // The update above may have moved the character, so the result is checked against where this
    // step began.
    const Point3 before = step.row[3];
    mode.move(step, placedAt(Point3(-0.1f, 0, 0)));
    expectPoint(step.row[3], before.x - 0.1f, before.y, before.z, 1e-6f);
}

// On flat ground gravity already acts at 0.01, while a slope allows up to 0.05 before it does. One
// step adds 9.8 / 60 = 0.1633 of downward speed. None of these heights is enough to count as
// falling.
TEST_F(ChGroundModeTest, GravityActsAboveTheFloatHeight)
{
    GroundInfo& info = ground();
    struct Case {
        const char* what;
        Point3 normal;
        float h, vz;
    };
    const Case cases[] = {
        {"flat, resting", {0, 0, 1}, 0.0005f, 0.0f},
        {"flat, just above", {0, 0, 1}, 0.01f, -0.163333341f},
        {"sloped, within 0.05", {-0.5f, 0, 0.8660254f}, 0.04f, 0.0f},
        {"sloped, above 0.05", {-0.5f, 0, 0.8660254f}, 0.06f, -0.163333341f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        info.normal = k.normal;
        // A new character for each case starts without speed, so the value read is the work of a
        // single step.
        CharacterBase& c = build(0.5f, 2.0f, Point3(0, 0, k.h));
        ChMover& mover = *c.getMover();
        mover.probeGroundHeight(c.getPosition());
        XForm3 step = c.getTransform();
        mover.getGroundMode()->move(step, identity());
        EXPECT_FLOAT_EQ(mover.getVelocity().z, k.vz);
        EXPECT_FALSE(mover.getGroundMode()->isFalling());
    }
}

// The limit for a step that is still walked lies between 0.3 and 0.4. A deeper drop does not start
// a fall as long as the probe ahead meets a floor within reach.
TEST_F(ChGroundModeTest, StepsDownAreWalkedUnlessNothingIsNear)
{
    GroundInfo& info = ground();
    struct Case {
        const char* what;
        std::function<float(float, float)> height;
        bool falls;
    };
    const Case cases[] = {
        {"a step of 0.3", [](float, float) { return -0.3f; }, false},
        // 0.4 below, the floor half a radius (0.251) ahead: the swept probe finds it.
        {"a drop of 0.4 with a floor ahead", [](float, float y) { return y > 0.2f ? 0.0f : -0.4f; }, false},
        {"a drop of 0.4 everywhere", [](float, float) { return -0.4f; }, true},
        {"nothing below", [](float, float) { return -20000.0f; }, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        info.height = k.height;
        CharacterBase& c = build(0.5f, 2.0f);
        ChMover& mover = *c.getMover();
        XForm3 step = c.getTransform();
        mover.getGroundMode()->move(step, identity());
        EXPECT_EQ(mover.getGroundMode()->isFalling(), k.falls);
        // Without gravity nobody starts to fall.
        mover.getGroundMode()->setFalling(false);
        mover.getGroundMode()->setGravityEnabled(false);
        mover.update(identity());
        EXPECT_FALSE(mover.getGroundMode()->isFalling());
    }
}

// Falling one unit takes about sqrt(2 / 9.8) = 0.45 s, or some 27 steps. The check for fewer than
// 60 leaves room, and the loop limit of 120 keeps a fall without a landing from running on.
TEST_F(ChGroundModeTest, AFallingCharacterLandsOnceBackOnTheGround)
{
    scene(QuadMesh().floor(0));  // the scene pass stops the fall on it
    CharacterBase& c = build(0.5f, 2.0f, Point3(0, 0, 1));
    ChMover& mover = *c.getMover();
    ChGroundMode& mode = *mover.getGroundMode();
    mover.update(identity());
    ASSERT_TRUE(mode.isFalling());
    int steps = 0;
    while (mode.isFalling() && steps < 120) {
        mover.update(identity());
        ++steps;
    }
    EXPECT_FALSE(mode.isFalling());
    EXPECT_LT(steps, 60);
    EXPECT_NEAR(c.getPosition().z, 0.0f, 0.01f);
    // Friction does not act while falling: the horizontal speed is kept in the air.
    c.transform().row[3].set(0, 0, 3);
    // The row was written directly, so the character has to be told about its new place before the
    // next step relies on it.
    c.onTransformChanged(nullptr);
    mover.setVelocity(Point3(1, 0, 0));
    mover.update(identity());
    ASSERT_TRUE(mode.isFalling());
    // Read only after the step that began the fall, so both speeds compared come from a character
    // already in the air. They must match exactly.
    const float vx = mover.getVelocity().x;
    mover.update(identity());
    EXPECT_EQ(mover.getVelocity().x, vx);
}

// Riding is kept as an entry in the ground's child list without the WOF_CHILD flag: the mover
// carries the character, not the world's pass over children. Each way of letting go must also take
// the character off that list.
TEST_F(ChGroundModeTest, MovingGroundCarriesTheCharacter)
{
    ground(Point3(), WOF_SCENE_COLLIDABLE);
    CharacterBase& c = build(0.5f, 2.0f);
    ChMover& mover = *c.getMover();
    ChGroundMode& mode = *mover.getGroundMode();
    // The ride starts from the last step's probe.
    mover.update(identity());
    EXPECT_EQ(mode.getRiddenObject(), nullptr);
    mover.update(identity());
    ASSERT_EQ(mode.getRiddenObject(), groundObject);
    // Its child, kept out of the world's child pass.
    EXPECT_EQ(groundObject->getFirstChild(), &c);
    EXPECT_EQ(c.getNextSibling(), nullptr);
    EXPECT_FALSE(c.hasFlags(WOF_CHILD));
    const float x0 = c.getPosition().x;
    for (int i = 1; i <= 10; ++i) {
        // The ground is moved before each update, and the mover adds its change of place to the
        // character: ten moves of 0.1 carry it by 1.0 without any root motion.
        groundObject->place(Point3(0.1f * float(i), 0, 0));
        mover.update(identity());
    }
    EXPECT_NEAR(c.getPosition().x - x0, 1.0f, 1e-5f);
    EXPECT_FALSE(c.hasFlags(WOF_CHILD));
    // Another mode becoming current lets go; the character falls off it: dropped too.
    mover.setMode(mover.getAirborneMode());
    // Switching modes lets go at once, without waiting for an update.
    EXPECT_EQ(mode.getRiddenObject(), nullptr);
    EXPECT_EQ(groundObject->getFirstChild(), nullptr);
    mover.setMode(mover.getGroundMode());
    mover.update(identity());
    ASSERT_EQ(mode.getRiddenObject(), groundObject);
    EXPECT_EQ(groundObject->getFirstChild(), &c);
    EXPECT_EQ(c.getNextSibling(), nullptr);  // listed once
    // Setting the flag does not end the ride by itself; the update that follows drops the contact.
    mode.setFalling(true);
    mover.update(identity());
    EXPECT_EQ(mode.getRiddenObject(), nullptr);
    EXPECT_EQ(groundObject->getFirstChild(), nullptr);
    EXPECT_FALSE(c.hasFlags(WOF_CHILD));
    // Unlinking forgets the ride and lets go of the character as well.
    mode.setFalling(false);
    mover.update(identity());
    ASSERT_EQ(mode.getRiddenObject(), groundObject);
    mover.unlink();
    EXPECT_EQ(mode.getRiddenObject(), nullptr);
    EXPECT_EQ(groundObject->getFirstChild(), nullptr);
}

// The character turns along with the ground, so its own y axis stays the ground's y axis. In the
// ground's frame, standing keeps (2, 0), and 60 steps of 0.05 lead to (2, 3) in a straight line,
// although the path in the world is curved.
TEST_F(ChGroundModeTest, TurningGroundKeepsTheCharacterWhereItStandsOnIt)
{
    // The object turns 0.1 rad a step about its origin; the character stands at (2, 0) on
    // it, then walks 0.05 a step along its own y.
    for (bool walking : {false, true}) {
        SCOPED_TRACE(walking);
        ground(Point3(0, 0, 0), WOF_SCENE_COLLIDABLE);
        CharacterBase& c = build(0.5f, 2.0f, Point3(2, 0, 0));
        ChMover& mover = *c.getMover();
        mover.probeGroundHeight(c.getPosition());
        mover.update(identity());
        ASSERT_EQ(mover.getGroundMode()->getRiddenObject(), groundObject);
        const XForm3 walk = placedAt(Point3(0, walking ? 0.05f : 0.0f, 0));
        for (int i = 1; i <= 60; ++i) {
            groundObject->setTransform(frameOf(0.1f * float(i), Point3()));
            mover.update(walk);
        }
        // The check is made in the ground's frame, since errors that build up over 60 turns, 6 rad
        // in all, would show there as a drift away from x = 2.
        Point3 local;
        groundObject->getTransform().mulInversePoint(c.getPosition(), local);
        EXPECT_NEAR(local.x, 2.0f, 1e-4f);
        EXPECT_NEAR(local.y, walking ? 3.0f : 0.0f, 1e-4f);
        // Out of the next round's way.
        mover.getGroundMode()->leaveContact();
        world.removeObject(groundObject);
        world.removeObject(&c);
    }
}

// Freeing an object normally takes its children with it, and the rider stands in its child list.
// It has to be unlinked first, or the character would be freed together with the ground.
TEST_F(ChGroundModeTest, GroundThatGoesAwayIsDropped)
{
    ground(Point3(), WOF_SCENE_COLLIDABLE);
    CharacterBase& c = build(0.5f, 2.0f);
    ChMover& mover = *c.getMover();
    ChGroundMode& mode = *mover.getGroundMode();
    mover.probeGroundHeight(c.getPosition());
    mover.update(identity());
    ASSERT_EQ(mode.getRiddenObject(), groundObject);
    ASSERT_EQ(groundObject->getFirstChild(), &c);
    // Freed with the character on it: the character is let go, not freed with it.
    gTypedObjectPool.free(groundObject);
    // Already null before any further update, so nothing can follow a pointer to the freed ground
    // in between.
    EXPECT_EQ(mode.getRiddenObject(), nullptr);
    EXPECT_TRUE(c.hasFlags(WOF_IN_WORLD));
    EXPECT_FALSE(c.hasFlags(WOF_CHILD));
    mover.update(identity());
    EXPECT_EQ(mode.getRiddenObject(), nullptr);
    // With the ground gone the next step finds nothing below and begins a fall.
    EXPECT_TRUE(mode.isFalling());
}

// The carried object is found as ground like any other, but riding it would make the character a
// child of its own child, a loop in the hierarchy. The mover therefore reports the ground and
// declines the ride, and the original parent link stays.
TEST_F(ChGroundModeTest, TheCharacterNeverRidesItselfOrWhatItCarries)
{
    CharacterBase& c = build(0.5f, 2.0f);
    worldtest::SpatialObj* carried = add(WOF_SCENE_COLLIDABLE, Point3());
    carried->giveInfo<GroundInfo>();
    c.addChild(carried);
    ChMover& mover = *c.getMover();
    mover.update(identity());
    EXPECT_EQ(mover.getGroundObject(), carried);
    EXPECT_EQ(mover.getGroundMode()->getRiddenObject(), nullptr);
    EXPECT_EQ(carried->getParentObject(), &c);
}

// The reverse of the ground being freed: here the rider goes first and must take itself off the
// ground's child list, which would otherwise keep a pointer to freed memory.
TEST_F(ChGroundModeTest, ACharacterFreedWhileRidingLeavesNothingBehind)
{
    ground(Point3(), WOF_SCENE_COLLIDABLE);
    CharacterBase& c = build(0.5f, 2.0f);
    ChMover& mover = *c.getMover();
    mover.probeGroundHeight(c.getPosition());
    mover.update(identity());
    ASSERT_EQ(groundObject->getFirstChild(), &c);
    gTypedObjectPool.free(&c);
    EXPECT_EQ(groundObject->getFirstChild(), nullptr);
}
