// The mover: its modes and their order, the step's parts (push, user velocity, the base
// move, facing, the blends), the pose blend, the alignment with a sequence and the ground
// probes, on characters built from character data in a world of test objects.
#include "Framework/Quat.h"
#include "World/SpatialDataMgr.h"
#include "character/ChControllerBase.h"
#include "character/ChData.h"
#include "character/ChMover.h"
#include "character/ChMoverMode.h"
#include "character/ChMoverTransformLerp.h"
#include "character/ChVariable.h"
#include "character/CharacterBase.h"
#include "graphics/GrResourceTypes.h"
#include "tests/World/SpatialWorld.h"
#include "tests/support/BundleWriter.h"
#include "tests/support/CharacterDataWriter.h"
#include "tests/support/NodeTreeWriter.h"
#include "tests/support/PartImage.h"
#include "tests/support/RomBundle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace testsupport;

namespace {

constexpr float kDt = 0.0166666675f;
constexpr uint32_t kTreeId = 0x7801;

std::vector<std::string>& log()
{
    // A static inside the function is built on first use, so it is ready whatever the order of
    // static initialisation. All recording objects share it, and the tests compare the whole list,
    // so each clears it right before the calls it checks.
    static std::vector<std::string> entries;
    return entries;
}

// A mode that notes its calls, and the step transform each pass is given.
class RecMode : public ChMoverMode {
public:
    explicit RecMode(std::string n = "rec") : name(std::move(n)) {}
    void move(XForm3& step, const XForm3& rootMotion) override
    {
        note("move");
        // The step is copied before the base class changes it, so `atMove` shows what the mover
        // handed in and not what the mode made of it.
        atMove = step;
        ChMoverMode::move(step, rootMotion);
    }
    // Not forwarded to the base class: with the collision passes doing nothing, the step recorded
    // here is also the transform the character ends up with.
    void resolveCollision(XForm3& step) override
    {
        note("resolveCollision");
        atResolve = step;
    }
    void postMove(XForm3&) override { note("postMove"); }
    void attach(ChMover* mover) override
    {
        note("attach");
        // Forwarded, unlike the other noted calls, since the base class keeps the mover that
        // getMover() and getCharacter() answer with.
        ChMoverMode::attach(mover);
    }
    void detach() override { note("detach"); }
    void reset() override { note("reset"); }
    void leaveContact() override { note("leaveContact"); }
    void clearContact() override { note("clearContact"); }

    void note(const char* what) { log().push_back(std::string(what) + " " + name); }
    std::string name;
    XForm3 atMove, atResolve;
};

// A mover whose reset appends two recording modes after its own three.
class RecMover : public ChMover {
public:
    static ChTypeRecord sType;
    RecMover() : ChMover(&sType) {}
    void reset() override
    {
        // The base reset has to run first: it puts in the ground, airborne and link modes, and the
        // recording ones then land behind them in the list.
        ChMover::reset();
        appendMode(&a);
        appendMode(&b);
    }
    // The list refers to these members directly, so they live exactly as long as the mover and are
    // not allocated or freed apart from it.
    RecMode a{"a"}, b{"b"};
};
ChTypeRecord RecMover::sType("MoverTestMover", "ChMover", &constructChTyped<RecMover>, sizeof(RecMover));

// Binds the move direction and speed to the character's variables of those names.
class MoveController : public ChControllerBase {
public:
    static ChTypeRecord sType;
    MoveController() : ChControllerBase(&sType) {}
    void postInit() override
    {
        // The casts are unchecked, so the character data must declare these names with the
        // matching types, ChVector and ChValue, as the user velocity test does.
        moveDir_ = static_cast<ChVector*>(character_->findVariable("MoveDir"));
        moveSpeed_ = static_cast<ChValue*>(character_->findVariable("MoveSpeed"));
    }
};
ChTypeRecord MoveController::sType("MoverTestController", "ChControllerBase", &constructChTyped<MoveController>,
                                   sizeof(MoveController));

class TestCharacter : public CharacterBase {
public:
    const ChTypeRecord* getMoverType() const override { return &RecMover::sType; }
    void onTransformChanged(void* source) override
    {
        // Only changes announced by the mover are noted; one from another source would otherwise
        // spoil the exact lists the tests compare.
        if (source == getMover())
            log().push_back("changed");
        CharacterBase::onTransformChanged(source);
    }
    // The cast holds because getMoverType() makes the character create a RecMover.
    RecMover& mover() { return *static_cast<RecMover*>(getMover()); }
};

XForm3 translation(float x, float y, float z)
{
    XForm3 t;
    t.setIdentity();
    t.row[3].set(x, y, z);
    return t;
}

XForm3 turnedZ(float angle, const Point3& position = Point3())
{
    XForm3 t;
    t.setIdentity();
    t.setRotationZ(angle);
    // Row 3 is the position, rows 0 to 2 are the axes. A quarter turn gives row 0 = (0, 1, 0) and
    // row 1 = (-1, 0, 0), on which many expected values below rest.
    t.row[3] = position;
    return t;
}

XForm3 identity()
{
    XForm3 t;
    t.setIdentity();
    return t;
}

class ChMoverTest : public worldtest::SpatialTest {
protected:
    void SetUp() override
    {
        SpatialTest::SetUp();
        world.setStepTime(kDt);
        gResourceTypeRegistry.provideType(gRTNodeTree);
        initCharacterSystem();
        NodeTreeWriter nodes;
        nodes.addNode("Root", -1, Quat(), Point3());
        nodes.addNode("Pelvis", 0, Quat(), Point3(0, 0, 1));
        BundleWriter bundle;
        bundle.addType("NodeTree", 4097);
        bundle.addResource(kTreeId, "NodeTree", nodes.build());
        rom = std::make_unique<RomBundle>(bundle.build());
        // The bone count must match the two nodes written above, and the id must name the resource
        // in the bundle.
        writer.boneCount = 2;
        writer.nodeTreeId = kTreeId;
        writer.name = "";
        // Cleared last, so that nothing noted during the set-up reaches the test.
        log().clear();
    }
    void TearDown() override
    {
        // Characters go before the data they were built from, and the log is emptied after both,
        // so notes made during destruction do not leak into the next test.
        characters.clear();
        data.clear();
        log().clear();
        SpatialTest::TearDown();
    }

