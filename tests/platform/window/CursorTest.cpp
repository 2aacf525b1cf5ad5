#include "platform/window/Window.h"

#include "tests/support/WindowEvents.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(Cursor, StandardCursorsAreSharedHandles)
{
    const CursorHandle arrow = loadStandardCursor(StandardCursor::Arrow);
    ASSERT_NE(arrow, nullptr);
    EXPECT_EQ(loadStandardCursor(StandardCursor::Arrow), arrow);
    EXPECT_NE(loadStandardCursor(StandardCursor::Wait), arrow);
    EXPECT_NE(loadStandardCursor(StandardCursor::Hand), nullptr);
    EXPECT_EQ(loadStandardCursor(StandardCursor(1)), nullptr);
}

// The cursor chosen before a window exists shows when one opens; null hides it.
TEST(Cursor, TheCurrentCursorShowsOverEveryWindow)
{
    const CursorHandle arrow = loadStandardCursor(StandardCursor::Arrow);
    const CursorHandle wait = loadStandardCursor(StandardCursor::Wait);
    const CursorHandle before = setCursor(wait);
    EXPECT_EQ(currentCursor(), wait);

    Window window;
    WindowDesc desc;
    desc.visible = false;
    ASSERT_TRUE(window.create(desc));
    EXPECT_TRUE(testsupport::isCursorShown());
    EXPECT_EQ(setCursor(nullptr), wait);
    EXPECT_FALSE(testsupport::isCursorShown());
    EXPECT_EQ(setCursor(arrow), nullptr);
    EXPECT_TRUE(testsupport::isCursorShown());
    for (int i = 0; i < 3; ++i)
        setCursor(arrow);  // the same cursor again changes nothing
    EXPECT_EQ(currentCursor(), arrow);

    // SDL's cursors go with its video; a later window shows the cursor again.
    window.destroy();
    setCursor(wait);
    ASSERT_TRUE(window.create(desc));
    EXPECT_EQ(currentCursor(), wait);
    EXPECT_TRUE(testsupport::isCursorShown());
    window.destroy();
    setCursor(before);
}

} // namespace
} // namespace platform
