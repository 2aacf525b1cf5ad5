/*
 * Runs the startup rows in a child process and stops them again, checking the global objects after
 * each half. The child returns a different number for each failed group of checks and 0 when they
 * all hold, so the exit code seen by the parent tells which group broke. The engine's own pointers
 * are noted before the rows run, because the stop must put those same objects back.
 */
#include "game/GameStartup.h"

#include "Framework/Package.h"
#include "Framework/Startup.h"
#include "World/WorldPackage.h"
#include "character/ChControllerMgr.h"
#include "game/QVApp.h"
#include "game/QVGuiManager.h"
#include "World/SpatialDataMgr.h"
#include "World/WorldRenderer.h"
#include "World/WorldScript.h"
#include "game/FlashlightProjector.h"
#include "game/QVShellPackage.h"
#include "game/QVSpatialDataMgr.h"
#include "game/QVWorld.h"
#include "game/QVWorldPackage.h"
#include "game/QVWorldRenderer.h"
#include "game/QVWorldScript.h"

#include "tests/support/PlatformTestEnv.h"

#include <gtest/gtest.h>

namespace {

// In a child, since the rows build the process's one application object.
TEST(GameStartup, TheRowsBuildTheApplicationThePackagesShellFirstAndTheGameWorldAndStopThemAtExit)
{
    testsupport::TempFolder folder;
    // Set before the child starts, so that it works with the temporary configuration folder and
    // not the user's.
    testsupport::ScopedEnv config{"XDG_CONFIG_HOME", folder.path().c_str()};
    testsupport::ChildProcess child([] {
        GuiManager* const engineGui = gGuiMgr;
        SpatialDataMgr* const engineSpatial = gSpatialDataMgr;
        WorldRenderer* const engineRenderer = gWorldRenderer;
        addGameStartupSteps();
        startFrameworkGlobals();
        if (!gQVApp || gApp != gQVApp)
            return 1;
        if (!gShellPackage || !gWorldPackage)
            return 2;
        if (Package::first() != gShellPackage || Package::first()->next() != gWorldPackage)
            return 3;
        if (gQVApp->getPadFilterSetting() != -1 || (gQVApp->deviceFlags & 0x2) == 0)
            return 4;
        if (!dynamic_cast<ChControllerMgr*>(gControllerMgr))
            return 6;
        if (!gQVGuiMgr || gGuiMgr != gQVGuiMgr)
            return 7;
        // Rows 13 to 19: the game's world classes stand for the engine's.
        if (!dynamic_cast<QVSpatialDataMgr*>(gSpatialDataMgr) || !dynamic_cast<QVWorld*>(gWorld)
            || !dynamic_cast<QVWorldPackage*>(gWorldPackage) || !gFlashlightProjector
            || !dynamic_cast<QVWorldRenderer*>(gWorldRenderer) || !dynamic_cast<QVWorldScript*>(gWorldScript))
            return 9;
        // The stop has two outcomes: the GUI, spatial and renderer pointers go back to the
        // engine's objects, while the application, packages, world, script, projector and
        // controller manager become null.
        stopFrameworkGlobals();
        if (gSpatialDataMgr != engineSpatial || gWorldRenderer != engineRenderer || gWorld || gWorldScript
            || gFlashlightProjector)
            return 10;
        if (gGuiMgr != engineGui || gQVGuiMgr)
            return 8;
        if (gQVApp || gShellPackage || gWorldPackage || Package::first() || gControllerMgr)
            return 5;
        return 0;
    });
    EXPECT_EQ(child.wait(), 0);
}

} // namespace