    // A new character built from the writer as it stands.
    TestCharacter& build()
    {
        ChData* d = ChData::createFromImage(partImage(writer.build()));
        // EXPECT and not ASSERT, because a fatal assertion returns from the function without a
        // value and this one returns a reference.
        EXPECT_NE(d, nullptr);
        d->unlinkDynamic();
        data.emplace_back(d);
        // Held by pointer, so a test can keep a reference to its first character while building a
        // second one.
        characters.push_back(std::make_unique<TestCharacter>());
        EXPECT_TRUE(characters.back()->buildFromData(d, nullptr, nullptr, false));
        return *characters.back();
    }

    ResourceTestScope scope;
    std::unique_ptr<RomBundle> rom;
    CharacterDataWriter writer;
    std::vector<std::unique_ptr<ChData>> data;
    std::vector<std::unique_ptr<TestCharacter>> characters;
};

void expectPoint(const Point3& p, float x, float y, float z, float eps = 1e-5f)
{
    EXPECT_NEAR(p.x, x, eps);
    EXPECT_NEAR(p.y, y, eps);
    EXPECT_NEAR(p.z, z, eps);
}

} // namespace

TEST_F(ChMoverTest, ModesAttachDetachAndSwitchInListOrder)
{
    TestCharacter& c = build();
    RecMover& m = c.mover();
    // Attached first to last; the ground mode is current.
    EXPECT_EQ(log(), (std::vector<std::string>{"attach a", "attach b"}));
    EXPECT_EQ(m.getCurrentMode(), m.getGroundMode());
    EXPECT_EQ(m.getFirstMode(), m.getGroundMode());
    EXPECT_EQ(m.getGroundMode()->next, m.getAirborneMode());
    EXPECT_EQ(m.getAirborneMode()->next, m.getLinkMode());
    EXPECT_EQ(m.getLinkMode()->next, &m.a);
    EXPECT_EQ(m.getLastMode(), &m.b);
    EXPECT_EQ(m.a.getMover(), &m);
    EXPECT_EQ(m.a.getCharacter(), &c);
    EXPECT_EQ(m.getTriangleCache().getEntryCount(), 8);
    EXPECT_EQ(m.getTriangleCache().getBlockCount(), 8);
    EXPECT_EQ(m.getTriangleCache().getTrianglesPerBlock(), 32);

    log().clear();
    m.setMode(&m.a);
    m.setMode(&m.a);  // current already
    m.setMode(&m.b);
    m.setMode(nullptr);
    // The old mode leaves its contact before the new one is reset: `leaveContact a` comes ahead of
    // `reset b`. Setting the current mode again adds nothing, and setting null only leaves.
    EXPECT_EQ(log(), (std::vector<std::string>{"reset a", "leaveContact a", "reset b", "leaveContact b"}));
    EXPECT_EQ(m.getCurrentMode(), nullptr);

    // A mode of another character's mover is refused.
    TestCharacter& other = build();
    m.setMode(&m.a);
    // Building the other character attached its modes and noted it, so the log is cleared before
    // the refused calls.
    log().clear();
    m.setMode(other.mover().getGroundMode());
    m.setMode(&other.mover().a);
    EXPECT_EQ(m.getCurrentMode(), &m.a);
    EXPECT_TRUE(log().empty());

    // A link to a transform makes the link mode current; unlink forgets the contact and
    // returns to the ground.
    m.linkToTransform(translation(1, 2, 3), 0.5f);
    EXPECT_EQ(m.getCurrentMode(), m.getLinkMode());
    EXPECT_EQ(m.getLinkMode()->getLinkerObj(), nullptr);
    EXPECT_EQ(m.getLinkMode()->getOffset().row[3].y, 2.0f);
    // The ramp runs from 1 down to 0: with 0.5 s of blend it starts full, and with no time, as in
    // the next link, it is already at 0 and the link holds at once.
    EXPECT_EQ(m.getLinkMode()->getBlendRamp().value, 1.0f);
    m.linkTo(nullptr, 3, 4, 0.0f, nullptr);
    // Passing no offset replaces the one of the earlier link with the identity; (1, 2, 3) does not
    // linger.
    EXPECT_TRUE(m.getLinkMode()->getOffset().isIdentityTransform());
    EXPECT_EQ(m.getLinkMode()->getObjectNode(), 3);
    EXPECT_EQ(m.getLinkMode()->getOwnNode(), 4);
    EXPECT_EQ(m.getLinkMode()->getBlendRamp().value, 0.0f);
    m.unlink();
    EXPECT_EQ(m.getCurrentMode(), m.getGroundMode());

    log().clear();
    m.shutdown();
    // Detached last to first, the reverse of attaching.
    EXPECT_EQ(log(), (std::vector<std::string>{"detach b", "detach a"}));
    EXPECT_EQ(m.getCurrentMode(), nullptr);
    EXPECT_EQ(m.getTriangleCache().getTotalCapacity(), 0);
}

