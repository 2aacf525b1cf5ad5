/*
 * Checks the keyboard, mouse and pad classes by feeding made-up events in at one end and comparing
 * what comes out at the other. The fixture opens a real window and starts the pads before a test
 * body runs. Key and mouse events are pushed at that window and come back as queued records of an
 * offset and a data value, which a read removes. Pads work by state instead: a virtual pad is
 * changed, updatePads takes the change in, and only then does a read show it.
 */
#include "platform/input/Input.h"

#include "platform/window/Window.h"

#include "tests/support/VirtualPad.h"
#include "tests/support/WindowEvents.h"

#include <gtest/gtest.h>

#include <vector>

namespace platform::input {

// Found by argument lookup, so they live beside the record.
bool operator==(const BufferedRecord& a, const BufferedRecord& b);
// GoogleTest looks for this function when it prints a value, so a failed comparison shows the two
// numbers of a record instead of its raw bytes.
void PrintTo(const BufferedRecord& record, std::ostream* out);

bool operator==(const BufferedRecord& a, const BufferedRecord& b)
{
    // Comparing vectors of records needs this operator. Offset and data are what the tests check
    // about a record, nothing more.
    return a.offset == b.offset && a.data == b.data;
}

void PrintTo(const BufferedRecord& record, std::ostream* out)
{
    *out << "{" << record.offset << ", " << record.data << "}";
}

namespace {

using testsupport::VirtualPad;
using testsupport::VirtualPadDesc;
namespace sdlKey = testsupport::sdlKey;
namespace padButton = testsupport::padButton;
namespace padAxis = testsupport::padAxis;

// Objects opened in a test body are destroyed when the body ends, before TearDown, so a Keyboard,
// Mouse or Pad is gone before the pads stop and the window is destroyed.
class InputTest : public testing::Test {
protected:
    void SetUp() override
    {
        WindowDesc desc;
        desc.width = 800;
        desc.height = 600;
        ASSERT_TRUE(window.create(desc)) << window.lastError();
        // A failed assertion here skips the test body, but GoogleTest still calls TearDown, so
        // stopPads and destroy also run after a start that did not succeed.
        ASSERT_TRUE(startPads());
    }
    void TearDown() override
    {
        stopPads();
        window.destroy();
    }

    // One read is enough to empty the queue, because the buffer has room for kQueueCapacity
    // records and the queue holds no more than that.
    std::vector<BufferedRecord> readAll(Keyboard& keyboard)
    {
        BufferedRecord records[kQueueCapacity];
        const int count = keyboard.read(records, kQueueCapacity);
        return {records, records + count};
    }
    std::vector<BufferedRecord> readAll(Mouse& mouse)
    {
        BufferedRecord records[kQueueCapacity];
        const int count = mouse.read(records, kQueueCapacity);
        return {records, records + count};
    }

