/*
 * Plays the game's world package through its life: entering the level named in the common state,
 * updating, reloading, changing level, pausing and leaving. Results are read from state the
 * packages share, chiefly the application's mode and pending package, the package's flags, the
 * player records and the world's step counter. Calls into the GUI script and the controller ports
 * are recorded in order and compared as lists. The pending package steers much of the flow: it
 * decides whether an exit restarts the shell, and a level that fails to load makes the shell
 * pending.
 */
#include "game/QVWorldPackage.h"

#include "Framework/PC/PCControllerPack.h"
#include "Framework/PackageApp.h"
#include "Framework/app/LoadScreen.h"
#include "game/QVCommonState.h"
#include "game/QVShellPackage.h"
#include "game/bindings/QVWorldScriptInterface.h"
#include "graphics/MaterialModifier.h"
#include "gui/ControllerStatus.h"
#include "parser/PSymbol.h"
#include "parser/PSymbolTable.h"
#include "tests/World/MethodCalls.h"
#include "tests/game/GameWorld.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using gametest::guiCalls;
using Calls = std::vector<std::string>;
using Ports = std::vector<std::pair<bool, int>>;

class QVWorldPackagePlayTest : public gametest::GameWorld {
protected:
    void SetUp() override
    {
        GameWorld::SetUp();
        // The controller status is a global that may already exist. It is started only if missing,
        // and ownsStatus_ makes TearDown stop just the one started here.
        if (!gControllerStatus) {
            startControllerStatus();
            ownsStatus_ = true;
        }
        std::strcpy(gCommonState.gameStatus.levelName, gametest::kLevelName);
        for (QVPlayerRecord& player : gCommonState.players) {
            // Marks the records before the entry: the level value must be cleared to 0, while the
            // shell's byte must keep its 1.
            player.levelValues[4] = 5;
            player.shellByte = 1;
        }
    }
    void TearDown() override
    {
        // Mouse capture and the modifier switch are global and would carry over into the next
        // test.
        gControllerPack.setMouseCapture(false);
        gMaterialModifierController.disabled = false;
        if (ownsStatus_)
            stopControllerStatus();
        GameWorld::TearDown();
    }

    PackageApp app;
    QVShellPackage shell;

private:
    bool ownsStatus_ = false;
};

TEST_F(QVWorldPackagePlayTest, EnterPlaysTheStatusLevelAndExitHandsBackToTheShell)
{
    addLevel(nullptr);
    addGuiScript();
    // Makes the GUI script answer that the offscreen message is shown, so the entry has to hide
    // it. With 0 the question is asked and no hide call follows, as the first exit below shows.
    gametest::offscreenShown = 1;
    flashlight.enabled = true;
    // Starts from a mode that neither play nor the exit uses, so both changes of mode can be seen.
    gControllerStatus->setMode(ControllerStatus::kOff);
    package.enter();
    EXPECT_EQ(gControllerStatus->getMode(), ControllerStatus::kCallFunction) << "a missing pad calls the GUI in play";
    EXPECT_EQ(app.appMode, QVWorldPackage::kModePlaying);
    EXPECT_TRUE(package.flags() & WorldPackage::kPlaying);
    EXPECT_TRUE(package.flags() & WorldPackage::kWorldEntered);
    for (const QVPlayerRecord& player : gCommonState.players) {
        EXPECT_EQ(player.levelValues[4], 0);
        EXPECT_EQ(player.shellByte, 1) << "the shell's byte is the shell's";
    }
    EXPECT_FALSE(flashlight.enabled);
    EXPECT_EQ(guiCalls(), (Calls{"isPointerOffscreenDisplayed", "hidePointerOffscreenMessage"}));
    EXPECT_EQ(controller.ports, (Ports{{false, -1}, {true, -1}})) << "play starts with the ports off, then on";
    EXPECT_FALSE(gLoadScreen.isShown());
    EXPECT_TRUE(gControllerPack.isMouseCaptured());

    // Another level pending: no shell call.
    guiCalls().clear();
    gametest::offscreenShown = 0;
    // The exit looks at the pending package. With the world package itself pending the player
    // stays in the game, and the GUI is not told to restart the shell.
    app.pendingPackage = &package;
    package.exit();
    EXPECT_EQ(guiCalls(), (Calls{"isPointerOffscreenDisplayed"}));
    EXPECT_EQ(gControllerStatus->getMode(), ControllerStatus::kPause) << "a missing pad pauses outside play";
    EXPECT_FALSE(package.flags() & (WorldPackage::kPlaying | WorldPackage::kWorldEntered));
    EXPECT_FALSE(gControllerPack.isMouseCaptured());

    // The shell pending: the GUI hears it first.
    addGuiScript();
    package.enter();
    guiCalls().clear();
    // With the shell pending, restartShell must come before the question about the offscreen
    // message; the list comparison checks the order too.
    app.pendingPackage = &shell;
    package.exit();
    EXPECT_EQ(guiCalls(), (Calls{"restartShell", "isPointerOffscreenDisplayed"}));
}

