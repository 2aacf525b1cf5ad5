/*
 * Drives the manager without a device and checks what it delivers, updates, lays out and releases.
 * Input comes in as posted pad, pointer and key events or by direct calls to the manager's
 * handlers, and is routed to the shown popups first and then to the screen. Screens and popups
 * append to manager.events and manager.log, which the tests compare in order; the lists keep
 * growing, so a test clears them before the step it measures. The remaining tests cover popup
 * order, display presets, controller slots, the camera, random numbers and objects destroyed in
 * the middle of a walk.
 */
#include "gui/GuiManager.h"

#include "Framework/AssertionHandler.h"
#include "gui/GuiCamController.h"
#include "gui/GuiCoRoutine.h"
#include "gui/GuiEvent.h"
#include "gui/GuiScript.h"
#include "tests/Framework/MenuInputFixture.h"
#include "tests/gui/GuiManagerTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using guitest::Delivery;
using guitest::RecordingPopup;
using guitest::TestManager;
using Deliveries = std::vector<Delivery>;
using Lines = std::vector<std::string>;

class GuiManagerTest : public menutest::MenuInputTest {
protected:
    void SetUp() override
    {
        MenuInputTest::SetUp();
        gGuiMgr = &manager;
        // The global is set first, so code that init() reaches through gGuiMgr finds this manager.
        manager.init();
    }
    void TearDown() override
    {
        manager.shutdown();
        gGuiMgr = saved_;
        MenuInputTest::TearDown();
    }

    // The deliveries of one event id.
    Deliveries eventsOf(int id) const
    {
        // Returns copies in order of arrival, which stay valid after the test clears
        // manager.events.
        Deliveries out;
        for (const Delivery& d : manager.events) {
            if (d.id == id)
                out.push_back(d);
        }
        return out;
    }
    // The popup's place in the registry.
    int indexOf(const GuiPopup& popup) const
    {
        // A popup that is not registered gives -1. Index 0 is served first and drawn last.
        for (int i = 0; i < manager.getPopupCount(); ++i) {
            if (manager.getPopup(i) == &popup)
                return i;
        }
        return -1;
    }

    TestManager manager;

private:
    GuiManager* saved_ = gGuiMgr;
};

TEST_F(GuiManagerTest, MenuActionsBecomeGuiEventsWithTheRepeatCount)
{
    GuiScreen* const screen = manager.createScreen(true);
    EXPECT_EQ(screen->idleTimeout(), GuiScreen::kIdleTimeout);
    // Set by hand because onMenuAction is called directly, without a pad that could count repeats.
    manager.controllerStates[0].repeatCount = 3;
    struct Case {
        int action;
        int id;   // 0: nothing sent
        int integer;
        float value;
    };
    // Actions 8, 9, 13, 18 and 19 share event 0x100 and differ in the value, which is the action
    // less 8: 13 gives 5. Actions 23 and 24 share 0x200000 and put 0 or 1 where the others carry
    // the repeat count.
    const Case cases[] = {
        {1, 0x8, 3, 0.0f},        {2, 0x10, 3, 0.0f},       {3, 0x4, 3, 0.0f},       {4, 0x2, 3, 0.0f},
        {5, 0x40, 3, 0.0f},       {6, 0x20, 3, 0.0f},       {7, 0x80, 3, 0.0f},      {8, 0x100, 3, 0.0f},
        {9, 0x100, 3, 1.0f},      {13, 0x100, 3, 5.0f},     {18, 0x100, 3, 10.0f},   {19, 0x100, 3, 11.0f},
        {22, 0x800000, 3, 0.0f},  {23, 0x200000, 0, 0.0f},  {24, 0x200000, 1, 0.0f}, {15, 0, 0, 0.0f},
        {16, 0, 0, 0.0f},         {20, 0, 0, 0.0f},
    };
    for (const Case& c : cases) {
        manager.events.clear();
        // The answer is true even for actions 15, 16 and 20, which send nothing.
        EXPECT_TRUE(manager.onMenuAction(0, c.action));
        const Deliveries expected =
            c.id ? Deliveries{{"screen0", c.id, 0, c.integer, c.value}} : Deliveries{};
        EXPECT_EQ(manager.events, expected) << "action " << c.action;
    }
    EXPECT_EQ(screen->idleTimeout(), GuiScreen::kInputIdleTimeout) << "every action restarts the idle clock";
}

TEST_F(GuiManagerTest, AHeldDpadCountsItsRepeatsAndAnotherActionRestartsTheCount)
{
    manager.createScreen(true);
    padCount(1, 1);
    button(0, 10, true);   // d-pad down
    frames(41);            // repeats at 0.5 and 0.625 s
    button(0, 10, false);
    button(0, 19, true);   // select in between
    button(0, 19, false);
    button(0, 10, true);
    button(0, 10, false);
    const Deliveries downs = eventsOf(gevt_Down);
    // One press, two repeats and the later press make four. The Select in between carries 0 itself
    // and sets the count back, so the last Down starts at 0 again.
    ASSERT_EQ(downs.size(), 4u);
    EXPECT_EQ(downs[0].integer, 0);
    EXPECT_EQ(downs[1].integer, 1);
    EXPECT_EQ(downs[2].integer, 2);
    EXPECT_EQ(downs[3].integer, 0) << "another action restarts the count";
    ASSERT_EQ(eventsOf(gevt_Select).size(), 1u);
    EXPECT_EQ(eventsOf(gevt_Select)[0].integer, 0);
}

