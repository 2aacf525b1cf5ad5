// Tracks: the mirroring ramp, the command owner and state records of their start and end
// commands, a free track's answers; and the character math helpers.
#include "character/ChMath.h"
#include "tests/character/AnimFixture.h"

namespace animtest {
namespace {

class ChTrackInstTest : public AnimFixture {};

TEST_F(ChTrackInstTest, MirroringRampsOnASmoothstep)
{
    action("A");
    addLayer("Base", {0, 1, 2}, 2, "A");
    make();
    ChTrackInst* t = layer(0).getCurrentTrack();
    // isMirrored is already true before the first advance, while the value still has to climb.
    // Three steps of kDt cover half of the 0.1 s; smoothstep gives one half there, and float
    // rounding leaves the result just below it.
    t->setMirror(1.0f, 0.1f);
    EXPECT_TRUE(t->isMirrored());
    for (int i = 0; i < 3; ++i)
        t->advance(kDt, 1.0f);
    EXPECT_FLOAT_EQ(t->getMirroring().value, 0.49999994f);
    // A duration of zero skips the ramp, so the value is exactly 0 without another advance.
    t->setMirror(0.0f, 0.0f);
    EXPECT_FALSE(t->isMirrored());
    EXPECT_EQ(t->getMirroring().value, 0.0f);
}

TEST_F(ChTrackInstTest, CommandsRunWithTheTrackAsOwnerThroughANestedPlay)
{
    newState("Busy");
    newState("Dead");
    newState("Ended");
    action("A");
    // A nested play on layer 1, then a state command: still recorded against A's track.
    lastAction().start = {writer.playActionCommand("Other", 0.0f, 0.0f), writer.stateCommand("Busy", 0)};
    lastAction().activates = {"Busy"};
    lastAction().blocks = {"Dead"};
    // Nothing else in this test activates Ended, so its state after a->stop() shows that the end
    // command ran.
    lastAction().end = {writer.stateCommand("Ended", 0, 1)};
    action("Other", 1);
    action("Idle");
    addLayer("L0", {0, 1, 2}, 2, "Idle");
    addLayer("L1", {0, 1, 2}, 2);
    make();
    // A's first start command plays Other on layer 1 while A is still starting. The owner track
    // has to be put back after that nested play; otherwise Busy's command would count against
    // Other's track and layer 0 would show one activation, not two.
    anim().playAction(act("A"), 0.0f, 0.0f, {});
    const int busy = data->findState("Busy");
    const int dead = data->findState("Dead");
    EXPECT_EQ(currentAction(1), act("Other"));
    EXPECT_EQ(layer(0).getCurrentRecords()[busy].activations, 2);  // command and action: op 0
    EXPECT_EQ(layer(0).getCurrentRecords()[dead].blocks, 1);       // op 2
    EXPECT_EQ(anim().getCommandOwnerTrack(), nullptr);
    // The track's record and the state's own counter are separate, and both have to show the one
    // block.
    EXPECT_TRUE(state("Dead")->getBlockCount() == 1);

    ChTrackInst* a = layer(0).getCurrentTrack();
    a->stop();
    EXPECT_TRUE(state("Ended")->isActive());
    EXPECT_EQ(seq("A")->stops, 1);
    EXPECT_EQ(anim().getCommandOwnerTrack(), nullptr);
}

TEST_F(ChTrackInstTest, FreeTrackAnswersIdentity)
{
    action("A");
    addLayer("Base", {0, 1, 2}, 2);
    make();
    // The layer has no default action, so nothing plays on it and a free track is at hand.
    ChTrackInst* t = layer(0).getFirstFreeTrack();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->getAction(), nullptr);
    EXPECT_EQ(t->getSlot(), -1);
    EXPECT_EQ(t->getMirroring().curve, 1);
    QuatXForm out;
    // The output starts away from identity, so a call that left it untouched would fail the
    // checks.
    out.position.set(5.0f, 5.0f, 5.0f);
    out.rotation = Quat(1.0f, 0.0f, 0.0f, 0.0f);
    t->getNodeXForm(1, out);
    EXPECT_EQ(out.rotation.w, 1.0f);
    EXPECT_EQ(out.position.x, 0.0f);
    QuatXForm root;
    // These calls have no expectations: the test is that they return on a track without an action.
    t->sample(root, character->getPoseTree()->getScratchPoses());
    t->advance(kDt, 1.0f);
    t->bindNodes();
}

TEST_F(ChTrackInstTest, LayerNodeTransformIsTheCurrentTracksPose)
{
    action("A");
    addLayer("L0", {0, 1, 2}, 2, "A");
    addLayer("L1", {0, 1, 2}, 2);
    make();
    seq("A")->pose.position.set(1.0f, 2.0f, 3.0f);
    XForm3 m;
    character->getLayerNodeTransform(0, 2, m);
    EXPECT_EQ(m.row[3].x, 1.0f);
    EXPECT_EQ(m.row[3].z, 3.0f);
    character->getLayerNodeTransform(1, 2, m);  // no track: the bind pose
    EXPECT_EQ(m.row[3].x, 0.0f);
    EXPECT_EQ(m.row[3].z, 1.0f);
}

TEST_F(ChTrackInstTest, StartAdvancesBothRampsOnceAndStartsTheSequence)
{
    action("A");
    addLayer("Base", {0, 1, 2}, 2);
    make();
    // The phase of 1.5 is past the end and is held at 1. The fade takes 0.5 s, and start itself
    // makes the first step, so the weight is already kDt / 0.5 and not 0.
    ASSERT_TRUE(layer(0).start(act("A"), 1.5f, 0.5f));
    ChTrackInst* t = layer(0).getPendingTrack();
    EXPECT_NEAR(t->getWeight().value, kDt / 0.5f, 1e-6f);
    EXPECT_EQ(t->getPhase(), 1.0f);  // clamped
    const ChSeqInstance* inst = ChSequence::getInstance(*t);
    EXPECT_EQ(inst->flags, 0u);
    EXPECT_EQ(inst->previousPhase, 0.0f);
    EXPECT_EQ(act("A")->sequence->totalSize, 64u);
}

TEST(ChMathTest, Helpers)
{
    struct StepCase {
        float a, b, x, expected;
    };
    // Inside the range, 0.75 gives (0.75 - 0.5) / (1.0 - 0.5) = 0.5. The last case has equal
    // bounds, where that division would be zero by zero; the answer is 1.
    for (const StepCase& c : {StepCase{0.5f, 1.0f, 0.2f, 0.0f}, StepCase{0.5f, 1.0f, 0.75f, 0.5f},
                              StepCase{0.5f, 1.0f, 1.0f, 1.0f}, StepCase{1.0f, 1.0f, 1.0f, 1.0f}})
        EXPECT_FLOAT_EQ(linearStep(c.a, c.b, c.x), c.expected);
    // One full turn is taken off or added to bring the angle within half a turn of zero: 4 becomes
    // about -2.28.
    EXPECT_FLOAT_EQ(wrapAngle(4.0f), 4.0f - 6.28318531f);
    EXPECT_FLOAT_EQ(wrapAngle(-4.0f), -4.0f + 6.28318531f);
    EXPECT_FLOAT_EQ(wrapAngle(1.0f), 1.0f);

    float yaw = 0.0f, pitch = 0.0f;
    yawPitchFromVector(Point3(1.0f, 0.0f, 1.0f), 2, 0, 1, yaw, pitch);
    EXPECT_FLOAT_EQ(yaw, -1.57079637f);
    EXPECT_FLOAT_EQ(pitch, 0.785398185f);
    // A zero vector has no direction, yet the pitch has to come out as 0. The yaw is left
    // unchecked.
    yawPitchFromVector(Point3(0.0f, 0.0f, 0.0f), 2, 0, 1, yaw, pitch);
    EXPECT_EQ(pitch, 0.0f);

    Quat q(1.0f, 2.0f, 3.0f, 4.0f), r;
    quatScale(r, q, 0.5f);
    EXPECT_EQ(r.w, 2.0f);
    // This adds to what r already holds from quatScale: x is 0.5 + 2 x 1 = 2.5 and w is 2 + 2 x 4
    // = 10.
    quatAddScaled(r, q, 2.0f);
    EXPECT_EQ(r.x, 2.5f);
    EXPECT_EQ(r.w, 10.0f);
    EXPECT_EQ(valueOrZero(nullptr), 0.0f);
}

} // namespace
} // namespace animtest
