#include "gui/GuiScreen.h"

#include "gui/GuiCoRoutine.h"
#include "gui/GuiEvent.h"
#include "gui/GuiInterface.h"
#include "gui/GuiScript.h"
#include "tests/gui/GuiManagerTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using guitest::Delivery;
using guitest::TestManager;
using Deliveries = std::vector<Delivery>;

// The manager records every delivery to an object; interfaces get an (empty) script so
// that they route events.
class GuiScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gGuiMgr = &manager;
        manager.recordObjects = true;
    }
    void TearDown() override
    {
        manager.shutdown();
        gGuiMgr = saved_;
    }
    static GuiInterface* named(const char* name, bool withScript = true)
    {
        auto* ui = new GuiInterface();
        ui->setName(name);
        if (withScript)
            ui->setScript(std::make_unique<GuiScript>());
        return ui;
    }
    static GuiObject* child(GuiObject& parent, const char* name)
    {
        auto* node = new GuiObject();
        node->setName(name);
        parent.addChild(node, nullptr, false);
        return node;
    }

    TestManager manager;

private:
    GuiManager* saved_ = gGuiMgr;
};

TEST_F(GuiScreenTest, InterfacesRouteEachEventToItsTarget)
{
    std::unique_ptr<GuiInterface> ui(named("ui"));
    GuiObject* const a = child(*ui, "a");
    GuiObject* const b = child(*ui, "b");
    ui->setFocus(0, a, false);
    ui->setFocus(2, b, false);
    struct Case {
        int controller, id;
        Deliveries expected;
    };
    const Case cases[] = {
        {0, gevt_Select, {{"a", gevt_Select, 0, 0, 0.0f}}},
        {1, gevt_Select, {}},                                        // an empty slot: nothing
        {7, gevt_Select, {}},                                        // outside 0-3: nothing
        {-1, gevt_Select, {}},
        {2, gevt_ControlChange, {{"ui", gevt_ControlChange, 2, 0, 0.0f}}},
        {0, gevt_LanguageChanged, {{"ui", gevt_LanguageChanged, 0, 0, 0.0f}}},
        {0, gevt_NetworkDropped, {{"ui", gevt_NetworkDropped, 0, 0, 0.0f}}},
        {0, kGuiEventInterfaceGone, {{"ui", kGuiEventInterfaceGone, 0, 0, 0.0f}}},
        {1, gevt_GainFocus, {{"ui", gevt_GainFocus, 1, 0, 0.0f}}},  // an empty slot: the interface
        {-1, gevt_GainFocus,
         {{"a", gevt_GainFocus, 0, 0, 0.0f},
          {"ui", gevt_GainFocus, 1, 0, 0.0f},
          {"b", gevt_GainFocus, 2, 0, 0.0f},
          {"ui", gevt_GainFocus, 3, 0, 0.0f}}},
        {9, gevt_LoseFocus, {}},
        {0, gevt_None, {}},
    };
    for (const Case& c : cases) {
        manager.events.clear();
        ui->sendEvent(c.controller, c.id, 0, 0.0f);
        EXPECT_EQ(manager.events, c.expected) << "controller " << c.controller << " id 0x" << std::hex << c.id;
    }

    std::unique_ptr<GuiInterface> silent(named("silent", false));
    manager.events.clear();
    silent->setFocus(0, silent.get(), true);
    silent->sendEvent(-1, gevt_ControlChange, 0, 0.0f);
    EXPECT_TRUE(manager.events.empty()) << "without a script every event is ignored";
}

