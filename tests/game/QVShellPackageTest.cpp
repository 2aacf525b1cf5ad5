// The shell package: its first and later entries, the hand-over to the world package
// while the application is active, what its exit lets go, the first-time load of the
// front-end hub, and a shell without its script.
#include "game/QVShellPackage.h"

#include "Framework/FullMotionVideoManager.h"
#include "Framework/PropertyBook.h"
#include "Framework/ResourceManager.h"
#include "Framework/app/LoadScreen.h"
#include "World/WorldPackage.h"
#include "game/QVCommonState.h"
#include "game/bindings/QVShellScriptInterface.h"
#include "parser/PInvoke.h"
#include "parser/PSymbolTable.h"
#include "parser/PVMContext.h"
#include "tests/game/ShellFixture.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using shelltest::ShellTest;
using S = QVShellScriptInterface;

// Counts the load screen's completion callbacks. It is global because the callback takes no user
// pointer, so SetUp sets it back to zero for each test.
int gHides = 0;
void countHide()
{
    ++gHides;
}

class ShellPackageTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        gHides = 0;
        gLoadScreen.setCompletionCallback(countHide);
    }
    // Takes the callback off before the fixture is torn down, so hides during teardown or in later
    // tests are not counted.
    void TearDown() override
    {
        gLoadScreen.setCompletionCallback(nullptr);
        ShellTest::TearDown();
    }
    // Invokes a method of the shell's script interface by its code with no arguments, the way a
    // script call arrives, and ignores the result.
    void call(int code) { pvInvoke(&shell, code, context, 0); }

    S shell;
    PVMContext context;
};

TEST(ShellFrameTime, OneOverTheRefreshAndSixtyForARefreshOfZero)
{
    // 1/60 is 0.01667 and 1/50 is 0.02. A refresh of 0 cannot be divided by and gives the value
    // for 60. The comparison is exact, so the literals are the nearest floats.
    const struct {
        uint32_t hz;
        float seconds;
    } rows[] = {{60, 0.0166666675f}, {50, 0.0199999996f}, {0, 0.0166666675f}};
    for (const auto& row : rows)
        EXPECT_EQ(minFrameTimeForRefresh(row.hz), row.seconds) << row.hz;
}

TEST_F(ShellPackageTest, TheFirstEntryLoadsTheShellWithoutTheLoadScreenAndCallsOnInit)
{
    mount();
    writeShellModule();
    // A value other than zero, so that the zeros checked after the entry prove that enter clears
    // the byte for every player.
    for (QVPlayerRecord& player : gCommonState.players)
        player.shellByte = 9;
    package.enter();
    EXPECT_EQ(app.appMode, QVShellPackage::kModeShell);
    EXPECT_EQ(shellState, QVShellPackage::kFirstEntry);
    EXPECT_EQ(gHides, 0) << "no load screen the first time";
    for (const QVPlayerRecord& player : gCommonState.players)
        EXPECT_EQ(player.shellByte, 0);
    EXPECT_TRUE(gui.isInitialized());
    ASSERT_NE(gShellScript, nullptr) << "the module links against the shell's types";
    EXPECT_NE(frontEndHubBatch, nullptr) << "onInit started the first-time load";
    EXPECT_NE(asPropertyBook(shellProperties), nullptr);
    EXPECT_EQ(promptCornerTexture.get() ? promptCornerTexture->getId() : 0, shelltest::kCornerId);
    EXPECT_EQ(promptStraightTexture.get() ? promptStraightTexture->getId() : 0, shelltest::kStraightId);
    // These calls run functions of the module that was just linked, so they show the script
    // reaching the shell's services and not merely being loaded.
    EXPECT_EQ(callShell("Shell::mode"), 1);
    EXPECT_EQ(callShell("Shell::signedIn"), 1);
    EXPECT_EQ(callShell("Shell::ports"), 0);
    EXPECT_EQ(callScriptFunctionWithTwoInts(*gShellScript, gShellScript->findFunction("Shell::onInit"), 2, 3), 10);
    // A null function, as a failed lookup would give, yields 0 and no call.
    EXPECT_EQ(callScriptFunctionWithTwoInts(*gShellScript, nullptr, 2, 3), 0);
}

