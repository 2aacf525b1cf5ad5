/*
 * Runs the front end from the moment it is entered until a game is requested. enter sets the frame
 * limit, starts the GUI and calls loadShell, which loads properties and textures and runs the
 * shell script's init function; exit undoes this through unloadShell and then clears up sound,
 * video and pooled memory. In between, update drives the GUI and watches shellState: a game
 * request makes startGame prepare the game state and name the world package as the next one.
 * Script, resources and state live in globals, so shellState outlasts one visit and tells a first
 * entry from later ones.
 */
#include "game/QVShellPackage.h"

#include "Framework/BMountedBundle.h"
#include "Framework/BundleManager.h"
#include "Framework/FullMotionVideoManager.h"
#include "Framework/PackageApp.h"
#include "Framework/PropertyBook.h"
#include "Framework/ResourceManager.h"
#include "Framework/SoundDevice.h"
#include "Framework/app/LoadScreen.h"
#include "Framework/app/PackageAppInterface.h"
#include "Framework/app/VersionInfo.h"
#include "World/CameraMgr.h"
#include "World/WorldPackage.h"
#include "game/GameStateJunctions.h"
#include "game/QVCommonState.h"
#include "game/bindings/QVOnlineInterface.h"
#include "game/bindings/QVShellScriptInterface.h"
#include "graphics/ParticlePool.h"
#include "graphics/dx9/DX9Device.h"
#include "gui/GuiManager.h"
#include "gui/bindings/ControllerStatusJunction.h"
#include "parser/PInt.h"
#include "parser/PScript.h"
#include "parser/PSymbolTable.h"
#include "parser/PVMFramePool.h"

QVShellPackage* gShellPackage = nullptr;

// Owned through a plain pointer: loadShell creates the script, and both unloadShell and
// stopShellGlobals delete it and set this to null, so either may run after the other and the next
// loadShell loads the module again.
QVShellScript* gShellScript = nullptr;
ResourceRef shellProperties;
ResourceRef promptCornerTexture;
ResourceRef promptStraightTexture;
LoadBatch* frontEndHubBatch = nullptr;
ResourceRef frontEndHubInterface;
ParkMillerRandom shellRandom;
int32_t shellState = QVShellPackage::kNeverEntered;

namespace {

constexpr const char* kShellModule = "Shell";
constexpr const char* kInitFunction = "Shell::onInit";

void setAppMode(int mode)
{
    if (gApp)
        gApp->appMode = mode;
}

bool overlayShown()
{
    return gApp && (gApp->overlayFrameRate || gApp->overlaySoundMemory || gApp->overlayVersion ||
                    gApp->overlaySoundStats);
}

// Bits 8 to 23 of the generator's output, drawn again until they are not 0.
uint32_t drawSeed()
{
    uint32_t seed = 0;
    while (seed == 0)
        seed = (shellRandom.next() >> 8) & 0xFFFFu;
    return seed;
}

void dropFrontEndHubBatch()
{
    if (frontEndHubBatch)
        gResourceManager.cancelLoadBatch(frontEndHubBatch);
    frontEndHubBatch = nullptr;
}

} // namespace

// When the name is not found or the type is wrong, ref keeps what it held and the caller is not
// told.
void loadShellResource(const char* name, ResourceRef& ref, const ResourceType* kind)
{
    const ResourceId id = name && gBundleManagerBase ? gBundleManagerBase->nameToId(name) : 0;
    if (!isValidResourceId(id))
        return;
    // The type is read from the bundle's directory before the resource is requested, so a resource
    // of another type does not reach ref. A null kind skips this test.
    if (kind) {
        BMountedBundleBase* bundle = nullptr;
        const BundleDirEntry* first = nullptr;
        if (!gBundleManagerBase->findBundle(id, bundle, first) || bundle->getResourceType(first->typeIndex()) != kind)
            return;
    }
    gResourceManager.getResource(id, ref);
}

void startShellGlobals()
{
    // startGame draws its seeds from this generator, so this has to run before the first game
    // starts if they are to vary with the clock.
    shellRandom.seedFromClock();
}

void stopShellGlobals()
{
    delete gShellScript;
    gShellScript = nullptr;
    dropFrontEndHubBatch();
    frontEndHubInterface.release();
    promptCornerTexture.release();
    promptStraightTexture.release();
    shellProperties.release();
}

int callScriptFunctionWithTwoInts(PScript& script, const PFuncSymbol* function, int a, int b)
{
    if (!function)
        return 0;
    PInt first(a), second(b), result(0);
    script.callFunctionInto(function, &result, 2, &first, &second);
    return result.value;
}

float minFrameTimeForRefresh(uint32_t refreshHz)
{
    // A rate of 0 is treated as 60 Hz, which avoids dividing by zero: 1 / 60 is about 0.0167
    // seconds.
    return 1.0f / static_cast<float>(refreshHz ? refreshHz : 60u);
}

QVShellPackage::QVShellPackage()
{
    gShellPackage = this;
}

