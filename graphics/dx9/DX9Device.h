// The one display device of the system, `gDX9Device`. What is here is the part the
// application drives through AppDevice: creation, the open and ready states, frames
// and present, full-screen toggling and the vertical-retrace query. The device itself
// (modes, present parameters, render state, lost-device recovery) comes with the
// device layer; until then a created device is open and ready and draws nothing.
#pragma once

#include "Framework/AppDevice.h"

#include <cstdint>

class DX9Device : public AppDevice {
public:
    // Creation flags the device reads.
    static constexpr uint32_t kFlagWindowed = 0x1;
    static constexpr uint32_t kFlagPresentImmediately = 0x20;

    bool create(WindowHandle window, uint32_t flags, int width, int height, int depth) override;
    // Releases everything; only when open.
    void shutdown() override;
    // Nothing to load until the device draws; true.
    bool loadSharedResources() override;
    void releaseSharedResources() override;

    bool isOpen() const override { return open_; }
    bool isReady() const override { return ready_; }
    bool isInScene() const override { return inScene_; }
    bool beginFrame() override;
    bool endFrame() override;
    void present() override;
    bool toggleFullscreen() override;
    // True unless the device presents immediately (no wait for the retrace).
    bool isVSyncOn() const override;
    bool hasDebugFont() const override { return false; }
    // Draws nothing in this system; the visible frame-rate line is the debug overlay's.
    void drawScreenText(float x, float y, uint32_t argb, const char* text) override;
    void drawScreenRect(float left, float top, float right, float bottom, uint32_t argb) override;

    bool isWindowed() const override { return windowed_; }
    int fullScreenWidth() const override { return fullScreenWidth_; }
    int fullScreenHeight() const override { return fullScreenHeight_; }
    // The full-screen mode setting; 640 x 480 x 32 until the application sets another.
    void setFullScreenMode(int width, int height, int depth);

private:
    WindowHandle window_ = nullptr;
    bool windowed_ = true;
    bool presentImmediately_ = false;
    bool open_ = false;
    bool inScene_ = false;
    bool ready_ = false;
    int fullScreenWidth_ = 640;
    int fullScreenHeight_ = 480;
    int fullScreenDepth_ = 32;
};

extern DX9Device gDX9Device;
