/*
 * Exercises screens and the interfaces they hold: routing events to focus slots, adding and
 * unloading interfaces, idle timeouts, loading, fades and the cleanup after deletions. A recording
 * manager is installed as gGuiMgr, and most expectations compare its list of deliveries, so a test
 * clears that list just before the step it examines. Work a screen is asked for often takes effect
 * in a later update, which is why many checks come in pairs around update calls. The fade tests
 * also load a real script module from a temporary tree and count the calls that reach it. Fixtures
 * put the previous global manager back when a test ends.
 */
#include "gui/GuiScreen.h"

#include "Framework/FileManager.h"
#include "gui/GuiCamController.h"
#include "gui/GuiCoRoutine.h"
#include "gui/GuiEvent.h"
#include "gui/GuiInterface.h"
#include "gui/GuiScript.h"
#include "gui/GuiXref.h"
#include "parser/POperator.h"
#include "tests/gui/GuiManagerTestSupport.h"
#include "tests/gui/GuiTestSupport.h"
#include "tests/support/PVMAssembler.h"
#include "tests/support/TempTree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace {

using guitest::Delivery;
using guitest::TestManager;
using guitest::fadeModule;
using testsupport::PVMAssembler;
using Deliveries = std::vector<Delivery>;

// A function a node is bound to without a script behind it: deliveries are only recorded.
const PFuncSymbol* standIn(const void* anything)
{
    // The result is an address to store and compare, not a function to run. Each test that binds
    // one first sets manager.callScripts to false, so that events are recorded without a call
    // through it.
    return reinterpret_cast<const PFuncSymbol*>(anything);
}

// The manager records every delivery to an object; interfaces get an (empty) script so
// that they route events.
class GuiScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Installed before the test body creates any screen or interface, since the code under
        // test reaches its manager through this global.
        gGuiMgr = &manager;
        manager.recordObjects = true;
    }
    void TearDown() override
    {
        // The shutdown comes while gGuiMgr still points at this manager, so whatever is torn down
        // finds the right one.
        manager.shutdown();
        gGuiMgr = saved_;
    }
    // Returns an interface the caller must place: tests hold it in a unique_ptr, give it to a
    // screen or xref, or delete it themselves.
    static GuiInterface* named(const char* name, bool withScript = true)
    {
        auto* ui = new GuiInterface();
        ui->setName(name);
        if (withScript)
            ui->setScript(std::make_unique<GuiScript>());
        return ui;
    }
    // The parent owns the new node and destroys it with itself, so the returned pointer is good
    // only as long as the parent lives.
    static GuiObject* child(GuiObject& parent, const char* name)
    {
        auto* node = new GuiObject();
        node->setName(name);
        parent.addChild(node, nullptr, false);
        return node;
    }

    TestManager manager;

private:
    // Read when the fixture is constructed, which is before SetUp replaces the global.
    GuiManager* saved_ = gGuiMgr;
};

