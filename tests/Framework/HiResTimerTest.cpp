/*
 * Drives the timer with a fake counter, so that laps have known lengths, and ends with one run on
 * the real counter. A timer is initialised, then started; elapsed and lap both measure from the
 * last start, but only lap feeds the frame count, the tick total and the smoothed rate. Each lap
 * turns the smoothed sum into sum * 0.7 + lap, and the rate is 1 / (sum * 0.3).
 */
#include "Framework/HiResTimer.h"

#include <gtest/gtest.h>

#include "tests/support/FakeCounter.h"

namespace {

constexpr int64_t kFrequency = 600000;   // 10000 ticks per 1/60 s

TEST(HiResTimer, RateIsZeroBeforeTheFirstLap)
{
    FakeCounter counter(kFrequency);
    HiResTimer timer;
    timer.init();
    EXPECT_EQ(timer.frequency(), kFrequency);
    EXPECT_EQ(timer.getRate(), 0.0f);
    timer.start();
    counter.advanceSeconds(1.0 / 60);
    EXPECT_NEAR(timer.elapsed(), 1.0f / 60, 1e-6f);
    EXPECT_EQ(timer.getRate(), 0.0f) << "elapsed keeps no statistics";
    EXPECT_EQ(timer.frameCount(), 0);
}

TEST(HiResTimer, SixtiethSecondLapsConvergeToSixty)
{
    FakeCounter counter(kFrequency);
    HiResTimer timer;
    timer.init();
    timer.start();
    float rate = 0;
    for (int i = 0; i < 200; ++i) {
        counter.advanceTicks(kFrequency / 60);
        EXPECT_NEAR(timer.lap(), 1.0f / 60, 1e-7f);
        // Needed because lap leaves the start alone; without it the laps would grow by 1/60 s each
        // time.
        timer.start();
        rate = timer.getRate();
    }
    // With equal laps the sum settles where sum = sum * 0.7 + 1/60, so sum * 0.3 is 1/60 and the
    // rate 60.
    EXPECT_NEAR(rate, 60.0f, 0.01f);
    EXPECT_EQ(timer.frameCount(), 200);
    EXPECT_EQ(timer.totalTicks(), uint64_t(200 * (kFrequency / 60)));
}

TEST(HiResTimer, FirstLapFollowsTheSmoothingFormula)
{
    FakeCounter counter(kFrequency);
    HiResTimer timer;
    timer.init();
    timer.start();
    counter.advanceTicks(kFrequency / 10);
    timer.lap();
    // smoothed sum = 0.1 after one lap; rate = 1 / (0.1 * 0.3)
    EXPECT_NEAR(timer.getRate(), 1.0f / 0.03f, 0.01f);
    counter.advanceTicks(kFrequency / 10);
    timer.lap();   // no restart: 0.2 s since start; sum = 0.1 * 0.7 + 0.2
    EXPECT_NEAR(timer.getRate(), 1.0f / (0.27f * 0.3f), 0.01f);
}

TEST(HiResTimer, LapDoesNotRestartAndInitKeepsTheStart)
{
    FakeCounter counter(kFrequency);
    HiResTimer timer;
    timer.init();
    timer.start();
    counter.advanceSeconds(0.5);
    EXPECT_NEAR(timer.lap(), 0.5f, 1e-6f);
    counter.advanceSeconds(0.25);
    EXPECT_NEAR(timer.lap(), 0.75f, 1e-6f);
    timer.init();
    EXPECT_EQ(timer.frameCount(), 0);
    EXPECT_EQ(timer.totalTicks(), 0u);
    EXPECT_NEAR(timer.elapsed(), 0.75f, 1e-6f) << "init does not touch the start";
}

TEST(HiResTimer, ZeroLapsGiveNoRate)
{
    FakeCounter counter(kFrequency);
    HiResTimer timer;
    timer.init();
    timer.start();
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(timer.lap(), 0.0f);
    EXPECT_EQ(timer.frameCount(), 5);
    EXPECT_EQ(timer.getRate(), 0.0f) << "an average below 2^-23 gives 0, not infinity";
}

TEST(HiResTimer, FailedReadsKeepTheOldValue)
{
    FakeCounter counter(kFrequency);
    HiResTimer timer;
    timer.init();
    timer.start();
    counter.advanceSeconds(1.0);
    counter.failReads(true);
    // A failed read falls back on the value taken at the start, so the difference is 0. The start
    // itself survives, and the full second shows once reads work again.
    EXPECT_EQ(timer.elapsed(), 0.0f);
    EXPECT_EQ(timer.lap(), 0.0f);
    counter.failReads(false);
    EXPECT_NEAR(timer.elapsed(), 1.0f, 1e-6f);

    counter.failFrequency(true);
    HiResTimer fresh;
    fresh.init();
    fresh.start();
    counter.advanceSeconds(1.0);
    EXPECT_EQ(fresh.lap(), 0.0f) << "no frequency: laps measure 0 rather than dividing by zero";
}

TEST(HiResTimer, RealCounterMovesForward)
{
    HiResTimer timer;
    timer.init();
    EXPECT_GT(timer.frequency(), 0);
    timer.start();
    platform::sleepMs(5);
    const float lap = timer.lap();
    // A sleep can last much longer than asked on a busy machine, hence the wide upper bound.
    EXPECT_GE(lap, 0.004f);
    EXPECT_LT(lap, 5.0f);
}

} // namespace
