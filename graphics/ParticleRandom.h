// The three draws of the particle passes, all from gParticleRandom: a uniform value,
// a symmetric value and an integer jitter. Each takes exactly one value of the
// generator, so the passes' draw order fixes their results for a seed.
#pragma once

#include "Framework/Random.h"

#include <cstdint>

// Uniform in [0, 1): next x 2^-31 (kept below 1 where the float rounds up).
inline float particleU()
{
    const float u = float(gParticleRandom.next()) * (1.0f / 2147483648.0f);
    return u < 1.0f ? u : 0.99999994f;
}

// Uniform in [-a, a].
inline float particleSym(float a)
{
    return 2.0f * a * particleU() - a;
}

// One of -|j|, -|j| + 2, ..., |j|; 0 without a draw when j is 0. Signed jitters
// (spin, fade and wiggle) spread by their size.
inline int64_t particleJitter(int32_t j)
{
    if (j == 0)
        return 0;
    const int64_t m = j < 0 ? -int64_t(j) : int64_t(j);
    return int64_t(gParticleRandom.next() % uint64_t(m + 1)) * 2 - m;
}