TEST_F(ChMoverTest, UpdateRunsMoveFacingBlendAndBothPassesThenTellsTheCharacterOnce)
{
    TestCharacter& c = build();
    TestCharacter& target = build();
    target.transform() = translation(5, 5, 0);
    c.setTarget(&target);
    RecMover& m = c.mover();
    m.setMode(&m.a);
    m.setFlags(kMvfFaceAhead);
    m.setBlendPos(Point3(2, 0, 0), 1.0f);
    log().clear();
    m.update(identity());
    EXPECT_EQ(log(), (std::vector<std::string>{"move a", "resolveCollision a", "postMove a", "changed"}));
    // The move saw the step before facing and blending; the passes after both.
    EXPECT_TRUE(m.a.atMove.isIdentityTransform());
    // The target stands 45 degrees to the right of the forward Y axis. One step turns 15 % of
    // that, 0.15 * 0.785398 = 0.11781, whose sine is 0.117537.
    EXPECT_NEAR(m.a.atResolve.row[1].x, 0.117537379f, 1e-5f);
    EXPECT_NEAR(m.a.atResolve.row[3].x, 1.99835181f, 1e-5f);
    // The recording passes leave the step alone, so the character must end exactly where they saw
    // it.
    EXPECT_EQ(c.getTransform().row[3].x, m.a.atResolve.row[3].x);

    // Without a mode nothing moves the transform, and the character is still told.
    m.setMode(nullptr);
    // Both effects are switched off because facing and blending work on the step without any mode;
    // only then does a null mode mean no movement.
    m.clearFlags(kMvfFaceAhead | kMvfPositionBlend);
    const XForm3 before = c.getTransform();
    log().clear();
    m.update(translation(3, 0, 0));
    EXPECT_EQ(log(), (std::vector<std::string>{"changed"}));
    // Compared with a tolerance of 0: the root motion of 3 must be dropped entirely and the old
    // transform kept bit for bit.
    for (int r = 0; r < 4; ++r)
        expectPoint(c.getTransform().row[r], before.row[r].x, before.row[r].y, before.row[r].z, 0.0f);
}

