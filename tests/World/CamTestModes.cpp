/*
 * Gives the camera tests a mode scripted through public fields, conversions between frames and
 * view cameras, and pad input sent as events straight to the event manager's mirror.
 */
#include "CamTestModes.h"

#include "Framework/PEventManager.h"

#include <cmath>

namespace worldtest {

ScriptedMode::ScriptedMode()
{
    frame.setDefault();
}

void ScriptedMode::update(float, CamController*, GrView*, CamFrame& out)
{
    ++updates;
    // The frame is copied out before it moves, so the first update shows the starting position.
    out = frame;
    frame.transform.row[3] = frame.transform.row[3] + velocity;
}

CamFrame frameAt(const Point3& position, float yaw, float fieldOfView)
{
    CamFrame frame;
    frame.setDefault();
    frame.transform.setRotationZ(yaw);
    frame.transform.row[3] = position;
    frame.fieldOfView = fieldOfView;
    return frame;
}

void placeView(GrView& view, const XForm3& frame)
{
    XForm3 camera = frame;
    // A view's camera matrix has the Y and Z rows of a frame exchanged.
    camera.swapRowsYZ();
    view.setCameraMatrix(camera);
}

float yawOf(const XForm3& frame)
{
    return std::atan2(frame.row[0].y, frame.row[0].x);
}

void setPadAnalog(int port, int code, float value)
{
    gEventManager->mirror().handleEvent(PEvent::padAnalog(port, code, value));
}

void setPadButton(int port, int code, bool held)
{
    gEventManager->mirror().handleEvent(PEvent::padButton(port, code, held));
}

void setPadCount(int count)
{
    // One bit for each connected port from 0 up: a count of 2 gives 3.
    const uint8_t mask = uint8_t((1u << count) - 1u);
    gEventManager->mirror().handleEvent(PEvent::padCount(uint8_t(count), mask));
}

void resetMirror()
{
    for (int port = 0; port < JoystickMirror::kPortCount; ++port) {
        // Codes 0 to 8 are analog, 9 to 26 are buttons.
        for (int code = 0; code < 9; ++code)
            setPadAnalog(port, code, 0.0f);
        for (int code = 9; code <= 26; ++code)
            setPadButton(port, code, false);
    }
    setPadCount(0);
}

} // namespace worldtest
