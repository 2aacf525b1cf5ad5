#include "graphics/dx9/DX9Device.h"

#include <gtest/gtest.h>

TEST(DX9Device, CreatedDeviceIsOpenReadyAndFramesNest)
{
    DX9Device device;
    EXPECT_FALSE(device.isOpen());
    EXPECT_FALSE(device.isReady());
    EXPECT_FALSE(device.beginFrame());

    ASSERT_TRUE(device.create(nullptr, 0x2D, 640, 480, 32));
    EXPECT_TRUE(device.isOpen());
    EXPECT_TRUE(device.isReady());
    EXPECT_TRUE(device.isWindowed());
    EXPECT_FALSE(device.isVSyncOn());  // 0x20: present immediately

    EXPECT_TRUE(device.beginFrame());
    EXPECT_TRUE(device.isInScene());
    EXPECT_FALSE(device.beginFrame());
    EXPECT_TRUE(device.endFrame());
    EXPECT_FALSE(device.isInScene());
    EXPECT_FALSE(device.endFrame());

    device.shutdown();
    EXPECT_FALSE(device.isOpen());
    EXPECT_FALSE(device.isReady());
}

TEST(DX9Device, FullScreenFlagsWaitForTheRetrace)
{
    DX9Device device;
    ASSERT_TRUE(device.create(nullptr, 0x0C, 640, 480, 32));
    EXPECT_FALSE(device.isWindowed());
    EXPECT_TRUE(device.isVSyncOn());
    EXPECT_FALSE(device.toggleFullscreen());
}
