// The platform shell of the application object, between _AppBase and PackageApp: the
// command line, the settings key (platform/settings), the single-instance lock, the main window with its
// window procedure and message pump, the window-message filters, the cursor, message
// boxes, the device creation with its flags, and the init and shutdown orders. One
// window exists per process, windowed or full screen with the display mode changed.
//
// The life of the window: init creates it; the run loop pumps its messages and ticks
// frames; WM_CLOSE requests quit; the next step destroys the window, whose final
// WM_NCDESTROY runs shutdown and posts WM_QUIT, which ends the pump.
#pragma once

#include "Framework/AppBase.h"
#include "Framework/AppWindow.h"
#include "Framework/AssertionHandler.h"
#include "Framework/InstanceMutex.h"
#include "Framework/String.h"
#include "Framework/WinMsgHandler.h"
#include "Framework/WindowHandle.h"
#include "platform/settings/Settings.h"

#include <cstdint>
#include <memory>

class BMountedBundleBase;
class Win32NetworkMgr;

// The exit code the entry function starts with ('A', 'E', 'R', '!' in memory order). An
// application that stores anything else reports it as the process's exit code.
constexpr int kExitCodeUnset = 0x21524541;

// Root keys of the settings. Only the current user's exists here.
enum class RegistryRoot : uint32_t { CurrentUser = 0x80000001, LocalMachine = 0x80000002 };

// The windowed position that lets the system choose.
constexpr int kUseDefaultPosition = int(0x80000000u);

// The result that refuses a suspension request.
constexpr intptr_t kBroadcastQueryDeny = 0x424D5144;

// Message kinds of showMessage: 0 OK, 1 Yes/No, 2 OK/Cancel.
enum MessageKind : int { MessageOk = 0, MessageYesNo = 1, MessageOkCancel = 2 };

// Menu commands of the window's menu.
enum MenuCommand : int { MenuAbout = 20001, MenuExit = 20006, MenuNothing = 20008, MenuPause = 20009 };

class AppWin32 : public _AppBase {
public:
    // Also makes the window stand-in's boxes the assertion reporter's boxes.
    AppWin32();
    // Closes a window still open without running shutdown, leaves the event manager's
    // source table when init put the controller pack there, releases the lock.
    ~AppWin32() override;                                  // 0
    // See the steps in AppWin32.cpp. False when the window or the device cannot be made
    // or postInit refuses.
    bool init() override;                                  // 3
    // Pumps messages and ticks until the pump sees WM_QUIT.
    void run() override;                                   // 4
    // Tolerates an application whose init stopped half-way.
    void shutdown() override;                              // 5
    // The executable's path and its modification time.
    const char* getBuildInfo(char* buffer, int size) override;  // 8
    // The framework's "/" or "-" options, compared without regard to case.
    bool handleCommandLineOption(const char* token) override;   // 9
    // Creates and starts the network manager; nothing when one exists.
    void startNetwork() override;                          // 12
    // Stops and deletes it when it exists.
    void stopNetwork() override;                           // 13
    // Ignored after a display-size option on the command line; else stores the mode
    // and windowed = not full screen. True.
    bool setDisplayMode(int width, int height, int depth, bool fullScreen) override;  // 14
    // The update event (unless the update is paused or the device is not ready); on a
    // quit request the main window goes; otherwise the render event by run mode.
    void step(float dt) override;                          // 16
    void setActive(bool active) override;                  // 18
    bool showMessageFormat(int kind, const char* format, ...) override  // 19
        __attribute__((format(printf, 3, 4)));
    // A box of the kind over the main window, captioned with getAppName; true when the
    // answer is the kind's yes (OK, Yes, OK). An unknown kind shows OK and gives false.
    bool showMessage(const char* text, int kind) override; // 20
    // Counts: true adds one, false takes one away; while above 0 no update is posted.
    void setPaused(bool paused) override;                  // 23
    // Physical memory in bytes (capped at the largest int): used and total.
    bool getMemoryStatus(int* used, int* total) override;  // 34

