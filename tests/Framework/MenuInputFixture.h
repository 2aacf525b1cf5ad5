// Shared by the menu handler and controller map tests: a handler that records what it
// is handed, and a fixture that gives the global event manager its mirror and leaves the
// mirror and the global controller pack as it found them.
#pragma once

#include "Framework/MenuEventHandler.h"
#include "Framework/PC/PCControllerPack.h"
#include "Framework/PEventManager.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace menutest {

// 1/64 s: the float clock reaches 0.5 and 0.625 exactly.
constexpr float kDt = 1.0f / 64.0f;

// One logged callback, in the order in which the tests write their expected rows.
struct Action {
    float clock;
    int controller;
    int action;
    int repeatCount;
    // Compares the floats exactly. That works because the clock is a sum of 1/64 steps, which a
    // float holds without rounding.
    bool operator==(const Action&) const = default;
};

// GoogleTest finds this by argument lookup and uses it to print both lists when a comparison
// fails.
inline std::ostream& operator<<(std::ostream& out, const Action& a)
{
    return out << "{" << a.clock << " s, controller " << a.controller << ", action " << a.action << ", repeat "
               << a.repeatCount << "}";
}

// Each callback logs first and answers afterwards, so consumed events show up in the log too. The
// flags are phrased the other way round from the return value: consume means answering false.
class RecordingMenuHandler : public MenuEventHandler {
public:
    bool onMenuAction(int controller, int action) override
    {
        // The controller argument can be a pad count instead of an index, so it is range-checked
        // before it is used on the array; -1 marks a value outside it.
        const int repeat = controller >= 0 && controller < kControllerCount ? controllerStates[controller].repeatCount : -1;
        actions.push_back({clock, controller, action, repeat});
        return !consumeActions;
    }
    bool onPointerEvent(int port, int kind, int a, int b) override
    {
        // Four ints of at most 11 characters each plus the fixed text come to 55, so 64 bytes
        // always suffice.
        char text[64];
        std::snprintf(text, sizeof text, "pointer %d %d %d %d", port, kind, a, b);
        calls.push_back(text);
        return !consumePointer;
    }
    bool onKeyEvent(int port, int kind, int32_t keyWord, bool down) override
    {
        char text[64];
        std::snprintf(text, sizeof text, "key %d %d 0x%08x %d", port, kind, unsigned(keyWord), down ? 1 : 0);
        calls.push_back(text);
        return !consumeKeys;
    }

    // The action numbers alone.
    std::vector<int> actionNumbers() const
    {
        std::vector<int> numbers;
        for (const Action& a : actions)
            numbers.push_back(a.action);
        return numbers;
    }

    // Answers false (consumes) to every action, pointer event or key event.
    bool consumeActions = false;
    bool consumePointer = false;
    bool consumeKeys = false;
    std::vector<Action> actions;
    std::vector<std::string> calls;
};

// Counts what reaches it (placed behind the menu handler).
class CountingHandler : public PEventHandler {
public:
    // Answers true so that several of these can stand in a row and each sees what the one before
    // it saw.
    bool handleEvent(const PEvent& event) override
    {
        seen.push_back(event.type);
        return true;
    }
    std::vector<int> seen;
};

// GoogleTest builds a new fixture for each test, so the handler and its clock start afresh, but
// the event manager and controller pack are globals and must be put back by hand.
class MenuInputTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A handler left over from elsewhere would disturb order and counts. A fatal failure here
        // keeps the test body from running.
        ASSERT_EQ(gEventManager->handlerCount(), 0);
        gEventManager->init();
        clearMirror();
    }
    void TearDown() override
    {
        // The handler leaves first and the mirror last, after which the manager must be empty
        // again.
        handler.detach();
        clearMirror();
        gEventManager->removeHandler(&gEventManager->mirror());
        EXPECT_EQ(gEventManager->handlerCount(), 0);
        // Attaching a menu handler switches raw ports off, so this undoes it for the next test.
        gControllerPack.setRawPadPorts(true);
        ControllerMapRecord identity;
        identity.setIdentity();
        gControllerPack.setRemapTable(identity);
    }

    static void clearMirror()
    {
        // Talks to the mirror directly instead of posting, so no attached handler sees these
        // events. Codes 9 to 26 are released as buttons and the others up to 34 set to 0 as axes.
        JoystickMirror& mirror = gEventManager->mirror();
        for (int port = 0; port < JoystickMirror::kPortCount; ++port) {
            for (int code = 0; code <= 34; ++code)
                mirror.handleEvent(code >= 9 && code <= 26 ? PEvent::padButton(port, code, false)
                                                           : PEvent::padAnalog(port, code, 0.0f));
            mirror.handleEvent(PEvent::pointerPosition(port, false, 0, 0));
        }
        mirror.handleEvent(PEvent::padCount(0, 0));
    }

    static void post(const PEvent& event) { gEventManager->post(event); }
    static void padCount(int count, int mask) { post(PEvent::padCount(uint8_t(count), uint8_t(mask))); }
    static void button(int controller, int code, bool down) { post(PEvent::padButton(controller, code, down)); }
    static void analog(int controller, int code, float value) { post(PEvent::padAnalog(controller, code, value)); }
    // A count of 0 posts nothing, which the step tables use for rows without waiting.
    static void frames(int count)
    {
        for (int i = 0; i < count; ++i)
            post(PEvent::update(kDt));
    }

    RecordingMenuHandler handler;
};

} // namespace menutest