TEST_F(GuiScreenTest, InterfacesRouteEachEventToItsTarget)
{
    std::unique_ptr<GuiInterface> ui(named("ui"));
    GuiObject* const a = child(*ui, "a");
    GuiObject* const b = child(*ui, "b");
    // Slots 0 and 2 are filled quietly; 1 and 3 stay empty for the cases below.
    ui->setFocus(0, a, false);
    ui->setFocus(2, b, false);
    struct Case {
        int controller, id;
        Deliveries expected;
    };
    // Select goes to the slot's occupant, while events such as gevt_ControlChange go to the
    // interface itself even where a slot is filled, as slot 2 is here. Focus events fall back to
    // the interface for an empty slot, and controller -1 spreads them over slots 0 to 3 in order,
    // each delivery carrying its own controller number.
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
    // The interface holds its own slots here, so the missing script is the sole reason that
    // nothing is delivered.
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
    // A notifying change returns null even though a was in the slot; the previous occupant is
    // reported only by the quiet form further down. The loss is sent before the gain.
    EXPECT_EQ(ui->setFocus(1, b, true), nullptr);
    EXPECT_EQ(manager.events, (Deliveries{{"a", gevt_LoseFocus, 1, 0, 0.0f}, {"b", gevt_GainFocus, 1, 0, 0.0f}}));
    manager.events.clear();
    EXPECT_EQ(ui->setFocus(1, b, true), nullptr);
    EXPECT_EQ(manager.events, (Deliveries{{"b", gevt_GainFocus, 1, 0, 0.0f}})) << "gain again, no loss";
    manager.events.clear();
    EXPECT_EQ(ui->setFocus(1, a, false), b) << "quietly: the previous occupant";
    EXPECT_TRUE(manager.events.empty());
    // Slots are 0 to 3, so 4 is refused without an effect: nothing is stored and null comes back.
    EXPECT_EQ(ui->setFocus(4, a, true), nullptr);
    EXPECT_EQ(ui->getFocus(4), nullptr);

    // Controller -1 quietly fills only the empty slots, each with its gain.
    manager.events.clear();
    // Slot 1 still holds a from the quiet change above, so it is skipped. The false flag does not
    // silence the gains in this form.
    EXPECT_EQ(ui->setFocus(-1, b, false), nullptr);
    EXPECT_EQ(manager.events, (Deliveries{{"b", gevt_GainFocus, 0, 0, 0.0f},
                                          {"b", gevt_GainFocus, 2, 0, 0.0f},
                                          {"b", gevt_GainFocus, 3, 0, 0.0f}}));
    EXPECT_EQ(ui->getFocus(1), a);
    // Notifying, every slot: the losses first, then the gains.
    manager.events.clear();
    // Slot 1 already holds a: it gets no loss but is told of its gain again, which makes three
    // losses and four gains.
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
    // The interface hangs below main through an xref and not as a plain child, and adding main has
    // to find it there.
    xref->setInterface(nested);
    auto* again = new GuiXref();   // takes the interface over: it is shown once
    main->addChild(again, nullptr, false);
    // An interface has one host at a time: setting it on the second xref empties the first, so the
    // search below meets it once.
    again->setInterface(nested);
    EXPECT_EQ(xref->getReference(), nullptr);
    EXPECT_EQ(nested->getHost(), again);

    screen.addInterface(main, true);
    // The nested interface comes before the one that contains it, and only the added one becomes
    // active.
    EXPECT_EQ(screen.loadedInterfaces(), (std::vector<GuiInterface*>{nested, main})) << "each once";
    EXPECT_EQ(screen.activeInterfaces(), (std::vector<GuiInterface*>{main}));
    EXPECT_EQ(screen.getFocus(), main);
    EXPECT_EQ(main->getFocus(0), main) << "every slot holds the focused interface itself";
    // Lookup ignores case and does not accept the directory part of the file name.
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
    // One change of screen focus reaches the four controllers of both interfaces, with the old
    // one's losses complete before the first gain.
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
    // Unlike a slot of GuiInterface, which repeats the gain for the same object, the screen sends
    // nothing when the focus does not change.
    screen.setFocus(second, 0);
    EXPECT_TRUE(manager.events.empty()) << "already focused";

    // Unloading waits for the next update, so a script may unload its own interface.
    screen.unloadActiveInterface(second);
    EXPECT_EQ(screen.activeInterfaces().size(), 2u);
    // An update of no time is enough to carry out the unloading. The focus was on the interface
    // that went and is left empty; main does not inherit it.
    screen.update(0.0f);
    EXPECT_EQ(screen.activeInterfaces(), (std::vector<GuiInterface*>{main}));
    EXPECT_EQ(screen.getFocus(), nullptr);
    EXPECT_EQ(screen.findInterface("second"), nullptr);
}

TEST_F(GuiScreenTest, TheFirstUpdateAdvancesTheClockByASixtiethAtMost)
{
    GuiScreen screen;
    // The first step is cut from 0.1 to 1/60 and the second counts in full: 0.016667 + 0.1 =
    // 0.116667.
    screen.update(0.1f);
    EXPECT_FLOAT_EQ(screen.totalTime(), 0.016666668f);
    screen.update(0.1f);
    EXPECT_FLOAT_EQ(screen.totalTime(), 0.116666668f);
    EXPECT_EQ(screen.idleTimeout(), GuiScreen::kIdleTimeout);
    screen.resetIdleTimer();
    EXPECT_EQ(screen.idleTimeout(), GuiScreen::kInputIdleTimeout);

    // restartTiming's update(0) leaves a fresh clock at 0: the next step is still the
    // first one.
    GuiScreen fresh;
    // An update of 0 does not use up the short first step, so the following 0.1 is still cut to
    // 1/60.
    fresh.restartTiming();
    EXPECT_EQ(fresh.totalTime(), 0.0f);
    fresh.update(0.1f);
    EXPECT_FLOAT_EQ(fresh.totalTime(), 0.016666668f);
}

