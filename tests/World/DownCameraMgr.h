// A camera manager that writes one view record after every step: at (0, 0, 10) looking
// down at the origin, Y up on the screen, a field of view of 1 radian and aspect 0.75.
#pragma once

#include "World/CameraMgr.h"
#include "World/WorldStepInput.h"
#include "graphics/GrView.h"

namespace worldtest {

class DownCameraMgr : public CameraMgr {
public:
    void step(WorldStepInput& block, bool, float) override
    {
        WorldViewRecord& record = block.views[0];
        record = WorldViewRecord{};
        GrView view;
        view.setPerspective(1.0f, 0.1f, 100.0f, 0.75f);
        view.lookAt(Point3(0, 0, 10), Point3(0, 0, 0), Point3(0, 1, 0));
        record.camera = view.cameraMatrix();
        record.camera.swapRowsYZ();
        record.fieldOfView = 1.0f;
        record.aspect = 0.75f;
        record.nearZ = 0.1f;
        record.farZ = 100.0f;
        record.frustum.build(view, 0.1f, 100.0f);
        block.viewCount = 1;
    }
};

} // namespace worldtest