TEST_F(QVWorldPackagePlayTest, ALevelThatCannotBeEnteredIsNamedAndTheShellTakesOver)
{
    addLevel(nullptr);
    // The bundle holds a level, but not under this name, so the failure comes from the name alone.
    std::strcpy(gCommonState.gameStatus.levelName, "\\levels\\missing.lvl.prd");
    // The error output is captured because it must name the level that could not be entered.
    testing::internal::CaptureStderr();
    package.enter();
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("\\levels\\missing.lvl.prd"), std::string::npos) << errors;
    // The mode never reaches playing: the failed entry stops at loading and makes the shell the
    // pending package.
    EXPECT_EQ(app.appMode, QVWorldPackage::kModeLoading);
    EXPECT_EQ(app.pendingPackage, &shell);
    EXPECT_FALSE(package.flags() & (WorldPackage::kPlaying | WorldPackage::kWorldEntered));
    package.exit();
    // The exit must also close the load screen after an entry that never got as far as play.
    EXPECT_FALSE(gLoadScreen.isShown());
}

TEST_F(QVWorldPackagePlayTest, AReplayRequestReloadsTheLevelOnceAtTheNextUpdate)
{
    addLevel(nullptr);
    package.enter();
    package.update(0.1f);
    package.update(0.1f);
    const uint32_t steps = world.getStepCounter();
    // More than one step has to be on the counter, or the drop to 1 after the reload would prove
    // nothing.
    ASSERT_GT(steps, 1u);
    // Marks every player so that the reload is seen to clear the level values; the last checked
    // record, index 3, stands for them.
    for (QVPlayerRecord& player : gCommonState.players)
        player.levelValues[0] = 7;
    package.reloadRequested = true;
    package.update(0.01f);
    EXPECT_FALSE(package.reloadRequested);
    // 0.01 s is far shorter than the 0.1 s updates used before, so the single step comes from
    // starting the level, not from elapsed time.
    EXPECT_EQ(world.getStepCounter(), 1u) << "a fresh level steps once at once";
    EXPECT_EQ(gCommonState.players[3].levelValues[0], 0);
    package.update(0.1f);
    // The request was cleared when it was served. A second reload would put the counter back to 1
    // instead of letting it grow.
    EXPECT_GT(world.getStepCounter(), 1u) << "no second reload";
    EXPECT_TRUE(package.flags() & WorldPackage::kPlaying);
}

