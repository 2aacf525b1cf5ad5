// The loading screen: a GUI popup whose interface carries a screen script, opened around
// a blocking load and hidden after it. While the main loop is blocked in the load, the
// file manager's read notifications keep it alive: its notifier refreshes it at most 30
// times a second, pumps the window messages and cancels the load once the application
// is quitting. Its menu handler sits in front of the rest of the input while it is up.
// One global screen, `gLoadScreen`.
#pragma once

#include "Framework/FileManager.h"
#include "Framework/GuiPopup.h"
#include "Framework/HiResTimer.h"
#include "Framework/MenuEventHandler.h"
#include "platform/window/Window.h"

class PFuncSymbol;
class PScript;

// In front of the GUI manager and the application while the screen is loaded: they see
// only pad controls. The first face button, pressed or released, selects on the screen.
class LSMenuEventHandler final : public MenuEventHandler {
public:
    static constexpr int kSelectControl = 19;

    bool handleEvent(const PEvent& event) override;
    bool onMenuAction(int controller, int action) override { return true; }
    bool onPointerEvent(int port, int kind, int a, int b) override { return true; }
    bool onKeyEvent(int port, int kind, int32_t keyWord, bool down) override { return true; }
};

// Installed as the file manager's notifier while the screen is loaded; acts on gLoadScreen.
class LSFMReadNotifier final : public FMReadNotifier {
public:
    bool onRead() override;
};

class LoadScreen : public GuiPopup {
public:
    // Refreshes from read notifications at most this often.
    static constexpr float kRefreshInterval = 0.033333335f;
    static constexpr int kFunctionNameSize = 300;
    static constexpr uint32_t kClearColor = 0xFF000000;

    // The refresh timer is initialised but not started, so the first notification refreshes.
    LoadScreen();
    ~LoadScreen() override;

    // load, then show; keeps the application's cursor and shows the wait cursor.
    void open(const char* interfaceName);

    // Detaches the handler, restores the previous notifier, hides and unloads, restores
    // the cursor and runs the completion callback once.
    void hide() override;                                                   // 1
    // Select (64) goes to the interface's script; the popup's handling follows; always
    // consumed.
    bool handleEvent(int port, int id, int value, float amount) override;   // 3
    // Loads the interface, binds "<name>::update", "::reInit" and "::doSpecialFunction"
    // of its screen script, calls reInit, installs the notifier and attaches the handler.
    void load(const char* interfaceName) override;                          // 4
    // The event manager's update, the system pointer and the script's update with dt.
    bool update(float dt) override;                                         // 6
    // Draws the popup on black; begins, ends and presents a frame only when the device
    // is in none (a caller's frame is the caller's to present).
    void draw() override;                                                   // 7
    virtual void callDoSpecialFunction();                                   // 10

    // Called once by the next hide (replacing an earlier one).
    void setCompletionCallback(void (*callback)()) { completionCallback = callback; }

    LSMenuEventHandler menuHandler;
    LSFMReadNotifier readNotifier;
    FMReadNotifier* previousNotifier = nullptr;
    PScript* script = nullptr;
    const PFuncSymbol* updateFunction = nullptr;
    const PFuncSymbol* reInitFunction = nullptr;
    const PFuncSymbol* doSpecialFunctionFunction = nullptr;
    platform::CursorHandle savedCursor = nullptr;
    void (*completionCallback)() = nullptr;
    HiResTimer refreshTimer;

private:
    const PFuncSymbol* bindFunction(const char* interfaceName, const char* function);
};

extern LoadScreen gLoadScreen;
