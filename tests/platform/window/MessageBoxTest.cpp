/*
 * Checks what messageBox prints and answers when there is no display. The box becomes a line on
 * stderr, "caption: text", so the tests capture stderr around the call and compare both the text
 * and the returned button. An answer set through setHeadlessMessageBoxAnswer is shared state that
 * outlives a call, so the test that sets it puts it back to 0.
 */
#include "platform/window/Window.h"

#include "tests/support/WindowEvents.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

// The tests run on SDL's offscreen driver: every box is printed and answered without a person.
TEST(MessageBox, WithNoDisplayTheBoxIsPrintedAndTheDefaultButtonAnswers)
{
    const struct {
        uint32_t type;
        int expected;
    } cases[] = {
        {MB_OK, IDOK},
        {MB_OKCANCEL, IDOK},
        {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
        {MB_YESNO, IDYES},
        {MB_YESNO | MB_DEFBUTTON2 | MB_ICONWARNING, IDNO},
        {MB_YESNO | MB_DEFBUTTON3, IDYES},  // no third button: the first
        {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3 | MB_ICONERROR, IDIGNORE},
        {MB_RETRYCANCEL, IDRETRY},
        {0xF, IDOK},  // an unknown button set shows OK
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        const int answer = messageBox(nullptr, "Line one\nline two", "Caption", c.type);
        // Ends the capture started above, which has to happen before the next case can start its
        // own.
        const std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_EQ(answer, c.expected) << std::hex << c.type;
        EXPECT_EQ(printed, "Caption: Line one\nline two\n");
    }
}

TEST(MessageBox, TheHeadlessAnswerReplacesTheDefaults)
{
    EXPECT_EQ(setHeadlessMessageBoxAnswer(IDNO), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(messageBox(nullptr, "t", "c", MB_YESNO), IDNO);
    // Null text and caption print as empty strings, leaving ": ". The set answer is given even
    // though an OK box has no No button.
    EXPECT_EQ(messageBox(nullptr, nullptr, nullptr, MB_OK), IDNO);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "c: t\n: \n");
    // The setter returns the answer it replaces, and 0 brings the default buttons back.
    EXPECT_EQ(setHeadlessMessageBoxAnswer(0), IDNO);
    testing::internal::CaptureStderr();
    EXPECT_EQ(messageBox(nullptr, "t", "c", MB_YESNO), IDYES);
    testing::internal::GetCapturedStderr();
}

TEST(MessageBox, AnOwnerWindowChangesNothingWithoutADisplay)
{
    Window window;
    WindowDesc desc;
    desc.visible = false;
    ASSERT_TRUE(window.create(desc));
    EXPECT_EQ(testsupport::videoDriver(), "offscreen");
    testing::internal::CaptureStderr();
    EXPECT_EQ(messageBox(&window, "text", "caption", MB_OKCANCEL | MB_DEFBUTTON2), IDCANCEL);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "caption: text\n");
}

} // namespace
} // namespace platform