// Counts its onTimeout calls and answers as told.
class TimeoutScreen : public GuiScreen {
public:
    bool onTimeout() override
    {
        ++asked;
        return answer;
    }
    int asked = 0;
    // False keeps the question coming at every update; true makes the timeout fire and ends the
    // asking until the timing restarts.
    bool answer = false;
};

TEST_F(GuiScreenTest, TheTimeoutIsAskedEveryUpdateUntilItAnswersTrue)
{
    TimeoutScreen screen;
    // The first three updates reach 0.2167, just short of 0.25. The fourth reaches 0.3167, so the
    // next three updates each ask once.
    screen.setTimeout(0.25f);
    for (int i = 0; i < 3; ++i)
        screen.update(0.1f);   // 0.0167, 0.1167, 0.2167
    EXPECT_EQ(screen.asked, 0);
    for (int i = 0; i < 3; ++i)
        screen.update(0.1f);
    EXPECT_EQ(screen.asked, 3) << "the base answer (false) is asked every update";

    screen.answer = true;
    // The first of these updates asks and hears true, which takes the count from 3 to 4; the other
    // two no longer ask.
    for (int i = 0; i < 3; ++i)
        screen.update(0.1f);
    EXPECT_EQ(screen.asked, 4) << "true once: fired";
    screen.restartTiming();
    EXPECT_EQ(screen.asked, 4) << "the idle clock restarted";
    // The clock has already made its short first step, so these count in full: 0.1, 0.2, 0.3. Only
    // the third passes 0.25, and its true answer settles the matter.
    for (int i = 0; i < 3; ++i)
        screen.update(0.1f);
    EXPECT_EQ(screen.asked, 5) << "fires again after restartTiming";

    // Input restarts the idle clock with the longer timeout; a disabled timeout is not asked.
    screen.resetIdleTimer();
    EXPECT_EQ(screen.idleTimeout(), 110.0f);
    screen.restartTiming();
    screen.allowTimeout(false, true);
    // With a timeout of 0 the next update would be due at once, so the unchanged count shows that
    // it is the disabling that holds the question back.
    screen.setTimeout(0.0f);
    screen.update(0.1f);
    EXPECT_EQ(screen.asked, 5);
}

TEST_F(GuiScreenTest, TheFloatTableHoldsEightEntries)
{
    GuiScreen screen;
    for (int i = 0; i < GuiScreen::kFloatCount; ++i)
        screen.setFloat(i, 0.5f * static_cast<float>(i + 1));
    // Valid indices are 0 to 7. Writes outside are dropped, and rereading the eight entries
    // afterwards shows that none was overwritten by the 99; reads outside answer 0.
    for (int index : {-1, 8, 1000})
        screen.setFloat(index, 99.0f);
    for (int i = 0; i < GuiScreen::kFloatCount; ++i)
        EXPECT_EQ(screen.getFloat(i), 0.5f * static_cast<float>(i + 1)) << i;
    for (int index : {-1, 8, 1000})
        EXPECT_EQ(screen.getFloat(index), 0.0f) << index;
}

