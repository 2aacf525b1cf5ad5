/*
 * Keeps a fixed camera position and recomputes its angles from the left stick on each update, with
 * activate first seeding the frame and clearing the sway.
 */
#include "game/VS_BC_CamMode.h"

#include "Framework/PEventManager.h"

constinit VS_BC_CamMode gVSBCCamMode;

namespace {

constexpr int kLeftStickX = 0;
constexpr int kLeftStickY = 1;
constexpr float kEase = 0.1f;

} // namespace

void VS_BC_CamMode::activate(CamController* controller)
{
    position.set(-1.0f, 0.7f, 2.0f);
    basePitch = 0.1f;
    baseYaw = -1.7f;
    pitchSwayScale = 0.2f;
    yawSwayScale = 0.4f;
    pitchSway = 0.0f;
    yawSway = 0.0f;
    frame = controller->getCameraFrame();
    frame.transform.setIdentity();
    frame.transform.row[3] = position;
}

// The sway eases per update, whatever the step length.
void VS_BC_CamMode::update(float, CamController*, GrView*, CamFrame& out)
{
    const JoystickPort& port = gEventManager->mirror().port(0);
    const float x = port.analog(kLeftStickX);
    const float y = port.analog(kLeftStickY);
    // Closes a tenth of the gap to the negated, scaled stick value. With y held at 1 the target is
    // -0.2, so the sway runs 0, -0.02, -0.038.
    pitchSway += (-(pitchSwayScale * y) - pitchSway) * kEase;
    yawSway += (-(yawSwayScale * x) - yawSway) * kEase;
    frame.transform.setYawPitch(baseYaw + yawSway, basePitch + pitchSway);
    frame.transform.row[3] = position;
    out = frame;
}
