// The platform-neutral core of the application object: frame timing with an optional
// fixed time step, the quit flag, the requested display size, the language and the debug
// display switches, and the handling of the update and render events that drive every
// frame. The chain is _AppBase -> AppWin32 (the platform shell) -> PackageApp (packages);
// the virtual operations are declared in slot order so a subclass overrides by slot.
#pragma once

#include "Framework/HiResTimer.h"
#include "Framework/PEvent.h"

#include <cstdint>

class _AppBase : public PEventHandler {
public:
    _AppBase();
    // Leaves the event manager if the application is still listed there.
    ~_AppBase() override;                                            // 0
    // Update (3) and render (4) drive the frame; an Alt+Enter key-down toggles full
    // screen. Render and Alt+Enter stop here (false); the rest, any other Enter included,
    // goes on (true).
    bool handleEvent(const PEvent& event) override;                  // 1
    // The frame-rate text through the device's screen-text operation, when switched on.
    virtual void drawFrameRate();                                    // 2
    // Links the engine's resource kinds; true.
    virtual bool init();                                             // 3
    // Ticks until quit is requested.
    virtual void run();                                              // 4
    virtual void shutdown() = 0;                                     // 5
    virtual void reboot(int a, int b, int c, int d, int e);          // 6
    // Called right after the device exists.
    virtual void onDeviceReady();                                    // 7
    // Writes the build information (an empty text here); returns the buffer.
    virtual const char* getBuildInfo(char* buffer, int size);        // 8
    // One command-line token; true when recognised.
    virtual bool handleCommandLineOption(const char* token);         // 9
    // A false result makes the platform init fail.
    virtual bool postInit();                                         // 10
    // Reserved; nothing calls it.
    virtual int reservedQuery();                                     // 11
    virtual void startNetwork();                                     // 12
    virtual void stopNetwork();                                      // 13
    // Stores the requested size and depth; true.
    virtual bool setDisplayMode(int width, int height, int depth, bool fullScreen);  // 14
    // One frame: the frame time (fixed or measured), the frame rate, then step.
    virtual void tick();                                             // 15
    // Update event with dt, then, unless quitting, the render event.
    virtual void step(float dt);                                     // 16
    virtual bool isPaused();                                         // 17
    virtual void setActive(bool active);                             // 18
    // Message boxes need a platform layer: false here.
    virtual bool showMessageFormat(int kind, const char* format, ...)  // 19
        __attribute__((format(printf, 3, 4)));
    virtual bool showMessage(const char* text, int kind);            // 20
    virtual void requestQuit();                                      // 21
    virtual bool isQuitting();                                       // 22
    virtual void setPaused(bool paused);                             // 23
    // While the device is open: begin frame, content, frame rate, end frame, present when
    // the content asked for it, then the resource pump.
    virtual void render();                                           // 24
    virtual void update(float dt);                                   // 25
    // Draws the frame's content; true to present it.
    virtual bool renderContent();                                    // 26
    virtual void updateContent(float dt);                            // 27
    // Called by the load screen's read notifier during blocking loads.
    virtual void onLoadProgress();                                   // 28
    virtual void setLanguage(int language);                          // 29
    virtual int getLanguage();                                       // 30
    virtual int getPlatform();                                       // 31
    virtual int getConfiguration();                                  // 32
    // The platform's region setting when it is 1, 2 or 3, else 0.
    virtual int getRegion();                                         // 33
    virtual bool getMemoryStatus(int* used, int* total);             // 34
    // Stores a changed value and answers whether the device waits for the retrace; an
    // unchanged value is answered as given. Changes nothing on the device.
    virtual bool setVSyncOverride(bool value);                       // 35

    HiResTimer frameTimer;        // started at construction
    bool quitRequested = false;
    bool noSound = false;         // PackageApp::init leaves the sound device alone
    bool noVideo = false;         // PackageApp::init leaves the video manager alone
    float minFrameTime = 1.0f / 60.0f;  // reference for counting short frames
    int shortFrameCount = 0;
    float fixedTimeStep = -1.0f;  // above 0: every frame reports exactly this time
    int deviceFlags = 0x0C;       // creation flags composed for the device
    bool inUpdate = false;        // tell code called from elsewhere (load callbacks)
    bool inRender = false;        // which phase of the frame runs
    float frameRate = 0.0f;       // smoothed, recomputed every tick
    bool vsyncOverride = false;
    int width = 640;
    int height = 480;
    int depth = 32;
    int language = 13;            // none
    // The debug overlay's switches, set together by the game.
    bool overlayFrameRate = false;
    bool showFrameRate = false;   // "showfps" / "nofps"
    bool overlaySoundMemory = false;
    bool overlayVersion = false;
    bool overlaySoundStats = false;
    bool noAfterEffects = false;  // "noafterfx"; nothing consults it
};
