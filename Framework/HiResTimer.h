// The frame stopwatch on the high-resolution counter, with a smoothed lap time.
#pragma once

#include <cstdint>

// One lives in the application object (the frame timer), one in the load
// screen, one in the sound device. The counter comes from readHiResCounter, so
// a test that replaces the platform counter source drives every timer.
class HiResTimer {
public:
    // Zeroes the statistics and reads the counter frequency; does not touch the start.
    void init();
    // Start = the current counter.
    void start();
    // Seconds since the last start, added into the statistics; does not restart.
    float lap();
    // Seconds since the last start, without bookkeeping.
    float elapsed() const;
    // Laps per second from the smoothed sum; 0 before the first lap.
    float getRate() const;

    int32_t frameCount() const { return frameCount_; }
    uint64_t totalTicks() const { return totalTicks_; }
    int64_t frequency() const { return frequency_; }

private:
    int32_t frameCount_ = 0;
    uint64_t totalTicks_ = 0;
    int64_t frequency_ = 0;
    float secondsPerTick_ = 0.0f;
    float smoothedSum_ = 0.0f;
    int64_t start_ = 0;
};
