// Animation sequences: sampling with the bind pose for nodes without channels, root
// translation across loop seams and through sleep, linked movers, heading, turning, moving
// blocks, and no allocation per step.
#include "tests/character/SequenceFixture.h"

#include "character/ChMover.h"
#include "character/CharacterBase.h"
#include "tests/support/AllocationCounter.h"

#include <cstring>

namespace sequencetest {
namespace {

class ChAnimSequenceTest : public SequenceFixture {
protected:
    // A looping animation whose node 0 travels 2 units along y per second, with that travel taken
    // out as root motion. The reference lets a test change the definition, which has to happen
    // before makeWith().
    W::Sequence& rootSequence(const char* name = "Walk")
    {
        W::Sequence& s = define(name);
        s.animId = kRootAnim;
        s.flags = ChAnimSequence::kRootY;
        s.playType = ChSequence::kLoop;
        return s;
    }
};

// Sampling returns the travel since the previous sample. When the loop wraps, the raw position
// falls back by the length of the cycle, and the output must not show that.
TEST_F(ChAnimSequenceTest, RootTranslationIsContinuousAcrossTheSeam)
{
    rootSequence();
    makeWith();
    play("Walk");
    float sum = 0.0f;
    for (int i = 0; i < 60; ++i) {
        stepTime(kDt);
        const QuatXForm root = sampleRoot();
        // 2 units per second over 1 / 60 s.
        EXPECT_NEAR(root.position.y, 0.0333333351f, 1e-5f) << i;
        EXPECT_NEAR(poses[0].position.y, 0.0f, 1e-5f) << i;  // removed from node 0
        sum += root.position.y;
    }
    EXPECT_NEAR(sum, 1.9999994f, 1e-4f);
    stepTime(kDt);  // across the seam
    // The 61st step has wrapped to the start of the loop, yet the sample below is still a normal
    // step.
    EXPECT_LT(phase(), 0.1f);
    EXPECT_NEAR(sampleRoot().position.y, 0.0333334208f, 1e-5f);
    EXPECT_NEAR(sampleRoot().position.y, 0.0f, 1e-6f);  // nothing moved since
}

// Eleven steps pass between the two samples, which would be 0.367 units at once. Only the last
// step's 0.033 may come out, or the character would leap on waking.
TEST_F(ChAnimSequenceTest, ASleepOfUnsampledStepsGivesOneStepsMotion)
{
    rootSequence();
    makeWith();
    play("Walk");
    stepTime(kDt);
    sampleRoot();
    for (int i = 0; i < 10; ++i)
        stepTime(kDt, 0.0f);
    stepTime(kDt, 1.0f);
    EXPECT_NEAR(sampleRoot().position.y, 0.0333333351f, 1e-5f);
}

// A linked mover wants the offset from the animation's start, not the change per step: 2 x (0.25 +
// 1 / 60) = 0.533, including the part before the start phase.
TEST_F(ChAnimSequenceTest, ALinkedMoverTakesTheExtractedTranslationItself)
{
    rootSequence();
    makeWith();
    ChMover* mover = character->getMover();
    ASSERT_NE(mover, nullptr);
    XForm3 frame;
    frame.setIdentity();
    mover->linkToTransform(frame, 0.0f);
    ASSERT_EQ(mover->getCurrentMode(), mover->getLinkMode());
    play("Walk", 0.25f);
    stepTime(kDt);
    EXPECT_NEAR(sampleRoot().position.y, 2.0f * (0.25f + kDt), 1e-4f);
    // Stopping ends the extraction, so no offset is left in the output.
    seq().stop(track);
    EXPECT_NEAR(sampleRoot().position.y, 0.0f, 1e-6f);
}

// Removing the travel from node 0 and handing it out are separate: with this flag it is still
// removed, so the character plays in place.
TEST_F(ChAnimSequenceTest, NoOutputFlagStillRemovesTheTranslation)
{
    rootSequence().flags |= ChAnimSequence::kNoRootOutput;
    makeWith();
    play("Walk");
    stepTime(kDt);
    const QuatXForm root = sampleRoot();
    expectNear(root.position, 0, 0, 0);
    EXPECT_NEAR(poses[0].position.y, 0.0f, 1e-5f);
}

TEST_F(ChAnimSequenceTest, NodesWithoutChannelsGetTheBindPose)
{
    define("Pose").animId = kPoseX;
    makeWith();
    play("Pose");
    // Filled with a value found in neither the animation nor the bind pose, so a node the sampling
    // skipped would show.
    for (QuatXForm& p : poses)
        p.position.set(9, 9, 9);
    stepTime(kDt);
    sampleRoot();
    expectNear(poses[1].position, 1, 0, 0, 1e-4f);
    expectNear(poses[2].position, 0, 0, 1);  // no channel: bind
    QuatXForm pose;
    seq().getNodeXForm(track, 1, pose);
    expectNear(pose.position, 1, 0, 0, 1e-4f);
    seq().getNodeXForm(track, 2, pose);
    expectNear(pose.position, 0, 0, 1);
    // An index beyond the skeleton overwrites the pose with a zero position; the previous call
    // left z at 1.
    seq().getNodeXForm(track, 99, pose);
    expectNear(pose.position, 0, 0, 0);
    // sampleAt: the model frame of the tree's top, bone 2 under bone 1.
    seq().sampleAt(track, 2, pose, 0.5f);
    // The phase is passed in, and the parent's offset is included: (1, 0, 0) plus the bind (0, 0,
    // 1).
    expectNear(pose.position, 1, 0, 1, 1e-4f);
}

// One step turns by the angle to the direction, times a rate between slow and fast chosen by the
// Turn variable, times the time step.
TEST_F(ChAnimSequenceTest, TurningStepsTowardTheDirectionVariable)
{
    writer.addVariable({"Turn", "ChValue", ""});
    writer.addVariable({"TurnDir", "ChVector", ""});
    W::Sequence& s = define("Turner");
    s.animId = kPoseX;
    s.flags = ChAnimSequence::kTurn;
    s.playType = ChSequence::kLoop;
    s.turnVariable = "Turn";
    s.turnDirectionVariable = "TurnDir";
    s.slowTurnRate = 0.5f;
    s.fastTurnRate = 2.0f;
    s.referenceX = 0.0f;
    s.referenceY = 1.0f;
    makeWith();
    auto* turn = dynamic_cast<ChValue*>(character->findVariable("Turn"));
    dynamic_cast<ChVector*>(character->findVariable("TurnDir"))->set(1.0f, 0.0f, 0.0f);
    turn->setBaseFloat(1.0f);
    play("Turner");
    stepTime(kDt);
    QuatXForm root = sampleRoot();
    expectNear(root.rotation, 0, 0, -0.0261769518f, 0.999657333f);
    // From the reference (0, 1) to (1, 0) is -pi / 2; at the fast rate of 2 and 1 / 60 s that is
    // -0.05236. The quaternion above holds the sine of half of it.
    EXPECT_NEAR(static_cast<ChAnimSeqInstance&>(inst()).lastTurn, -0.0523598827f, 1e-6f);
    turn->setBaseFloat(0.5f);
    play("Turner");
    stepTime(kDt);
    root = sampleRoot();
    // Turn 0.5 lies midway between the rates 0.5 and 2, so 1.25 x pi / 2 / 60 = 0.03272.
    EXPECT_NEAR(static_cast<ChAnimSeqInstance&>(inst()).lastTurn, -0.0327249244f, 1e-6f);
    track.setMirror(1.0f, 0.0f);
    // The sequence alone negates the turn's z while mirrored; the track's mirroring of the
    // root negates it back, so the turn keeps the direction variable's way.
    QuatXForm own;
    seq().sample(track, own, poses);
    EXPECT_GT(own.rotation.z, 0.0f);
    root = sampleRoot();
    EXPECT_LT(root.rotation.z, 0.0f);
    // At 0 there is no turn at all, not a turn at the slow rate.
    turn->setBaseFloat(0.0f);
    root = sampleRoot();
    expectNear(root.rotation, 0, 0, 0, 1);
}

TEST_F(ChAnimSequenceTest, HeadingOutputIsTheStepsChangeOfHeading)
{
    W::Sequence& s = define("Spin");
    s.animId = kPoseQ;  // constant heading of bone 1 only: node 0 keeps identity
    s.flags = ChAnimSequence::kRootHeading;
    s.playType = ChSequence::kLoop;
    makeWith();
    play("Spin");
    stepTime(kDt);
    const QuatXForm root = sampleRoot();
    expectNear(root.rotation, 0, 0, 0, 1);
    expectNear(poses[0].rotation, 0, 0, 0, 1);
}

// The sequence's running state lives in the instance block, so after a move it must continue from
// the copy without a jump in the root motion.
TEST_F(ChAnimSequenceTest, AMovedBlockLeavesTheOldBytesAlone)
{
    rootSequence();
    makeWith();
    play("Walk");
    stepTime(kDt);
    sampleRoot();
    alignas(16) static uint8_t moved[8192];
    std::memcpy(moved, block, sizeof(block));
    // The bytes are copied first, since binding only tells the track where its data now is.
    track.bindInstanceData(moved, 0);
    uint8_t before[8192];
    // Taken after the rebind, so a write through a pointer kept from the old block would show as a
    // difference at the end.
    std::memcpy(before, block, sizeof(block));
    for (int i = 0; i < 5; ++i) {
        stepTime(kDt);
        EXPECT_NEAR(sampleRoot().position.y, 0.0333333351f, 1e-5f);
    }
    EXPECT_EQ(std::memcmp(before, block, sizeof(block)), 0);
}

TEST_F(ChAnimSequenceTest, AdvanceAndSampleAllocateNothing)
{
    if (!testsupport::AllocationCounter::available())
        GTEST_SKIP() << "no allocation counter in this build";
    rootSequence();
    makeWith();
    play("Walk");
    // The first step and sample stay outside the count; the 120 steps that follow also cross the
    // loop's seam.
    stepTime(kDt);
    sampleRoot();
    testsupport::AllocationCounter counter;
    for (int i = 0; i < 120; ++i) {
        stepTime(kDt);
        sampleRoot();
    }
    EXPECT_EQ(counter.count(), 0u);
}

} // namespace
} // namespace sequencetest
