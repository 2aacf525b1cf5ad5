/*
 * Drives the PC input pack with virtual pads and pushed window events and checks what it reports.
 * The fixture opens an 800x600 window; its polling tests change a device, call poll and compare
 * the posted events, turned into text, with the expected strings. Poll reports changes against a
 * state it keeps, so order matters: init, the settling polls, then one stimulus per comparison,
 * each step building on the one before. The tests without the fixture check the dead zone formula
 * and the pad and key tables directly.
 */
#include "Framework/PC/PCControllerPack.h"

#include "Framework/AppDevice.h"
#include "Framework/PC/KeyTable.h"
#include "Framework/PEventManager.h"
#include "Framework/PackageApp.h"
#include "platform/window/Window.h"

#include "tests/support/AllocationCounter.h"
#include "tests/support/VirtualPad.h"
#include "tests/support/WindowEvents.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

using testsupport::VirtualPad;
using testsupport::VirtualPadDesc;
namespace sdlKey = testsupport::sdlKey;
namespace padButton = testsupport::padButton;
namespace padAxis = testsupport::padAxis;
using Events = std::vector<std::string>;

// Events in a readable form: "pad <port> <code> <value>", "count <n> <mask>",
// "down/up <code> <modifiers> <character>", "pointer <in|out> <x> <y>", "wheel <n>",
// "button <button> <down>".
std::string describe(const PEvent& event)
{
    char text[96];
    switch (event.type) {
    case kEventPadControl:
        // Codes 9 to 26 are buttons and print as b0 or b1. Other codes are analog and print with
        // four decimals, so the strings compare equal despite float noise below that.
        if (event.padCode() >= 9 && event.padCode() <= 26)
            std::snprintf(text, sizeof text, "pad %d %d b%d", event.padPort(), event.padCode(), event.padButtonValue());
        else
            std::snprintf(text, sizeof text, "pad %d %d %.4f", event.padPort(), event.padCode(), event.padValue());
        break;
    case kEventPadCount:
        std::snprintf(text, sizeof text, "count %d %d", event.byteAt(0), event.byteAt(1));
        break;
    case kEventKeyDown:
    case kEventKeyUp: {
        const uint8_t c = event.keyCharacter();
        // The one-character string is a temporary that lives until the end of this full
        // expression, so its c_str() is still valid while snprintf reads it. Newline and tab are
        // escaped to stay readable in a failure message.
        std::snprintf(text, sizeof text, "%s %d %d %s", event.type == kEventKeyDown ? "down" : "up", event.keyCode(),
                      event.keyModifiers(),
                      c == 0 ? "0" : c == '\n' ? "\\n" : c == '\t' ? "\\t" : std::string(1, char(c)).c_str());
        break;
    }
    case kEventPointerPosition:
        std::snprintf(text, sizeof text, "pointer %s %d %d", event.byteAt(4) ? "out" : "in", event.intAt(2),
                      event.intAt(3));
        break;
    case kEventMouseWheel:
        std::snprintf(text, sizeof text, "wheel %d", event.intAt(1));
        break;
    case kEventMouseButton:
        std::snprintf(text, sizeof text, "button %d %d", event.intAt(1), event.byteAt(8));
        break;
    default:
        // An event of an unlisted type still leaves a line, so an unexpected post breaks the
        // comparison instead of passing unseen.
        std::snprintf(text, sizeof text, "type %d", event.type);
        break;
    }
    return text;
}

// Turns each event into text as it is posted, so no event has to be kept after the call and gtest
// can print both sides of a failed comparison.
class RecordingSink : public PEventSink {
public:
    void post(const PEvent& event) override { events.push_back(describe(event)); }
    Events events;
};

// A device whose target size the test chooses; it draws nothing.
class TargetDevice : public AppDevice {
public:
    // Against the 800x600 window this size scales both axes by 0.8, so a pointer at 400,300
    // becomes 320,240.
    int width = 640;
    int height = 480;

    bool create(WindowHandle, uint32_t, int, int, int) override { return true; }
    void shutdown() override {}
    bool loadSharedResources() override { return true; }
    void releaseSharedResources() override {}
    bool isOpen() const override { return true; }
    bool isReady() const override { return true; }
    bool isInScene() const override { return false; }
    bool beginFrame() override { return true; }
    bool endFrame() override { return true; }
    void present() override {}
    bool toggleFullscreen() override { return false; }
    bool isVSyncOn() const override { return false; }
    bool isWindowed() const override { return true; }
    int fullScreenWidth() const override { return 640; }
    int fullScreenHeight() const override { return 480; }
    bool hasDebugFont() const override { return false; }
    void drawScreenText(float, float, uint32_t, const char*) override {}
    void drawScreenRect(float, float, float, float, uint32_t) override {}
    int targetWidth() const override { return width; }
    int targetHeight() const override { return height; }
};

// Counts without building strings or growing a vector, so the sink adds no allocations of its own
// to the ones being measured.
class CountingSink : public PEventSink {
public:
    void post(const PEvent&) override { ++posted; }
    int posted = 0;
};

// Six axes, fifteen buttons and no hat. The last flag is off here; the force feedback tests spell
// out their pads to turn it on.
VirtualPadDesc gamePad(uint16_t vendor, uint16_t product)
{
    return {VirtualPadDesc::Type::GameController, vendor, product, 6, 15, 0, false};
}

// A fatal failure in SetUp skips the test body but TearDown still runs. The window is declared
// before the pack, so it also outlives it on destruction.
class PCControllerPackTest : public testing::Test {
protected:
    void SetUp() override
    {
        platform::WindowDesc desc;
        desc.width = 800;
        desc.height = 600;
        ASSERT_TRUE(window.create(desc)) << window.lastError();
        ASSERT_TRUE(window.isActive());
    }
    void TearDown() override
    {
        // Some tests never start the pack and one has already shut it down, so shutdown must
        // accept both states. It comes before the window is destroyed because init was given a
        // pointer to that window.
        pack.shutdown();
        // A TargetDevice is a local of the test body and is gone by now, so the global pointer
        // must not stay set for the next test.
        setAppDevice(nullptr);
        window.destroy();
    }