TEST_F(GuiManagerTest, ControllerCountChangeTellsEveryoneThenTheUnpluggedSlotsAndUnmapsThem)
{
    manager.createScreen(true);
    manager.controllerMap.mapController(0, true);
    manager.controllerMap.mapController(1, true);
    ASSERT_EQ(manager.controllerMap.mappedCount, 2);
    manager.events.clear();
    // One pad is left, and the mask names port 0 only, so the pad in slot 1 is gone.
    padCount(1, 0x1);
    // The first event is the broadcast, with controller -1 and the new count 1 as its integer. The
    // second goes to slot 1 alone, with the same count.
    EXPECT_EQ(eventsOf(gevt_ControlChange), (Deliveries{{"screen0", gevt_ControlChange, -1, 1, 0.0f},
                                                        {"screen0", gevt_ControlChange, 1, 1, 0.0f}}));
    EXPECT_EQ(manager.controllerMap.mappedCount, 1);
    EXPECT_EQ(manager.controllerMap.getPhysicalController(0), 0) << "port 0 keeps its slot";

    // Unmapped slots are not walked: nothing mapped sends only the broadcast.
    manager.controllerMap.removeController(0);
    manager.events.clear();
    padCount(0, 0);
    EXPECT_EQ(eventsOf(gevt_ControlChange), (Deliveries{{"screen0", gevt_ControlChange, -1, 0, 0.0f}}));
}

TEST_F(GuiManagerTest, BlockingBitsConsumeAtTheEventManagerAfterTheGuiRoutedTheEvent)
{
    manager.createScreen(true);
    RecordingPopup popup("popup", manager.log, manager.events);
    popup.give();
    // The popup lets the event through, so the routing reaches both it and the screen.
    popup.passEvents = true;
    popup.show();
    menutest::CountingHandler later;
    // It has the GUI's priority and is added after it, so it sees only what the manager did not
    // consume.
    gEventManager->addHandler(&later, false, GuiManager::kEventPriority);
    padCount(1, 1);
    later.seen.clear();
    manager.events.clear();

    // Blocking does not stop the GUI's own routing: popup and screen both get the Select, and only
    // handlers after the manager miss it.
    manager.setEventBlocking(GuiManager::kBlockOneAction);
    button(0, 19, true);
    EXPECT_EQ(manager.events, (Deliveries{{"popup", gevt_Select, 0, 0, 0.0f}, {"screen0", gevt_Select, 0, 0, 0.0f}}));
    EXPECT_TRUE(later.seen.empty()) << "consumed";
    EXPECT_EQ(manager.getEventBlocking(), 0u) << "the one-shot bit clears itself";
    button(0, 19, false);
    button(0, 19, true);
    EXPECT_EQ(later.seen.size(), 2u) << "release and the next press pass";

    manager.setEventBlocking(GuiManager::kBlockActions);
    later.seen.clear();
    // The button is still down from the last press, so each round starts with its release. Three
    // releases get through and three presses do not.
    for (int i = 0; i < 3; ++i) {
        button(0, 19, false);
        button(0, 19, true);
    }
    EXPECT_EQ(later.seen.size(), 3u) << "releases pass, every press is held back";
    manager.clearEventBlocking(GuiManager::kBlockActions);
    button(0, 19, false);
    button(0, 19, true);
    // The three from before plus one release and one press.
    EXPECT_EQ(later.seen.size(), 5u);
    // The handler is a local, so the event manager must let go of it before the test ends.
    gEventManager->removeHandler(&later);

    struct Bits {
        uint32_t once, held;
        std::function<bool()> send;
    };
    const Bits kinds[] = {
        {GuiManager::kBlockOnePointer, GuiManager::kBlockPointer,
         [&] { return manager.onPointerEvent(0, MenuEventHandler::kPointerMove, 3, 4); }},
        {GuiManager::kBlockOneKey, GuiManager::kBlockKeys,
         [&] { return manager.onKeyEvent(0, MenuEventHandler::kKeyEvent, 0x41, true); }},
    };
    // These calls skip the event manager and read the answer directly: false means consumed, true
    // means passed on. The one-shot bit stops a single event, the held bit stops them until it is
    // cleared.
    for (const Bits& k : kinds) {
        manager.setEventBlocking(k.once);
        EXPECT_FALSE(k.send());
        EXPECT_TRUE(k.send()) << "one event only";
        manager.setEventBlocking(k.held);
        EXPECT_FALSE(k.send());
        EXPECT_FALSE(k.send());
        manager.clearEventBlocking(k.held);
        EXPECT_TRUE(k.send());
    }
}

TEST_F(GuiManagerTest, APointerEventOrKeyTheGuiConsumedDoesNotReachTheGame)
{
    manager.createScreen(true);
    menutest::CountingHandler game;  // the game's handler, behind the GUI
    // One step behind the manager in priority, so what this handler sees is what the GUI let
    // through.
    gEventManager->addHandler(&game, false, GuiManager::kEventPriority + 1);
    const struct {
        const char* name;
        uint32_t once;
        PEvent event;
        int guiEvent;
    } cases[] = {
        {"click", GuiManager::kBlockOnePointer, PEvent::mouseButton(0, 0, true), 0x400},
        {"move", GuiManager::kBlockOnePointer, PEvent::pointerPosition(0, false, 30, 40), 0x200},
        {"key", GuiManager::kBlockOneKey, PEvent::key(true, 65, 0, 'a', 0), 0x800},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        manager.events.clear();
        game.seen.clear();
        manager.setEventBlocking(c.once);
        // The same event is posted twice: the first meets the one-shot bit, the second finds it
        // already cleared. The GUI routes both.
        post(c.event);
        EXPECT_EQ(eventsOf(c.guiEvent).size(), 1u) << "the GUI routed it";
        EXPECT_TRUE(game.seen.empty()) << "consumed";
        post(c.event);
        EXPECT_EQ(eventsOf(c.guiEvent).size(), 2u);
        EXPECT_EQ(game.seen, (std::vector<int>{c.event.type})) << "the next one passes";
    }
    gEventManager->removeHandler(&game);
}

