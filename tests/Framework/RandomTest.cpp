/*
 * Checks two integer generators and a gradient noise function against independent arithmetic. The
 * first generator must equal a 64-bit multiply by 16807 modulo 2^31 - 1. The second fills its
 * table from the first, then has to follow a lagged sum recurrence. The noise tables are read
 * directly, and the lookup is compared bit for bit with a plain rewrite kept here. Fixed mt19937
 * seeds make the sampled inputs the same from run to run.
 */
#include "Framework/PerlinNoise.h"
#include "Framework/Random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

TEST(ParkMillerRandom, FromStateOne)
{
    ParkMillerRandom r(1);
    // The second value is 16807 squared, still below 2^31 - 1, so the third is the first to need
    // reduction: 282475249 * 16807 = 4747561509943 leaves 1622650073.
    EXPECT_EQ(r.next(), 16807u);
    EXPECT_EQ(r.next(), 282475249u);
    EXPECT_EQ(r.next(), 1622650073u);
}

TEST(ParkMillerRandom, MatchesTheExactModulusForAnyState)
{
    std::mt19937 engine(7);
    for (int i = 0; i < 100000; ++i) {
        // The first four states run from 0xFFFFFFFF down to 0xFFFFFFFC, where the product is
        // largest and random sampling would hardly land.
        const uint32_t x = i < 4 ? uint32_t(0xFFFFFFFFu - i) : engine();
        ParkMillerRandom r(x);
        const uint32_t got = r.next();
        EXPECT_EQ(got, uint32_t(uint64_t(16807) * x % 0x7FFFFFFFu)) << x;
        EXPECT_LT(got, 0x7FFFFFFFu);
    }
}

TEST(ParkMillerRandom, EdgeStates)
{
    // Zero is a fixed point of the multiplication, so a generator in this state stays there.
    ParkMillerRandom zero(0);
    EXPECT_EQ(zero.next(), 0u);
    EXPECT_EQ(zero.next(), 0u);
    ParkMillerRandom modulus(0x7FFFFFFFu);   // a multiple of the modulus: never 2^31 - 1
    EXPECT_EQ(modulus.next(), 0u);
}

TEST(ParkMillerRandom, ClockSeedsAreOdd)
{
    ParkMillerRandom r;
    const uint32_t s = r.seedFromClock();
    EXPECT_EQ(s & 1u, 1u);
    EXPECT_EQ(r.x, s);
    EXPECT_NE(gParticleRandom.x, 0u);
    uint64_t a = 0, b = 0;
    EXPECT_TRUE(readCycleCounter(a));
    EXPECT_TRUE(readCycleCounter(b));
    EXPECT_GE(b, a);
}

TEST(AdditiveRandom, SeedLayout)
{
    AdditiveRandom r(1);
    EXPECT_EQ(r.i, 12);
    EXPECT_EQ(r.j, 0);
    EXPECT_EQ(r.w[0], 0u);
    ParkMillerRandom source(1);
    // Forcing the low bit on matters: with an all-even table, sums modulo 2^32 would keep the low
    // bit of the outputs at 0.
    for (int k = 1; k <= 16; ++k)
        EXPECT_EQ(r.w[k], source.next() | 1u) << k;
    // Read before next(), so the expected value does not depend on what that call writes into the
    // table.
    const uint32_t w12 = r.w[12];
    EXPECT_EQ(r.next(), w12);   // w[12] + w[0]
}

TEST(AdditiveRandom, SameSeedSameSequenceAndReseedRestarts)
{
    AdditiveRandom a(0xBABEFACEu), b(0xBABEFACEu), c(0xC0EDBABEu);
    bool differs = false;
    uint32_t first[50];
    for (uint32_t& v : first) {
        v = a.next();
        EXPECT_EQ(v, b.next());
        differs |= v != c.next();
    }
    EXPECT_TRUE(differs);
    // The replay matches only if seeding resets the positions i and j as well as the table.
    a.seed(0xBABEFACEu);
    for (uint32_t v : first)
        EXPECT_EQ(a.next(), v);
    AdditiveRandom clock;
    clock.seedFromClock();
    EXPECT_EQ(clock.i, 12);
}

TEST(AdditiveRandom, LaggedFibonacciRecurrence)
{
    AdditiveRandom r(12345);
    std::vector<uint32_t> x;
    for (int n = 0; n < 1000; ++n)
        x.push_back(r.next());
    // The first 17 outputs still draw on seeded entries, so the comparison starts at 17. The sum
    // wraps modulo 2^32.
    for (size_t n = 17; n < x.size(); ++n)
        EXPECT_EQ(x[n], x[n - 17] + x[n - 5]) << n;
}

