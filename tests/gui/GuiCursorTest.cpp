/*
 * Drives the global gGuiCursor through a manager's updates and checks where its pointers go, what
 * they pick and when the system pointer shows. The fixture puts its own manager and controller
 * pack into the globals, and the manager builds the cursor's interface in code instead of reading
 * it. Input comes in as stick values in a controller state or as posted mouse events, takes effect
 * in the next update, and is read back from the cursor, from a popup that records events, or from
 * the pack's list of visibility calls. A separate test at the end maps event ids to menu actions
 * for mouse buttons and keys.
 */
#include "gui/GuiCursor.h"

#include "Framework/ControllerPack.h"
#include "Framework/MenuControllerState.h"
#include "gui/Gui2D.h"
#include "gui/GuiControllerBinding.h"
#include "gui/GuiEvent.h"
#include "gui/GuiScreen.h"
#include "tests/gui/GuiLayoutTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using guitest::Delivery;
using guitest::LayoutTest;
using guitest::RecordingPopup;
using guitest::TestNode;

class TestPack : public ControllerPack {
public:
    bool poll(PEventSink&) override { return false; }
    bool init(WindowHandle) override { return true; }
    void setCursorVisible(bool visible) override { shown.push_back(visible); }
    bool isMouseCaptured() override { return captured; }
    // Holds the calls in order, so back() is what the latest update decided and the size tells how
    // often the manager asked.
    std::vector<bool> shown;
    bool captured = false;
};

// Hands out the cursor's interface built here: a mapped layer with "pointer0" and
// "pointer1", "arrow" and, when asked, a "-.2D.-" layer.
class CursorManager : public guitest::TestManager {
public:
    // Builds a new interface on each call, whatever the name, so a test can change withArea or
    // plainArea and load again after an unload.
    GuiInterface* loadInterface(const char* name) override
    {
        loaded.push_back(name);
        auto* ui = new GuiInterface();
        auto* layer = new Gui2D();
        layer->setOptions(Gui2D::kMapped);
        ui->insertChild(layer, nullptr, false);
        for (const char* pointer : {"pointer0", "pointer1", "arrow"}) {
            auto* node = new TestNode(pointer);
            layer->insertChild(node, nullptr, false);
        }
        if (withArea) {
            // The plain variant has the right name but the wrong type, so the cursor must check
            // that the object is a layer and not rely on finding the name.
            GuiObject* area = plainArea ? new GuiObject() : new Gui2D();
            if (!plainArea)
                static_cast<Gui2D*>(area)->setOptions(Gui2D::kMapped);
            area->setName("-.2D.-");
            ui->insertChild(area, nullptr, false);
        }
        return ui;
    }
    bool withArea = true;
    bool plainArea = false;   // "-.2D.-" is no layer
    std::vector<std::string> loaded;
};

class GuiCursorTest : public menutest::MenuInputTest {
protected:
    // The sizes are set before init and the display mode, as the layout comes from them. The
    // globals are replaced only after the base SetUp has run.
    void SetUp() override
    {
        MenuInputTest::SetUp();
        gGuiMgr = &manager;
        manager.backWidth = manager.clientWidth = 640;
        manager.backHeight = manager.clientHeight = 480;
        manager.init();
        manager.setDisplayFamily(5);
        manager.applyDisplayMode(1);
        gGuiCursor.pack = &pack;
    }
    // The cursor is unloaded while the manager it was loaded through is still in place; only then
    // are the pack and the manager put back.
    void TearDown() override
    {
        gGuiCursor.unload();
        gGuiCursor.pack = saved;
        manager.shutdown();
        gGuiMgr = savedManager_;
        MenuInputTest::TearDown();
    }
    // A popup below the cursor records the routed events.
    void watchEvents()
    {
        watcher.passEvents = true;
        watcher.give();
        watcher.show();
    }

    CursorManager manager;
    TestPack pack;
    // Read when the fixture is constructed, before SetUp overwrites the global; savedManager_
    // works the same way.
    ControllerPack* saved = gGuiCursor.pack;
    std::vector<std::string> log;
    std::vector<Delivery> events;
    // Declared after log and events because it is handed both, so it is also destroyed before
    // them.
    RecordingPopup watcher{"watcher", log, events};

private:
    GuiManager* savedManager_ = gGuiMgr;
};

