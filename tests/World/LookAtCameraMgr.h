// A camera manager that writes one view record after every step, from a fixed eye looking
// at a fixed point, with a near plane at 0.1 and a far one at 100.
#pragma once

#include "World/CameraMgr.h"
#include "World/WorldStepInput.h"
#include "graphics/GrView.h"

namespace worldtest {

class LookAtCameraMgr : public CameraMgr {
public:
    LookAtCameraMgr(const Point3& eye, const Point3& target, const Point3& up, float fieldOfView, float aspect)
        : eye_(eye), target_(target), up_(up), fieldOfView_(fieldOfView), aspect_(aspect)
    {
    }
    void step(WorldStepInput& block, bool, float) override
    {
        WorldViewRecord& record = block.views[0];
        record = WorldViewRecord{};
        GrView view;
        view.setPerspective(fieldOfView_, 0.1f, 100.0f, aspect_);
        view.lookAt(eye_, target_, up_);
        record.camera = view.cameraMatrix();
        record.camera.swapRowsYZ();
        record.fieldOfView = fieldOfView_;
        record.aspect = aspect_;
        record.nearZ = 0.1f;
        record.farZ = 100.0f;
        record.frustum.build(view, 0.1f, 100.0f);
        block.viewCount = 1;
    }

private:
    Point3 eye_, target_, up_;
    float fieldOfView_;
    float aspect_;
};

// At (0, 0, 10) looking down at the origin, Y up on the screen, a field of view of 1 radian
// and aspect 0.75.
class DownCameraMgr : public LookAtCameraMgr {
public:
    DownCameraMgr() : LookAtCameraMgr(Point3(0, 0, 10), Point3(0, 0, 0), Point3(0, 1, 0), 1.0f, 0.75f) {}
};

} // namespace worldtest
