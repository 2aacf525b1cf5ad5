// The platform shell of the application object, between _AppBase and PackageApp: the
// command line, the main window and its message pump, the device creation, the
// registry-like settings, the single-instance lock. What is here is the part the frame
// loop needs (the step that posts the update and render events, the update pause and
// the event-manager registration at init); the window and the rest of the shell come
// with the platform window layer.
#pragma once

#include "Framework/AppBase.h"
#include "Framework/String.h"
#include "Framework/WindowHandle.h"

// The exit code the entry function starts with ('A', 'E', 'R', '!' in memory order). An
// application that stores anything else reports it as the process's exit code.
constexpr int kExitCodeUnset = 0x21524541;

class AppWin32 : public _AppBase {
public:
    AppWin32();
    // Leaves the event manager's source table when init put the controller pack there.
    ~AppWin32() override;                                  // 0
    // _AppBase::init, then: the start-up language, postInit, the frame timer restarted, the application added to
    // the event manager (priority 2, after equal priorities), the manager's init, the
    // controller pack initialised and added as its source, save storage started
    // (gMemoryCardManager->init); active from here.
    bool init() override;                                  // 3
    void shutdown() override;                              // 5
    // The update event (unless the update is paused or the device is not ready); on a
    // quit request the main window goes; otherwise the render event by run mode.
    void step(float dt) override;                          // 16
    void setActive(bool active) override;                  // 18
    // Counts: true adds one, false takes one away; while above 0 no update is posted.
    void setPaused(bool paused) override;                  // 23

    virtual bool isUpdatePaused();                         // 36
    virtual bool isActive();                               // 37
    virtual bool isInMenuLoop();                           // 38
    // True; the video manager opens no video while it is false.
    virtual bool canPlayVideo();                           // 42
    // Creates the installed device in the main window with deviceFlags and the requested
    // size; false without a device or when creation fails.
    virtual bool createDevice();                           // 43
    // Hands every token of the command line to handleCommandLineOption.
    virtual void parseCommandLine(const char* text);       // 44
    virtual const char* getAppName();                      // 52
    // Draws the window's content when it needs repainting; false lets the window paint a
    // plain rectangle.
    virtual bool paintWindow();                            // 66

    // The main window's title; nothing while there is no window.
    void setMainWindowTitle(const char* title);
    bool isMainWindowMinimised() const;
    // Destroys the main window; its final destroy message shuts the application down.
    void destroyMainWindow();

    bool inMenuLoop = false;
    bool active = false;
    int updatePauseCount = 0;
    WindowHandle mainWindow = nullptr;
    bool helpRequested = false;      // "help" or "?"
    void* instance = nullptr;        // from the entry function
    String commandLine;              // from the entry function
    bool windowed = true;
    bool antiAlias = false;          // "alias", "aliasdx", "noalias"
    bool frameWrite = false;         // "framewrite": lockable back buffer
    int exitCode = kExitCodeUnset;
    int runMode = 0;                 // 1: no render event while minimised

private:
    bool sourceAdded_ = false;
};

// The entry function: stores the instance and the command line, parses the options and,
// unless help was asked for, runs init and then the run loop. Returns the application's
// exit code when it set one; otherwise 0 after a run and -1 after a failed init or help.
int applicationEntry(AppWin32& app, void* instance, const char* commandLine);