TEST_F(ChMoverTest, ModeTypesByNameAndTheirDefaults)
{
    std::unique_ptr<ChTypedObj> ground(gChTypeRegistry.createByName("ChGroundMode"));
    ASSERT_NE(ground, nullptr);
    auto* g = static_cast<ChGroundMode*>(ground.get());
    EXPECT_EQ(g->getFriction(), 8.0f);
    EXPECT_EQ(g->getGravity(), 9.8f);
    EXPECT_EQ(g->getMaxStepHeight(), 0.35f);
    EXPECT_EQ(g->getMaxFloatHeight(), 0.05f);
    EXPECT_EQ(g->getWalkableSlope(), 0.5f);
    EXPECT_FALSE(g->isFalling());
    EXPECT_TRUE(g->isGravityEnabled());
    EXPECT_EQ(g->getUprightKeep(), 0.9f);
    EXPECT_EQ(g->getElasticity(), 0.0f);
    EXPECT_EQ(g->getReportMask(), 14u);
    EXPECT_EQ(g->getExcludeMask(), 0u);
    EXPECT_EQ(g->getSkin(), 0.1f);
    // The factor acts as a switch: any of the non-zero inputs, even 0.3 or -2, is stored as 1, and
    // 0 stays 0.
    for (const auto& [in, out] : {std::pair{0.3f, 1.0f}, {-2.0f, 1.0f}, {0.0f, 0.0f}}) {
        g->setSlideFactor(in);
        EXPECT_EQ(g->getSlideFactor(), out) << in;
    }
    for (const char* name : {"ChMoverMode", "ChAirborneMode", "ChLinkMode"}) {
        std::unique_ptr<ChTypedObj> mode(gChTypeRegistry.createByName(name));
        ASSERT_NE(mode, nullptr) << name;
        EXPECT_TRUE(mode->isKindOf(&ChMoverMode::sType)) << name;
        EXPECT_EQ(static_cast<ChMoverMode*>(mode.get())->getSlideFactor(), 1.0f);
    }
    std::unique_ptr<ChTypedObj> air(gChTypeRegistry.createByName("ChAirborneMode"));
    EXPECT_EQ(static_cast<ChAirborneMode*>(air.get())->getGravity(), 9.8f);
    EXPECT_EQ(static_cast<ChAirborneMode*>(air.get())->getDrag(), 0.0f);
    EXPECT_EQ(static_cast<ChAirborneMode*>(air.get())->getMaxElevation(), 0.0f);
}

TEST_F(ChMoverTest, PushesAddUpAndApplyOnceAndVelocityTurnsWithTheCharacter)
{
    TestCharacter& c = build();
    ChMover& m = *c.getMover();
    m.setVelocity(Point3(1, 0, 0));
    m.addPush(Point3(0.5f, 0, 0));
    m.addPush(Point3(0, 0.25f, 0));
    // With no mode the velocity of 1 is not turned into motion, so the position shows the pushes
    // alone.
    m.setMode(nullptr);
    m.update(identity());
    expectPoint(c.getPosition(), 0.5f, 0.25f, 0.0f, 0.0f);
    EXPECT_EQ(m.getFlags() & kMvfPushPending, 0u);
    m.update(identity());
    // The second update finds no push pending and leaves the sum (0.5, 0.25) in place, without
    // adding it again.
    expectPoint(c.getPosition(), 0.5f, 0.25f, 0.0f, 0.0f);
    expectPoint(m.getVelocity(), 1, 0, 0, 0.0f);

    c.transform() = turnedZ(1.5707964f);
    // The world velocity is measured along the character's axes: (1, 0, 0) is at right angles to
    // its X axis and opposite to its Y axis, hence (0, -1, 0).
    expectPoint(m.getVelObj(), 0, -1, 0);
    m.setVelObj(Point3(0, 1, 0));
    expectPoint(m.getVelocity(), -1, 0, 0);
}

TEST_F(ChMoverTest, BaseMoveStandsTheCharacterUpAndAppliesRootMotionInItsFrame)
{
    // The base move works only on what it is given, so the mode needs no mover or character here.
    ChMoverMode mode;
    // A tilt of at most 0.001 summed over the Z axis snaps; a larger one keeps 90 %.
    XForm3 s;
    s.setIdentity();
    s.setRotationX(0.0004f);
    // The measure is |y| + |z - 1| of the Z axis. For 0.0004 radians it is just above 0.0004,
    // inside the limit of 0.001, so the axes become exact.
    EXPECT_NEAR(std::fabs(s.row[2].y) + std::fabs(s.row[2].z - 1.0f), 0.000400059595f, 1e-9f);
    mode.move(s, identity());
    expectPoint(s.row[2], 0, 0, 1, 0.0f);
    expectPoint(s.row[1], 0, 1, 0, 0.0f);
    s.setRotationX(0.2f);
    s.row[3].set(1, 2, 3);
    mode.move(s, identity());
    // A tenth of the lean goes in each call: 0.2 becomes about 0.18 and then about 0.162. The
    // position stays, since the root motion is the identity.
    EXPECT_NEAR(std::acos(s.row[2].z), 0.180024f, 1e-4f);
    mode.move(s, identity());
    EXPECT_NEAR(std::acos(s.row[2].z), 0.162039f, 1e-4f);
    expectPoint(s.row[3], 1, 2, 3, 0.0f);

    struct Case {
        float rx, ry;
        Point3 expected;
    };
    // After a quarter turn local Y points along world -X, so a motion of 1 along Y goes from 5 to
    // 4. A motion of 0.0009 is ignored as too small, while 0.002 along local X arrives as 0.002
    // along world Y.
    for (const Case& k : {Case{0, 1, {4, 0, 0}}, Case{0.0009f, 0, {5, 0, 0}}, Case{0.002f, 0, {5, 0.002f, 0}}}) {
        XForm3 turned = turnedZ(1.5707964f, Point3(5, 0, 0));
        mode.move(turned, translation(k.rx, k.ry, 0));
        expectPoint(turned.row[3], k.expected.x, k.expected.y, k.expected.z, 1e-6f);
    }
}

