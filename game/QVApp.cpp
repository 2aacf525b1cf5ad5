/*
 * Takes the game from launch to exit. QVApp::init puts the cheap refusals first (second instance,
 * low memory, no display), then has the framework make window and device, and only then mounts
 * bundles and sets up graphics, quests, sounds and the shell package. While the game runs,
 * updateContent polls the focus and paintWindow draws one frame. The registry ties runs together:
 * sizes, position, full screen and anti-aliasing are read and written back by setUpDisplay, and
 * later changed by Alt+Enter and by quitting. Shutdown releases what uses the device or the
 * bundles before those go, and ends by unmounting the bundles.
 */
#include "game/QVApp.h"

#include "Framework/BundleManager.h"
#include "Framework/FullMotionVideoManager.h"
#include "Framework/PC/PCControllerPack.h"
#include "Framework/PEventManager.h"
#include "Framework/PlatformUtils.h"
#include "Framework/ResourceManager.h"
#include "Framework/SoundDevice.h"
#include "Framework/String.h"
#include "Framework/app/LoadScreen.h"
#include "Framework/app/VersionInfo.h"
#include "character/ChData.h"
#include "game/BuiltinBundle.h"
#include "game/CharacterShader.h"
#include "game/ConfigurationProgram.h"
#include "game/GameLanguage.h"
#include "game/QVCommonState.h"
#include "game/QVShellPackage.h"
#include "game/Quests.h"
#include "gui/ControllerStatus.h"
#include "gui/SaveGame.h"
#include "graphics/AfterFXMgr.h"
#include "graphics/dx9/DX9Device.h"
#include "graphics/dx9/DX9VideoRes.h"
#include "platform/instance/Instance.h"
#include "platform/system/System.h"
#include "platform/window/Window.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

uint8_t gUseLooseFiles = 0;
uint8_t gDemoBundleMounted = 0;
QVApp* gQVApp = nullptr;

namespace {

constexpr char kAppName[] = "Glasshollow 2";
constexpr char kRegistryPrefix[] = "Software\\Tarnwell\\";
// Visible, caption, system menu and minimise box: no sizing frame, no maximise box.
constexpr uint32_t kWindowStyle = 0x10CA0000;
// The class name wxWidgets gives its windows; together with the application name it forms the
// channel on which reportDisplayFailure looks for an open configuration window.
constexpr char kConfigurationWindowClass[] = "wxWindowClassNR";
constexpr uint32_t kColourDepth = 32;

// Languages the framework's own tables hold.
bool isFrameworkLanguage(int language)
{
    return language == LanguageAmerican || language == LanguageEnglish || language == LanguageFrench ||
           language == LanguageGerman || language == LanguageRussian;
}

// Message boxes get an empty string where loadLocalizedString found no text and returned null.
const char* orEmpty(const char* text)
{
    return text ? text : "";
}

} // namespace

QVApp::QVApp()
{
    deviceFlags |= 0x2;
    readMemoryStatus = platform::getMemoryStatus;
    gQVApp = this;
}

// The global is cleared only while it still names this object, so destroying an older instance
// leaves a newer one's registration alone.
QVApp::~QVApp()
{
    if (gQVApp == this)
        gQVApp = nullptr;
}

// Start-up -----------------------------------------------------------------------------------

bool QVApp::stepFailed(const char* step, const char* what)
{
    // Not in the "caption: text" form of a message box shown without a display.
    std::fprintf(stderr, "%s start-up stopped at %s: %s.\n", kAppName, step, what);
    // Flushed at once so that the line is out even if the process ends abruptly after the failed
    // start.
    std::fflush(stderr);
    return false;
}