    // A failed ASSERT returns from this helper alone; the calling test carries on with its next
    // statement.
    void start() { ASSERT_TRUE(pack.init(&window)); }
    Events poll()
    {
        // Cleared first, so the result holds the events of this one poll.
        sink.events.clear();
        pack.poll(sink);
        return sink.events;
    }
    // The polls after activation that post nothing, and the first that posts.
    Events settle()
    {
        poll();
        poll();
        // With pads attached this third result also carries the count event, for example "count 2
        // 3" for two pads on ports 0 and 1 (mask bits 1 and 2). Tests that ignore the return value
        // use the call to get that event out of the way.
        return poll();
    }
    void setFocus(bool focused)
    {
        testsupport::pushWindowEvent(window, focused ? testsupport::WindowEvent::FocusGained
                                                     : testsupport::WindowEvent::FocusLost);
        // The pushed event waits in the queue, so it is drained before the window's active state
        // is checked.
        testsupport::drainMessages();
        ASSERT_EQ(window.isActive(), focused);
    }
    void key(int sdlScancode, bool down) { testsupport::pushKey(window, sdlScancode, down); }

    platform::Window window;
    PCControllerPack pack;
    RecordingSink sink;
};

// The band is the fraction of half the range, on either side of the centre. Beyond it the
// remainder is stretched, so the output leaves the centre without a jump and still reaches the
// limits. For -1..1 with 0.35, an input of 0.8 gives (0.8 - 0.35) / 0.65 = 0.6923.
TEST(ApplyDeadZone, BandScalingAndLimits)
{
    struct Row {
        float min, max, fraction, v, expected;
    };
    const Row rows[] = {
        {-1, 1, 0.35f, 0.2f, 0.0f},        // raw 100
        {-1, 1, 0.35f, 0.35f, 0.0f},       // the band's edge
        {-1, 1, 0.35f, 0.8f, 0.6923f},     // raw 400
        {-1, 1, 0.35f, -0.8f, -0.6923f},   // raw -400
        {-1, 1, 0.35f, 1.0f, 1.0f},        // raw 500
        {-1, 1, 0.35f, 1.5f, 1.0f},        // at most max
        {-1, 1, 0.35f, -1.5f, -1.0f},      // at least min
        {-1, 1, 0.0f, 0.25f, 0.25f},       // no band
        {0, 1, 0.1f, 0.52f, 0.5f},         // inside the band: the centre
        {0, 1, 0.1f, 0.8f, 0.7778f},       // 0.5 + 0.5 * 0.25 / 0.45
        {0, 1, 0.1f, 0.2f, 0.2222f},
    };
    // The expected values are rounded to four decimals, hence the tolerance.
    for (const Row& row : rows)
        EXPECT_NEAR(applyDeadZone(row.min, row.max, row.fraction, row.v), row.expected, 1e-4)
            << row.min << ".." << row.max << " fraction " << row.fraction << " v " << row.v;
}

// The lookup key holds the product id in the high half and the vendor id in the low half: vendor
// 0x045E with product 0x028E is 0x028E045E. An unknown id falls back to profile 0, the default.
TEST(PadProfiles, TheElevenProfilesAsTabled)
{
    EXPECT_EQ(findPadProfile(0x028E045E), 8);
    EXPECT_EQ(findPadProfile(0x0719045E), 9);
    EXPECT_EQ(findPadProfile(0x02A1045E), 10);
    EXPECT_EQ(findPadProfile(0xCA03046D), 5);
    EXPECT_EQ(findPadProfile(0x12345678), 0);
    EXPECT_EQ(kPadProfiles[0].device, 0xFFFFFFFFu);
    for (int i = 9; i <= 10; ++i) {
        const PadProfile& a = kPadProfiles[8];
        const PadProfile& b = kPadProfiles[i];
        // Compares everything after the device id, so profiles 9 and 10 must equal 8 in all but
        // that id. The length relies on the id being the first member, four bytes long, with
        // buttonCount right behind it; moving members means changing this line.
        EXPECT_EQ(0, std::memcmp(&a.buttonCount, &b.buttonCount, sizeof a - 4)) << "profile " << i;
    }
    const PadProfile& wheel = kPadProfiles[5];
    EXPECT_EQ(wheel.buttonCount, 10u);
    EXPECT_EQ(wheel.axes[1].code, 7u);
    // The offset is added before the scale: a raw -1 gives (-1 - 1) * -0.5 = 1 and a raw 1 gives
    // 0, which turns a two-sided axis into a pedal of 0..1.
    EXPECT_FLOAT_EQ(wheel.axes[1].offset, -1.0f);
    EXPECT_FLOAT_EQ(wheel.axes[1].scale, -0.5f);
    EXPECT_FLOAT_EQ(wheel.axes[1].deadZone, 0.1f);
    EXPECT_EQ(wheel.axes[2].code, kControlNone);
    EXPECT_EQ(wheel.sliders[0].code, 7u);
    EXPECT_EQ(wheel.sliders[1].code, kControlNone);
    EXPECT_EQ(kPadProfiles[8].axes[2].code, kControlSplitTrigger);
    EXPECT_EQ(kPadProfiles[8].buttons[11], 15u);
    EXPECT_EQ(kPadProfiles[8].buttons[12], 0u) << "tabled: 12 codes";
    EXPECT_EQ(kPadProfiles[4].buttons[15], 11u);
}