TEST_F(GuiManagerTest, PointerAndKeyEventsCarryTheirValues)
{
    manager.createScreen(true);
    // A move carries x as the integer and y as the float; a button event carries the button and
    // then its state in the same two fields.
    manager.onPointerEvent(1, MenuEventHandler::kPointerMove, 320, 200);
    manager.onPointerEvent(1, MenuEventHandler::kPointerButton, 2, 1);
    // An unknown kind of pointer event sends nothing, so the list below has three entries.
    manager.onPointerEvent(1, 99, 2, 1);
    // The key value arrives whole, high bits included, and a released key gives 0 as the float.
    manager.onKeyEvent(7, MenuEventHandler::kKeyEvent, 0x07004100, false);
    EXPECT_EQ(manager.events, (Deliveries{{"screen0", 0x200, 1, 320, 200.0f},
                                          {"screen0", 0x400, 1, 2, 1.0f},
                                          {"screen0", 0x800, 7, 0x07004100, 0.0f}}));
}

TEST_F(GuiManagerTest, AShownDefaultPopupPassesOnlyControlChangeToTheScreen)
{
    manager.createScreen(true);
    RecordingPopup popup("popup", manager.log, manager.events);
    // Having an interface is not enough to be asked; the popup must also be shown.
    popup.give();
    manager.onMenuAction(0, 5);
    EXPECT_EQ(manager.events, (Deliveries{{"screen0", gevt_Select, 0, 0, 0.0f}})) << "hidden: not asked";
    popup.show();
    manager.events.clear();
    manager.onMenuAction(0, 5);
    manager.onMenuAction(0, 1);
    // Even a popup that keeps other events lets this one go on, so it is the only event here that
    // both receive.
    manager.dispatchGuiEvent(-1, gevt_ControlChange, 2, 0.0f);
    EXPECT_EQ(manager.events, (Deliveries{{"popup", gevt_Select, 0, 0, 0.0f},
                                          {"popup", gevt_Up, 0, 0, 0.0f},
                                          {"popup", gevt_ControlChange, -1, 2, 0.0f},
                                          {"screen0", gevt_ControlChange, -1, 2, 0.0f}}));
}

TEST_F(GuiManagerTest, UpdateOrderAndAPopupTakingTheUpdate)
{
    manager.createScreen(true);
    manager.createScreen(false);
    RecordingPopup first("first", manager.log, manager.events), second("second", manager.log, manager.events);
    first.give();
    second.give();
    // Nothing to run: each ends at its first step.
    manager.adoptCoRoutine(std::make_unique<GuiCoRoutine>("a", nullptr));
    // Without a script a co-routine ends at its first step, so the count shows whether the manager
    // stepped it.
    manager.adoptCoRoutine(std::make_unique<GuiCoRoutine>("b", nullptr));
    manager.update(0.01f);
    EXPECT_EQ(manager.log, (Lines{"update first", "update second", "update screen1", "update screen0"}))
        << "popups in order, screens last to first";
    EXPECT_EQ(manager.getCoRoutineCount(), 0) << "a co-routine ending its step is deleted";

    // The first popup now claims the update, and the second popup is not reached either. The count
    // of 1 below shows that "c" was not stepped.
    first.takeUpdate = true;
    manager.adoptCoRoutine(std::make_unique<GuiCoRoutine>("c", nullptr));
    manager.log.clear();
    manager.update(0.01f);
    EXPECT_EQ(manager.log, (Lines{"update first"})) << "taken: no screens, no co-routines this frame";
    EXPECT_EQ(manager.getCoRoutineCount(), 1);
}

TEST_F(GuiManagerTest, WithoutScreensPopupsCoRoutinesAndTheCameraStillRun)
{
    RecordingPopup popup("popup", manager.log, manager.events);
    popup.give();
    manager.adoptCoRoutine(std::make_unique<GuiCoRoutine>("c", nullptr));
    // The failed install returns null and adds nothing, so "c" is the only co-routine in the list.
    EXPECT_EQ(manager.installCoRoutine("Mod", "fn", nullptr, 0), nullptr) << "no such module";
    // Nothing below reads the camera; the update only has to get through a newly switched mode
    // with no screen present.
    manager.setCameraMode(GuiCamController::kFree, 0.0f);
    manager.update(0.5f);
    EXPECT_EQ(manager.log, (Lines{"update popup"}));
    EXPECT_EQ(manager.getCoRoutineCount(), 0) << "stepped";
    manager.log.clear();
    manager.draw();
    EXPECT_TRUE(manager.log.empty()) << "no device, nothing drawn";
}

