/*
 * Keeps one process-wide device pointer, null until set and never deleted here.
 */
#include "Framework/AppDevice.h"

namespace {

constinit AppDevice* gAppDevice = nullptr;

} // namespace

AppDevice* appDevice()
{
    return gAppDevice;
}

void setAppDevice(AppDevice* device)
{
    gAppDevice = device;
}