TEST_F(GuiCursorTest, LoadBindsThePointersAndShowsSlotZero)
{
    gGuiCursor.load("cursor");
    ASSERT_TRUE(gGuiCursor.isInitialized());
    EXPECT_EQ(manager.loaded, (std::vector<std::string>{"cursor"}));
    EXPECT_STREQ(gGuiCursor.getPointerName(0), "pointer0");
    EXPECT_STREQ(gGuiCursor.getPointerName(1), "pointer1");
    // The interface has objects for pointer0 and pointer1 only, so slot 2 stays empty; "arrow" is
    // there but is bound only on request.
    EXPECT_EQ(gGuiCursor.getPointerObject(2), nullptr);
    EXPECT_TRUE(gGuiCursor.isPointerActive(0));
    EXPECT_FALSE(gGuiCursor.isPointerActive(1));
    EXPECT_FALSE(gGuiCursor.getPointerObject(1)->isVisible());
    EXPECT_NE(gGuiCursor.getLayer(), nullptr);
    EXPECT_EQ(gGuiCursor.layerMask, 0x80000000u);
    EXPECT_TRUE(gGuiCursor.isShown());
    const float* bounds = gGuiCursor.getBounds();
    // A height of 480 at 16:9 gives a width of 853.33; centred on 320 it runs from 320 - 426.67 =
    // -106.67 to 746.67.
    EXPECT_NEAR(bounds[0], -106.666656f, 1e-3f);
    EXPECT_NEAR(bounds[2], 746.666626f, 1e-3f);
    // Loading again while shown does nothing.
    gGuiCursor.load("other");
    EXPECT_EQ(manager.loaded.size(), 1u);
}

TEST_F(GuiCursorTest, ASticksPointerMovesPastTheThresholdAndReportsWhereItWent)
{
    watchEvents();
    gGuiCursor.load("cursor");
    gGuiCursor.setPointerMode(0, GuiCursor::kFirstStick);
    gGuiCursor.setPointerPosition(0, Point3(100.0f, 100.0f, 3.0f));
    MenuControllerState& state = *manager.getController(0);
    // Both axes stay under the threshold, so there is neither movement nor an event.
    state.leftX = 0.04f;
    state.leftY = -0.04f;
    manager.update(0.5f);
    EXPECT_FLOAT_EQ(gGuiCursor.getPointerPosition(0).x, 100.0f);
    EXPECT_TRUE(events.empty());

    // Full deflection moves 240 units a second: 0.5 s adds 120 to 100 and gives 220. The -0.04
    // still on leftY stays under the threshold, so y keeps its 100.
    state.leftX = 1.0f;
    manager.update(0.5f);
    const Point3 p = gGuiCursor.getPointerPosition(0);
    EXPECT_FLOAT_EQ(p.x, 220.0f);
    EXPECT_FLOAT_EQ(p.y, 100.0f);
    EXPECT_FLOAT_EQ(p.z, 3.0f);
    EXPECT_EQ(events, (std::vector<Delivery>{{"watcher", kGuiEventPointerMove, 0, 220, 100.0f}}));

    // The second stick drives mode 2.
    gGuiCursor.setPointerMode(0, GuiCursor::kSecondStick);
    // Half deflection for half a second is 240 * 0.5 * 0.5 = 60, and a negative value lowers y, so
    // 100 becomes 40.
    state.rightY = -0.5f;
    manager.update(0.5f);
    EXPECT_FLOAT_EQ(gGuiCursor.getPointerPosition(0).y, 40.0f);
}

TEST_F(GuiCursorTest, WithoutAnAreaAStickKeepsThePointerWithinFive)
{
    for (const bool plain : {false, true}) {
        SCOPED_TRACE(plain ? "an area that is no layer" : "no area");
        manager.withArea = plain;
        manager.plainArea = plain;
        gGuiCursor.load("cursor");
        gGuiCursor.setPointerMode(-1, GuiCursor::kFirstStick);
        // Half a second at full deflection would carry the pointer 120 units; without a layer to
        // give bounds it stops at 5 and -5.
        manager.getController(0)->leftX = 1.0f;
        manager.getController(0)->leftY = -1.0f;
        manager.update(0.5f);
        const Point3 p = gGuiCursor.getPointerPosition(0);
        EXPECT_FLOAT_EQ(p.x, 5.0f);
        EXPECT_FLOAT_EQ(p.y, -5.0f);
        // Needed before the next turn, because a load while the cursor is shown does nothing.
        gGuiCursor.unload();
    }
}