TEST_F(GuiManagerTest, NothingUpdatesBeforeInit)
{
    // A second manager without init(), beside the fixture's own, which stays the global one.
    TestManager fresh;
    // With a screen present, an update that did run would leave a line in the log.
    fresh.createScreen(true);
    fresh.update(0.1f);
    EXPECT_TRUE(fresh.log.empty());
    EXPECT_EQ(fresh.isWidescreen(), 0);
    EXPECT_EQ(fresh.getCurrentPreset(), nullptr) << "no preset before the first display mode";
    EXPECT_EQ(fresh.getPopupViewport()[0], 0);
    EXPECT_EQ(fresh.getPopupViewport()[1], 0);
    EXPECT_EQ(fresh.getDisplayFamily(), GuiManager::kNoFamily);
    EXPECT_EQ(fresh.getCameraMode(), GuiCamController::kNone);
}

TEST_F(GuiManagerTest, ShownPopupsMoveForwardAndPairsThatDoNotSortKeepTheirOrder)
{
    RecordingPopup lower("lower", manager.log, manager.events), upper("upper", manager.log, manager.events);
    // upper's layer is in lower's above mask: upper serves first and draws on top.
    lower.layerMask = 0x1;
    // lower's above mask 0x2 shares a bit with upper's layer 0x2, so upper has to come first
    // although it was registered second.
    lower.aboveMask = 0x2;
    upper.layerMask = 0x2;
    lower.give();
    upper.give();
    lower.show();
    upper.show();
    // The order is brought up to date by update(), not read right after show(); a step of 0 does
    // this without time passing.
    manager.update(0.0f);
    EXPECT_EQ(indexOf(upper), 0);
    EXPECT_EQ(indexOf(lower), 1);

    RecordingPopup cursor("cursor", manager.log, manager.events), status("status", manager.log, manager.events),
        third("third", manager.log, manager.events);
    cursor.layerMask = 0x80000000u;
    status.layerMask = 0x2;
    // Mask 0x1 shares no bit with the cursor's layer 0x80000000, so this mask gives no reason for
    // the pair to change places.
    status.aboveMask = 0x1;
    // Hidden popups give way to shown ones, which leaves places 0 and 1 to the cursor and the
    // status popup.
    upper.hide();
    lower.hide();
    cursor.give();
    status.give();
    third.give();
    cursor.show();
    status.show();
    manager.update(0.0f);
    // Which of the two comes first is not laid down; the test only asks that their places stay as
    // they are now.
    const int cursorAt = indexOf(cursor), statusAt = indexOf(status);
    ASSERT_LT(cursorAt, 2);
    ASSERT_LT(statusAt, 2);
    // Each show and each hide re-sorts: the pair must hold at both, since a swap at the
    // show and another at the hide would cancel out.
    for (int i = 0; i < 10; ++i) {
        for (const bool shown : {true, false}) {
            if (shown)
                third.show();
            else
                third.hide();
            manager.update(0.0f);
            EXPECT_EQ(indexOf(cursor), cursorAt) << "round " << i << (shown ? " shown" : " hidden");
            EXPECT_EQ(indexOf(status), statusAt) << "round " << i << (shown ? " shown" : " hidden");
        }
        EXPECT_EQ(indexOf(third), 2) << "round " << i << ": the third waits behind the pair";
    }
}

TEST_F(GuiManagerTest, TheRegistryHoldsEightPopupsAndRefusesANinthWithOneReport)
{
    // The hook has no captures, so it can only count in a static variable. The reset keeps a
    // repeated run in one process from adding to the old count.
    static int reports = 0;
    reports = 0;
    const AssertionHandler::Hook previous = gAssertionHandler.setHook([](const char*) {
        ++reports;
        return 2;
    });
    // Owned through pointers, so the popups stay at the same address while the vector grows and
    // the registry keeps pointing at them.
    std::vector<std::unique_ptr<RecordingPopup>> popups;
    for (int i = 0; i < 10; ++i) {
        popups.push_back(std::make_unique<RecordingPopup>("p" + std::to_string(i), manager.log, manager.events));
        popups.back()->give();
    }
    // The hook is global, so the previous one goes back as soon as the popups have been given.
    gAssertionHandler.setHook(previous);
    // p0 to p7 fill the eight places; p8 and p9 are both refused, yet there is a single report.
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(manager.getPopupCount(), GuiManager::kMaxPopups);
    EXPECT_EQ(manager.registerPopup(popups[3].get()), 3) << "a registered popup answers its index";
    manager.unregisterPopup(popups[3].get());
    // Removal fills the gap with the last entry instead of moving the rest down: p7 goes from
    // index 7 to 3, so registry order is not kept.
    EXPECT_EQ(manager.getPopup(3), popups[7].get()) << "the last takes its place";
    EXPECT_EQ(manager.getPopupCount(), 7);
    manager.unloadPopups();
    EXPECT_EQ(manager.getPopupCount(), 0);
    // The popup object itself lives on after unloading, without an interface and no longer allowed
    // to show.
    EXPECT_FALSE(popups[0]->isAllowed());
    EXPECT_EQ(popups[0]->getInterface(), nullptr);
}

