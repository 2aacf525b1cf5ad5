// A counter source that tests move by hand. While a FakeCounter lives, every
// counter read (platform::readCounter, readHiResCounter, HiResTimer) sees its
// time; destruction restores the previous source. One at a time per process.
#pragma once

#include <cstdint>

#include "platform/system/System.h"

class FakeCounter {
public:
    explicit FakeCounter(int64_t ticksPerSecond = 1000000, int64_t start = 1000);
    ~FakeCounter();
    FakeCounter(const FakeCounter&) = delete;
    FakeCounter& operator=(const FakeCounter&) = delete;

    void advanceTicks(int64_t ticks);
    void advanceSeconds(double seconds);
    void setTicks(int64_t ticks);
    int64_t ticks() const;
    // Makes reads (or frequency reads) fail, leaving their outputs unchanged.
    void failReads(bool fail);
    void failFrequency(bool fail);

private:
    platform::CounterSource previous_;
};