TEST_F(GuiScreenTest, InterfacesByIndexNameAndTheSecondActiveOneOnlyInitialised)
{
    manager.callScripts = false;
    GuiScreen screen;
    GuiInterface* const main = named("main");
    main->setFileName("Menus\\Main.ifc");
    GuiInterface* const nested = named("nested");
    nested->setFileName("Parts.v2\\Nested.Part.ifc");
    auto* xref = new GuiXref();
    main->addChild(xref, nullptr, false);
    xref->setInterface(nested);
    screen.addInterface(main, true);
    EXPECT_EQ(screen.loadedInterfaces().size(), 2u);
    EXPECT_EQ(screen.activeInterfaces().size(), 1u);
    EXPECT_EQ(screen.getFocus(), main);
    struct Case {
        int index;
        GuiInterface* expected;
    };
    // Indices follow the order of loadedInterfaces, where the nested interface comes first; one
    // past the end and -1 both answer null.
    for (const Case& c : {Case{0, nested}, Case{1, main}, Case{2, nullptr}, Case{-1, nullptr}})
        EXPECT_EQ(screen.getInterfaceByIndex(c.index), c.expected) << c.index;
    struct Name {
        const char* name;
        GuiInterface* expected;
    };
    // Case does not matter, but a directory or a name with its extension finds nothing, and the
    // dots inside a directory or file name do no harm.
    for (const Name& n : {Name{"MAIN", main}, Name{"main", main}, Name{"Menus", nullptr}, Name{"Main.ifc", nullptr},
                          Name{"nested", nested}, Name{"Parts", nullptr}, Name{"", nullptr}})
        EXPECT_EQ(screen.findInterface(n.name), n.expected) << n.name;

    GuiInterface* const second = named("second");
    // The initialise event reaches only nodes that have a function, so without this binding there
    // would be no delivery to compare.
    second->bindFunction(standIn(second), "M::f");
    manager.events.clear();
    screen.addInterface(second, true);
    // Sent for no particular controller (-1). No focus event follows, because main already holds
    // the focus.
    EXPECT_EQ(manager.events, (Deliveries{{"second", gevt_Initialize, -1, 0, 0.0f}}));
    EXPECT_EQ(screen.getFocus(), main);
    screen.destroyInterfaces();
}

TEST_F(GuiScreenTest, AnInterfaceUnloadingItselfInItsUpdateGoesAtTheNextOne)
{
    manager.callScripts = false;
    GuiScreen screen;
    GuiInterface* const ui = named("ui");
    // Lets the interface receive its update event without depending on the focus.
    ui->setFlags(GuiObject::kAlwaysUpdate);
    ui->bindFunction(standIn(ui), "M::f");
    screen.addInterface(ui, true);
    // Runs inside the delivery of the update event, while the screen is still working through its
    // interfaces. Removing the interface at that moment would pull it from under the running
    // update, so the request has to wait.
    manager.onObjectEvent = [&](GuiObject* node, int id) {
        if (node == ui && id == gevt_Update)
            screen.unloadActiveInterface(ui);
    };
    screen.update(0.1f);
    EXPECT_EQ(screen.activeInterfaces().size(), 1u) << "still there for the rest of the update";
    // Cleared so that the second update carries out the pending request without making a new one.
    manager.onObjectEvent = nullptr;
    screen.update(0.1f);
    EXPECT_TRUE(screen.activeInterfaces().empty());
    EXPECT_EQ(screen.getFocus(), nullptr);
}

// A screen whose load makes an interface (the manager's loader reads files); it notes
// which screen was active during the load and may run a hook there.
class LoadingScreen : public GuiScreen {
public:
    // Stands in for the real loading and creates the interface in memory. The hook runs before the
    // name is looked at, and a null name gives null, as a failed load would.
    GuiInterface* loadInterface(const char* name) override
    {
        activeDuringLoad = gGuiMgr->getActiveScreen();
        if (duringLoad)
            duringLoad();
        if (!name)
            return nullptr;
        auto* ui = new GuiInterface();
        ui->setName(name);
        ui->setScript(std::make_unique<GuiScript>());
        // Bound so that the initialise event sent after loading is recorded.
        ui->bindFunction(standIn(ui), "M::f");
        return ui;
    }
    GuiScreen* activeDuringLoad = nullptr;
    std::function<void()> duringLoad;
};

