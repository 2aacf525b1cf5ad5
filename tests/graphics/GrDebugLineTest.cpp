// A debug line is one line of the immediate batch: position and diffuse colour.
#include "graphics/GrDebugLine.h"
#include "graphics/dx9/DX9Device.h"
#include "tests/graphics/dx9/DX9DeviceTestSupport.h"

#include <gtest/gtest.h>

#include <bit>

using namespace dx9test;

TEST_F(DeviceTest, ADebugLineDrawsOneLineOfPositionAndColour)
{
    open();
    GrDebugLine line;
    line.init(Point3(1, 2, 3), Point3(-4, 5.5f, 6), 0xFF20A040u);
    ASSERT_TRUE(gDX9Device.beginFrame());
    line.draw();
    gDX9Device.endFrame();
    // In Direct3D 9, 0x42 is position (0x02) plus diffuse colour (0x40). The draw call is a line
    // list of one line, with a stride of 16 bytes: three floats and one colour word.
    EXPECT_EQ(log.count("setFVF(0x42)"), 1u);
    EXPECT_EQ(log.count("drawPrimitiveUP(2, 1, 16)"), 1u);

    // The batch's words are still readable after endFrame(). Each vertex takes four, so the
    // colours sit at words 3 and 7.
    const uint32_t* words = DX9ImmediateBatch::vertexWords();
    const float expected[2][3] = {{1, 2, 3}, {-4, 5.5f, 6}};
    for (int v = 0; v < 2; ++v) {
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(std::bit_cast<float>(words[v * 4 + i]), expected[v][i]) << v << ", " << i;
        EXPECT_EQ(words[v * 4 + 3], 0xFF20A040u);
    }
}
