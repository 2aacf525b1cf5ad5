/*
 * Feeds synthetic pad, stick, trigger, key and mouse events through the global event manager into
 * a menu handler and checks which menu actions come out, when, and for which controller. The
 * fixture's handler logs each callback, and time moves only when a test posts updates of 1/64 s,
 * so expected clock values can be written exactly. Tests therefore post input first, run frames
 * for repeats, then compare and clear the log, while the handler's own input state carries on from
 * step to step. The remaining tests cover key bindings on their own and an allocation count with a
 * handler that logs nothing.
 */
#include "Framework/MenuEventHandler.h"

#include "tests/Framework/MenuInputFixture.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Takes the actions without keeping them.
class QuietHandler : public MenuEventHandler {
public:
    // Returning true lets the event travel on, so this handler consumes nothing. It must not store
    // the arguments in a container, because the allocation test would count that.
    bool onMenuAction(int, int) override
    {
        ++actions;
        return true;
    }
    int actions = 0;
};

using menutest::Action;
using menutest::CountingHandler;
using menutest::kDt;
using Actions = std::vector<Action>;
using Numbers = std::vector<int>;

class MenuEventHandlerTest : public menutest::MenuInputTest {
protected:
    // Attached at the GUI manager's priority with one pad on port 0; the count's action
    // is not kept.
    void attachWithOnePad()
    {
        handler.attach(2);
        // The mask is a bit set over ports: 1 sets bit 0. Without this event a held direction
        // would fire once and then lose its repeat at the next frame.
        padCount(1, 1);
        handler.actions.clear();
    }
};

// The first repeat comes 0.5 s after the press and later ones 0.125 s apart, each with a higher
// repeat count.
TEST_F(MenuEventHandlerTest, HeldDpadRepeatsAfterHalfASecondThenEveryEighthAndButtonsDoNot)
{
    attachWithOnePad();
    button(0, 10, true);
    // 64 updates of 1/64 s make exactly 1 s. The entry at 1.0 s appears only because an update
    // advances the clock before it looks for due repeats.
    frames(64);
    EXPECT_EQ(handler.actions, (Actions{{0.0f, 0, 2, 0},
                                        {0.5f, 0, 2, 1},
                                        {0.625f, 0, 2, 2},
                                        {0.75f, 0, 2, 3},
                                        {0.875f, 0, 2, 4},
                                        {1.0f, 0, 2, 5}}));
    handler.actions.clear();
    button(0, 10, false);
    frames(64);
    EXPECT_TRUE(handler.actions.empty()) << "released: no repeat";
    // A release sets the noted action back to 0, and with none noted the next 64 frames have
    // nothing to repeat.
    EXPECT_EQ(handler.controllerStates[0].lastAction, 0);

    // Two runs of 64 frames have passed by now, hence the 2.0 s in the expected entry.
    button(0, 19, true);
    frames(64);
    EXPECT_EQ(handler.actions, (Actions{{2.0f, 0, 5, 0}})) << "buttons do not repeat";
    button(0, 19, false);
    EXPECT_EQ(handler.actions.size(), 1u) << "releases give no action";

    // A repeat set-up of the record's own.
    handler.actions.clear();
    handler.controllerStates[0].firstRepeatDelay = 0.25f;
    handler.controllerStates[0].repeatInterval = 0.25f;
    // Pressed at 3.0 s. The 32 frames cover half a second, so with both delays at 0.25 s the
    // repeats fall at 3.25 and 3.5 s.
    button(0, 9, true);
    frames(32);
    EXPECT_EQ(handler.actions, (Actions{{3.0f, 0, 1, 0}, {3.25f, 0, 1, 1}, {3.5f, 0, 1, 2}}));
}

