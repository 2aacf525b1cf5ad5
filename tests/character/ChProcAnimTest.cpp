// Procedural animations on a small skeleton at the origin, stepped at 60 Hz: the weight's
// ramp, the yaw-pitch settings and angles, the point tracker's targets, steps, limits and
// canTrack, and the two-bone IK's reach, limits, end lock, smoothing and siblings, with
// the nodes that leave a part inert.
#include "Framework/Quat.h"
#include "character/Ch3PointIK.h"
#include "character/ChPointTracker.h"
#include "character/ChProcAnim.h"
#include "character/ChXFormTreeInst.h"
#include "character/ChYawPitchAnim.h"
#include "tests/character/ControllerFixture.h"

#include <cmath>
#include <string>
#include <vector>

using namespace controllertest;

namespace {

// A controller whose analog input is chosen by the test; it keeps the part it was asked with.
class SteeringPad : public ChControllerBase {
public:
    static ChTypeRecord sType;
    SteeringPad() : ChControllerBase(&sType) {}
    void getAnalogInput(const ChYawPitchInput& part, float* yaw, float* pitch) override
    {
        asked = &part;
        *yaw = yawAnswer;
        *pitch = pitchAnswer;
    }
    const ChYawPitchInput* asked = nullptr;
    float yawAnswer = 0.0f, pitchAnswer = 0.0f;
};
ChTypeRecord SteeringPad::sType("TestSteeringPad", "ChControllerBase", &constructChTyped<SteeringPad>,
                                sizeof(SteeringPad));

// Nodes: 0 Root; 1 Base at (0, 0, 1); 2 Joint (0, 1, 0) below it; 3 Sib beside the joint;
// 4 End (0, 1, 0) below the joint; 5 Aim (0, 0.5, 0) below the base; 6 Far beside the base;
// 7 Tip on the end.
enum Node { kRoot, kBase, kJoint, kSib, kEnd, kAim, kFar, kTip };

class ProcAnimTest : public ControllerFixture {
protected:
    void SetUp() override
    {
        ControllerFixture::SetUp();
        testsupport::NodeTreeWriter tree;
        tree.addNode("Root", -1, Quat(), Point3());
        tree.addNode("Base", 0, Quat(), Point3(0.0f, 0.0f, 1.0f));
        tree.addNode("Joint", 1, Quat(), Point3(0.0f, 1.0f, 0.0f));
        tree.addNode("Sib", 1, Quat(), Point3(0.0f, 1.0f, 0.0f));
        tree.addNode("End", 2, Quat(), Point3(0.0f, 1.0f, 0.0f));
        tree.addNode("Aim", 1, Quat(), Point3(0.0f, 0.5f, 0.0f));
        tree.addNode("Far", 0, Quat(), Point3(5.0f, 0.0f, 0.0f));
        tree.addNode("Tip", 4, Quat(), Point3());
        testsupport::BundleWriter bundle;
        bundle.addType("NodeTree", 4097);
        bundle.addResource(kTreeId, "NodeTree", tree.build());
        rom.reset();
        rom = std::make_unique<testsupport::RomBundle>(bundle.build());
        writer.boneCount = 8;
    }

    // A part of the type with its own set.
    PropertyBookWriter::Set& part(const std::string& name, const std::string& type)
    {
        const std::string setName = name + std::to_string(sets_++) + "Set";
        PropertyBookWriter::Set& set = book.addSet(setName);
        writer.addProcAnim({name, type, setName});
        return set;
    }
    PropertyBookWriter::Set& tracker(const std::string& name = "Look")
    {
        return part(name, "ChPointTracker").addString("LeverNode", "Base").addInt("AimAxis", 1);
    }
    PropertyBookWriter::Set& ik(const std::string& name = "Reach")
    {
        return part(name, "Ch3PointIK")
            .addString("BaseNode", "Base")
            .addString("JointNode", "Joint")
            .addString("EndNode", "End")
            .addInt("OffsetAxis", 1)
            .addInt("JointAxis", 2);
    }
    template <class T>
    T* make(const char* name)
    {
        if (!character && !build())
            return nullptr;
        return dynamic_cast<T*>(character->findProcAnim(name));
    }
    // One step: the parts' weights, then the pose composed with them.
    void step(int n = 1)
    {
        for (int i = 0; i < n; ++i) {
            character->updateProcAnims();
            character->getPoseTree()->update(nullptr);
        }
    }
    // Back to an empty character (the book keeps its sets, named apart), for a table of builds in one test.
    void restartWriter()
    {
        character.reset();
        data.reset();
        writer = CharacterDataWriter();
        writer.boneCount = 8;
        writer.nodeTreeId = kTreeId;
        writer.book = &book;
        // An extra bone on the base, after the skeleton's eight.
        CharacterDataWriter::ExtraBone gun;
        gun.name = "Gun";
        gun.parent = kBase;
        gun.transform[13] = 0.5f;
        writer.addExtraBone(gun);
    }
    const XForm3& node(int i) const { return character->getPoseTree()->getNodeMatrices()[i]; }

