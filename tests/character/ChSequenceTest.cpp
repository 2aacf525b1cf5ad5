// The sequences' common playing: phases by play type, events forward and backward, the
// weight window, setPhase, sleep, stop and resume, and the mended bounds.
#include "tests/character/SequenceFixture.h"

#include "character/CharacterBase.h"

namespace sequencetest {
namespace {

// Each test fills in its sequences through define() before makeWith() builds the character from
// them, then plays one by name and steps it. What must change after the build goes through seq()
// or the character's variables.
class ChSequenceTest : public SequenceFixture {};

TEST_F(ChSequenceTest, OnceReachesTheEndFrozenAndRunsItsEventsOnce)
{
    W::Sequence& s = define("S");
    s.events = {event("Half", 0.5f), event("End", 1.0f)};
    makeWith();
    play("S");
    EXPECT_EQ(stepTime(0.3f), 0.300000012f);
    EXPECT_EQ(stepTime(0.3f), 0.600000024f);
    EXPECT_EQ(runs("Half"), 1);
    EXPECT_EQ(stepTime(0.3f), 0.900000036f);
    // The fourth step would come to 1.2; a once-played sequence is cut to exactly 1 and frozen, so
    // the next step neither moves it nor runs "End" again.
    EXPECT_EQ(stepTime(0.3f), 1.0f);
    EXPECT_TRUE(inst().flags & ChSequence::kFrozen);
    EXPECT_EQ(stepTime(0.3f), 1.0f);
    EXPECT_EQ(runs("Half"), 1);
    EXPECT_EQ(runs("End"), 1);
    EXPECT_EQ(track.getPhase(), 0.0f);  // the track copies the phase only in its own advance
    track.advance(0.3f, 1.0f);
    EXPECT_EQ(track.getPhase(), 1.0f);
}

TEST_F(ChSequenceTest, LoopRunsTheEventsAcrossTheSeamInOrder)
{
    W::Sequence& s = define("S");
    s.playType = ChSequence::kLoop;
    s.events = {event("Early", 0.1f), event("Late", 0.9f)};
    makeWith();
    play("S", 0.8f);
    EXPECT_FLOAT_EQ(stepBy(0.15f), 0.95f);
    EXPECT_EQ(runs("Late"), 1);
    EXPECT_EQ(runs("Early"), 0);
    // 0.95 + 0.2 is 1.15, which wraps to 0.15. The step passes 0.1 beyond the seam, while 0.9
    // already lay behind its start, so only "Early" runs.
    EXPECT_NEAR(stepBy(0.2f), 0.15f, 1e-6f);
    EXPECT_EQ(runs("Late"), 1);
    EXPECT_EQ(runs("Early"), 1);
    // Backward across the seam: the early one again, then the late one.
    EXPECT_NEAR(stepBy(-0.3f), 0.85f, 1e-6f);
    // 0.15 - 0.3 is -0.15, which wraps to 0.85. On the way down the phase passes 0.1 and, past the
    // seam, 0.9, so each count rises by one.
    EXPECT_EQ(runs("Early"), 2);
    EXPECT_EQ(runs("Late"), 2);
}

TEST_F(ChSequenceTest, PingPongReflectsAtBothEnds)
{
    define("S").playType = ChSequence::kPingPong;
    makeWith();
    play("S", 0.95f);
    // The remaining step is taken from the phase before the reflection: 1 - 1.05.
    EXPECT_EQ(stepBy(0.1f), 0.950000048f);
    EXPECT_TRUE(inst().flags & ChSequence::kReversed);
    // The reversed flag makes a positive time give a negative phase step. stepBy() takes the
    // signed phase step itself, which is why the way back below is written as -0.1: 0.05 - 0.1 is
    // -0.05, reflected to 0.05 with the flag cleared.
    EXPECT_LT(seq().getPhaseStep(track, 0.1f), 0.0f);
    seq().setPhase(track, 0.05f);
    EXPECT_EQ(stepBy(-0.1f), 0.0500000007f);
    EXPECT_FALSE(inst().flags & ChSequence::kReversed);
    EXPECT_GT(seq().getPhaseStep(track, 0.1f), 0.0f);
}

TEST_F(ChSequenceTest, PingPongRunsAnEventNearTheEndOnBothPasses)
{
    W::Sequence& s = define("S");
    s.playType = ChSequence::kPingPong;
    s.events = {event("Near", 0.97f)};
    makeWith();
    play("S", 0.95f);
    stepBy(0.1f);  // up to 1, back to 0.95: passes 0.97 twice
    EXPECT_EQ(runs("Near"), 2);
    // This goes from 0.95 down to 0.85 and starts below the event at 0.97, so the count must stay
    // at 2.
    stepBy(-0.1f);
    EXPECT_EQ(runs("Near"), 2);
}

TEST_F(ChSequenceTest, WeightWindowRunsStartAndEndCommandsWithItsMargin)
{
    W::Sequence& s = define("S");
    s.flags = ChSequence::kWindowCommands;
    s.windowStart = 0.5f;
    s.windowEnd = 1.0f;
    s.windowMargin = 0.1f;
    s.start = {event("In", 0.0f)};
    s.end = {event("Out", 0.0f)};
    makeWith();
    play("S");
    const struct {
        float weight;
        int in, out;
    } steps[] = {{0.3f, 0, 0}, {0.5f, 1, 0}, {0.45f, 1, 0}, {0.39f, 1, 1}, {0.2f, 1, 1}, {1.0f, 2, 1}};
    // The window opens at 0.5 but closes only below 0.5 - 0.1 = 0.4. So 0.45 keeps it open, 0.39
    // runs "Out", 0.2 is already outside and runs nothing, and 1.0, the window's own end, still
    // counts as inside and runs "In" again.
    for (const auto& c : steps) {
        stepBy(0.01f, c.weight);
        EXPECT_EQ(runs("In"), c.in) << c.weight;
        EXPECT_EQ(runs("Out"), c.out) << c.weight;
    }
    // Stopping inside the window runs the end commands once; with 0x4 the phase freezes.
    seq().flags |= ChSequence::kFreezeStopped;
    seq().stop(track);
    EXPECT_EQ(runs("Out"), 2);
    const float held = phase();
    // The weight 0.2 lies outside the window, but the stop has already closed it, so "Out" must
    // not run a second time.
    stepBy(0.1f, 0.2f);
    EXPECT_EQ(phase(), held);
    EXPECT_EQ(runs("Out"), 2);
    seq().resume(track);
    EXPECT_GT(stepBy(0.1f), held);
}

TEST_F(ChSequenceTest, EventsRunWithTheTrackAsCommandOwner)
{
    // A mirror command applied now ramps the command-owner track.
    define("S").events = {writer.layerMirrorCommand(0, 0, 0.0f, 1)};
    makeWith();
    play("S");
    EXPECT_FALSE(track.isMirrored());
    stepBy(0.1f);
    EXPECT_TRUE(track.isMirrored());
    // The owner is set only while the commands run; after the step none may be left behind.
    EXPECT_EQ(anim().getCommandOwnerTrack(), nullptr);
}

TEST_F(ChSequenceTest, SetPhaseRunsOnlyTheEventsAtTheNewTime)
{
    W::Sequence& s = define("S");
    s.events = {event("A", 0.4f), event("B", 0.5f), event("C", 0.6f)};
    makeWith();
    play("S");
    // The jump from 0 to 0.5 skips "A" at 0.4 without running it; only "B", exactly at the new
    // phase, runs.
    seq().setPhase(track, 0.5f);
    EXPECT_EQ(runs("A"), 0);
    EXPECT_EQ(runs("B"), 1);
    EXPECT_EQ(phase(), 0.5f);
    EXPECT_EQ(inst().previousPhase, 0.0f);
    // From 0.5 to 0.65 the step passes "C" at 0.6. "B" lies at the step's start and was run by
    // setPhase, so it is not repeated.
    stepBy(0.15f);
    EXPECT_EQ(runs("B"), 1);
    EXPECT_EQ(runs("C"), 1);
    seq().setPhase(track, 7.0f);
    EXPECT_EQ(phase(), 1.0f);
}

TEST_F(ChSequenceTest, SleepFreezesWithFlagOneAndWakesAboveTheThreshold)
{
    define("S").flags = ChSequence::kFreezeAsleep;
    define("T").flags = 0;
    makeWith();
    for (const char* name : {"S", "T"}) {
        play(name);
        stepBy(0.1f, 0.001f);
        EXPECT_TRUE(inst().flags & ChSequence::kAsleep) << name;
        const bool freezes = name[0] == 'S';
        EXPECT_EQ((inst().flags & ChSequence::kFrozen) != 0, freezes) << name;
        // Both fall asleep at weight 0.001, but only "S" holds its phase. After the waking step
        // "S" is therefore at 0.1 and "T", which kept moving, at 0.2.
        EXPECT_FLOAT_EQ(phase(), freezes ? 0.0f : 0.1f) << name;
        EXPECT_FLOAT_EQ(stepBy(0.1f, 0.5f), freezes ? 0.1f : 0.2f) << name;
        EXPECT_FALSE(inst().flags & ChSequence::kAsleep) << name;
    }
}

TEST_F(ChSequenceTest, StepsAndSpeedFollowThePlayTypeAndVariables)
{
    writer.addVariable({"Rate", "ChValue", ""});
    writer.addVariable({"Dir", "ChVector", ""});
    W::Sequence& a = define("Speedy");
    a.speed = 2.0f;
    a.speedVariable = "Rate";
    a.playType = ChSequence::kLoop;
    W::Sequence& b = define("Other");  // a vector as speed variable counts as none
    b.speed = 2.0f;
    b.speedVariable = "Dir";
    define("Driven").playType = ChSequence::kDriven;  // without a phase variable: holds
    makeWith();
    dynamic_cast<ChValue*>(character->findVariable("Rate"))->setBaseFloat(0.5f);
    play("Speedy");
    // The variable multiplies the sequence's own speed: 2 * 0.5 is 1, so 0.1 gives a phase step of
    // 0.1. "Other" keeps its plain speed of 2 and gets 0.2.
    EXPECT_FLOAT_EQ(seq().getPhaseStep(track, 0.1f), 0.1f);
    EXPECT_FLOAT_EQ(seq().getSpeed(track), 1.0f);
    play("Other");
    EXPECT_FLOAT_EQ(seq().getPhaseStep(track, 0.1f), 0.2f);
    EXPECT_FLOAT_EQ(seq().getSpeed(track), 2.0f);
    play("Driven", 0.3f);
    EXPECT_EQ(seq().getPhaseStep(track, 0.1f), 0.0f);
    EXPECT_EQ(stepTime(0.1f), 0.3f);
}

TEST_F(ChSequenceTest, DrivenReversalReSeatsTheEventIndex)
{
    writer.addVariable({"Drive", "ChValue", ""});
    W::Sequence& s = define("S");
    s.playType = ChSequence::kDriven;
    s.phaseVariable = "Drive";
    s.events = {event("Low", 0.3f), event("High", 0.7f)};
    makeWith();
    auto* drive = dynamic_cast<ChValue*>(character->findVariable("Drive"));
    play("S");
    const struct {
        float to;
        int low, high;
    } steps[] = {{0.5f, 1, 0}, {0.4f, 1, 0}, {0.2f, 2, 0}, {0.35f, 3, 0}, {1.4f, 3, 1}};
    // The variable sets the phase and events run in either direction. 0.5 passes "Low" upward, 0.4
    // passes nothing, 0.2 passes "Low" downward and 0.35 upward again. 1.4 is cut to 1 and passes
    // "High" on the way.
    for (const auto& c : steps) {
        drive->setBaseFloat(c.to);
        stepTime(kDt);
        EXPECT_EQ(runs("Low"), c.low) << c.to;
        EXPECT_EQ(runs("High"), c.high) << c.to;
    }
    EXPECT_EQ(phase(), 1.0f);
    // Unlike a once-played sequence, a driven one is not frozen at 1, since its variable may lead
    // it back.
    EXPECT_FALSE(inst().flags & ChSequence::kFrozen);
}

TEST_F(ChSequenceTest, StepsLargerThanAWholePhaseStayInRange)
{
    const struct {
        int playType;
        float start, step;
    } cases[] = {{ChSequence::kLoop, 0.9f, 1.5f},     {ChSequence::kLoop, 0.1f, -7.0f},
                 {ChSequence::kPingPong, 0.9f, 1.5f}, {ChSequence::kPingPong, 0.2f, -3.0f},
                 {ChSequence::kOnce, 0.5f, 1e30f},     {ChSequence::kDriven, 0.5f, -2.0f}};
    int n = 0;
    for (const auto& c : cases)
        define("S" + std::to_string(n++)).playType = c.playType;
    makeWith();
    n = 0;
    for (const auto& c : cases) {
        play(("S" + std::to_string(n++)).c_str(), c.start);
        // Repeated steps start from wrapped or reflected phases too. One correction is not enough
        // for steps this large: 0.9 + 1.5 is 2.4, and taking off a single whole would leave 1.4.
        for (int i = 0; i < 4; ++i) {
            const float p = stepBy(c.step);
            EXPECT_GE(p, 0.0f) << n;
            EXPECT_LE(p, 1.0f) << n;
        }
    }
}

TEST_F(ChSequenceTest, AMissingAnimationGivesTheBindPoseAndNoMotion)
{
    W::Sequence& s = define("S");
    s.playType = ChSequence::kLoop;
    s.flags = ChAnimSequence::kRootY | ChAnimSequence::kRootHeading;
    makeWith();
    play("S");
    // The phase advances although there is nothing to sample, and the root stays at zero even with
    // the root motion flags set.
    EXPECT_FLOAT_EQ(stepBy(0.25f), 0.25f);
    const QuatXForm root = sampleRoot();
    expectNear(root.position, 0, 0, 0);
    expectNear(poses[1].position, 0, 0, 1);
    expectNear(poses[2].position, 0, 0, 1);
    QuatXForm outside;
    seq().getNodeXForm(track, 40, outside);
    expectNear(outside.position, 0, 0, 0);
    expectNear(outside.rotation, 0, 0, 0, 1);
}

} // namespace
} // namespace sequencetest