TEST_F(GuiManagerTest, DisplayPresetsFollowTheFamilyTheWindowAndTheBackBuffer)
{
    EXPECT_EQ(manager.getDisplayFamily(), kGuiPCFamily) << "init chooses the computer family";
    struct Client {
        int width, height, wide;
    };
    // The client's shape decides: 1680 / 1050 = 1.6 counts as wide, 1600 / 1200 = 1.33 does not.
    // 1024 x 768 comes last, because the next loop expects that layout to remain.
    for (const Client c : {Client{1920, 1080, 1}, Client{1680, 1050, 1}, Client{1600, 1200, 0}, Client{1024, 768, 0}}) {
        manager.clientWidth = c.width;
        manager.clientHeight = c.height;
        manager.applyDisplayMode(0);
        EXPECT_EQ(manager.isWidescreen(), c.wide) << c.width << " x " << c.height;
        const GuiDisplayPreset& p = *manager.getCurrentPreset();
        EXPECT_STREQ(p.name, "Custom");
        EXPECT_EQ(p.width, 1280) << "the back buffer's size, whatever the client";
        EXPECT_EQ(p.height, 720);
        // The aspect is height over width, 720 / 1280, and does not follow the client.
        EXPECT_FLOAT_EQ(p.aspect, 0.5625f);
        // The layout follows the client while the pixel size follows the back buffer, so the two
        // can differ.
        EXPECT_EQ(p.layoutWidth, float(c.width));
    }
    // Minimised (any side 0): the preset stays, layout and widescreen flag too.
    struct Sizes {
        int backWidth, backHeight, clientWidth, clientHeight;
    };
    // Each of the four sides is 0 in one case. Neither the device reset nor a direct
    // applyDisplayMode may let that 0 into the preset.
    for (const Sizes z : {Sizes{1280, 720, 0, 768}, Sizes{1280, 720, 1024, 0}, Sizes{0, 720, 1024, 768},
                          Sizes{1280, 0, 1024, 768}}) {
        manager.backWidth = z.backWidth;
        manager.backHeight = z.backHeight;
        manager.clientWidth = z.clientWidth;
        manager.clientHeight = z.clientHeight;
        manager.handleEvent(PEvent{kEventDeviceReset});
        manager.applyDisplayMode(0);
        const GuiDisplayPreset& p = *manager.getCurrentPreset();
        const std::string sizes = std::to_string(z.backWidth) + " x " + std::to_string(z.backHeight) + ", " +
                                  std::to_string(z.clientWidth) + " x " + std::to_string(z.clientHeight);
        EXPECT_EQ(p.width, 1280) << sizes;
        EXPECT_EQ(p.height, 720) << sizes;
        EXPECT_EQ(p.layoutWidth, 1024.0f) << sizes;
        EXPECT_EQ(p.layoutHeight, 768.0f) << sizes;
        EXPECT_EQ(manager.isWidescreen(), 0) << sizes;
    }
    // Usable sizes return before the table rows, so that the 0 from the last case does not carry
    // over.
    manager.backWidth = 1280;
    manager.backHeight = 720;
    manager.clientWidth = 1024;
    manager.clientHeight = 768;

    struct Row {
        int family, index;
        const char* name;
        float layoutWidth, layoutHeight;
        int wide;
    };
    // Rows outside a family's range are accepted, below it (-1) as well as above it (9), and still
    // give a row of that family.
    const Row rows[] = {
        {0, -1, "NTSC 640x448", 640.0f, 448.0f, 0},
        {0, 1, "NTSC 640x448 16:9", 853.0f, 448.0f, 1},
        {5, 1, "NTSC 640x480 16:9", 853.3333f, 480.0f, 1},
        {3, 0, "480x272", 480.0f, 272.00018f, 0},
        {5, 9, "NTSC 640x480", 640.0f, 480.0f, 0},   // past the last row: the last
    };
    for (const Row& r : rows) {
        manager.setDisplayFamily(r.family);
        manager.applyDisplayMode(r.index);
        const GuiDisplayPreset& p = *manager.getCurrentPreset();
        EXPECT_STREQ(p.name, r.name) << r.family << "/" << r.index;
        EXPECT_NEAR(p.layoutWidth, r.layoutWidth, 1e-3) << r.name;
        EXPECT_NEAR(p.layoutHeight, r.layoutHeight, 1e-4) << r.name;
        EXPECT_EQ(manager.isWidescreen(), r.wide) << r.name;
        EXPECT_EQ(manager.getPopupViewport()[0], p.width);
        EXPECT_EQ(manager.getPopupViewport()[1], p.height);
        // The 2D view maps the layout rectangle onto the whole viewport.
        const Matrix44& m = manager.get2DView().projection();
        // The horizontal scale is 2 / layoutWidth, since the target range from -1 to 1 is 2 wide:
        // 640 units at 0.003125 give 2. The vertical one is negative because layout y grows
        // downwards.
        EXPECT_NEAR(m.m[0][0] * p.layoutWidth, 2.0f, 1e-5) << r.name;
        EXPECT_NEAR(m.m[1][1] * p.layoutHeight, -2.0f, 1e-5) << r.name;
        // The viewport is in the preset's pixels, not in layout units: a layout of 853 units does
        // not widen it.
        EXPECT_EQ(manager.get2DView().viewport().width, uint32_t(p.width));
    }
}

