// The GUI's camera controller: the view through which 3D GUI content is seen, and the
// mode numbers scripts switch (0 fixed, 1 free, 2 track; 3 none). Its least form keeps
// the view laid out as the GUI's default 3D view; the camera modes that move it come with
// the GUI camera.
#pragma once

#include "graphics/GrView.h"

class GuiCamController {
public:
    static constexpr int kFixed = 0;
    static constexpr int kFree = 1;
    static constexpr int kTrack = 2;
    static constexpr int kNone = 3;
    // The longest step the controller takes (1/15 s).
    static constexpr float kMaxStep = 0.06666667f;

    GuiCamController() = default;
    virtual ~GuiCamController() = default;
    GuiCamController(const GuiCamController&) = delete;
    GuiCamController& operator=(const GuiCamController&) = delete;

    // Steps the current mode by dt, at most kMaxStep; the step taken.
    virtual float update(float dt);
    // Nothing when mode is the current one; else previous := current (mode when none)
    // and current := mode. Numbers outside 0-2 switch no mode object.
    virtual void setCamMode(int mode, float blendTime);
    // Re-applies the fixed camera, keeping the previous mode number.
    void resetFixedCamera();
    // The view laid out as the GUI's default 3D view, mode 0 at once.
    void reset();
    // The camera's sequence cleared, then reset.
    void resetModes();
    // After a display change: the view laid out again.
    void layout();

    int getCamMode() const { return mode_; }
    int getPreviousMode() const { return previousMode_; }
    GrView& getView() { return view_; }

private:
    GrView view_;
    int mode_ = kNone;
    int previousMode_ = kNone;
};