    int sets_ = 0;
};

void expectNear(const Point3& got, const Point3& want, float tolerance)
{
    EXPECT_NEAR(got.x, want.x, tolerance);
    EXPECT_NEAR(got.y, want.y, tolerance);
    EXPECT_NEAR(got.z, want.z, tolerance);
}

} // namespace

TEST_F(ProcAnimTest, TheWeightRampsBySmoothstepOverTheUnscaledStep)
{
    tracker();
    auto* look = make<ChPointTracker>("Look");
    ASSERT_NE(look, nullptr);
    EXPECT_EQ(look->getWeight(), 0.0f);
    character->setMasterSpeed(0.25f);  // the weight does not follow the character's speed
    look->start(0.5f);
    step(15);
    EXPECT_FLOAT_EQ(look->getWeight(), 0.500000596f);
    step(15);
    EXPECT_EQ(look->getWeight(), 1.0f);
    EXPECT_EQ(character->getPoseTree()->getAttachment(kBase, 0), look);

    look->stop(0.5f);
    step(29);
    EXPECT_GT(look->getWeight(), 0.0f);
    EXPECT_EQ(character->getFirstActiveProcAnim(), look);
    step();
    EXPECT_EQ(look->getWeight(), 0.0f);
    EXPECT_EQ(character->getFirstActiveProcAnim(), nullptr);
    EXPECT_EQ(character->getPoseTree()->getAttachment(kBase, 0), nullptr);
}

TEST_F(ProcAnimTest, DirectionsAndClamps)
{
    struct Case {
        Point3 v;
        float yaw, pitch;
    };
    const Case cases[] = {
        {{0, 1, 0}, 0.0f, 0.0f},
        {{1, 0, 0}, -1.57079637f, 0.0f},
        {{0, 0, 0}, 0.0f, 0.0f},
        {{0, 1, 1}, 0.0f, 0.785398185f},
        {{-1, 0, -1}, 1.57079637f, -0.785398185f},
    };
    for (const Case& c : cases) {
        float yaw = 9.0f, pitch = 9.0f;
        ChYawPitchAnim::directionToYawPitch(c.v, yaw, pitch);
        EXPECT_FLOAT_EQ(yaw, c.yaw) << c.v.x << " " << c.v.y << " " << c.v.z;
        EXPECT_FLOAT_EQ(pitch, c.pitch);
    }
    float v = 2.0f;
    EXPECT_TRUE(ChYawPitchAnim::clampValue(v, 1.0f, -1.0f));
    EXPECT_EQ(v, 1.0f);
    v = -3.0f;
    EXPECT_TRUE(ChYawPitchAnim::clampValue(v, 1.0f, -1.0f));
    EXPECT_EQ(v, -1.0f);
    v = 0.5f;
    EXPECT_FALSE(ChYawPitchAnim::clampValue(v, 1.0f, -1.0f));
}