TEST_F(ChMoverTest, UserVelocityAcceleratesToTheMaximumAndBrakes)
{
    // The writer must be filled before build(), which makes the character from it as it stands.
    writer.addController({"Pad", "MoverTestController", ""});
    writer.addVariable({"MoveDir", "ChVector", ""});
    writer.addVariable({"MoveSpeed", "ChValue", ""});
    TestCharacter& c = build();
    c.postInit();  // binds the controller
    auto* dir = static_cast<ChVector*>(c.findVariable("MoveDir"));
    auto* speed = static_cast<ChValue*>(c.findVariable("MoveSpeed"));
    ASSERT_NE(dir, nullptr);
    ASSERT_NE(speed, nullptr);
    ChMover& m = *c.getMover();
    m.setMode(nullptr);
    // All five fields at 0: nothing changes.
    dir->set(0, 1, 0, 0);
    speed->setBaseFloat(1.0f);
    // The flag alone is not enough: with all limits still 0 the user input has no acceleration to
    // work with.
    m.setFlags(kMvfUserVelocity);
    m.update(identity());
    expectPoint(m.getVelocity(), 0, 0, 0, 0.0f);

    m.setMaxUserVel(4);
    m.setUserAccel(10);
    m.setUserDeaccel(20);
    m.update(identity());
    // One step adds 10 / 60 = 0.16667, so the maximum of 4 is reached on step 24, where the loop
    // ends.
    EXPECT_EQ(m.getVelocity().y, 0.166666672f);
    for (int i = 2; i <= 24; ++i)
        m.update(identity());
    EXPECT_EQ(m.getVelocity().y, 4.0f);
    EXPECT_EQ(m.getVelocity().x, 0.0f);
    speed->setBaseFloat(0.0f);
    m.update(identity());
    // Braking takes off 20 / 60 = 0.33333 each step, twice the acceleration, so 12 steps bring 4
    // down to nearly 0.
    EXPECT_EQ(m.getVelocity().y, 3.66666675f);
    for (int i = 2; i <= 12; ++i)
        m.update(identity());
    EXPECT_FLOAT_EQ(m.getVelocity().y, 2.98023224e-7f);
    m.update(identity());
    // The leftover is rounding error and stays as it is: a speed this small is no longer braked,
    // so it does not reach exactly 0.
    EXPECT_FLOAT_EQ(m.getVelocity().y, 2.98023224e-7f);

    // Capped: no acceleration once the speed reaches maxAccelUserVel.
    m.setVelocity(Point3());
    m.setFlags(kMvfAccelCap);
    m.setMaxAccelUserVel(2);
    speed->setBaseFloat(1.0f);
    for (int i = 1; i <= 12; ++i)
        m.update(identity());
    // Rounding leaves the speed a hair below the cap of 2 after 12 steps, so step 13 may still
    // accelerate, up to 2.16667. From then on it is above the cap and stays constant. The cap
    // stops further gain but does not cut the speed back.
    EXPECT_EQ(m.getVelocity().y, 1.99999976f);
    for (int i = 13; i <= 15; ++i) {
        m.update(identity());
        EXPECT_EQ(m.getVelocity().y, 2.16666651f) << i;
    }
    // A speed below minUserTrans counts as none.
    m.setMinUserTrans(1.5f);
    m.update(identity());
    // The input speed 1 is below 1.5, so the mover brakes as if nothing were asked, although the
    // direction is still set.
    EXPECT_LT(m.getVelocity().y, 2.16666651f);
}

