#include "graphics/dx9/DX9VertexLayout.h"

#include <gtest/gtest.h>

TEST(DX9VertexLayout, OffsetsByFormat)
{
    struct Case {
        uint32_t format;
        int level;
        int stride;
        int normal, tangent, diffuse, specular;
        int texCount, tex0, tex1;
        int weights, weight0;
    };
    const Case cases[] = {
        // position + one 2D set + normal and tangent: the declaration's 44 bytes
        {0x10102, 30, 44, 20, 20, -1, -1, 1, 12, -1, 0, -1},
        {0x102, 30, 20, -1, -1, -1, -1, 1, 12, -1, 0, -1},
        {0x142, 30, 24, -1, -1, 12, -1, 1, 16, -1, 0, -1},
        {0x112, 30, 32, 12, -1, -1, -1, 1, 24, -1, 0, -1},
        {0x044, 30, 20, -1, -1, 16, -1, 0, -1, -1, 0, -1},            // transformed position
        {0x0F2, 30, 36, 12, -1, 28, 32, 0, -1, -1, 0, -1},            // normal, point size, diffuse, specular
        {0x202 | (3u << 18), 30, 24, -1, -1, -1, -1, 2, 12, 20, 0, -1}, // set 1 of one float
        {0x10302 | (2u << 18), 30, 68, 44, 44, -1, -1, 3, 12, 20, 0, -1}, // set 1 of four floats
        // skinned: three weights and an index word from level 20, the code's weights below
        {0x1010C, 30, 60, 36, 36, -1, -1, 1, 28, -1, 3, 12},
        {0x1010C, 14, 56, 32, 32, -1, -1, 1, 24, -1, 3, 12},
        {0x006, 30, 28, -1, -1, -1, -1, 0, -1, -1, 3, 12},
        {0x006, 10, 16, -1, -1, -1, -1, 0, -1, -1, 1, 12},
        {0x008, 10, 20, -1, -1, -1, -1, 0, -1, -1, 2, 12},
        {0x000, 30, 0, -1, -1, -1, -1, 0, -1, -1, 0, -1},             // no position
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.format << std::dec << " at level " << c.level);
        DX9VertexLayout layout;
        layout.compute(c.format, c.level);
        EXPECT_EQ(layout.stride, c.stride);
        EXPECT_EQ(layout.positionOffset, 0);
        EXPECT_EQ(layout.normalOffset, c.normal);
        EXPECT_EQ(layout.tangentOffset, c.tangent);
        EXPECT_EQ(layout.diffuseOffset, c.diffuse);
        EXPECT_EQ(layout.specularOffset, c.specular);
        EXPECT_EQ(layout.texCoordCount, c.texCount);
        EXPECT_EQ(layout.texCoordOffsets[0], c.tex0);
        EXPECT_EQ(layout.texCoordOffsets[1], c.tex1);
        EXPECT_EQ(layout.blendWeightCount, c.weights);
        EXPECT_EQ(layout.blendWeightOffsets[0], c.weight0);
    }
}

TEST(DX9VertexLayout, TexCoordCountIsBoundedByEightSets)
{
    DX9VertexLayout layout;
    layout.compute(0xF02, 30); // a count of 15 names more sets than exist
    EXPECT_EQ(layout.texCoordCount, 8);
    EXPECT_EQ(layout.stride, 12 + 8 * 8);
}
