/*
 * Drives the process-wide gLoadScreen against a recording GUI host, a script assembled here and a
 * temporary file tree. The fixture writes the script as a module, loads it and offers it through
 * the host; the tests then open, update, notify and hide the screen and read the outcome from the
 * script's globals, the host's log and the application's cursor. Since the screen, the file
 * manager and the event manager outlive a test, SetUp and TearDown bring their state back to a
 * known start. A second fixture checks drawing on a logged DX9 device.
 */
#include "Framework/app/LoadScreen.h"

#include "Framework/FileManager.h"
#include "Framework/PC/PCControllerPack.h"
#include "Framework/PEventManager.h"
#include "Framework/PackageApp.h"
#include "RecordingGuiHost.h"
#include "parser/POperator.h"
#include "parser/PScript.h"
#include "parser/PSymbol.h"
#include "tests/Framework/MenuInputFixture.h"
#include "tests/graphics/dx9/DX9DeviceTestSupport.h"
#include "tests/support/FakeCounter.h"
#include "tests/support/PVMAssembler.h"
#include "tests/support/PlatformTestEnv.h"
#include "tests/support/TempTree.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using apptest::RecordingGuiHost;
using testsupport::PVMAssembler;

// The screen script: reInit and doSpecialFunction count their calls, update keeps its dt.
// `prefix` names the functions ("<prefix>::update", ...); a function named `alone` (no
// "::") counts into gReInit as well.
PVMAssembler::Module screenScript(const std::string& prefix, const std::string& alone = "")
{
    PVMAssembler a;
    const auto intType = a.nativeType("int");
    const auto floatType = a.nativeType("float");
    const auto reInits = a.global("gReInit", intType);
    const auto specials = a.global("gSpecial", intType);
    const auto dt = a.global("gDt", floatType);
    const auto one = a.intConstant(1);
    // The function entries refer to these labels before any code exists; place() below ties each
    // one to its body.
    const auto reInit = a.label();
    const auto special = a.label();
    const auto update = a.label();
    // An empty prefix registers none of the three qualified names. The bodies are still emitted,
    // and reInit's can then be reached only through `alone`.
    if (!prefix.empty()) {
        a.function(prefix + "::reInit", reInit, PVMAssembler::signature(PVMAssembler::kNoType));
        a.function(prefix + "::doSpecialFunction", special, PVMAssembler::signature(PVMAssembler::kNoType));
        a.function(prefix + "::update", update, PVMAssembler::signature(PVMAssembler::kNoType, {floatType}));
    }
    if (!alone.empty())
        a.function(alone, reInit, PVMAssembler::signature(PVMAssembler::kNoType));
    // Code ahead of the first placed label. Without this return, execution from the module's start
    // would run on into the reInit body.
    a.enter(a.frame({})).ret();
    // The add-assign leaves a value behind, which drop(1) removes before the return.
    a.place(reInit).enter(a.frame({})).global(reInits).constant(one).op(POperator::kAddAssign, 7, intType).drop(1).ret();
    a.place(special).enter(a.frame({})).global(specials).constant(one).op(POperator::kAddAssign, 7, intType).drop(1).ret();
    // Assigns instead of adding, so gDt holds the dt of the last call only. A skipped update shows
    // as an unchanged value.
    a.place(update).enter(a.frame({})).global(dt).argument(0).op(POperator::kAssign, 3).drop(1).ret();
    return a.finish();
}

// Only its address matters: it stands for the notifier installed before the load screen's own.
class RecordingNotifier final : public FMReadNotifier {
public:
    bool onRead() override { return true; }
};

// Counts progress calls apart from refreshes, so a test can see that a notification reached the
// application even when no redraw was due.
class CountingApp final : public PackageApp {
public:
    void onLoadProgress() override { ++progress; }
    int progress = 0;
};

// A save-game popup that keeps the dt of its last update.
class SaveGamePopup final : public GuiPopup {
public:
    bool update(float dt) override
    {
        lastDt = dt;
        ++updates;
        return false;
    }
    float lastDt = 0.0f;
    int updates = 0;
};

class LoadScreenTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The order matters: the file manager must run before a root is added, and the module must
        // be on disk under that root before loadModule looks it up without its extension.
        startFileManager();
        ASSERT_NE(gFileManager.addSearchRoot(tree.enginePath("").c_str()), nullptr);
        writeModule("Screen.pvm", screenScript("LoadScreen"));
        ASSERT_NE(script.loadModule("Screen"), nullptr);
        host.screenScriptToGive = &script;
        // A handler left over from another test would disturb the event traces, so the test stops
        // here if the list is not empty.
        ASSERT_EQ(gEventManager->handlerCount(), 0);
        // Lists the manager's mirror handler, which TearDown has to take out by hand before the
        // count can be zero again.
        gEventManager->init();
        app = std::make_unique<CountingApp>();
        // The load screen lives for the process, and its refresh timer keeps the start of
        // the last refresh, read from whichever counter ran then (the real one, or another
        // test's fake): each test starts from the timer as start-up leaves it, never run.
        gLoadScreen.refreshTimer = HiResTimer();
        // A fresh timer has to read the frequency of the counter in force, so a test that installs
        // a fake counter must repeat this call.
        gLoadScreen.refreshTimer.init();
    }
    void TearDown() override
    {
        // Cleared ahead of hide, which would otherwise run a test's callback during the clean-up.
        gLoadScreen.setCompletionCallback(nullptr);
        gLoadScreen.hide();
        // A test may have installed a local notifier that is gone by now. Both pointers are
        // cleared after hide, because hide itself can write the previous notifier back.
        gLoadScreen.previousNotifier = nullptr;
        gFileManager.notifier = nullptr;
        gEventManager->removeHandler(&gEventManager->mirror());
        EXPECT_EQ(gEventManager->handlerCount(), 0);
        gControllerPack.setRawPadPorts(true);
        app.reset();
        script.unloadModules();
        stopFileManager();
    }

    void writeModule(const std::string& name, const PVMAssembler::Module& module) const
    {
        // Built from a pair of iterators, so zero bytes inside the module do not cut it short.
        tree.write(name, std::string(module.bytes.begin(), module.bytes.end()));
    }
    // Precondition for both readers: the script is loaded and declares a global of this name and
    // type.
    int intGlobal(const char* name) { return *script.table().find(name)->getValue()->intValue(); }
    float floatGlobal(const char* name) { return *script.table().find(name)->getValue()->floatValue(); }

    // Members are destroyed in reverse order, so the folder outlives the two environment overrides
    // that point to it, and the tree outlives the script loaded from it.
    testsupport::TempFolder folders;
    testsupport::ScopedEnv config{"XDG_CONFIG_HOME", folders.path().c_str()};
    testsupport::ScopedEnv runtime{"XDG_RUNTIME_DIR", folders.path().c_str()};
    testsupport::TempTree tree;
    PScript script;
    RecordingGuiHost host;
    std::unique_ptr<CountingApp> app;
};

// The callback is a plain function without a context argument, so its count lives here and must be
// zeroed before use.
int gCompletions = 0;
void countCompletion()
{
    ++gCompletions;
}

} // namespace

// Function names are built from the interface name, which is why "LoadScreen" binds and "Other"
// does not, although the host gives the same script both times.
TEST_F(LoadScreenTest, BindsTheScreenScriptsFunctionsAndCallsReInitAtLoad)
{
    gLoadScreen.open("LoadScreen");
    EXPECT_TRUE(gLoadScreen.isShown());
    EXPECT_EQ(gLoadScreen.script, &script);
    EXPECT_EQ(intGlobal("gReInit"), 1);
    EXPECT_EQ(intGlobal("gSpecial"), 0);
    gLoadScreen.callDoSpecialFunction();
    EXPECT_EQ(intGlobal("gSpecial"), 1);

    host.log.clear();
    EXPECT_TRUE(gLoadScreen.update(0.25f));
    EXPECT_FLOAT_EQ(floatGlobal("gDt"), 0.25f);
    EXPECT_EQ(host.log, (std::vector<std::string>{"system pointer"})) << "the interface tree is not updated";

    // An interface of another name finds none of the functions: every call is skipped.
    gLoadScreen.load("Other");
    // The script is still taken from the host; only the lookup by name fails. The values below
    // therefore stay where the first load left them: a dt of 0.25, one special call, one reInit.
    EXPECT_EQ(gLoadScreen.script, &script);
    EXPECT_EQ(gLoadScreen.updateFunction, nullptr);
    gLoadScreen.update(0.5f);
    gLoadScreen.callDoSpecialFunction();
    EXPECT_FLOAT_EQ(floatGlobal("gDt"), 0.25f);
    EXPECT_EQ(intGlobal("gSpecial"), 1);
    EXPECT_EQ(intGlobal("gReInit"), 1);

    // No screen script at all.
    host.screenScriptToGive = nullptr;
    gLoadScreen.load("LoadScreen");
    EXPECT_EQ(gLoadScreen.script, nullptr);
    gLoadScreen.update(0.5f);
    gLoadScreen.callDoSpecialFunction();
    // The fixture's script stays loaded after the screen has let go of it, so its globals can
    // still be read.
    EXPECT_EQ(intGlobal("gReInit"), 1);
}