TEST_F(GuiScreenTest, ScriptLoadsRunWithTheScreenActiveAndGiveThePreviousBack)
{
    manager.init();
    manager.callScripts = false;
    // Created as the active screen, so the load has something to displace and to give back.
    GuiScreen* const previous = manager.createScreen(true);
    // A local that the manager did not create, so it does not count in getScreenCount.
    LoadingScreen screen;
    GuiInterface* const managed = screen.loadManagedInterface("managed");
    EXPECT_EQ(screen.activeDuringLoad, &screen);
    EXPECT_EQ(manager.getActiveScreen(), previous);
    EXPECT_EQ(screen.activeInterfaces(), (std::vector<GuiInterface*>{managed}));
    EXPECT_EQ(screen.getFocus(), managed);

    manager.events.clear();
    // An unmanaged interface is listed as loaded and gets its initialise event, but it is not made
    // active and does not touch the focus.
    GuiInterface* const unmanaged = screen.loadInterfaceUnmanaged("unmanaged");
    EXPECT_EQ(screen.loadedInterfaces(), (std::vector<GuiInterface*>{managed, unmanaged}));
    EXPECT_EQ(screen.activeInterfaces().size(), 1u) << "neither updated nor drawn";
    EXPECT_EQ(manager.events, (Deliveries{{"unmanaged", gevt_Initialize, -1, 0, 0.0f}}));
    EXPECT_EQ(screen.getFocus(), managed);
    EXPECT_EQ(screen.loadManagedInterface(nullptr), nullptr) << "nothing loaded, nothing added";
    EXPECT_EQ(screen.loadedInterfaces().size(), 2u);

    // The load's script destroys the previous screen: it is not made active again.
    screen.duringLoad = [&] { manager.destroyScreen(previous); };
    screen.loadManagedInterface("third");
    EXPECT_EQ(manager.getScreenCount(), 0);
    EXPECT_EQ(manager.getActiveScreen(), &screen) << "not the destroyed one";
    // The active screen is a local here, so the manager has to let go of it before the test ends.
    manager.setActiveScreen(nullptr);
    screen.destroyInterfaces();
    delete unmanaged;   // loaded only: the screen does not own it
}

// Colours of a screen fading while it updates (no function).
TEST_F(GuiScreenTest, AFadeOfNoTimeShowsItsStartAndOneOfBadTimesStaysInRange)
{
    GuiScreen screen;
    EXPECT_EQ(screen.getFadeColor(), 0u) << "nothing over the screen at first";
    // The arguments are the start colour, the target, the duration and a function name. With no
    // duration the start is shown at once and stays, and no fade is running.
    screen.fadeToColor(0xFF112233u, 0x00000000u, 0.0f, nullptr);
    EXPECT_EQ(screen.getFadeColor(), 0xFF112233u);
    EXPECT_FALSE(screen.isFading());
    screen.update(0.1f);
    EXPECT_EQ(screen.getFadeColor(), 0xFF112233u);

    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::nanf("");
    struct Case {
        float duration, dt;
        uint32_t colour;   // after three updates
        bool fading;
    };
    // Each row fades from clear to 0xFF808080 over three updates. In the last one, steps of 0.1
    // are cut to 1/30, so a fade of 0.05 is over after the second.
    const Case cases[] = {
        {1.0f, nan, 0x00000000u, true},    // steps of 0: the start
        {1.0f, -1.0f, 0x00000000u, true},
        {1.0f, inf, 0x00000000u, true},
        {1.0f, -inf, 0x00000000u, true},
        {nan, 0.1f, 0x00000000u, false},   // never runs
        {-1.0f, 0.1f, 0x00000000u, false},
        {inf, 0.1f, 0x00000000u, true},    // runs, never gets anywhere
        {0.05f, 0.1f, 0xFF808080u, false}, // shorter than a step: the target, over
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "duration " << c.duration << " dt " << c.dt);
        GuiScreen fading;
        // No script has a function of this name, so the fades that end do so without a call.
        fading.fadeToColor(0x00000000u, 0xFF808080u, c.duration, "Nobody::knows");
        for (int i = 0; i < 3; ++i)
            fading.update(c.dt);
        EXPECT_EQ(fading.getFadeColor(), c.colour);
        EXPECT_EQ(fading.isFading(), c.fading);
    }

    // fadeToColor(colour) goes on from the colour shown, fadeFromColor from the one given.
    screen.fadeToColor(0xFF000000u, 0.5f, nullptr);
    // The fade aims to arrive two steps early, so one step covers (1/30) / (0.5 - 2/30) = 1/13 of
    // the way. The colour has therefore left 0xFF112233 only slightly towards black, and the alpha
    // stays 0xFF because both ends have it.
    screen.update(0.25f);   // a step of 1/30
    EXPECT_EQ(screen.getFadeColor() >> 24, 0xFFu);
    EXPECT_NE(screen.getFadeColor(), 0xFF112233u);
    EXPECT_LT(screen.getFadeColor() & 0xFFFFFFu, 0x112233u);
    // The given start replaces the colour of the running fade immediately, before any update.
    screen.fadeFromColor(0x80FFFFFFu, 0x00FFFFFFu, 1.0f, nullptr);
    EXPECT_EQ(screen.getFadeColor(), 0x80FFFFFFu);
}

