/*
 * Registers the shake munger and the two limiters with the camera controller, and switches them as
 * modes change. The base class adds its own members on construction; from the first setMode on,
 * WCamController has either the no-roll limiter or the shake active, depending on whether its free
 * mode is chosen.
 */
#include "World/WCamController.h"

#include "Framework/String.h"
#include "World/CameraMgr.h"
#include "graphics/GrView.h"

void WCamShakeApplier::apply(CamFrame&) {}

WCamControllerBase::WCamControllerBase()
{
    // Read once: later changes of the value do not resize the box. Without a manager the box
    // shrinks to the origin.
    const float f = gCameraMgr ? gCameraMgr->cameraValues().values[5] : 0.0f;
    box_.box.min.set(-100.0f * f, -100.0f * f, -10.0f * f);
    box_.box.max.set(100.0f * f, 100.0f * f, 10.0f * f);
    addLimiter(&noRoll_);
    addLimiter(&box_);
    addMunger(&shake_);
}

WCamControllerBase::~WCamControllerBase()
{
    // CamController is destroyed after these members, so its lists must let go of them first.
    removeLimiter(&noRoll_);
    removeLimiter(&box_);
    removeMunger(&shake_);
}

void WCamControllerBase::getListenerFrame(Point3& position, Point3& direction, Point3& up) const
{
    const GrView* view = getView();
    if (!view)
        return;
    const XForm3& camera = view->cameraMatrix();
    position.set(camera.row[3].x, camera.row[3].y, camera.row[3].z);
    direction.set(camera.row[2].x, camera.row[2].y, camera.row[2].z);
    up.set(camera.row[1].x, camera.row[1].y, camera.row[1].z);
}

void WCamController::setMode(CamControllerMode* mode, float time)
{
    if (!mode)
        return;
    CamController::setMode(mode, time);
    if (mode == &free_) {
        // The check keeps repeated setMode calls from registering it twice.
        if (!hasLimiter(&noRollLimiter()))
            addLimiter(&noRollLimiter());
        removeMunger(&shakeMunger());
    } else {
        removeLimiter(&noRollLimiter());
        if (!hasMunger(&shakeMunger()))
            addMunger(&shakeMunger());
    }
}

const char* WCamController::getModeName(const CamControllerMode* mode) const
{
    return mode == &free_ ? kFreeName : nullptr;
}

CamControllerMode* WCamController::findMode(const char* name)
{
    if (name && (compareNoCase(name, "Free") == 0 || compareNoCase(name, "default") == 0))
        return &free_;
    return nullptr;
}
