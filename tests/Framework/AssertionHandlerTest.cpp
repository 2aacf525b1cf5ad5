/*
 * Drives an assertion handler through its hook: a report is formatted into a text, the hook
 * receives that text, and the integer it returns decides whether the line is ignored, reporting
 * stops or the process ends. The first fixture uses a hook that records texts and plays back a
 * chosen answer, so the number of recorded texts tells which reports got through. Other hooks
 * share state with their tests through globals. Later tests replace the message-box function under
 * the default hook and check how button clicks become those same integers.
 */
#include "Framework/AssertionHandler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cfenv>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/system/System.h"
#include "tests/support/WaitUntil.h"

namespace {

// The recording hook: keeps every text it sees and gives the next answer.
struct HookLog {
    std::vector<std::string> texts;
    int answer = AssertionHandler::ContinueAnswer;
};
// The hook receives nothing but the text, so it finds the running test's log through this pointer.
// SetUp must set it before the first report, since the hook dereferences it without a check.
HookLog* gLog = nullptr;

int recordingHook(const char* text)
{
    gLog->texts.push_back(text);
    return gLog->answer;
}

class AssertionHandlerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gLog = &log;
        handler.setHook(recordingHook);
    }
    void TearDown() override { gLog = nullptr; }

    HookLog log;
    AssertionHandler handler;
};

TEST_F(AssertionHandlerTest, FormatsLineFileAndMessage)
{
    handler.report(12, "foo", "bar");
    handler.report(13, "..\\..\\Framework\\PC\\PCMemoryCard", nullptr);
    // A null file or message is formatted as empty text: the full stop after the file name and the
    // line break before the message stay.
    handler.report(14, nullptr, "m");
    ASSERT_EQ(log.texts.size(), 3u);
    EXPECT_EQ(log.texts[0], "Assertion failed at line 12 in file:\nfoo.\nbar");
    EXPECT_EQ(log.texts[1], "Assertion failed at line 13 in file:\n..\\..\\Framework\\PC\\PCMemoryCard.\n");
    EXPECT_EQ(log.texts[2], "Assertion failed at line 14 in file:\n.\nm");

    const std::string longMessage(2000, 'x');
    handler.report(15, "f", longMessage.c_str());
    ASSERT_EQ(log.texts.size(), 4u);
    // 511 characters plus the terminating zero fill the 512 bytes. The 38-character prefix checked
    // next shows that the cut falls at the end of the message and not in the heading.
    EXPECT_EQ(log.texts[3].size(), 511u) << "cut to the 512-byte buffer";
    EXPECT_EQ(log.texts[3].substr(0, 38), "Assertion failed at line 15 in file:\nf");
}

TEST_F(AssertionHandlerTest, ContinueAndUnknownAnswersKeepReporting)
{
    // 5, -1 and 99 match no known answer and must act like ContinueAnswer. The loop repeats one
    // line and file, so four recorded texts also prove that no answer put the line on the ignore
    // list.
    const int answers[] = {AssertionHandler::ContinueAnswer, 5, -1, 99};
    for (int answer : answers) {
        log.answer = answer;
        handler.report(1, "a", "x");
    }
    EXPECT_EQ(log.texts.size(), 4u);
    EXPECT_TRUE(handler.isEnabled());
    EXPECT_EQ(handler.ignoredCount(), 0);
}

TEST_F(AssertionHandlerTest, IgnoreAnswerSilencesLineAndFileInAnyCase)
{
    const char* file = "..\\..\\World\\WorldScriptInterface";
    log.answer = AssertionHandler::IgnoreLineAnswer;
    handler.report(499, file, "first");
    ASSERT_EQ(handler.ignoredCount(), 1);

    log.answer = AssertionHandler::ContinueAnswer;
    // A separate buffer has another address than the literal, so a match here can come only from
    // comparing the text without regard to case.
    std::string otherCase = "..\\..\\world\\WORLDSCRIPTINTERFACE";
    handler.report(499, file, "same pointer");
    handler.report(499, otherCase.c_str(), "same text, other case and buffer");
    EXPECT_EQ(log.texts.size(), 1u);
    // Hits count the silenced reports after the entry was made: the first report created it and
    // does not count, the next two do.
    EXPECT_EQ(handler.ignoredHits(0), 2);

    handler.report(500, file, "other line");
    handler.report(499, "..\\..\\World\\Other", "other file");
    handler.report(499, nullptr, "no file");
    // One text from the first report plus three that differ in line or file. The hit count stays
    // at 2 because none of them matched the entry.
    EXPECT_EQ(log.texts.size(), 4u);
    EXPECT_EQ(handler.ignoredHits(0), 2);
}

