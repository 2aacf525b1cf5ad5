// The game's application: the framework's package application plus what the game adds
// at start-up (settings, the single-instance hand-over, the free-memory question, the
// display set-up and its failure path, the game's bundles, icon and sounds), focus
// handling, full-screen toggling, painting and shutdown. One object exists per process,
// built by the game's first start-up row; the entry function runs its init and run loop.
#pragma once

#include "Framework/PackageApp.h"
#include "Framework/WinMsgHandler.h"
#include "game/QVKeyboardEventMod.h"
#include "graphics/GrQuad.h"

#include <cstdint>
#include <string>

class BMountedBundleBase;

namespace platform {
struct MemoryStatus;
}

// Set by "-UseBIFs": start-up mounts no bundle file, loads no device shared resources
// and no overlay font.
extern uint8_t gUseLooseFiles;
// "XRDEMO.bd9" took the content bundle's place.
extern uint8_t gDemoBundleMounted;

class QVApp : public PackageApp, public WinMsgHandler {
public:
    // The window-message code the running instance receives from a second start, and the
    // one the configuration program receives from a display failure.
    static constexpr uintptr_t kRaiseWindowCode = 12322;
    static constexpr uintptr_t kShowConfigurationCode = 12321;
    // Free address space, and the trial allocation, that the game wants.
    static constexpr uint64_t kWantedFreeMemory = 0x20000000;

    // Anti-aliasing creation flag on, focus bookkeeping clear.
    QVApp();
    ~QVApp() override;                                               // 0
    // Alt+Enter toggles full screen and is consumed; every other event goes on.
    bool handleEvent(const PEvent& event) override;                  // 1
    // The framework's frame-rate text, then the patch icon.
    void drawFrameRate() override;                                   // 2
    // The start-up sequence (QVApp.cpp); every false names its step on stderr.
    bool init() override;                                            // 3
    // The reverse of start-up; each step undoes only what exists.
    void shutdown() override;                                        // 5
    void onDeviceReady() override {}                                 // 7
    const char* getBuildInfo(char* buffer, int size) override;       // 8
    // The framework's options, then "-UseBIFs" and "VideoTest...".
    bool handleCommandLineOption(const char* token) override;        // 9
    // No network manager is ever made.
    void startNetwork() override {}                                  // 12
    void stopNetwork() override {}                                   // 13
    // Stores the flag, then onFocusChange.
    void setActive(bool active) override;                            // 18
    // The focus check, then one of: the window position stored (quitting), a 100 ms
    // sleep (minimised), the package update.
    void updateContent(float dt) override;                           // 27
    int getConfiguration() override { return 2; }                    // 32
    // The framework's flags; no box on failure (the display-failure path reports).
    bool createDevice() override;                                    // 43
    const char* getAppName() override;                               // 52
    // One frame: the load screen or the current package, the frame-rate text, present.
    // False without a ready device or while minimised.
    bool paintWindow() override;                                     // 66
    // Pauses the game, the sound and the videos when the window loses the focus and
    // undoes what it did when the focus comes back.
    virtual void onFocusChange();                                    // 70

    // The WinMsgHandler part: WM_USER with kRaiseWindowCode raises the main window.
    // Never vetoes.
    bool handleWindowMessage(uint32_t message, uintptr_t wParam, intptr_t lParam, intptr_t* result) override;

    // The string of the stored region and language (its block chosen once and cached),
    // else the string of the id itself; null when neither exists.
    const char* loadLocalizedString(int id, char* buffer, int size);
    // The stored display sizes validated against the display, written back, the window
    // position, full screen and anti-aliasing; false when no display is found.
    bool setUpDisplay();
    // True when enough address space is free and a trial allocation succeeds, else the
    // player's answer to the "Low Memory" question.
    bool checkFreeMemory();
    // The message of the device's failure reason, then (unless the hardware is too old)
    // the configuration program: its open window is told, else it is started from the
    // executable's folder.
    void reportDisplayFailure();
    void reportDisplayFailure(int reason, const std::string& programFolder);

    // Whether the memory status allows the game: enough free address space and the trial
    // allocation succeeded.
    static bool isFreeMemoryEnough(const platform::MemoryStatus& status, bool trialAllocated);

    BMountedBundleBase* romBundle = nullptr;
    BMountedBundleBase* sharedBundle = nullptr;   // "Shared.bd9" (hides the framework's)
    BMountedBundleBase* contentBundle = nullptr;  // "Tivra.bd9"
    BMountedBundleBase* demoBundle = nullptr;     // "XRDEMO.bd9"
    BMountedBundleBase* patchBundle = nullptr;    // "Patch.bd9"
    GrQuad patchIcon;
    bool hadFocus = false;
    bool soundSuspendedOnFocusLoss = false;
    bool videosWerePaused = false;
    bool wasPaused = false;
    QVKeyboardEventMod keyboardModifier;
    int stringBase = -1;   // the string block, chosen on first use

    // The memory status start-up reads (tests feed their own).
    bool (*readMemoryStatus)(platform::MemoryStatus& status) = nullptr;

protected:
    // Whether the main window has the keyboard focus.
    virtual bool windowHasFocus();

private:
    void mountBundles();
    BMountedBundleBase* mountGameBundle(const char* name);
    void setUpPatchIcon();
    void unmountGameBundles();
    bool stepFailed(const char* step, const char* what);
};

// The application object, or null before the game's first start-up row.
extern QVApp* gQVApp;
