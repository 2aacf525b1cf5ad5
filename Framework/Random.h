// The engine's two pseudo-random generators. Each user keeps its own instances
// and seeds them (from the cycle counter or from fixed values, so a constant
// seed repeats its sequence from run to run).
#pragma once

#include <cstdint>

// Reads the processor's time-stamp counter; always true.
bool readCycleCounter(uint64_t& out);

// The minimal-standard multiplicative generator: x = 16807 x mod (2^31 - 1).
struct ParkMillerRandom {
    uint32_t x = 1;

    ParkMillerRandom() = default;
    explicit ParkMillerRandom(uint32_t state) : x(state) {}

    // State = the counter's low 32 bits with bit 0 set; returns the state.
    uint32_t seedFromClock();

    // The next state, 0 to 2^31 - 2. A state of 0 stays 0, which seeding never gives.
    uint32_t next()
    {
        uint64_t p = uint64_t(16807) * x;
        // 2^31 is 1 modulo 2^31 - 1: fold the high bits onto the low ones.
        p = (p & 0x7FFFFFFF) + (p >> 31);
        p = (p & 0x7FFFFFFF) + (p >> 31);
        if (p == 0x7FFFFFFF)
            p = 0;
        x = uint32_t(p);
        return x;
    }
};

// The additive lagged-Fibonacci generator x(n) = x(n - 17) + x(n - 5) mod 2^32.
struct AdditiveRandom {
    int32_t i = 12;
    int32_t j = 0;
    uint32_t w[17];

    AdditiveRandom() { seed(1); }
    explicit AdditiveRandom(uint32_t s) { seed(s); }

    // Restarts from 16 successive Park-Miller values of s, each made odd.
    void seed(uint32_t s);
    void seedFromClock();

    uint32_t next()
    {
        const uint32_t r = w[i] + w[j];
        w[j] = r;
        i = i == 16 ? 0 : i + 1;
        j = j == 16 ? 0 : j + 1;
        return r;
    }
};

// Serves every particle draw; seeded from the cycle counter before start-up.
extern ParkMillerRandom gParticleRandom;
