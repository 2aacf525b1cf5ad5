/*
 * Checks which messages a window's procedure receives, in what order, and how the queue hands them
 * out. The fixture opens a window whose procedure is a Recorder; creating, showing and destroying
 * call it directly, while system events and posted messages wait in the queue until pump
 * dispatches them. Tests clear recorder.seen after the setup they don't want to compare, then
 * match the rest against a list of Seen values. The queue outlives a window, so it is drained
 * before and after a test.
 */
#include "platform/window/Window.h"

#include "platform/instance/Instance.h"

#include "tests/support/PlatformTestEnv.h"
#include "tests/support/WindowEvents.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace platform {
namespace {

// One message as it reached the procedure. Equality covers all four fields, so an expected list
// also fixes the moment at which the window stops being open.
struct Seen {
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
    bool open;  // whether the window reported itself open at that moment

    bool operator==(const Seen& other) const
    {
        return message == other.message && wParam == other.wParam && lParam == other.lParam && open == other.open;
    }
};

// Lets a failed comparison print readable entries. The message number is in hex to match the usual
// tables of constants, and std::dec is restored before the parameters.
std::ostream& operator<<(std::ostream& out, const Seen& seen)
{
    return out << "{0x" << std::hex << seen.message << std::dec << ", " << seen.wParam << ", " << seen.lParam
               << (seen.open ? ", open}" : ", closed}");
}

// Records what reaches the window; answers through `answer` when set, else passes the
// message to default processing.
class Recorder : public WindowProcedure {
public:
    intptr_t windowProcedure(Window& window, uint32_t message, uintptr_t wParam, intptr_t lParam) override
    {
        // Recorded before it is handled, so messages sent while handling this one come after it in
        // the list: WM_CLOSE stands before the WM_DESTROY that it leads to.
        seen.push_back({message, wParam, lParam, window.isOpen()});
        if (answer) {
            intptr_t result = 0;
            // A false return means the answer only wanted to look or act; its result is then
            // ignored and default processing goes on.
            if (answer(window, message, result))
                return result;
        }
        return window.defaultProcedure(message, wParam, lParam);
    }

    // Messages other than painting, cursor and size reports, which the system may add.
    std::vector<Seen> essential() const
    {
        std::vector<Seen> kept;
        for (const Seen& s : seen) {
            if (s.message != WM_PAINT && s.message != WM_SETCURSOR && s.message != WM_SIZE)
                kept.push_back(s);
        }
        return kept;
    }

    std::vector<Seen> seen;
    std::function<bool(Window&, uint32_t, intptr_t&)> answer;
};

// Packs a size as WM_SIZE carries it, width in the low 16 bits and height above: 320 by 200 gives
// 200 * 65536 + 320 = 13107520.
intptr_t sizeParam(int width, int height)
{
    return intptr_t(uint32_t(width) | uint32_t(height) << 16);
}

class WindowMessagesTest : public testing::Test {
protected:
    void SetUp() override { testsupport::drainMessages(); }

    void TearDown() override
    {
        // The window goes first, so that the messages its closing may leave behind are drained
        // too.
        window.destroy();
        testsupport::drainMessages();
    }

    bool open(int width = 320, int height = 200, bool visible = true)
    {
        WindowDesc desc;
        desc.title = "messages";
        desc.width = width;
        desc.height = height;
        desc.visible = visible;
        desc.procedure = &recorder;
        return window.create(desc);
    }

    // Dispatches every waiting message, as a message loop does.
    void pump()
    {
        Message message;
        // Looks without removing, so getMessage is called only when something waits; the loop ends
        // on an empty queue instead of waiting for more.
        while (peekMessage(message, false)) {
            // The same message must come out that the peek showed. A failed ASSERT here leaves
            // pump but not the test that called it.
            ASSERT_EQ(getMessage(message), message.message == WM_QUIT ? 0 : 1);
            if (message.message == WM_QUIT)
                return;
            // Dispatching WM_PAINT has to validate the window, as default processing does. An
            // answer that swallowed it would have the message come back and keep this loop
            // running.
            dispatchMessage(message);
        }
    }

