/*
 * Replaces the platform's counter source with two functions that read file-level state. That state
 * is shared by the whole process; the FakeCounter object itself holds only the previous source,
 * which its destructor puts back.
 */
#include "tests/support/FakeCounter.h"

#include <atomic>
#include <cmath>

namespace {

std::atomic<int64_t> gTicks{0};
std::atomic<int64_t> gFrequency{1};
std::atomic<bool> gFailReads{false};
std::atomic<bool> gFailFrequency{false};

bool readFake(int64_t& ticks)
{
    if (gFailReads)
        return false;
    ticks = gTicks;
    return true;
}

bool readFakeFrequency(int64_t& ticksPerSecond)
{
    if (gFailFrequency)
        return false;
    ticksPerSecond = gFrequency;
    return true;
}

} // namespace

FakeCounter::FakeCounter(int64_t ticksPerSecond, int64_t start)
{
    // The state is set before the source is installed, so the first read already sees start.
    gTicks = start;
    gFrequency = ticksPerSecond;
    gFailReads = false;
    gFailFrequency = false;
    previous_ = platform::setCounterSource({readFake, readFakeFrequency});
}

FakeCounter::~FakeCounter()
{
    platform::setCounterSource(previous_);
}

void FakeCounter::advanceTicks(int64_t ticks)
{
    gTicks += ticks;
}

void FakeCounter::advanceSeconds(double seconds)
{
    // Rounds to the nearest tick: at 1000000 ticks per second, 0.25 adds 250000.
    gTicks += int64_t(std::llround(seconds * double(gFrequency.load())));
}

void FakeCounter::setTicks(int64_t ticks)
{
    gTicks = ticks;
}

int64_t FakeCounter::ticks() const
{
    return gTicks;
}

void FakeCounter::failReads(bool fail)
{
    gFailReads = fail;
}

void FakeCounter::failFrequency(bool fail)
{
    gFailFrequency = fail;
}
