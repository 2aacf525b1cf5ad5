#include "Framework/HiResTimer.h"

#include "Framework/PlatformUtils.h"

namespace {

// Weight of the older laps in the smoothed sum; in the steady state the sum is
// the lap time / (1 - kDecay), so kAverage = 1 - kDecay turns it back.
constexpr float kDecay = 0.7f;
constexpr float kAverage = 0.3f;
constexpr float kSmallestAverage = 1.1920929e-7f;   // 2^-23

} // namespace

void HiResTimer::init()
{
    frameCount_ = 0;
    totalTicks_ = 0;
    smoothedSum_ = 0.0f;
    readHiResFrequency(frequency_);
    // A failed or nonsensical frequency read leaves the timer measuring 0
    // rather than dividing by zero.
    secondsPerTick_ = frequency_ > 0 ? 1.0f / float(frequency_) : 0.0f;
}

void HiResTimer::start()
{
    readHiResCounter(start_);
}

float HiResTimer::lap()
{
    int64_t now = start_;
    readHiResCounter(now);
    const int64_t ticks = now - start_;
    const float seconds = float(ticks) * secondsPerTick_;
    totalTicks_ += uint64_t(ticks);
    ++frameCount_;
    smoothedSum_ = smoothedSum_ * kDecay + seconds;
    return seconds;
}

float HiResTimer::elapsed() const
{
    int64_t now = start_;
    readHiResCounter(now);
    return float(now - start_) * secondsPerTick_;
}

float HiResTimer::getRate() const
{
    if (frameCount_ == 0)
        return 0.0f;
    const float average = smoothedSum_ * kAverage;
    if (average < kSmallestAverage)
        return 0.0f;
    return 1.0f / average;
}