    // Declared before the window so that it is destroyed after it: the window holds a pointer to
    // the recorder and calls it while closing.
    Recorder recorder;
    Window window;
};

TEST_F(WindowMessagesTest, CreationSendsTheCreationAndActivationMessagesInOrder)
{
    ASSERT_TRUE(open(320, 200)) << window.lastError();
    // No pump has run yet, so all of these were sent from inside create and not through the queue.
    EXPECT_EQ(recorder.seen, (std::vector<Seen>{
                                 {WM_NCCREATE, 0, 0, true},
                                 {WM_CREATE, 0, 0, true},
                                 {WM_SHOWWINDOW, 1, 0, true},
                                 {WM_ACTIVATEAPP, 1, 0, true},
                                 {WM_ACTIVATE, WA_ACTIVE, 0, true},
                                 {WM_SETFOCUS, 0, 0, true},
                                 {WM_SIZE, SIZE_RESTORED, sizeParam(320, 200), true},
                             }));
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.isActive());
    EXPECT_FALSE(window.isMinimised());
    EXPECT_TRUE(window.isInvalid()) << "a new window wants painting";

    // A hidden window is neither shown nor activated until it is shown.
    window.destroy();
    // Drops the messages of the first window's closing, which went to the same recorder.
    recorder.seen.clear();
    ASSERT_TRUE(open(100, 80, false));
    EXPECT_EQ(recorder.seen, (std::vector<Seen>{{WM_NCCREATE, 0, 0, true}, {WM_CREATE, 0, 0, true}}));
    EXPECT_FALSE(window.isActive());
    recorder.seen.clear();
    window.show(true);
    EXPECT_EQ(recorder.essential(), (std::vector<Seen>{{WM_SHOWWINDOW, 1, 0, true},
                                                       {WM_ACTIVATEAPP, 1, 0, true},
                                                       {WM_ACTIVATE, WA_ACTIVE, 0, true},
                                                       {WM_SETFOCUS, 0, 0, true}}));
}

// The window is already gone when WM_NCDESTROY arrives, so what runs then sees it closed.
TEST_F(WindowMessagesTest, DestroyingSendsTheFinalMessagesAtOnceAndDropsQueuedOnes)
{
    ASSERT_TRUE(open());
    // Left in the queue on purpose: it must neither reach the procedure during destroy nor be
    // found there afterwards.
    ASSERT_TRUE(window.postMessage(WM_USER, 1, 2));
    recorder.seen.clear();
    window.destroy();
    EXPECT_EQ(recorder.seen, (std::vector<Seen>{
                                 {WM_ACTIVATE, WA_INACTIVE, 0, true},
                                 {WM_ACTIVATEAPP, 0, 0, true},
                                 {WM_KILLFOCUS, 0, 0, true},
                                 {WM_DESTROY, 0, 0, true},
                                 {WM_NCDESTROY, 0, 0, false},
                             }));
    EXPECT_FALSE(window.isOpen());
    Message message;
    EXPECT_FALSE(peekMessage(message, false)) << "the window's messages went with it";
    EXPECT_FALSE(window.postMessage(WM_USER, 0, 0));
    window.destroy();  // nothing more
    EXPECT_EQ(recorder.seen.size(), 5u);
}

TEST_F(WindowMessagesTest, DestroyingFromInsideTheDestroyMessagesHappensOnce)
{
    ASSERT_TRUE(open());
    // Calls destroy again from within destroy, once while the window is still open and once when
    // it is closed. Returning false lets default processing run as well.
    recorder.answer = [](Window& w, uint32_t message, intptr_t&) {
        if (message == WM_DESTROY || message == WM_NCDESTROY)
            w.destroy();
        return false;
    };
    window.destroy();
    int destroys = 0;
    for (const Seen& s : recorder.seen)
        destroys += s.message == WM_NCDESTROY ? 1 : 0;
    EXPECT_EQ(destroys, 1);
    EXPECT_FALSE(window.isOpen());
}

TEST_F(WindowMessagesTest, AProcedureThatRefusesTheWindowStillGetsItsLastMessage)
{
    // WM_NCCREATE answered 0: no WM_CREATE, no WM_DESTROY, but WM_NCDESTROY.
    recorder.answer = [](Window&, uint32_t message, intptr_t& result) {
        // Set for whatever message comes, but used only for WM_NCCREATE, where the lambda returns
        // true.
        result = 0;
        return message == WM_NCCREATE;
    };
    EXPECT_FALSE(open());
    EXPECT_FALSE(window.isOpen());
    EXPECT_FALSE(window.lastError().empty());
    EXPECT_EQ(recorder.seen, (std::vector<Seen>{{WM_NCCREATE, 0, 0, true}, {WM_NCDESTROY, 0, 0, false}}));

    // WM_CREATE answered -1: the window is destroyed as usual.
    recorder.seen.clear();
    recorder.answer = [](Window&, uint32_t message, intptr_t& result) {
        result = -1;
        return message == WM_CREATE;
    };
    // The failed window was never shown or activated, so the list has no focus or activation
    // messages, only the creation pair and the destruction pair.
    EXPECT_FALSE(open());
    EXPECT_EQ(recorder.seen, (std::vector<Seen>{{WM_NCCREATE, 0, 0, true},
                                                {WM_CREATE, 0, 0, true},
                                                {WM_DESTROY, 0, 0, true},
                                                {WM_NCDESTROY, 0, 0, false}}));

    // The same object opens a window afterwards.
    recorder.answer = nullptr;
    EXPECT_TRUE(open());
}