    Window window;
};

// The expected list is built in the same loop that pushes the events, so the order is checked
// along with the codes. The 26 rows make 52 records, a press and a release per key, and must stay
// within kQueueCapacity, since a full queue takes no more.
TEST_F(InputTest, KeysBecomeScanCodeRecordsInOrder)
{
    Keyboard keyboard;
    ASSERT_TRUE(keyboard.open(window));
    struct Row {
        int sdl;
        uint8_t scan;
    };
    const Row rows[] = {
        {sdlKey::A, scan::A},           {sdlKey::Z, scan::Z},
        {sdlKey::Digit1, scan::Digit1}, {sdlKey::Digit0, scan::Digit0},
        {sdlKey::Enter, scan::Enter},   {sdlKey::Escape, scan::Escape},
        {sdlKey::Tab, scan::Tab},       {sdlKey::Space, scan::Space},
        {sdlKey::Minus, scan::Minus},   {sdlKey::Slash, scan::Slash},
        {sdlKey::F1, scan::F1},         {sdlKey::F12, scan::F12},
        {sdlKey::LeftCtrl, scan::LeftCtrl},   {sdlKey::RightCtrl, scan::RightCtrl},
        {sdlKey::LeftShift, scan::LeftShift}, {sdlKey::RightShift, scan::RightShift},
        {sdlKey::LeftAlt, scan::LeftAlt},     {sdlKey::RightAlt, scan::RightAlt},
        {sdlKey::KeypadEnter, scan::KeypadEnter}, {sdlKey::KeypadDivide, scan::KeypadDivide},
        {sdlKey::Keypad7, scan::Keypad7}, {sdlKey::Home, scan::Home},
        {sdlKey::Up, scan::Up},           {sdlKey::Left, scan::Left},
        {sdlKey::Delete, scan::Delete},   {sdlKey::Grave, scan::Grave},
    };
    std::vector<BufferedRecord> expected;
    for (const Row& row : rows) {
        testsupport::pushKey(window, row.sdl, true);
        testsupport::pushKey(window, row.sdl, true, true);  // a repeat makes no record
        testsupport::pushKey(window, row.sdl, false);
        expected.push_back({row.scan, kRecordDown});
        expected.push_back({row.scan, 0});
    }
    EXPECT_EQ(readAll(keyboard), expected);
    // The first read took the records out, so a second one finds nothing.
    EXPECT_TRUE(readAll(keyboard).empty());
}

TEST_F(InputTest, AReadLeavesWhatItHasNoRoomForAndAFullQueueKeepsItsRecords)
{
    Keyboard keyboard;
    ASSERT_TRUE(keyboard.open(window));
    // Adding i to the code of A relies on the letters having consecutive key codes: the five
    // presses are A to E.
    for (int i = 0; i < 5; ++i)
        testsupport::pushKey(window, sdlKey::A + i, true);
    BufferedRecord records[3];
    ASSERT_EQ(keyboard.read(records, 3), 3);
    EXPECT_EQ(records[0].offset, scan::A);
    // Five presses less the three already read leave two, so the count returned is smaller than
    // the room offered.
    ASSERT_EQ(keyboard.read(records, 3), 2);
    // Index 1 of the second read is the fifth press overall. Scan codes follow the place of a key
    // on the keyboard, not the alphabet, so E is not scan::A + 4.
    EXPECT_EQ(records[1].offset, 0x12u) << "the fifth key, E";

    // Even turns press and odd turns release, and ten changes more than fit are pushed. The last
    // record kept has index kQueueCapacity - 1, which is a release as long as the capacity is an
    // even number.
    for (int i = 0; i < kQueueCapacity + 10; ++i)
        testsupport::pushKey(window, sdlKey::A, (i & 1) == 0);
    const std::vector<BufferedRecord> all = readAll(keyboard);
    ASSERT_EQ(all.size(), size_t(kQueueCapacity));
    EXPECT_EQ(all.front().data, kRecordDown);
    EXPECT_EQ(all.back().data, 0u) << "the oldest records are kept";

    // A record has to be waiting before the flush, or the empty read after it would prove nothing.
    testsupport::pushKey(window, sdlKey::A, true);
    keyboard.flush();
    EXPECT_TRUE(readAll(keyboard).empty());
    keyboard.close();
    testsupport::pushKey(window, sdlKey::A, true);
    EXPECT_TRUE(readAll(keyboard).empty()) << "a closed keyboard records nothing";
}

TEST_F(InputTest, MouseRecordsRelativeMotionWheelAndButtonsAndTracksThePointer)
{
    Mouse mouse;
    ASSERT_TRUE(mouse.open(window));
    // The arguments are the position, then the relative motion. An axis that did not move makes no
    // record: 7 and -3 give two records, 0 and 10 give one, and 0 and 0 give none, though the
    // pointer still moves to 120.
    testsupport::pushMouseMotion(window, 100, 50, 7, -3);
    testsupport::pushMouseMotion(window, 100, 60, 0, 10);
    testsupport::pushMouseMotion(window, 120, 60, 0, 0);  // as a warp reports
    // One wheel step counts 120, so -2 is recorded as -240.
    testsupport::pushMouseWheel(window, -2);
    // SDL numbers the buttons left 1, middle 2, right 3, while the records count left 0, right 1,
    // middle 2. The right button, pushed second, therefore comes out as kMouseButton0 + 1.
    testsupport::pushMouseButton(window, 1, true, 130, 70);  // left
    testsupport::pushMouseButton(window, 3, true, 130, 70);  // right
    testsupport::pushMouseButton(window, 2, true, 130, 70);  // middle
    testsupport::pushMouseButton(window, 4, true, 130, 70);  // first side button
    testsupport::pushMouseButton(window, 5, true, 130, 70);  // second side button: none
    EXPECT_EQ(mouse.buttons(), 0xFu);
    testsupport::pushMouseButton(window, 3, false, 131, 72);
    // Releasing the right button clears bit 1: 0xF less 0x2 is 0xD.
    EXPECT_EQ(mouse.buttons(), 0xDu);

    // Record data is unsigned, so a negative motion is carried as its 32-bit two's complement, and
    // a reader must cast it back to a signed type.
    const std::vector<BufferedRecord> expected = {
        {kMouseX, 7u}, {kMouseY, uint32_t(-3)}, {kMouseY, 10u}, {kMouseWheel, uint32_t(-240)},
        {kMouseButton0, kRecordDown}, {kMouseButton0 + 1, kRecordDown}, {kMouseButton0 + 2, kRecordDown},
        {kMouseButton0 + 3, kRecordDown}, {kMouseButton0 + 1, 0},
    };
    EXPECT_EQ(readAll(mouse), expected);
    // Button events carry a position as well, and the pointer follows it: 131, 72 comes from the
    // last release, not from a motion.
    EXPECT_EQ(mouse.pointerX(), 131);
    EXPECT_EQ(mouse.pointerY(), 72);

    mouse.warp(400, 300);
    EXPECT_EQ(mouse.pointerX(), 400);
    EXPECT_EQ(mouse.pointerY(), 300);
    EXPECT_TRUE(readAll(mouse).empty()) << "a warp makes no record";
}

TEST_F(InputTest, ConfinementIsSetReadBackAndReleased)
{
    Mouse mouse;
    ASSERT_TRUE(mouse.open(window));
    Mouse::Rect rect;
    // With no confinement set, the call returns false.
    EXPECT_FALSE(mouse.confinement(rect));
    mouse.confine({0, 0, 800, 600});
    ASSERT_TRUE(mouse.confinement(rect));
    EXPECT_EQ(rect.width, 800);
    EXPECT_EQ(rect.height, 600);
    mouse.release();
    EXPECT_FALSE(mouse.confinement(rect));
    mouse.confine({10, 20, 30, 40});
    mouse.close();
    // The second mouse opens on the same window, so a confinement left behind by the first would
    // show up here.
    Mouse other;
    ASSERT_TRUE(other.open(window));
    EXPECT_FALSE(other.confinement(rect)) << "closing releases the confinement";
}

TEST_F(InputTest, PadsAreListedWithVendorProductTypeAndPlayerIndex)
{
    // After the vendor and product come the numbers of axes, buttons and hats, then whether the
    // pad can rumble.
    VirtualPad wheel({VirtualPadDesc::Type::Wheel, 0x046D, 0xCA03, 3, 10, 0, true});
    VirtualPad plain({VirtualPadDesc::Type::Unknown, 0x1111, 0x2222, 2, 4, 1, false});
    plain.setPlayerIndex(3);
    PadDescription pads[8];
    ASSERT_EQ(listPads(pads, 8), 2);
    EXPECT_EQ(pads[0].vendor, 0x046D);
    EXPECT_EQ(pads[0].product, 0xCA03);
    EXPECT_TRUE(pads[0].driving);
    EXPECT_FALSE(pads[0].gameController);
    EXPECT_EQ(pads[0].joystickId, 0) << "no player index: the list position";
    EXPECT_FALSE(pads[1].driving);
    EXPECT_EQ(pads[1].joystickId, 3);
    EXPECT_NE(pads[0].instance, pads[1].instance);
    // Two pads are attached, but the count returned never exceeds the room given.
    EXPECT_EQ(listPads(pads, 1), 1);

    Pad pad;
    ASSERT_TRUE(pad.open(pads[0].instance, PadLayout::Standard));
    EXPECT_EQ(pad.layout(), PadLayout::Raw) << "a pad without a game-controller mapping is read raw";
    EXPECT_TRUE(pad.hasRumble());
    EXPECT_EQ(pad.buttonCount(), 10);
    // The one strength passed in arrives as both values of the recorded pair.
    EXPECT_TRUE(pad.rumble(1000, 100));
    ASSERT_EQ(wheel.rumbles().size(), 1u);
    EXPECT_EQ(wheel.rumbles()[0], std::make_pair(uint16_t(1000), uint16_t(1000)));

    Pad second;
    ASSERT_TRUE(second.open(pads[1].instance, PadLayout::Raw));
    EXPECT_FALSE(second.hasRumble());
    // updatePads stands between the detach and the checks so that the change has been taken in.
    // The other pad has to stay attached and usable.
    plain.detach();
    updatePads();
    PadState state;
    EXPECT_FALSE(second.isAttached());
    EXPECT_FALSE(second.read(state));
    EXPECT_TRUE(pad.isAttached());
    EXPECT_EQ(listPads(pads, 8), 1);
    // An instance number that belongs to no pad makes open fail.
    EXPECT_FALSE(Pad().open(12345, PadLayout::Raw));
}

TEST_F(InputTest, RawPadsReadAxesAtFiveHundredTheHatInHundredthsAndButtons)
{
    VirtualPad virtualPad({VirtualPadDesc::Type::Unknown, 0x1111, 0x2222, 8, 20, 1, false});
    PadDescription desc;
    ASSERT_EQ(listPads(&desc, 1), 1);
    Pad pad;
    ASSERT_TRUE(pad.open(desc.instance, PadLayout::Raw));
    EXPECT_EQ(pad.buttonCount(), 20);

    const int16_t values[8] = {32767, -32768, 0, 16384, -16384, 6553, 26214, -1};
    // The full range maps to -500 to 500 and is rounded to the nearest whole number: 6553 * 500 /
    // 32768 is 99.99 and must read 100, where cutting off would give 99, and -1 must read 0.
    const int32_t expected[8] = {500, -500, 0, 250, -250, 100, 400, 0};
    for (int axis = 0; axis < 8; ++axis)
        virtualPad.setAxis(axis, values[axis]);
    virtualPad.setButton(0, true);
    virtualPad.setButton(19, true);
    updatePads();
    PadState state;
    ASSERT_TRUE(pad.read(state));
    // The pad's axes fill these fields in order, the seventh and eighth going to the sliders.
    const int32_t read[8] = {state.x, state.y, state.z, state.rx, state.ry, state.rz, state.slider[0], state.slider[1]};
    for (int axis = 0; axis < 8; ++axis)
        EXPECT_EQ(read[axis], expected[axis]) << "axis " << axis;
    EXPECT_EQ(state.buttons[0], 0x80);
    EXPECT_EQ(state.buttons[1], 0);
    EXPECT_EQ(state.buttons[19], 0x80);
    EXPECT_EQ(state.pov[0], PadState::kPovCentred);
    // This pad has a single hat, so the second place has nothing behind it and must read centred
    // as well, not 0, which would mean up.
    EXPECT_EQ(state.pov[1], PadState::kPovCentred);

    struct Hat {
        uint8_t bits;
        uint32_t pov;
    };
    using namespace testsupport;
    // Angles run clockwise from up in steps of 4500, so right and down together are 9000 + 4500 =
    // 13500.
    const Hat hats[] = {{kHatUp, 0}, {kHatUp | kHatRight, 4500}, {kHatRight, 9000}, {kHatRight | kHatDown, 13500},
                        {kHatDown, 18000}, {kHatDown | kHatLeft, 22500}, {kHatLeft, 27000},
                        {kHatLeft | kHatUp, 31500}, {kHatCentred, PadState::kPovCentred}};
    for (const Hat& hat : hats) {
        virtualPad.setHat(0, hat.bits);
        updatePads();
        ASSERT_TRUE(pad.read(state));
        EXPECT_EQ(state.pov[0], hat.pov) << "hat bits " << int(hat.bits);
    }
}

// The fixed layouts of game-controller pads, by SDL's automatic mapping of a virtual pad.
TEST_F(InputTest, GameControllerPadsReadInTheLayoutAskedFor)
{
    // Six axes, fifteen buttons and no hat: the direction pad is four of the buttons, and the two
    // fixed layouts have to turn it into a pov angle.
    VirtualPad virtualPad({VirtualPadDesc::Type::GameController, 0x045E, 0x028E, 6, 15, 0, false});
    PadDescription desc;
    ASSERT_EQ(listPads(&desc, 1), 1);
    ASSERT_TRUE(desc.gameController);

    // Three Pad objects share one device, so the same state can be compared in three layouts.
    Pad split, standard, raw;
    ASSERT_TRUE(split.open(desc.instance, PadLayout::SplitTrigger));
    ASSERT_TRUE(standard.open(desc.instance, PadLayout::Standard));
    ASSERT_TRUE(raw.open(desc.instance, PadLayout::Raw));
    EXPECT_EQ(split.layout(), PadLayout::SplitTrigger);
    EXPECT_EQ(split.buttonCount(), 10);
    EXPECT_EQ(standard.buttonCount(), 14);
    EXPECT_EQ(raw.buttonCount(), 15);

    virtualPad.setAxis(padAxis::LeftX, 32767);
    virtualPad.setAxis(padAxis::LeftY, -32768);
    virtualPad.setAxis(padAxis::RightX, 16384);
    virtualPad.setAxis(padAxis::RightY, -16384);
    virtualPad.setAxis(padAxis::LeftTrigger, 32767);  // fully down
    virtualPad.setButton(padButton::A, true);
    virtualPad.setButton(padButton::LeftShoulder, true);
    virtualPad.setButton(padButton::Guide, true);
    virtualPad.setButton(padButton::Start, true);
    virtualPad.setButton(padButton::DpadDown, true);
    virtualPad.setButton(padButton::DpadLeft, true);
    updatePads();

    PadState state;
    ASSERT_TRUE(split.read(state));
    EXPECT_EQ(state.x, 500);
    EXPECT_EQ(state.y, -500);
    // The right trigger is untouched and counts as released, so the left one alone gives the full
    // 500.
    EXPECT_EQ(state.z, 500) << "left trigger minus right trigger";
    EXPECT_EQ(state.rx, 250);
    EXPECT_EQ(state.ry, -250);
    EXPECT_EQ(state.pov[0], 22500u);
    // A, B, X, Y, LB, RB, Back, Start, LS, RS; Guide has no place.
    const uint8_t splitButtons[16] = {0x80, 0, 0, 0, 0x80, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(state.buttons[i], splitButtons[i]) << "button " << i;

    // Here the right stick takes z and rx, and the triggers become buttons 10 and 11 instead of
    // sharing an axis.
    ASSERT_TRUE(standard.read(state));
    EXPECT_EQ(state.x, 500);
    EXPECT_EQ(state.z, 250) << "right stick X";
    EXPECT_EQ(state.rx, -250) << "right stick Y";
    EXPECT_EQ(state.ry, 0);
    // A, B, X, Y, Back, Start, Guide, Misc, LB, RB, LT, RT, LS, RS.
    const uint8_t standardButtons[16] = {0x80, 0, 0, 0, 0, 0x80, 0x80, 0, 0x80, 0, 0x80, 0, 0, 0, 0, 0};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(state.buttons[i], standardButtons[i]) << "button " << i;

    // Half travel is the line of a trigger pressed.
    virtualPad.setAxis(padAxis::LeftTrigger, -32768);
    virtualPad.setAxis(padAxis::RightTrigger, 0);  // SDL's 16383, just below half
    updatePads();
    ASSERT_TRUE(standard.read(state));
    EXPECT_EQ(state.buttons[10], 0);
    EXPECT_EQ(state.buttons[11], 0);
    ASSERT_TRUE(split.read(state));
    // Just under half travel still rounds to 250, and it is negative because the right trigger is
    // subtracted. The axis alone therefore cannot tell which side of the press line the trigger is
    // on.
    EXPECT_EQ(state.z, -250);
    // Two raw steps further the trigger is past half travel, and the same button reads pressed.
    virtualPad.setAxis(padAxis::RightTrigger, 2);
    updatePads();
    ASSERT_TRUE(standard.read(state));
    EXPECT_EQ(state.buttons[11], 0x80);

    ASSERT_TRUE(raw.read(state));
    // The raw layout does no trigger arithmetic: the third axis is the right stick's X, still at
    // 16384, and 16384 * 500 / 32768 is 250.
    EXPECT_EQ(state.z, 250) << "raw: SDL's third axis";
    EXPECT_EQ(state.buttons[padButton::Guide], 0x80);
}

} // namespace
} // namespace platform::input