TEST_F(LoadScreenTest, ALongInterfaceNameIsCutToTheFunctionNameBuffer)
{
    // Longer than the buffer by itself, so the "::" and the function name fall wholly outside the
    // part that is kept.
    const std::string name(400, 'n');
    PScript longScript;
    // One less than the buffer size leaves room for the terminator, which makes this the longest
    // name a lookup can use.
    writeModule("Long.pvm", screenScript("", std::string(LoadScreen::kFunctionNameSize - 1, 'n')));
    ASSERT_NE(longScript.loadModule("Long"), nullptr);
    host.screenScriptToGive = &longScript;
    gLoadScreen.load(name.c_str());
    // "nnn...::reInit" cut to 299 characters names the function of 299 n's.
    EXPECT_EQ(*longScript.table().find("gReInit")->getValue()->intValue(), 1);
    // The cut removes what tells the functions apart: "nnn...::doSpecialFunction" shortens to the
    // same 299 n's and finds the same function.
    EXPECT_NE(gLoadScreen.doSpecialFunctionFunction, nullptr);
    // longScript is local, so the screen is hidden before the script unloads; the hide in TearDown
    // would come too late.
    gLoadScreen.hide();
    longScript.unloadModules();
}

TEST_F(LoadScreenTest, OpeningTwiceKeepsTheFirstPreviousNotifierAndHideRestoresIt)
{
    RecordingNotifier earlier;
    gFileManager.notifier = &earlier;
    const platform::CursorHandle arrow = app->getCurrentCursor();
    gCompletions = 0;
    gLoadScreen.setCompletionCallback(countCompletion);

    gLoadScreen.open("LoadScreen");
    EXPECT_EQ(gFileManager.notifier, &gLoadScreen.readNotifier);
    EXPECT_EQ(app->getCurrentCursor(), platform::loadStandardCursor(platform::StandardCursor::Wait));
    // The second open finds the screen's own notifier installed. Saving that one as the previous
    // notifier would lose `earlier` and make hide put the screen's notifier back.
    gLoadScreen.open("LoadScreen");
    EXPECT_EQ(gLoadScreen.previousNotifier, &earlier);

    gLoadScreen.hide();
    EXPECT_EQ(gFileManager.notifier, &earlier);
    EXPECT_FALSE(gLoadScreen.isShown());
    EXPECT_EQ(gLoadScreen.getInterface(), nullptr);
    EXPECT_FALSE(gLoadScreen.menuHandler.isAttached());
    EXPECT_EQ(app->getCurrentCursor(), arrow);
    // Two opens followed by one hide give one completion, so opens are not counted against hides.
    EXPECT_EQ(gCompletions, 1);

    gLoadScreen.hide();
    EXPECT_EQ(gCompletions, 1) << "the callback runs once";
    EXPECT_EQ(gFileManager.notifier, &earlier);
    EXPECT_EQ(app->getCurrentCursor(), arrow);
}