TEST_F(GuiCursorTest, ADisconnectedSlotIsParkedAndAParkedPointerPicksNothing)
{
    gGuiCursor.load("cursor");
    gGuiCursor.showPointer(1, true);
    gGuiCursor.setPointerPosition(1, Point3(10.0f, 20.0f, 4.0f));
    // Slot 1 has no connected controller, so the update overwrites the position just set with
    // -100, -100 and leaves z alone.
    manager.update(0.1f);
    const Point3 p = gGuiCursor.getPointerPosition(1);
    EXPECT_FLOAT_EQ(p.x, -100.0f);
    EXPECT_FLOAT_EQ(p.y, -100.0f);
    EXPECT_FLOAT_EQ(p.z, 4.0f);
    EXPECT_EQ(gGuiCursor.pickWithPointer(1), nullptr);
    gGuiCursor.setPointerPosition(0, Point3(-1000.0f, 10.0f, 0.0f));
    EXPECT_LT(gGuiCursor.getDevicePosition(0).x, -500.0f);
    EXPECT_EQ(gGuiCursor.pickWithPointer(0), nullptr);
    EXPECT_FALSE(gGuiCursor.isOnScreen(0));
}

TEST_F(GuiCursorTest, APointerPicksTheButtonUnderIt)
{
    GuiScreen* screen = manager.createScreen(true);
    auto* ui = new GuiInterface();
    auto* layer = new Gui2D();
    layer->setOptions(Gui2D::kMapped);
    layer->layout();
    ui->insertChild(layer, nullptr, false);
    auto* button = new TestNode("button", GuiObject::kClickable);
    layer->insertChild(button, nullptr, false);
    screen->addInterface(ui, true);
    gGuiCursor.load("cursor");
    gGuiCursor.setPointerPosition(0, Point3(10.0f, 10.0f, 0.0f));
    EXPECT_TRUE(gGuiCursor.isOnScreen(0));
    EXPECT_EQ(gGuiCursor.pickWithPointer(0), button);
    int part = 0;
    bool passThrough = false;
    // A miss gives null and sets passThrough, which tells the caller that nothing here took the
    // point.
    EXPECT_EQ(gGuiCursor.pickObject(87.0f, 7.0f, 0, &part, nullptr, &passThrough), nullptr);
    EXPECT_TRUE(passThrough);
}

TEST_F(GuiCursorTest, TheMouseMovesItsPointerThroughTheLayerWithTheOffset)
{
    gGuiCursor.load("cursor");
    // The offset is cut to whole numbers towards zero, 3 and -2. Mouse x 400 of 640 becomes 400 *
    // 853.33 / 640 - 106.67 = 426.67 in the layer, plus 3 is 429.67; y is 100 - 2 = 98.
    gGuiCursor.setPointerOffset(0, Point3(3.7f, -2.2f, 9.0f));
    EXPECT_FLOAT_EQ(gGuiCursor.getPointerOffset(0).x, 3.0f);
    post(PEvent::pointerPosition(0, false, 400, 100));
    manager.update(0.1f);
    const Point3 p = gGuiCursor.getPointerPosition(0);
    EXPECT_NEAR(p.x, 429.666656f, 1e-3f);
    EXPECT_NEAR(p.y, 98.0f, 1e-3f);
    gGuiCursor.lock(0);
    post(PEvent::pointerPosition(0, false, 0, 0));
    manager.update(0.1f);
    EXPECT_NEAR(gGuiCursor.getPointerPosition(0).x, 429.666656f, 1e-3f) << "locked";
}

TEST_F(GuiCursorTest, ShowingAndSwappingPointers)
{
    gGuiCursor.load("cursor");
    GuiInterface* ui = gGuiCursor.getInterface();
    // Slot -1 stands for the slots together. With no pointer left to show, the whole interface is
    // hidden, and showing one slot brings it back.
    gGuiCursor.showPointer(-1, false);
    EXPECT_FALSE(gGuiCursor.getPointerObject(0)->isVisible());
    EXPECT_FALSE(gGuiCursor.isPointerActive(0));
    EXPECT_FALSE(ui->isVisible());
    gGuiCursor.showPointer(1, true);
    EXPECT_TRUE(ui->isVisible());

    GuiObject* old = gGuiCursor.getPointerObject(1);
    gGuiCursor.setPointerPosition(1, Point3(7.0f, 8.0f, 9.0f));
    // The new object takes over the old one's place, and the old one is hidden. An unknown name,
    // as below, leaves the slot as it was.
    gGuiCursor.setPointer(1, "arrow");
    EXPECT_STREQ(gGuiCursor.getPointerName(1), "arrow");
    EXPECT_FALSE(old->isVisible());
    EXPECT_FLOAT_EQ(gGuiCursor.getPointerPosition(1).x, 7.0f);
    gGuiCursor.setPointer(1, "missing");
    EXPECT_STREQ(gGuiCursor.getPointerName(1), "arrow");

    // An empty slot keeps the new object's position.
    gGuiCursor.getInterface()->findObject("pointer1")->setPositionXYZ(1.0f, 2.0f, 3.0f);
    gGuiCursor.showPointer(5, true);
    gGuiCursor.setPointer(5, "pointer1");
    EXPECT_FLOAT_EQ(gGuiCursor.getPointerObject(5)->getPosition().x, 1.0f);

    // Slots outside 0-7.
    for (int slot : {-2, 8, 100}) {
        gGuiCursor.setPointer(slot, "arrow");
        gGuiCursor.lock(slot);
        EXPECT_EQ(gGuiCursor.getPointerObject(slot), nullptr);
        EXPECT_FLOAT_EQ(gGuiCursor.getPointerPosition(slot).x, -1e20f);
        EXPECT_EQ(gGuiCursor.getPointerMode(slot), 0);
        EXPECT_FALSE(gGuiCursor.isLocked(slot));
        EXPECT_FALSE(gGuiCursor.isPointerActive(slot));
    }
    gGuiCursor.unload();
    EXPECT_FALSE(gGuiCursor.isInitialized());
    EXPECT_EQ(gGuiCursor.getPointerObject(0), nullptr);
}

