// Camera modes and helpers shared by the camera tests: a mode that counts its calls and
// writes a frame a test chooses (optionally moving it each update), a view placed at a
// frame, and the event manager's mirror set and cleared.
#pragma once

#include "World/CamController.h"
#include "graphics/GrView.h"

#include <functional>

namespace worldtest {

class ScriptedMode : public CamControllerMode {
public:
    ScriptedMode();
    ~ScriptedMode() = default;

    void activate(CamController*) override { ++activations; }
    void deactivate() override { ++deactivations; }
    // Writes `frame`, then moves its position by `velocity`.
    void update(float, CamController*, GrView*, CamFrame& out) override;
    int getBlendMask() override { return mask; }
    float remapBlend(float f) override { return remap ? remap(f) : f; }

    CamFrame frame;
    Point3 velocity;
    int mask = kBlendPosition;
    std::function<float(float)> remap;
    int activations = 0;
    int deactivations = 0;
    int updates = 0;
};

// A frame at the position, yawed about Z by the angle, with the field of view.
CamFrame frameAt(const Point3& position, float yaw, float fieldOfView);
// Places the view's camera so that a controller reads `frame`'s transform from it.
void placeView(GrView& view, const XForm3& frame);
// The yaw of a frame: the angle of its X axis in the XY plane.
float yawOf(const XForm3& frame);

// Sets a pad control on the event manager's mirror; resetMirror returns every port to rest
// and the pad count to 0.
void setPadAnalog(int port, int code, float value);
void setPadButton(int port, int code, bool held);
void setPadCount(int count);
void resetMirror();

} // namespace worldtest
