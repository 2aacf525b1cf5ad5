/*
 * Holds the fast approximations to fixed error bounds by sweeping their input ranges and comparing
 * with the standard library. The inverse square root is tested in layers: first its lookup table,
 * then the bits of the estimate built from that table, then the refined result. A failure in an
 * early layer therefore explains failures in the later ones.
 */
#include "Framework/FastMath.h"

#include <bit>

#include <gtest/gtest.h>

#include <cmath>

TEST(FastInvSqrt, TableFollowsItsRule)
{
    EXPECT_EQ(kInvSqrtTable[0], 106);
    EXPECT_EQ(kInvSqrtTable[63], 1);
    EXPECT_EQ(kInvSqrtTable[64], 255);
    EXPECT_EQ(kInvSqrtTable[127], 107);
    // The table is two falling runs of 64 entries. The step from entry 63 to entry 64 rises from 1
    // to 255, so it is left out of the comparison.
    for (int i = 1; i < 64; ++i) {
        EXPECT_LE(kInvSqrtTable[i], kInvSqrtTable[i - 1]) << i;
        EXPECT_LE(kInvSqrtTable[64 + i], kInvSqrtTable[63 + i]) << i;
    }
}

// The looked-up halves give the bits of the formula for every exponent, sign and table
// entry, whatever the mantissa's low bits.
TEST(FastInvSqrt, EstimateHasTheBitsOfItsFormula)
{
    for (uint32_t high = 0; high < (1u << 15); ++high) {
        for (const uint32_t low : {0u, 1u, 0x5A5Au, 0x1FFFFu}) {
            const uint32_t bits = high << 17 | low;
            // The index is the lowest exponent bit followed by the top six mantissa bits, so odd
            // exponents use the upper half of the table. For 1.0f the exponent is 127 and the
            // index 64: (380 - 127) >> 1 is 126 and the entry is 255, which gives 0.5 * (1 +
            // 255/256), about 0.998.
            const uint32_t exponent = (bits >> 23) & 0xFF, index = (bits >> 17) & 0x7F;
            const uint32_t expected = (((380u - exponent) >> 1) << 23) | (uint32_t(kInvSqrtTable[index]) << 15);
            ASSERT_EQ(std::bit_cast<uint32_t>(fastInvSqrtEstimate(std::bit_cast<float>(bits))), expected) << bits;
        }
    }
}

TEST(FastInvSqrt, EstimateIsGoodToAboutEightBits)
{
    for (float x = 1e-6f; x < 1e6f; x *= 1.0137f) {
        const float exact = 1.0f / std::sqrt(x);
        EXPECT_NEAR(fastInvSqrtEstimate(x) / exact, 1.0f, 1.0f / 64.0f) << x;
    }
}

TEST(FastInvSqrt, TwoNewtonStepsReachFloatPrecision)
{
    EXPECT_FLOAT_EQ(fastInvSqrt(4.0f), 0.5f);
    EXPECT_FLOAT_EQ(fastInvSqrt(1.0f), 1.0f);
    float worst = 0.0f;
    // Multiplying instead of adding gives each power of two about 400 samples, so small and large
    // inputs are covered equally.
    for (float x = 1e-6f; x < 1e6f; x *= 1.00173f) {
        const double exact = 1.0 / std::sqrt(double(x));
        worst = std::fmax(worst, float(std::fabs(fastInvSqrt(x) / exact - 1.0)));
    }
    EXPECT_LT(worst, 1e-6f);
}

TEST(FastInvSqrt, OddInputsGiveFiniteValues)
{
    // Callers test lengths first; the bit manipulation must still not trap.
    for (float x : {0.0f, -1.0f, INFINITY, NAN, 1e-40f})
        (void)fastInvSqrt(x);
    // For zero the estimate's exponent field is 190, about 1.3e19, so a finite result is possible
    // where 1/sqrt would give infinity.
    EXPECT_TRUE(std::isfinite(fastInvSqrt(0.0f)));
}

TEST(SinCos, MatchesSinAndCos)
{
    float s, c;
    sinCos(0.0f, s, c);
    EXPECT_EQ(s, 0.0f);
    EXPECT_EQ(c, 1.0f);
    for (float a = -7.0f; a < 7.0f; a += 0.01f) {
        sinCos(a, s, c);
        EXPECT_FLOAT_EQ(s, std::sin(a));
        EXPECT_FLOAT_EQ(c, std::cos(a));
    }
}

TEST(ClampToRange, Cases)
{
    struct Case { float v, lo, hi, want; };
    for (const Case& c : {Case{-1, 0, 1, 0}, Case{2, 0, 1, 1}, Case{0.5f, 0, 1, 0.5f}, Case{0, 0, 1, 0},
                          Case{1, 0, 1, 1}})
        EXPECT_EQ(clampToRange(c.v, c.lo, c.hi), c.want) << c.v;
}

TEST(AngleFromSinCos, PartValues)
{
    EXPECT_FLOAT_EQ(angleFromSinCos(0.0f, -1.0f), kPi);
    EXPECT_NEAR(angleFromSinCos(-0.05f, -0.9987f), -kPi + 0.05f, 1e-3f);
    EXPECT_NEAR(angleFromSinCos(0.5f, 0.866f), kPi / 6.0f, 1e-3f);
    // A sine beyond 1 must still give exactly a quarter turn, not the NaN that asin would return.
    EXPECT_EQ(angleFromSinCos(1.2f, 0.0f), kHalfPi);
    EXPECT_EQ(angleFromSinCos(-1.0f, 0.0f), -kHalfPi);
    EXPECT_EQ(angleFromSinCos(0.0f, 1.5f), 0.0f);
}

TEST(AngleFromSinCos, RoundTripsEveryAngle)
{
    // The result range excludes -pi and includes pi, so the sweep starts just above -pi.
    for (float a = -kPi + 0.001f; a <= kPi; a += 0.001f) {
        const float got = angleFromSinCos(std::sin(a), std::cos(a));
        EXPECT_GT(got, -kPi);
        EXPECT_LE(got, kPi);
        // Near +-pi/2 the float sine rounds to +-1 within about 3.5e-4 rad.
        EXPECT_NEAR(got, a, std::fabs(std::fabs(a) - kHalfPi) < 4e-4f ? 4e-4f : 2e-5f) << a;
    }
}

TEST(FastAsin, EndsAreExact)
{
    EXPECT_EQ(fastAsin(1.0f), kHalfPi);
    EXPECT_EQ(fastAsin(-1.0f), -kHalfPi);
    EXPECT_EQ(fastAcos(1.0f), 0.0f);
    EXPECT_EQ(fastAsin(0.0f), 0.0f);
}

TEST(FastAsin, ErrorBounds)
{
    float inner = 0.0f, outer = 0.0f;
    // Counting in integers reaches -1, -0.5, 0, 0.5 and 1 exactly, which adding a float step could
    // miss.
    for (int i = -200000; i <= 200000; ++i) {
        const float x = float(i) / 200000.0f;
        const float err = std::fabs(fastAsin(x) - std::asin(x));
        if (std::fabs(x) <= 0.5f)
            inner = std::fmax(inner, err);
        outer = std::fmax(outer, err);
        EXPECT_NEAR(fastAcos(x), std::acos(x), 0.006f);
    }
    EXPECT_LE(inner, 0.001f);
    EXPECT_LE(outer, 0.006f);
}