// Runs each step in dependency order and leaves at the first fatal one. A bundle that cannot be
// mounted is not fatal: the run goes on without it.
bool QVApp::init()
{
    gEventManager->setModifier(&keyboardModifier);
    addWinMsgHandler(this, false);
    // Has to come before every step that reads a setting by its bare name. Even the low-memory
    // question needs it, because loadLocalizedString picks its text from the stored region and
    // language.
    openRegistryKey(RegistryRoot::CurrentUser, kRegistryPrefix);
    windowStyle = kWindowStyle;
    sync = true;
    windowHasMenu = false;
    runMode = 1;
    gDX9Device.setMinimumPixelShaderLevel(30);

    // Tested before anything writes to the registry or opens a box, so a second start leaves the
    // running game's settings untouched. The posted code arrives in that instance's
    // handleWindowMessage, which raises its window.
    if (isAnotherInstanceRunning()) {
        platform::postMessage(platform::windowChannelName(kAppName, kAppName),
                              {platform::WM_USER, kRaiseWindowCode, 0});
        return stepFailed("the single-instance check", "another instance runs; it was asked to come forward");
    }
    if (!checkFreeMemory())
        return stepFailed("the free-memory check", "the player declined to run with too little free memory");
    // Fixes size, position and multisampling, which createDevice later draws on, so it must
    // precede PackageApp::init.
    if (!setUpDisplay()) {
        reportDisplayFailure();
        return stepFailed("the display set-up", "no display device is attached to the desktop");
    }
    initCharacterSystem();
    if (!PackageApp::init()) {
        reportDisplayFailure();
        return stepFailed("the application's init", "the window or the display device could not be made");
    }

    // The built-in image is mounted before the bundle files, and unmountGameBundles takes it down
    // last.
    const std::span<const uint8_t> image = builtinBundleImage();
    romBundle = gBundleManager.mountRomBundle(image.data(), uint32_t(image.size()));
    if (!romBundle)
        std::fprintf(stderr, "%s runs without its built-in bundle image: it cannot be mounted.\n", kAppName);

    char region[32];
    char languageText[32];
    getRegistryString("Region", region, sizeof region, "");
    getRegistryString("Language", languageText, sizeof languageText, "");
    gLanguage = chooseGameLanguage(region, languageText);
    // When the current language is none of the framework's five, English is set first; the game's
    // own choice follows in either case, so the last call decides.
    if (!isFrameworkLanguage(getLanguage()))
        PackageApp::setLanguage(LanguageEnglish);
    PackageApp::setLanguage(gLanguage);

    gDX9Device.setFrameInterval(1, 2);
    if (!gUseLooseFiles)
        gVersionInfo.load("\\Gui\\Fonts\\ArialBlack24.fdx.prd");
    gControllerPack.setStartupFlag(false);
    window.window().setIconFromFile("Tivra.ico");
    if (!gUseLooseFiles)
        mountBundles();
    gAfterFXMgr.init();
    if (!initGameGraphics())
        return stepFailed("the game's graphics initialisation", "the character material effect "
                                                                  "\"[SHARED]\\Shaders\\CharMaterial.fx.prd\" does not load");
    // The game-state block first: the quests read its level table.
    gCommonState.init();
    initQuests();
    gSoundDevice.loadProject("Resident");
    gSoundDevice.loadProject("UI");
    if (SoundCategory* master = gSoundDevice.getCategory("Master"))
        master->setBaseVolume(0.8f);
    if (SoundCategory* voices = gSoundDevice.getCategory("Voices"))
        voices->setBaseVolume(0.75f);
    // The shell package is both the pending and the current one, so the game starts in it.
    pendingPackage = gShellPackage;
    switchPackage(gShellPackage);
    if (gControllerStatus) {
        gControllerStatus->load("ControllerStatus");
        gControllerStatus->setShowFunction("WorldGuiDriver::activatePause");
        gControllerStatus->setMode(ControllerStatus::kPause);
        // One controller: the messages name no port.
        gControllerStatus->setMaxAppControllers(1);
    }
    return true;
}

// A bundle that cannot be opened is absent; it is named once so a player knows why.
BMountedBundleBase* QVApp::mountGameBundle(const char* name)
{
    BMountedBundleBase* bundle = gBundleManager.mountBundle(name);
    if (!bundle)
        std::fprintf(stderr, "%s runs without the bundle \"%s\": it cannot be opened.\n", kAppName, name);
    return bundle;
}

