// The frame limiter behind DX9Device::present: paces presents to whole display refresh
// intervals. With the low count L and the high count H, a frame that finished within
// fewer than L intervals since the last one is held to the end of interval L, one within
// fewer than H to the end of interval H, and a slower one is not held.
//
// Time comes from the platform counter (platform::readCounter), so a test that replaces
// the counter source drives it.
#pragma once

#include <cstdint>

class DX9FrameLimiter {
public:
    // Runs the limiter: plans the hold, sleeps it and settles.
    void run(unsigned high, unsigned low, uint32_t refreshRate);

    // The first call takes the reference time and holds nothing. Later calls return true
    // when the frame is to be held, with the whole milliseconds to sleep (truncated); the
    // caller sleeps and then calls settle. A refresh rate of 0 counts as 60.
    bool plan(unsigned high, unsigned low, uint32_t refreshRate, uint32_t& sleepMilliseconds);
    // After the sleep: moves the reference time by (planned - measured seconds), so the
    // interval grid follows the sleeps that were actually had.
    void settle();

    bool started() const { return started_; }
    int64_t lastInterval() const { return lastInterval_; }
    int64_t referenceTicks() const { return reference_; }

private:
    bool started_ = false;
    int64_t frequency_ = 0;
    double secondsPerTick_ = 0.0;
    int64_t reference_ = 0;
    int64_t lastInterval_ = 0;
    double plannedSeconds_ = 0.0;
};
