#include "Framework/PC/PCControllerPack.h"

PCControllerPack gControllerPack;

PCControllerPack::~PCControllerPack() = default;

// No input devices are opened yet, so a poll has nothing to post.
bool PCControllerPack::poll(PEventSink&)
{
    return true;
}

bool PCControllerPack::init(WindowHandle window)
{
    if (initialised_)
        return true;
    window_ = window;
    initialised_ = true;
    return true;
}

void PCControllerPack::setExclusive(bool exclusive)
{
    exclusive_ = exclusive;
}

// No device buffers input yet.
void PCControllerPack::flushBufferedInput() {}

void PCControllerPack::setPointerOffset(int x, int y)
{
    pointerOffsetX_ = x;
    pointerOffsetY_ = y;
}

void PCControllerPack::setPadFilter(int filter)
{
    padFilter_ = filter;
}