// Mounts the shared bundle, then either the demo or the content bundle, then the patch. The demo
// and patch bundles are optional, so they bypass mountGameBundle and their absence prints nothing.
void QVApp::mountBundles()
{
    sharedBundle = mountGameBundle("Shared.bd9");
    demoBundle = gBundleManager.mountBundle("XRDEMO.bd9");
    if (demoBundle)
        gDemoBundleMounted = 1;
    else
        contentBundle = mountGameBundle("Tivra.bd9");
    // Waits for the shared and content bundles to be mounted. The patch bundle is not mounted yet,
    // so this load does not see it.
    if (AppDevice* device = appDevice(); device && device->isOpen())
        device->loadSharedResources();
    patchBundle = gBundleManager.mountBundle("Patch.bd9");
    if (patchBundle)
        setUpPatchIcon();
}

// If the image is not found the icon keeps no texture, and drawFrameRate takes that as the sign
// not to draw it.
void QVApp::setUpPatchIcon()
{
    if (!patchIcon.setImageById(gBundleManager.bareNameToId("PatchIcon"), true))
        return;
    patchIcon.setScaledImageSize(0.75f);
    patchIcon.move(50.0f, 50.0f);
    // Without depth test and depth write the icon shows over whatever the frame holds and leaves
    // the depth buffer as it was.
    patchIcon.material().enableOptions(GrQuadMaterial::DepthTestOff);
    patchIcon.material().disableOptions(GrQuadMaterial::DepthWrite);
}

// Works in three stages: settle the two sizes, settle the position, then settle full screen and
// anti-aliasing. Each later stage takes its defaults from the earlier ones, so the order matters.
bool QVApp::setUpDisplay()
{
    int fullWidth = 0, fullHeight = 0, windowedWidth = 0, windowedHeight = 0;
    getRegistryDword("DisplayFullscreenWidth", &fullWidth, 0);
    getRegistryDword("DisplayFullscreenHeight", &fullHeight, 0);
    getRegistryDword("DisplayWindowedWidth", &windowedWidth, 0);
    getRegistryDword("DisplayWindowedHeight", &windowedHeight, 0);

    platform::gpu::DisplayMode wantedWindowed{uint32_t(windowedWidth), uint32_t(windowedHeight), 0, {}};
    platform::gpu::DisplayMode wantedFull{uint32_t(fullWidth), uint32_t(fullHeight), 0, {}};
    DX9VideoRes modes;
    // A stored size counts only if both numbers are non-zero: 1280 by 0 is passed as null, the
    // same as nothing stored.
    if (!modes.choose(windowedWidth && windowedHeight ? &wantedWindowed : nullptr,
                      fullWidth && fullHeight ? &wantedFull : nullptr))
        return false;
    const platform::gpu::DisplayMode windowedMode = modes.chosenWindowed();
    const platform::gpu::DisplayMode fullMode = modes.chosenFullScreen();
    const platform::gpu::DisplayMode& desktop = modes.desktop();
    setRegistryDword("DisplayFullscreenWidth", int(fullMode.width));
    setRegistryDword("DisplayFullscreenHeight", int(fullMode.height));
    setRegistryDword("DisplayWindowedWidth", int(windowedMode.width));
    setRegistryDword("DisplayWindowedHeight", int(windowedMode.height));

    int left = 0, top = 0;
    // The default centres the window: a 1280 by 720 window on a 1920 by 1080 desktop gets left 320
    // and top 180. It needs the chosen windowed size, so it cannot move above the choice.
    getRegistryDword("DisplayWindowedLeft", &left, int((desktop.width - windowedMode.width) / 2));
    getRegistryDword("DisplayWindowedTop", &top, int((desktop.height - windowedMode.height) / 2));
    setRegistryDword("DisplayWindowedLeft", left);
    setRegistryDword("DisplayWindowedTop", top);

    bool fullCanMultisample = false;
    bool windowedCanMultisample = false;
    bool asked = false;
    // With no full-screen mode neither query runs and anti-aliasing defaults to off. The windowed
    // query runs only if the first one succeeded.
    if (fullMode.width != 0) {
        asked = gDX9Device.checkDisplaySupport(fullMode, false, &fullCanMultisample);
        if (asked && windowedMode.width != 0)
            asked = gDX9Device.checkDisplaySupport(windowedMode, true, &windowedCanMultisample);
    }
    // The default is on only if both modes can multisample, so that toggling between them does not
    // depend on a mode that cannot.
    const bool antiAliasDefault = asked && fullCanMultisample && windowedCanMultisample;

    int fullScreenSetting = 0;
    getRegistryDword("DisplayFullscreen", &fullScreenSetting, windowed ? 0 : 1);
    // A stored wish for full screen is ignored when no full-screen mode was chosen.
    const bool fullScreen = fullMode.width != 0 && fullScreenSetting != 0;
    int antiAliasSetting = 0;
    getRegistryDword("DisplayFullscreenAA", &antiAliasSetting, antiAliasDefault ? 1 : 0);
    // The stored setting is a wish, despite its name applied to windowed mode too. It takes effect
    // only if the mode the game starts in can multisample.
    multisampleOption = antiAliasSetting != 0 && (fullScreen ? fullCanMultisample : windowedCanMultisample);

    gDX9Device.setFullScreenMode(fullMode.width, fullMode.height, kColourDepth);
    setDisplayMode(int(windowedMode.width), int(windowedMode.height), int(kColourDepth), fullScreen);
    windowX = left;
    windowY = top;
    return true;
}