TEST_F(WindowMessagesTest, ACloseRequestBecomesTheCloseCommandAndDefaultProcessingDestroys)
{
    ASSERT_TRUE(open());
    pump();
    recorder.seen.clear();
    // The system's request takes three steps: it is queued as WM_SYSCOMMAND with SC_CLOSE, default
    // processing turns that into WM_CLOSE, and default processing of WM_CLOSE destroys the window.
    testsupport::pushWindowEvent(window, testsupport::WindowEvent::Close);
    pump();
    EXPECT_EQ(recorder.essential(), (std::vector<Seen>{
                                        {WM_SYSCOMMAND, SC_CLOSE, 0, true},
                                        {WM_CLOSE, 0, 0, true},
                                        {WM_ACTIVATE, WA_INACTIVE, 0, true},
                                        {WM_ACTIVATEAPP, 0, 0, true},
                                        {WM_KILLFOCUS, 0, 0, true},
                                        {WM_DESTROY, 0, 0, true},
                                        {WM_NCDESTROY, 0, 0, false},
                                    }));
    EXPECT_FALSE(window.isOpen());
}

TEST_F(WindowMessagesTest, SystemEventsBecomeMessagesInTheOrderTheyHappened)
{
    ASSERT_TRUE(open(320, 200));
    pump();
    recorder.seen.clear();

    using testsupport::WindowEvent;
    testsupport::pushWindowEvent(window, WindowEvent::FocusLost);
    testsupport::pushWindowEvent(window, WindowEvent::FocusLost);    // already inactive: nothing
    testsupport::pushWindowEvent(window, WindowEvent::Minimised);
    testsupport::pushKeyDown(window);                                // no window message
    testsupport::pushWindowEvent(window, WindowEvent::Restored);
    testsupport::pushWindowEvent(window, WindowEvent::FocusGained);
    testsupport::pushMouseMotion(window, 5, 5);
    testsupport::pushMouseMotion(window, 6, 5);                      // one WM_SETCURSOR waits already
    // A request to quit the whole program arrives as WM_CLOSE for the window, last in the list
    // below, and not as WM_QUIT, so the window can still decide.
    testsupport::pushQuitEvent();

    Message message;
    // The messages are taken from the queue and never dispatched, so the last field of Seen is
    // borrowed here: it tells whether the message was addressed to this window.
    std::vector<Seen> queued;
    // WM_PAINT comes after everything else and returns until the window is validated. Nothing
    // validates it here, so the loop has to stop at the first one.
    while (peekMessage(message, true) && message.message != WM_PAINT)
        queued.push_back({message.message, message.wParam, message.lParam, message.window == &window});
    // The low 16 bits hold where the pointer is, the bits above them the mouse message that caused
    // the request.
    const intptr_t cursorParam = HTCLIENT | intptr_t(WM_MOUSEMOVE) << 16;
    EXPECT_EQ(queued, (std::vector<Seen>{
                          {WM_ACTIVATE, WA_INACTIVE, 0, true},
                          {WM_ACTIVATEAPP, 0, 0, true},
                          {WM_KILLFOCUS, 0, 0, true},
                          {WM_SIZE, SIZE_MINIMIZED, 0, true},
                          {WM_SIZE, SIZE_RESTORED, sizeParam(320, 200), true},
                          {WM_ACTIVATEAPP, 1, 0, true},
                          {WM_ACTIVATE, WA_ACTIVE, 0, true},
                          {WM_SETFOCUS, 0, 0, true},
                          {WM_SETCURSOR, uintptr_t(&window), cursorParam, true},
                          {WM_CLOSE, 0, 0, true},
                      }));
    EXPECT_TRUE(window.isActive());
    EXPECT_FALSE(window.isMinimised());
    EXPECT_TRUE(recorder.seen.empty()) << "peeking dispatches nothing";
}