TEST_F(LoadScreenTest, WithNoCursorShownTheChosenOneIsSavedAndRestored)
{
    // Full screen shows no cursor: the one the application asked for is the one to keep.
    const platform::CursorHandle hand = platform::loadStandardCursor(platform::StandardCursor::Hand);
    // open has to fall back from the null current cursor to the chosen one; if it saved the null,
    // hide would have no cursor to give back.
    app->currentCursor = nullptr;
    app->chosenCursor = hand;
    gLoadScreen.open("LoadScreen");
    EXPECT_EQ(gLoadScreen.savedCursor, hand);
    gLoadScreen.hide();
    EXPECT_EQ(app->getChosenCursor(), hand);
    EXPECT_EQ(app->getCurrentCursor(), hand);
}

TEST_F(LoadScreenTest, ReadNotificationsRefreshAtMostThirtyTimesASecondAndPumpEveryTime)
{
    // Time now moves only through advanceSeconds, so the intervals below do not depend on the
    // speed of the machine.
    FakeCounter counter(1000000, 1000000000);
    // SetUp ran before the fake existed, so the timer has to be initialised again.
    gLoadScreen.refreshTimer.init();  // the fake counter's frequency
    SaveGamePopup saveGame;
    host.saveGame = &saveGame;
    gLoadScreen.open("LoadScreen");
    FMReadNotifier* notifier = gFileManager.notifier;
    ASSERT_EQ(notifier, &gLoadScreen.readNotifier);

    host.log.clear();
    EXPECT_TRUE(notifier->onRead());
    EXPECT_EQ(host.count("system pointer"), 1) << "the first notification refreshes: the timer never ran";
    EXPECT_EQ(saveGame.updates, 1);
    // 10 ms is less than the 1/30 s (about 33.3 ms) between refreshes, so this notification
    // redraws nothing but still lets the load go on.
    counter.advanceSeconds(0.010);
    EXPECT_TRUE(notifier->onRead());
    EXPECT_EQ(host.count("system pointer"), 1);
    // 10 + 25 = 35 ms since the last refresh, which is past the limit. The dt handed on is the
    // whole 0.035 s, so the skipped notification did not restart the timer.
    counter.advanceSeconds(0.025);
    EXPECT_TRUE(notifier->onRead());
    EXPECT_EQ(host.count("system pointer"), 2);
    EXPECT_NEAR(saveGame.lastDt, 0.035f, 1e-4f);
    EXPECT_NEAR(floatGlobal("gDt"), 0.035f, 1e-4f);
    // Three notifications gave two refreshes but three progress calls.
    EXPECT_EQ(app->progress, 3);

    // A quit pumped inside a notification that does not refresh cancels the load.
    counter.advanceSeconds(0.001);
    platform::postQuitMessage(0);
    EXPECT_FALSE(notifier->onRead());
    EXPECT_EQ(host.count("system pointer"), 2);
    EXPECT_TRUE(app->isQuitting());
}

TEST_F(LoadScreenTest, WhileLoadedHandlersBehindSeeOnlyPadControlsAndSelectGoesOnceToTheInterface)
{
    menutest::CountingHandler behind;  // sees what passes the load screen's handler
    gEventManager->addHandler(&behind, false, 2);
    gLoadScreen.load("LoadScreen");
    host.log.clear();

    gEventManager->post(PEvent::update(0.01f));
    gEventManager->post(PEvent::render());
    gEventManager->post(PEvent::key(true, 5, 0, 'a', 0));
    gEventManager->post(PEvent::pointerPosition(0, false, 3, 4));
    gEventManager->post(PEvent::mouseButton(0, 0, true));
    gEventManager->post(PEvent::padCount(1, 1));
    gEventManager->post(PEvent::padButton(0, 12, true));
    gEventManager->post(PEvent::padButton(1, LSMenuEventHandler::kSelectControl, true));
    gEventManager->post(PEvent::padButton(1, LSMenuEventHandler::kSelectControl, false));
    // Nine events were posted and only the three pad buttons pass. The pad count is held back like
    // the update, render, key and mouse events.
    EXPECT_EQ(behind.seen, (std::vector<int>{kEventPadControl, kEventPadControl, kEventPadControl}));
    // The select carries the event's port.
    EXPECT_EQ(host.log, (std::vector<std::string>{"send LoadScreen 64 1 0 0", "idle reset",
                                                  "send LoadScreen 64 1 0 0", "idle reset"}));

    // The screen's own handling of a select: to the interface, then the popup's; consumed.
    host.log.clear();
    // The logged line ends with the port, the value and the float of this call: 2, 5 and 0.5. The
    // control change is not sent on, yet it too resets the idle state and is consumed.
    EXPECT_FALSE(gLoadScreen.handleEvent(2, gevt_Select, 5, 0.5f));
    EXPECT_FALSE(gLoadScreen.handleEvent(2, gevt_ControlChange, 0, 0.0f));
    EXPECT_EQ(host.log, (std::vector<std::string>{"send LoadScreen 64 2 5 0.5", "idle reset", "idle reset"}));

    gLoadScreen.hide();
    behind.seen.clear();
    gEventManager->post(PEvent::update(0.01f));
    // The same kind of event was held back while the screen was loaded, so hide has taken the
    // filter out of the list.
    EXPECT_EQ(behind.seen, (std::vector<int>{kEventUpdate}));
    // `behind` is local and must leave the list before it is destroyed.
    gEventManager->removeHandler(&behind);
}

