// The look-around view: a camera at a fixed point whose yaw and pitch sway with pad 0's
// left stick, easing 10 % of the way to the stick each update and back to rest when it
// is released.
#pragma once

#include "World/CamController.h"

class VS_BC_CamMode final : public CamControllerMode {
public:
    constexpr VS_BC_CamMode() = default;

    void activate(CamController* controller) override;
    void update(float dt, CamController* controller, GrView* view, CamFrame& out) override;

    CamFrame frame{};
    Point3 position;
    float basePitch = 0.0f;
    float baseYaw = 0.0f;
    float pitchSwayScale = 0.0f;
    float yawSwayScale = 0.0f;
    float pitchSway = 0.0f;
    float yawSway = 0.0f;
};

extern VS_BC_CamMode gVSBCCamMode;
