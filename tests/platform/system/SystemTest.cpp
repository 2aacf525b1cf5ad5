/*
 * Checks the platform layer's counter, sleep, affinity, processor identity, memory figures and
 * debugger query on the running machine, so results that vary are held to bounds or to a second
 * source. A replaced counter source stays in force across calls, so the test that installs fakes
 * puts the defaults back before it ends; the other counter test expects nanoseconds. Affinity is
 * changed only on a short-lived thread.
 */
#include "platform/system/System.h"

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace {

TEST(Counter, MonotonicNanosecondsByDefault)
{
    int64_t frequency = 0;
    ASSERT_TRUE(platform::readCounterFrequency(frequency));
    EXPECT_EQ(frequency, 1000000000);
    int64_t a = 0, b = 0;
    ASSERT_TRUE(platform::readCounter(a));
    platform::sleepMs(2);
    ASSERT_TRUE(platform::readCounter(b));
    // Ticks are nanoseconds, so the 2 ms sleep must show as at least 2,000,000; the two-second
    // ceiling leaves room for a loaded machine.
    EXPECT_GE(b - a, 2000000);
    EXPECT_LT(b - a, 2000000000);
}

int64_t gFakeTicks = 0;
bool fakeRead(int64_t& ticks)
{
    ticks = gFakeTicks;
    return true;
}
bool failingFrequency(int64_t&)
{
    return false;
}

TEST(Counter, SourceCanBeReplacedAndRestored)
{
    gFakeTicks = 12345;
    const platform::CounterSource previous = platform::setCounterSource({fakeRead, failingFrequency});
    // The -1 start value makes a write by the failing frequency read visible.
    int64_t ticks = 0, frequency = -1;
    EXPECT_TRUE(platform::readCounter(ticks));
    EXPECT_EQ(ticks, 12345);
    EXPECT_FALSE(platform::readCounterFrequency(frequency));
    EXPECT_EQ(frequency, -1) << "a failed read leaves the output alone";

    const platform::CounterSource mine = platform::setCounterSource(previous);
    EXPECT_EQ(mine.read, &fakeRead);
    EXPECT_TRUE(platform::readCounterFrequency(frequency));
    EXPECT_EQ(frequency, 1000000000);

    platform::setCounterSource({fakeRead, nullptr});   // a null member means the default
    EXPECT_TRUE(platform::readCounterFrequency(frequency));
    // With both members null both defaults return, so the counter no longer reads the fake 12345.
    platform::setCounterSource({});
    EXPECT_TRUE(platform::readCounter(ticks));
    EXPECT_NE(ticks, 12345);
}

TEST(Sleep, WaitsAtLeastTheTime)
{
    const auto start = std::chrono::steady_clock::now();
    platform::sleepMs(20);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
    platform::sleepMs(0);
}

TEST(Affinity, ThreadPinningLeavesTheProcessMask)
{
    uint64_t process = 0;
    ASSERT_TRUE(platform::getProcessAffinityMask(process));
    ASSERT_NE(process, 0u);
    // Isolates the lowest set bit: for 0b1100, the complement plus one ends in 0100, and the AND
    // leaves 0b0100. The process mask must be non-zero for this to name a processor.
    const uint64_t lowest = process & (~process + 1);
    // Pinning a separate thread leaves the test runner's own mask alone, and the join keeps the
    // captured locals alive until the lambda ends.
    std::thread([&] {
        uint64_t mine = 0;
        ASSERT_TRUE(platform::setThreadAffinityMask(lowest));
        ASSERT_TRUE(platform::getThreadAffinityMask(mine));
        EXPECT_EQ(mine, lowest);
        uint64_t stillProcess = 0;
        ASSERT_TRUE(platform::getProcessAffinityMask(stillProcess));
        EXPECT_EQ(stillProcess, process);
        EXPECT_FALSE(platform::setThreadAffinityMask(0));
    }).join();
}

TEST(ProcessorIdentity, IsTheNamedIdentityElseTheCpuVendorString)
{
    std::string vendor;
    // An empty variable counts as unset and falls through to the CPU's own string.
    if (const char* named = std::getenv("PROCESSOR_IDENTIFIER"); named && *named) {
        vendor = named; // the test environment sets one
    } else {
        std::ifstream info("/proc/cpuinfo");
        std::string line;
        while (std::getline(info, line))
            if (line.rfind("vendor_id", 0) == 0) {
                // Skips the colon and the space after it, so "vendor_id : X" gives "X".
                vendor = line.substr(line.find(':') + 2);
                break;
            }
    }
    const auto identity = platform::processorIdentity();
    if (vendor.empty()) {
        EXPECT_FALSE(identity.has_value());
    } else {
        ASSERT_TRUE(identity.has_value());
        EXPECT_EQ(*identity, vendor);
    }
}

TEST(MemoryStatus, FiguresAreConsistent)
{
    platform::MemoryStatus status;
    ASSERT_TRUE(platform::getMemoryStatus(status));
    EXPECT_GT(status.totalPhysical, 16u << 20);
    EXPECT_GT(status.availablePhysical, 0u);
    EXPECT_LE(status.availablePhysical, status.totalPhysical);
    EXPECT_LE(status.availableSwap, status.totalSwap);
    EXPECT_GT(status.availableAddressSpace, 0u);
}

TEST(Debugger, NoneAttachedSoBreakingOnlyReturns)
{
    EXPECT_FALSE(platform::isDebuggerAttached());
    platform::breakIntoDebugger();
}

} // namespace
