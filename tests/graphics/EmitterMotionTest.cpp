// The particle update: ageing and death, curves and spin limits, motion against the
// emitter's plane, bounds, and freeing particles.
#include "EmitterTestSupport.h"

#include "graphics/ParticlePool.h"

#include <cmath>
#include <set>

namespace emittertest {
namespace {

// The tests fill in the definition, build an emitter, then call its spawning, curve, update and
// freeing operations directly, so each step has a chosen length and an exact result. Only the last
// test runs a whole effect through its own update. Definition fields are set before the build. The
// helper here makes a constant curve out of two equal keys, because a curve with a single key is
// skipped and would have no effect.
EffectCurve flat(float value)
{
    EffectCurve c;
    c.keys = {{0, value}, {1000, value}};
    return c;
}

TEST_F(EmitterTest, SpinCurvesSetRadiansPerUnitAndAddUpToTheirValue)
{
    data().emissionFlags = 0x200000;
    data().curves[16] = flat(1.0f);     // spin 0: one radian per time unit
    data().curves[20] = flat(100.0f);   // spin 1: plus 0 to 99
    data().spin.spin[1] = 5;
    EmitterInst& e = build();
    std::set<int> added;
    // The addition is random per call, so many particles are needed to meet both ends of the
    // range.
    for (int i = 0; i < 400; ++i) {
        Particle* p = e.spawnParticle(1.0f, 0.0f, Point3());
        e.applyCurves(1.0f, *p);
        // Spin is stored in 65536ths of a turn: one radian is 65536 / (2 * pi) = 10430.4,
        // truncated.
        EXPECT_EQ(p->spin[0], 10430);
        // The definition's own spin of 5 is subtracted to leave just the random part. The curve
        // value is an exclusive bound, so 100 adds at most 99.
        added.insert(p->spin[1] - 5);
        // The particle is the only one in the list, so it has no predecessor to pass.
        e.freeParticle(p, nullptr);
    }
    // The set is ordered, so its first and last elements are the smallest and largest additions.
    EXPECT_EQ(*added.begin(), 0);
    EXPECT_EQ(*added.rbegin(), 99);
}

TEST_F(EmitterTest, CurvesReadAtTheAgeAndSkipCurvesOfOneKey)
{
    data().emissionFlags = 0x800000 | 0x4000000;
    data().curves[0].keys = {{0, 0.0f}, {10, 200.0f}};  // red
    data().curves[3].keys = {{0, 300.0f}};               // alpha: one key, no effect
    data().curves[22].keys = {{0, 1.0f}, {10, 3.0f}};    // width
    EmitterInst& e = build();
    Particle* p = e.spawnParticle(1.0f, 0.0f, Point3());
    p->colour1 = 0x11223344;
    p->age = 5.7f;  // read at 5
    e.applyCurves(1.0f, *p);
    // At age 5 red is 200 * 5 / 10 = 100, or 0x64; reading at 5.7 would give 114. The top byte
    // keeps 0x11 because the alpha curve has one key, and the low two bytes have no curve set
    // here.
    EXPECT_EQ(p->colour1, 0x11643344u);
    EXPECT_FLOAT_EQ(p->width, 2.0f);
}

TEST_F(EmitterTest, SpinLimitsTurnTheSpinBeyondTheInitialAngle)
{
    data().spaceFlags = 0x8;
    data().spin.initialAngle[0] = 1000;
    EmitterInst& e = build();
    // The limit itself is still inside: 1000 keeps its spin and 1500 reverses it. Angles compare
    // as unsigned, so 65000 counts as far beyond; as a signed 16-bit value it would be -536 and
    // pass.
    const struct {
        uint16_t angle;
        int16_t spin;
    } cases[] = {{500, 50}, {1000, 50}, {1500, -50}, {65000, -50}};
    for (const auto& c : cases) {
        // A zeroed local particle is enough, since applyCurves works on the record it is given and
        // needs no list or pool entry.
        Particle p{};
        p.angle[0] = c.angle;
        p.spin[0] = 50;
        p.spin[1] = 50;
        e.applyCurves(1.0f, p);
        EXPECT_EQ(p.spin[0], c.spin) << c.angle;
        EXPECT_EQ(p.spin[1], 50) << c.angle;  // no limit on axis 1
    }
}

TEST_F(EmitterTest, LifetimeScaleOfAZeroDurationIsOne)
{
    params().duration = 0;
    params().durationJitter = 4;
    data().emissionFlags = 0x4000000;
    // The curve's value equals its key time, so the width shows directly at which age it was read.
    // Width 4 at age 4 means that no scaling took place, although the jitter may give the emitter
    // a nonzero duration.
    data().curves[22].keys = {{0, 0.0f}, {10, 10.0f}};
    EmitterInst& e = build();
    Particle* p = e.spawnParticle(1.0f, 0.0f, Point3());
    p->age = 4.0f;
    e.applyCurves(1.0f, *p);
    EXPECT_FLOAT_EQ(p->width, 4.0f);
}

TEST_F(EmitterTest, AnEmitterWithoutParticlesHasZeroBoundsGrownByHalfItsSizes)
{
    params().width = 2.0f;
    params().height = 4.0f;
    // With no lifetime, the three particles die in the first update.
    params().lifetime = 0;
    EmitterInst& e = build();
    for (int i = 0; i < 3; ++i)
        e.spawnParticle(1.0f, 0.0f, Point3());
    e.updateParticles(1.0f);
    EXPECT_EQ(e.particleCount, 0);
    EXPECT_EQ(e.budget, 110 + 3);  // deaths return what births never took here
    // Growth is half the sum of both sizes, (2 + 4) / 2 = 3, on every side of a box that starts at
    // the origin.
    EXPECT_EQ(e.bounds.min.x, -3.0f);
    EXPECT_EQ(e.bounds.max.z, 3.0f);
}

TEST_F(EmitterTest, BoundsHoldThePositionsMovedByVelocityAndAcceleration)
{
    // Zero sizes keep the growth out, so the bounds equal the particle's position.
    params().width = 0.0f;
    params().height = 0.0f;
    params().velocity[0] = 3.0f;
    params().acceleration[2] = 1.0f;
    EmitterInst& e = build();
    e.spawnParticle(1.0f, 0.0f, Point3());
    e.updateParticles(2.0f);
    const Particle& p = *e.particles;
    EXPECT_EQ(p.age, 2.0f);
    EXPECT_FLOAT_EQ(p.coords.x, 6.0f);
    // The velocity is advanced first and the new value then moves the particle: -0.2725 * 2 =
    // -0.545, times 2 again is -1.09. Moving first would leave z at 0.
    EXPECT_FLOAT_EQ(p.coords.z, -0.2725f * 4.0f);
    EXPECT_FLOAT_EQ(p.velocity.z, -0.2725f * 2.0f);
    EXPECT_FLOAT_EQ(e.bounds.min.x, 6.0f);
    EXPECT_FLOAT_EQ(e.bounds.max.x, 6.0f);
    EXPECT_TRUE(e.stateA & 0x1);
}

TEST_F(EmitterTest, WorldSpaceBoundsAreInEmitterUnits)
{
    params().width = 0.0f;
    params().height = 0.0f;
    XForm3 m;
    m.setIdentity();
    m.row[0].set(2.0f, 0.0f, 0.0f);
    m.row[2].set(0.0f, 0.0f, 0.0f);  // a zero axis counts as length 1
    m.row[3].set(10.0f, 0.0f, 5.0f);
    EmitterInst& e = build(0x10000, m);
    Particle* p = e.spawnParticle(1.0f, 0.0f, Point3());
    p->coords.set(14.0f, 1.0f, 8.0f);
    // A step of zero computes the bounds without moving the particle.
    e.updateParticles(0.0f);
    // The emitter's position is taken off and the rest divided by the axis length: (14 - 10) / 2 =
    // 2. For z, the zero axis divides by 1, giving 8 - 5 = 3.
    EXPECT_FLOAT_EQ(e.bounds.min.x, 2.0f);
    EXPECT_FLOAT_EQ(e.bounds.min.y, 1.0f);
    EXPECT_FLOAT_EQ(e.bounds.min.z, 3.0f);
}

TEST_F(EmitterTest, LoopingAgesNeverDieOfAgeButShapesStillKill)
{
    params().lifetime = 5;
    params().shape = 1;
    data().shape.shapeExtent[0] = 100.0f;
    data().shape.killOutside = 1;
    params().velocity[0] = 1.0f;
    data().emitterFlags = 0x8;
    EmitterInst& e = build();
    e.spawnParticle(1.0f, 0.0f, Point3());
    // Fifty steps are ten lifetimes, so the age has to wrap repeatedly, while the distance
    // travelled stays within the extent of 100.
    for (int i = 0; i < 50; ++i) {
        e.updateParticles(1.0f);
        ASSERT_EQ(e.particleCount, 1) << i;
        ASSERT_LT(e.particles->age, 5.0f);
    }
    // These steps bring the distance travelled to 110, past the extent, and the looping age gives
    // no protection.
    for (int i = 0; i < 60; ++i)
        e.updateParticles(1.0f);
    EXPECT_EQ(e.particleCount, 0);  // carried beyond the line's extent
}

TEST_F(EmitterTest, PlaneCollisionUsesTheEmittersOwnPlane)
{
    data().motionFlags = 0x1000000;
    params().velocity[2] = -2.0f;
    EmitterInst& e = build();
    Particle* p = e.spawnParticle(1.0f, 0.0f, Point3());
    p->coords.z = 1.0f;
    e.updateParticles(1.0f);
    // The step would end at 1 - 2 = -1, below the plane, so the particle is put back on it.
    EXPECT_EQ(p->coords.z, 0.0f);
    EXPECT_EQ(p->velocity.length2(), 0.0f);  // no restitution: it stops
    // A particle resting on the plane must stay there on later steps.
    e.updateParticles(1.0f);
    EXPECT_EQ(p->coords.z, 0.0f);

    // World space: the plane through the emitter's position, normal to its Z row.
    inst.clear();
    XForm3 m;
    m.setIdentity();
    // A Z row of length 3 checks that the scale of the axis does not shift the plane, which stays
    // at 10.
    m.row[2].set(0.0f, 0.0f, 3.0f);
    m.row[3].set(0.0f, 0.0f, 10.0f);
    // Clearing the effect freed the first emitter and its particle, so new references are used
    // from here on.
    EmitterInst& w = build(0x10000, m);
    Particle* q = w.spawnParticle(1.0f, 0.0f, Point3());
    q->coords.z = 11.0f;
    w.updateParticles(1.0f);
    EXPECT_FLOAT_EQ(q->coords.z, 10.0f);
    EXPECT_FLOAT_EQ(q->position.z, 10.0f);
}

TEST_F(EmitterTest, TouchingThePlaneWithTheDyingFlagEndsTheLifeAtTheNextUpdate)
{
    data().motionFlags = 0x1000000;
    data().spaceFlags = 0x4;
    params().velocity[2] = -2.0f;
    EmitterInst& e = build();
    Particle* p = e.spawnParticle(1.0f, 0.0f, Point3());
    p->coords.z = 1.0f;
    e.updateParticles(1.0f);
    EXPECT_EQ(e.particleCount, 1);
    // The hit only marks the particle with -1; its record stays in the list until the next update,
    // which is why it can still be read here.
    EXPECT_EQ(p->bounceCounter, -1);
    e.updateParticles(1.0f);
    EXPECT_EQ(e.particleCount, 0);
}

TEST_F(EmitterTest, StripBreaksCountNumberChanges)
{
    params().drawKind = 2;
    // Births are numbered in pairs, 0 0 1 1 2, and the list runs from the newest, so three strips
    // meet at two breaks.
    params().stripLength = 2;
    EmitterInst& e = build();
    for (int i = 0; i < 5; ++i)
        e.spawnParticle(1.0f, 0.0f, Point3());
    e.updateParticles(1.0f);
    EXPECT_EQ(e.stripBreaks, 2);  // strips 2 | 1 1 | 0 0
}

TEST_F(EmitterTest, FreeingParticlesReturnsRecordsAndOptionallyTheBudget)
{
    EmitterInst& e = build();
    for (int i = 0; i < 4; ++i)
        e.spawnParticle(1.0f, 0.0f, Point3());
    // The pool is shared, so the test compares against a count taken now instead of expecting an
    // absolute number.
    const uint32_t live = gParticlePool.liveCount();
    e.freeParticles(true);
    EXPECT_EQ(e.particles, nullptr);
    EXPECT_EQ(e.particleCount, 0);
    // Direct births took nothing from the budget of 110, yet freeing with true credits all four.
    EXPECT_EQ(e.budget, 110 + 4);
    EXPECT_EQ(gParticlePool.liveCount(), live - 4);
    e.spawnParticle(1.0f, 0.0f, Point3());
    e.freeParticles(false);
    // Freeing with false leaves the budget as it was.
    EXPECT_EQ(e.budget, 110 + 4);
}

TEST_F(EmitterTest, ARunningEffectReturnsEveryRecordToThePool)
{
    params().rate = 3.0f;
    params().lifetime = 4;
    params().duration = 20;
    data().emissionFlags = 0;
    const uint32_t live = gParticlePool.liveCount();
    XForm3 m;
    m.setIdentity();
    std::unique_ptr<EffectInst> effect = EffectInst::create(ref, m);
    effect->restart();
    bool spawned = false;
    // The cap on steps keeps an effect that does not finish from hanging the test.
    for (int i = 0; i < 100 && !effect->isFinished(); ++i) {
        effect->update(1.0f / 30.0f);
        // The result is latched because the particles are gone by the end, and the list head is
        // tested first since an update can empty the list.
        spawned |= effect->emitters && effect->emitters->particleCount > 0;
    }
    // Without this check, an effect that spawned nothing would pass the pool comparison.
    EXPECT_TRUE(spawned);
    EXPECT_TRUE(effect->isFinished());
    // The effect still exists here, so the records must have come back through its updates, not
    // its destructor.
    EXPECT_EQ(gParticlePool.liveCount(), live);
}

}  // namespace
}  // namespace emittertest
