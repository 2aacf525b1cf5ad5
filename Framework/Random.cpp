/*
 * Supplies clock-based and fixed seeds for both generators and builds the shared particle
 * generator during static initialisation.
 */
#include "Framework/Random.h"

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#else
#include <chrono>
#endif

bool readCycleCounter(uint64_t& out)
{
#if defined(__x86_64__) || defined(__i386__)
    out = __rdtsc();
#else
    out = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
#endif
    return true;
}

namespace {

uint32_t clockSeed()
{
    uint64_t counter = 0;
    readCycleCounter(counter);
    // Bit 0 keeps the state from being 0, where the Park-Miller generator would stay.
    return uint32_t(counter) | 1u;
}

ParkMillerRandom makeClockSeeded()
{
    ParkMillerRandom r;
    r.seedFromClock();
    return r;
}

} // namespace

ParkMillerRandom gParticleRandom = makeClockSeeded();

uint32_t ParkMillerRandom::seedFromClock()
{
    x = clockSeed();
    return x;
}

void AdditiveRandom::seed(uint32_t s)
{
    i = 12;
    j = 0;
    w[0] = 0;
    ParkMillerRandom source(s);
    // Sums of even words stay even, so odd ones are needed for bit 0 to vary.
    for (int k = 1; k <= 16; ++k)
        w[k] = source.next() | 1u;
    w[6] |= 1u;
}

void AdditiveRandom::seedFromClock()
{
    seed(clockSeed());
}