// Interfaces with the fade module's script, in screens of an initialised manager.
class GuiScreenFadeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The file manager and the module on disk must be ready before an interface loads its
        // script by name.
        startFileManager();
        ASSERT_NE(gFileManager.addSearchRoot(tree.enginePath("").c_str()), nullptr);
        const PVMAssembler::Module module = fadeModule();
        tree.write("Fade.pvm", std::string(module.bytes.begin(), module.bytes.end()));
        gGuiMgr = &manager;
        manager.init();
        screen = manager.createScreen(true);
    }
    void TearDown() override
    {
        // The manager goes first, and with it the screen and its interfaces; the file manager
        // stops last.
        manager.shutdown();
        gGuiMgr = saved_;
        stopFileManager();
    }
    // An interface whose script loaded the module, its root bound to the handler and
    // updated whether focused or not.
    GuiInterface* fadeInterface(const char* name)
    {
        auto script = std::make_unique<GuiScript>();
        EXPECT_TRUE(script->load("Fade"));
        auto* ui = new GuiInterface();
        ui->setName(name);
        ui->setScript(std::move(script));
        // Asks the interface for its script, because the local pointer is empty after the move
        // above.
        ui->setFunctionFromScript("Fade::handler", ui->getScript());
        ui->setFlags(GuiObject::kAlwaysUpdate);
        return ui;
    }
    // Reads the counter through the interface's own script, so that calls landing in another
    // interface's script can be told apart.
    static int count(GuiInterface& ui)
    {
        GuiScript& script = *ui.getScript();
        return script.callFunctionInt(script.findFunction("Fade::count"), 0);
    }
    // The dt of the last gevt_Update the interface received.
    float lastUpdateStep(const char* name) const
    {
        // Walks from the newest delivery back and returns -1 if there is none. It depends on
        // recorded object deliveries, so its test turns recordObjects on.
        for (size_t i = manager.events.size(); i-- > 0;) {
            if (manager.events[i].who == name && manager.events[i].id == gevt_Update)
                return manager.events[i].value;
        }
        return -1.0f;
    }

    testsupport::TempTree tree;
    TestManager manager;
    // Created and owned by the manager, so the fixture does not delete it.
    GuiScreen* screen = nullptr;

private:
    GuiManager* saved_ = gGuiMgr;
};

TEST_F(GuiScreenFadeTest, AFadeArrivesTwoStepsEarlyAndCallsItsFunctionOnceAtTheEnd)
{
    GuiInterface* const ui = fadeInterface("ui");
    screen->addInterface(ui, true);
    screen->fadeToColor(0x00000000u, 0xFF808080u, 1.0f, "Fade::done");
    struct Check {
        int step;
        uint32_t colour;
        int calls;
    };
    // With steps of 1/32 the colour moves by (1/32) / (1 - 2/32) = 1/30 a step and is cut to whole
    // values: step 15 has alpha 255 * 15 / 30 = 127, or 0x7F, and step 30 shows the target. The
    // elapsed time reaches 1.0 two steps later, at step 32, and only then is the function called.
    const Check checks[] = {{1, 0x08040404u, 0},  {15, 0x7F404040u, 0}, {29, 0xF67B7B7Bu, 0},
                            {30, 0xFF808080u, 0}, {31, 0xFF808080u, 0}, {32, 0xFF808080u, 1},
                            {40, 0xFF808080u, 1}};
    int step = 0;
    for (const Check& c : checks) {
        // The step count carries over from one check to the next, so each row adds just the
        // updates still missing.
        while (step < c.step) {
            screen->update(0.03125f);
            ++step;
        }
        EXPECT_EQ(screen->getFadeColor(), c.colour) << "step " << step;
        EXPECT_EQ(count(*ui), c.calls) << "step " << step;
    }
    EXPECT_FALSE(screen->isFading());
}