TEST_F(GuiManagerTest, TheDefault3DViewFollowsThePresetAndTheBackBuffer)
{
    manager.setDisplayFamily(4);   // 1280 x 720
    // Narrower but taller than the preset, so width is clamped, min(1280, 1000), and height is
    // not, min(720, 2000).
    manager.backWidth = 1000;
    manager.backHeight = 2000;
    GrView view;
    manager.layoutDefault3DView(view);
    EXPECT_EQ(view.viewport().width, 1000u) << "clamped to the back buffer";
    EXPECT_EQ(view.viewport().height, 720u);
    EXPECT_FLOAT_EQ(view.fieldOfView(), GuiManager::kFieldOfView);
    EXPECT_FLOAT_EQ(view.nearZ(), 1.0f);
    EXPECT_FLOAT_EQ(view.farZ(), 10000.0f);
    // Still the preset's 720 / 1280; the clamped viewport would give 0.72.
    EXPECT_FLOAT_EQ(view.aspect(), 0.5625f);
    // Row 3 holds the position, row 2 the viewing direction and row 1 the up vector.
    const XForm3& camera = view.cameraMatrix();
    EXPECT_NEAR(camera.row[3].y, -1.0f, 1e-6) << "the eye at (0, -1, 0)";
    EXPECT_NEAR(camera.row[2].y, 1.0f, 1e-6) << "looking along +Y";
    EXPECT_NEAR(camera.row[1].z, 1.0f, 1e-6) << "up +Z";

    RecordingPopup popup("popup", manager.log, manager.events);
    popup.give();
    manager.layoutPopup(popup);
    ASSERT_NE(popup.view(), nullptr);
    // Changing the family is enough to lay the camera's view out anew; 480 fits in the back
    // buffer, so nothing is clamped.
    manager.setDisplayFamily(3);   // 480 x 272: popups and the camera are laid out again
    EXPECT_EQ(manager.getCamController()->getView().viewport().width, 480u);
}

TEST_F(GuiManagerTest, RandomNumbersFromTheSeededGenerator)
{
    // A new manager has drawn no numbers yet, so the first two results depend on the default seed
    // alone.
    TestManager fresh;
    EXPECT_EQ(fresh.rand(), 61790);
    EXPECT_EQ(fresh.rand(), 64022);
    for (int i = 0; i < 1000; ++i) {
        const float f = fresh.frand();
        EXPECT_GE(f, 0.0f);
        EXPECT_LT(f, 1.0f);
    }
    AdditiveRandom& generator = fresh.randomGenerator();
    // Makes the next sum 0xFFFFFFFF + 0, the largest 32-bit value. Converted to float it would
    // round up to 2^32 and give exactly 1.0, so frand() has to stay at 0.99999994, the last float
    // below 1.
    generator.w[generator.i] = 0xFFFFFFFFu;
    generator.w[generator.j] = 0;
    EXPECT_EQ(fresh.frand(), 0.99999994f);
    // Seeding again with the same number must start the same sequence over.
    fresh.srand(7);
    const int first = fresh.rand();
    fresh.srand(7);
    EXPECT_EQ(fresh.rand(), first);
    EXPECT_STREQ(fresh.getControllerName(2), "X");
}

TEST_F(GuiManagerTest, LanguageChangeReachesScreenInterfacesButNotAShownPopups)
{
    // Logs the display notice with its own name, so the test can see who got it and in which
    // order.
    class Interface : public GuiInterface {
    public:
        explicit Interface(std::vector<std::string>& log) : log_(log) {}
        void onDisplayChange(int value) override
        {
            log_.push_back(std::string(getName()) + " display " + std::to_string(value));
        }

    private:
        std::vector<std::string>& log_;
    };
    GuiScreen* const screen = manager.createScreen(true);
    auto* a = new Interface(manager.log);
    auto* b = new Interface(manager.log);
    auto* popupUi = new Interface(manager.log);
    a->setName("a");
    b->setName("b");
    popupUi->setName("popupUi");
    for (GuiInterface* ui : {static_cast<GuiInterface*>(a), static_cast<GuiInterface*>(b), static_cast<GuiInterface*>(popupUi)})
        ui->setScript(std::make_unique<GuiScript>());
    screen->addInterface(a, true);
    screen->addInterface(b, true);
    screen->addInterface(popupUi, false);
    RecordingPopup popup("popup", manager.log, manager.events);
    // The interface now belongs to a shown popup as well as to the screen, and that is what keeps
    // the language event from it.
    popup.give(popupUi);
    popup.show();
    manager.recordObjects = true;
    // Nothing is announced when the value changes; the next update compares it with the language
    // it knew and tells the interfaces.
    manager.language = 3;
    manager.log.clear();
    manager.events.clear();
    manager.update(0.0f);
    EXPECT_EQ(eventsOf(gevt_LanguageChanged), (Deliveries{{"a", gevt_LanguageChanged, -1, 3, 0.0f},
                                                          {"b", gevt_LanguageChanged, -1, 3, 0.0f}}));
    // The display notices come ahead of the lines the update itself logs, so only the first two
    // entries are compared.
    EXPECT_EQ(std::vector<std::string>(manager.log.begin(), manager.log.begin() + 2),
              (Lines{"a display 0", "b display 0"}));
    manager.events.clear();
    manager.update(0.0f);
    EXPECT_TRUE(eventsOf(gevt_LanguageChanged).empty()) << "once per change";
    // The popup gives the interface up first, then the screen removes it, so neither still refers
    // to it when the popup goes out of scope.
    popup.unload();
    screen->removeInterface(popupUi);
}

