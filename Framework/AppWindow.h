// The application's window object: the main window, its window procedure, and what it
// remembers while a menu loop runs. It belongs to the application (AppWin32), whose
// settings decide how the window is made and to which the procedure forwards.
#pragma once

#include "Framework/WindowHandle.h"
#include "platform/window/Window.h"

#include <cstdint>

class AppWin32;

using CursorHandle = platform::CursorHandle;

class AppWindow : public platform::WindowProcedure {
public:
    explicit AppWindow(AppWin32& app) : app_(app) {}
    // The application closes the window before it goes.
    ~AppWindow() = default;
    AppWindow(const AppWindow&) = delete;
    AppWindow& operator=(const AppWindow&) = delete;

    // Makes the window with the given client size, windowed or full screen as the
    // application says; true when it exists already. False when another instance runs
    // in run mode 1, or the window or the display mode cannot be made.
    bool create(int width, int height);
    // Gives the window that client size.
    void resizeToClient(int width, int height);
    platform::WindowSize getClientSize() const;
    // Leaves full screen when the window is still full screen (SDL puts the desktop's
    // mode back).
    void restoreDisplay();
    // Destroys the window with its messages; nothing when there is none.
    void destroy();
    // Destroys the window without a message reaching the application.
    void close();

    // Set from WM_NCCREATE to WM_NCDESTROY.
    WindowHandle handle() const { return handle_; }
    platform::Window& window() { return window_; }
    const platform::Window& window() const { return window_; }

    intptr_t windowProcedure(platform::Window& window, uint32_t message, uintptr_t wParam,
                             intptr_t lParam) override;

private:
    AppWin32& app_;
    platform::Window window_;
    WindowHandle handle_ = nullptr;
    bool menuLoopPaused_ = false;           // the paused state before the menu loop
    CursorHandle menuLoopCursor_ = nullptr; // the cursor before the menu loop
};
