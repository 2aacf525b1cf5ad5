#include "Framework/FullMotionVideoManager.h"

namespace {

FullMotionVideoManager gDefaultVideoManager;

} // namespace

FullMotionVideoManager* gVideoManager = &gDefaultVideoManager;

FullMotionVideoManager::~FullMotionVideoManager() = default;

void FullMotionVideoManager::init()
{
    initialised_ = true;
}

void FullMotionVideoManager::setPaused(bool paused)
{
    if (paused == paused_)
        return;
    paused_ = paused;
}

bool FullMotionVideoManager::isPaused() const
{
    return paused_;
}
