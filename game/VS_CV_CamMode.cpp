/*
 * Sets a fixed position and angles on activation, then rebuilds the frame from those fields each
 * update, so a changed field shows next update.
 */
#include "game/VS_CV_CamMode.h"

constinit VS_CV_CamMode gVSCVCamMode;

void VS_CV_CamMode::activate(CamController* controller)
{
    position.set(-4.0f, 1.0f, 0.7f);
    pitch = 0.1f;
    yaw = 0.0f;
    frame = controller->getCameraFrame();
    frame.transform.setYawPitch(yaw, pitch);
    frame.transform.row[3] = position;
}

void VS_CV_CamMode::update(float, CamController*, GrView*, CamFrame& out)
{
    frame.transform.setYawPitch(yaw, pitch);
    frame.transform.row[3] = position;
    out = frame;
}
