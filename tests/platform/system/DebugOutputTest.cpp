/*
 * A sink swapped in for the previous one collects debug text in call order, and receives nothing
 * more once the previous one is back.
 */
#include "platform/system/System.h"

#include <gtest/gtest.h>

#include <string>

TEST(DebugOutput, ReachesInstalledSinkAndRestores)
{
    std::string seen;
    auto previous = platform::setDebugSink([&](std::string_view t) { seen.append(t); });
    platform::debugOutput("hello ");
    platform::debugOutput("world");
    EXPECT_EQ(seen, "hello world");
    auto mine = platform::setDebugSink(previous);
    EXPECT_TRUE(static_cast<bool>(mine));
    platform::debugOutput("to stderr\n");
    EXPECT_EQ(seen, "hello world");
}
