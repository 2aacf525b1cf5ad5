/*
 * Maps the four modes held inside the controller to their names and back: getModeName compares
 * addresses, findMode compares names without regard to case, and both give null for anything
 * unknown.
 */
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
    if (mode == &chase)
        return "Chase";
    return nullptr;
}

CamControllerMode* TestCamController::findMode(const char* name)
{
    if (!name)
        return nullptr;
    // "default" works only as input; getModeName answers "Free" for this mode.
    if (compareNoCase(name, "Free") == 0 || compareNoCase(name, "default") == 0)
        return &free;
    if (compareNoCase(name, "Track") == 0)
        return &track;
    if (compareNoCase(name, "Script") == 0)
        return &script;
    if (compareNoCase(name, "Chase") == 0)
        return &chase;
    return nullptr;
}

std::unique_ptr<WCamControllerBase> TestCameraMgr::createController()
{
    return std::make_unique<TestCamController>();
}

} // namespace worldtest