TEST_F(AssertionHandlerTest, IgnoredFileNeedNotOutliveTheEntry)
{
    log.answer = AssertionHandler::IgnoreLineAnswer;
    {
        // The string dies at the closing brace, before the second report. That report can match
        // only if the entry does not rely on the caller's buffer.
        std::string transient = "parser\\PScript";
        handler.report(7, transient.c_str(), "x");
    }
    log.answer = AssertionHandler::ContinueAnswer;
    handler.report(7, "PARSER\\pscript", "y");
    EXPECT_EQ(log.texts.size(), 1u);
}

TEST_F(AssertionHandlerTest, NullFileIsIgnoredByPointer)
{
    log.answer = AssertionHandler::IgnoreLineAnswer;
    handler.report(3, nullptr, "x");
    log.answer = AssertionHandler::ContinueAnswer;
    handler.report(3, nullptr, "again");
    EXPECT_EQ(log.texts.size(), 1u);
    // The null entry must not match an empty string, although both would be formatted as the same
    // empty file name.
    handler.report(3, "", "an empty name is not a null one");
    EXPECT_EQ(log.texts.size(), 2u);
}

TEST_F(AssertionHandlerTest, ThirtySecondIgnoreIsNotRemembered)
{
    log.answer = AssertionHandler::IgnoreLineAnswer;
    for (int line = 1; line <= 32; ++line)
        handler.report(line, "f", "x");
    EXPECT_EQ(handler.ignoredCount(), AssertionHandler::kMaxIgnored);

    log.answer = AssertionHandler::ContinueAnswer;
    for (int line = 1; line <= 32; ++line)
        handler.report(line, "f", "again");
    ASSERT_EQ(log.texts.size(), 33u) << "only line 32 reports again";
    EXPECT_NE(log.texts.back().find("line 32 "), std::string::npos);
}

TEST_F(AssertionHandlerTest, DisableAnswerSwitchesReportingOff)
{
    log.answer = AssertionHandler::DisableAnswer;
    handler.report(1, "f", "x");
    EXPECT_FALSE(handler.isEnabled());
    // Going back to ContinueAnswer shows that the handler stays off by its own state: neither a
    // new line nor the old one reaches the hook again.
    log.answer = AssertionHandler::ContinueAnswer;
    handler.report(2, "g", "y");
    handler.report(1, "f", "x");
    EXPECT_EQ(log.texts.size(), 1u);
}

TEST_F(AssertionHandlerTest, BreakAnswerWithoutDebuggerContinues)
{
    log.answer = AssertionHandler::BreakAnswer;
    handler.report(1, "f", "x");
    // The same line is reported twice to show that the break answer does not put it on the ignore
    // list.
    handler.report(1, "f", "x");
    EXPECT_EQ(log.texts.size(), 2u) << "no debugger: the report returns and the process lives";
}

TEST_F(AssertionHandlerTest, TerminateAnswerEndsTheProcessWithMinusOne)
{
    // In this style the child process starts the test program afresh and runs just this test,
    // which avoids forking in a process that may have other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    log.answer = AssertionHandler::TerminateAnswer;
    // The exit status keeps the low 8 bits, so -1 arrives as 255. The report runs in the child,
    // and the parent's log is left untouched.
    EXPECT_EXIT(handler.report(1, "f", "x"), ::testing::ExitedWithCode(255), "");
}

// A report made while another is in progress returns at once: from inside the
// hook, and from another thread while the hook waits.
AssertionHandler* gNestedHandler = nullptr;
int gNestedCalls = 0;

// Reports to the same handler from within its own hook. Without the handler's guard this would
// call the hook again and recurse without end.
int reportingHook(const char*)
{
    ++gNestedCalls;
    gNestedHandler->report(2, "inner", "nested");
    return AssertionHandler::ContinueAnswer;
}

TEST(AssertionHandlerNesting, ReportInsideTheHookReturnsAtOnce)
{
    AssertionHandler handler;
    gNestedHandler = &handler;
    gNestedCalls = 0;
    handler.setHook(reportingHook);
    handler.report(1, "outer", "x");
    // One call means the inner report was dropped. The second outer report then raises the count
    // to 2, which it could not do if the guard were still held.
    EXPECT_EQ(gNestedCalls, 1);
    handler.report(1, "outer", "the guard is released afterwards");
    EXPECT_EQ(gNestedCalls, 2);
}

