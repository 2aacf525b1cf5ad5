#include "graphics/dx9/DX9Device.h"

DX9Device gDX9Device;

bool DX9Device::create(WindowHandle window, uint32_t flags, int, int, int)
{
    window_ = window;
    windowed_ = (flags & kFlagWindowed) != 0;
    presentImmediately_ = (flags & kFlagPresentImmediately) != 0;
    open_ = true;
    ready_ = true;
    return true;
}

void DX9Device::shutdown()
{
    if (!open_)
        return;
    open_ = false;
    ready_ = false;
    inScene_ = false;
    window_ = nullptr;
}

bool DX9Device::loadSharedResources()
{
    return true;
}

void DX9Device::releaseSharedResources() {}

void DX9Device::setFullScreenMode(int width, int height, int depth)
{
    fullScreenWidth_ = width;
    fullScreenHeight_ = height;
    fullScreenDepth_ = depth;
}

bool DX9Device::beginFrame()
{
    if (!open_ || inScene_)
        return false;
    inScene_ = true;
    return true;
}

bool DX9Device::endFrame()
{
    if (!inScene_)
        return false;
    inScene_ = false;
    return true;
}

void DX9Device::present() {}

// No full-screen mode is known until the device searches the display modes.
bool DX9Device::toggleFullscreen()
{
    return false;
}

bool DX9Device::isVSyncOn() const
{
    return !presentImmediately_;
}

void DX9Device::drawScreenText(float, float, uint32_t, const char*) {}

void DX9Device::drawScreenRect(float, float, float, float, uint32_t) {}