TEST_F(ShellPackageTest, TwoLoadGamesMakeOneHandOverOnceTheApplicationIsActive)
{
    // Nothing passes this package to the shell, yet the hand-over must find it and make it the
    // pending one, so it has to exist before the update that hands over.
    WorldPackage world;
    mount();
    writeShellModule();
    package.enter();
    call(S::kLoadGame);
    // The second request finds the shell already in kGameRequested and must not queue another
    // hand-over.
    call(S::kLoadGame);
    EXPECT_EQ(shellState, QVShellPackage::kGameRequested);
    // The request has to survive inactive updates: the state stays as it is and no package is made
    // pending until the application is active again.
    app.active = false;
    package.update(0.016f);
    package.update(0.016f);
    EXPECT_EQ(shellState, QVShellPackage::kGameRequested) << "nothing while inactive";
    EXPECT_EQ(app.pendingPackage, nullptr);

    app.active = true;
    package.update(0.016f);
    EXPECT_EQ(shellState, QVShellPackage::kHandedOver);
    EXPECT_EQ(app.pendingPackage, &world);
    EXPECT_EQ(gCommonState.numPlayers, 1);
    EXPECT_EQ(gCommonState.playType, 0);
    // The seeds fit a generator that multiplies by 16807 modulo 2^31-1. State 1 goes to 16807
    // (0x41A7), whose bits 8-23 are 0x41 = 65, then to 282475249 (0x10D63AF1), which gives 0xD63A
    // = 54842.
    EXPECT_EQ(gCommonState.gameStatus.seedA, 65u) << "bits 8-23 of the generator from state 1";
    EXPECT_EQ(gCommonState.gameStatus.seedB, 54842u);
    EXPECT_FALSE(gui.isInitialized());
    package.update(0.016f);
    // A second hand-over would draw new numbers from the generator, so an unchanged seed shows
    // that the later update did nothing.
    EXPECT_EQ(gCommonState.gameStatus.seedA, 65u) << "one hand-over";
}

TEST_F(ShellPackageTest, ALaterEntryShowsTheLoadScreenAndTheExitLetsEverythingGo)
{
    // Puts a video manager into the global for this test only. The initializer of saved runs
    // before the constructor's body and so reads the old pointer; the destructor restores that
    // pointer before videos is destroyed, also when an ASSERT returns early.
    struct ScopedVideos {
        ScopedVideos() { gVideoManager = &videos; }
        ~ScopedVideos() { gVideoManager = saved; }
        FullMotionVideoManager videos;
        FullMotionVideoManager* saved = gVideoManager;
    } scoped;
    FullMotionVideoManager& videos = scoped.videos;
    int calls = 0;
    // Counts notifications through the user pointer. The callback is set before the entry so that
    // the exit has one to clear.
    videos.setCompletionCallback([](void* user, void*) { ++*static_cast<int*>(user); }, &calls);
    mount();
    writeShellModule();
    // With the state left by an earlier hand-over, enter takes the path of a later entry and ends
    // in kEnteredAgain instead of kFirstEntry.
    shellState = QVShellPackage::kHandedOver;
    gCommonState.firstTimeInShell = 0;
    package.enter();
    EXPECT_EQ(shellState, QVShellPackage::kEnteredAgain);
    EXPECT_EQ(gHides, 1) << "opened and hidden around the load";
    ASSERT_NE(gShellScript, nullptr);
    // The hub load must still be held here, or the exit below would have no pending batch to give
    // up.
    ASSERT_NE(frontEndHubBatch, nullptr);

    package.exit();
    EXPECT_EQ(gShellScript, nullptr);
    EXPECT_FALSE(shellProperties);
    EXPECT_FALSE(promptCornerTexture);
    EXPECT_FALSE(promptStraightTexture);
    EXPECT_FALSE(frontEndHubInterface);
    EXPECT_EQ(frontEndHubBatch, nullptr);
    EXPECT_EQ(gResourceManager.getBatchCount(), 0) << "the pending hub load is given up";
    EXPECT_EQ(gResourceManager.findResource(shelltest::kBookId), nullptr) << "flushed";
    EXPECT_FALSE(gui.isInitialized());
    // Fires the completion by hand after the exit; a callback still installed would raise calls to
    // 1.
    videos.notify(nullptr);
    EXPECT_EQ(calls, 0) << "the video callback cleared";
}