    virtual bool isUpdatePaused();                         // 36
    virtual bool isActive();                               // 37
    virtual bool isInMenuLoop();                           // 38
    // A non-null cursor becomes the chosen one; no cursor shows over the full-screen
    // picture of an open device while the window is not minimised.
    virtual void setCursor(CursorHandle cursor);           // 39
    virtual CursorHandle getCurrentCursor();               // 40
    virtual CursorHandle getChosenCursor();                // 41
    // True; the video manager opens no video while it is false.
    virtual bool canPlayVideo();                           // 42
    // Composes deviceFlags from the options and creates the device in the main window.
    virtual bool createDevice();                           // 43
    // Hands every token of the command line to handleCommandLineOption.
    virtual void parseCommandLine(const char* text);       // 44
    // Takes the instance lock named after the application: true when another has it.
    virtual bool isAnotherInstanceRunning();               // 45
    // Loads the device's shared resources when there is an open device.
    virtual bool initDeviceResources(const char* configuration, const char* assetTree);  // 46
    virtual bool reserved47(const void* a, const void* b); // 47: nothing calls it; false
    // Releases the device's shared resources, then flushes the resource manager.
    virtual void flushResources();                         // 48
    // Mounts "SharedAssets.bd9" of the first SHAREDASSETS\BUNDLES folder found from the
    // executable's folder up, then loads the device's shared resources; true when it is
    // mounted already. A box says why it fails.
    virtual bool mountSharedBundle();                      // 49
    // Releases the device's shared resources and unmounts the shared bundle.
    virtual void unmountSharedBundle();                    // 50
    // No accelerator table exists: false.
    virtual bool translateAccelerator(const platform::Message& message);  // 51
    virtual const char* getAppName();                      // 52
    // Takes one message and dispatches it; false for WM_QUIT.
    virtual bool processMessage();                         // 53
    virtual bool reserved54(const void* a);                // 54: nothing calls it; false
    // 20001 About, 20006 quit, 20008 nothing, 20009 pause toggle: true; others false.
    virtual bool handleMenuCommand(int command);           // 55
    virtual void onInitMenuPopup(void* menu, int position, bool isWindowMenu);  // 56
    // Opens "<prefix><getAppName>" (default prefix "Software\Morvantic\"); nothing when a
    // key is open. Only the current user's root exists; another root opens nothing.
    virtual void openRegistryKey(RegistryRoot root, const char* prefix);  // 57
    // The getters give the default when the value is missing, of another type, does not
    // fit, or no key is open.
    virtual void getRegistryDword(const char* name, int* value, int defaultValue);  // 58
    // Always NUL-terminated within size.
    virtual void getRegistryString(const char* name, char* buffer, int size, const char* defaultText);  // 59
    // Zero bytes unless a binary value that fits is stored.
    virtual void getRegistryBinary(const char* name, void* buffer, int size);  // 60
    // The setters write without reporting failure.
    virtual void setRegistryDword(const char* name, int value);            // 61
    virtual void setRegistryString(const char* name, const char* text);    // 62
    virtual void setRegistryBinary(const char* name, const void* data, int size);  // 63
    // No file dialog exists here: the path is emptied and the result is false.
    virtual bool showOpenFileDialog(const char* extension, const char* description, char* path, int size,
                                    const char* initialPath);              // 64
    virtual bool showSaveFileDialog(const char* extension, const char* description, char* path, int size,
                                    const char* initialPath);              // 65
    // Draws the window's content when it needs repainting; false lets the window paint
    // itself plainly.
    virtual bool paintWindow();                            // 66
    virtual void* setAccelerators(void* table);            // 67
    virtual WindowHandle setWindowHandle(WindowHandle window);  // 68
    // -1: no pad filter; another value is handed to the controller pack at init.
    virtual int getPadFilterSetting();                     // 69

    // deviceFlags from the windowed, sync, anti-aliasing, multisample, frame-write and
    // debug-shader options.
    void composeDeviceFlags();
    // While the queue holds messages, processMessage; false (quit requested) once it
    // saw WM_QUIT, true when the queue is empty.
    bool pumpMessages();
    // At the tail when atTail, else at the head. A listed handler moves.
    void addWinMsgHandler(WinMsgHandler* handler, bool atTail);
    // Nothing when it is not listed.
    void removeWinMsgHandler(WinMsgHandler* handler);
    // Offers the message to every handler, head to tail; false with the vetoing
    // handler's result when one vetoes.
    bool filterWindowMessage(uint32_t message, uintptr_t wParam, intptr_t lParam, intptr_t* result);

    // The main window's title; nothing while there is no window.
    void setMainWindowTitle(const char* title);
    bool isMainWindowMinimised() const;
    // Destroys the main window; its final destroy message shuts the application down.
    void destroyMainWindow();

    InstanceMutex instanceMutex;
    bool inMenuLoop = false;
    bool active = false;
    int updatePauseCount = 0;
    IList<WinMsgHandler> msgHandlers;   // first = head, last = tail
    void* accelerators = nullptr;       // no table exists
    WindowHandle mainWindow = nullptr;
    bool modeFromCommandLine = false;   // a display-size option was given
    platform::SettingsKey registryKey;
    bool helpRequested = false;         // "help" or "?"
    void* instance = nullptr;           // from the entry function
    String commandLine;                 // from the entry function
    bool debugShaders = false;          // "debug_shaders"
    bool windowed = true;
    bool antiAlias = false;             // "alias", "aliasdx", "noalias"
    bool multisampleOption = true;      // creation flag 0x200
    bool frameWrite = false;            // "framewrite": lockable back buffer
    bool sync = false;                  // "sync": wait for the vertical retrace
    bool noDevice = false;              // no device is created
    int exitCode = kExitCodeUnset;
    uint32_t windowStyle = 0x10CF0000;  // WS_VISIBLE | WS_OVERLAPPEDWINDOW
    int windowX = kUseDefaultPosition;
    int windowY = kUseDefaultPosition;
    bool windowHasMenu = false;         // no menu exists here; the client keeps its size
    int runMode = 0;                    // see AppWindow's procedure and step
    CursorHandle currentCursor;         // the cursor shown (the arrow)
    CursorHandle chosenCursor;          // the cursor asked for (the arrow)
    BMountedBundleBase* sharedBundle = nullptr;
    AppWindow window;                   // the window object

private:
    // Takes the application and the manager's mirror off the event manager when init
    // listed them.
    void removeHandlers();

    std::unique_ptr<Win32NetworkMgr> networkManager_;
    bool sourceAdded_ = false;
    bool handlersAdded_ = false;  // the application and the manager's mirror, by init
};

// The entry function: stores the instance and the command line, parses the options and,
// unless help was asked for, runs init and then the run loop. Returns the application's
// exit code when it set one; otherwise 0 after a run and -1 after a failed init or help.
int applicationEntry(AppWin32& app, void* instance, const char* commandLine);
