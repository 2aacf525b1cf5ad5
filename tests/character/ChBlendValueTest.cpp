// The timed ramp: its three curves, the reverse fade and the immediate forms.
#include "character/ChBlendValue.h"

#include <gtest/gtest.h>

#include <utility>

TEST(ChBlendValueTest, CurvesRampAndReverse)
{
    for (const auto& [curve, half] : {std::pair{0, 0.5f}, {1, 0.5f}, {2, 0.292893231f}}) {
        ChBlendValue b;
        b.curve = curve;
        b.start(1.0f, 1.0f);
        b.update(0.5f);
        EXPECT_FLOAT_EQ(b.value, half) << curve;
        b.update(0.5f);
        EXPECT_EQ(b.value, 1.0f);
        EXPECT_FALSE(b.isRunning());
    }
    ChBlendValue b;
    b.start(1.0f, 1.0f);
    b.update(0.25f);
    b.fadeOutReverse();
    EXPECT_EQ(b.to, 0.0f);
    EXPECT_FLOAT_EQ(b.remaining, 0.25f);
    EXPECT_FLOAT_EQ(b.rate, 4.0f);
    EXPECT_FLOAT_EQ(b.from, 0.25f);
    // No time, or the value already there: at once.
    b.start(0.7f, 0.0f);
    EXPECT_EQ(b.value, 0.7f);
    EXPECT_FALSE(b.isRunning());
    b.start(0.7f, 2.0f);
    EXPECT_FALSE(b.isRunning());
    b.set(0.2f);
    EXPECT_EQ(b.from, 0.2f);
    EXPECT_EQ(b.to, 0.7f);
    b.clear();
    EXPECT_EQ(b.value, 0.0f);
    EXPECT_EQ(b.curve, 0);
}