TEST_F(WindowMessagesTest, MinimisedStateFollowsTheSystem)
{
    ASSERT_TRUE(open());
    testsupport::pushWindowEvent(window, testsupport::WindowEvent::Minimised);
    pump();
    EXPECT_TRUE(window.isMinimised());
    // Maximising a minimised window ends the minimised state just as restoring does.
    testsupport::pushWindowEvent(window, testsupport::WindowEvent::Maximised);
    pump();
    EXPECT_FALSE(window.isMinimised());
}

TEST_F(WindowMessagesTest, QueueOrderIsPostedThenQuitThenPaint)
{
    ASSERT_TRUE(open());
    pump();
    // The three are asked for in the reverse of the order in which they must come out, so the
    // result can't be mere order of arrival.
    window.invalidate();
    postQuitMessage(3);
    ASSERT_TRUE(window.postMessage(WM_USER, 7, -8));

    Message message;
    // Peeking without removal leaves WM_USER in place for the getMessage that follows.
    ASSERT_TRUE(peekMessage(message, false));
    EXPECT_EQ(message.message, WM_USER);
    ASSERT_EQ(getMessage(message), 1);
    EXPECT_EQ(message.window, &window);
    EXPECT_EQ(message.wParam, 7u);
    EXPECT_EQ(message.lParam, -8);

    ASSERT_EQ(getMessage(message), 0) << "WM_QUIT ends a message loop";
    EXPECT_EQ(message.message, WM_QUIT);
    // WM_QUIT belongs to no window; its wParam carries the exit code given to postQuitMessage.
    EXPECT_EQ(message.window, nullptr);
    EXPECT_EQ(message.wParam, 3u);

    // Painting is asked for until the window is validated; removing does not validate.
    ASSERT_EQ(getMessage(message), 1);
    EXPECT_EQ(message.message, WM_PAINT);
    ASSERT_TRUE(peekMessage(message, true));
    EXPECT_EQ(message.message, WM_PAINT);
    recorder.seen.clear();
    dispatchMessage(message);  // default processing validates
    // One entry shows that painting sent nothing else to the procedure.
    EXPECT_EQ(recorder.seen.size(), 1u);
    EXPECT_FALSE(peekMessage(message, false));

    // update paints an invalid window at once, a valid one not at all.
    window.update();
    // The count is unchanged because the window was valid. After invalidate, update calls the
    // procedure itself, without a message passing through the queue.
    EXPECT_EQ(recorder.seen.size(), 1u);
    window.invalidate();
    window.update();
    EXPECT_EQ(recorder.seen.back().message, WM_PAINT);
}

TEST_F(WindowMessagesTest, AFullQueueRefusesAndMessagesToClosedWindowsAreNotDispatched)
{
    ASSERT_TRUE(open());
    // Empties the queue first, so that the count below is the full capacity.
    pump();
    int posted = 0;
    // Numbers the messages through wParam, which lets the check after the loop tell that the first
    // one posted comes out first. The loop relies on postMessage refusing once the queue is full.
    while (window.postMessage(WM_USER, uintptr_t(posted), 0))
        ++posted;
    EXPECT_EQ(posted, 1024);
    Message message;
    ASSERT_TRUE(peekMessage(message, true));
    EXPECT_EQ(message.wParam, 0u) << "oldest first";
    EXPECT_TRUE(window.postMessage(WM_USER, 9999, 0)) << "room again";
    testsupport::drainMessages();

    // With no window, or with one that was never opened, there is no procedure to call and the
    // answer is 0.
    EXPECT_EQ(dispatchMessage({nullptr, WM_USER, 0, 0}), 0);
    Window closed;
    EXPECT_EQ(dispatchMessage({&closed, WM_USER, 0, 0}), 0);
}

TEST_F(WindowMessagesTest, DefaultProcessing)
{
    ASSERT_TRUE(open());
    // Creation goes on only if WM_NCCREATE is not answered with 0, so a procedure that passes
    // everything on gets its window.
    EXPECT_EQ(window.defaultProcedure(WM_NCCREATE, 0, 0), 1);
    EXPECT_EQ(window.defaultProcedure(WM_ERASEBKGND, 0, 0), 1);
    EXPECT_EQ(window.defaultProcedure(WM_USER, 0, 0), 0);
    window.invalidate();
    window.defaultProcedure(WM_PAINT, 0, 0);
    EXPECT_FALSE(window.isInvalid());
    // Of the system commands, the screen saver's must leave the window alone, unlike SC_CLOSE.
    window.defaultProcedure(WM_SYSCOMMAND, SC_SCREENSAVE, 0);
    EXPECT_TRUE(window.isOpen());
    window.defaultProcedure(WM_CLOSE, 0, 0);
    EXPECT_FALSE(window.isOpen());
}

