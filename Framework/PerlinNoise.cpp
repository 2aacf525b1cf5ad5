/*
 * Builds gradient-noise tables from a fixed seed and evaluates 2D noise from them. init must run
 * before noise2, which hashes the four corners of a cell through the permutation p and blends
 * their g2 gradients. The seed and the order of the random draws decide every table value, so
 * changing either changes the noise everywhere.
 */
#include "Framework/PerlinNoise.h"

#include "Framework/FastMath.h"

#include <cmath>

namespace {

// A value in [-1, 1) in steps of 1/256.
float randomUnit(AdditiveRandom& random)
{
    // A remainder of 0 gives -1, 384 gives 0.5 and 511 gives 255/256.
    return float(int(random.next() % 512) - 256) / 256.0f;
}

// Its slope is zero at 0 and 1, so neighbouring cells join without a crease; 0.25 maps to 0.15625.
float sCurve(float t) { return t * t * (3.0f - 2.0f * t); }
float lerp(float t, float a, float b) { return a + t * (b - a); }

// Splits a lattice coordinate into its cell (0-255) and the offset in it.
// Floats at or beyond 2^31 are integers already; reducing them modulo 256
// first (exact in float) keeps the conversion in range.
bool latticeCell(float t, int& cell, float& offset)
{
    // The negated test also lets NaN in, which is then rejected with the infinities.
    if (!(std::fabs(t) < 2147483648.0f)) {
        if (!std::isfinite(t))
            return false;
        t = std::fmod(t, 256.0f);
    }
    // Rounding down keeps the offset from going negative: -1.25 gives cell 254 and offset 0.75.
    const float whole = std::floor(t);
    cell = int(whole) & 255;
    offset = t - whole;
    return true;
}

} // namespace

void PerlinNoise::init()
{
    random.seed(0xBABEFACEu);
    for (int i = 0; i < 256; ++i) {
        p[i] = i;
        g1[i] = randomUnit(random);
        g2[i][0] = randomUnit(random);
        g2[i][1] = randomUnit(random);
        const float k2 = fastInvSqrt(g2[i][0] * g2[i][0] + g2[i][1] * g2[i][1]);
        g2[i][0] *= k2;
        g2[i][1] *= k2;
        for (float& g : g3[i])
            g = randomUnit(random);
        const float k3 = fastInvSqrt(g3[i][0] * g3[i][0] + g3[i][1] * g3[i][1] + g3[i][2] * g3[i][2]);
        for (float& g : g3[i])
            g *= k3;
    }
    // Swapping keeps each of the values 0 to 255 in the table exactly once.
    for (int k = 255; k > 0; --k) {
        const int other = int(random.next() % 256);
        const int t = p[k];
        p[k] = p[other];
        p[other] = t;
    }
    // The repeated tables let a sum such as p[bx0] + by0, at most 510, be used as an index without
    // wrapping.
    for (int i = 0; i < 258; ++i) {
        p[256 + i] = p[i];
        g1[256 + i] = g1[i];
        g2[256 + i][0] = g2[i][0];
        g2[256 + i][1] = g2[i][1];
        for (int k = 0; k < 3; ++k)
            g3[256 + i][k] = g3[i][k];
    }
}

float PerlinNoise::noise2(float x, float y) const
{
    int bx0, by0;
    float rx0, ry0;
    // 4096 is 16 times 256, so the shift leaves the cell unchanged: 2.25 still gives cell 2 and
    // offset 0.25.
    if (!latticeCell(x + 4096.0f, bx0, rx0) || !latticeCell(y + 4096.0f, by0, ry0))
        return 0.0f;
    // Cell 255 has cell 0 as its neighbour, so the pattern repeats every 256 units.
    const int bx1 = (bx0 + 1) & 255, by1 = (by0 + 1) & 255;
    const float rx1 = rx0 - 1.0f, ry1 = ry0 - 1.0f;

    const int i = p[bx0], j = p[bx1];
    const float* g00 = g2[p[i + by0]];
    const float* g10 = g2[p[j + by0]];
    const float* g01 = g2[p[i + by1]];
    const float* g11 = g2[p[j + by1]];

    const float sx = sCurve(rx0), sy = sCurve(ry0);
    // Each corner adds the dot product of its gradient and the offset from that corner, which
    // makes the noise zero at whole coordinates.
    const float a = lerp(sx, rx0 * g00[0] + ry0 * g00[1], rx1 * g10[0] + ry0 * g10[1]);
    const float b = lerp(sx, rx0 * g01[0] + ry1 * g01[1], rx1 * g11[0] + ry1 * g11[1]);
    return lerp(sy, a, b);
}
