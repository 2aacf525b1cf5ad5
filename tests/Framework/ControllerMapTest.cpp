/*
 * Checks how pad ports are mapped to controller indices and those indices to players, and how each
 * change reaches the controller pack. The first group of tests feeds made-up pad counts to a menu
 * handler and calls its map directly, then compares the map's own arrays with the table read back
 * from the pack. The second group opens a window and attaches virtual pads, so input passes
 * through the pack and the event manager before it arrives as menu actions. There the pads must
 * exist before the pack is started, and nothing is seen until a frame has been run.
 */
#include "Framework/ControllerMap.h"

#include "Framework/PC/PCControllerPack.h"
#include "platform/window/Window.h"

#include "tests/Framework/MenuInputFixture.h"
#include "tests/support/VirtualPad.h"
#include "tests/support/WindowEvents.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

namespace {

using menutest::Action;
using menutest::kDt;
using testsupport::VirtualPad;
using testsupport::VirtualPadDesc;
namespace padButton = testsupport::padButton;
using Ports = std::array<int, 4>;

// Element p is the controller index held by port p: {1, 0, 2, 3} says that port 0 is controller 1
// and port 1 is controller 0. The four values always form a permutation in these tests, since
// indices are exchanged and not copied.
Ports portsOf(const ControllerMapRecord& map)
{
    return {map.portController[0], map.portController[1], map.portController[2], map.portController[3]};
}

// Ordered by controller index, not by port, so it cannot be read side by side with portsOf. 255
// stands for no player.
Ports playersOf(const ControllerMapRecord& map)
{
    return {map.controllerPlayer[0], map.controllerPlayer[1], map.controllerPlayer[2], map.controllerPlayer[3]};
}

// Reads the table back from the pack, which lets a test tell a change made in the map from one
// that has been published.
ControllerMapRecord publishedMap()
{
    ControllerMapRecord record;
    gControllerPack.getRemapTable(record);
    return record;
}

class ControllerMapTest : public menutest::MenuInputTest {
protected:
    // Refers to the handler's own map, so changes made through it also act on the handler's
    // controller states.
    ControllerMap& map = handler.controllerMap;
};

TEST_F(ControllerMapTest, StartsAsTheIdentityWithNoPlayersNothingMappedAndUnlocked)
{
    EXPECT_EQ(portsOf(map), (Ports{0, 1, 2, 3}));
    EXPECT_EQ(playersOf(map), (Ports{255, 255, 255, 255}));
    EXPECT_EQ(map.mappedCount, 0);
    EXPECT_EQ(map.mappedMask, 0);
    EXPECT_FALSE(map.isLocked());
    EXPECT_EQ(map.owner, &handler);
}

// Mapping gives a port the next free index, equal to mappedCount, and the port that held this
// index takes the old one in exchange. The key bindings and repeat settings of the two indices
// change places as well, so they stay with their pad.
TEST_F(ControllerMapTest, MappingTwoPadsAndRemovingOneMovesIndicesPlayersAndRecords)
{
    // The second argument is a bit mask of ports: 3 means pads on ports 0 and 1.
    padCount(2, 3);
    MenuControllerState* states = handler.controllerStates;
    // The two states get different bindings and delays, so that an exchange can be told from a
    // copy or a reset.
    states[0].setKeyboardAction(65, 0, 5);
    states[0].firstRepeatDelay = 0.25f;
    states[1].setKeyboardAction(66, 0, 6);
    states[1].setKeyboardAction(67, 0, 7);

    // Port 1 takes index 0 and port 0 gets index 1 in return. The mask becomes 2, the bit of port
    // 1, because it counts ports and not indices.
    map.mapController(1, false);
    EXPECT_EQ(portsOf(map), (Ports{1, 0, 2, 3}));
    EXPECT_EQ(map.mappedCount, 1);
    EXPECT_EQ(map.mappedMask, 2);
    EXPECT_EQ(portsOf(publishedMap()), (Ports{1, 0, 2, 3})) << "published";
    EXPECT_EQ(gControllerPack.getPortOfController(0), 1);
    // The records of indices 0 and 1 changed places with their key bindings; each kept its port.
    EXPECT_EQ(states[0].port, 0);
    EXPECT_EQ(states[1].port, 1);
    EXPECT_EQ(states[0].keyBindingCount(), 2);
    EXPECT_EQ(states[0].keyAction(66), 6);
    EXPECT_EQ(states[0].keyAction(65), 0);
    EXPECT_EQ(states[1].keyAction(65), 5);
    EXPECT_FLOAT_EQ(states[1].firstRepeatDelay, 0.25f);
    EXPECT_FLOAT_EQ(states[0].firstRepeatDelay, 0.5f);

    map.mapController(1, false);
    EXPECT_EQ(map.mappedCount, 1) << "mapped already";
    EXPECT_EQ(states[0].keyAction(66), 6) << "records stay";

    map.mapController(0, false);
    EXPECT_EQ(portsOf(map), (Ports{1, 0, 2, 3}));
    EXPECT_EQ(map.mappedCount, 2);
    EXPECT_EQ(map.mappedMask, 3);
    EXPECT_EQ(states[1].keyAction(65), 5) << "the port already held the next index: records stay";

    map.mapController(3, false);
    EXPECT_EQ(map.mappedCount, 2) << "no pad on port 3";
    map.mapController(4, true);
    map.mapController(-1, true);
    EXPECT_EQ(map.mappedCount, 2) << "no such port";

    map.assignPlayer(0, 5);
    map.assignPlayer(1, 7);
    EXPECT_EQ(playersOf(publishedMap()), (Ports{5, 7, 255, 255}));
    // Port 1 holds index 0 with player 5. Once it is removed, port 0 moves down from index 1 to 0
    // and brings player 7 along, while port 1 goes to index 1 without a player.
    map.removeController(1);
    EXPECT_EQ(portsOf(map), (Ports{0, 1, 2, 3}));
    EXPECT_EQ(map.mappedCount, 1);
    EXPECT_EQ(map.mappedMask, 1);
    EXPECT_EQ(playersOf(map), (Ports{7, 255, 255, 255})) << "index 0 keeps its port's player, index 1 has none";
    EXPECT_EQ(portsOf(publishedMap()), (Ports{0, 1, 2, 3}));
    EXPECT_EQ(playersOf(publishedMap()), (Ports{7, 255, 255, 255}));
    map.removeController(1);
    EXPECT_EQ(map.mappedCount, 1) << "not mapped";

    // Forced, a port without a pad is mapped.
    map.mapController(3, true);
    // The next index is 1, held by port 1, so ports 1 and 3 exchange indices. The mask is 1 + 8 =
    // 9, for ports 0 and 3.
    EXPECT_EQ(portsOf(map), (Ports{0, 3, 2, 1}));
    EXPECT_EQ(map.mappedCount, 2);
    EXPECT_EQ(map.mappedMask, 9);
}

// Removal closes the gap: higher mapped indices each move down by one with their players, and the
// removed port goes behind them.
TEST_F(ControllerMapTest, RemovingFromTheMiddleMovesTheHigherIndicesDown)
{
    padCount(4, 15);
    // The indices run through {2, 1, 0, 3}, {1, 2, 0, 3} and {1, 3, 0, 2}. Port 1 already holds
    // index 3 when its turn comes, so the last call moves nothing.
    for (int port : {2, 0, 3, 1})
        map.mapController(port, false);
    EXPECT_EQ(portsOf(map), (Ports{1, 3, 0, 2}));
    for (int controller = 0; controller < 4; ++controller)
        map.assignPlayer(controller, 10 + controller);
    // Port 0 gives up index 1 and player 11. Port 3 drops from index 2 to 1, port 1 from 3 to 2,
    // and port 0 ends at 3.
    map.removeController(0);   // index 1
    EXPECT_EQ(portsOf(map), (Ports{3, 2, 0, 1}));
    EXPECT_EQ(playersOf(map), (Ports{10, 12, 13, 255}));
    EXPECT_EQ(map.mappedCount, 3);
    EXPECT_EQ(map.mappedMask, 14);
    EXPECT_EQ(map.getPlayerFromPhysical(3), 12) << "each port keeps its player";
    EXPECT_EQ(map.getPlayerFromPhysical(1), 13);
}

// The lock stops mapping, removing and assigning players without an error, and it holds even for a
// forced mapping. Swapping still works, and a reset also lifts the lock.
TEST_F(ControllerMapTest, ALockedMapChangesOnlyBySwappingAndResetting)
{
    padCount(2, 3);
    map.mapController(1, false);
    map.assignPlayer(0, 2);
    map.lockMapping();
    EXPECT_TRUE(map.isLocked());
    map.mapController(0, true);
    map.removeController(1);
    map.assignPlayer(1, 3);
    EXPECT_EQ(portsOf(map), (Ports{1, 0, 2, 3}));
    EXPECT_EQ(map.mappedCount, 1);
    EXPECT_EQ(playersOf(map), (Ports{2, 255, 255, 255}));
    EXPECT_FALSE(map.setMasterController(0));

    // Takes controller indices, not ports: index 0 is on port 1 and index 3 on port 3, so these
    // two ports change places.
    map.swapControllers(0, 3);
    EXPECT_EQ(portsOf(map), (Ports{1, 3, 2, 0})) << "swapping ignores the lock";
    EXPECT_EQ(portsOf(publishedMap()), (Ports{1, 3, 2, 0}));
    // No port holds index 9, so port 0 stands in for it. It has index 1, which it exchanges with
    // port 2's index 2.
    map.swapControllers(9, 2);
    EXPECT_EQ(portsOf(map), (Ports{2, 3, 1, 0})) << "an index not held counts as port 0's";

    map.resetMapping();
    EXPECT_FALSE(map.isLocked());
    EXPECT_EQ(map.mappedCount, 0);
    EXPECT_EQ(map.mappedMask, 0);
    EXPECT_EQ(portsOf(map), (Ports{0, 1, 2, 3}));
    EXPECT_EQ(playersOf(map), (Ports{255, 255, 255, 255})) << "no player after a reset";
    EXPECT_EQ(portsOf(publishedMap()), (Ports{0, 1, 2, 3}));
    EXPECT_EQ(playersOf(publishedMap()), (Ports{255, 255, 255, 255}));

    // Writing to the arrays directly does not reach the pack; updateMapping has to be called to
    // publish them.
    map.portController[2] = 3;
    map.portController[3] = 2;
    EXPECT_EQ(portsOf(publishedMap()), (Ports{0, 1, 2, 3}));
    map.updateMapping();
    EXPECT_EQ(portsOf(publishedMap()), (Ports{0, 1, 3, 2}));
}

// The argument is a controller index, which is first resolved to the port holding it. The result
// says whether the request was allowed, not whether a pad was mapped, so mappedCount has to be
// checked separately.
TEST_F(ControllerMapTest, MasterControllerOnlyWhileNothingIsMapped)
{
    padCount(1, 4);
    EXPECT_TRUE(map.setMasterController(2));
    EXPECT_EQ(portsOf(map), (Ports{2, 1, 0, 3})) << "the port holding index 2 becomes controller 0";
    EXPECT_EQ(map.getMasterController(), 2);
    EXPECT_FALSE(map.setMasterController(1)) << "something is mapped";
    EXPECT_EQ(map.mappedCount, 1);

    map.resetMapping();
    // Index 1 belongs to port 1, but the mask 4 has a pad on port 2 only.
    EXPECT_TRUE(map.setMasterController(1)) << "true even when the port's pad is missing";
    EXPECT_EQ(map.mappedCount, 0);
    EXPECT_TRUE(map.setMasterController(7)) << "an index no port holds: port 0, which has no pad";
    EXPECT_EQ(map.mappedCount, 0);
    padCount(1, 1);
    // The same call as before now maps, because port 0 has a pad.
    EXPECT_TRUE(map.setMasterController(7));
    EXPECT_EQ(map.mappedCount, 1);
    EXPECT_EQ(map.mappedMask, 1);
}

// Lookups run in both directions between ports, indices and players. An existing controller
// without a player gives 255, while an index or port out of range and an unknown player give -1.
TEST_F(ControllerMapTest, LookupsFindPlayersPortsAndUnpluggedPads)
{
    padCount(3, 7);
    map.mapController(2, false);
    map.mapController(0, false);
    EXPECT_EQ(portsOf(map), (Ports{1, 2, 0, 3}));
    map.assignPlayer(0, 4);
    map.assignPlayer(1, 6);
    // The calls run while the table is being filled, so all rows describe the map as it stands
    // here. Asking for the port of an index nobody holds gives 0, which looks the same as a real
    // port 0.
    const struct {
        const char* what;
        int got, expected;
    } rows[] = {
        {"player of controller 1", map.getPlayerFromController(1), 6},
        {"player of controller 2", map.getPlayerFromController(2), 255},
        {"player of controller 4", map.getPlayerFromController(4), -1},
        {"controller of player 6", map.getControllerFromPlayer(6), 1},
        {"controller of an unknown player", map.getControllerFromPlayer(9), -1},
        {"player of port 2", map.getPlayerFromPhysical(2), 4},
        {"player of port 0", map.getPlayerFromPhysical(0), 6},
        {"player of port 5", map.getPlayerFromPhysical(5), -1},
        {"port of player 4", map.getPhysicalFromPlayer(4), 2},
        {"port of an unknown player", map.getPhysicalFromPlayer(9), -1},
        {"port of controller 1", map.getPhysicalController(1), 0},
        {"port of controller 3", map.getPhysicalController(3), 3},
        {"port of controller 8", map.getPhysicalController(8), 0},
        {"master", map.getMasterController(), 2},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.got, row.expected) << row.what;

    // Only port 2 keeps its pad. Port 1 is gone as well, but it was never mapped and so must not
    // be reported.
    padCount(1, 4);
    EXPECT_EQ(map.whoIsUnplugged(), 0) << "unlocked";
    map.lockMapping();
    EXPECT_EQ(map.whoIsUnplugged(), 1) << "port 0 is mapped and gone";
    padCount(0, 0);
    // The answer is a mask of ports: 1 for port 0 plus 4 for port 2.
    EXPECT_EQ(map.whoIsUnplugged(), 5);
    padCount(3, 7);
    EXPECT_EQ(map.whoIsUnplugged(), 0);

    post(PEvent::pointerPosition(0, false, 120, 45));
    // Positions may lie outside the window, so negative and large values must come through
    // unchanged.
    post(PEvent::pointerPosition(2, true, -3, 900));
    EXPECT_EQ(map.getMousePosition().x, 120);
    EXPECT_EQ(map.getMousePosition().y, 45);
    EXPECT_EQ(map.getPointerPosition(2).x, -3);
    EXPECT_EQ(map.getPointerPosition(2).y, 900);
    // An index outside the four ports gives a zero position.
    EXPECT_EQ(map.getPointerPosition(4).x, 0);
    EXPECT_EQ(map.getPointerPosition(-1).y, 0);
}

// The whole path: real pads through the controller pack and the event manager.
class ControllerMapPadsTest : public menutest::MenuInputTest {
protected:
    void SetUp() override
    {
        // The base fixture goes first, and the window has to exist before start() hands it to the
        // pack.
        menutest::MenuInputTest::SetUp();
        platform::WindowDesc desc;
        desc.width = 640;
        desc.height = 480;
        ASSERT_TRUE(window.create(desc)) << window.lastError();
    }
    void TearDown() override
    {
        // Undone in reverse: the event manager lets go of the pack before it shuts down, and the
        // window goes only after the pack that was given it.
        gEventManager->removeSource(&gControllerPack);
        gControllerPack.shutdown();
        window.destroy();
        menutest::MenuInputTest::TearDown();
    }
    // Kept out of SetUp so that a test can attach its virtual pads and number them before the pack
    // starts.
    void start()
    {
        ASSERT_TRUE(gControllerPack.init(&window));
        gEventManager->addSource(&gControllerPack);
    }
    // One frame: the pack is polled, then the update is posted.
    static void frame() { gEventManager->update(kDt); }

