/*
 * Runs the frame limiter against a fake clock, so that frame lengths and sleeps are exact and no
 * test waits. Each plan call measures the time since a reference, finds the refresh interval the
 * frame has reached, and says whether to hold it and for how many milliseconds. After the sleep,
 * settle compares planned with measured time and shifts the reference. The fixture makes the first
 * plan call itself, because that call only takes the reference.
 */
#include "graphics/dx9/DX9FrameLimiter.h"

#include "tests/support/FakeCounter.h"

#include <gtest/gtest.h>

namespace {

constexpr double kInterval = 1.0 / 60.0;

// The game's intervals: low 1, high 2, at 60 Hz.
class FrameLimiterTest : public ::testing::Test {
protected:
    FrameLimiterTest() : clock(1000000) { limiter.plan(2, 1, 60, sleep); }

    bool frameTook(double intervals)
    {
        clock.advanceSeconds(intervals * kInterval);
        return limiter.plan(2, 1, 60, sleep);
    }
    // What the sleep does to the injected clock.
    void sleepFor(double seconds)
    {
        clock.advanceSeconds(seconds);
        limiter.settle();
    }

    FakeCounter clock;
    DX9FrameLimiter limiter;
    uint32_t sleep = 0;
};

} // namespace

TEST_F(FrameLimiterTest, FirstCallOnlyTakesTheReferenceTime)
{
    DX9FrameLimiter fresh;
    uint32_t ms = 99;
    EXPECT_FALSE(fresh.plan(2, 1, 60, ms));
    EXPECT_EQ(ms, 0u);
    EXPECT_TRUE(fresh.started());
    EXPECT_EQ(fresh.referenceTicks(), clock.ticks());
}

TEST_F(FrameLimiterTest, AFrameOfOneAndAHalfIntervalsIsHeldToTheEndOfTheSecond)
{
    ASSERT_TRUE(frameTook(1.5));
    // (2 / 60 - 1.5 / 60) s = 8.33 ms, in whole milliseconds.
    EXPECT_EQ(sleep, 8u);
    EXPECT_EQ(limiter.lastInterval(), 2);
}

TEST_F(FrameLimiterTest, AFrameWithinTheFirstIntervalIsHeldToItsEnd)
{
    ASSERT_TRUE(frameTook(0.25));
    EXPECT_EQ(sleep, 12u); // 16.67 - 4.17 ms
    EXPECT_EQ(limiter.lastInterval(), 1);
}

TEST_F(FrameLimiterTest, AFrameOfTwoPointTwoIntervalsIsNotHeld)
{
    EXPECT_FALSE(frameTook(2.2));
    EXPECT_EQ(sleep, 0u);
    EXPECT_EQ(limiter.lastInterval(), 2);
}

TEST_F(FrameLimiterTest, IntervalsCountFromTheLastHeldFrame)
{
    ASSERT_TRUE(frameTook(1.5));
    sleepFor(sleep / 1000.0);
    // A sleep that took exactly what was planned leaves the reference alone.
    const int64_t reference = limiter.referenceTicks();
    // Interval index 2 was reached; 2.2 intervals more are not held, 1.2 are.
    EXPECT_TRUE(frameTook(1.2));
    // The first sleep ends near interval 1.98, since 8.33 ms was cut to 8. Adding 1.2 gives about
    // 3.18, past the low limit of 3, so the frame is held to 4.
    EXPECT_EQ(limiter.lastInterval(), 4);
    sleepFor(sleep / 1000.0);
    EXPECT_EQ(limiter.referenceTicks(), reference);
    EXPECT_FALSE(frameTook(2.2));
}

TEST_F(FrameLimiterTest, ALongerSleepMovesTheReferenceByPlannedMinusMeasured)
{
    ASSERT_TRUE(frameTook(1.5));
    const int64_t reference = limiter.referenceTicks();
    sleepFor(sleep / 1000.0 + 0.002);
    // The clock runs at 1000000 ticks a second, so 2 ms too long is 2000 ticks.
    EXPECT_EQ(limiter.referenceTicks(), reference - 2000);
}

TEST_F(FrameLimiterTest, ARefreshRateOfZeroCountsAsSixty)
{
    clock.advanceSeconds(1.5 * kInterval);
    ASSERT_TRUE(limiter.plan(2, 1, 0, sleep));
    EXPECT_EQ(sleep, 8u);
}

TEST_F(FrameLimiterTest, WithoutACounterNothingIsHeld)
{
    DX9FrameLimiter fresh;
    clock.failFrequency(true);
    uint32_t ms = 0;
    EXPECT_FALSE(fresh.plan(2, 1, 60, ms));
    EXPECT_FALSE(fresh.started());
}
