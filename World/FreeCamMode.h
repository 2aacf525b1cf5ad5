// The free-flying camera modes, driven by the pad state the event manager mirrors per
// port: the left stick moves along the camera's axes (faster the longer it is held), the
// right stick pitches and yaws, buttons 15 and 16 rise and sink, the d-pad zooms.
#pragma once

#include "World/CamController.h"

struct JoystickPort;

// A mode that zooms the field of view with d-pad down (wider) and up (narrower).
class ZoomControllerMode : public CamControllerMode {
public:
    // Out field of view and offsets: the controller camera's, the field of view zoomed by
    // the step once, and once more per further started 0.05 s of dt.
    void applyZoom(float dt, CamController* controller, GrView* view, CamFrame& out);
    // The mirrored state of the port the mode reads: its own, or when negative the last
    // connected pad's (0 when none); a port the mirror does not keep reads a neutral pad.
    const JoystickPort& inputPort() const;

    float zoomStep = 1.04f;
    int port = -1;

protected:
    ~ZoomControllerMode() = default;
};

class FreeCamMode : public ZoomControllerMode {
public:
    FreeCamMode() = default;
    ~FreeCamMode() = default;

    // Speed factor 1.
    void activate(CamController* controller) override;
    void update(float dt, CamController* controller, GrView* view, CamFrame& out) override;

    // Keeps X horizontal (the camera never rolls), then orthonormal.
    static void levelFrame(CamFrame& frame);

    // The fields the game writes.
    float turnSpeed = 1.0995574f;   // rad/s
    float moveSpeed = 0.2f;         // units/s
    float speedStep = 1.08f;
    float speedFactor = 0.0f;
    float maxSpeedFactor = 100.0f;
};

// The world controller's built-in mode: a free camera of its own class.
class NoRollFreeCamMode : public FreeCamMode {
};
