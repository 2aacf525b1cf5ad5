#include "game/GameStartup.h"

#include "Framework/Package.h"
#include "Framework/Startup.h"
#include "World/WorldPackage.h"
#include "character/ChControllerMgr.h"
#include "game/QVApp.h"
#include "game/QVGuiManager.h"
#include "game/QVShellPackage.h"

#include "tests/support/PlatformTestEnv.h"

#include <gtest/gtest.h>

namespace {

// In a child, since the rows build the process's one application object.
TEST(GameStartup, TheRowsBuildTheApplicationAndThePackagesShellFirstAndStopThemAtExit)
{
    testsupport::TempFolder folder;
    testsupport::ScopedEnv config{"XDG_CONFIG_HOME", folder.path().c_str()};
    testsupport::ChildProcess child([] {
        GuiManager* const engineGui = gGuiMgr;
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
        stopFrameworkGlobals();
        if (gGuiMgr != engineGui || gQVGuiMgr)
            return 8;
        if (gQVApp || gShellPackage || gWorldPackage || Package::first() || gControllerMgr)
            return 5;
        return 0;
    });
    EXPECT_EQ(child.wait(), 0);
}

} // namespace
