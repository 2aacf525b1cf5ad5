// The particle record's own operations: size fades, quantised directions, settling
// after a collision, and the draws of the particle passes.
#include "graphics/Particle.h"
#include "graphics/ParticleRandom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace {

TEST(Particle, SizeFadesGrowInAndShrinkTowardsTheLifetime)
{
    // A fade of 0 is off: with fadeOut 0 the scale is still 1 at age 12, past the lifetime of 10.
    // Age 5.9 counts as 5, so 5 / 10 gives 0.5 and not 0.59.
    const struct {
        int16_t fadeIn, fadeOut;
        float age;
        uint32_t stateC;
        float scale;
    } cases[] = {
        {10, 0, 5.0f, 0, 0.5f},          // a grow-in, not a step
        {10, 0, 5.9f, 0, 0.5f},          // whole ages only
        {10, 0, 12.0f, 0, 1.0f},
        {0, 6, 8.0f, 0, 0.5f},           // 1 - (8 - 6) / (10 - 6)
        {0, 6, 5.0f, 0, 1.0f},
        {10, 0, 5.0f, 0x4000000, 1.0f},  // size curves drive the sizes
    };
    for (const auto& c : cases) {
        Particle p{};
        p.width = 4.0f;
        p.height = 2.0f;
        p.lifetime = 10.0f;
        p.age = c.age;
        p.sizeFadeIn = c.fadeIn;
        p.sizeFadeOut = c.fadeOut;
        float w = 0, h = 0;
        p.getSizes(c.stateC, w, h);
        EXPECT_FLOAT_EQ(w, 4.0f * c.scale) << c.fadeIn << " " << c.fadeOut << " " << c.age;
        EXPECT_FLOAT_EQ(h, 2.0f * c.scale) << c.fadeIn << " " << c.fadeOut << " " << c.age;
    }
}

TEST(Particle, DirectionsRoundTripThroughSixteenBits)
{
    Particle p{};
    p.setDirection(Point3(1.0f, -0.5f, 0.0f));
    EXPECT_EQ(p.direction[0], 32767);
    // -0.5 x 32767 is -16383.5, cut towards zero; read back it is about -0.49998, hence the
    // tolerance.
    EXPECT_EQ(p.direction[1], -16383);
    EXPECT_EQ(p.direction[2], 0);
    EXPECT_NEAR(p.getDirection().y, -0.5f, 1e-4f);
    // Out-of-range and NaN components saturate instead of wrapping.
    p.setDirection(Point3(2.0f, -2.0f, std::nanf("")));
    EXPECT_EQ(p.direction[0], 32767);
    // The negative side saturates one step beyond the -32767 that -1 scales to.
    EXPECT_EQ(p.direction[1], -32768);
    EXPECT_EQ(p.direction[2], 0);
}

TEST(Particle, SettleSnapsSpinsAndAnglesNearRest)
{
    Particle p{};
    p.spin[0] = 32767;
    p.spin[1] = -500;
    p.spin[2] = 7;
    p.angle[0] = 0x1234;
    p.angle[1] = 0x4000;
    p.angle[2] = 0x8000;
    p.settle();
    // The result does not follow the sign of the input: 32767 gives -32 while -500 gives 32. The
    // three angles are far from rest, so no spin becomes 0.
    EXPECT_EQ(p.spin[0], -32);
    EXPECT_EQ(p.spin[1], 32);
    EXPECT_EQ(p.spin[2], 32);
    EXPECT_EQ(p.angle[0], 0x1234);

    // Axis 0 rests at 0x3FFF, axes 1 and 2 at 0. On axis 0 an angle 32 steps away (0x3FDF) snaps
    // and one 33 away (0x3FDE) stays. Around 0 the window wraps, so 0xFFE0 counts as -32.
    const struct {
        int axis;
        uint16_t angle;
        uint16_t settled;
        bool snapped;
    } cases[] = {
        {0, 0x3FDF, 0x3FFF, true}, {0, 0x401F, 0x3FFF, true}, {0, 0x3FFF, 0x3FFF, true},
        {0, 0x3FDE, 0x3FDE, false}, {0, 0x4020, 0x4020, false},
        {1, 0xFFE0, 0, true}, {1, 0x0020, 0, true}, {1, 0xFFDF, 0xFFDF, false}, {1, 0x0021, 0x0021, false},
        {2, 0xFFFF, 0, true}, {2, 0x0000, 0, true}, {2, 0xFFDF, 0xFFDF, false}, {2, 0x0021, 0x0021, false},
    };
    for (const auto& c : cases) {
        Particle q{};
        // Neither 0 nor 32, so the spin afterwards shows which of the two outcomes was taken.
        q.spin[c.axis] = 100;
        q.angle[c.axis] = c.angle;
        q.settle();
        EXPECT_EQ(q.angle[c.axis], c.settled) << c.axis << " " << c.angle;
        EXPECT_EQ(q.spin[c.axis], c.snapped ? 0 : 32) << c.axis << " " << c.angle;
    }
}

TEST(ParticleRandom, JitterTakesTheParityOfItsSizeWhateverTheSign)
{
    // The generator is global state; a fixed start makes the draws below repeatable.
    gParticleRandom.x = 12345;
    const uint32_t before = gParticleRandom.x;
    EXPECT_EQ(particleJitter(0), 0);
    EXPECT_EQ(gParticleRandom.x, before);  // no draw

    const struct {
        int32_t j;
        std::set<int64_t> values;
    } cases[] = {{1, {-1, 1}}, {-1, {-1, 1}}, {3, {-3, -1, 1, 3}}, {-3, {-3, -1, 1, 3}}};
    for (const auto& c : cases) {
        std::set<int64_t> seen;
        for (int i = 0; i < 400; ++i)
            seen.insert(particleJitter(c.j));
        // Set equality fails on a value that never turned up as well as on one of the wrong
        // parity.
        EXPECT_EQ(seen, c.values) << c.j;
    }
    // The widest signed jitter still fits its result.
    for (int i = 0; i < 100; ++i) {
        // The magnitude of INT32_MIN is 2^31, one more than int32_t can hold, so the result has to
        // be 64-bit.
        const int64_t v = particleJitter(INT32_MIN);
        ASSERT_LE(v, int64_t(1) << 31);
        ASSERT_GE(v, -(int64_t(1) << 31));
    }
}

TEST(ParticleRandom, UniformAndSymmetricDrawsStayInTheirRanges)
{
    gParticleRandom.x = 1;
    float low = 1.0f, high = 0.0f;
    for (int i = 0; i < 10000; ++i) {
        const float u = particleU();
        ASSERT_GE(u, 0.0f);
        ASSERT_LT(u, 1.0f);
        // The extremes show that the draws fill the range; a constant 0.5 would pass the bounds
        // above.
        low = std::fmin(low, u);
        high = std::fmax(high, u);
        const float s = particleSym(3.0f);
        ASSERT_LE(std::fabs(s), 3.0f);
    }
    EXPECT_LT(low, 0.01f);
    EXPECT_GT(high, 0.99f);
    // The generator's largest value, 2^31 - 2, rounds up to 2^31 as a float.
    gParticleRandom.x = 739806647u;
    EXPECT_LT(particleU(), 1.0f);
    // Proves that the chosen start led to the largest value, without which the bound above would
    // not have met its worst case.
    EXPECT_EQ(gParticleRandom.x, 2147483646u);
}

}  // namespace
