// Mixing trees: level and direction weights with their smoothing, the mix's phase shared
// with its children, blended samples, sleeping, moved blocks and the bounds cases.
#include "tests/character/SequenceFixture.h"

#include "character/CharacterBase.h"
#include "tests/support/AllocationCounter.h"

#include <cstring>

namespace sequencetest {
namespace {

constexpr float kPi = 3.14159265f;

class ChTreeSeqMixTest : public SequenceFixture {
protected:
    // Builds a looping mix with one child per animation. The single boundary starts blending at
    // level 0.5 and ends at 1.0: below it the first child plays alone, above it the second.
    W::Sequence& levelMix(const char* name, std::vector<uint32_t> anims = {kPoseX, kPoseY})
    {
        W::Sequence& s = define(name, W::Sequence::kMixByLevel);
        s.playType = ChSequence::kLoop;
        s.blendStarts = {0.5f};
        s.thresholds = {1.0f};
        std::vector<W::SequenceId> kids;
        int i = 0;
        for (uint32_t a : anims)
            kids.push_back(child(std::string(name) + "Child" + std::to_string(i++), a));
        // The mix is looked up again by name once its children are defined, so nothing depends on
        // s staying valid while the writer grows.
        writer.sequence(id(name)).children = kids;
        return writer.sequence(id(name));
    }
    // Spreads the children evenly over a full turn: four of them sit at 0, a quarter, a half and
    // three quarters of a turn, with no dead zones. A still child comes last and has no angle or
    // dead zone, so there is one more child than there are angles.
    W::Sequence& directionMix(const char* name, int children, bool still)
    {
        W::Sequence& s = define(name, W::Sequence::kMixByDirection);
        s.playType = ChSequence::kLoop;
        std::vector<W::SequenceId> kids;
        for (int i = 0; i < children + (still ? 1 : 0); ++i)
            kids.push_back(child(std::string(name) + "Child" + std::to_string(i), kPoseX));
        W::Sequence& m = writer.sequence(id(name));
        m.children = kids;
        for (int i = 0; i < children; ++i) {
            m.angles.push_back(float(i) * 2.0f * kPi / float(children));
            m.deadZones.push_back(0.0f);
        }
        if (still)
            m.directionSpeedVariable = "Speed";
        return m;
    }
    // Points into the playing instance's own data, so tests can overwrite the weights as well as
    // read them. The cast is unchecked: a mix has to be playing.
    float* weights() const { return static_cast<ChMixSeqInstance&>(inst()).weights; }
    // Compares just as many weights as are given, so the list has to cover each child that
    // matters.
    void expectWeights(std::vector<float> expected, float eps = 1e-6f) const
    {
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_NEAR(weights()[i], expected[i], eps) << i;
    }
    // The reference cast throws if the playing sequence is of another type, which fails the test
    // at once.
    ChTreeSeqMixByLevel& level() const { return dynamic_cast<ChTreeSeqMixByLevel&>(seq()); }
    ChTreeSeqMixByDirection& direction() const { return dynamic_cast<ChTreeSeqMixByDirection&>(seq()); }
    void variables()
    {
        writer.addVariable({"Level", "ChValue", ""});
        writer.addVariable({"Speed", "ChValue", ""});
        writer.addVariable({"Dir", "ChVector", ""});
    }
    // Null if the variable is missing or of another type, so call variables() before makeWith() in
    // tests that use it.
    ChValue* value(const char* n) const { return dynamic_cast<ChValue*>(character->findVariable(n)); }
    ChVector* vector(const char* n) const { return dynamic_cast<ChVector*>(character->findVariable(n)); }
};

TEST_F(ChTreeSeqMixTest, LevelWeightsFollowTheBlendStartsAndThresholds)
{
    variables();
    W::Sequence& m = levelMix("Mix");
    m.mixVariable = "Level";
    m.flags = ChTreeSeqMixBase::kMixFromVariable;
    // The scale applies to the value read from the variable, not to the argument of levelWeights.
    // The cases below therefore pass plain levels, while the variable's 0.35 counts as 0.7.
    m.levelScale = 2.0f;
    makeWith();
    const struct {
        float level, w0, w1;
    } cases[] = {{0.2f, 1, 0}, {0.7f, 0.6f, 0.4f}, {1.0f, 0, 1}, {-5.0f, 1, 0}, {5.0f, 0, 1}};
    play("Mix");
    for (const auto& c : cases) {
        float out[2];
        // Level 0.7 gives the second child (0.7 - 0.5) / (1.0 - 0.5) = 0.4 and the first the rest.
        // Levels far outside the range still give one child everything.
        level().levelWeights(c.level, out);
        EXPECT_NEAR(out[0], c.w0, 1e-6f) << c.level;
        EXPECT_NEAR(out[1], c.w1, 1e-6f) << c.level;
    }
    value("Level")->setBaseFloat(0.35f);
    play("Mix");
    expectWeights({0.6f, 0.4f});
}

TEST_F(ChTreeSeqMixTest, SmoothedWeightsApproachTheTargetsAtTheWorldsRate)
{
    variables();
    W::Sequence& m = levelMix("Mix");
    m.mixVariable = "Level";
    m.flags = ChTreeSeqMixBase::kMixFromVariable;
    m.smoothing = 0.8f;
    makeWith();
    value("Level")->setBaseFloat(0.2f);
    play("Mix");
    // A fresh play starts right at the target weights; smoothing acts on the later steps.
    expectWeights({1, 0});
    value("Level")->setBaseFloat(0.7f);
    // Each step keeps 0.8 of the old weight and takes 0.2 of the target, which is 0.6 for the
    // first child: 0.8 x 1 + 0.2 x 0.6 = 0.92, then 0.8 x 0.92 + 0.12 = 0.856.
    const float expected[][2] = {{0.92f, 0.08f}, {0.856f, 0.144f}, {0.8048f, 0.1952f}};
    for (const auto& e : expected) {
        stepTime(kDt);
        expectWeights({e[0], e[1]});
    }
    // At 50 steps a second the factor is 0.8^(0.02 x 60).
    world.setStepTime(0.02f);
    world.setStepsPerSecond(50.0f);
    // Back to the first child alone, so that the new play starts from weights 1 and 0 again.
    value("Level")->setBaseFloat(0.2f);
    play("Mix");
    EXPECT_NEAR(static_cast<ChMixByLevelInstance&>(inst()).smoothing, 0.765082002f, 1e-6f);
    value("Level")->setBaseFloat(0.7f);
    stepTime(0.02f);
    // One step with the new factor: 0.6 + 0.4 x 0.765082 = 0.906033.
    expectWeights({0.906032801f, 0.0939671993f});
}

TEST_F(ChTreeSeqMixTest, DirectionWeightsBetweenNeighbouringAngles)
{
    variables();
    directionMix("Four", 4, false);
    W::Sequence& dz = directionMix("Dead", 4, false);
    // A dead zone of 0.2 reaches to both sides of each angle and shortens the blend between
    // neighbours. A third of pi then gives (1.0472 - 0.2) / (1.5708 - 0.4) = 0.7236 to the second
    // child, and 0.1 lies inside the first child's zone.
    dz.deadZones = {0.2f, 0.2f, 0.2f, 0.2f};
    directionMix("Still", 4, true).speedThreshold = 2.0f;
    directionMix("Offset", 4, false).angles = {0.5f, 2.0f, 3.5f, 5.0f};
    makeWith();
    auto at = [](float a) { return Point3(std::cos(a), std::sin(a), 0.0f); };
    const struct {
        const char* mix;
        float angle;
        std::vector<float> w;
    } cases[] = {
        {"Four", kPi / 4, {0.5f, 0.5f, 0, 0}},
        {"Four", kPi / 3, {0.333333313f, 0.666666687f, 0, 0}},
        {"Four", 5.9f, {0.756056607f, 0, 0, 0.243943393f}},
        {"Four", -0.4f + 2 * kPi, {0.745352f, 0, 0, 0.254648f}},
        {"Dead", kPi / 3, {0.276391983f, 0.723608017f, 0, 0}},
        {"Dead", 0.1f, {1, 0, 0, 0}},
        // Below the first angle: past the last one, a turn further on.
        {"Offset", 0.2f, {0.831761736f, 0, 0, 0.168238264f}},
    };
    // Without dead zones the share is the fraction of the gap covered. 5.9 lies between 4.712 and
    // a full turn, so the first child gets (5.9 - 4.712) / 1.571 = 0.756. For Offset, 0.2 counts
    // as 6.483 between 5.0 and 6.783, which gives 0.832.
    for (const auto& c : cases) {
        play(c.mix);
        float out[5] = {};
        direction().directionWeights(at(c.angle), nullptr, out);
        for (size_t i = 0; i < c.w.size(); ++i)
            EXPECT_NEAR(out[i], c.w[i], 2e-5f) << c.mix << " " << c.angle << " " << i;
    }
    play("Still");
    // Speed 1 is half the threshold of 2, so the still child takes 1 - 1/2 = 0.5 and the two
    // neighbours split the other half.
    value("Speed")->setBaseFloat(1.0f);
    float out[5];
    direction().directionWeights(at(kPi / 4), value("Speed"), out);
    const float expected[] = {0.25f, 0.25f, 0, 0, 0.5f};
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(out[i], expected[i], 1e-6f) << i;
    value("Speed")->setBaseFloat(3.0f);  // at or above the threshold: no still share
    direction().directionWeights(at(kPi / 4), value("Speed"), out);
    EXPECT_NEAR(out[4], 0.0f, 1e-6f);
}

TEST_F(ChTreeSeqMixTest, ADirectionIsReadFromItsVariableAndMirrored)
{
    variables();
    W::Sequence& m = directionMix("Four", 4, false);
    m.mixVariable = "Dir";
    m.flags = ChTreeSeqMixBase::kMixFromVariable | ChTreeSeqMixBase::kDirectionInFrame;
    makeWith();
    vector("Dir")->set(std::cos(kPi / 4), std::sin(kPi / 4), 0.0f);
    play("Four");
    expectWeights({0.5f, 0.5f, 0, 0});
    // Mirroring takes the direction from an eighth of a turn to three eighths, between the second
    // and third child. The ramp has no duration, but the weights change with the next step.
    track.setMirror(1.0f, 0.0f);
    stepTime(kDt);
    expectWeights({0, 0.5f, 0.5f, 0});
}

TEST_F(ChTreeSeqMixTest, BoundsCasesGiveTheStillChildOrOneChild)
{
    variables();
    // With no direction children, the still child gets the full weight, although speed 0.25
    // against a threshold of 1 would otherwise leave it 0.75.
    directionMix("None", 0, true).speedThreshold = 1.0f;
    directionMix("One", 1, false);
    // A threshold of zero must not be divided by: the still child, last in the list, gets nothing.
    directionMix("ZeroT", 2, true).speedThreshold = 0.0f;
    W::Sequence& neg = levelMix("NegSmooth");
    // A negative factor is stored as 0, which means no smoothing.
    neg.smoothing = -0.5f;
    W::Sequence& empty = define("Empty", W::Sequence::kMixByDirection);
    empty.playType = ChSequence::kLoop;
    makeWith();
    value("Speed")->setBaseFloat(0.25f);
    play("None");
    expectWeights({1});
    play("One");
    expectWeights({1});
    play("ZeroT");
    expectWeights({1, 0, 0});
    play("NegSmooth");
    EXPECT_EQ(static_cast<ChMixByLevelInstance&>(inst()).smoothing, 0.0f);
    stepTime(kDt);
    expectWeights({1, 0});
    // A mix without children still has to advance its own phase and to survive sampling.
    play("Empty");
    stepTime(kDt);
    sampleRoot();
    EXPECT_NEAR(phase(), kDt, 1e-6f);
}

TEST_F(ChTreeSeqMixTest, ChildrenShareTheMixsPhaseAndWeightedSpeed)
{
    W::Sequence& m = levelMix("Mix");
    m.flags = ChTreeSeqMixBase::kWeightedSpeed;
    m.defaultLevel = 0.75f;  // weights 0.5, 0.5
    makeWith();
    play("Mix");
    auto& mix = dynamic_cast<ChTreeSeqMixBase&>(seq());
    // With equal weights the mix runs at 0.5 x 1 + 0.5 x 3 = 2, so one step moves the phase by 2 x
    // kDt. The speed is changed on the sequence itself and put back at the end.
    mix.children[1]->speed = 3.0f;
    EXPECT_NEAR(seq().getPhaseStep(track, kDt), 2.0f * kDt, 1e-7f);
    EXPECT_NEAR(seq().getSpeed(track), 2.0f, 1e-6f);
    stepTime(kDt);
    EXPECT_NEAR(phase(), 2.0f * kDt, 1e-7f);
    // forEachChild has to leave the track's instance offset as it found it, or later calls would
    // read the wrong instance data.
    const uint32_t offset = track.getInstanceOffset();
    mix.forEachChild(track, [&](ChSequence& c, size_t) { EXPECT_NEAR(ChSequence::getPhase(track), phase(), 0) << c.name; });
    EXPECT_EQ(track.getInstanceOffset(), offset);
    mix.children[1]->speed = 1.0f;
}

TEST_F(ChTreeSeqMixTest, SamplesBlendTheChildrenSignAligned)
{
    levelMix("Mix");
    levelMix("Turned", {kPoseQ, kPoseNegQ});
    makeWith();
    play("Mix");
    // The weights are written straight into the instance and sampled without a step, since a step
    // would work them out again.
    weights()[0] = 0.6f;
    weights()[1] = 0.4f;
    sampleRoot();
    expectNear(poses[1].position, 0.6f, 0.4f, 0, 1e-4f);
    QuatXForm one;
    seq().getNodeXForm(track, 1, one);
    expectNear(one.position, 0.6f, 0.4f, 0, 1e-4f);
    // A weight within 0.001 of 1 samples alone.
    weights()[0] = 1.0005f;
    // If this weight still counted, the position would gain 0.3 along y; the expected y is 0.
    weights()[1] = 0.3f;
    sampleRoot();
    expectNear(poses[1].position, 1, 0, 0, 1e-4f);
    play("Turned");
    // q and -q are the same rotation, but half of each adds up to zero. Flipping one to match the
    // other's sign keeps the blend valid; the absolute dot product accepts either sign.
    weights()[0] = 0.5f;
    weights()[1] = 0.5f;
    sampleRoot();
    Quat q;
    q.setAxisAngle(Point3(0, 0, 1), 0.8f);
    EXPECT_NEAR(std::fabs(poses[1].rotation.dot(q)), 1.0f, 1e-4f);
}

TEST_F(ChTreeSeqMixTest, ASleepingFrozenMixWakes)
{
    levelMix("Mix").flags = ChSequence::kFreezeAsleep;
    makeWith();
    play("Mix");
    stepTime(kDt, 0.0f);
    EXPECT_TRUE(inst().flags & ChSequence::kFrozen);
    stepTime(kDt, 1.0f);
    EXPECT_FALSE(inst().flags & (ChSequence::kFrozen | ChSequence::kAsleep));
    // The phase is one step, not two: the step spent asleep added nothing.
    EXPECT_NEAR(phase(), kDt, 1e-7f);
}

TEST_F(ChTreeSeqMixTest, StopFreezesTheWeightsWithItsFlag)
{
    variables();
    W::Sequence& m = levelMix("Mix");
    m.flags = ChTreeSeqMixBase::kStopFreezesWeights;
    m.mixVariable = "Level";
    makeWith();
    play("Mix");
    // While stopped, the mix ignores the level's jump to 5. After resume, the next step goes
    // straight to the second child.
    seq().stop(track);
    value("Level")->setBaseFloat(5.0f);
    stepTime(kDt);
    expectWeights({1, 0});
    seq().resume(track);
    stepTime(kDt);
    expectWeights({0, 1});
}

TEST_F(ChTreeSeqMixTest, AMovedBlockLeavesTheOldBytesAlone)
{
    levelMix("Mix").defaultLevel = 0.7f;
    makeWith();
    play("Mix");
    stepTime(kDt);
    alignas(16) static uint8_t moved[8192];
    std::memcpy(moved, block, sizeof(block));
    // From here the track works on the copy. Any pointer into the old block kept inside the
    // instance data would show up as a change in the old bytes, or as a wrong sample.
    track.bindInstanceData(moved, 0);
    uint8_t before[8192];
    std::memcpy(before, block, sizeof(block));
    for (int i = 0; i < 5; ++i) {
        stepTime(kDt);
        sampleRoot();
    }
    EXPECT_EQ(std::memcmp(before, block, sizeof(block)), 0);
    expectNear(poses[1].position, 0.6f, 0.4f, 0, 1e-4f);
}

TEST_F(ChTreeSeqMixTest, AdvanceAndSampleAllocateNothing)
{
    if (!testsupport::AllocationCounter::available())
        GTEST_SKIP() << "no allocation counter in this build";
    variables();
    directionMix("Four", 4, true).speedThreshold = 2.0f;
    makeWith();
    vector("Dir")->set(1.0f, 1.0f, 0.0f);
    play("Four");
    // One step and one sample run before counting starts, so allocations made on first use are
    // left out.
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
