/*
 * These tests drive Win32NetworkMgr with no network present, through the interface pointer and
 * directly, then check the base class's own update with a small subclass. A manager goes from init
 * to repeated update calls; a stop request makes the next update return false and, in the Win32
 * manager, sets a stopped state that lasts until reset. The base update also writes the global
 * gNetworkOnline, so that test sets the global itself before looking at it.
 */
#include "Framework/PC/Win32NetworkMgr.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

TEST(Win32NetworkMgr, StartsAndShutsDownWithoutANetwork)
{
    std::unique_ptr<NetworkMgr> manager = std::make_unique<Win32NetworkMgr>();
    EXPECT_TRUE(manager->init());
    EXPECT_FALSE(manager->isOnline());
    EXPECT_TRUE(manager->isSupported());
    EXPECT_EQ(manager->getErrorCode(), 0);
    EXPECT_TRUE(manager->isIdle());
    EXPECT_EQ(manager->reset(), 0);
    EXPECT_TRUE(manager->shutdown());
}

TEST(Win32NetworkMgr, ErrorTextIsNoErrorCutToTheBuffer)
{
    Win32NetworkMgr manager;
    char text[32];
    manager.getErrorText(text, sizeof text);
    EXPECT_STREQ(text, "No Error");
    // Four bytes hold three characters and the terminator, so "No Error" becomes "No ".
    char small[4] = "###";
    manager.getErrorText(small, sizeof small);
    EXPECT_STREQ(small, "No ");
}

TEST(Win32NetworkMgr, LocalAddressIsDottedAndMatchesTheBytes)
{
    Win32NetworkMgr manager;
    uint8_t bytes[8];
    // The 0xEE fill shows which bytes the call left untouched.
    std::memset(bytes, 0xEE, sizeof bytes);
    const char* text = manager.getLocalAddress(bytes, sizeof bytes);
    ASSERT_NE(text, nullptr);
    unsigned a, b, c, d;
    ASSERT_EQ(std::sscanf(text, "%u.%u.%u.%u", &a, &b, &c, &d), 4) << text;
    EXPECT_EQ(bytes[0], a);
    EXPECT_EQ(bytes[1], b);
    EXPECT_EQ(bytes[2], c);
    EXPECT_EQ(bytes[3], d);
    EXPECT_EQ(bytes[4], 0xEE) << "never more than the four address bytes";

    uint8_t two[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    // With room for two bytes, only the first two may change.
    manager.getLocalAddress(two, 2);
    EXPECT_EQ(two[2], 0xEE);
    EXPECT_EQ(two[3], 0xEE);
    EXPECT_NE(manager.getLocalAddress(nullptr, 0), nullptr);
}

TEST(Win32NetworkMgr, StopRequestBecomesStoppedUntilReset)
{
    Win32NetworkMgr manager;
    manager.init();
    EXPECT_TRUE(manager.update());
    manager.requestStop(true);
    EXPECT_TRUE(manager.isStopRequested());
    EXPECT_FALSE(manager.update());
    EXPECT_TRUE(manager.isStopped());
    // Withdrawing the request after an update has acted on it does not restart the manager.
    manager.requestStop(false);
    EXPECT_FALSE(manager.update()) << "stopped stays stopped";
    EXPECT_EQ(manager.reset(), 0);
    EXPECT_FALSE(manager.isStopped());
    EXPECT_TRUE(manager.update());
}

// The interface's own update, through a minimal implementation.
class PlainNetworkMgr : public NetworkMgr {
public:
    bool isSupported() override { return true; }
    bool shutdown() override { return true; }
    int getErrorCode() override { return 0; }
    void getErrorText(char*, size_t) override {}
    const char* getLocalAddress(uint8_t*, size_t) override { return "0.0.0.0"; }
    void service() override {}
    int reset() override { return 0; }
    void goOnline() { online_ = 1; }
};

TEST(NetworkMgr, UpdatePublishesTheOnlineFlagUnlessStopping)
{
    PlainNetworkMgr manager;
    EXPECT_TRUE(manager.init());
    // The value 7 is neither 0 nor 1, so a write by update is visible.
    gNetworkOnline = 7;
    EXPECT_FALSE(manager.update());
    EXPECT_EQ(gNetworkOnline, 0);
    manager.goOnline();
    EXPECT_TRUE(manager.update());
    EXPECT_EQ(gNetworkOnline, 1);
    manager.requestStop(true);
    gNetworkOnline = 7;
    EXPECT_FALSE(manager.update());
    EXPECT_EQ(gNetworkOnline, 7) << "nothing is published while a stop is requested";
    // A second init clears both the stop request and the online flag set by goOnline.
    manager.init();
    EXPECT_FALSE(manager.isStopRequested());
    EXPECT_FALSE(manager.isOnline());
}

} // namespace
