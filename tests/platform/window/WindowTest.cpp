/*
 * Opens real windows and reads back their state: open or closed, client size, position and
 * full-screen mode. The tests create a window, change it and compare what it reports, with
 * lastError shown when a step fails. A Window object can be asked before it is opened and after it
 * is closed, and it can be opened again.
 */
#include "platform/window/Window.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(Window, OpensReportsItsClientSizeAndCloses)
{
    Window window;
    EXPECT_FALSE(window.isOpen());
    EXPECT_EQ(window.nativeHandle(), nullptr);
    // A closed window reports a size of 0 instead of failing, before the first create as well as
    // after destroy.
    EXPECT_EQ(window.clientSize().width, 0);

    WindowDesc desc;
    desc.title = "window test";
    desc.width = 320;
    desc.height = 200;
    desc.visible = false;
    ASSERT_TRUE(window.create(desc)) << window.lastError();
    EXPECT_TRUE(window.isOpen());
    EXPECT_NE(window.nativeHandle(), nullptr);
    EXPECT_EQ(window.clientSize().width, 320);
    EXPECT_EQ(window.clientSize().height, 200);
    EXPECT_FALSE(window.isFullscreen());
    window.show(true);
    window.show(false);

    // A second create replaces the first window.
    desc.width = 100;
    // Called without a destroy in between; the width of 100 shows that the new description took
    // effect.
    ASSERT_TRUE(window.create(desc));
    EXPECT_EQ(window.clientSize().width, 100);
    window.destroy();
    EXPECT_FALSE(window.isOpen());
    EXPECT_EQ(window.clientSize().height, 0);
}

TEST(Window, SwitchesToFullScreenAndBack)
{
    Window window;
    WindowDesc desc;
    desc.width = 160;
    desc.height = 120;
    desc.visible = false;
    ASSERT_TRUE(window.create(desc));
    ASSERT_TRUE(window.setFullscreen(true, 640, 480, 0)) << window.lastError();
    EXPECT_TRUE(window.isFullscreen());
    // Leaving full screen takes the size given here, not the 160 by 120 the window had before.
    ASSERT_TRUE(window.setFullscreen(false, 200, 150, 0)) << window.lastError();
    EXPECT_FALSE(window.isFullscreen());
    EXPECT_EQ(window.clientSize().width, 200);
    EXPECT_EQ(window.clientSize().height, 150);
    // A size of 0 leaves the window's size alone.
    ASSERT_TRUE(window.setFullscreen(false, 0, 0, 0));
    EXPECT_EQ(window.clientSize().width, 200);
}

} // namespace
} // namespace platform

namespace platform {
namespace {

TEST(Window, ReportsItsPositionAndComesForwardWhenRaised)
{
    Window window;
    EXPECT_EQ(window.position().x, 0);
    window.raise();  // closed: nothing
    WindowDesc desc;
    desc.title = "raise test";
    desc.x = 48;
    desc.y = 36;
    // The position is chosen away from 0, which is what a closed window reports.
    ASSERT_TRUE(window.create(desc)) << window.lastError();
    EXPECT_EQ(window.position().x, 48);
    EXPECT_EQ(window.position().y, 36);
    window.raise();
    EXPECT_TRUE(window.isOpen());
    EXPECT_FALSE(window.isMinimised());
}

} // namespace
} // namespace platform