TEST_F(ProcAnimTest, YawPitchSettingsReachTheControllerUnchanged)
{
    // Mistyped settings: an integer stored as a float reads 0, floats stored otherwise
    // take their defaults.
    tracker()
        .addInt("DefTrackerMode", 2)
        .addFloat("YawPitchInput", 3.0f)
        .addFloat("MaxPitch", 0.5f)
        .addInt("MinPitch", -1)
        .addFloat("MaxAbsYaw", 0.25f)
        .addString("ControllerYawScale", "2")
        .addFloat("ControllerPitchScale", 3.0f);
    book.addSet("PadSet");
    writer.addController({"Pad", "TestSteeringPad", "PadSet"});
    auto* look = make<ChPointTracker>("Look");
    ASSERT_NE(look, nullptr);
    const ChYawPitchInput& in = look->getInput();
    EXPECT_EQ(in.source, 0);
    EXPECT_EQ(in.maxPitch, 0.5f);
    EXPECT_EQ(in.minPitch, 0.0f);
    EXPECT_EQ(in.maxAbsYaw, 0.25f);
    EXPECT_EQ(in.yawScale, 1.0f);
    EXPECT_EQ(in.pitchScale, 3.0f);
    EXPECT_EQ(in.pitchOffset, 0.0f);

    // Steered: the controller's yaw and twist, clamped into the limits.
    character->setActiveController(0);
    auto* pad = dynamic_cast<SteeringPad*>(character->getActiveController());
    ASSERT_NE(pad, nullptr);
    pad->yawAnswer = 1.0f;
    pad->pitchAnswer = 0.3f;
    look->start(0.0f);
    step();
    EXPECT_EQ(pad->asked, &look->getInput());
    EXPECT_EQ(look->getYawTarget(), 0.25f);
    EXPECT_FLOAT_EQ(look->getTwistTarget(), 0.3f);
    EXPECT_EQ(look->getPitchTarget(), 0.0f);
    EXPECT_EQ(look->getFlags() & (ChPointTracker::kYawClamped | ChPointTracker::kPitchClamped),
              ChPointTracker::kYawClamped);
}

TEST_F(ProcAnimTest, TheTrackerAimsTheLeverStepByStep)
{
    tracker().addFloat("MaxPitch", 1.0f).addFloat("MaxAbsYaw", 2.0f).addInt("Flags", 0x1F);
    auto* look = make<ChPointTracker>("Look");
    ASSERT_NE(look, nullptr);
    // Only bits 2 and 5 come from "Flags".
    EXPECT_EQ(look->getFlags(), ChPointTracker::kPreferTarget);
    look->setAutoTarget(false);
    EXPECT_EQ(look->getFlags(), 0u);
    EXPECT_FLOAT_EQ(look->getMaxAngleStep(), 12.566371f / 60.0f);
    EXPECT_FALSE(look->canTrack(Point3(10, 0, 1), 1.0f));  // never applied

    // The default target (0, 100, 80) from the lever at (0, 0, 1).
    look->start(0.0f);
    step();
    EXPECT_FLOAT_EQ(look->getPitchTarget(), 0.668613553f);
    EXPECT_EQ(look->getYawTarget(), 0.0f);

    // A target straight to the right: 1 - 0.9^n of -pi/2 after n steps.
    look->activate(0.0f);  // angles back to 0
    look->trackPos(Point3(10, 0, 1));
    const std::pair<int, float> yaws[] = {{1, -0.157079682f}, {2, -0.298451364f}, {10, -1.0230937f},
                                          {60, -1.56797373f}};
    int done = 0;
    for (const auto& [steps, yaw] : yaws) {
        step(steps - done);
        done = steps;
        EXPECT_FLOAT_EQ(look->getYaw(), yaw) << steps;
    }
    EXPECT_FLOAT_EQ(look->getYawTarget(), -1.57079637f);
    // The lever's Y row turned with it, its position kept.
    EXPECT_NEAR(std::atan2(-node(kBase).row[1].x, node(kBase).row[1].y), look->getYaw(), 1e-5f);
    expectNear(node(kBase).row[3], Point3(0, 0, 1), 1e-6f);
    // The aim node below the lever follows.
    expectNear(node(kAim).row[3], Point3(0.5f * std::sin(1.56797373f), 0.5f * std::cos(1.56797373f), 1.0f), 1e-5f);

    EXPECT_TRUE(look->canTrack(Point3(10, 0, 1), 1.0f));
    EXPECT_FALSE(look->canTrack(Point3(10, 0, 1), 0.5f));
    EXPECT_FALSE(look->canTrack(Point3(0, 0, 20), 1.0f));  // above MaxPitch
}