TEST_F(LoadScreenTest, WithoutAGuiHostEveryGuiCallIsSkipped)
{
    // The script stays loaded, but no host hands it over; hence the null script and the gReInit of
    // 0 below.
    setGuiPopupHost(nullptr);
    setGuiFrameworkHost(nullptr);
    gLoadScreen.open("LoadScreen");
    EXPECT_EQ(gLoadScreen.getInterface(), nullptr);
    EXPECT_EQ(gLoadScreen.script, nullptr);
    EXPECT_EQ(gFileManager.notifier, &gLoadScreen.readNotifier) << "the load itself still goes on";
    EXPECT_TRUE(gLoadScreen.update(0.1f));
    EXPECT_FALSE(gLoadScreen.handleEvent(0, gevt_Select, 0, 0.0f));
    gEventManager->post(PEvent::padButton(0, LSMenuEventHandler::kSelectControl, true));
    gLoadScreen.draw();  // no device either: no frame
    gLoadScreen.callDoSpecialFunction();
    EXPECT_TRUE(gFileManager.notifier->onRead());
    gLoadScreen.hide();
    // Nothing was installed before open, so the restored notifier is null.
    EXPECT_EQ(gFileManager.notifier, nullptr);
    EXPECT_EQ(intGlobal("gReInit"), 0);
    EXPECT_TRUE(host.log.empty());
    // The checks above are EXPECT and not ASSERT, so the hosts are put back even when one of them
    // fails.
    setGuiPopupHost(&host);
    setGuiFrameworkHost(&host);
}

namespace {

// Adds a GUI host to the device fixture. `log` is the inherited record of device calls, `host.log`
// that of the GUI calls.
class LoadScreenDrawTest : public dx9test::DeviceTest {
protected:
    RecordingGuiHost host;
};

} // namespace

TEST_F(LoadScreenDrawTest, PresentsOnlyAFrameItBegan)
{
    open();
    gLoadScreen.load("LoadScreen");
    gLoadScreen.show();

    // No frame is open here, so draw begins one and is then bound to end and present it, once
    // each.
    gLoadScreen.draw();
    EXPECT_EQ(log.count("beginScene()"), 1u);
    EXPECT_EQ(log.count("endScene()"), 1u);
    EXPECT_EQ(log.count("present()"), 1u);
    EXPECT_EQ(host.log, (std::vector<std::string>{"begin draw FF000000", "draw popup LoadScreen", "end draw"}));
    EXPECT_FALSE(gDX9Device.isInScene());

    log.clear();
    // Now the caller owns the frame. Ending or presenting it inside draw would leave the caller's
    // later drawing outside a scene.
    ASSERT_TRUE(gDX9Device.beginFrame());
    gLoadScreen.draw();
    EXPECT_TRUE(gDX9Device.isInScene()) << "the caller's frame stays open";
    EXPECT_EQ(log.count("endScene()"), 0u);
    EXPECT_EQ(log.count("present()"), 0u);
    gDX9Device.endFrame();
    gLoadScreen.hide();
}