TEST_F(MenuEventHandlerTest, ButtonCodesGiveTheirActions)
{
    attachWithOnePad();
    const struct {
        int code;
        int action;
    } rows[] = {{9, 1},   {10, 2},  {11, 3},  {12, 4},  {13, 7},  {14, 22}, {15, 12}, {16, 11}, {17, 19},
                {18, 18}, {19, 5},  {20, 6},  {21, 8},  {22, 9},  {23, 13}, {24, 10}, {25, 20}, {26, 21}};
    // Press and release follow each other with no frame between, so no repeat can slip in and each
    // row must give exactly one action.
    for (const auto& row : rows) {
        handler.actions.clear();
        button(0, row.code, true);
        button(0, row.code, false);
        // Braces around a single int build a vector holding that one number, not a vector of that
        // length.
        EXPECT_EQ(handler.actionNumbers(), Numbers{row.action}) << "code " << row.code;
    }
    handler.actions.clear();
    // Full deflection would pass any stick or trigger threshold, so silence here means that these
    // codes are not mapped at all.
    for (int code : {4, 5, 6, 7, 8, 27, 34, 35})
        analog(0, code, 1.0f);
    button(0, 30, true);
    EXPECT_TRUE(handler.actions.empty()) << "other codes give no action";
}

// Each step sets one stick axis (or, with frames, holds it) and lists the actions it gives.
struct StickStep {
    // Codes 0 and 1 are the left stick's x and y, 2 and 3 the right stick's. The trigger test
    // reuses the struct with codes 39 and 44.
    int code;
    float value;
    // Updates run after the value is set; 0 runs none. 40 frames are 0.625 s, just enough for the
    // repeats at 0.5 and 0.625 s.
    int frames;
    Numbers actions;
};

TEST_F(MenuEventHandlerTest, SticksFireThroughTheDeadZoneWithHysteresis)
{
    attachWithOnePad();
    const StickStep steps[] = {
        {0, 0.3f, 0, {}},
        {0, 0.7f, 0, {4}},       // 0.7 - 0.15 > 0.45
        {0, 0.7f, 40, {4, 4}},   // held: only the repeats at 0.5 and 0.625 s
        {0, 0.8f, 0, {}},
        {0, 0.1f, 40, {}},       // into the dead zone: re-armed, the repeat stops
        {0, 0.5f, 0, {}},        // 0.35 beyond the reference: not enough
        {0, 0.7f, 0, {4}},
        {0, 0.9f, 0, {}},        // the peak
        {0, 0.5f, 0, {}},        // 0.4 back: still fired
        {0, 0.9f, 0, {}},
        {0, 0.44f, 0, {}},       // 0.46 back from the peak: re-armed
        {0, 0.9f, 0, {4}},
        {0, 0.0f, 0, {}},
        {0, -0.3f, 0, {}},
        {0, -0.7f, 0, {3}},
        {0, 0.7f, 0, {4}},       // straight across the centre in one event
        {0, 0.0f, 0, {}},
        {1, -0.7f, 0, {1}},
        {1, -0.9f, 40, {1, 1}},
        {1, 0.0f, 0, {}},
        {1, 0.7f, 0, {2}},
        {1, 0.0f, 0, {}},
        {2, 0.9f, 0, {}},        // the right stick gives no direction
        {3, -0.9f, 0, {}},
    };
    for (const StickStep& step : steps) {
        // Only the log is emptied. Fired state, peak and repeat timing carry over, so the rows
        // depend on their order and a new one changes what the later rows start from.
        handler.actions.clear();
        analog(0, step.code, step.value);
        frames(step.frames);
        EXPECT_EQ(handler.actionNumbers(), step.actions) << "code " << step.code << " value " << step.value;
    }
    // These are the last values each axis was given in the table. The right stick's are stored
    // although they fire nothing.
    const MenuControllerState& state = handler.controllerStates[0];
    EXPECT_FLOAT_EQ(state.leftX, 0.0f);
    EXPECT_FLOAT_EQ(state.leftY, 0.0f);
    EXPECT_FLOAT_EQ(state.rightX, 0.9f);
    EXPECT_FLOAT_EQ(state.rightY, -0.9f);
}

