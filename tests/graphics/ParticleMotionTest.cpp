// Curve evaluation, the wiggle waveforms and the collision-plane response.
#include "graphics/ParticleMotion.h"

#include "graphics/EffectDef.h"
#include "graphics/Particle.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

EffectCurve curveOf(std::initializer_list<CurveKey> keys)
{
    EffectCurve c;
    c.keys = keys;
    return c;
}

// The scale k is applied to the key times, not to t. At k = 0.5 the ramp's last key falls at 5, so
// t = 2 gives 2 / 5 = 0.4 and t = 5 has already reached the end.
TEST(EvalCurve, HoldsTheEndsAndInterpolatesOnScaledKeyTimes)
{
    const EffectCurve ramp = curveOf({{0, 0.0f}, {10, 1.0f}});
    const EffectCurve later = curveOf({{4, 7.0f}, {8, 9.0f}});
    const struct {
        const EffectCurve* curve;
        int32_t t;
        float k;
        float value;
    } cases[] = {
        {&ramp, 5, 1.0f, 0.5f},
        {&ramp, 5, 0.5f, 1.0f},    // key time 10 at scale 0.5 compares as 5
        {&ramp, 2, 0.5f, 0.4f},
        {&ramp, 3, 0.25f, 1.0f},   // trunc(2.5) = 2 < 3: past the last key
        {&later, 0, 1.0f, 7.0f},   // before the first key
        {&later, 4, 1.0f, 7.0f},
        {&later, 6, 1.0f, 8.0f},
        {&later, 100, 1.0f, 9.0f}, // after the last key
        {&later, -5, 1.0f, 7.0f},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(evalCurve(*c.curve, c.t, c.k), c.value) << c.t << " " << c.k;
    // One key makes a constant; a curve without keys gives 0.
    EXPECT_EQ(evalCurve(curveOf({{3, 2.5f}}), 99, 1.0f), 2.5f);
    EXPECT_EQ(evalCurve(EffectCurve{}, 1, 1.0f), 0.0f);
}

TEST(EvalCurve, ExtremeScalesSaturateTheKeyTimes)
{
    const EffectCurve ramp = curveOf({{0, 0.0f}, {1000, 1.0f}});
    // 1000 * 1e30 does not fit an int32_t, so the key time is held at 2147483647 and the ramp from
    // 0 takes that long to climb.
    EXPECT_FLOAT_EQ(evalCurve(ramp, 5, 1e30f), 0.0f + 5.0f / 2147483647.0f);
    EXPECT_EQ(evalCurve(ramp, 5, std::nanf("")), 1.0f);  // every key time 0, below t: the last key
    EXPECT_EQ(evalCurve(ramp, INT32_MAX, 1.0f), 1.0f);
}

// All three axes get the same speed and amplitude with phases at 0, so any difference between them
// comes from the flags. Speed counts 256 phase steps per time unit, and amplitude is in
// hundredths.
Particle wiggler(uint8_t speed, int8_t amplitude)
{
    Particle p{};
    for (ParticleWiggle& w : p.wiggle) {
        w.speed = speed;
        w.amplitude = amplitude;
    }
    return p;
}

TEST(Wiggle, SineAdvancesEveryPhaseButMovesOnlyEnabledAxes)
{
    Particle p = wiggler(64, 100);  // a quarter turn per time unit
    const Point3 d = wiggleDelta(p, 0x10000, 0, 1.0f);
    for (const ParticleWiggle& w : p.wiggle)
        EXPECT_EQ(w.phase, 16384);
    EXPECT_NEAR(d.x, 1.0f, 1e-3f);  // sin(quarter turn) - sin 0
    EXPECT_EQ(d.y, 0.0f);
    EXPECT_EQ(d.z, 0.0f);

    // y takes the cosine: from a quarter turn to a half turn it falls by 1.
    const Point3 e = wiggleDelta(p, 0x20000, 0, 1.0f);
    EXPECT_NEAR(e.y, -1.0f, 1e-3f);
    EXPECT_EQ(e.x, 0.0f);
}

// Wave 1 climbs and drops at the wrap, where 65400 + 256 becomes 120. Wave 2 climbs to 32768 and
// falls again: 32956 reads as 65536 - 32956 = 32580. Wave 3 steps from 0 to 1 on crossing 32768.
// An amplitude of 50 halves each change.
TEST(Wiggle, OtherWaveformsAdvanceOnlyEnabledPhases)
{
    const struct {
        uint8_t wave;
        uint16_t start;
        float change;  // g(start + 256) - g(start)
    } cases[] = {
        {1, 0, 256.0f / 32767.0f},
        {1, 65400, (65400 + 256 - 65536) / 32767.0f - 65400 / 32767.0f},  // jumps back at the wrap
        {2, 32700, ((65536 - 32956) - 32700) / 32768.0f},                  // over the peak
        {3, 32700, 1.0f},
        {3, 100, 0.0f},
    };
    for (const auto& c : cases) {
        Particle p = wiggler(1, 50);
        p.wiggle[0].phase = c.start;
        const Point3 d = wiggleDelta(p, 0x10000, c.wave, 1.0f);
        EXPECT_EQ(p.wiggle[0].phase, uint16_t(c.start + 256)) << int(c.wave);
        EXPECT_EQ(p.wiggle[1].phase, 0) << int(c.wave);
        EXPECT_NEAR(d.x, 0.5f * c.change, 1e-6f) << int(c.wave) << " " << c.start;
    }
    Particle p = wiggler(1, 50);
    // With all axes enabled, wave 4 neither moves the particle nor advances a phase.
    EXPECT_EQ(wiggleDelta(p, 0x70000, 4, 1.0f).length2(), 0.0f);
    EXPECT_EQ(p.wiggle[0].phase, 0);
}

constexpr Point3 kUp{0.0f, 0.0f, 1.0f};

// Half a unit under the plane z = 0 and moving down. Spin, wiggle and angle are all non-zero, so a
// test can see which of them a contact changes.
Particle below()
{
    Particle p = wiggler(9, 10);
    p.coords.set(1.0f, 2.0f, -0.5f);
    p.velocity.set(1.0f, 0.0f, -2.0f);
    p.lifetime = 30.0f;
    p.age = 3.0f;
    p.spin[0] = 300;
    p.angle[0] = 0x4005;
    return p;
}

TEST(PlaneCollision, AboveNothingMovingOutOnlyPushedBack)
{
    Particle above = below();
    // A distance of exactly 0 is not a contact.
    above.coords.z = 0.0f;
    EXPECT_EQ(collideWithPlane(above, kUp, 0.0f, Point3(0, 0, -1), 1.0f, 0, 0), PlaneContact::None);

    Particle p = below();
    // The velocity passed in decides whether the particle is leaving; its z of 0.25 points out of
    // the plane, so the position is corrected and the particle's own velocity stays at -2.
    EXPECT_EQ(collideWithPlane(p, kUp, 0.0f, Point3(0, 0, 0.25f), 1.0f, 0, 0), PlaneContact::Touched);
    EXPECT_EQ(p.coords.z, 0.0f);
    EXPECT_EQ(p.coords.x, 1.0f);
    EXPECT_EQ(p.velocity.z, -2.0f);
    EXPECT_EQ(p.spin[0], 300);
    EXPECT_EQ(p.wiggle[0].speed, 9);
}

TEST(PlaneCollision, WithoutRestitutionStopsAndSettles)
{
    Particle p = below();
    EXPECT_EQ(collideWithPlane(p, kUp, 0.0f, Point3(1, 0, -2), 1.0f, 0, 0), PlaneContact::Stopped);
    EXPECT_EQ(p.velocity.length2(), 0.0f);
    for (const ParticleWiggle& w : p.wiggle)
        EXPECT_EQ(w.speed, 0);
    // 0x4005 is near a quarter turn and snaps to 0x3FFF with its spin cleared.
    EXPECT_EQ(p.angle[0], 0x3FFF);
    EXPECT_EQ(p.spin[0], 0);
    EXPECT_EQ(p.spin[1], 0);  // angle 1 is 0: snapped
    // 0x1000 is not near a resting angle, so settle() sets the spin to 32 to keep it turning.
    p.angle[2] = 0x1000;
    p.spin[2] = 5;
    p.settle();
    EXPECT_EQ(p.spin[2], 32);

    Particle q = below();
    // With the flag 0x2000000 the spins stop but nothing snaps, so the angle stays at 0x4005.
    collideWithPlane(q, kUp, 0.0f, Point3(1, 0, -2), 1.0f, 0x2000000, 0);
    EXPECT_EQ(q.spin[0], 0);
    EXPECT_EQ(q.spin[1], 0);
    EXPECT_EQ(q.angle[0], 0x4005);
}

TEST(PlaneCollision, RestitutionBouncesAndTheDyingFlagEndsTheLife)
{
    Particle p = below();
    p.restitution = 255;  // e = 2
    EXPECT_EQ(collideWithPlane(p, kUp, 0.0f, Point3(1, 0, -2), 0.5f, 0, 0), PlaneContact::Touched);
    // The speed into the plane is 2, so the change is (1 + e) * 2 / 0.5 = 12 and z goes from -2 to
    // 10. The part along the plane, x, is untouched.
    EXPECT_FLOAT_EQ(p.velocity.z, -2.0f + 3.0f * 2.0f / 0.5f);
    EXPECT_EQ(p.velocity.x, 1.0f);

    // A plane through z = 1 (c = -1) with stateD 0x4: not pushed back, dies next update.
    Particle q = below();
    // The signed distance is -0.5 - 1 = -1.5, so this is a contact although the particle's
    // position is the same as before.
    EXPECT_EQ(collideWithPlane(q, kUp, -1.0f, Point3(1, 0, -2), 1.0f, 0, 0x4), PlaneContact::Touched);
    EXPECT_EQ(q.age, q.lifetime);
    EXPECT_EQ(q.coords.z, -0.5f);
}

}  // namespace