bool QVApp::isFreeMemoryEnough(const platform::MemoryStatus& status, bool trialAllocated)
{
    return status.availableAddressSpace >= kWantedFreeMemory && trialAllocated;
}

// Asks the player only if the status cannot be read, reports too little, or the trial fails.
bool QVApp::checkFreeMemory()
{
    platform::MemoryStatus status;
    bool enough = false;
    if (readMemoryStatus && readMemoryStatus(status) && status.availableAddressSpace >= kWantedFreeMemory) {
        // Free address space may be fragmented, so one block of the full 512 MiB is tried. The
        // nothrow form turns failure into null instead of an exception, and the block is freed at
        // the end of this scope, before any message box opens.
        const std::unique_ptr<uint8_t[]> trial(new (std::nothrow) uint8_t[kWantedFreeMemory]);
        enough = isFreeMemoryEnough(status, trial != nullptr);
    }
    if (enough)
        return true;
    char caption[256];
    char text[512];
    const char* captionText = loadLocalizedString(1006, caption, sizeof caption);
    const char* bodyText = loadLocalizedString(1007, text, sizeof text);
    // No is the default button, and any answer other than Yes stops the start.
    const int answer = platform::messageBox(nullptr, orEmpty(bodyText), orEmpty(captionText),
                                            platform::MB_YESNO | platform::MB_DEFBUTTON2 | platform::MB_ICONWARNING);
    return answer == platform::IDYES;
}

void QVApp::reportDisplayFailure()
{
    reportDisplayFailure(gDX9Device.resultCode(), executableHostFolder());
}

// Hardware that is too old gets its own text and nothing more, since other display settings would
// not change the hardware. For other reasons a successful post means an open configuration window
// was told; only a failed post starts the program.
void QVApp::reportDisplayFailure(int reason, const std::string& programFolder)
{
    const bool hardwareTooOld = reason == DX9Device::kResultPixelShaderTooOld;
    char text[512];
    const char* message = loadLocalizedString(hardwareTooOld ? 1009 : 1008, text, sizeof text);
    platform::messageBox(nullptr, orEmpty(message), kAppName, platform::MB_OK | platform::MB_ICONWARNING);
    if (hardwareTooOld)
        return;
    if (platform::postMessage(platform::windowChannelName(kConfigurationWindowClass, kAppName),
                              {platform::WM_USER, kShowConfigurationCode, 0}))
        return;
    startConfigurationProgram(programFolder);
}