// The table is indexed by scan code. Keys of the extended set have 0x80 added, so Enter (0x1C) and
// keypad Enter (0x9C) have different key codes, 3 and 48, though both give a newline. Code 0 marks
// a scan code that stands for no key, and character 0 a key that types nothing.
TEST(KeyTable, ScanCodesGiveKeyCodesAndCharacters)
{
    struct Row {
        uint8_t scan;
        uint32_t code;
        char plain, shifted;
    };
    const Row rows[] = {
        {0x0F, 1, '\t', '\t'}, {0x0E, 2, 0, 0},      {0x1C, 3, '\n', '\n'}, {0x01, 9, 0, 0},
        {0x39, 10, ' ', ' '},  {0xC8, 16, 0, 0},     {0xD3, 20, 0, 0},      {0x2A, 22, 0, 0},
        {0x9D, 27, 0, 0},      {0x0C, 28, '-', '_'}, {0x2B, 34, '\\', '|'}, {0x35, 37, '/', '?'},
        {0x47, 39, '7', '7'},  {0x9C, 48, '\n', '\n'}, {0x37, 52, '*', '*'}, {0x0B, 55, '0', ')'},
        {0x02, 56, '1', '!'},  {0x0A, 64, '9', '('}, {0x1E, 65, 'a', 'A'},  {0x2C, 90, 'z', 'Z'},
        {0x3B, 91, 0, 0},      {0x57, 101, 0, 0},    {0x58, 102, 0, 0},     {0x29, 0, 0, 0},
        {0xDB, 0, 0, 0},
    };
    for (const Row& row : rows) {
        const KeyEntry& entry = kKeyTable[row.scan];
        // The cast to int prints the scan code as a number; a uint8_t would be streamed as a
        // character.
        EXPECT_EQ(entry.code, row.code) << "scan " << int(row.scan);
        EXPECT_EQ(entry.plain, uint8_t(row.plain)) << "scan " << int(row.scan);
        EXPECT_EQ(entry.shifted, uint8_t(row.shifted)) << "scan " << int(row.scan);
    }
    // 102 codes less the three gaps leave 99. The loop counts table entries with a code, so adding
    // or dropping a key means changing the total as well.
    int listed = 0;
    for (const KeyEntry& entry : kKeyTable)
        listed += entry.code != 0;
    EXPECT_EQ(listed, 99) << "key codes 1-102 but 4, 5 and 21";
}

// The pack is never started here: defaults, the remap table and the dead zones have to work before
// init.
TEST_F(PCControllerPackTest, BaseDefaultsRemapTableAndReverseMap)
{
    EXPECT_TRUE(pack.rawPadPorts);
    ControllerMapRecord map;
    pack.getRemapTable(map);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(map.portController[i], i);
        EXPECT_EQ(map.controllerPlayer[i], 255);
        EXPECT_EQ(pack.getPortOfController(i), i);
    }
    float zones[8];
    pack.getAxisDeadZones(zones);
    // The four stick axes, codes 0 to 3, start with a band of 0.35 and the rest with none.
    const float expected[8] = {0.35f, 0.35f, 0.35f, 0.35f, 0, 0, 0, 0};
    for (int i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ(zones[i], expected[i]);
    EXPECT_EQ(pack.getPackInfo(), gControllerPack.getPackInfo()) << "one constant record";
    EXPECT_EQ(pack.getPackInfo()->portCount, 4);

    // The map goes from port to controller and getPortOfController searches it backwards. With
    // ports 0 to 3 holding 2, -1, 0 and 1, controller 0 is found on port 2, controller 1 on port 3
    // and controller 2 on port 0.
    ControllerMap menuMap;
    menuMap.portController[0] = 2;
    menuMap.portController[1] = -1;
    menuMap.portController[2] = 0;
    menuMap.portController[3] = 1;
    menuMap.controllerPlayer[0] = 1;
    pack.setRemapTable(menuMap);
    EXPECT_EQ(pack.getPortOfController(0), 2);
    EXPECT_EQ(pack.getPortOfController(1), 3);
    EXPECT_EQ(pack.getPortOfController(2), 0);
    EXPECT_EQ(pack.getPortOfController(3), -1) << "no port holds controller 3";
    // An index past the last controller gives -1, the same answer as a controller without a port.
    EXPECT_EQ(pack.getPortOfController(4), -1);
    pack.getRemapTable(map);
    EXPECT_EQ(map.portController[1], -1);
    EXPECT_EQ(map.controllerPlayer[0], 1);
    EXPECT_EQ(map.controllerPlayer[1], 255);
    // A controller index claimed by two ports belongs to the first.
    menuMap.portController[3] = 0;
    pack.setRemapTable(menuMap);
    EXPECT_EQ(pack.getPortOfController(0), 2);
    // Port 3 was the one holding controller 1; giving it controller 0 leaves controller 1 nowhere.
    EXPECT_EQ(pack.getPortOfController(1), -1);
    menuMap.reset();
    EXPECT_EQ(menuMap.portController[1], 1);
    EXPECT_EQ(menuMap.controllerPlayer[0], 255) << "reset leaves no player";

    const float changed[8] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f};
    pack.setAxisDeadZones(changed);
    pack.getAxisDeadZones(zones);
    EXPECT_FLOAT_EQ(zones[7], 0.8f);
    EXPECT_FALSE(pack.isMouseCaptured());
    EXPECT_TRUE(pack.isCursorVisible());
    EXPECT_TRUE(pack.isReady());
}

TEST_F(PCControllerPackTest, InitHandsThePointerToTheMirrorAndASecondInitReturnsAtOnce)
{
    // Seeds the mirror with values that differ from the expected ones in position and in the
    // outside flag, so the checks can pass only if init overwrites them. The mirror belongs to a
    // global manager and may hold state from earlier tests.
    gEventManager->mirror().handleEvent(PEvent::pointerPosition(0, true, 5, 5));
    pack.setPointerOffset(-171, 0);
    start();
    const JoystickPort& mirrored = gEventManager->mirror().port(0);
    // Init hands over position 0,0 with the offset added, which is why the offset is set before
    // the start.
    EXPECT_EQ(mirrored.pointerX, -171);
    EXPECT_EQ(mirrored.pointerY, 0);
    EXPECT_EQ(mirrored.pointerOutside, 0);

    platform::Window other;
    ASSERT_TRUE(other.create(platform::WindowDesc{}));
    EXPECT_TRUE(pack.init(&other));
    // The second window goes away before the next poll, so the pack must not have taken hold of
    // it.
    other.destroy();
    settle();
    key(sdlKey::A, true);
    EXPECT_EQ(poll(), (Events{"down 65 0 a"})) << "still the first window's keyboard";
}

