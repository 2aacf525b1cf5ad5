/*
 * Takes the game into a level, drives it there and takes it out again. Entering raises the GUI and
 * the load screen before the level is tried, then either starts play or makes the shell pending.
 * Exiting takes down what entering set up and also copes with an entry that stopped half-way. In
 * between, update serves a requested reload before the world's own update, and the GUI advances
 * after the world step. Requests travel as shared state: the application's pending package,
 * reloadRequested and keepResourcesOnExit.
 */
#include "game/QVWorldPackage.h"

#include "Framework/BundleManager.h"
#include "Framework/FileManager.h"
#include "Framework/PC/PCControllerPack.h"
#include "Framework/PackageApp.h"
#include "Framework/PathUtils.h"
#include "Framework/ResourceManager.h"
#include "Framework/app/LoadScreen.h"
#include "Framework/app/PackageAppInterface.h"
#include "Framework/app/VersionInfo.h"
#include "World/CameraMgr.h"
#include "World/ControllerMgr.h"
#include "World/WorldRenderer.h"
#include "game/FlashlightProjector.h"
#include "game/GameStateJunctions.h"
#include "game/QVCommonState.h"
#include "game/QVGuiManager.h"
#include "game/QVShellPackage.h"
#include "game/bindings/QVCameraMgrInterface.h"
#include "game/bindings/QVWorldScriptInterface.h"
#include "graphics/MaterialModifier.h"
#include "gui/ControllerStatus.h"
#include "gui/bindings/ControllerStatusJunction.h"
#include "graphics/dx9/DX9Device.h"
#include "gui/GuiManager.h"
#include "parser/PSymbolTable.h"
#include "platform/files/Files.h"

#include <cstdio>

namespace {

// In radians; pi/4 is 45 degrees.
constexpr float kFieldOfView = 0.7853982f;

void setAppMode(int mode)
{
    if (gApp)
        gApp->appMode = mode;
}

void clearPlayersLevelValues()
{
    for (QVPlayerRecord& player : gCommonState.players)
        player.clearLevelValues();
}

bool overlayShown()
{
    return gApp && (gApp->overlayFrameRate || gApp->overlaySoundMemory || gApp->overlayVersion ||
                    gApp->overlaySoundStats);
}

} // namespace

void clearGameScreens()
{
    if (gQVGuiMgr)
        gQVGuiMgr->closeAllScreens();
}

void closeFinishedPopups()
{
}

uint32_t QVWorldPackage::statusLevelId()
{
    const QVGameStatus& status = gCommonState.gameStatus;
    // The stored name may fill its field without an ending zero, so the precision bounds the read
    // and the extra byte takes the terminator. An empty name gives 0 without asking the bundles.
    char name[QVGameStatus::kNameSize + 1];
    std::snprintf(name, sizeof name, "%.*s", QVGameStatus::kNameSize, status.levelName);
    return name[0] ? gBundleManager.nameToId(name) : 0;
}

void QVWorldPackage::registerPackage()
{
    // The search roots below are relative paths, so the data folder is made current first. When it
    // is not found, the current folder stays as it was.
    char dataFolder[1024];
    if (findRelativePath("data\\dx9", dataFolder, sizeof dataFolder))
        platform::setCurrentFolder(dataFolder);
    for (const char* root : {".\\", ".\\Bundles", ".\\Scripts", ".\\Audio", ".\\Media"})
        gFileManager.addSearchRoot(root);
    switchVideoRoot();
}

void QVWorldPackage::switchVideoRoot()
{
    // Without an application this stays 0, which chooses the ordinary video folder.
    int lowResVideos = 0;
    if (gApp)
        gApp->getRegistryDword("DisplayLowResVideos", &lowResVideos, 0);
    // videoRoot remembers the root added last, so a call after the setting has changed takes out
    // exactly that one. It is null on the first call.
    gFileManager.removeSearchRoot(videoRoot);
    videoRoot = gFileManager.addSearchRoot(lowResVideos ? ".\\VideoLR" : ".\\Video");
}

void QVWorldPackage::shutdownPackage()
{
    if (gGuiMgr)
        gGuiMgr->shutdown();
    gCommonState.releaseResidentData();
}

// The GUI and the load screen are up before the level is tried, and a failed entry leaves both for
// exit() to take down. Everything from startPlay on happens only for a level that was entered.
void QVWorldPackage::enter()
{
    // 1.
    setAppMode(kModeLoading);
    // A wish to keep the resources holds for one exit only, so it is cleared here and again at the
    // end of exit().
    keepResourcesOnExit = false;
    clearPlayersLevelValues();
    // 2.
    ChWorldPackage::enter();
    if (gGuiMgr)
        gGuiMgr->init();
    // 3.
    gLoadScreen.open("LoadScreen");
    gLoadScreen.callDoSpecialFunction();
    // 4. A level that cannot be entered would leave the game behind the load screen for
    // good: it is named, and the shell takes over at the next update. A name no bundle
    // knows is no level either (the world would enter an empty one).
    const uint32_t level = statusLevelId();
    if (!isValidResourceId(level) || !enterWorld(level)) {
        std::fprintf(stderr, "The level \"%.*s\" cannot be entered; back to the shell.\n", QVGameStatus::kNameSize,
                     gCommonState.gameStatus.levelName);
        if (gApp)
            gApp->pendingPackage = gShellPackage;
        // The mode is still kModeLoading and the load screen still shows; they stay so until the
        // application changes packages.
        return;
    }
    // 5.
    startPlay(false);
    // 6.
    if (gControllerStatus)
        gControllerStatus->setMode(ControllerStatus::kCallFunction);
    // 7.
    switchFlashlightOff();
    // 8.
    if (gControllerMgr)
        gControllerMgr->setPorts(true, -1);
    // 9.
    gCommonState.pushLevelSubtitles();
    // Hidden only now, when play, flashlight, ports and subtitles are all set, so the player does
    // not see the level half prepared.
    gLoadScreen.hide();
    setAppMode(kModePlaying);
    gResourceManager.flush();
    // Comes after the hide, in keeping with onPause, which leaves the mouse free while the load
    // screen shows.
    gControllerPack.setMouseCapture(true);
}