TEST_F(MenuEventHandlerTest, StickDirectionsReadAsPushedAndAnalogCanBeSwitchedOff)
{
    attachWithOnePad();
    MenuControllerState& state = handler.controllerStates[0];
    analog(0, 0, 0.7f);
    // Negative y is up, as the sticks table also has it: -0.7 on code 1 gives action 1.
    analog(0, 1, -0.8f);
    EXPECT_TRUE(state.isRightPushed());
    EXPECT_FALSE(state.isLeftPushed());
    EXPECT_TRUE(state.isUpPushed());
    EXPECT_FALSE(state.isDownPushed());
    // Switching analog off masks the sticks without clearing them: leftX still holds 0.7 further
    // down.
    state.analogEnabled = false;
    EXPECT_FALSE(state.isRightPushed()) << "fired sticks count only while analog is on";
    EXPECT_FALSE(state.isUpPushed());

    handler.actions.clear();
    // With analog on, this return to the centre and new push would fire again. While it is off the
    // events neither fire nor change the stored axes.
    analog(0, 0, 0.0f);
    analog(0, 0, 0.9f);
    analog(0, 1, 0.9f);
    EXPECT_TRUE(handler.actions.empty());
    EXPECT_FLOAT_EQ(state.leftX, 0.7f) << "values are not taken while analog is off";

    button(0, 11, true);
    button(0, 14, true);
    button(0, 26, true);
    EXPECT_TRUE(state.isLeftPushed()) << "the d-pad counts either way";
    EXPECT_TRUE(state.isPushed(14));
    EXPECT_FALSE(state.isPushed(13));
    EXPECT_FALSE(state.isPushed(27));
    // Button bits are numbered from code 9, so code 11 is bit 2, 14 is bit 5 and 26 is bit 17.
    EXPECT_EQ(state.getButtons(), (1 << 2) | (1 << 5) | (1 << 17));
    EXPECT_EQ(handler.controllerStates[1].getButtons(), 0) << "another controller's buttons";
}

// A trigger fires once on reaching 0.85 and then stays silent until it has dropped to about 0.85 x
// 0.4 = 0.34. So 0.5 and 0.35 leave it fired, 0.34 re-arms it, and 0.84 is too little to fire.
// Codes 39 and 44 keep separate state.
TEST_F(MenuEventHandlerTest, AnalogTriggersFireAtTheThresholdAndRearmBelowFourTenths)
{
    attachWithOnePad();
    const StickStep steps[] = {
        {39, 0.9f, 0, {23}},
        {39, 0.5f, 0, {}},
        {39, 0.9f, 0, {}},
        {39, 0.35f, 0, {}},   // above 0.85 x 0.4
        {39, 0.9f, 40, {}},   // still not re-armed, and never repeated
        {39, 0.34f, 0, {}},
        {39, 0.85f, 40, {23}},
        {44, 0.84f, 0, {}},
        {44, 1.0f, 40, {24}},
        {44, 0.0f, 0, {}},
        {44, 0.9f, 0, {24}},
    };
    for (const StickStep& step : steps) {
        handler.actions.clear();
        post(PEvent::padAnalog(0, step.code, step.value));
        frames(step.frames);
        EXPECT_EQ(handler.actionNumbers(), step.actions) << "code " << step.code << " value " << step.value;
    }
    // Repeats are driven by the noted action, so leaving it at 0 is what keeps a held trigger from
    // repeating over the 40 frames.
    EXPECT_EQ(handler.controllerStates[0].lastAction, 0) << "trigger actions are never noted";

    // The threshold is the record's own.
    handler.actions.clear();
    // 0.6 lies below the 0.85 that controller 0 needed above, so the action can only come from
    // this record's lowered threshold.
    handler.controllerStates[1].triggerThreshold39 = 0.5f;
    post(PEvent::padAnalog(1, 39, 0.6f));
    EXPECT_EQ(handler.actionNumbers(), Numbers{23});
    EXPECT_EQ(handler.actions.at(0).controller, 1);
}