// Modifiers are bits: 1 Shift, 2 Ctrl, 4 Alt, and 3 for Shift with Ctrl. A modifier's own event
// already carries the state it brings about, so Shift reports 1 going down and 0 when the last
// Shift comes up. While Ctrl or Alt is held no character is given.
TEST_F(PCControllerPackTest, KeysCarryCodesModifiersAndCharacters)
{
    start();
    settle();
    struct Step {
        int key;
        bool down;
        const char* event;
    };
    // The character is worked out when the event is read, not remembered from the key-down. Enter
    // pressed under Alt therefore goes down without a character but, released after Alt, comes up
    // with a newline.
    const Step steps[] = {
        {sdlKey::LeftShift, true, "down 22 1 0"}, {sdlKey::A, true, "down 65 1 A"}, {sdlKey::A, false, "up 65 1 A"},
        {sdlKey::Digit1, true, "down 56 1 !"},  {sdlKey::Digit1, false, "up 56 1 !"},
        // Both Shifts down, one released: Shift still holds.
        {sdlKey::RightShift, true, "down 23 1 0"}, {sdlKey::LeftShift, false, "up 22 1 0"},
        {sdlKey::A, true, "down 65 1 A"}, {sdlKey::A, false, "up 65 1 A"},
        {sdlKey::RightShift, false, "up 23 0 0"}, {sdlKey::A, true, "down 65 0 a"}, {sdlKey::A, false, "up 65 0 a"},
        {sdlKey::LeftCtrl, true, "down 26 2 0"}, {sdlKey::A, true, "down 65 2 0"}, {sdlKey::A, false, "up 65 2 0"},
        {sdlKey::LeftShift, true, "down 22 3 0"}, {sdlKey::A, true, "down 65 3 0"}, {sdlKey::A, false, "up 65 3 0"},
        {sdlKey::LeftShift, false, "up 22 2 0"}, {sdlKey::LeftCtrl, false, "up 26 0 0"},
        {sdlKey::RightAlt, true, "down 25 4 0"}, {sdlKey::Enter, true, "down 3 4 0"},
        {sdlKey::RightAlt, false, "up 25 0 0"}, {sdlKey::Enter, false, "up 3 0 \\n"},
        {sdlKey::Enter, true, "down 3 0 \\n"}, {sdlKey::KeypadEnter, true, "down 48 0 \\n"},
        {sdlKey::Tab, true, "down 1 0 \\t"}, {sdlKey::Space, true, "down 10 0  "}, {sdlKey::F12, true, "down 102 0 0"},
        {sdlKey::Up, true, "down 16 0 0"}, {sdlKey::Slash, true, "down 37 0 /"}, {sdlKey::Grave, true, nullptr},
    };
    for (const Step& step : steps) {
        key(step.key, step.down);
        // One poll per step ties each event to its key. A null event, as for Grave, whose scan
        // code has no key code, expects an empty poll.
        EXPECT_EQ(poll(), step.event ? Events{step.event} : Events{}) << "key " << step.key << " down " << step.down;
    }
    // Enter and Up were left down by the last steps, while A had been released.
    EXPECT_TRUE(pack.isKeyDown(kKeyEnter));
    EXPECT_TRUE(pack.isKeyDown(16));
    EXPECT_FALSE(pack.isKeyDown(65));
    // A key code beyond the table reads as up instead of indexing out of range.
    EXPECT_FALSE(pack.isKeyDown(300));
    EXPECT_EQ(pack.getModifierKeys(), 0);
}

TEST_F(PCControllerPackTest, LosingTheFocusClearsEveryKeyAndReadsAtMostThirtyTwoAPoll)
{
    start();
    settle();
    key(sdlKey::LeftShift, true);
    key(sdlKey::A, true);
    poll();
    ASSERT_TRUE(pack.isKeyDown(65));
    ASSERT_EQ(pack.getModifierKeys(), kKeyModShift);
    setFocus(false);
    key(sdlKey::B, true);
    // Shift and A are still held when the focus goes, yet no key-up is posted for them; their
    // state is just cleared. A listener that tracks keys by events does not learn of the release
    // this way.
    EXPECT_EQ(poll(), Events{});
    EXPECT_FALSE(pack.isKeyDown(65));
    EXPECT_FALSE(pack.isKeyDown(22));
    EXPECT_EQ(pack.getModifierKeys(), 0);

    setFocus(true);
    settle();
    // Twenty presses and releases make 40 records. The first poll takes 32 and the next the other
    // 8, so the limit delays records but loses none.
    for (int i = 0; i < 20; ++i) {
        key(sdlKey::Z, true);
        key(sdlKey::Z, false);
    }
    EXPECT_EQ(poll().size(), 32u);
    const Events rest = poll();
    ASSERT_EQ(rest.size(), 8u);
    EXPECT_EQ(rest.back(), "up 90 0 z") << "the last key-up arrives";
    EXPECT_EQ(poll(), Events{});
}

TEST_F(PCControllerPackTest, FlushDropsBufferedKeysAndMouseRecords)
{
    start();
    settle();
    key(sdlKey::A, true);
    testsupport::pushMouseWheel(window, 1);
    // The silent polls are already over, so without the flush the next poll would post both the
    // key and the wheel step.
    pack.flushBufferedInput();
    EXPECT_EQ(poll(), Events{});
}