// Handshake between the two threads: the hook raises gHookEntered once it is running and then
// waits for the test to raise gReleaseHook.
std::atomic<bool> gHookEntered{false};
std::atomic<bool> gReleaseHook{false};
std::atomic<int> gBlockingCalls{0};

int blockingHook(const char*)
{
    // Counted before the flag is raised, so a test that has seen gHookEntered also sees this call
    // in the count.
    ++gBlockingCalls;
    gHookEntered = true;
    // Released by the test; the deadline only keeps a broken test from hanging.
    testsupport::waitUntil([] { return gReleaseHook.load(); }, std::chrono::milliseconds(1));
    return AssertionHandler::ContinueAnswer;
}

TEST(AssertionHandlerNesting, ReportFromAnotherThreadReturnsWhileOneIsOpen)
{
    AssertionHandler handler;
    handler.setHook(blockingHook);
    // The thread uses the handler by reference, so it has to be joined before the handler goes out
    // of scope.
    std::thread first([&] { handler.report(1, "a", "open box"); });
    const bool entered = testsupport::waitUntil([] { return gHookEntered.load(); }, std::chrono::milliseconds(1));
    if (!entered)
        gReleaseHook = true;
    ASSERT_TRUE(entered) << "the first report never reached its hook";
    // Runs on the test's own thread while the first report is held inside its hook. A count still
    // at 1 shows that this report did not reach the hook.
    handler.report(2, "b", "returns at once");
    EXPECT_EQ(gBlockingCalls, 1);
    // Release comes before join: the first thread cannot finish while its hook is waiting for this
    // flag.
    gReleaseHook = true;
    first.join();
    // Checked again after the join, to show that the second report was dropped and not queued
    // until the first one closed.
    EXPECT_EQ(gBlockingCalls, 1);
}

// Leaves the rounding mode and exception flags different from what the caller had, as a hook that
// runs foreign code might.
int floatDisturbingHook(const char*)
{
    std::fesetround(FE_DOWNWARD);
    std::feraiseexcept(FE_DIVBYZERO | FE_INEXACT);
    return AssertionHandler::ContinueAnswer;
}

TEST(AssertionHandlerFloat, FloatingPointStateIsRestored)
{
    AssertionHandler handler;
    handler.setHook(floatDisturbingHook);
    std::feclearexcept(FE_ALL_EXCEPT);
    ASSERT_EQ(std::fesetround(FE_UPWARD), 0);
    // Raised before the report on purpose. Rounding must come back as FE_UPWARD, but the flags are
    // not put back: both this overflow and the ones the hook raises must be gone afterwards.
    std::feraiseexcept(FE_OVERFLOW);
    handler.report(1, "f", "x");
    EXPECT_EQ(std::fegetround(), FE_UPWARD);
    EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), 0) << "pending exceptions are cleared";
    // The rounding mode belongs to the thread, so leaving it at FE_UPWARD would change the
    // arithmetic of tests that run later.
    std::fesetround(FE_TONEAREST);
}

// The default hook's boxes through a scripted message-box function.
struct BoxCall {
    std::string text, caption;
    BoxButtons buttons;
    BoxAnswer preset;
};
std::vector<BoxCall> gBoxCalls;
// Clicks still to be given, first one first. An empty list means that the box answers with its
// preset button.
std::vector<BoxAnswer> gBoxAnswers;

BoxAnswer scriptedBox(const char* text, const char* caption, BoxButtons buttons, BoxAnswer preset)
{
    gBoxCalls.push_back({text, caption, buttons, preset});
    // Taken by value before the erase below, which removes the element it came from.
    BoxAnswer answer = gBoxAnswers.empty() ? preset : gBoxAnswers.front();
    if (!gBoxAnswers.empty())
        gBoxAnswers.erase(gBoxAnswers.begin());
    return answer;
}

class DefaultHookTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The message-box function is shared by all handlers, so the previous one is kept and put
        // back in TearDown.
        previous = AssertionHandler::setMessageBoxFunction(scriptedBox);
        gBoxCalls.clear();
        gBoxAnswers.clear();
    }
    void TearDown() override { AssertionHandler::setMessageBoxFunction(previous); }
    MessageBoxFunction previous = nullptr;
};