TEST_F(MenuEventHandlerTest, UnattachedPadsDropTheirRepeatAndCountFrames)
{
    // No pad count is posted here on purpose: the handler must treat every port as empty.
    handler.attach(2);
    MenuControllerState& state = handler.controllerStates[0];
    // The press fires at once even without a pad. Whether one is attached is looked at only by the
    // next update.
    button(0, 10, true);
    ASSERT_EQ(handler.actionNumbers(), Numbers{2});
    frames(1);
    EXPECT_EQ(state.lastAction, 0) << "no pad attached: the action is dropped";
    EXPECT_EQ(state.repeatCount, 0);
    // The dropping frame restarts the timing at the current clock, one step of 1/64 s. From then
    // on lastRepeatTime follows each frame while firstPressTime stays put.
    EXPECT_FLOAT_EQ(state.firstPressTime, kDt);
    EXPECT_FLOAT_EQ(state.lastRepeatTime, kDt);
    frames(3);
    EXPECT_EQ(state.repeatCount, 3) << "with none set, frames are counted";
    EXPECT_FLOAT_EQ(state.lastRepeatTime, 4 * kDt);
    EXPECT_FLOAT_EQ(state.firstPressTime, kDt);
    frames(64);
    // Still only the original press: frames counted while idle must not turn into repeats.
    EXPECT_EQ(handler.actions.size(), 1u);

    // The pad on port 1 holds controller index 1: only its bit attaches it.
    padCount(1, 2);
    handler.actions.clear();
    button(1, 10, true);
    // Controller 0 has no pad now, so its press fires once and its repeat is lost, while
    // controller 1 goes on to repeat.
    button(0, 9, true);
    frames(32);
    // The clock is read after 32 frames, so both presses lie exactly 0.5 s back. The repeat count
    // of 0 for controller 0 shows that a press resets the frames counted while it idled.
    EXPECT_EQ(handler.actions, (Actions{{handler.clock - 0.5f, 1, 2, 0},
                                        {handler.clock - 0.5f, 0, 1, 0},
                                        {handler.clock, 1, 2, 1}}));

    // A controller index that no port holds has no pad.
    padCount(1, 1);
    // The port still has its pad, but the lookup goes from controller index to port through this
    // map, and now no port leads to index 0.
    handler.controllerMap.portController[0] = -1;
    handler.actions.clear();
    // Button 9 is still down from the step above, so it is let go first to make the next event a
    // new press.
    button(0, 9, false);
    button(0, 9, true);
    frames(32);
    EXPECT_EQ(handler.actionNumbers(), Numbers{1});
}