// Two polls after activation post nothing: what changes meanwhile is taken into the
// stored state, so it is not posted later either.
TEST_F(PCControllerPackTest, TheFirstTwoPollsAfterActivationPostNothing)
{
    VirtualPad virtualPad(gamePad(0x1234, 0x5678));
    start();
    virtualPad.setButton(padButton::A, true);
    key(sdlKey::A, true);
    EXPECT_EQ(poll(), Events{});
    virtualPad.setButton(padButton::B, true);
    EXPECT_EQ(poll(), Events{});
    virtualPad.setButton(padButton::X, true);
    // A and B (codes 19 and 20) went down during the silent polls and count as known state, so X
    // alone is news. The count event was held back too and comes out here.
    EXPECT_EQ(poll(), (Events{"pad 0 21 b1", "count 1 1"}));
    // Pad state is taken over during the silent polls, but key records are dropped: A was never
    // released, and still it reads as up.
    EXPECT_FALSE(pack.isKeyDown(65));

    setFocus(false);
    virtualPad.setButton(padButton::X, false);
    EXPECT_EQ(poll(), Events{});
    setFocus(true);
    virtualPad.setButton(padButton::Y, true);
    EXPECT_EQ(poll(), Events{});
    EXPECT_EQ(poll(), Events{});
    virtualPad.setButton(padButton::Y, false);
    // The release of X without the focus stays unposted for good, and so does the press of Y in
    // the silent polls. The pad count has not changed since it was last posted, so it is not
    // repeated.
    EXPECT_EQ(poll(), (Events{"pad 0 22 b0"}));
}

// The pad of one axis for both triggers, read in the layout its profile expects.
TEST_F(PCControllerPackTest, SplitTriggerPadPostsTriggerHalvesAndItsButtons)
{
    VirtualPad virtualPad(gamePad(0x045E, 0x028E));
    start();
    settle();
    ASSERT_NE(pack.padProfile(0), nullptr);
    EXPECT_EQ(pack.padProfile(0)->buttonCount, 10u) << "lowered to the pad's";
    EXPECT_EQ(pack.getForceFeedbackKind(0), 0);

    struct Step {
        int axis;
        int16_t value;
        int button;
        bool down;
        Events events;
    };
    // Both triggers share one axis: the left one pushes it to the side of code 16, the right one
    // to that of code 15, and together they cancel out. Pressing the second trigger therefore
    // releases the first one's button, and letting one go brings back the button of the other. A
    // trigger at rest stands at -32768.
    const Step steps[] = {
        {padAxis::LeftTrigger, 32767, -1, false, {"pad 0 16 b1"}},
        {padAxis::LeftTrigger, -32768, -1, false, {"pad 0 16 b0"}},
        {padAxis::RightTrigger, 32767, -1, false, {"pad 0 15 b1"}},
        {padAxis::LeftTrigger, 32767, -1, false, {"pad 0 15 b0"}},  // both down: Z at 0
        {padAxis::RightTrigger, -32768, -1, false, {"pad 0 16 b1"}},
        {padAxis::LeftTrigger, -32768, -1, false, {"pad 0 16 b0"}},
        {padAxis::LeftTrigger, 32767, -1, false, {"pad 0 16 b1"}},
        {padAxis::RightTrigger, 32767, -1, false, {"pad 0 16 b0"}},
        {padAxis::LeftTrigger, -32768, -1, false, {"pad 0 15 b1"}},
        {padAxis::RightTrigger, -32768, -1, false, {"pad 0 15 b0"}},
        {-1, 0, padButton::A, true, {"pad 0 19 b1"}},
        {-1, 0, padButton::A, false, {"pad 0 19 b0"}},
        {-1, 0, padButton::LeftShoulder, true, {"pad 0 18 b1"}},
        {-1, 0, padButton::Start, true, {"pad 0 13 b1"}},
        {-1, 0, padButton::RightStick, true, {"pad 0 25 b1"}},
        {-1, 0, padButton::Guide, true, {}},
        {-1, 0, padButton::DpadRight, true, {"pad 0 12 b1"}},
        {padAxis::LeftX, 26214, -1, false, {"pad 0 0 0.6923"}},
        {padAxis::RightY, -32768, -1, false, {"pad 0 3 -1.0000"}},
    };
    for (const Step& step : steps) {
        // An axis of -1 marks a step that moves a button instead.
        if (step.axis >= 0)
            virtualPad.setAxis(step.axis, step.value);
        else
            virtualPad.setButton(step.button, step.down);
        EXPECT_EQ(poll(), step.events) << "axis " << step.axis << " button " << step.button;
    }
    virtualPad.setAxis(padAxis::LeftTrigger, 32767);
    poll();
    // Both triggers change between two polls, so the centre position is never seen. The old side
    // is released before the new one is pressed, and a listener never has both halves down.
    virtualPad.setAxis(padAxis::LeftTrigger, -32768);
    virtualPad.setAxis(padAxis::RightTrigger, 32767);
    EXPECT_EQ(poll(), (Events{"pad 0 16 b0", "pad 0 15 b1"})) << "from one side to the other in one poll";
}

TEST_F(PCControllerPackTest, OtherMappedPadsUseTheDefaultProfileLayout)
{
    VirtualPad virtualPad(gamePad(0x1234, 0x5678));
    start();
    settle();
    EXPECT_EQ(pack.padProfile(0)->buttonCount, 14u);
    struct Step {
        int axis;
        int16_t value;
        int button;
        bool down;
        Events events;
    };
    // These triggers have an axis each, so the right one posts its press while the left is still
    // held. The LeftY step ends at 0 inside the dead zone and is posted all the same: a move is
    // reported even when the band flattens its value.
    const Step steps[] = {
        {-1, 0, padButton::A, true, {"pad 0 19 b1"}},
        {padAxis::LeftTrigger, 32767, -1, false, {"pad 0 16 b1"}},
        {padAxis::RightTrigger, 0, -1, false, {}},  // not past half
        {padAxis::RightTrigger, 32767, -1, false, {"pad 0 15 b1"}},
        {-1, 0, padButton::DpadUp, true, {"pad 0 9 b1"}},
        {-1, 0, padButton::Guide, true, {"pad 0 24 b1"}},
        {-1, 0, padButton::Back, true, {"pad 0 14 b1"}},
        {-1, 0, padButton::RightShoulder, true, {"pad 0 17 b1"}},
        {-1, 0, padButton::LeftStick, true, {"pad 0 26 b1"}},
        {padAxis::LeftY, 6553, -1, false, {"pad 0 1 0.0000"}},  // raw 100: inside the band
        {padAxis::RightX, -26214, -1, false, {"pad 0 2 -0.6923"}},
        {padAxis::RightY, 32767, -1, false, {"pad 0 3 1.0000"}},
    };
    for (const Step& step : steps) {
        if (step.axis >= 0)
            virtualPad.setAxis(step.axis, step.value);
        else
            virtualPad.setButton(step.button, step.down);
        EXPECT_EQ(poll(), step.events) << "axis " << step.axis << " button " << step.button;
    }
}