// Returns the caller's buffer, or null without writing to it when there is no text or no room.
const char* QVApp::loadLocalizedString(int id, char* buffer, int size)
{
    if (!buffer || size <= 0)
        return nullptr;
    // A negative base means not chosen yet. Once set it is kept, so a later change of the stored
    // language does not affect these strings.
    if (stringBase < 0) {
        char region[16];
        char languageText[32];
        getRegistryString("Region", region, sizeof region, "Europe");
        getRegistryString("Language", languageText, sizeof languageText, "English");
        stringBase = stringBlockBase(region, languageText);
    }
    // Ids count from 1000 within a block: with a base of 2000, id 1006 is looked up as 2006, and
    // if that is missing as plain 1006.
    const char* text = builtinString(stringBase + id - 1000);
    if (!text)
        text = builtinString(id);
    if (!text)
        return nullptr;
    copyString(buffer, size_t(size), text);
    return buffer;
}

// Shutdown ------------------------------------------------------------------------------------

void QVApp::shutdown()
{
    gResourceManager.freeLoadBatches();
    gAfterFXMgr.shutdown();
    // Lets go of the icon's texture while the device and the patch bundle are still there.
    if (patchIcon.material().getTexture())
        patchIcon.material().setTexture(nullptr);
    if (gControllerStatus)
        gControllerStatus->unload();
    removeWinMsgHandler(this);
    // The modifier goes with the application.
    gEventManager->setModifier(nullptr);
    gVersionInfo.release();
    if (gSaveGame)
        gSaveGame->unload();
    // The character shader goes while its effect's device still exists.
    releaseGameGraphics();
    PackageApp::shutdown();
    gCommonState.releaseResidentData();
    if (gSoundDevice.isInitialised())
        gSoundDevice.shutdown();
    // Comes last, after everything above that may hold data from the bundles has been released.
    unmountGameBundles();
}

// Unmounts in the reverse of the mounting order. Each pointer is cleared, so a second call does
// nothing.
void QVApp::unmountGameBundles()
{
    for (BMountedBundleBase** bundle : {&patchBundle, &demoBundle, &contentBundle, &sharedBundle, &romBundle}) {
        if (*bundle)
            gBundleManager.unmountBundle(*bundle);
        *bundle = nullptr;
    }
}

// Events, focus, frames ------------------------------------------------------------------------

bool QVApp::handleEvent(const PEvent& event)
{
    // The modifiers must equal Alt exactly, so Ctrl+Alt+Enter goes on to the framework.
    if (event.type == kEventKeyDown && event.keyCode() == kKeyEnter && event.keyModifiers() == kKeyModAlt) {
        AppDevice* device = appDevice();
        // Stored only after a toggle that worked, so the next start's setUpDisplay opens in the
        // mode last really shown.
        if (device && device->toggleFullscreen())
            setRegistryDword("DisplayFullscreen", device->isWindowed() ? 0 : 1);
        return false;
    }
    return PackageApp::handleEvent(event);
}

void QVApp::setActive(bool value)
{
    // The flag must be stored first, because onFocusChange reads it back through isActive.
    PackageApp::setActive(value);
    onFocusChange();
}

bool QVApp::windowHasFocus()
{
    return window.window().isActive();
}