TEST_F(GuiManagerTest, RemovingAControllerMovesTheFocusSlotsDown)
{
    GuiScreen* const screen = manager.createScreen(true);
    auto* ui = new GuiInterface();
    screen->addInterface(ui, true);
    // Every loaded interface moves, an inactive screen's too.
    auto* other = new GuiInterface();
    manager.createScreen(false)->addInterface(other, false);
    GuiObject objects[4];
    // Puts ports 0 to 3 back into slots 0 to 3 and gives each slot its own object, in both
    // interfaces, so that a shifted focus can be recognised.
    const auto fill = [&] {
        manager.controllerMap.resetMapping();
        for (int port = 0; port < 4; ++port)
            manager.controllerMap.mapController(port, true);
        for (int slot = 0; slot < 4; ++slot) {
            ui->setFocus(slot, &objects[slot], false);
            other->setFocus(slot, &objects[slot], false);
        }
    };
    fill();
    // Slot 1 goes, so objects[2] moves from slot 2 to 1 and objects[3] from slot 3 to 2. Nothing
    // is left for slot 3, which becomes null.
    manager.removeController(1);
    for (GuiInterface* each : {ui, other}) {
        EXPECT_EQ(each->getFocus(0), &objects[0]);
        EXPECT_EQ(each->getFocus(1), &objects[2]);
        EXPECT_EQ(each->getFocus(2), &objects[3]);
        EXPECT_EQ(each->getFocus(3), nullptr);
    }
    EXPECT_EQ(manager.controllerMap.mappedCount, 3);

    fill();
    manager.removeController(3);
    EXPECT_EQ(ui->getFocus(2), &objects[2]);
    // No slot lies above the last one, so nothing moves down; unlike the case above, the slot does
    // not end up null.
    EXPECT_EQ(ui->getFocus(3), ui) << "the last slot takes the interface itself";
    EXPECT_EQ(other->getFocus(3), other);

    fill();
    manager.controllerMap.lockMapping();
    manager.removeController(0);
    EXPECT_EQ(ui->getFocus(0), &objects[0]) << "a locked map changes nothing";
    // Slots outside the range, below or above, only have to be ignored.
    manager.removeController(-5);
    manager.removeController(200);
    // Slots run from 0 to 3, so 4 and -1 are the nearest wrong ones on either side.
    EXPECT_EQ(manager.getController(4), nullptr);
    EXPECT_EQ(manager.getController(-1), nullptr);
    manager.controllerMap.resetMapping();
}

TEST_F(GuiManagerTest, AScreenDestroyedInsideItsOwnUpdateLeavesTheListAtOnce)
{
    manager.createScreen(true);
    auto* doomed = manager.screen(0);
    manager.createScreen(false);
    doomed->addInterface(new GuiInterface(), true);
    int countInside = -1;
    // The hook runs inside the screen's own update, while the manager is still walking its
    // screens.
    doomed->onUpdate = [&] {
        manager.destroyScreen(doomed);
        // A search for null must find nothing; if it did, the count would start at -2 and the
        // check below would fail.
        countInside = manager.findScreen(nullptr) ? -2 : 0;
        for (int i = 0; i < manager.getScreenCount(); ++i)
            countInside += manager.getScreen(i) ? 1 : 0;
    };
    manager.update(0.01f);
    // Only the other screen is left, and no null entry stays behind in the list.
    EXPECT_EQ(countInside, 1);
    EXPECT_EQ(manager.getScreenCount(), 1);
    EXPECT_EQ(manager.getActiveScreen(), nullptr) << "it was the active one";
    manager.update(0.01f);
    // The first update reaches screen1 and then the doomed screen0; the second finds screen1
    // alone.
    EXPECT_EQ(manager.log, (Lines{"update screen1", "update screen0", "update screen1"}));
}

TEST_F(GuiManagerTest, AScreenDestroyedWhileAnEventReachesItGoesAfterTheRouting)
{
    GuiScreen* const doomed = manager.createScreen(true);
    doomed->addInterface(new GuiInterface(), true);
    // The screen is still needed when this hook returns, so its destruction has to wait until the
    // routing is over.
    manager.screen(0)->onEvent = [&] { manager.destroyScreen(doomed); };
    manager.onMenuAction(0, 5);   // the screen goes on handling the event after its hook
    EXPECT_EQ(manager.getScreenCount(), 0);
    EXPECT_EQ(manager.getActiveScreen(), nullptr);
    manager.events.clear();
    // With no screen left, the same action is accepted and reaches nobody.
    manager.onMenuAction(0, 5);
    EXPECT_TRUE(manager.events.empty());
}

TEST_F(GuiManagerTest, APopupUnloadedDuringAWalkIsSkippedAndTheOthersAreStillServed)
{
    // Three shown popups a, b, c; during its turn a unloads itself or c. Walking the live
    // registry would skip c (moved into a's slot) or still serve the unloaded one.
    struct Case {
        bool route;   // else update
        int gone;     // the popup a unloads
        Lines served;
    };
    const Case cases[] = {
        {false, 0, {"a", "b", "c"}},
        {false, 2, {"a", "b"}},
        {true, 0, {"a", "b", "c"}},
        {true, 2, {"a", "b"}},
    };
    for (const Case& k : cases) {
        std::vector<std::unique_ptr<RecordingPopup>> popups;
        for (const char* name : {"a", "b", "c"}) {
            popups.push_back(std::make_unique<RecordingPopup>(name, manager.log, manager.events));
            popups.back()->give();
            popups.back()->passEvents = true;
            popups.back()->show();
        }
        // Sorting now keeps a first sort in the measured step from changing the order.
        manager.update(0.0f);   // sorted once: the three keep their order
        ASSERT_EQ(indexOf(*popups[2]), 2);
        RecordingPopup& gone = *popups[size_t(k.gone)];
        (k.route ? popups[0]->onEvent : popups[0]->onUpdate) = [&gone] { gone.unload(); };
        manager.log.clear();
        manager.events.clear();
        Lines served;
        if (k.route) {
            // No screen exists in this test, so the recorded deliveries come from popups alone.
            manager.dispatchGuiEvent(0, gevt_Select, 0, 0.0f);
            for (const Delivery& d : manager.events)
                served.push_back(d.who);
        } else {
            manager.update(0.0f);
            // The log line "update a" is cut down to "a", so both kinds of walk compare with the
            // same list.
            for (const std::string& line : manager.log)
                served.push_back(line.substr(std::string("update ").size()));
        }
        // When a unloads itself, it has already been served and b and c still follow. When it
        // unloads c, that popup goes before its turn and is left out.
        EXPECT_EQ(served, k.served) << (k.route ? "route" : "update") << ", a unloads " << k.gone;
        EXPECT_EQ(manager.getPopupCount(), 2);
    }
}

