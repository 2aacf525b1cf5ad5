// The GUI's camera controller: a camera controller that drives the GUI camera through
// three modes of its own, switched by number (0 fixed, 1 free, 2 track; 3 none). The
// camera's view is the controller's view, the one the GUI draws its 3D content in.
//
// The GUI modes start their frame from the controller's camera frame, not from the
// zeroed one the controller hands in: a mode that writes only part of it (the fixed
// mode aims the camera but leaves the projection alone) keeps the rest. The controller
// is not attached to the event manager: the free mode reads the event manager's pad
// mirror.
#pragma once

#include "Framework/Quat.h"
#include "World/CamController.h"
#include "World/FreeCamMode.h"
#include "gui/GuiCamera.h"

// Holds a stored position and target that the controller aims the camera with; each
// update writes the frame into the camera, unless a one-shot asks to take the frame from
// the controller (and store it) or from the camera.
class GuiFixedCam : public CamControllerMode {
public:
    GuiFixedCam() = default;
    ~GuiFixedCam() = default;

    void activate(CamController*) override {}
    void update(float dt, CamController* controller, GrView* view, CamFrame& out) override;

    // Position (0, 0, -1) and target (0, 0, 0) in script coordinates, no one-shot.
    void reinitialise();
    void takeFromController() { takeFromController_ = true; }
    void takeFromCamera() { takeFromCamera_ = true; }

    GuiCamera* camera = nullptr;
    float scale = 1.0f;
    Point3 position{0.0f, 0.0f, -1.0f};
    Point3 target{0.0f, 0.0f, 0.0f};

private:
    bool takeFromController_ = false;
    bool takeFromCamera_ = false;
};

// The engine's free camera with a timed blend to a placement: while one runs it eases
// from the controller's frame at its start to the end (sine ease, normalised linear
// blend of the rotations); otherwise the pads fly it. The camera follows the frame.
class GuiFreeCam : public NoRollFreeCamMode {
public:
    GuiFreeCam() = default;
    ~GuiFreeCam() = default;

    void update(float dt, CamController* controller, GrView* view, CamFrame& out) override;

    // Starts a blend from the controller's camera frame to the rotation and position over
    // the seconds (0 arrives on the next update); a negative or not-a-number time starts
    // none and ends one that runs.
    void startBlend(const CamController& controller, const Quat& rotation, const Point3& position, float seconds);
    bool isBlending() const { return duration_ >= 0.0f; }
    float blendDuration() const { return duration_; }
    float blendElapsed() const { return elapsed_; }

    GuiCamera* camera = nullptr;

private:
    // The blend's frame at the ease e (rotation rows and position).
    void blendFrame(float e, CamFrame& out) const;

    float duration_ = -1.0f;
    float elapsed_ = 0.0f;
    Quat start_;
    Quat end_;
    Point3 startPosition_;
    Point3 endPosition_;
};

// Plays the camera's sequence: the camera updates itself and the frame takes its
// placement and field of view; without a camera the controller's frame is kept.
class GuiTrackCam : public CamControllerMode {
public:
    GuiTrackCam() = default;
    ~GuiTrackCam() = default;

    void activate(CamController*) override {}
    void update(float dt, CamController* controller, GrView* view, CamFrame& out) override;

    GuiCamera* camera = nullptr;
};

class GuiCamController : public CamController {
public:
    static constexpr int kFixed = 0;
    static constexpr int kFree = 1;
    static constexpr int kTrack = 2;
    static constexpr int kNone = 3;
    // The longest step the controller takes (1/15 s).
    static constexpr float kMaxStep = 0.06666667f;
    // The field of view the fixed camera is applied with.
    static constexpr float kFixedFieldOfView = 0.7180783f;

    GuiCamController() = default;
    // The modes go before the base, which must not reach them.
    ~GuiCamController() override;

    // The controller's update with dt at most kMaxStep (not a number steps 0).
    void update(float dt) override;
    // Nothing when mode is the current one; else previous := current (mode when none),
    // current := mode, and the mode object of 0-2 is switched to over the blend time.
    virtual void setCamMode(int mode, float blendTime);
    // Keeps the previous mode number: mode 0 applies the fixed camera again; mode 1 does
    // it in mode 0 for one update and comes back.
    void resetFixedCamera();
    // The camera's view laid out as the GUI's default 3D view, the camera given to the
    // modes (the fixed one reinitialised), the view attached, mode 0 at once.
    void reset();
    // The camera's sequences emptied, then reset.
    void resetModes();
    // After a display change: the view's viewport and projection laid out again, the
    // camera's placement kept, the controller's frame read again.
    void layout();
    // The camera was aimed: the fixed mode takes the frame from it, mode 0 at once.
    void cameraChanged();

    int getCamMode() const { return mode_; }
    // The controller's flag word, as an interface file's "camflags" leaves it.
    uint32_t getFlags() const { return flags_; }
    void setFlags(uint32_t word) { flags_ = word; }
    int getPreviousMode() const { return previousMode_; }
    GuiCamera& getCamera() { return camera_; }
    // The camera's view, the one attached to the controller.
    GrView& getView() { return camera_.view(); }
    GuiFixedCam& fixedMode() { return fixed_; }
    GuiFreeCam& freeMode() { return free_; }
    GuiTrackCam& trackMode() { return track_; }

private:
    // The camera looks from the fixed mode's position at its target, field of view
    // kFixedFieldOfView.
    void applyFixedCamera();
    CamControllerMode* modeObject(int mode);

    GuiCamera camera_;
    uint32_t flags_ = 0;
    GuiFreeCam free_;
    GuiFixedCam fixed_;
    GuiTrackCam track_;
    int mode_ = kNone;
    int previousMode_ = kNone;
};
