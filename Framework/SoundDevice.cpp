#include "Framework/SoundDevice.h"

SoundDevice gSoundDevice;

SoundDevice::~SoundDevice()
{
    shutdown();
}

bool SoundDevice::init(int flag)
{
    if (flag != 0)
        return false;
    initialised_ = true;
    return true;
}

void SoundDevice::shutdown()
{
    if (!initialised_)
        return;
    initialised_ = false;
    reverbPaused_ = false;
    for (SoundCategory& category : fixedCategories_)
        category.setPaused(false);
    updateCallbacks_.clear();
}

void SoundDevice::update()
{
    if (!initialised_)
        return;
    for (void (*callback)() : updateCallbacks_)
        callback();
}

void SoundDevice::addUpdateCallback(void (*callback)())
{
    updateCallbacks_.push_back(callback);
}

bool SoundDevice::pauseReverb(bool paused)
{
    reverbPaused_ = paused;
    return true;
}

SoundCategory* SoundDevice::getCategoryByIndex(int index)
{
    if (!initialised_ || index < 0 || index >= kFixedCategoryCount)
        return nullptr;
    return &fixedCategories_[index];
}
