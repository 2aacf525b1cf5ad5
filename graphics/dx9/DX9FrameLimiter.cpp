/*
 * Paces frames in whole refresh intervals: run() gets a wait from plan(), sleeps, then has
 * settle() compare the time reached with the time planned. Time is counted in ticks from
 * reference_, which the first successful plan() call records without asking for a wait.
 */
#include "graphics/dx9/DX9FrameLimiter.h"

#include "platform/system/System.h"

#include <cmath>

void DX9FrameLimiter::run(unsigned high, unsigned low, uint32_t refreshRate)
{
    uint32_t sleep = 0;
    if (!plan(high, low, refreshRate, sleep))
        return;
    if (sleep)
        platform::sleepMs(sleep);
    settle();
}

bool DX9FrameLimiter::plan(unsigned high, unsigned low, uint32_t refreshRate, uint32_t& sleepMilliseconds)
{
    sleepMilliseconds = 0;
    int64_t now = 0;
    if (!started_) {
        int64_t frequency = 0;
        if (!platform::readCounterFrequency(frequency) || frequency <= 0 || !platform::readCounter(now))
            return false;
        frequency_ = frequency;
        secondsPerTick_ = 1.0 / static_cast<double>(frequency);
        reference_ = now;
        lastInterval_ = 0;
        started_ = true;
        return false;
    }
    if (!platform::readCounter(now))
        return false;
    const double rate = refreshRate ? static_cast<double>(refreshRate) : 60.0;
    const double t = static_cast<double>(now - reference_) * secondsPerTick_;
    const auto n = static_cast<int64_t>(t * rate);
    const int64_t d = n - lastInterval_;
    lastInterval_ = n;
    if (d >= static_cast<int64_t>(high))
        return false;
    // With low 2 and high 4, 1 elapsed interval waits for 1 more, 3 also wait for 1 more, and 4
    // have already returned above. n + wait equals the previous lastInterval_ plus target, so the
    // wait ends on an interval boundary counted from the last frame.
    const int64_t target = d < static_cast<int64_t>(low) ? low : high;
    const int64_t wait = target - d;
    const double sleepSeconds = static_cast<double>(n + wait) / rate - t;
    sleepMilliseconds = sleepSeconds > 0.0 ? static_cast<uint32_t>(sleepSeconds * 1000.0) : 0;
    lastInterval_ = n + wait;
    plannedSeconds_ = t + sleepMilliseconds / 1000.0;
    return true;
}

void DX9FrameLimiter::settle()
{
    int64_t now = 0;
    if (!platform::readCounter(now))
        return;
    const double measured = static_cast<double>(now - reference_) * secondsPerTick_;
    reference_ += std::llround((plannedSeconds_ - measured) * static_cast<double>(frequency_));
}