TEST_F(ChMoverTest, FacingTurnsAShareOfTheRemainingYawTowardTheTarget)
{
    TestCharacter& c = build();
    TestCharacter& target = build();
    ChMover& m = *c.getMover();
    m.setMode(nullptr);
    c.setTarget(&target);
    target.transform() = translation(5, 5, 0);
    m.setFlags(kMvfFaceAhead);
    m.update(identity());
    float yaw = std::atan2(c.getTransform().row[0].y, c.getTransform().row[0].x);
    // Forward is the Y axis, so turning right toward (5, 5) is a negative yaw of 0.15 * 0.785398.
    EXPECT_NEAR(yaw, -0.117809705f, 1e-6f);
    expectPoint(c.getTransform().row[1], 0.117537379f, 0.993068457f, 0.0f, 1e-6f);
    for (int i = 2; i <= 10; ++i)
        m.update(identity());
    const Point3& y = c.getTransform().row[1];
    // Both angles are measured from the Y axis. Each step leaves 85 % of the rest, so ten steps
    // leave 0.785398 * 0.85^10 = 0.15462.
    const float left = std::atan2(5.0f, 5.0f) - std::atan2(y.x, y.y);
    EXPECT_NEAR(left, 0.15462f, 1e-5f);

    // Ahead only: a target behind is ignored.
    c.transform().setIdentity();
    target.transform() = translation(0, -5, 0);
    // The character was set back to the identity, so it looks along +Y and (0, -5) lies directly
    // behind it.
    m.update(identity());
    EXPECT_TRUE(c.getTransform().isIdentityTransform());
    // With both flags: a target straight above, the character itself and a gone target
    // turn nothing.
    m.setFlags(kMvfFaceBehind);
    target.transform() = translation(0, 0, 3);
    // Straight above, the target has no horizontal direction, so there is no yaw to turn toward.
    m.update(identity());
    EXPECT_TRUE(c.getTransform().isIdentity());
    c.setTarget(&c);
    m.update(identity());
    EXPECT_TRUE(c.getTransform().isIdentity());
    auto* gone = worldtest::allocate<worldtest::SpatialObj>();
    ASSERT_NE(gone, nullptr);
    gone->place(Point3(3, -3, 0));
    c.setTarget(gone);
    EXPECT_EQ(c.getTarget(), gone);
    gone->kill();
    // The character must not keep hold of an object that was killed: the target reads as null
    // afterwards, and the update has to cope with that.
    EXPECT_EQ(c.getTarget(), nullptr);
    m.update(identity());
    EXPECT_TRUE(c.getTransform().isIdentity());
}

TEST(ChMoverTransformLerpTest, PositionLinearRotationAsGiven)
{
    QuatXForm a, b;
    a.position.set(1, 0, 0);
    b.position.set(3, 4, 0);
    b.rotation.setAxisAngle(Point3(0, 0, 1), 1.0f);
    b.rotation.negate();  // the long way round: kept as given
    ChMoverTransformLerp lerp;
    lerp.set(a, b);
    QuatXForm out;
    lerp.evaluate(0.5f, out);
    expectPoint(out.position, 2, 2, 0, 0.0f);
    EXPECT_EQ(out.position.w, 0.0f);
    // The negated quaternion stands for the same rotation but lies on the far side, so halfway is
    // pi - 0.5 = 2.64. Choosing the shorter arc would give 0.5.
    EXPECT_NEAR(out.rotation.getAngle(), 3.14159265f - 0.5f, 2e-3f);
}