TEST_F(GuiManagerTest, InitAfterShutdownResetsTheCameraAndShutdownEmptiesTheGui)
{
    manager.createScreen(true)->addInterface(new GuiInterface(), true);
    manager.adoptCoRoutine(std::make_unique<GuiCoRoutine>("c", nullptr));
    // The address is kept to show that the later init() uses the same controller again.
    GuiCamController* const camera = manager.getCamController();
    manager.setCameraMode(GuiCamController::kTrack, 0.0f);
    manager.shutdown();
    EXPECT_FALSE(manager.isInitialized());
    EXPECT_EQ(manager.getScreenCount(), 0);
    EXPECT_EQ(manager.getActiveScreen(), nullptr);
    EXPECT_EQ(manager.getCoRoutineCount(), 0);
    EXPECT_EQ(manager.getAssetProvider(), nullptr);
    EXPECT_FALSE(manager.isAttached());
    EXPECT_EQ(guiPopupHost(), nullptr);
    // Changes the mode while the manager is shut down, so that kFixed below can only come from the
    // reset in init().
    manager.setCameraMode(GuiCamController::kTrack, 0.0f);
    manager.init();
    EXPECT_EQ(manager.getCamController(), camera) << "the controller is kept";
    EXPECT_EQ(manager.getCameraMode(), GuiCamController::kFixed) << "and reset";
    EXPECT_TRUE(manager.isAttached());
    EXPECT_EQ(guiPopupHost(), &manager);
}

TEST_F(GuiManagerTest, CameraModesSwitchOnceAndRememberThePrevious)
{
    manager.setCameraMode(GuiCamController::kFree, 0.5f);
    EXPECT_EQ(manager.getCameraMode(), GuiCamController::kFree);
    EXPECT_EQ(manager.getCamController()->getPreviousMode(), GuiCamController::kFixed);
    manager.setCameraMode(GuiCamController::kFree, 0.0f);
    // Had the repeated call counted as a switch, the previous mode would now be kFree.
    EXPECT_EQ(manager.getCamController()->getPreviousMode(), GuiCamController::kFixed) << "no change the second time";
    // Resetting the fixed camera touches neither the current mode nor the previous one, even while
    // another mode is active.
    manager.getCamController()->resetFixedCamera();
    EXPECT_EQ(manager.getCameraMode(), GuiCamController::kFree);
    EXPECT_EQ(manager.getCamController()->getPreviousMode(), GuiCamController::kFixed);
}

TEST_F(GuiManagerTest, PickingStopsAtTheFirstShownPopupWithAnInterface)
{
    // A popup whose pick answers an object, to see which popups are asked.
    class PickingPopup : public RecordingPopup {
    public:
        using RecordingPopup::RecordingPopup;
        GuiObject* pickObject(float x, float y, uint32_t mask, int* part, Point3* point, bool* pass) override
        {
            ++asked;
            // With an answer set, the pass flag is cleared and the object returned, which ends the
            // search at this popup; otherwise the base class decides.
            if (answer) {
                *pass = false;
                return answer;
            }
            return GuiPopup::pickObject(x, y, mask, part, point, pass);
        }
        GuiObject* answer = nullptr;
        int asked = 0;
    };
    PickingPopup bare("bare", manager.log, manager.events), hit("hit", manager.log, manager.events),
        last("last", manager.log, manager.events);
    // Registered by hand, because give() would bring an interface with it and this popup must have
    // none.
    manager.registerPopup(&bare);   // no interface: passes through
    hit.give();
    last.give();
    GuiObject object;
    bare.show();
    hit.show();
    last.show();
    // No object is hit, yet the popup's interface still ends the search, so the popup after it is
    // never asked.
    EXPECT_EQ(manager.pickObject(1.0f, 2.0f, 0xFF), nullptr) << "a shown interface ends the search";
    EXPECT_EQ(last.asked, 0);
    hit.answer = &object;
    EXPECT_EQ(manager.pickObject(1.0f, 2.0f, 0xFF), &object);
    // Asked once in each of the two picks, and both times the search went on past it.
    EXPECT_EQ(bare.asked, 2);
    hit.hide();
    last.hide();
    // Only the popup without an interface is still shown, so the search goes on to the screens, of
    // which there are none.
    EXPECT_EQ(manager.pickObject(1.0f, 2.0f, 0xFF), nullptr) << "no focused interface";
    // Undone by hand as well, before the local popup goes out of scope.
    manager.unregisterPopup(&bare);
}

TEST_F(GuiManagerTest, AFamilyOutsideTheTableIsIgnored)
{
    const GuiDisplayPreset* const before = manager.getCurrentPreset();
    // One below the first family, one past the last, and one far outside. The preset pointer is
    // compared too, so a refused family must not select another preset.
    for (int family : {-1, 6, 99}) {
        manager.setDisplayFamily(family);
        EXPECT_EQ(manager.getDisplayFamily(), kGuiPCFamily) << family;
        EXPECT_EQ(manager.getCurrentPreset(), before);
    }
}

} // namespace