TEST_F(GuiScreenTest, FocusSlotsChangeWithTheirFocusEvents)
{
    std::unique_ptr<GuiInterface> ui(named("ui"));
    GuiObject* const a = child(*ui, "a");
    GuiObject* const b = child(*ui, "b");

    EXPECT_EQ(ui->setFocus(1, a, true), nullptr);
    EXPECT_EQ(manager.events, (Deliveries{{"a", gevt_GainFocus, 1, 0, 0.0f}}));
    manager.events.clear();
    EXPECT_EQ(ui->setFocus(1, b, true), nullptr);
    EXPECT_EQ(manager.events, (Deliveries{{"a", gevt_LoseFocus, 1, 0, 0.0f}, {"b", gevt_GainFocus, 1, 0, 0.0f}}));
    manager.events.clear();
    EXPECT_EQ(ui->setFocus(1, b, true), nullptr);
    EXPECT_EQ(manager.events, (Deliveries{{"b", gevt_GainFocus, 1, 0, 0.0f}})) << "gain again, no loss";
    manager.events.clear();
    EXPECT_EQ(ui->setFocus(1, a, false), b) << "quietly: the previous occupant";
    EXPECT_TRUE(manager.events.empty());
    EXPECT_EQ(ui->setFocus(4, a, true), nullptr);
    EXPECT_EQ(ui->getFocus(4), nullptr);

    // Controller -1 quietly fills only the empty slots, each with its gain.
    manager.events.clear();
    EXPECT_EQ(ui->setFocus(-1, b, false), nullptr);
    EXPECT_EQ(manager.events, (Deliveries{{"b", gevt_GainFocus, 0, 0, 0.0f},
                                          {"b", gevt_GainFocus, 2, 0, 0.0f},
                                          {"b", gevt_GainFocus, 3, 0, 0.0f}}));
    EXPECT_EQ(ui->getFocus(1), a);
    // Notifying, every slot: the losses first, then the gains.
    manager.events.clear();
    ui->setFocus(-1, a, true);
    EXPECT_EQ(manager.events, (Deliveries{{"b", gevt_LoseFocus, 0, 0, 0.0f},
                                          {"b", gevt_LoseFocus, 2, 0, 0.0f},
                                          {"b", gevt_LoseFocus, 3, 0, 0.0f},
                                          {"a", gevt_GainFocus, 0, 0, 0.0f},
                                          {"a", gevt_GainFocus, 1, 0, 0.0f},
                                          {"a", gevt_GainFocus, 2, 0, 0.0f},
                                          {"a", gevt_GainFocus, 3, 0, 0.0f}}));
}

TEST_F(GuiScreenTest, AddingFindsNestedInterfacesAndFocusesTheFirstActiveOne)
{
    GuiScreen screen;
    GuiInterface* const main = named("main");
    main->setFileName("menus\\Main.xml");
    GuiInterface* const nested = named("nested");
    nested->setFileName("Nested.Part.xml");
    auto* xref = new GuiXref();
    main->addChild(xref, nullptr, false);
    xref->setInterface(nested);
    auto* again = new GuiXref();   // shows the same interface a second time
    main->addChild(again, nullptr, false);
    again->setInterface(nested);

    screen.addInterface(main, true);
    EXPECT_EQ(screen.loadedInterfaces(), (std::vector<GuiInterface*>{nested, main})) << "each once";
    EXPECT_EQ(screen.activeInterfaces(), (std::vector<GuiInterface*>{main}));
    EXPECT_EQ(screen.getFocus(), main);
    EXPECT_EQ(main->getFocus(0), main) << "every slot holds the focused interface itself";
    EXPECT_EQ(screen.findInterface("MAIN"), main);
    EXPECT_EQ(screen.findInterface("nested"), nested);
    EXPECT_EQ(screen.findInterface("menus"), nullptr);
    EXPECT_EQ(screen.isLoaded(nested), nested);

    GuiInterface* const second = named("second");
    manager.events.clear();
    screen.addInterface(second, true);
    EXPECT_EQ(screen.getFocus(), main) << "a second active interface only initialises";

    // Focus moves: the old one loses it for every controller, the new one gains it.
    manager.events.clear();
    screen.setFocus(second, 0);
    EXPECT_EQ(manager.events, (Deliveries{{"main", gevt_LoseFocus, 0, 0, 0.0f},
                                          {"main", gevt_LoseFocus, 1, 0, 0.0f},
                                          {"main", gevt_LoseFocus, 2, 0, 0.0f},
                                          {"main", gevt_LoseFocus, 3, 0, 0.0f},
                                          {"second", gevt_GainFocus, 0, 0, 0.0f},
                                          {"second", gevt_GainFocus, 1, 0, 0.0f},
                                          {"second", gevt_GainFocus, 2, 0, 0.0f},
                                          {"second", gevt_GainFocus, 3, 0, 0.0f}}));
    manager.events.clear();
    screen.setFocus(second, 0);
    EXPECT_TRUE(manager.events.empty()) << "already focused";

    // Unloading waits for the next update, so a script may unload its own interface.
    screen.unloadActiveInterface(second);
    EXPECT_EQ(screen.activeInterfaces().size(), 2u);
    screen.update(0.0f);
    EXPECT_EQ(screen.activeInterfaces(), (std::vector<GuiInterface*>{main}));
    EXPECT_EQ(screen.getFocus(), nullptr);
    EXPECT_EQ(screen.findInterface("second"), nullptr);
}