TEST_F(ChMoverTest, PositionAndDirectionBlends)
{
    TestCharacter& c = build();
    ChMover& m = *c.getMover();
    m.setMode(nullptr);
    m.setBlendPos(Point3(2, 0, 0), 1.0f);
    m.update(identity());
    // The position starts at the given point and eases back to the character's own place. The
    // values fit a curve of 3t^2 - 2t^3: at t = 1/60 it is 0.000824, so x = 2 * (1 - 0.000824) =
    // 1.99835, and at t = 1/2 x is 1.
    EXPECT_FLOAT_EQ(c.getPosition().x, 1.99835181f);
    for (int i = 2; i <= 30; ++i)
        m.update(identity());
    EXPECT_FLOAT_EQ(c.getPosition().x, 1.00000143f);
    for (int i = 31; i <= 60; ++i)
        m.update(identity());
    EXPECT_GT(c.getPosition().x, 0.0f);
    // Sixty steps of 1/60 do not quite use up one second in float, so a small rest remains and the
    // blend needs step 61 to finish.
    EXPECT_GT(m.getBlendRamp().remaining, 0.0f);
    m.update(identity());  // step 61
    EXPECT_EQ(c.getPosition().x, 0.0f);
    EXPECT_EQ(m.getBlendRamp().value, 0.0f);
    // The flag outlives the blend; whether one is still running has to be read from the ramp, not
    // from the flag.
    EXPECT_TRUE(m.getFlags() & kMvfPositionBlend);

    // A blend started with no time does nothing, and a running one goes on.
    m.setBlendDir(Point3(1, 0, 0), 0.5f);
    // The low two bits tell the kind of blend. Starting a direction blend replaces the position
    // one, as both share a single ramp.
    EXPECT_EQ(m.getFlags() & 3u, kMvfOrientationBlend);
    m.setBlendPos(Point3(9, 9, 9), 0.0f);
    m.setBlendDir(Point3(0, -1, 0), -1.0f);
    // Had either call with a time of 0 or less been taken, the flag or the direction reached below
    // would differ.
    EXPECT_EQ(m.getFlags() & 3u, kMvfOrientationBlend);
    for (int i = 1; i <= 15; ++i)
        m.update(identity());
    EXPECT_FLOAT_EQ(1.0f - m.getBlendRamp().value, 0.500000596f);
    // Halfway through 30 steps the forward axis stands midway between (0, 1, 0) and (1, 0, 0).
    // Unlike the position blend, which starts at the given value, this one ends at it.
    expectPoint(c.getTransform().row[1], 0.70711f, 0.70711f, 0.0f);
    expectPoint(c.getPosition(), 0, 0, 0, 0.0f);
    for (int i = 16; i < 30; ++i)
        m.update(identity());
    EXPECT_GT(m.getBlendRamp().value, 0.0f);
    m.update(identity());
    EXPECT_EQ(m.getBlendRamp().value, 0.0f);
    expectPoint(c.getTransform().row[1], 1, 0, 0);
    // Too short a direction is ignored.
    m.setBlendDir(Point3(0.01f, 0.02f, 0), 0.5f);
    // The direction given is only about 0.022 long, so no blend starts and the ramp stays at 0.
    EXPECT_EQ(m.getBlendRamp().value, 0.0f);
}

TEST_F(ChMoverTest, CarriedTransformBlendMovesItsEndsWithTheStepsOwnMotion)
{
    TestCharacter& c = build();
    ChMover& m = *c.getMover();
    m.setFlags(kMvfCarryBlend);
    m.startTransformBlend(turnedZ(1.5707964f, Point3(0, 5, 0)), 1.0f);
    m.update(translation(1, 0, 0));
    // The end moved by the step's motion in its own frame (not (1, 5, 0), the world's);
    // the start, the character's transform, became the step.
    expectPoint(m.getBlendEnd().position, 0, 6, 0);
    expectPoint(m.getBlendStart().position, 1, 0, 0);
    // Without 0x40 the ends stay.
    m.clearFlags(kMvfCarryBlend);
    m.update(translation(1, 0, 0));
    expectPoint(m.getBlendEnd().position, 0, 6, 0);

    // The direction blend's ends turn with the step's own turn.
    c.transform().setIdentity();
    m.setFlags(kMvfCarryBlend);
    m.startDirBlend(turnedZ(1.5707964f), 1.0f);
    XForm3 turn = turnedZ(0.1f);
    m.update(turn);
    // The start had no turn and takes on the step's 0.1; the end goes from 1.5708 to 1.6708, so
    // the distance between them stays the same.
    EXPECT_NEAR(m.getBlendStart().rotation.getAngle(), 0.1f, 1e-4f);
    EXPECT_NEAR(m.getBlendEnd().rotation.getAngle(), 1.6707964f, 1e-4f);
    Point3 axis;
    // The angle alone does not tell which way the turn goes; the X axis does, through the sign of
    // its sine.
    m.getBlendEnd().rotation.getAxis(0, axis);
    expectPoint(axis, std::cos(1.6707964f), std::sin(1.6707964f), 0.0f, 1e-4f);
}

