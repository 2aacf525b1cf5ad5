#include "game/GameStartup.h"

#include "Framework/Startup.h"
#include "World/WorldRenderer.h"
#include "character/ChControllerMgr.h"
#include "game/FlashlightProjector.h"
#include "game/GameClasses.h"
#include "game/QVApp.h"
#include "game/QVCommonState.h"
#include "game/QVCameraMgr.h"
#include "game/QVGuiManager.h"
#include "game/QVShellPackage.h"
#include "game/QVSpatialDataMgr.h"
#include "game/QVCharacter.h"
#include "game/QVWActor.h"
#include "game/QVWorld.h"
#include "game/QVWorldEffect.h"
#include "game/QVWorldPackage.h"
#include "game/QVWorldRenderer.h"
#include "game/QVWorldScript.h"
#include "game/Quests.h"
#include "game/WorkingFolder.h"
#include "gui/SaveGame.h"

#include <cstdio>
#include <memory>

namespace {

std::unique_ptr<QVApp> gApplication;
std::unique_ptr<QVGuiManager> gGameGuiManager;
GuiManager* gEngineGuiManager = nullptr;
std::unique_ptr<SaveGame> gGameSaveGame;
std::unique_ptr<QVCameraMgr> gGameCameraMgr;
std::unique_ptr<ChControllerMgr> gGameControllerMgr;
std::unique_ptr<QVSpatialDataMgr> gGameSpatialDataMgr;
SpatialDataMgr* gEngineSpatialDataMgr = nullptr;
WSectorMgr* gEngineSectorMgr = nullptr;
std::unique_ptr<QVWorld> gGameWorld;
std::unique_ptr<QVWorldPackage> gGameWorldPackage;
std::unique_ptr<FlashlightProjector> gGameFlashlight;
std::unique_ptr<QVWorldRenderer> gGameWorldRenderer;
WorldRenderer* gEngineWorldRenderer = nullptr;
std::unique_ptr<QVWorldScript> gGameWorldScript;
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

// The game's GUI manager stands in for the GUI's default one until the stop.
void startGuiManager()
{
    gEngineGuiManager = gGuiMgr;
    gGameGuiManager = std::make_unique<QVGuiManager>();
    gGuiMgr = gGameGuiManager.get();
    gQVGuiMgr = gGameGuiManager.get();
}

void stopGuiManager()
{
    gGuiMgr = gEngineGuiManager;
    gQVGuiMgr = nullptr;
    gGameGuiManager.reset();
}

void resetCommonState()
{
    gCommonState.staticReset();
}

// The engine's popup saves until the game's own takes its place; the GUI manager names it
// so that the load screen keeps it stepping.
void startSaveGame()
{
    gGameSaveGame = std::make_unique<SaveGame>();
    gSaveGame = gGameSaveGame.get();
    if (gGuiMgr)
        gGuiMgr->setSaveGamePopup(gSaveGame);
}

void stopSaveGame()
{
    gSaveGame = nullptr;
    gGameSaveGame.reset();
}

// Becomes gCameraMgr.
void startCameraMgr()
{
    gGameCameraMgr = std::make_unique<QVCameraMgr>();
}

void stopCameraMgr()
{
    gGameCameraMgr.reset();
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

// The world's spatial manager from the start; its reset makes it the sector manager.
void startSpatialDataMgr()
{
    gEngineSpatialDataMgr = gSpatialDataMgr;
    gEngineSectorMgr = gSectorMgr;
    gGameSpatialDataMgr = std::make_unique<QVSpatialDataMgr>();
    gSpatialDataMgr = gGameSpatialDataMgr.get();
}

// The engine's default managers take over again.
void stopSpatialDataMgr()
{
    gSpatialDataMgr = gEngineSpatialDataMgr;
    gGameSpatialDataMgr.reset();
    gSectorMgr = gEngineSectorMgr;
}

// The class records register themselves; the rows make sure each is linked in.
template <TypedObjectClass* Record>
void linkClass()
{
    linkGameClass(*Record);
}

void linkCharacterClasses()
{
    linkGameClass(QVCharacter::sClass);
    linkGameClass(QVDovric::sClass);
}

void startWorld()
{
    gGameWorld = std::make_unique<QVWorld>();
}

void stopWorld()
{
    gGameWorld.reset();
}

void startWorldPackage()
{
    gGameWorldPackage = std::make_unique<QVWorldPackage>();
}

void stopWorldPackage()
{
    gGameWorldPackage.reset();
}

void startFlashlight()
{
    gGameFlashlight = std::make_unique<FlashlightProjector>();
    gFlashlightProjector = gGameFlashlight.get();
}

void stopFlashlight()
{
    gFlashlightProjector = nullptr;
    gGameFlashlight.reset();
}

void startWorldRenderer()
{
    gEngineWorldRenderer = gWorldRenderer;
    gGameWorldRenderer = std::make_unique<QVWorldRenderer>();
    gWorldRenderer = gGameWorldRenderer.get();
}

void stopWorldRenderer()
{
    gWorldRenderer = gEngineWorldRenderer;
    gGameWorldRenderer.reset();
}

void startWorldScript()
{
    gGameWorldScript = std::make_unique<QVWorldScript>();
}

void stopWorldScript()
{
    gGameWorldScript.reset();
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

bool addGameStartupSteps()
{
    constexpr StartupRow row = StartupRow::GameGlobals;
    const StartupStep steps[] = {
        {startApplication, stopApplication},  //  1 the application object
        {resetCommonState, nullptr},          //  2 the game-state block's initial values
        {startGuiManager, stopGuiManager},    //  3 the game GUI manager
        //  4 the online interface's script type (destruction only)
        {startSaveGame, stopSaveGame},        //  5 the save-game popup
        //  6 the subtitled-sound pool
        //  7 the three subtitled-sound script types (destruction only)
        {startCameraMgr, stopCameraMgr},                  //  8 the camera manager
        {startWorldCameraModes, stopWorldCameraModes},    //  9 the script, free, track and chase cameras
        {linkCharacterClasses, nullptr},  // 10 the class registrations of the game's characters, AI,
                                          //    navigators and behaviours
        {startControllerMgr, stopControllerMgr},  // 11 the controller manager
        // 12 the class registration "QVSubtitledSoundElement"
        {startSpatialDataMgr, stopSpatialDataMgr},          // 13 the spatial data manager
        {linkClass<&QVWActor::sClass>, nullptr},            // 14 the class registration "QVWActor"
        {startWorld, stopWorld},                            // 15 the world
        {linkClass<&QVWorldEffect::sClass>, nullptr},       // 16 the class registration "QVWorldEffect"
        {startWorldPackage, stopWorldPackage},              // 17 the world package,
        {startFlashlight, stopFlashlight},                  //    then the flashlight projector
        {startWorldRenderer, stopWorldRenderer},            // 18 the world renderer
        {startWorldScript, stopWorldScript},                // 19 the world script
        {nullptr, releaseQuests},                           // 20 the quest script types and the quest table
        {startShellGlobals, stopShellGlobals},  // 21 the shell's globals
        // 22 the shell script interface's type (destruction only)
        {startShellPackage, stopShellPackage},  // 23 the front-end shell package
    };
    for (const StartupStep& step : steps) {
        if (!addStartupStep(row, step)) {
            std::fprintf(stderr, "The game's start-up cannot install its global objects: the start-up row is full.\n");
            return false;
        }
    }
    return true;
}
