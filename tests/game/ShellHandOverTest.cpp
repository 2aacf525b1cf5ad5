// The shell and the world package through the application's package switch, over real
// files: the shell's module from a search root, its book, textures and hub from a bundle
// beside the level. The first-time load is polled to its end, "loadGame" hands over to the
// world package, which enters the game status's level, and "restartShell" brings the shell
// back for its second entry.
#include "game/QVShellPackage.h"

#include "Framework/PC/PCControllerPack.h"
#include "Framework/PackageApp.h"
#include "Framework/ResourceManager.h"
#include "game/QVCommonState.h"
#include "game/QVGuiManager.h"
#include "game/bindings/QVWorldScriptInterface.h"
#include "gui/ControllerStatus.h"
#include "parser/PInt.h"
#include "parser/PInvoke.h"
#include "parser/PVMContext.h"
#include "tests/game/GameWorld.h"
#include "tests/game/ShellFixture.h"
#include "tests/support/TestResourceKinds.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The base supplies the temp tree, the bundle and the world `package`; this fixture adds the
// application, the GUI manager and the shell package that are switched against it.
class ShellHandOverTest : public gametest::GameWorld {
protected:
    void SetUp() override
    {
        GameWorld::SetUp();
        // Controller status is started only when nobody has done so, and the flag makes TearDown
        // stop only what was started here.
        if (!gControllerStatus) {
            startControllerStatus();
            ownsStatus_ = true;
        }
        testsupport::registerTestKinds();
        shelltest::addShellResources(bundle);
        const auto module = shelltest::shellModule();
        tree.write("Shell.pvm", std::string(module.bytes.begin(), module.bytes.end()));
        // The world package reads its level from the game status, so the name must be there before
        // the hand-over.
        std::strcpy(gCommonState.gameStatus.levelName, gametest::kLevelName);
        savedGui_ = gGuiMgr;
        gGuiMgr = &gui;
        app.active = true;
        shellState = QVShellPackage::kNeverEntered;
        shellRandom.x = 1;
        gCommonState.firstTimeInShell = 1;
    }
    void TearDown() override
    {
        // Switching to no package makes the current one exit while the GUI manager, the shell
        // globals and the world it may use still exist.
        app.switchPackage(nullptr);
        stopShellGlobals();
        gControllerPack.setMouseCapture(false);
        if (ownsStatus_)
            stopControllerStatus();
        GameWorld::TearDown();
        gui.shutdown();
        gGuiMgr = savedGui_;
        shellState = QVShellPackage::kNeverEntered;
    }
    // Without a shell script the result stays -1, which a poll waiting for 1 takes as not done
    // yet.
    int callShell(const char* function)
    {
        PInt result(-1);
        if (gShellScript)
            gShellScript->callFunctionInto(gShellScript->findFunction(function), &result, 0);
        return result.value;
    }
    // Package switches asked for by scripts are carried out in this update, so a test decides when
    // they happen by calling it.
    void frame() { app.updateContent(1.0f / 60.0f); }

    PackageApp app;
    QVGuiManager gui;
    QVShellPackage shell;

private:
    GuiManager* savedGui_ = nullptr;
    bool ownsStatus_ = false;
};

TEST_F(ShellHandOverTest, TheTitleLoadsTheHubHandsOverToTheLevelAndTheShellComesBack)
{
    addLevel(nullptr);
    app.switchPackage(&shell);
    EXPECT_EQ(shellState, QVShellPackage::kFirstEntry);
    ASSERT_NE(gShellScript, nullptr);
    ASSERT_NE(frontEndHubBatch, nullptr) << "onInit started the first-time load";

    // Each round pumps the resource manager, runs one update and then asks the script, until poll
    // returns 1.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        gResourceManager.pump();
        frame();
        return callShell("Shell::poll") == 1;
    }));
    // Finalizing takes effect at once: the batch is gone and the hub is held. The loadGame part
    // only leaves a request.
    callShell("Shell::finish");
    EXPECT_EQ(frontEndHubBatch, nullptr);
    EXPECT_EQ(frontEndHubInterface.get() ? frontEndHubInterface->getId() : 0, shelltest::kHubId);
    EXPECT_EQ(app.currentPackage, &shell) << "the hand-over waits for the next update";

    // The hand-over takes two updates: this one draws the seeds and makes the world package
    // pending, and the next one performs the switch.
    frame();
    EXPECT_EQ(shellState, QVShellPackage::kHandedOver);
    EXPECT_EQ(app.pendingPackage, &package);
    // These exact seeds depend on shellRandom.x being 1 in SetUp; another start value or an extra
    // draw would change them.
    EXPECT_EQ(gCommonState.gameStatus.seedA, 65u);
    EXPECT_EQ(gCommonState.gameStatus.seedB, 54842u);
    frame();
    EXPECT_EQ(app.currentPackage, &package);
    EXPECT_EQ(gShellScript, nullptr) << "the shell exited";
    EXPECT_FALSE(frontEndHubInterface);
    EXPECT_TRUE(package.flags() & WorldPackage::kWorldEntered) << "the status's level";
    EXPECT_EQ(app.appMode, QVWorldPackage::kModePlaying);

    // The level's "restartShell".
    QVWorldScriptInterface service;
    PVMContext context;
    // The service method is invoked directly with no arguments, as a level script would reach it.
    // A single update then completes the switch back.
    pvInvoke(&service, QVWorldScriptInterface::kRestartShell, context, 0);
    frame();
    EXPECT_EQ(app.currentPackage, &shell);
    EXPECT_FALSE(package.flags() & WorldPackage::kWorldEntered);
    // The shell state outlives the package's exit, which is how the second entry is told from the
    // first.
    EXPECT_EQ(shellState, QVShellPackage::kEnteredAgain);
    EXPECT_NE(gShellScript, nullptr);
    EXPECT_EQ(app.appMode, QVShellPackage::kModeShell);
}

} // namespace