TEST_F(WindowMessagesTest, ResizingReportsTheNewClientSizeOnce)
{
    ASSERT_TRUE(open(320, 200));
    pump();
    recorder.seen.clear();
    window.setClientSize(400, 300);
    // The new size can be read at once, before the queue is pumped.
    EXPECT_EQ(window.clientSize().width, 400);
    EXPECT_EQ(window.clientSize().height, 300);
    pump();
    int sizes = 0;
    for (const Seen& s : recorder.seen) {
        if (s.message == WM_SIZE) {
            ++sizes;
            EXPECT_EQ(s.lParam, sizeParam(400, 300));
        }
    }
    // Counted over the call and the pump together, so a size reported both directly and again
    // through the system's event would fail.
    EXPECT_EQ(sizes, 1);
}

// Another process finds the window by its class and title, as the instance hand-over does.
TEST_F(WindowMessagesTest, OtherProcessesPostToTheWindowByClassAndTitle)
{
    testsupport::TempFolder runtime;
    // Set before the window is created and the sender started, so that both work with the same
    // runtime folder.
    testsupport::ScopedEnv env("XDG_RUNTIME_DIR", runtime.path().c_str());
    WindowDesc desc;
    desc.title = "Title";
    desc.className = "Class";
    desc.procedure = &recorder;
    desc.visible = false;
    ASSERT_TRUE(window.create(desc));
    recorder.seen.clear();

    // Runs in a process of its own and reports through its exit code: 0 when the message was
    // delivered to the channel, 1 when none was found.
    testsupport::ChildProcess sender([] {
        return postMessage(windowChannelName("Class", "Title"), {WM_USER, 12322, 5}) ? 0 : 1;
    });
    ASSERT_EQ(sender.wait(), 0);
    pump();
    EXPECT_EQ(recorder.essential(), (std::vector<Seen>{{WM_USER, 12322, 5, true}}));

    // A new title is a new name; the old one finds nothing. What was sent to the old
    // name before the change still arrives.
    EXPECT_TRUE(postMessage(windowChannelName("Class", "Title"), {WM_USER, 1, 0}));
    window.setTitle("Title");  // the same title keeps the channel
    EXPECT_TRUE(postMessage(windowChannelName("Class", "Title"), {WM_USER, 2, 0}));
    window.setTitle("Other");
    // Clears before pumping: the two messages sent under the old title are still waiting and must
    // arrive after the change.
    recorder.seen.clear();
    pump();
    EXPECT_EQ(recorder.essential(), (std::vector<Seen>{{WM_USER, 1, 0, true}, {WM_USER, 2, 0, true}}));
    EXPECT_EQ(window.title(), "Other");
    EXPECT_FALSE(postMessage(windowChannelName("Class", "Title"), {WM_USER, 3, 0}));
    EXPECT_TRUE(postMessage(windowChannelName("Class", "Other"), {WM_USER, 4, 0}));
    recorder.seen.clear();
    pump();
    EXPECT_EQ(recorder.essential(), (std::vector<Seen>{{WM_USER, 4, 0, true}}));

    // Closing the window takes its channel away, so a later sender is told that nobody is there.
    window.destroy();
    EXPECT_FALSE(postMessage(windowChannelName("Class", "Other"), {WM_USER, 5, 0}));
}

TEST_F(WindowMessagesTest, AFullScreenWindowSetsItsDisplayMode)
{
    WindowDesc desc;
    desc.fullscreen = true;
    // Differs from the full-screen size below, so the checks show which of the two a full-screen
    // window takes.
    desc.width = 320;
    desc.height = 240;
    desc.fullscreenWidth = 640;
    desc.fullscreenHeight = 480;
    desc.procedure = &recorder;
    ASSERT_TRUE(window.create(desc)) << window.lastError();
    EXPECT_TRUE(window.isFullscreen());
    EXPECT_EQ(window.clientSize().width, 640);
    EXPECT_EQ(window.clientSize().height, 480);
}

} // namespace
} // namespace platform
