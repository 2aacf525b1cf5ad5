#include "TestCameraMgr.h"

#include "Framework/String.h"

namespace worldtest {

const char* TestCamController::getModeName(const CamControllerMode* mode) const
{
    if (mode == &free)
        return "Free";
    if (mode == &track)
        return "Track";
    if (mode == &script)
        return "Script";
    return nullptr;
}

CamControllerMode* TestCamController::findMode(const char* name)
{
    if (!name)
        return nullptr;
    if (compareNoCase(name, "Free") == 0 || compareNoCase(name, "default") == 0)
        return &free;
    if (compareNoCase(name, "Track") == 0)
        return &track;
    if (compareNoCase(name, "Script") == 0)
        return &script;
    return nullptr;
}

std::unique_ptr<WCamControllerBase> TestCameraMgr::createController()
{
    return std::make_unique<TestCamController>();
}

} // namespace worldtest
