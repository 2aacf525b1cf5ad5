/*
 * Flies a free camera from one pad's sticks and buttons. update starts from the controller's
 * current camera frame, works out position, then rotation, then zoom, and writes them to the
 * output frame. Between calls the mode carries over speedFactor, which activate resets and which
 * grows while a movement control stays in use.
 */
#include "World/FreeCamMode.h"

#include "Framework/PEventManager.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kRepeatStep = 0.05f;  // one more multiply per further started 0.05 s

constexpr int kLeftX = 0, kLeftY = 1, kRightX = 2, kRightY = 3;
constexpr int kZoomIn = 9, kZoomOut = 10;  // d-pad up, down
constexpr int kRise = 15, kSink = 16;

const JoystickPort kNeutralPort{};

float held(const JoystickPort& port, int code)
{
    return port.button(code) ? 1.0f : 0.0f;
}

} // namespace

const JoystickPort& ZoomControllerMode::inputPort() const
{
    int index = port;
    // A negative port means the last pad: with three pads, index 2. The max keeps the index at 0
    // when there is no pad.
    if (index < 0)
        index = std::max(gEventManager->mirror().padCount() - 1, 0);
    if (index >= JoystickMirror::kPortCount)
        return kNeutralPort;
    return gEventManager->mirror().port(index);
}

void ZoomControllerMode::applyZoom(float dt, CamController* controller, GrView*, CamFrame& out)
{
    const CamFrame& camera = controller->getCameraFrame();
    const JoystickPort& port = inputPort();
    out.fieldOfView = camera.fieldOfView;
    const float z = held(port, kZoomOut) - held(port, kZoomIn);
    if (std::fabs(z) > 0.001f && dt > 0.0f) {
        // Zooming out multiplies by zoomStep, zooming in by 2 - zoomStep: a step of 1.02 gives
        // 1.02 or 0.98. Both buttons together cancel out above.
        const float factor = 1.0f + z * (zoomStep - 1.0f);
        for (float left = dt; left > 0.0f; left -= kRepeatStep)
            out.fieldOfView *= factor;
    }
    out.projectionOffsetX = camera.projectionOffsetX;
    out.projectionOffsetY = camera.projectionOffsetY;
}

void FreeCamMode::activate(CamController*)
{
    speedFactor = 1.0f;
}

void FreeCamMode::levelFrame(CamFrame& frame)
{
    Point3& x = frame.transform.row[0];
    Point3& y = frame.transform.row[1];
    Point3& z = frame.transform.row[2];
    // With the X axis almost vertical, its horizontal part is too short to normalize, so the frame
    // is only orthonormalized and keeps its roll.
    if (x.x * x.x + x.y * x.y < 1e-6f) {
        frame.transform.orthonormalizeXYZ();
        return;
    }
    // Flattening X removes the roll. Z is then rebuilt from X and the old Y, and Y last from both,
    // so the pitch survives.
    x.z = 0.0f;
    x.normalize();
    crossVectors(x, y, z);
    z.normalize();
    crossVectors(z, x, y);
}

void FreeCamMode::update(float dt, CamController* controller, GrView* view, CamFrame& out)
{
    // 1. and 2.
    const JoystickPort& port = inputPort();
    const float lx = port.analog(kLeftX), ly = port.analog(kLeftY);
    const float rx = port.analog(kRightX), ry = port.analog(kRightY);
    const float v = held(port, kSink) - held(port, kRise);
    // 3.
    if (std::fabs(lx) + std::fabs(ly) + std::fabs(v) <= 0.001f) {
        speedFactor = 1.0f;
    } else if (dt > 0.0f) {
        // A step of 0.12 s multiplies three times (0.12, 0.07 and 0.02 left), so even a very short
        // step speeds up once. The cap applies after each multiply.
        for (float left = dt; left > 0.0f; left -= kRepeatStep)
            speedFactor = std::min(speedFactor * speedStep, maxSpeedFactor);
    }
    // 4. Stick up (negative LY) moves forward; code 15 moves up.
    const XForm3& camera = controller->getCameraFrame().transform;
    const float s = speedFactor * moveSpeed;
    Point3 position = camera.row[3] + camera.row[0] * (dt * s * lx) - camera.row[1] * (dt * s * ly)
                    - camera.row[2] * (dt * s * v);
    position.w = 0.0f;
    out.transform.row[3] = position;
    // 5. Pitch and yaw about the camera's own axes.
    if (rx * rx + ry * ry <= 1e-6f) {
        for (int i = 0; i < 3; ++i)
            out.transform.row[i] = camera.row[i];
    } else {
        XForm3 pitch, yaw, turn;
        pitch.setRotationX(dt * turnSpeed * ry);
        yaw.setRotationZ(-(dt * turnSpeed * rx));
        mulXForm3Rotation(pitch, yaw, turn);
        mulXForm3Rotation(turn, camera, out.transform);
        // Yaw about a pitched camera's own axis tilts the horizon, so the result is levelled
        // before the final orthonormalizing.
        levelFrame(out);
        out.transform.orthonormalizeXYZ();
    }
    // 6.
    applyZoom(dt, controller, view, out);
}