// Covers the handler's place in the event chain: what attach copies and where it inserts, which
// events stop at the handler, and what detach leaves behind. An event stops when a callback
// answers false; with no callback refusing it, it reaches the handlers behind.
TEST_F(MenuEventHandlerTest, AttachTakesThePublishedMapAndOnlyWhatTheSubclassRefusedIsConsumed)
{
    CountingHandler earlier, later;  // of equal priority, added before and after the attach
    gEventManager->addHandler(&earlier, false, 2);
    ControllerMapRecord published;
    // Starts from identity and then swaps ports 0 and 1, so a map left at its default could not
    // pass the checks. It is published before attach, since attach is where the handler takes it
    // over.
    published.setIdentity();
    published.portController[0] = 1;
    published.portController[1] = 0;
    published.controllerPlayer[1] = 3;
    gControllerPack.setRemapTable(published);

    handler.attach(2);
    gEventManager->addHandler(&later, false, 2);
    EXPECT_FALSE(gControllerPack.rawPadPorts);
    EXPECT_EQ(handler.controllerMap.portController[0], 1);
    EXPECT_EQ(handler.controllerMap.portController[1], 0);
    EXPECT_EQ(handler.controllerMap.controllerPlayer[1], 3);
    // The mirror, the menu handler and the two counting handlers.
    ASSERT_EQ(gEventManager->handlerCount(), 4);
    EXPECT_EQ(gEventManager->handler(1), &handler) << "before the handlers of equal priority";
    handler.attach(2);
    EXPECT_EQ(gEventManager->handlerCount(), 4) << "attached once";

    // Mask 3 marks ports 0 and 1. A pad count is itself reported as action 14, with the count 2
    // standing where the controller index usually goes.
    padCount(2, 3);
    EXPECT_EQ(handler.actions, (Actions{{0.0f, 2, 14, 0}})) << "the pad count in place of the controller";
    EXPECT_EQ(handler.lastPadEvent.type, kEventPadCount);

    handler.consumeActions = true;
    // Both logs already hold the pad count that was let through above.
    later.seen.clear();
    earlier.seen.clear();
    // Eleven events follow. Four are consumed, the pad press, the pad count, the bound key press
    // and the bound mouse press, which leaves the seven listed below.
    button(0, 19, true);                 // consumed
    button(0, 19, false);                // no action: passes
    padCount(1, 1);                      // consumed
    post(PEvent::key(true, 65, 0, 'a', 0));  // no action: passes
    handler.controllerStates[0].setKeyboardAction(66, 0, 5);
    post(PEvent::key(true, 66, 0, 'b', 0));  // its action is consumed, and so the key
    post(PEvent::key(false, 66, 0, 'b', 0)); // a release fires no action
    post(PEvent::pointerPosition(0, false, 1, 2));
    post(PEvent::mouseButton(0, 0, true));   // no action bound to it
    handler.controllerStates[0].mouseButtonAction[1] = 5;
    post(PEvent::mouseButton(0, 1, true));   // its action is consumed
    frames(1);
    post(PEvent::padAnalog(7, 19, 1.0f)); // out of range: ignored, passes
    EXPECT_EQ(later.seen, (std::vector<int>{kEventPadControl, kEventKeyDown, kEventKeyUp, kEventPointerPosition,
                                            kEventMouseButton, kEventUpdate, kEventPadControl}));
    EXPECT_EQ(earlier.seen, later.seen) << "both are behind the menu handler";
    EXPECT_EQ(handler.lastPadEvent.padPort(), 7) << "the last pad event is kept even when ignored";
    handler.consumeActions = false;
    // Unbinds the button again so that the table below tests only the pointer and key answers.
    handler.controllerStates[0].mouseButtonAction[1] = kMenuActionNone;

    // The pointer and key answers count as well: what the subclass refused stops here.
    const struct {
        const char* name;
        bool pointer, keys;
        std::vector<int> passed;
    } answers[] = {
        {"pointer", true, false, {kEventKeyDown, kEventKeyUp, kEventUpdate}},
        {"keys", false, true, {kEventPointerPosition, kEventMouseButton, kEventMouseButton, kEventUpdate}},
        {"neither", false, false,
         {kEventPointerPosition, kEventMouseButton, kEventMouseButton, kEventKeyDown, kEventKeyUp, kEventUpdate}},
    };
    // Each row posts the same six events. The update passes in every row, because neither answer
    // applies to it, and it marks the end of the list.
    for (const auto& a : answers) {
        SCOPED_TRACE(a.name);
        handler.consumePointer = a.pointer;
        handler.consumeKeys = a.keys;
        later.seen.clear();
        post(PEvent::pointerPosition(0, false, 5, 6));
        post(PEvent::mouseButton(0, 0, true));
        post(PEvent::mouseButton(0, 0, false));
        post(PEvent::key(true, 65, 0, 'a', 0));
        post(PEvent::key(false, 65, 0, 'a', 0));
        frames(1);
        EXPECT_EQ(later.seen, a.passed);
    }
    handler.consumePointer = handler.consumeKeys = false;

    handler.consumeActions = false;
    // Detaching takes the handler out of the chain but keeps its clock, so after the second attach
    // time goes on from the old value instead of from 0.
    handler.detach();
    EXPECT_EQ(gEventManager->handlerCount(), 3);
    const float clock = handler.clock;
    frames(10);
    EXPECT_FLOAT_EQ(handler.clock, clock) << "the clock runs only while attached";
    handler.attach(2);
    frames(2);
    EXPECT_FLOAT_EQ(handler.clock, clock + 2 * kDt);
    // These two are locals that the manager knows by pointer, so they have to come off before the
    // test returns. The fixture also expects an empty list at the end.
    gEventManager->removeHandler(&earlier);
    gEventManager->removeHandler(&later);
}