TEST_F(DefaultHookTest, ButtonsMapToAnswers)
{
    struct Case {
        std::vector<BoxAnswer> clicks;
        int answer;
        size_t boxes;
    };
    // Ignore is the one first click that opens a second box; there Yes turns reporting off, No
    // continues and Cancel ignores the line.
    const Case cases[] = {
        {{BoxAnswer::Abort}, AssertionHandler::TerminateAnswer, 1},
        {{BoxAnswer::Retry}, AssertionHandler::BreakAnswer, 1},
        {{BoxAnswer::Ignore, BoxAnswer::Yes}, AssertionHandler::DisableAnswer, 2},
        {{BoxAnswer::Ignore, BoxAnswer::No}, AssertionHandler::ContinueAnswer, 2},
        {{BoxAnswer::Ignore, BoxAnswer::Cancel}, AssertionHandler::IgnoreLineAnswer, 2},
        {{}, AssertionHandler::IgnoreLineAnswer, 2},   // both defaults: Ignore, then Cancel
    };
    for (const Case& c : cases) {
        gBoxCalls.clear();
        gBoxAnswers = c.clicks;
        EXPECT_EQ(AssertionHandler::defaultHook("the text"), c.answer);
        EXPECT_EQ(gBoxCalls.size(), c.boxes);
    }
    // The calls are cleared at the start of each round, so the two boxes of the last row are still
    // here to be examined.
    ASSERT_EQ(gBoxCalls.size(), 2u);
    EXPECT_EQ(gBoxCalls[0].text, "the text");
    EXPECT_EQ(gBoxCalls[0].caption, "Assertion Failure");
    EXPECT_EQ(gBoxCalls[0].buttons, BoxButtons::AbortRetryIgnore);
    EXPECT_EQ(gBoxCalls[0].preset, BoxAnswer::Ignore);
    EXPECT_EQ(gBoxCalls[1].caption, "Assertion Control");
    EXPECT_EQ(gBoxCalls[1].text,
              "Do you want ignore all future assertion failures?\nChoose cancel to ignore this particular assertion.");
    EXPECT_EQ(gBoxCalls[1].buttons, BoxButtons::YesNoCancel);
    EXPECT_EQ(gBoxCalls[1].preset, BoxAnswer::Cancel);
}

TEST_F(DefaultHookTest, CancelInAssertionControlSilencesTheLine)
{
    AssertionHandler handler;   // starts with the default hook
    gBoxAnswers = {BoxAnswer::Ignore, BoxAnswer::Cancel};
    handler.report(42, "..\\..\\Framework\\PC\\PCMemoryCard", "x");
    // Two boxes for the first report. The second differs only in letter case, matches the new
    // entry and opens none, so the count stays at 2.
    EXPECT_EQ(gBoxCalls.size(), 2u);
    handler.report(42, "..\\..\\framework\\pc\\pcmemorycard", "x");
    EXPECT_EQ(gBoxCalls.size(), 2u);
    EXPECT_EQ(handler.ignoredHits(0), 1);
}

TEST_F(DefaultHookTest, IgnoreWithReportingOffDoesNotAsk)
{
    // Switching the process-wide handler off is for good, so it happens in a child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The first report uses up both clicks and switches the handler off. The direct call to
    // defaultHook then gets the preset Ignore, and must return ContinueAnswer after one box
    // instead of asking the second question.
    const auto child = [] {
        gBoxAnswers = {BoxAnswer::Ignore, BoxAnswer::Yes};
        gAssertionHandler.report(1, "f", "x");
        bool ok = !gAssertionHandler.isEnabled() && gBoxCalls.size() == 2;
        gBoxCalls.clear();
        ok = ok && AssertionHandler::defaultHook("t") == AssertionHandler::ContinueAnswer;
        ok = ok && gBoxCalls.size() == 1;
        // Ends the child at once, without static destructors or exit handlers, and passes the
        // result back as the exit code.
        std::_Exit(ok ? 0 : 1);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

TEST(DefaultHookWithoutDisplay, PrintsAndTakesTheDefaults)
{
    std::string printed;
    // No scripted box is installed here, so the texts of both boxes are gathered from the debug
    // output. The sink refers to the local string and is taken out again before the checks.
    auto previous = platform::setDebugSink([&](std::string_view text) { printed.append(text); });
    const int answer = AssertionHandler::defaultHook("Assertion failed at line 1 in file:\nf.\nm");
    platform::setDebugSink(previous);
    EXPECT_EQ(answer, AssertionHandler::IgnoreLineAnswer) << "Ignore, then Cancel";
    EXPECT_NE(printed.find("Assertion Failure"), std::string::npos);
    EXPECT_NE(printed.find("Assertion failed at line 1 in file:\nf.\nm"), std::string::npos);
    EXPECT_NE(printed.find("Assertion Control"), std::string::npos);
}

} // namespace
