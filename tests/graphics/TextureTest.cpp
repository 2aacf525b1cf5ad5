// Texture descriptions, the flag bits a texture keeps, scales and level row counts
// (no device needed).
#include "graphics/GrResourceTypes.h"
#include "graphics/Material.h"
#include "graphics/dx9/DX9Texture.h"
#include "tests/support/TextureImageWriter.h"

#include <gtest/gtest.h>

namespace {

using testsupport::textureDescription;

TEST(TextureDescriptionTest, ReadsTheTwelveBytesAndRefusesOnlyFewer)
{
    const auto bytes = textureDescription(0x31545844, 512, 256, 0x81, 9);
    // Hand-checked layout: format, width, height, flags, levels, two reserved bytes.
    const std::vector<uint8_t> expected = {0x44, 0x58, 0x54, 0x31, 0x00, 0x02, 0x00, 0x01, 0x81, 0x09, 0x00, 0x00};
    ASSERT_EQ(bytes, expected);
    TextureDescription d;
    ASSERT_TRUE(d.read(bytes.data(), bytes.size()));
    EXPECT_EQ(d.format, 0x31545844u);
    EXPECT_EQ(d.width, 512);
    EXPECT_EQ(d.height, 256);
    EXPECT_EQ(d.flags, 0x81);
    EXPECT_EQ(d.mipLevels, 9);

    for (size_t size : {0u, 1u, 11u}) {
        SCOPED_TRACE(size);
        EXPECT_FALSE(d.read(bytes.data(), size));
    }
    EXPECT_FALSE(d.read(nullptr, 12));
    // Odd values are the loader's business, not the description's.
    const auto odd = textureDescription(0xDEADBEEF, 0, 0, 0xFF, 0);
    EXPECT_TRUE(d.read(odd.data(), odd.size()));
}

// A texture made from a description without a device texture keeps the named values.
DX9Texture* textureOf(uint16_t width, uint16_t height, uint8_t flags)
{
    auto* t = new DX9Texture;
    TextureDescription d;
    d.format = 21;
    d.width = width;
    d.height = height;
    d.flags = flags;
    d.mipLevels = 1;
    t->init(d, {});
    return t;
}

TEST(TextureTest, ScalesAreTheHeightOnlyWithFlagBitZero)
{
    struct Case {
        uint16_t height;
        uint8_t flags;
        float scale;
    };
    const Case cases[] = {{256, 0x01, 256.0f}, {256, 0x00, 1.0f}, {256, 0xFE, 1.0f}, {64, 0xFF, 64.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.height << " flags " << int(c.flags));
        std::unique_ptr<DX9Texture> t(textureOf(128, c.height, c.flags));
        EXPECT_EQ(t->getUScale(), c.scale);
        EXPECT_EQ(t->getVScale(), c.scale);
    }
}

TEST(TextureTest, TheFlagByteLivesInBitsTwentyToTwentySevenBesideTheManagersBits)
{
    std::unique_ptr<DX9Texture> t(textureOf(16, 16, 0xA5));
    EXPECT_EQ(t->getFlags() & Texture::kDescriptionFlagMask, 0xA5u << 20);
    EXPECT_EQ(t->getDescriptionFlags(), 0xA5);
    // A new resource sits on the unreferenced list at age 1: init left that alone.
    EXPECT_EQ(t->getAge(), 1u);
    EXPECT_EQ(t->getFlags() & ResourceBase::kUnmanaged, 0u);
    t->unlinkDynamic();
    EXPECT_NE(t->getFlags() & ResourceBase::kUnmanaged, 0u);
    EXPECT_EQ(t->getDescriptionFlags(), 0xA5);
    EXPECT_EQ(t->getType(), &gRTTexture);
    EXPECT_EQ(t->getLevelSize(0), 0u);
    EXPECT_FALSE(t->getLevelData(0, nullptr));
}

TEST(TextureTest, ChecksTheKindOfAResourceFromData)
{
    std::unique_ptr<DX9Texture> t(textureOf(8, 8, 0));
    ResourceRef ref(t.get());
    EXPECT_EQ(asTexture(ref), t.get());
    EXPECT_EQ(asMaterial(ref), nullptr);
    EXPECT_EQ(asTexture(ResourceRef()), nullptr);
    ref.release();
}

TEST(TextureTest, LevelCopiesCountPixelRowsOrBlockRows)
{
    struct Case {
        uint32_t format, height, level, rows;
    };
    const Case cases[] = {
        {21, 16, 3, 2},              // 64 x 16, level 3
        {21, 16, 5, 1},              // still one row
        {21, 16, 0, 16},
        {21, 16, 40, 1},             // no shift past the word
        {0x31545844, 16, 0, 4},      // DXT1 16 x 16: four block rows
        {0x31545844, 16, 2, 1},      // 4 pixel rows: one block row
        {0x35545844, 16, 4, 1},      // DXT5 below a block
        {0x35545844, 20, 0, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.format << std::dec << " h " << c.height << " level "
                                        << c.level);
        EXPECT_EQ(levelCopyRows(c.format, c.height, c.level), c.rows);
    }
}

} // namespace
