/*
 * Posts keyboard, mouse and update events and checks which pad events the modifier makes of them.
 * A posted event meets the modifier first and then the handlers, where the recorder notes it and
 * the event manager's mirror keeps the resulting state of each pad port. padEvents empties the
 * recording, so every check covers only what was posted since the one before. The event manager
 * and the two gKeyboard variables are global, so the fixture sets them up and puts them back
 * around each test.
 */
#include "game/QVKeyboardEventMod.h"

#include "Framework/PEventManager.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// What reached the handlers, in dispatch order.
struct Seen {
    int type;
    int port;
    int code;
    float value;
    uint8_t button;
    int classBits;
};

class Recorder : public PEventHandler {
public:
    bool handleEvent(const PEvent& event) override
    {
        // The event is copied field by field because the reference need not outlive the dispatch.
        // The pad fields are read whatever the type is and mean something only for
        // kEventPadControl, the type padEvents filters on.
        seen.push_back({event.type, event.padPort(), event.padCode(), event.padValue(), event.padButtonValue(),
                        event.classBits});
        return true;
    }
    std::vector<Seen> seen;
};

class KeyboardEventModTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The event manager is shared by all tests, so a handler left behind by an earlier one
        // would receive these events too.
        ASSERT_EQ(gEventManager->handlerCount(), 0);
        gEventManager->init();
        gEventManager->addHandler(&recorder, false, 2);
        gEventManager->setModifier(&modifier);
        gKeyboardEventModEnabled = 1;
        // The hold counts updates across calls. A value left from another test would release a
        // control in this one.
        gKeyboardWheelHold = 0;
    }
    void TearDown() override
    {
        // The modifier and the recorder are members of the fixture and die with it, while the
        // manager lives on, so it must not keep their pointers.
        gEventManager->setModifier(nullptr);
        gEventManager->removeHandler(&recorder);
        // The mirror is taken out as well, so that the next SetUp finds no handlers again.
        gEventManager->removeHandler(&gEventManager->mirror());
        gKeyboardEventModEnabled = 1;
        gKeyboardWheelHold = 0;
    }

    // The pad events that reached the handlers since the last call.
    std::vector<Seen> padEvents()
    {
        std::vector<Seen> pads;
        for (const Seen& s : recorder.seen)
            if (s.type == kEventPadControl)
                pads.push_back(s);
        // Clears the other event types along with the pad events, so indices into seen start from
        // 0 again after each call.
        recorder.seen.clear();
        return pads;
    }
    void key(bool down, uint8_t code, uint8_t modifiers = 0) { gEventManager->post(PEvent::key(down, code, modifiers, 0, 0)); }
    // One call is one step for the modifier, which counts updates and not seconds when it holds a
    // control.
    void update() { gEventManager->post(PEvent::update(0.016f)); }

    QVKeyboardEventMod modifier;
    Recorder recorder;
};

constexpr uint8_t kTab = 1, kEscape = 9, kSpace = 10, kAlt = kKeyModAlt;