TEST_F(ProcAnimTest, TheYawTargetClampsToMaxAbsYaw)
{
    for (const int flags : {0, 0x20}) {
        SCOPED_TRACE(flags);
        restartWriter();
        tracker().addFloat("MaxPitch", 1.0f).addFloat("MaxAbsYaw", 1.0f).addInt("Flags", flags);
        auto* look = make<ChPointTracker>("Look");
        ASSERT_NE(look, nullptr);
        look->trackPos(Point3(10, 0, 1));
        look->start(0.0f);
        step();
        EXPECT_TRUE(look->getFlags() & ChPointTracker::kYawClamped);
        if (flags == 0) {
            EXPECT_EQ(look->getYawTarget(), -1.0f);
            EXPECT_FLOAT_EQ(look->getYaw(), -0.100000024f);
        } else {
            // Clamped with bit 5: the targets decay towards 0 from the current angles.
            EXPECT_EQ(look->getYawTarget(), 0.0f);
            EXPECT_EQ(look->getYaw(), 0.0f);
        }
    }
}

TEST_F(ProcAnimTest, NodesThatLeaveATrackerInertOrWithoutAnAimNode)
{
    struct Case {
        const char* lever;  // null: no key
        const char* aim;
        int leverNode, aimNode;
    };
    const Case cases[] = {
        {"Base", "Aim", kBase, kAim},
        {"Base", "Gun", kBase, kTip + 1},  // an extra bone below the lever
        {"Base", "Far", kBase, -1},     // not below the lever
        {"Base", "Base", kBase, -1},    // the lever itself
        {"Base", "Nobody", kBase, -1},
        {"Nobody", "Aim", -1, -1},
        {nullptr, "Aim", -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.lever ? c.lever : "none") + " " + c.aim);
        restartWriter();
        PropertyBookWriter::Set& set = part("Look", "ChPointTracker").addString("AimNode", c.aim).addInt("AimAxis", 7);
        if (c.lever)
            set.addString("LeverNode", c.lever);
        auto* look = make<ChPointTracker>("Look");
        ASSERT_NE(look, nullptr);  // the character is built either way
        EXPECT_EQ(look->getLeverNode(), c.leverNode);
        EXPECT_EQ(look->getAimNode(), c.aimNode);
        EXPECT_EQ(look->getAimAxis(), 0);
        EXPECT_EQ(look->getBones().size(), c.leverNode >= 0 ? 1u : 0u);
        look->start(0.0f);
        step(2);
        EXPECT_EQ((look->getFlags() & ChPointTracker::kApplied) != 0, c.leverNode >= 0);
        if (c.leverNode < 0) {
            EXPECT_FALSE(look->canTrack(Point3(0, 100, 1), 1.0f));
        }
    }
}