// The angles noted beside the steps are hundredths of a degree, clockwise from up. Each is split
// into the four buttons 9 up, 10 down, 11 left and 12 right, so a diagonal holds two of them.
TEST_F(PCControllerPackTest, HatAnglesBecomeDpadButtonsInUpDownLeftRightOrder)
{
    VirtualPad virtualPad({VirtualPadDesc::Type::Unknown, 0x1111, 0x2222, 2, 4, 1, false});
    start();
    settle();
    using namespace testsupport;
    struct Step {
        uint8_t hat;
        Events events;
    };
    // Each row is the difference from the row before, so going from up-right to right just
    // releases 9. The last row flips all four at once and shows that the order follows the codes,
    // with presses and releases mixed.
    const Step steps[] = {
        {kHatUp | kHatRight, {"pad 0 9 b1", "pad 0 12 b1"}},                // 4500
        {kHatCentred, {"pad 0 9 b0", "pad 0 12 b0"}},
        {kHatUp, {"pad 0 9 b1"}},                                           // 0
        {kHatRight, {"pad 0 9 b0", "pad 0 12 b1"}},                         // 9000
        {kHatRight | kHatDown, {"pad 0 10 b1"}},                            // 13500
        {kHatDown, {"pad 0 12 b0"}},                                        // 18000
        {kHatDown | kHatLeft, {"pad 0 11 b1"}},                             // 22500
        {kHatLeft, {"pad 0 10 b0"}},                                        // 27000
        {kHatLeft | kHatUp, {"pad 0 9 b1"}},                                // 31500
        {kHatDown | kHatRight, {"pad 0 9 b0", "pad 0 10 b1", "pad 0 11 b0", "pad 0 12 b1"}},
    };
    for (const Step& step : steps) {
        virtualPad.setHat(0, step.hat);
        EXPECT_EQ(poll(), step.events) << "hat " << int(step.hat);
    }
    virtualPad.setButton(0, true);
    virtualPad.setButton(3, true);
    EXPECT_EQ(poll(), (Events{"pad 0 19 b1", "pad 0 22 b1"})) << "raw buttons through the default profile";
    virtualPad.setAxis(1, 26214);
    EXPECT_EQ(poll(), (Events{"pad 0 1 0.6923"}));
}

TEST_F(PCControllerPackTest, PadsAreSortedByJoystickIdAndTheFilterSkipsOne)
{
    VirtualPad first(gamePad(0x1234, 0x5678));
    VirtualPad second(gamePad(0x1234, 0x5678));
    // The pad created first gets the higher index, so it ends up on port 1 and the second on port
    // 0: the ports follow the index, not the order of creation.
    first.setPlayerIndex(2);
    second.setPlayerIndex(1);
    start();
    EXPECT_EQ(settle(), (Events{"count 2 3"}));
    second.setButton(padButton::A, true);
    first.setButton(padButton::B, true);
    EXPECT_EQ(poll(), (Events{"pad 0 19 b1", "pad 1 20 b1"}));

    // With 1001 pad 1 is read and pad 0 is not; 1000 is the other way round and -1 reads both. A
    // skipped pad keeps its stored state, so its changes are not lost but posted by the first poll
    // that reads it again. No count event appears, since a skipped pad still counts as attached.
    pack.setPadFilter(1001);
    second.setButton(padButton::A, false);
    first.setButton(padButton::B, false);
    EXPECT_EQ(poll(), (Events{"pad 1 20 b0"}));
    pack.setPadFilter(1000);
    first.setButton(padButton::X, true);
    EXPECT_EQ(poll(), (Events{"pad 0 19 b0"})) << "pad 0 read again, pad 1 not";
    pack.setPadFilter(-1);
    EXPECT_EQ(poll(), (Events{"pad 1 21 b1"}));
}

TEST_F(PCControllerPackTest, PortsFollowThePublishedMapUnlessRaw)
{
    VirtualPad first(gamePad(0x1234, 0x5678));
    VirtualPad second(gamePad(0x1234, 0x5678));
    first.setPlayerIndex(0);
    second.setPlayerIndex(1);
    start();
    settle();
    ControllerMapRecord map;
    map.setIdentity();
    map.portController[0] = 1;
    map.portController[1] = -1;
    pack.setRemapTable(map);
    first.setButton(padButton::A, true);
    EXPECT_EQ(poll(), (Events{"pad 0 19 b1"})) << "raw ports";
    pack.setRawPadPorts(false);
    first.setButton(padButton::A, false);
    second.setButton(padButton::A, true);
    // The pad's index selects an entry of portController, and that entry is the port posted: pad 0
    // goes out as 1 and pad 1 as -1. A pad mapped to -1 is still posted, so receivers must expect
    // that port.
    EXPECT_EQ(poll(), (Events{"pad 1 19 b0", "pad -1 19 b1"}));
}