// Acts only on a change, so it can be called every frame. On loss it notes what was already
// paused; on return it resumes only what it stopped itself. If the player had paused the game
// before switching away, wasPaused is true and the game is still paused on return.
void QVApp::onFocusChange()
{
    const bool focused = windowHasFocus() && isActive();
    if (focused == hadFocus)
        return;
    hadFocus = focused;
    if (!focused) {
        wasPaused = isPaused();
        if (!wasPaused)
            setPaused(true);
        // Sound that was already suspended is not claimed here, so the return of focus leaves it
        // suspended.
        soundSuspendedOnFocusLoss = !gSoundDevice.isSuspended();
        if (soundSuspendedOnFocusLoss)
            gSoundDevice.setSuspended(true);
        videosWerePaused = gVideoManager && gVideoManager->isPaused();
        if (!videosWerePaused && gVideoManager)
            gVideoManager->setPaused(true);
        return;
    }
    if (!videosWerePaused && gVideoManager)
        gVideoManager->setPaused(false);
    if (soundSuspendedOnFocusLoss)
        gSoundDevice.setSuspended(false);
    if (!wasPaused)
        setPaused(false);
}

void QVApp::updateContent(float dt)
{
    // Polled in every branch, even while minimised or quitting, so a focus change that comes
    // without a setActive call is still noticed.
    onFocusChange();
    const AppDevice* device = appDevice();
    if (isQuitting()) {
        // Only an open, windowed and unminimised window has a position worth keeping; setUpDisplay
        // reads it at the next start.
        if (!isMainWindowMinimised() && device && device->isWindowed() && window.window().isOpen()) {
            const platform::WindowPosition position = window.window().position();
            setRegistryDword("DisplayWindowedLeft", position.x);
            setRegistryDword("DisplayWindowedTop", position.y);
        }
    } else if (isMainWindowMinimised()) {
        // The package is not updated while minimised; the sleep keeps the loop from spinning.
        platform::sleepMs(100);
    } else {
        PackageApp::updateContent(dt);
    }
}

bool QVApp::paintWindow()
{
    AppDevice* device = appDevice();
    if (!device || !device->isReady() || isMainWindowMinimised())
        return false;
    // Every path from here reaches endFrame. If renderContent returns false the frame is closed
    // but not presented, and the result is still true.
    device->beginFrame();
    bool present = true;
    // The load screen draws into this frame; its own present is only for frames it begins.
    if (gLoadScreen.isShown())
        gLoadScreen.draw();
    else
        present = renderContent();
    drawFrameRate();
    device->endFrame();
    if (present)
        device->present();
    return true;
}

void QVApp::drawFrameRate()
{
    PackageApp::drawFrameRate();
    if (patchIcon.material().getTexture())
        patchIcon.render(true);
}

// The flags are composed even when no device is wanted; that case counts as success.
bool QVApp::createDevice()
{
    composeDeviceFlags();
    if (noDevice)
        return true;
    AppDevice* device = appDevice();
    return device && device->create(mainWindow, uint32_t(deviceFlags), width, height, depth);
}

// Options and names ----------------------------------------------------------------------------

bool QVApp::handleCommandLineOption(const char* token)
{
    // The framework sees the token first, so an option it accepts never reaches the game's own
    // tests.
    if (PackageApp::handleCommandLineOption(token))
        return true;
    if (!token)
        return false;
    if (compareNoCase(token, "-UseBIFs") == 0) {
        gUseLooseFiles = 1;
        return true;
    }
    // Only the first nine characters count, so "videotest2" matches too, whereas "-UseBIFs" must
    // match as a whole.
    if (compareNoCaseN(token, "VideoTest", 9) == 0) {
        DX9VideoRes modes;
        modes.writeReport();
        // The report is all this run does: the entry returns 0 without a window.
        exitCode = 0;
        helpRequested = true;
        return true;
    }
    return false;
}

const char* QVApp::getBuildInfo(char* buffer, int size)
{
    // Calls AppWin32 by name, so any PackageApp version is passed over.
    return AppWin32::getBuildInfo(buffer, size);
}

const char* QVApp::getAppName()
{
    return kAppName;
}

bool QVApp::handleWindowMessage(uint32_t message, uintptr_t wParam, intptr_t, intptr_t*)
{
    if (message == platform::WM_USER && wParam == kRaiseWindowCode)
        window.window().raise();
    return true;
}