TEST_F(QVWorldPackagePlayTest, LoadWorldLeavesTheLevelAndEntersTheNamedOneAtTheNextUpdate)
{
    addLevel(nullptr);
    // Enters with a level that does not exist, so the package is current but has no world when
    // loadWorld is called.
    std::strcpy(gCommonState.gameStatus.levelName, "\\levels\\elsewhere.lvl.prd");
    app.currentPackage = &package;
    // Only swallows the expected error about the missing level; the text is thrown away.
    testing::internal::CaptureStderr();
    package.enter();
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(app.pendingPackage, &shell) << "no such level: the shell would take over";
    // Withdraws the shell's takeover, so that the pending package seen below can only come from
    // loadWorld.
    app.pendingPackage = nullptr;

    QVWorldScriptInterface service;
    worldtest::MethodCalls calls;
    calls.call(service, QVWorldScriptInterface::kLoadWorld, PString(gametest::kLevelName));
    // loadWorld makes the package that is already current pending again. Leaving and entering it
    // once more is what changes the level.
    EXPECT_EQ(app.pendingPackage, &package);
    EXPECT_FALSE(package.flags() & WorldPackage::kWorldEntered) << "nothing happens before the next update";
    // The application carries out the switch: the pending pointer is cleared, the same package
    // stays current, and the new level has made its first step.
    app.updateContent(0.01f);
    EXPECT_EQ(app.pendingPackage, nullptr);
    EXPECT_EQ(app.currentPackage, &package);
    EXPECT_TRUE(package.flags() & WorldPackage::kPlaying) << "the named level entered and played";
    EXPECT_EQ(world.getStepCounter(), 1u);
    EXPECT_EQ(app.appMode, QVWorldPackage::kModePlaying);
}

TEST_F(QVWorldPackagePlayTest, PausingStopsTheMaterialModifiersAndReleasesTheMouse)
{
    // Capture is turned on first, so that pausing has something to release and resuming something
    // to restore.
    gControllerPack.setMouseCapture(true);
    package.onPause(true);
    EXPECT_TRUE(gMaterialModifierController.disabled);
    EXPECT_FALSE(gControllerPack.isMouseCaptured());
    package.onPause(false);
    EXPECT_FALSE(gMaterialModifierController.disabled);
    EXPECT_TRUE(gControllerPack.isMouseCaptured());
}

TEST_F(QVWorldPackagePlayTest, TheWorldScriptGetsTheGamesTypesAfterTheWorlds)
{
    addLevel(nullptr);
    // Entering the world fills the script's symbol table; play need not start for the lookups
    // below.
    ASSERT_TRUE(package.enterWorld(gametest::kLevelId));
    PSymbolTable& table = script.table();
    ASSERT_NE(table.find("WorldScript"), nullptr);
    ASSERT_NE(table.find("Quest"), nullptr);
    ASSERT_NE(table.find("SoundDevice"), nullptr);
    // The cast tells a type symbol from a global: the script type and the instance gQVWorld are
    // separate entries and are checked separately.
    auto* qvWorld = dynamic_cast<PTypeSymbol*>(table.find("QVWorldScript"));
    ASSERT_NE(qvWorld, nullptr);
    EXPECT_EQ(qvWorld->type(), &gTypeQVWorldScriptInterface);
    // The game's type derives from the world's, so WorldScript has to be in the table for it to
    // build on.
    EXPECT_STREQ(gTypeQVWorldScriptInterface.getBaseType()->getName(), "WorldScript");
    PSymbol* global = table.find("gQVWorld");
    ASSERT_NE(global, nullptr);
    // The global must be bound to a live value and not just declared, because its type is read
    // through that value.
    ASSERT_NE(global->getValue(), nullptr);
    EXPECT_EQ(global->getValue()->getScriptType(), &gTypeQVWorldScriptInterface);
    EXPECT_NE(table.find("gApp"), nullptr);
    // The character types come with the base's, the controller status last.
    EXPECT_NE(table.find("ChComponent"), nullptr);
    auto* status = dynamic_cast<PTypeSymbol*>(table.find("ControllerStatus"));
    ASSERT_NE(status, nullptr);
    EXPECT_NE(table.find("gControllerStatus"), nullptr);
}

} // namespace
