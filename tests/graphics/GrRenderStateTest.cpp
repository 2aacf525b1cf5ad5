#include "graphics/GrRenderState.h"

#include "tests/support/RenderStateWriter.h"

#include <gtest/gtest.h>

using testsupport::PackedRenderState;
using testsupport::writePackedRenderState;

namespace {

GrRenderState defaults()
{
    GrRenderState s;
    s.setDefaults();
    return s;
}

void expectColor(const Color& c, float r, float g, float b, float a)
{
    EXPECT_EQ(c.r, r);
    EXPECT_EQ(c.g, g);
    EXPECT_EQ(c.b, b);
    EXPECT_EQ(c.a, a);
}

} // namespace

TEST(GrRenderState, DefaultsAndClearedMasks)
{
    GrRenderState s = defaults();
    expectColor(s.FogColor, 0, 0, 0, 1);
    expectColor(s.FinalMultiply, 1, 1, 1, 1);
    expectColor(s.FinalAdd, 0, 0, 0, 0);
    for (int i = 0; i < GrRenderState::kValueCount; ++i)
        EXPECT_EQ(s.value(i), 0.0f);
    EXPECT_EQ(s.stateFlags, 0u);
    EXPECT_EQ(s.flagMask, 0xFFFFEu);
    EXPECT_EQ(s.groupMask, 0x1FFu);

    s.clearMasks();
    EXPECT_EQ(s.flagMask, 0u);
    EXPECT_EQ(s.groupMask, 0u);
    s.setStateFlags(GrRenderState::CullNone | GrRenderState::ZWriteDisable, true);
    s.setStateFlags(GrRenderState::ATest, false);
    EXPECT_EQ(s.stateFlags, GrRenderState::CullNone | GrRenderState::ZWriteDisable);
    EXPECT_EQ(s.flagMask, GrRenderState::CullNone | GrRenderState::ZWriteDisable | GrRenderState::ATest);
}

TEST(GrRenderState, ReadsTheWholePackedForm)
{
    PackedRenderState p;
    p.flags = 0x20002;
    p.flagMask = 0x30006;
    p.colors[1] = std::vector<float>{0.5f, 0.25f, 0.125f, 1.0f};
    p.colors[2] = std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f};
    p.values[0] = 10.0f; // FogStart
    p.values[5] = 0.01f; // ZBias
    const std::vector<uint8_t> bytes = writePackedRenderState(p);
    ASSERT_EQ(bytes.size(), 4u + 4 + 1 + 32 + 2 + 8);

    GrRenderState s = defaults();
    EXPECT_EQ(s.readPacked(bytes.data(), bytes.size()), bytes.size());
    EXPECT_EQ(s.stateFlags, 0x20002u);
    EXPECT_EQ(s.flagMask, 0x30006u);
    expectColor(s.FogColor, 0, 0, 0, 1);
    expectColor(s.FinalMultiply, 0.5f, 0.25f, 0.125f, 1.0f);
    expectColor(s.FinalAdd, 0.1f, 0.2f, 0.3f, 0.4f);
    EXPECT_EQ(s.FogStart, 10.0f);
    EXPECT_EQ(s.ZBias, 0.01f);
    EXPECT_EQ(s.groupMask, 0x2u | 0x4u | 0x8u | 0x100u);
}

// Each item is read only while it fits and the next item is read from where the last
// one ended: what does not fit keeps its value, and the group mask comes from the bits
// that were read (from whatever bytes stand there).
TEST(GrRenderState, ShortInputsReadWhatFits)
{
    PackedRenderState p;
    p.flags = 0x2000;
    p.flagMask = 0x2000;
    p.colors[0] = std::vector<float>{1, 0, 0, 1};
    p.values[3] = 0.5f; // AlphaTestValue
    const std::vector<uint8_t> full = writePackedRenderState(p);
    ASSERT_EQ(full.size(), 4u + 4 + 1 + 16 + 2 + 4);

    struct Case {
        size_t length;
        size_t consumed;
        uint32_t flags, flagMask, groupMask;
        float fogRed, alphaTest;
    };
    const uint32_t defaultMask = 0xFFFFEu;
    const Case cases[] = {
        {0, 0, 0, defaultMask, 0, 0, 0},               // nothing: flags keep their values, no groups
        // too short for the flags: byte 0 is taken as colour bits (0), bytes 1-2 as value
        // bits (0x20, the depth bias, with no room for its value)
        {3, 3, 0, defaultMask, 0x100, 0, 0},
        {4, 4, 0x2000, defaultMask, 0, 0, 0},          // flags only; the mask keeps its value
        {7, 7, 0x2000, defaultMask, 0x100, 0, 0},      // as with 3, one word later
        {8, 8, 0x2000, 0x2000, 0, 0, 0},               // no colour-bits byte: no colours
        {9, 9, 0x2000, 0x2000, 0x1, 0, 0},             // colour bit read, colour missing
        {24, 11, 0x2000, 0x2000, 0x1, 0, 0},           // 15 of 16 colour bytes: value bits 0 from them
        {25, 25, 0x2000, 0x2000, 0x1, 1, 0},           // colour read, no value bits
        {26, 25, 0x2000, 0x2000, 0x1, 1, 0},
        {27, 27, 0x2000, 0x2000, 0x41, 1, 0},          // value bit read, value missing
        {31, 31, 0x2000, 0x2000, 0x41, 1, 0.5f},       // everything
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        GrRenderState s = defaults();
        EXPECT_EQ(s.readPacked(full.data(), c.length), c.consumed);
        EXPECT_EQ(s.stateFlags, c.flags);
        EXPECT_EQ(s.flagMask, c.flagMask);
        EXPECT_EQ(s.groupMask, c.groupMask);
        EXPECT_EQ(s.FogColor.r, c.fogRed);
        EXPECT_EQ(s.AlphaTestValue, c.alphaTest);
    }
}

TEST(GrRenderState, UndefinedBitsOfThePackedFormAreDropped)
{
    // Colour bits 0xF8 and value bits 0xFFC0 name nothing: no data is read for them.
    std::vector<uint8_t> bytes = {0, 0, 0, 0, 0, 0, 0, 0, 0xF8, 0xC0, 0xFF, 1, 2, 3, 4};
    GrRenderState s = defaults();
    EXPECT_EQ(s.readPacked(bytes.data(), bytes.size()), 11u);
    EXPECT_EQ(s.groupMask, 0u);
    EXPECT_EQ(s.FogStart, 0.0f);
}