TEST_F(GuiScreenFadeTest, LongStepsAdvanceTheFadeAndTheInterfacesByAThirtiethOnly)
{
    manager.recordObjects = true;
    GuiInterface* const ui = fadeInterface("ui");
    screen->addInterface(ui, true);
    screen->fadeToColor(0x00000000u, 0xFFFFFFFFu, 1.0f, "Fade::done");
    for (int step = 1; step <= 31; ++step) {
        screen->update(0.1f);
        SCOPED_TRACE(step);
        // Thirty cut steps of 1/30 fill the one-second fade. The step that finishes it still hands
        // the short time to the interface, and step 31 is the first to pass on the full 0.1.
        if (step <= 30) {
            EXPECT_NEAR(screen->fadeElapsed(), std::min(1.0f, 0.0333333351f * static_cast<float>(step)), 1e-5f);
            EXPECT_FLOAT_EQ(lastUpdateStep("ui"), 0.0333333351f) << "the interface's step while fading";
        } else {
            EXPECT_FLOAT_EQ(lastUpdateStep("ui"), 0.1f) << "the frame's step once the fade is over";
        }
        // The colour arrives two steps early, at 30 - 2 = 28, while the call waits for step 30.
        EXPECT_EQ(screen->getFadeColor() == 0xFFFFFFFFu, step >= 28);
        EXPECT_EQ(count(*ui), step >= 30 ? 1 : 0);
    }
}

TEST_F(GuiScreenFadeTest, AFunctionNoScriptKnowsOrOneWhoseScriptWentIsNotCalled)
{
    GuiInterface* const ui = fadeInterface("ui");
    screen->addInterface(ui, true);
    // The module is loaded but has no such function. The five updates count 5/30 = 0.167, more
    // than the 0.1 needed, so the fade ends normally without a call.
    screen->fadeToColor(0x00000000u, 0xFFFFFFFFu, 0.1f, "Fade::missing");
    for (int i = 0; i < 5; ++i)
        screen->update(0.05f);
    EXPECT_EQ(screen->getFadeColor(), 0xFFFFFFFFu);
    EXPECT_EQ(count(*ui), 0);

    // The fade and completion functions of an interface that is unloaded before they are
    // due: its script is gone, the fade ends without a call and the screen counts as done.
    GuiInterface* const doomed = fadeInterface("doomed");
    screen->addInterface(doomed, true);
    // Both interfaces carry the same module, so the names below would fit either script. Making
    // this one current ties the fade and completion functions to the interface about to go.
    manager.setCurrentScript(doomed->getScript());   // found there first
    screen->fadeToColor(0x00000000u, 0xFF000000u, 0.5f, "Fade::done");
    screen->setCompletionFunctionByName("Fade::count");
    // Cleared before the unloading, so that the manager keeps no pointer to a script that is about
    // to be destroyed.
    manager.setCurrentScript(nullptr);
    screen->unloadActiveInterface(doomed);
    // The first of these updates removes the interface. The twenty steps of 1/30 add up to 0.667,
    // enough to take the half-second fade past its end.
    for (int i = 0; i < 20; ++i)
        screen->update(0.05f);
    EXPECT_EQ(screen->activeInterfaces(), (std::vector<GuiInterface*>{ui}));
    EXPECT_FALSE(screen->isFading());
    EXPECT_EQ(screen->getFadeColor(), 0xFF000000u);
    EXPECT_EQ(count(*ui), 0) << "not called in the other interface's script either";
    // The completion function went with its script, and the screen must not wait for it for ever.
    screen->checkFinished();
    EXPECT_TRUE(screen->isFinished());
}