TEST_F(MenuEventHandlerTest, BoundKeysAndMouseButtonsFireTheirActions)
{
    attachWithOnePad();
    MenuControllerState& state = handler.controllerStates[0];
    // A binding's key has the modifiers above the low byte: 65 is 0x41 and Shift adds 0x100.
    state.setKeyboardAction(65, kKeyModShift, 6);   // key 0x141
    ASSERT_EQ(state.keyBindingCount(), 1);
    EXPECT_EQ(state.keyBindings()[0].key, 0x141);
    // The whole key must match, modifiers included: 0x041 does not find the binding at 0x141.
    post(PEvent::key(true, 65, 0, 'a', 0));
    EXPECT_TRUE(handler.actions.empty()) << "A alone";
    post(PEvent::key(true, 65, kKeyModShift, 'A', 0));
    post(PEvent::key(false, 65, kKeyModShift, 'A', 0));
    EXPECT_EQ(handler.actions, (Actions{{0.0f, 0, 6, 0}})) << "Shift+A, on the press only";
    // The key word carries the character in its upper half and the binding key in its lower half:
    // 'A' with Shift is 0x0041 and 0x0141. Presses and releases both reach onKeyEvent, bound or
    // not.
    EXPECT_EQ(handler.calls, (std::vector<std::string>{"key 0 17 0x00610041 1", "key 0 17 0x00410141 1",
                                                       "key 0 17 0x00410141 0"}));
    EXPECT_EQ(state.lastAction, 0) << "key actions are not noted for repeat";

    handler.actions.clear();
    handler.calls.clear();
    post(PEvent::key(true, 65, kKeyModShift, 'A', 1));
    EXPECT_TRUE(handler.actions.empty()) << "controller 1 has bindings of its own";
    post(PEvent::key(true, 65, kKeyModShift, 'A', 7));
    post(PEvent::key(false, 65, kKeyModShift, 'A', 7));
    // The top byte of the word is the port, 1 here. The two events for port 7 lead to no call at
    // all.
    EXPECT_EQ(handler.calls, (std::vector<std::string>{"key 1 17 0x01410141 1"})) << "port byte 7 changes nothing";

    handler.actions.clear();
    handler.calls.clear();
    state.mouseButtonAction[0] = 5;
    // Quiet silences only onPointerEvent, for press and release alike, so button 0 is missing from
    // the calls below but its action 5 is there.
    state.mouseButtonQuiet[0] = 1;
    state.mouseButtonAction[5] = 7;
    post(PEvent::mouseButton(0, 0, true));
    post(PEvent::mouseButton(0, 0, false));
    post(PEvent::mouseButton(0, 1, true));
    post(PEvent::mouseButton(0, 5, true));
    // Buttons 6 and -1 and port 4 fall outside the tables: they must be dropped before any lookup,
    // giving neither action nor call.
    post(PEvent::mouseButton(0, 6, true));
    post(PEvent::mouseButton(0, -1, true));
    post(PEvent::mouseButton(4, 0, true));
    post(PEvent::pointerPosition(3, true, 320, -4));
    EXPECT_EQ(handler.actionNumbers(), (Numbers{5, 7})) << "a quiet button still fires its action";
    EXPECT_EQ(handler.calls,
              (std::vector<std::string>{"pointer 0 16 1 1", "pointer 0 16 5 1", "pointer 3 15 320 -4"}));
}

