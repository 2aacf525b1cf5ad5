// Classic gradient noise on a 256-entry lattice, built from a fixed seed so the
// noise is the same on every run.
#pragma once

#include "Framework/Random.h"

struct PerlinNoise {
    // 256 entries each, repeated at 256..513 so lattice indices need no wrap.
    int p[514];
    float g1[514];
    float g2[514][2];
    float g3[514][3];
    AdditiveRandom random;

    PerlinNoise() { init(); }

    // Builds the tables from the seed 0xBABEFACE.
    void init();
    // The noise at (x, y), in [-1, 1] and 0 at lattice points. Any input is
    // safe; NaN and infinities give 0.
    float noise2(float x, float y) const;
};