QVShellPackage::~QVShellPackage()
{
    // Clears the global only if it still points here, so destroying an older package does not
    // unhook a newer one.
    if (gShellPackage == this)
        gShellPackage = nullptr;
}

void QVShellPackage::shutdownPackage()
{
    if (gGuiMgr)
        gGuiMgr->shutdown();
}

void QVShellPackage::enter()
{
    // 1.
    setAppMode(kModeEntering);
    if (gApp)
        gApp->minFrameTime = minFrameTimeForRefresh(gDX9Device.refreshRate());
    // 2.
    for (QVPlayerRecord& player : gCommonState.players)
        player.shellByte = 0;
    // 3.
    if (gGuiMgr)
        gGuiMgr->init();
    // 4. The title screens load the front end themselves the first time.
    const bool firstTime = gCommonState.firstTimeInShell != 0;
    // On later entries the load screen covers loadShell and is hidden after it. The flag was read
    // once into firstTime, so both halves agree even if the init script changes it in between.
    if (!firstTime) {
        gLoadScreen.open("LoadScreen");
        gLoadScreen.callDoSpecialFunction();
        gSoundDevice.loadGroupEvents(kShellMusicGroup, true, true, false);
    }
    // 5. The save popup's device opens here once the game's save popup exists.
    // 6.
    loadShell();
    // 7.
    if (!firstTime)
        gLoadScreen.hide();
    // 8.
    setAppMode(kModeShell);
}

bool QVShellPackage::loadShell()
{
    // 1.
    shellState = shellState == kNeverEntered ? kFirstEntry : kEnteredAgain;
    // 2.
    loadShellResource(kShellPropertiesName, shellProperties, &gRTPropertyBook);
    loadShellResource(kPromptCornerName, promptCornerTexture, nullptr);
    loadShellResource(kPromptStraightName, promptStraightTexture, nullptr);
    // 3. A module that is missing or does not link leaves the shell without a script.
    if (!gShellScript) {
        gShellScript = new QVShellScript();
        if (!gShellScript->load(kShellModule)) {
            delete gShellScript;
            gShellScript = nullptr;
            return true;
        }
    }
    // 4.
    callScriptFunctionWithTwoInts(*gShellScript, gShellScript->findFunction(kInitFunction), 0, 0);
    return true;
}

void QVShellPackage::unloadShell()
{
    delete gShellScript;
    gShellScript = nullptr;
    // A first-time load still pending is given up: nothing would finish it.
    dropFrontEndHubBatch();
    frontEndHubInterface.release();
    promptCornerTexture.release();
    promptStraightTexture.release();
    if (gGuiMgr)
        gGuiMgr->shutdown();
    if (gCameraMgr)
        gCameraMgr->onLeaveWorld();
    shellProperties.release();
}

void QVShellPackage::exit()
{
    // 1.
    unloadShell();
    // 2.
    gSoundDevice.stopReverb();
    // The events are destroyed before their group is unloaded, so that none outlives the group it
    // came from.
    gSoundDevice.destroyAllEvents(0.0f);
    gSoundDevice.unloadGroupEvents(kShellMusicGroup);
    // 3.
    if (gVideoManager)
        gVideoManager->setCompletionCallback(nullptr, nullptr);
    // 4.
    gResourceManager.flush();
    gParticlePool.releaseFreeBlocks();
    PVMFramePool::freePooled();
}

bool QVShellPackage::render()
{
    if (gGuiMgr)
        gGuiMgr->draw();
    // Drawn after the GUI so that the debug figures lie on top of it.
    if (overlayShown())
        gVersionInfo.drawDebugOverlay();
    return true;
}

void QVShellPackage::update(float dt)
{
    if (!gApp || !gApp->isActive())
        return;
    if (gGuiMgr)
        gGuiMgr->update(dt);
    // Tested after the GUI update, so a request made during it is served in the same frame.
    // startGame shuts the GUI down, which must not happen while the GUI's own update is still
    // running. Moving on to kHandedOver keeps it to one start per request.
    if (shellState == kGameRequested) {
        startGame();
        shellState = kHandedOver;
    }
}

// Names the next package through pendingPackage; the switch itself is not made here.
void QVShellPackage::startGame()
{
    // 1.
    gCommonState.numPlayers = 1;
    gCommonState.playType = 0;
    // 2.
    gCommonState.gameStatus.seedA = drawSeed();
    gCommonState.gameStatus.seedB = drawSeed();
    // 3.
    if (gGuiMgr)
        gGuiMgr->shutdown();
    // 4.
    if (gApp)
        gApp->pendingPackage = gWorldPackage;
}

void QVShellPackage::registerScriptTypes(PSymbolTable& table)
{
    table.addSoundTypes();
    // The game state's types; "gCommon" joins them there.
    registerGameStateTypes(table);
    table.addType(&gTypeQVShellScriptInterface);
    table.addType(&gTypePackageAppInterface);
    addControllerStatusType(table);
    addOnlineType(table);
}