TEST_F(PCControllerPackTest, WheelsDriveTheirMotorsAndGamePadsIgnoreForceFeedback)
{
    VirtualPad wheel({VirtualPadDesc::Type::Wheel, 0x046D, 0xCA03, 3, 10, 0, true});
    VirtualPad game({VirtualPadDesc::Type::GameController, 0x1234, 0x5678, 6, 15, 0, true});
    wheel.setPlayerIndex(0);
    game.setPlayerIndex(1);
    start();
    settle();
    EXPECT_EQ(pack.getForceFeedbackKind(0), 2);
    EXPECT_EQ(pack.getForceFeedbackKind(1), 0);
    // A port beyond the attached pads has no force feedback and answers 0.
    EXPECT_EQ(pack.getForceFeedbackKind(7), 0);
    EXPECT_EQ(pack.padProfile(0)->device, 0xCA03046Du);

    // The strength is applied without its sign, capped at 1 and scaled to 65535 with the fraction
    // cut off: 0.5 gives 32767.5 and so 32767. Both motors get the same value.
    const std::pair<float, uint16_t> strengths[] = {{0.5f, 32767}, {1.5f, 65535}, {-0.5f, 32767}, {0.0f, 0}};
    for (const auto& [strength, expected] : strengths) {
        // No poll in between: the strength goes to the motors within this call.
        pack.setForceFeedback(0, strength);
        ASSERT_FALSE(wheel.rumbles().empty());
        EXPECT_EQ(wheel.rumbles().back(), std::make_pair(expected, expected)) << "strength " << strength;
    }
    // Neither a game pad whose motors could run nor an empty port may cause a rumble.
    pack.setForceFeedback(1, 1.0f);
    pack.setForceFeedback(5, 1.0f);
    EXPECT_TRUE(game.rumbles().empty());

    // The wheel's profile: Y is a pedal at 0..1.
    wheel.setAxis(1, -32768);
    EXPECT_EQ(poll(), (Events{"pad 0 7 1.0000"}));
}

