/*
 * Builds events from raw ids and data and checks how the readers name them, split them into mouse
 * and key fields, and tell controller events from others.
 */
#include "gui/GuiEvent.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

TEST(GuiEventTest, NamedIdsGiveTheirNamesOthersTheirNumber)
{
    const struct {
        uint32_t id;
        const char* name;
    } cases[] = {
        {0x10000, "gevt_Initialize"}, {0x2, "gevt_Right"},  {0x400000, "gevt_OnLoad"}, {0x8000, "gevt_ControlChange"},
        {0x200, "512"},               {0x800000, "8388608"}, {0, "0"},                 {0x20000, "131072"},
    };
    for (const auto& c : cases) {
        // Room for a number's digits only: "gevt_ControlChange" is longer than 16, so a known name
        // can't be returned through the buffer.
        char buffer[16];
        EXPECT_STREQ(GuiEvent(c.id, 0, 0, 0.0f).getName(buffer), c.name);
    }
}

TEST(GuiEventTest, ReadersTakeTheFieldsApart)
{
    for (float down : {0.0f, 1.0f}) {
        const GuiEvent click(0x400, 0, 1, down);
        EXPECT_TRUE(click.isMouseRightClick());
        EXPECT_FALSE(click.isMouseLeftClick());
        EXPECT_TRUE(click.isPointerEvent());
        EXPECT_EQ(click.getMouseState(), static_cast<int>(down));
    }
    EXPECT_FALSE(GuiEvent(0x200, 0, 1, 0.0f).isMouseRightClick());

    // The modifiers are the second lowest byte, 0x03; key code and character are both 0x41, which
    // is 65 or "A".
    const GuiEvent key(0x800, 2, 0x02410341, 1.0f);
    EXPECT_EQ(key.getKeyCode(), 0x41);
    EXPECT_EQ(key.getKeyModifiers(), 0x03);
    EXPECT_EQ(key.getKeyAscii(), 65);
    char text[2];
    key.getKeyAsciiChar(text);
    EXPECT_STREQ(text, "A");

    // Floats too large for an int stop at its limits, NaN gives 0, and fractions are cut towards
    // zero, so -2.75 gives -2.
    EXPECT_EQ(GuiEvent(0x200, 0, 0, 1e30f).getInt2(), 2147483647);
    EXPECT_EQ(GuiEvent(0x200, 0, 0, -1e30f).getInt2(), -2147483647 - 1);
    EXPECT_EQ(GuiEvent(0x200, 0, 0, std::nanf("")).getInt2(), 0);
    EXPECT_EQ(GuiEvent(0x200, 0, 0, -2.75f).getMouseY(), -2);

    GuiEvent event;
    event.setInt2(7);
    EXPECT_FLOAT_EQ(event.getFloat(), 7.0f);
}

TEST(GuiEventTest, ControllerEventsAreTheEightMenuIds)
{
    int count = 0;
    for (int bit = 0; bit < 32; ++bit) {
        if (GuiEvent(1u << bit, 0, 0, 0.0f).isControllerEvent()) {
            // 0x2 to 0x100 spans exactly eight single bits, so these bounds and the count of 8
            // together prove each one is accepted.
            EXPECT_GE(1u << bit, 0x2u);
            EXPECT_LE(1u << bit, 0x100u);
            ++count;
        }
    }
    EXPECT_EQ(count, 8);
}

} // namespace
