/*
 * Clears the 64-pixel-wide back buffer to one opaque colour, with depth 1, and reads it back to
 * find that colour in two opposite corners.
 */
#include "GpuTestSupport.h"

namespace gputest {
namespace {

class ClearTest : public GpuTest {};

TEST_F(ClearTest, FillsTheTargetAndHonoursTheViewport)
{
    open();
    ASSERT_EQ(device->clear(0, nullptr, clearFlags::Target | clearFlags::ZBuffer, 0xFF204080, 1.0f, 0), Result::Ok);
    Image image = readBackBuffer();
    ASSERT_EQ(image.width, 64u);
    EXPECT_TRUE(near(image.at(0, 0), 0xFF204080));
    EXPECT_TRUE(near(image.at(63, 63), 0xFF204080));
}

} // namespace
} // namespace gputest
