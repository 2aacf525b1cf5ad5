// The window stand-in: one top-level window with an OpenGL-capable surface.
// SDL video is initialised for as long as a window exists. The window is made
// with the attributes of an OpenGL 3.3 core context; platform/gpu creates the
// context on it through nativeHandle().
#pragma once

#include <string>

namespace platform {

struct WindowSize {
    int width = 0;
    int height = 0;
};

struct WindowDesc {
    std::string title;
    int width = 640;
    int height = 480;
    bool fullscreen = false;
    bool visible = true;
};

class Window {
public:
    Window() = default;
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Opens the window. False (with the reason in lastError()) when SDL video
    // cannot start or the window cannot be made; a window already open is
    // closed first.
    bool create(const WindowDesc& desc);
    void destroy();

    bool isOpen() const { return handle_ != nullptr; }
    const std::string& lastError() const { return lastError_; }

    // The size of the drawing area in pixels; 0 x 0 when closed.
    WindowSize clientSize() const;

    // Full screen at the given mode (a refresh rate of 0 takes the display's),
    // or back to a window of the given client size (0 x 0 keeps the size).
    // False with lastError() when the display refuses.
    bool setFullscreen(bool fullscreen, int width, int height, int refreshRate);
    bool isFullscreen() const;

    void show(bool visible);

    // The SDL window, for the stand-ins built on the same window (gpu, input).
    void* nativeHandle() const { return handle_; }

private:
    void* handle_ = nullptr;
    bool videoStarted_ = false;
    std::string lastError_;
};

} // namespace platform