TEST_F(ChMoverTest, AlignWithSequenceBlendsToTheStartingRootPose)
{
    TestCharacter& c = build();
    ChMover& m = *c.getMover();
    m.setMode(nullptr);
    c.setMasterScale(2.0f);
    c.transform() = translation(5, 0, 0);
    const XForm3 pose = translation(0, 1, 0);
    m.alignWithSequence(pose, 0.1f);
    EXPECT_TRUE(m.getFlags() & kMvfCarryBlend);
    EXPECT_EQ(m.getBlendRamp().curve, 0);
    const float expected[] = {-0.333333254f, -0.666666627f};
    for (float y : expected) {
        m.update(identity());
        // The root's offset 1 is scaled by 2, so the character moves to y = -2, where the scaled
        // root offset falls back on its old place. The blend is linear over 0.1 s: 2 * (1/60) /
        // 0.1 = 0.3333 per step.
        EXPECT_FLOAT_EQ(c.getPosition().y, y);
    }
    for (int i = 3; i <= 6; ++i)
        m.update(identity());
    // Six steps nominally make 0.1 s, but rounding leaves a rest, so the seventh completes it.
    EXPECT_GT(m.getBlendRamp().value, 0.0f);
    m.update(identity());
    EXPECT_FLOAT_EQ(c.getPosition().y, -2.0f);
    EXPECT_EQ(c.getPosition().x, 5.0f);
    EXPECT_EQ(m.getBlendRamp().value, 0.0f);

    // No time: one step long, not carried.
    c.transform() = translation(5, 0, 0);
    m.alignWithSequence(pose, 0.0f);
    EXPECT_FALSE(m.getFlags() & kMvfCarryBlend);
    // A ramp exactly one step long lets the usual blend code do the jump within a single update.
    EXPECT_FLOAT_EQ(m.getBlendRamp().remaining, kDt);
    m.update(identity());
    EXPECT_FLOAT_EQ(c.getPosition().y, -2.0f);
    EXPECT_EQ(m.getBlendRamp().value, 0.0f);
}

TEST_F(ChMoverTest, GroundProbesRayOncePerPointAndSweepWithoutTouchingTheCache)
{
    // The height has to be set before build(), which copies it out of the writer.
    writer.height = 1.5f;
    TestCharacter& c = build();
    c.setMasterScale(2.0f);
    ChMover& m = *c.getMover();
    worldtest::SpatialObj* floor = add(WOF_SCENE_COLLIDABLE);
    auto* info = floor->giveInfo<worldtest::RayInfo>();
    info->distance = 3.0f;
    std::vector<float> maxima;
    info->maxima = &maxima;

    // The ray starts 1.5 above the given point: 5 + 1.5 - 3 = 3.5. The test counts the rays in
    // `asked`, so a cached answer shows as an unchanged count.
    EXPECT_EQ(m.probeGroundHeight(Point3(0, 0, 5)), 3.5f);
    EXPECT_EQ(info->asked, 1);
    EXPECT_EQ(maxima.back(), 10000.0f);
    EXPECT_EQ(m.getGroundObject(), floor);
    EXPECT_EQ(m.getGroundContact(), 0x7u);
    expectPoint(m.getGroundNormal(), 0, 0, 1, 0.0f);
    EXPECT_EQ(m.probeGroundHeight(Point3(0, 0, 5)), 3.5f);
    EXPECT_EQ(info->asked, 1);  // cached
    // The character stands at the origin, so the same rise and distance give 0 + 1.5 - 3 = -1.5.
    EXPECT_EQ(c.getGroundHeight(), -1.5f);
    EXPECT_EQ(info->asked, 2);  // another point
    // Without a mode the update sends no rays of its own, so the count grows by the next probe
    // alone.
    m.setMode(nullptr);
    m.update(identity());
    EXPECT_EQ(m.probeGroundHeight(Point3(0, 0, 5)), 3.5f);
    EXPECT_EQ(info->asked, 3);  // the update cleared the cache

    // A sweep from the same raised point: the sphere's lowest point.
    info->distance = 2.5f;
    // The sphere's centre stops at 5 + 1.5 - 2.5 = 4, and its lowest point is 0.5 below that.
    EXPECT_EQ(m.sweepGroundHeight(Point3(0, 0, 5), 0.5f), 3.5f);
    EXPECT_EQ(info->asked, 4);
    // A fresh ray would now give 4.0, since the distance has become 2.5, so 3.5 proves that the
    // stored probe answer survived the sweep.
    EXPECT_EQ(m.probeGroundHeight(Point3(0, 0, 5)), 3.5f);
    EXPECT_EQ(info->asked, 4);  // still cached

    // A miss.
    info->distance.reset();
    // The update is needed to empty the cache; without it the probe would repeat the old 3.5 and
    // never notice the miss.
    m.update(identity());
    EXPECT_EQ(m.probeGroundHeight(Point3(0, 0, 5)), -10000.0f);
    // A miss must also clear what the last hit left behind: no ground object, and a normal that
    // points straight up and so stays usable.
    EXPECT_EQ(m.getGroundObject(), nullptr);
    expectPoint(m.getGroundNormal(), 0, 0, 1, 0.0f);
    EXPECT_EQ(m.sweepGroundHeight(Point3(0, 0, 5), 0.5f), -10000.0f);
}