TEST_F(KeyboardEventModTest, EachMappedKeyPressesAndReleasesItsControlOnPortZero)
{
    struct Row {
        uint8_t key;
        int code;
        bool axis;
        float value;
    };
    // W and S share control 1, A and D control 0, with up and left negative. For buttons the last
    // column is unused, because their press and release are always 1 and 0.
    const Row rows[] = {
        {'W', 1, true, -1.0f}, {'S', 1, true, 1.0f}, {'A', 0, true, -1.0f}, {'D', 0, true, 1.0f},
        {'X', 17, false, 0}, {'Z', 18, false, 0}, {kSpace, 19, false, 0}, {'C', 20, false, 0},
        {'E', 21, false, 0}, {'Q', 22, false, 0}, {kTab, 14, false, 0}, {kEscape, 13, false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(int(row.key));
        key(true, row.key);
        // An assertion and not an expectation, because the next line indexes the second event.
        ASSERT_EQ(recorder.seen.size(), 2u);
        EXPECT_EQ(recorder.seen[1].type, kEventKeyDown) << "the key event is dispatched after the pad's";
        key(false, row.key);
        const std::vector<Seen> pads = padEvents();
        ASSERT_EQ(pads.size(), 2u);
        for (const Seen& s : pads) {
            EXPECT_EQ(s.port, 0);
            EXPECT_EQ(s.code, row.code);
            EXPECT_EQ(s.classBits, 0);
        }
        if (row.axis) {
            EXPECT_EQ(pads[0].value, row.value);
            EXPECT_EQ(pads[1].value, 0.0f);
        } else {
            EXPECT_EQ(pads[0].button, 1);
            EXPECT_EQ(pads[1].button, 0);
        }
    }
    key(true, 'R');
    key(false, 'R');
    EXPECT_TRUE(padEvents().empty()) << "an unmapped key";
}

TEST_F(KeyboardEventModTest, TabAndEscapeUnderAltAloneGiveNothingAndAReleaseFollowsItsPress)
{
    for (const uint8_t k : {kTab, kEscape}) {
        SCOPED_TRACE(int(k));
        key(true, k, kAlt);
        key(false, k, kAlt);
        EXPECT_TRUE(padEvents().empty());
        // Alt is let go before the key, so this release arrives without Alt. The modifier has to
        // remember that the press gave nothing, since the release alone looks like an ordinary
        // one.
        key(true, k, kAlt);
        key(false, k, 0);
        EXPECT_TRUE(padEvents().empty()) << "no release of what was never pressed";
        key(true, k, kKeyModShift);
        EXPECT_EQ(padEvents().size(), 1u) << "Shift is not Alt alone";
        key(false, k, kKeyModShift);
        // Throws away the release of the Shift press, so that the next count starts from nothing.
        padEvents();

        // Down, then Alt goes down, then up: the button does not stay held.
        key(true, k, 0);
        // The opposite order: the press went through, so its release must go through even under
        // Alt. Dropping it would leave the button down in the mirror.
        key(false, k, kAlt);
        const std::vector<Seen> pads = padEvents();
        ASSERT_EQ(pads.size(), 2u);
        EXPECT_EQ(pads[0].button, 1);
        EXPECT_EQ(pads[1].button, 0);
        EXPECT_FALSE(gEventManager->mirror().port(0).button(pads[0].code));
    }
}

TEST_F(KeyboardEventModTest, OpposedKeysOverrideAndEitherReleaseCentresTheAxis)
{
    // Runs once for each key let go first, since the axis must centre either way.
    for (const uint8_t released : {uint8_t('W'), uint8_t('S')}) {
        key(true, 'W');
        key(true, 'S');
        // W gives -1 and S overrides it with 1. Letting go of either gives 0, not the value of the
        // key that is still down.
        key(false, released);
        const std::vector<Seen> pads = padEvents();
        ASSERT_EQ(pads.size(), 3u);
        EXPECT_EQ(pads[0].value, -1.0f);
        EXPECT_EQ(pads[1].value, 1.0f);
        EXPECT_EQ(pads[2].value, 0.0f);
        EXPECT_EQ(gEventManager->mirror().port(0).analog(1), 0.0f);
        // The other key is let go as well and its event thrown away, so the second round starts
        // with no key down.
        key(false, released == 'W' ? 'S' : 'W');
        padEvents();
    }
}

TEST_F(KeyboardEventModTest, TheWheelPressesAtOnceAndReleasesAtTheSecondUpdate)
{
    for (const int notches : {1, -1}) {
        SCOPED_TRACE(notches);
        // A notch forward gives the same control as the X key, a notch back the same as Z.
        const int code = notches > 0 ? 17 : 18;
        gEventManager->post(PEvent::mouseWheel(0, notches));
        std::vector<Seen> pads = padEvents();
        ASSERT_EQ(pads.size(), 1u);
        EXPECT_EQ(pads[0].code, code);
        EXPECT_EQ(pads[0].button, 1);
        // While a press is being held, another notch presses nothing, even one in the other
        // direction as in the second round. The release below is therefore still that of the first
        // control.
        gEventManager->post(PEvent::mouseWheel(0, 1));
        update();
        EXPECT_TRUE(padEvents().empty()) << "a second notch and the first update";
        update();
        pads = padEvents();
        ASSERT_EQ(pads.size(), 1u);
        EXPECT_EQ(pads[0].code, code);
        EXPECT_EQ(pads[0].button, 0);
        // A third update checks that the release is sent once and the hold does not start over.
        update();
        EXPECT_TRUE(padEvents().empty());
    }
}

TEST_F(KeyboardEventModTest, MouseButtonsZeroAndOneAreControlsFifteenAndSixteen)
{
    const int codes[] = {15, 16};
    for (int button = 0; button < 2; ++button) {
        gEventManager->post(PEvent::mouseButton(0, button, true));
        gEventManager->post(PEvent::mouseButton(0, button, false));
        const std::vector<Seen> pads = padEvents();
        ASSERT_EQ(pads.size(), 2u);
        EXPECT_EQ(pads[0].code, codes[button]);
        EXPECT_EQ(pads[0].button, 1);
        EXPECT_EQ(pads[1].button, 0);
    }
    // Button 2 has no control, so nothing may be posted for it.
    gEventManager->post(PEvent::mouseButton(0, 2, true));
    EXPECT_TRUE(padEvents().empty());
}

TEST_F(KeyboardEventModTest, PointerMovesPostTheLookControlsThatReturnToZeroTwoUpdatesLater)
{
    gEventManager->post(PEvent::pointerPosition(0, false, 100, 100));
    EXPECT_TRUE(padEvents().empty()) << "the first position is only remembered";
    // The pointer moves by 10 and -4, and each difference is multiplied by -0.05: 10 gives -0.5 on
    // control 2 and -4 gives 0.2 on control 3.
    gEventManager->post(PEvent::pointerPosition(0, false, 110, 96));
    std::vector<Seen> pads = padEvents();
    ASSERT_EQ(pads.size(), 2u) << "posted, not rewritten: the pointer event follows them";
    const JoystickPort& mirrored = gEventManager->mirror().port(0);
    EXPECT_EQ(mirrored.analog(2), -0.5f);
    EXPECT_EQ(mirrored.analog(3), 0.200000003f);
    update();
    EXPECT_TRUE(padEvents().empty());
    // A pointer at rest sends no events, so without this return to zero the view would keep
    // turning after the last move.
    update();
    pads = padEvents();
    ASSERT_EQ(pads.size(), 2u);
    EXPECT_EQ(pads[0].code, 2);
    EXPECT_EQ(pads[1].code, 3);
    EXPECT_EQ(mirrored.analog(2), 0.0f);
    EXPECT_EQ(mirrored.analog(3), 0.0f);

    // Positions at the ends of the range: the difference is taken in 64 bits.
    gEventManager->post(PEvent::pointerPosition(0, false, INT32_MIN + 1, 0));
    // The difference is 4294967293, and times -0.05 it is about -2.1e8. In 32 bits it would wrap
    // to -3 and give 0.15, a small turn the wrong way.
    gEventManager->post(PEvent::pointerPosition(0, false, INT32_MAX - 1, 0));
    EXPECT_LT(mirrored.analog(2), -1.0e8f);
}

TEST_F(KeyboardEventModTest, DisabledNothingIsRewrittenOrPosted)
{
    gKeyboardEventModEnabled = 0;
    key(true, 'W');
    gEventManager->post(PEvent::mouseWheel(0, 1));
    gEventManager->post(PEvent::mouseButton(0, 0, true));
    gEventManager->post(PEvent::pointerPosition(0, false, 1, 1));
    // A second position is needed, since the first is only remembered even when the modifier is
    // on.
    gEventManager->post(PEvent::pointerPosition(0, false, 9, 9));
    // Two updates, because a wheel release or a return to zero would come only at the second.
    update();
    update();
    EXPECT_TRUE(padEvents().empty());
    // No wheel press may be remembered either, or switching the modifier on later would release a
    // control that was never pressed.
    EXPECT_EQ(modifier.pendingWheelControl, 0);
}

} // namespace
