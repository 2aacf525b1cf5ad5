#include "game/GameStartup.h"

#include "Framework/Startup.h"
#include "character/ChControllerMgr.h"
#include "game/QVApp.h"
#include "game/QVShellPackage.h"
#include "game/QVWorldPackage.h"
#include "game/Quests.h"
#include "game/WorkingFolder.h"

#include <memory>

namespace {

std::unique_ptr<QVApp> gApplication;
std::unique_ptr<ChControllerMgr> gGameControllerMgr;
std::unique_ptr<QVWorldPackage> gGameWorldPackage;
std::unique_ptr<QVShellPackage> gGameShellPackage;

// The working folder is fixed before the application exists, so everything after it
// reads the game's data.
void startApplication()
{
    fixUpWorkingFolder();
    gApplication = std::make_unique<QVApp>();
}

void stopApplication()
{
    gApplication.reset();
}

// The character system's manager gathers the pads until the game's own takes its place.
void startControllerMgr()
{
    gGameControllerMgr = std::make_unique<ChControllerMgr>();
}

void stopControllerMgr()
{
    gGameControllerMgr.reset();
}

void startWorldPackage()
{
    gGameWorldPackage = std::make_unique<QVWorldPackage>();
}

void stopWorldPackage()
{
    gGameWorldPackage.reset();
}

// Built last, so it heads the package list with the world package after it.
void startShellPackage()
{
    gGameShellPackage = std::make_unique<QVShellPackage>();
}

void stopShellPackage()
{
    gGameShellPackage.reset();
}

} // namespace

void addGameStartupSteps()
{
    constexpr StartupRow row = StartupRow::GameGlobals;
    addStartupStep(row, {startApplication, stopApplication});   //  1 the application object
    //  2 the game-state block's initial values
    //  3 the game GUI manager
    //  4 the online interface's script type (destruction only)
    //  5 the save-game popup
    //  6 the subtitled-sound pool
    //  7 the three subtitled-sound script types (destruction only)
    //  8 the camera manager
    //  9 the script, free, track and chase cameras
    // 10 the class registrations of the game's characters, AI, navigators and behaviours
    addStartupStep(row, {startControllerMgr, stopControllerMgr});  // 11 the controller manager
    // 12 the class registration "QVSubtitledSoundElement"
    // 13 the spatial data manager
    // 14 the class registration "QVWActor"
    // 15 the world
    // 16 the class registration "QVWorldEffect"
    addStartupStep(row, {startWorldPackage, stopWorldPackage});  // 17 the world package (then the flashlight projector)
    // 18 the world renderer
    // 19 the world script
    addStartupStep(row, {nullptr, releaseQuests});               // 20 the quest script types and the quest table
    // 21 the shell's globals
    // 22 the shell script interface's type (destruction only)
    addStartupStep(row, {startShellPackage, stopShellPackage});  // 23 the front-end shell package
}