TEST_F(GuiScreenTest, TheFirstUpdateAdvancesTheClockByASixtiethAtMost)
{
    GuiScreen screen;
    screen.update(0.1f);
    EXPECT_FLOAT_EQ(screen.totalTime(), 0.016666668f);
    screen.update(0.1f);
    EXPECT_FLOAT_EQ(screen.totalTime(), 0.116666668f);
    EXPECT_EQ(screen.idleTimeout(), GuiScreen::kIdleTimeout);
    screen.resetIdleTimer();
    EXPECT_EQ(screen.idleTimeout(), GuiScreen::kInputIdleTimeout);
}

TEST_F(GuiScreenTest, ADeletedInterfaceLeavesEveryScreen)
{
    manager.init();
    GuiScreen* const first = manager.createScreen(true);
    GuiScreen* const second = manager.createScreen(false);
    GuiInterface* const shared = named("shared");
    first->addInterface(shared, true);
    second->addInterface(shared, false);
    EXPECT_EQ(manager.findScreen(shared), first);
    manager.setCurrentScript(shared->getScript());
    delete shared;
    EXPECT_EQ(first->getFocus(), nullptr);
    EXPECT_TRUE(first->loadedInterfaces().empty());
    EXPECT_TRUE(second->loadedInterfaces().empty());
    EXPECT_EQ(manager.getCurrentScript(), nullptr);
}

TEST_F(GuiScreenTest, ReloadInitialisesEveryInterfaceAndGivesTheFocusBackQuietly)
{
    manager.init();
    GuiScreen* const screen = manager.createScreen(true);
    GuiInterface* const main = named("main");
    GuiObject* const button = child(*main, "button");
    screen->addInterface(main, true);
    main->setFocus(0, button, false);
    manager.createScreen(false)->addInterface(named("other"), false);
    manager.adoptCoRoutine(std::make_unique<GuiCoRoutine>("co", nullptr));

    // sendEventToTree reaches only nodes with a function: record the lose-focus events
    // and the interface that ends focused.
    manager.events.clear();
    manager.reloadInterfaces();
    EXPECT_EQ(manager.getCoRoutineCount(), 0);
    EXPECT_EQ(screen->getFocus(), main);
    EXPECT_EQ(main->getFocus(0), button) << "slots kept";
    EXPECT_EQ(manager.events, (Deliveries{{"screen0", gevt_LoseFocus, -1, 0, 0.0f},
                                          {"button", gevt_LoseFocus, 0, 0, 0.0f},
                                          {"main", gevt_LoseFocus, 1, 0, 0.0f},
                                          {"main", gevt_LoseFocus, 2, 0, 0.0f},
                                          {"main", gevt_LoseFocus, 3, 0, 0.0f}}))
        << "the loss when the focus is cleared, no gain when it comes back";
}

TEST_F(GuiScreenTest, AFocusSlotNeverOutlivesItsObject)
{
    std::unique_ptr<GuiInterface> ui(named("ui"));
    GuiObject* const panel = child(*ui, "panel");
    GuiObject* const button = child(*panel, "button");
    GuiObject* const other = child(*ui, "other");
    ui->setFocus(0, button, false);
    ui->setFocus(1, other, false);
    ui->setFocus(2, ui.get(), false);
    delete panel;   // takes the button with it
    EXPECT_EQ(ui->getFocus(0), nullptr);
    EXPECT_EQ(ui->getFocus(1), other);
    EXPECT_EQ(ui->getFocus(2), ui.get());
    manager.events.clear();
    ui->sendEvent(0, gevt_Select, 0, 0.0f);
    EXPECT_TRUE(manager.events.empty());

    // Deleted inside a walk: the slot empties at once, the node goes after the walk.
    {
        const GuiWalk walk;
        other->deleteObject();
        EXPECT_EQ(ui->getFocus(1), nullptr);
        ui->sendEvent(1, gevt_Select, 0, 0.0f);
    }
    EXPECT_TRUE(manager.events.empty());
}

} // namespace