// The motors keep running while the strength stands: poll renews it before SDL's
// duration ends (SDL stops the motors when it ends).
TEST_F(PCControllerPackTest, PollRenewsTheStrengthBeforeItRunsOut)
{
    VirtualPad wheel({VirtualPadDesc::Type::Wheel, 0x046D, 0xCA03, 3, 10, 0, true});
    start();
    settle();
    pack.setForceFeedback(0, 0.25f);
    // Runs for one and a half durations, half a duration past the point where the first command
    // would end, so poll must have renewed it at least once.
    const auto end = std::chrono::steady_clock::now() +
                     std::chrono::milliseconds(PCControllerPack::kRumbleMilliseconds * 3 / 2);
    while (std::chrono::steady_clock::now() < end) {
        poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_FALSE(wheel.rumbles().empty());
    // 0.25 * 65535 is 16383.75, cut to 16383.
    EXPECT_EQ(wheel.rumbles().back(), std::make_pair(uint16_t(16383), uint16_t(16383)));
}

TEST_F(PCControllerPackTest, PointerInTargetUnitsWithTheOffsetWheelAndClicksInside)
{
    TargetDevice device;
    setAppDevice(&device);
    start();
    settle();
    // Scaled from the client to the target: 400 * 640 / 800 = 320 and 300 * 480 / 600 = 240.
    testsupport::pushMouseMotion(window, 400, 300, 4, 0);
    EXPECT_EQ(poll(), (Events{"pointer in 320 240"}));
    pack.setPointerOffset(-171, 0);
    // The position is the same as before, but the event carries movement and so is posted. The
    // offset is added after scaling: 320 - 171 = 149.
    testsupport::pushMouseMotion(window, 400, 300, 0, -2);
    EXPECT_EQ(poll(), (Events{"pointer in 149 240"}));
    int x = 0, y = 0;
    EXPECT_TRUE(pack.getPointerPosition(x, y));
    EXPECT_EQ(x, 320) << "without the offset";

    testsupport::pushMouseWheel(window, 1);
    testsupport::pushMouseWheel(window, -2);
    // The pushed numbers are SDL's, 1 for left, 3 for right and 4 for the first extra button. Left
    // is posted as 0 and the extra one as 3.
    testsupport::pushMouseButton(window, 1, true, 400, 300);
    testsupport::pushMouseButton(window, 1, false, 400, 300);
    testsupport::pushMouseButton(window, 4, true, 400, 300);
    EXPECT_EQ(poll(), (Events{"wheel 1", "wheel -2", "button 0 1", "button 0 0", "button 3 1"}));
    // Bit n stands for button n, so the extra button held down gives 1 << 3 = 8.
    EXPECT_EQ(pack.getMouseButtons(), 8);

    // 820 lies beyond the 800 wide client. The position is still scaled and posted, 820 * 0.8 -
    // 171 = 485, and marked as out.
    testsupport::pushMouseMotion(window, 820, 300, 20, 0);
    testsupport::pushMouseButton(window, 3, true, 820, 300);
    EXPECT_EQ(poll(), (Events{"pointer out 485 240"})) << "no click outside the client";
    EXPECT_FALSE(pack.getPointerPosition(x, y));
    // The right button's click was not posted, but the button is held and its bit, 2, joins the
    // mask.
    EXPECT_EQ(pack.getMouseButtons(), 8 | 2);

    setAppDevice(nullptr);
    testsupport::pushMouseMotion(window, 400, 300, -20, 0);
    // Without scaling the offset still applies: 400 - 171 = 229.
    EXPECT_EQ(poll(), (Events{"pointer in 229 300"})) << "no device: the client size is the target";

    pack.setUseMouse(false);
    testsupport::pushMouseWheel(window, 1);
    EXPECT_EQ(poll(), Events{});
    pack.setUseMouse(true);
    EXPECT_EQ(poll(), (Events{"wheel 1"})) << "left buffered meanwhile";
}

TEST_F(PCControllerPackTest, CursorHidesOverThePictureAndCaptureClipsAndCentres)
{
    PackageApp app;
    ASSERT_EQ(gApp, &app);
    const platform::CursorHandle arrow = platform::loadStandardCursor(platform::StandardCursor::Arrow);
    platform::setCursor(arrow);
    // A second mouse object reads the clip rectangle from outside the pack. The odd rectangle set
    // here stands for a clip that existed before the capture, which the pack must put back.
    platform::input::Mouse probe;
    ASSERT_TRUE(probe.open(window));
    probe.confine({10, 20, 100, 100});

    start();
    settle();
    // Brings the pointer over the client area before the cursor is hidden and shown.
    testsupport::pushMouseMotion(window, 200, 100, 1, 0);
    poll();
    pack.setCursorVisible(false);
    EXPECT_EQ(platform::currentCursor(), nullptr);
    EXPECT_FALSE(pack.isCursorVisible());
    pack.setCursorVisible(true);
    EXPECT_EQ(platform::currentCursor(), arrow);

    pack.setMouseCapture(true);
    EXPECT_EQ(platform::currentCursor(), nullptr) << "captured: hidden";
    platform::input::Mouse::Rect clip;
    ASSERT_TRUE(probe.confinement(clip));
    EXPECT_EQ(clip.x, 0);
    EXPECT_EQ(clip.width, 800);
    EXPECT_EQ(clip.height, 600);
    int x = 0, y = 0;
    pack.getPointerPosition(x, y);
    EXPECT_EQ(x, 400);
    EXPECT_EQ(y, 300);
    // The poll posts where the pointer really went, 450, and afterwards puts it back at 400,300,
    // so a captured pointer does not run into the edge of the window.
    testsupport::pushMouseMotion(window, 450, 300, 50, 0);
    EXPECT_EQ(poll(), (Events{"pointer in 450 300"}));
    pack.getPointerPosition(x, y);
    EXPECT_EQ(x, 400) << "moved back to the centre";

    // In the menu loop the flag outranks the argument: asking for the capture ends it and restores
    // both the clip and the cursor.
    app.inMenuLoop = true;
    pack.setMouseCapture(true);
    ASSERT_TRUE(probe.confinement(clip));
    EXPECT_EQ(clip.x, 10) << "the clip saved at the first capture is back";
    EXPECT_EQ(clip.width, 100);
    EXPECT_EQ(platform::currentCursor(), arrow);
    app.inMenuLoop = false;
    // Captures afresh, so the clip and cursor are saved a second time and the explicit release has
    // something to restore.
    pack.setMouseCapture(true);
    pack.releaseMouseCapture();
    ASSERT_TRUE(probe.confinement(clip));
    EXPECT_EQ(clip.y, 20);
    EXPECT_EQ(platform::currentCursor(), arrow);
    EXPECT_FALSE(pack.isMouseCaptured());
    pack.hideCursor();
    EXPECT_EQ(platform::currentCursor(), nullptr);
    // app and probe are locals and gone by TearDown, so the pack is shut down while they still
    // exist. The arrow is set again because the pack has just hidden the cursor.
    pack.shutdown();
    platform::setCursor(arrow);
}

TEST_F(PCControllerPackTest, DetachedPadsEmptyTheirPortAndLaterPadsStartFresh)
{
    auto first = std::make_unique<VirtualPad>(gamePad(0x1234, 0x5678));
    VirtualPad second(gamePad(0x1234, 0x5678));
    first->setPlayerIndex(0);
    second.setPlayerIndex(1);
    start();
    EXPECT_EQ(settle(), (Events{"count 2 3"}));

    // The other pad keeps port 1 instead of moving down, so the mask becomes 2 with a count of 1.
    first->detach();
    key(sdlKey::A, true);
    second.setButton(padButton::A, true);
    // Also fixes the order within one poll: pad changes, then the count, then keys.
    EXPECT_EQ(poll(), (Events{"pad 1 19 b1", "count 1 2", "down 65 0 a"}));
    EXPECT_EQ(pack.padProfile(0), nullptr);

    VirtualPad third({VirtualPadDesc::Type::GameController, 0x045E, 0x028E, 6, 15, 0, false});
    // Pressed before the pack has seen this pad, so the press becomes its starting state. The
    // release below is still posted, as a b0 without a b1 before it.
    third.setButton(padButton::A, true);
    EXPECT_EQ(poll(), (Events{"count 2 3"})) << "the new pad's first poll posts nothing";
    ASSERT_NE(pack.padProfile(0), nullptr);
    EXPECT_EQ(pack.padProfile(0)->device, 0x028E045Eu) << "the lowest free port, with its profile";
    third.setButton(padButton::A, false);
    EXPECT_EQ(poll(), (Events{"pad 0 19 b0"}));
    second.detach();
    third.detach();
    EXPECT_EQ(poll(), (Events{"count 0 0"}));
}

// Pads, pointer, wheel and keys changing every frame: the poll allocates nothing.
TEST_F(PCControllerPackTest, PollAllocatesNothing)
{
    if (!testsupport::AllocationCounter::available())
        GTEST_SKIP() << "allocations are counted through the sanitizer's hooks";
    VirtualPad virtualPad(gamePad(0x1234, 0x5678));
    start();
    settle();
    CountingSink counting;
    size_t allocations = 0;
    for (int frame = 0; frame < 20; ++frame) {
        const bool odd = frame & 1;
        virtualPad.setButton(padButton::A, odd);
        // The last frame gives 19 * 1500 = 28500, which still fits an int16_t.
        virtualPad.setAxis(padAxis::LeftX, int16_t(frame * 1500));
        virtualPad.setAxis(padAxis::LeftTrigger, odd ? 32767 : -32768);
        key(sdlKey::A, odd);
        testsupport::pushMouseMotion(window, 100 + frame, 100, 1, 1);
        testsupport::pushMouseWheel(window, 1);
        testsupport::pushMouseButton(window, 1, odd, 100 + frame, 100);
        // Handled before the counter exists, so allocations made by the message pump are not
        // charged to the poll.
        testsupport::drainMessages();  // what the window's pump does between frames
        const testsupport::AllocationCounter counter;
        pack.poll(counting);
        allocations += counter.count();
    }
    EXPECT_EQ(allocations, 0u);
    // Zero allocations would prove nothing if poll had found nothing to do. Seven inputs are
    // pushed per frame, and this lower bound makes sure they really went through.
    EXPECT_GE(counting.posted, 20 * 7);
}

} // namespace
