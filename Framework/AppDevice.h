// The display device as the application layer drives it. The device itself (DX9Device)
// lives in the graphics layer above the framework, which installs it here at start-up;
// with none installed the application sees a device that is neither open nor ready, so
// it posts no update and draws nothing.
#pragma once

#include "Framework/WindowHandle.h"

#include <cstdint>

class AppDevice {
public:
    // Creates the device in the window with the composed creation flags and the requested
    // size {width, height, colour depth}; false when it cannot.
    virtual bool create(WindowHandle window, uint32_t flags, int width, int height, int depth) = 0;
    // Releases the device; nothing when it is not open.
    virtual void shutdown() = 0;
    // The resources every frame needs (render-group configuration, default font, ...);
    // false when a required one cannot be loaded. Release undoes it.
    virtual bool loadSharedResources() = 0;
    virtual void releaseSharedResources() = 0;
    // Open: the graphics side is initialised and frames may be drawn.
    virtual bool isOpen() const = 0;
    // Ready: created or reset successfully, not lost.
    virtual bool isReady() const = 0;
    virtual bool isInScene() const = 0;
    virtual bool beginFrame() = 0;
    virtual bool endFrame() = 0;
    // Presents the frame; paced by the device's frame limiter.
    virtual void present() = 0;
    // Switches between windowed and full screen; false when no full-screen mode is known.
    virtual bool toggleFullscreen() = 0;
    virtual bool isVSyncOn() const = 0;
    // The current mode: true windowed, false full screen.
    virtual bool isWindowed() const = 0;
    // The full-screen mode setting, used when the main window is made full screen.
    virtual int fullScreenWidth() const = 0;
    virtual int fullScreenHeight() const = 0;
    // Whether the device has its debug font, and the screen-text operation that uses it.
    virtual bool hasDebugFont() const = 0;
    virtual void drawScreenText(float x, float y, uint32_t argb, const char* text) = 0;
    // Draws one screen quad in pixel coordinates (left, top, right, bottom) with its
    // transform, in the given ARGB colour.
    virtual void drawScreenRect(float left, float top, float right, float bottom, uint32_t argb) = 0;
    // The size of the picture drawn, in pixels; 0 while there is none.
    virtual int targetWidth() const = 0;
    virtual int targetHeight() const = 0;

protected:
    ~AppDevice() = default;
};

// The installed device, or null. Installing null removes it.
AppDevice* appDevice();
void setAppDevice(AppDevice* device);