TEST_F(ShellPackageTest, TheFirstTimeLoadIsPolledThenFinalizedOnceDone)
{
    mount();
    call(S::kLoadShellFirstTime);
    // Kept to compare by address: the second request must leave this very batch in place, not
    // replace it with another.
    LoadBatch* const batch = frontEndHubBatch;
    ASSERT_NE(batch, nullptr);
    call(S::kLoadShellFirstTime);
    EXPECT_EQ(frontEndHubBatch, batch) << "one batch at a time";
    EXPECT_EQ(gResourceManager.getBatchCount(), 1);
    // Whether the batch is done this early depends on the loader's timing, so the check of an
    // early finalize runs only when the poll still says 0.
    if (pvInvokeInt(&shell, S::kIsShellDoneLoadingFirstTime, context, 0) == 0) {
        call(S::kFinalizeLoadShellFirstTime);
        EXPECT_EQ(frontEndHubBatch, batch) << "a batch not done stays held";
    }
    // Loading advances through pump, so it is called before each poll; polling alone could wait in
    // vain.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        gResourceManager.pump();
        return pvInvokeInt(&shell, S::kIsShellDoneLoadingFirstTime, context, 0) == 1;
    }));
    call(S::kFinalizeLoadShellFirstTime);
    EXPECT_EQ(frontEndHubBatch, nullptr);
    EXPECT_EQ(frontEndHubInterface.get() ? frontEndHubInterface->getId() : 0, shelltest::kHubId);
    // After finalize no batch is held and the poll is back to 0. The same 0 therefore means both
    // not done and nothing started.
    EXPECT_EQ(pvInvokeInt(&shell, S::kIsShellDoneLoadingFirstTime, context, 0), 0);
}

TEST_F(ShellPackageTest, WithoutTheHubInABundleTheFirstTimeLoadStartsNothing)
{
    // The third argument leaves the hub resource out of the bundle, while the shell's other
    // resources are still mounted.
    mount(true, true, false);
    call(S::kLoadShellFirstTime);
    EXPECT_EQ(frontEndHubBatch, nullptr);
    EXPECT_EQ(pvInvokeInt(&shell, S::kIsShellDoneLoadingFirstTime, context, 0), 0);
    // Finalizing without a batch must be harmless and leave the interface empty.
    call(S::kFinalizeLoadShellFirstTime);
    EXPECT_FALSE(frontEndHubInterface);
}

TEST_F(ShellPackageTest, AMissingOrUnlinkableModuleLeavesTheShellWithoutAScript)
{
    // Nothing of the shell is mounted, yet the entry still sets the shell's mode, and render
    // reports true without a script or properties.
    mount(false, false, false);
    package.enter();
    EXPECT_EQ(gShellScript, nullptr);
    EXPECT_EQ(app.appMode, QVShellPackage::kModeShell);
    EXPECT_FALSE(shellProperties);
    EXPECT_TRUE(package.render());
    package.exit();

    // A module naming a global no table has.
    testsupport::PVMAssembler a;
    // The module is well formed, with a frame and a return, so the unknown type and global are
    // what keep it from linking.
    const auto missingType = a.nativeType("NoSuchService", 4);
    a.externGlobal("gNoSuchService", missingType);
    a.enter(a.frame({})).ret();
    const auto module = a.finish();
    // Written under the name the shell loads its script from, so the second entry finds a module
    // and fails at linking instead of at finding the file.
    tree.write("Shell.pvm", std::string(module.bytes.begin(), module.bytes.end()));
    package.enter();
    EXPECT_EQ(gShellScript, nullptr);
    // A failed script does not hold up the state: the second entry counts as a later one.
    EXPECT_EQ(shellState, QVShellPackage::kEnteredAgain);
}

TEST_F(ShellPackageTest, TheShellsUpdateAllocatesNothing)
{
    if (!testsupport::AllocationCounter::available())
        GTEST_SKIP() << "counted in the sanitized build";
    mount();
    writeShellModule();
    package.enter();
    gui.createScreen(true);
    // A few updates first, so that one-time allocations after the entry are over before the
    // counter starts.
    for (int i = 0; i < 3; ++i)
        package.update(0.016f);
    testsupport::AllocationCounter counter;
    for (int i = 0; i < 30; ++i)
        package.update(0.016f);
    EXPECT_EQ(counter.count(), 0u);
}

TEST_F(ShellPackageTest, ABookNameOfAnotherKindIsNotLoaded)
{
    // The last argument puts a resource of another type under the book's name. The lookup must
    // check the type as well and not hand the shell something it would read as a property book.
    mount(true, false, false, true);
    package.enter();
    EXPECT_FALSE(shellProperties);
    EXPECT_EQ(gResourceManager.findResource(shelltest::kBookId), nullptr);
}

TEST_F(ShellPackageTest, TheShellRegistersItsScriptTypes)
{
    // A fresh table, so that whatever is found below was put there by this one call.
    PSymbolTable table;
    package.registerScriptTypes(table);
    for (const char* name : {"gShell", "QVShell", "gApp", "gControllerStatus", "gOnline", "gQuest", "SoundDevice"})
        EXPECT_NE(table.find(name), nullptr) << name;
}

} // namespace