TEST_F(ProcAnimTest, TheIKEndReachesTheTargetWithinItsLimits)
{
    struct Case {
        const char* what;
        float cosMaxJoint;
        Point3 target, end;
        float bend;
        bool limited;
    };
    const Case cases[] = {
        {"within reach", -1.0f, {1.0f, 0.5f, 1.0f}, {1.0f, 0.5f, 1.0f}, -0.375f, false},
        {"beyond reach: straight", -1.0f, {3.0f, 0.0f, 1.0f}, {2.0f, 0.0f, 1.0f}, 1.0f, true},
        {"folded past the joint limit", 0.0f, {1.0f, 0.0f, 1.0f}, {1.41421354f, 0.0f, 1.0f}, 0.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        restartWriter();
        ik().addFloat("CosMaxJointAngle", c.cosMaxJoint).addSet("SiblingNodes").addString("", "Sib");
        auto* reach = make<Ch3PointIK>("Reach");
        ASSERT_NE(reach, nullptr);
        EXPECT_EQ(reach->getBones().size(), 4u);
        EXPECT_FLOAT_EQ(reach->getFirstLength(), 1.0f);
        EXPECT_FLOAT_EQ(reach->getSecondLength(), 1.0f);
        EXPECT_EQ(reach->getTargetPoint().z, 1.25f);
        reach->setTargetPoint(c.target);
        reach->start(0.0f);
        step();
        EXPECT_FLOAT_EQ(reach->getBendCosine(), c.bend);
        EXPECT_EQ((reach->getFlags() & Ch3PointIK::kLimitHit) != 0, c.limited);
        EXPECT_TRUE(reach->getFlags() & Ch3PointIK::kInitialised);
        expectNear(node(kEnd).row[3], c.end, 1e-5f);
        expectNear(node(kBase).row[3], Point3(0, 0, 1), 1e-6f);
        // The joint's sibling turns with it, though composed before the end.
        for (int row = 0; row < 3; ++row)
            expectNear(node(kSib).row[row], node(kJoint).row[row], 1e-5f);
        expectNear(node(kSib).row[3], node(kJoint).row[3], 1e-5f);
    }
}

TEST_F(ProcAnimTest, TheIKsSiblingsEndLockAndWeight)
{
    PropertyBookWriter::Set& set = ik();
    PropertyBookWriter::Set& siblings = set.addSet("SiblingNodes");
    for (const char* name : {"Sib", "Nobody", "Far", "Joint", "Sib"})
        siblings.addString("", name);
    auto* reach = make<Ch3PointIK>("Reach");
    ASSERT_NE(reach, nullptr);
    // Unknown names, nodes outside the base, the chain's own and repeats are skipped.
    EXPECT_EQ(reach->getSiblingNodes(), std::vector<int16_t>{kSib});
    EXPECT_EQ(reach->getSiblingCapacity() % 4, 0u);
    EXPECT_GE(reach->getSiblingCapacity(), 4u);
    const std::vector<int16_t> bones(reach->getBones().begin(), reach->getBones().end());
    EXPECT_EQ(bones, (std::vector<int16_t>{kBase, kJoint, kEnd, kSib}));

    // The end lock: the end takes the end orientation (a world one; the character at the
    // origin, unturned).
    XForm3 orientation;
    orientation.setIdentity();
    orientation.setRotationZ(0.3f);
    orientation.row[3].set(7, 7, 7);  // only the rotation counts
    reach->setTargetPoint(Point3(1.0f, 0.5f, 1.0f));
    reach->start(0.0f);
    reach->setEndOrientation(orientation);
    reach->setEndLock(true);
    step();
    for (int row = 0; row < 3; ++row)
        expectNear(node(kEnd).row[row], orientation.row[row], 1e-5f);
    expectNear(node(kEnd).row[3], Point3(1.0f, 0.5f, 1.0f), 1e-5f);
    // Activation clears the lock.
    reach->activate(0.0f);
    EXPECT_FALSE(reach->getFlags() & Ch3PointIK::kEndLock);

    // Half the weight: the base turns half way.
    reach->stop(0.0f);
    step();
    reach->start(1.0f);
    step(30);
    ASSERT_NEAR(reach->getWeight(), 0.5f, 1e-5f);
    Quat half = reach->getSmoothedBase();
    half.slerpToIdentity(1.0f - reach->getWeight());
    XForm3 expected;
    half.toXForm3(expected);
    for (int row = 0; row < 3; ++row)
        expectNear(node(kBase).row[row], expected.row[row], 1e-5f);
}

TEST_F(ProcAnimTest, IKSmoothingStartsFromTheSecondPass)
{
    ik().addFloat("SmoothFactor", 0.9f);
    ik("Plain");
    auto* smooth = make<Ch3PointIK>("Reach");
    ASSERT_NE(smooth, nullptr);
    EXPECT_FLOAT_EQ(smooth->getSmoothFactor(), 0.9f);  // 0.9^(60 / 60)
    // A second character of the same data runs the unsmoothed part beside it.
    CharacterBase other;
    ASSERT_TRUE(other.buildFromData(data.get(), nullptr, nullptr, false));
    auto* plain = dynamic_cast<Ch3PointIK*>(other.findProcAnim("Plain"));
    ASSERT_NE(plain, nullptr);
    auto stepBoth = [&] {
        step();
        other.updateProcAnims();
        other.getPoseTree()->update(nullptr);
    };
    for (Ch3PointIK* p : {smooth, plain}) {
        p->setTargetPoint(Point3(1.0f, 0.5f, 1.0f));
        p->start(0.0f);
    }
    stepBoth();
    const Quat firstSolve = plain->getSmoothedBase();
    EXPECT_NEAR(std::fabs(firstSolve.dot(smooth->getSmoothedBase())), 1.0f, 1e-6f);  // the first pass takes it
    for (Ch3PointIK* p : {smooth, plain})
        p->setTargetPoint(Point3(-0.5f, 1.0f, 1.5f));
    stepBoth();
    // Later passes move a tenth of the way.
    const Quat secondSolve = plain->getSmoothedBase();
    const float whole = std::acos(std::fabs(firstSolve.dot(secondSolve)));
    const float moved = std::acos(std::min(1.0f, std::fabs(firstSolve.dot(smooth->getSmoothedBase()))));
    ASSERT_GT(whole, 0.1f);
    EXPECT_NEAR(moved / whole, 0.1f, 0.01f);
}

TEST_F(ProcAnimTest, ChainsThatLeaveTheIKInert)
{
    struct Case {
        const char* what;
        const char* base;
        const char* joint;
        const char* end;
        bool inert;
    };
    const Case cases[] = {
        {"a chain", "Base", "Joint", "End", false},
        {"an unknown end", "Base", "Joint", "Nobody", true},
        {"no base key", nullptr, "Joint", "End", true},
        {"not a chain", "Joint", "Base", "End", true},
        {"siblings, not a chain", "Joint", "Sib", "End", true},
        {"a bone of length 0", "Joint", "End", "Tip", true},
        {"the end its own joint", "Base", "End", "End", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        restartWriter();
        PropertyBookWriter::Set& set = part("Reach", "Ch3PointIK").addString("JointNode", c.joint)
                                           .addString("EndNode", c.end).addInt("OffsetAxis", 7).addInt("JointAxis", 7);
        if (c.base)
            set.addString("BaseNode", c.base);
        auto* reach = make<Ch3PointIK>("Reach");
        ASSERT_NE(reach, nullptr);
        EXPECT_EQ(reach->isInert(), c.inert);
        EXPECT_EQ(reach->getOffsetAxis(), 0);
        EXPECT_EQ(reach->getJointAxis(), 2);
        reach->start(0.0f);
        step(2);
        EXPECT_EQ((reach->getFlags() & Ch3PointIK::kInitialised) != 0, !c.inert);
    }
}

TEST_F(ProcAnimTest, TheTrackerFollowsTheCharactersTarget)
{
    tracker().addFloat("MaxPitch", 1.0f).addFloat("MaxAbsYaw", 2.0f).addInt("DefTrackerMode", 1).addFloat("MaxAngleRate", 1000.0f);
    auto* look = make<ChPointTracker>("Look");
    ASSERT_NE(look, nullptr);
    look->start(0.0f);
    // Without a target the angles aim ahead.
    step();
    EXPECT_EQ(look->getYawTarget(), 0.0f);
    EXPECT_EQ(look->getPitchTarget(), 0.0f);

    // The target's centre (its root at its position) straight to the right.
    CharacterBase target;
    XForm3 at;
    at.setIdentity();
    at.row[3].set(10.0f, 0.0f, 1.0f);
    ASSERT_TRUE(target.buildFromData(data.get(), nullptr, &at, false));
    target.getPoseTree()->update(nullptr);
    character->setTarget(&target);
    step();
    EXPECT_FLOAT_EQ(look->getYawTarget(), -1.57079637f);

    // Steered, but preferring the target: tracked with the smoothing halved.
    look->activate(0.0f);
    look->setTrackerMode(ChPointTracker::kTrackSteered);
    look->setAutoTarget(true);
    step();
    EXPECT_FLOAT_EQ(look->getYaw(), -1.57079637f * (1.0f - 0.45f));
    // Without the preference the steered mode asks the controller: none here, so ahead.
    look->setAutoTarget(false);
    step();
    EXPECT_EQ(look->getYawTarget(), 0.0f);
    character->setTarget(nullptr);
}