TEST_F(GuiScreenTest, ADeletedInterfaceLeavesEveryScreen)
{
    manager.init();
    GuiScreen* const first = manager.createScreen(true);
    GuiScreen* const second = manager.createScreen(false);
    GuiInterface* const shared = named("shared");
    first->addInterface(shared, true);
    // Active and focused in the first screen, merely loaded in the second, so the deletion has to
    // be noticed in both.
    second->addInterface(shared, false);
    EXPECT_EQ(manager.findScreen(shared), first);
    manager.setCurrentScript(shared->getScript());
    // Deleted directly and not through a screen. The focus, both lists and the manager's current
    // script have to drop their pointers, or the shutdown in TearDown would meet a dead object.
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
    // Gives slot 0 an occupant other than the interface, so that a reload that reset the slots
    // would show.
    main->setFocus(0, button, false);
    manager.createScreen(false)->addInterface(named("other"), false);
    // Something for the reload to discard: running coroutines do not survive it.
    manager.adoptCoRoutine(std::make_unique<GuiCoRoutine>("co", nullptr));

    // sendEventToTree reaches only nodes with a function: record the lose-focus events
    // and the interface that ends focused.
    manager.events.clear();
    manager.reloadInterfaces();
    EXPECT_EQ(manager.getCoRoutineCount(), 0);
    EXPECT_EQ(screen->getFocus(), main);
    EXPECT_EQ(main->getFocus(0), button) << "slots kept";
    // The screen is told first, for no particular controller, and then each slot's occupant: the
    // button for controller 0, main for the other three.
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
    // The button is destroyed as a child of the panel, not by name, and its slot must still be
    // cleared. The slots of other and of the interface itself stay as they are.
    delete panel;   // takes the button with it
    EXPECT_EQ(ui->getFocus(0), nullptr);
    EXPECT_EQ(ui->getFocus(1), other);
    EXPECT_EQ(ui->getFocus(2), ui.get());
    manager.events.clear();
    // A select event for an emptied slot goes nowhere; it must neither reach the dead button nor
    // fall back to the interface.
    ui->sendEvent(0, gevt_Select, 0, 0.0f);
    EXPECT_TRUE(manager.events.empty());

    // Deleted inside a walk: the slot empties at once, the node goes after the walk.
    {
        // While this object lives, deletions are put off until the walk ends at the closing brace.
        // The slot is cleared straight away, so an event sent in between no longer reaches the
        // node that is about to go.
        const GuiWalk walk;
        other->deleteObject();
        EXPECT_EQ(ui->getFocus(1), nullptr);
        ui->sendEvent(1, gevt_Select, 0, 0.0f);
    }
    EXPECT_TRUE(manager.events.empty());
}

} // namespace

namespace {

// The accessors the game reads: what a fresh screen and manager answer.
TEST(GuiAccessors, AFreshScreenAndTheManagersInitialisation)
{
    GuiManager manager;
    // Saved by hand, as there is no fixture here. The checks are EXPECTs, which do not leave the
    // function, so a failed one still gets to the line that restores the pointer.
    GuiManager* const saved = gGuiMgr;
    gGuiMgr = &manager;
    {
        GuiScreen screen;
        EXPECT_FALSE(screen.isActive());
        EXPECT_FALSE(screen.onTimeout());
        EXPECT_FALSE(screen.isFinished());
        // A fresh screen starts with 115. setTimeout replaces that value, and resetting the idle
        // timer replaces the 3 in turn with 110 instead of bringing back either earlier one.
        EXPECT_EQ(screen.idleTimeout(), 115.0f);
        screen.setTimeout(3.0f);
        EXPECT_EQ(screen.idleTimeout(), 3.0f);
        screen.resetIdleTimer();
        EXPECT_EQ(screen.idleTimeout(), 110.0f);
    }
    EXPECT_FALSE(manager.isInitialized());
    EXPECT_EQ(manager.getAssetProvider(), nullptr);
    manager.init();
    EXPECT_TRUE(manager.isInitialized());
    // The asset provider exists between init and shutdown; before and after, the manager answers
    // null.
    EXPECT_NE(manager.getAssetProvider(), nullptr);
    manager.shutdown();
    EXPECT_FALSE(manager.isInitialized());
    EXPECT_EQ(manager.getAssetProvider(), nullptr);
    gGuiMgr = saved;
}

} // namespace