namespace {

// The table lookup as written for non-negative lattice coordinates below 2^31.
float referenceNoise2(const PerlinNoise& p, float x, float y)
{
    // The shift makes truncation act as floor for inputs above -4096, and as 16 * 256 it leaves
    // the wrapped cell unchanged. For x = -0.25, tx is 4095.75, bx0 is 255 and rx0 is 0.75.
    const float tx = x + 4096, ty = y + 4096;
    const int ix = int(tx), iy = int(ty);
    const int bx0 = ix % 256, by0 = iy % 256, bx1 = (bx0 + 1) % 256, by1 = (by0 + 1) % 256;
    const float rx0 = tx - ix, ry0 = ty - iy, rx1 = rx0 - 1, ry1 = ry0 - 1;
    // i and by0 both reach 255, so the second lookup goes up to index 510 and needs the repeated
    // half of p.
    const int i = p.p[bx0], j = p.p[bx1];
    const float* g00 = p.g2[p.p[i + by0]];
    const float* g10 = p.g2[p.p[j + by0]];
    const float* g01 = p.g2[p.p[i + by1]];
    const float* g11 = p.g2[p.p[j + by1]];
    const float sx = rx0 * rx0 * (3 - 2 * rx0), sy = ry0 * ry0 * (3 - 2 * ry0);
    const float u0 = rx0 * g00[0] + ry0 * g00[1], v0 = rx1 * g10[0] + ry0 * g10[1];
    const float u1 = rx0 * g01[0] + ry1 * g01[1], v1 = rx1 * g11[0] + ry1 * g11[1];
    const float a = u0 + sx * (v0 - u0), b = u1 + sx * (v1 - u1);
    return a + sy * (b - a);
}

} // namespace

TEST(PerlinNoise, TablesAreDeterministicAndWellFormed)
{
    auto a = std::make_unique<PerlinNoise>();
    auto b = std::make_unique<PerlinNoise>();
    bool seen[256] = {};
    for (int i = 0; i < 256; ++i) {
        ASSERT_GE(a->p[i], 0);
        ASSERT_LT(a->p[i], 256);
        seen[a->p[i]] = true;
        EXPECT_EQ(a->p[i], b->p[i]);
        EXPECT_EQ(a->g1[i], b->g1[i]);
        EXPECT_GE(a->g1[i], -1.0f);
        EXPECT_LT(a->g1[i], 1.0f);
        EXPECT_NEAR(a->g2[i][0] * a->g2[i][0] + a->g2[i][1] * a->g2[i][1], 1.0f, 1e-5f);
        const float* g = a->g3[i];
        EXPECT_NEAR(g[0] * g[0] + g[1] * g[1] + g[2] * g[2], 1.0f, 1e-5f);
    }
    for (bool s : seen)
        EXPECT_TRUE(s);   // a permutation
    // Running to 257 also checks p[513] against p[257], which the pass with i = 1 has compared
    // with p[1].
    for (int i = 0; i < 258; ++i) {
        EXPECT_EQ(a->p[256 + i], a->p[i]);
        EXPECT_EQ(a->g2[256 + i][1], a->g2[i][1]);
    }
}

TEST(PerlinNoise, ZeroAtLatticePointsAndBounded)
{
    auto noise = std::make_unique<PerlinNoise>();
    // 37 shares no factor with 256, so the 325 x values cover every wrapped column, some of them
    // below -4096.
    for (int x = -6000; x <= 6000; x += 37)
        for (int y = -300; y <= 300; y += 41)
            EXPECT_EQ(noise->noise2(float(x), float(y)), 0.0f) << x << " " << y;
    std::mt19937 engine(3);
    std::uniform_real_distribution<float> d(-5000, 5000);
    for (int i = 0; i < 20000; ++i) {
        const float v = noise->noise2(d(engine), d(engine));
        EXPECT_GE(v, -1.0f);
        EXPECT_LE(v, 1.0f);
    }
}

TEST(PerlinNoise, MatchesTheTableLookupForOrdinaryInputs)
{
    auto noise = std::make_unique<PerlinNoise>();
    std::mt19937 engine(5);
    std::uniform_real_distribution<float> d(-4000, 20000);
    for (int i = 0; i < 5000; ++i) {
        const float x = d(engine), y = d(engine);
        EXPECT_EQ(noise->noise2(x, y), referenceNoise2(*noise, x, y)) << x << " " << y;
    }
}

TEST(PerlinNoise, AnyInputIsSafe)
{
    auto noise = std::make_unique<PerlinNoise>();
    // Far below -4096 the cells still wrap (and the noise stays continuous).
    EXPECT_NEAR(noise->noise2(-5000.3f - 1e-3f, 0.5f), noise->noise2(-5000.3f + 1e-3f, 0.5f), 0.01f);
    // -9000 is a lattice line, so the two samples fall in different cells and must still nearly
    // agree.
    EXPECT_NEAR(noise->noise2(-9000.0f - 1e-3f, 0.25f), noise->noise2(-9000.0f + 1e-3f, 0.25f), 0.01f);
    // Plain float to int conversion is undefined for values this large, so the lookup cannot rely
    // on it here.
    for (float big : {3e9f, -3e9f, 1e30f, -3.4e38f, 3.4e38f}) {
        const float v = noise->noise2(big, 0.3f);
        EXPECT_TRUE(std::isfinite(v));
        EXPECT_LE(std::fabs(v), 1.0f);
        EXPECT_TRUE(std::isfinite(noise->noise2(0.7f, big)));
    }
    EXPECT_EQ(noise->noise2(NAN, 0.5f), 0.0f);
    EXPECT_EQ(noise->noise2(0.5f, INFINITY), 0.0f);
    EXPECT_EQ(noise->noise2(-INFINITY, -INFINITY), 0.0f);
}