// The script call comes first because it needs the GUI that is shut down further on. Testing
// gShellPackage for null keeps an empty pending package from passing for the shell when no shell
// exists.
void QVWorldPackage::exit()
{
    // 1.
    if (gApp && gShellPackage && gApp->pendingPackage == gShellPackage && gGuiMgr)
        gGuiMgr->vCallScriptV("WorldGuiDriver::restartShell");
    // 2.
    if (gControllerStatus)
        gControllerStatus->setMode(ControllerStatus::kPause);
    switchFlashlightOff();
    // 3.
    gControllerPack.releaseMouseCapture();
    // 4.
    gCommonState.popLevelSubtitles();
    // The load screen of a level that could not be entered goes with the package.
    if (gLoadScreen.isShown())
        gLoadScreen.hide();
    // 5.
    if (gGuiMgr)
        gGuiMgr->shutdown();
    ChWorldPackage::exit();
    // 6.
    if (!keepResourcesOnExit)
        gResourceManager.flush();
    keepResourcesOnExit = false;
}

bool QVWorldPackage::render()
{
    // The overlay is drawn after the world's frame so that it lies on top; whether to present is
    // still the base's answer.
    const bool present = ChWorldPackage::render();
    if (overlayShown())
        gVersionInfo.drawDebugOverlay();
    return present;
}

void QVWorldPackage::update(float dt)
{
    if (reloadRequested) {
        // Cleared before the reload, so a request raised while it runs is kept for the next
        // update. The level name is read at this moment, not when the request was made.
        reloadRequested = false;
        reloadLevel(statusLevelId());
    }
    ChWorldPackage::update(dt);
}

void QVWorldPackage::onPause(bool paused)
{
    ChWorldPackage::onPause(paused);
    gMaterialModifierController.disabled = paused;
    // Unpausing behind the load screen therefore leaves the mouse released.
    gControllerPack.setMouseCapture(!paused && !gLoadScreen.isShown());
}

void QVWorldPackage::onDeviceReset()
{
    if (!gWorldRenderer)
        return;
    // The back buffer may have another size after the reset, so its size is read from the device
    // again.
    GrViewport viewport;
    viewport.width = gDX9Device.backBufferDesc().width;
    viewport.height = gDX9Device.backBufferDesc().height;
    viewport.minZ = 0.0f;
    viewport.maxZ = 1.0f;
    gWorldRenderer->getRenderView().setViewport(viewport);
    // Without a camera view only the renderer's view is set. The near and far planes are passed
    // back unchanged, since setPerspective takes them together with the field of view.
    if (GrView* view = gCameraMgr ? gCameraMgr->getView() : nullptr) {
        view->setViewport(gWorldRenderer->getViewport());
        view->setPerspective(kFieldOfView, view->nearZ(), view->farZ(), 0.0f);
    }
}

void QVWorldPackage::registerScriptTypes(PSymbolTable& table)
{
    // The character package's types (with the world's), the sound types, the game
    // state's types.
    ChWorldPackage::registerScriptTypes(table);
    table.addSoundTypes();
    registerGameStateTypes(table);
    // The game's, in their order; each later game type takes its place here.
    table.addType(&gTypeQVWorldScriptInterface);
    // "ScriptCamera" is the base's.
    table.addType(&gTypeQVCameraMgrInterface);
    table.addType(&gTypeFlashlightCamInterface);
    table.addType(&gTypeFollowPlayerCamInterface);
    // "QVCharacterInterface", "QVNavigatorInterface", "QVBehaviorInterface",
    // "QVRangedAttackBehaviorInterface", "QVPathedBehaviorInterface".
    // "QVActorInterface", "QVWorldEffectInterface".
    // "QVDovricInterface".
    table.addType(&gTypeFixedCamInterface);
    table.addType(&gTypePackageAppInterface);
    // "QVSoundDevice", "QVSubtitledSoundElement", "SubtitledSound".
    addControllerStatusType(table);
}

void QVWorldPackage::afterWorldStep(float dt)
{
    // dt is that of the world step just taken, so the GUI advances with the world and not with the
    // display.
    if (gGuiMgr)
        gGuiMgr->update(dt);
}

void QVWorldPackage::startPlay(bool keepInput)
{
    ChWorldPackage::startPlay(keepInput);
    // Applied last, so the profile's options prevail over anything the base's start sets.
    gCommonState.applyOptions();
}

void QVWorldPackage::leaveWorld()
{
    ChWorldPackage::leaveWorld();
    closeFinishedPopups();
}

void QVWorldPackage::reloadLevel(uint32_t levelId)
{
    // Both go before the base reloads, so the replay begins without the old values or an open
    // screen.
    clearPlayersLevelValues();
    clearGameScreens();
    ChWorldPackage::reloadLevel(levelId);
}