// Setting a key that is already bound overwrites its action and leaves the count alone. Only a new
// key adds an entry, and the fifth one no longer fits the first four places, so the capacity goes
// to 8.
TEST_F(MenuEventHandlerTest, KeyBindingsAreReplacedAndGrowInStepsOfFour)
{
    MenuControllerState state;
    const struct {
        int code, modifiers, action;
        int count, capacity;
    } rows[] = {
        {65, 0, 1, 1, 4},
        {65, kKeyModShift, 2, 2, 4},
        {65, 0, 3, 2, 4},     // replaced
        {66, 0, 4, 3, 4},
        {67, kKeyModCtrl, 5, 4, 4},
        {68, 0, 6, 5, 8},
        {66, 0, 7, 5, 8},     // replaced
    };
    for (const auto& row : rows) {
        state.setKeyboardAction(row.code, row.modifiers, row.action);
        EXPECT_EQ(state.keyBindingCount(), row.count) << "key " << row.code;
        EXPECT_EQ(state.keyBindingCapacity(), row.capacity) << "key " << row.code;
    }
    // Looked up after the growth, so these also show that the earlier entries survived it. 0x0243
    // is code 67 with Ctrl, and the same code without it finds nothing and gives 0.
    EXPECT_EQ(state.keyAction(0x0041), 3);
    EXPECT_EQ(state.keyAction(0x0141), 2);
    EXPECT_EQ(state.keyAction(0x0042), 7);
    EXPECT_EQ(state.keyAction(0x0243), 5);
    EXPECT_EQ(state.keyAction(0x0044), 6);
    EXPECT_EQ(state.keyAction(0x0043), 0);
}

// Pads, sticks, triggers, bound keys and mouse buttons every frame: nothing is allocated.
TEST_F(MenuEventHandlerTest, EventsAllocateNothing)
{
    if (!testsupport::AllocationCounter::available())
        GTEST_SKIP() << "allocations are counted through the sanitizer's hooks";
    // The fixture's recording handler would allocate in its own vectors and strings, so it stays
    // unattached here.
    QuietHandler quiet;
    quiet.attach(2);
    padCount(4, 15);
    for (int port = 0; port < 4; ++port) {
        // Binding a key reserves storage, which is why it happens before the counter is made.
        quiet.controllerStates[port].setKeyboardAction(65, 0, 5);
        quiet.controllerStates[port].mouseButtonAction[0] = 6;
    }
    const testsupport::AllocationCounter counter;
    for (int frame = 0; frame < 200; ++frame) {
        const bool odd = frame & 1;
        const int port = frame & 3;
        // The codes cycle through 9 to 26, the whole button range, pressing on odd frames and
        // releasing on even ones.
        button(port, 9 + frame % 18, odd);
        analog(port, 0, odd ? 0.9f : -0.9f);
        analog(port, 1, float(frame % 10) / 10.0f);
        analog(port, 39, odd ? 1.0f : 0.0f);
        post(PEvent::key(odd, 65, 0, 'a', uint8_t(port)));
        post(PEvent::mouseButton(0, frame % 6, odd));
        post(PEvent::pointerPosition(0, false, frame, frame));
        padCount(4, 15);
        frames(1);
    }
    // Read before detach and the checks, whose own allocations are not part of the question.
    const size_t allocations = counter.count();
    // TearDown detaches only the fixture's handler, so this one has to leave the manager here.
    quiet.detach();
    EXPECT_EQ(allocations, 0u);
    // Guards against an empty success: a run in which hardly anything fired would also allocate
    // nothing.
    EXPECT_GT(quiet.actions, 400);
}

} // namespace