TEST_F(GuiCursorTest, TheSystemPointerShowsInAWindowUnlessTheCursorOrACaptureHidesIt)
{
    struct Case {
        bool pointerShown, windowed, minimised, captured, visible;
    } cases[] = {
        {true, true, false, false, false},   // the cursor's slot 0 is shown
        {false, true, false, false, true},   // windowed
        {false, true, false, true, false},   // captured
        {false, false, false, false, false}, // full screen
        {false, false, true, false, true},   // minimised
    };
    // The fourth argument, false for these cases, is the menu loop; the check after the loop shows
    // that it alone is enough to make the pointer visible.
    for (const Case& c : cases)
        EXPECT_EQ(GuiCursor::systemPointerVisible(c.pointerShown, c.windowed, c.minimised, false, c.captured), c.visible);
    EXPECT_TRUE(GuiCursor::systemPointerVisible(false, false, false, true, false)) << "the menu loop";

    // No application counts as a window; the manager applies the rule after its update.
    pack.shown.clear();
    manager.update(0.1f);
    EXPECT_EQ(pack.shown, (std::vector<bool>{true}));
    gGuiCursor.load("cursor");
    manager.update(0.1f);
    EXPECT_EQ(pack.shown.back(), false);
    gGuiCursor.showPointer(0, false);
    // The cursor's own pointer is hidden by now, so only the capture can keep the system pointer
    // away; ending it brings the pointer back.
    pack.captured = true;
    manager.update(0.1f);
    EXPECT_EQ(pack.shown.back(), false);
    pack.captured = false;
    manager.update(0.1f);
    EXPECT_EQ(pack.shown.back(), true);
}

TEST(GuiControllerBindingTest, EventIdsBecomeMenuActions)
{
    const std::pair<uint32_t, int> table[] = {{gevt_Up, 1},     {gevt_Down, 2}, {gevt_Left, 3},   {gevt_Right, 4},
                                              {gevt_Select, 5}, {gevt_Back, 6}, {gevt_Start, 7},  {gevt_Button, 0},
                                              {0x200, 0},       {0, 0}};
    for (const auto& [id, action] : table)
        EXPECT_EQ(guiEventToMenuAction(id), action) << id;

    MenuControllerState state;
    setMouseAction(state, 1, gevt_Select, 1);
    setMouseAction(state, 2, gevt_Back, 0);
    // Mouse actions are stored per button; a button number out of range is ignored.
    setMouseAction(state, 6, gevt_Up, 1);   // no such button
    EXPECT_EQ(state.mouseButtonAction[1], 5);
    EXPECT_EQ(state.mouseButtonQuiet[1], 1);
    EXPECT_EQ(state.mouseButtonAction[2], 6);
    EXPECT_EQ(state.mouseButtonQuiet[2], 0);

    // For keys the last argument switches the action on or off: 1 stores Start as 7, and 0 clears
    // the key to 0. For mouse buttons it is stored as the quiet flag instead.
    setKeyboardAction(state, 0x0241, gevt_Start, 1);
    EXPECT_EQ(state.keyAction(0x0241), 7);
    setKeyboardAction(state, 0x0241, gevt_Start, 0);
    EXPECT_EQ(state.keyAction(0x0241), 0);
}

} // namespace