    platform::Window window;
};

// Both pads share this description, so only the player index set by the test tells them apart.
VirtualPadDesc gamePad()
{
    return {VirtualPadDesc::Type::GameController, 0x1234, 0x5678, 6, 15, 0, false};
}

TEST_F(ControllerMapPadsTest, MappedPadsSendTheirIndexAndAnUnpluggedOneIsReported)
{
    auto first = std::make_unique<VirtualPad>(gamePad());
    VirtualPad second(gamePad());
    // Fixes which pad lands on which port; otherwise the expected indices below would depend on
    // the order of discovery.
    first->setPlayerIndex(0);
    second.setPlayerIndex(1);
    start();
    handler.attach(2);
    for (int i = 0; i < 3; ++i)
        frame();  // the first two polls after activation post nothing
    ASSERT_EQ(handler.actions.size(), 1u);
    EXPECT_EQ(handler.actions[0].controller, 2) << "the pad count";
    EXPECT_EQ(handler.actions[0].action, kMenuActionPadCount);
    EXPECT_EQ(gEventManager->mirror().padMask(), 3);

    ControllerMap& map = handler.controllerMap;
    map.mapController(1, false);
    // Drops the pad count action, so that only what the buttons cause is counted.
    handler.actions.clear();
    second.setButton(padButton::DpadDown, true);
    frame();
    // Port 0 has not been mapped, yet its pad still sends, under the index 1 it received in the
    // exchange.
    first->setButton(padButton::A, true);
    frame();
    ASSERT_EQ(handler.actions.size(), 2u);
    EXPECT_EQ(handler.actions[0].controller, 0) << "port 1's pad is controller 0 now";
    EXPECT_EQ(handler.actions[0].action, 2);
    EXPECT_EQ(handler.actions[1].controller, 1);
    EXPECT_EQ(handler.actions[1].action, 5);
    EXPECT_TRUE(handler.controllerStates[0].isDownPushed()) << "the mirror holds controller indices";

    // Held: it repeats from the pad's own state.
    handler.actions.clear();
    // Both buttons are still down, but only the direction repeats, and just once within these 32
    // frames.
    for (int i = 0; i < 32; ++i)
        frame();
    ASSERT_EQ(handler.actions.size(), 1u);
    EXPECT_EQ(handler.actions[0].controller, 0);
    EXPECT_EQ(handler.actions[0].action, 2);

    map.mapController(0, false);
    // Unplugged pads are reported only for mapped ports and only while the map is locked, so both
    // steps are needed before the pad is detached.
    map.lockMapping();
    EXPECT_EQ(map.whoIsUnplugged(), 0);
    handler.actions.clear();
    first->detach();
    frame();
    EXPECT_EQ(map.whoIsUnplugged(), 1) << "port 0's pad left";
    // Only the last action is checked, so others may come before it in the same frame.
    ASSERT_FALSE(handler.actions.empty());
    EXPECT_EQ(handler.actions.back().controller, 1) << "the new pad count";
    EXPECT_EQ(handler.actions.back().action, kMenuActionPadCount);
}

// The state has one bit per button: 1 for left, 2 for right and 4 for middle. The window numbers
// them differently, with 2 as middle and 3 as right, so the pack has to translate.
TEST_F(ControllerMapPadsTest, MouseStateIsThePacksButtons)
{
    start();
    ControllerMap& map = handler.controllerMap;
    frame();
    EXPECT_EQ(map.getMouseState(), 0);
    testsupport::pushMouseButton(window, 1, true, 10, 10);
    testsupport::pushMouseButton(window, 2, true, 10, 10);
    frame();
    // Left and middle together give 1 + 4 = 5.
    EXPECT_EQ(map.getMouseState(), 5);
    EXPECT_TRUE(map.isMouseLeftPushed());
    EXPECT_FALSE(map.isMouseRightPushed());
    EXPECT_TRUE(map.isMouseMiddlePushed());
    testsupport::pushMouseButton(window, 1, false, 10, 10);
    testsupport::pushMouseButton(window, 3, true, 10, 10);
    frame();
    // Left was released while middle stayed down and right joined it: 4 + 2 = 6.
    EXPECT_EQ(map.getMouseState(), 6);
    EXPECT_FALSE(map.isMouseLeftPushed());
    EXPECT_TRUE(map.isMouseRightPushed());
}

} // namespace
