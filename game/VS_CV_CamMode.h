// A fixed view: a camera at a set point with a set yaw and pitch, no input.
#pragma once

#include "World/CamController.h"

class VS_CV_CamMode final : public CamControllerMode {
public:
    constexpr VS_CV_CamMode() = default;

    void activate(CamController* controller) override;
    void update(float dt, CamController* controller, GrView* view, CamFrame& out) override;

    CamFrame frame{};
    Point3 position;
    float pitch = 0.0f;
    float yaw = 0.0f;
};

extern VS_CV_CamMode gVSCVCamMode;
