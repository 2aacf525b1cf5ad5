/*
 * Runs the GUI camera through its fixed, free and track modes, passing placement and field of view
 * between the camera and the controller's frame. Each mode starts from getCameraFrame; the fixed
 * and free modes then normally write the result into the camera, while the track mode reads it out
 * of the camera. All three share camera_ through pointers that reset hands out, so until reset has
 * run they leave the camera alone. Aiming the camera with lookAt comes back through cameraChanged,
 * which makes the fixed mode adopt the new placement instead of overwriting it.
 */
#include "gui/GuiCamController.h"

#include "gui/GuiManager.h"

#include <cmath>

namespace {
// Rows and position of the camera's placement into the frame.
void takePlacement(const GuiCamera& camera, CamFrame& frame)
{
    for (int i = 0; i < 4; ++i)
        frame.transform.row[i] = camera.placement().row[i];
}

// The camera takes the frame's rows and position.
void placeCamera(GuiCamera& camera, const CamFrame& frame)
{
    XForm3 placement = camera.placement();
    for (int i = 0; i < 4; ++i)
        placement.row[i] = frame.transform.row[i];
    // Unlike lookAt, setPlacement does not call cameraChanged, so a mode can move the camera on
    // every update without forcing the fixed mode.
    camera.setPlacement(placement);
}
}

// ---- Fixed mode ---------------------------------------------------------------------

void GuiFixedCam::reinitialise()
{
    position.set(0.0f, 0.0f, -1.0f);
    target.set(0.0f, 0.0f, 0.0f);
    takeFromController_ = false;
    takeFromCamera_ = false;
}

void GuiFixedCam::update(float, CamController* controller, GrView*, CamFrame& out)
{
    out = controller->getCameraFrame();
    // Each request is cleared as it is served. If both are set, this one wins and the camera
    // request waits for the next update.
    if (takeFromController_) {
        takeFromController_ = false;
        position = out.transform.row[3];
        target = out.transform.row[3] + out.transform.row[1];
        position.w = target.w = 0.0f;
        return;
    }
    // The camera has just been aimed, so the frame follows it once; falling through to placeCamera
    // would put the controller's older frame back over the new aim.
    if (takeFromCamera_) {
        takeFromCamera_ = false;
        if (camera)
            takePlacement(*camera, out);
        return;
    }
    if (!camera)
        return;
    out.fieldOfView = camera->frameFieldOfView();
    placeCamera(*camera, out);
}

// ---- Free mode ----------------------------------------------------------------------

void GuiFreeCam::startBlend(const CamController& controller, const Quat& rotation, const Point3& position,
                            float seconds)
{
    // Written as a negated comparison so that not a number is refused too. A negative duration_ is
    // the mark for no blend.
    if (!(seconds >= 0.0f)) {
        duration_ = -1.0f;
        return;
    }
    const XForm3& from = controller.getCameraFrame().transform;
    start_.setFromXForm3(from);
    startPosition_ = from.row[3];
    end_ = rotation;
    endPosition_ = position;
    startPosition_.w = endPosition_.w = 0.0f;
    duration_ = seconds;
    elapsed_ = 0.0f;
}

void GuiFreeCam::blendFrame(float e, CamFrame& out) const
{
    Quat end = end_;
    const float dot = start_.dot(end);
    Quat q = end;
    // At a dot of 1 or -1 both quaternions are the same rotation and the end is used as it is.
    // Otherwise a negative dot flips the end's sign, which keeps its rotation but makes the blend
    // turn the shorter way.
    if (std::fabs(dot) < 1.0f) {
        if (dot < 0.0f)
            end.negate();
        q = Quat(start_.x + (end.x - start_.x) * e, start_.y + (end.y - start_.y) * e,
                 start_.z + (end.z - start_.z) * e, start_.w + (end.w - start_.w) * e);
        const float length = std::sqrt(q.length2());
        if (length > 0.0f) {
            q.x /= length;
            q.y /= length;
            q.z /= length;
            q.w /= length;
        }
    }
    q.toXForm3(out.transform);
    for (int i = 0; i < 3; ++i)
        out.transform.row[i].w = 0.0f;
    out.transform.row[3] = startPosition_ + (endPosition_ - startPosition_) * e;
    out.transform.row[3].w = 0.0f;
}

void GuiFreeCam::update(float dt, CamController* controller, GrView* view, CamFrame& out)
{
    out = controller->getCameraFrame();
    if (duration_ >= 0.0f) {
        elapsed_ += dt;
        float t = 1.0f;
        // Tested before the division, so a blend of 0 seconds never divides by zero and t stays 1,
        // the exact end. Halfway through, t = 0.5 eases to about 0.71 of the way.
        if (elapsed_ >= duration_)
            duration_ = -1.0f;
        else
            t = elapsed_ / duration_;
        blendFrame(std::sin(t * kHalfPi), out);
    } else {
        FreeCamMode::update(dt, controller, view, out);
    }
    if (!camera)
        return;
    placeCamera(*camera, out);
    out.fieldOfView = camera->frameFieldOfView();
}

// ---- Track mode ---------------------------------------------------------------------

void GuiTrackCam::update(float dt, CamController* controller, GrView*, CamFrame& out)
{
    out = controller->getCameraFrame();
    if (!camera)
        return;
    // Must come before the field of view is read below: the camera's update is what carries a
    // requested one into the view.
    camera->update(dt);
    takePlacement(*camera, out);
    out.fieldOfView = camera->view().fieldOfView();
    out.projectionOffsetX = 0.0f;
    out.projectionOffsetY = 0.0f;
}

// ---- Controller ---------------------------------------------------------------------

GuiCamController::~GuiCamController()
{
    dropModes();
}

void GuiCamController::update(float dt)
{
    // Not a number would fail the comparison below and pass through unclamped. A step of 0.5 s
    // becomes kMaxStep.
    if (std::isnan(dt))
        dt = 0.0f;
    CamController::update(dt > kMaxStep ? kMaxStep : dt);
}

CamControllerMode* GuiCamController::modeObject(int mode)
{
    switch (mode) {
    case kFixed:
        return &fixed_;
    case kFree:
        return &free_;
    case kTrack:
        return &track_;
    default:
        return nullptr;
    }
}

void GuiCamController::setCamMode(int mode, float blendTime)
{
    if (mode == mode_)
        return;
    // Leaving kNone records the new mode as its own predecessor: none to fixed gives previous 0,
    // then fixed to free gives previous 0 and current 1.
    previousMode_ = mode_ == kNone ? mode : mode_;
    mode_ = mode;
    setMode(modeObject(mode), blendTime);
}

void GuiCamController::applyFixedCamera()
{
    camera_.lookAt(fixed_.position, fixed_.target);
    camera_.setFov(kFixedFieldOfView);
}

void GuiCamController::resetFixedCamera()
{
    // The round trip through setCamMode overwrites the previous mode. Free entered from track has
    // 2 here and would end up with 0.
    const int previous = previousMode_;
    if (mode_ == kFixed) {
        applyFixedCamera();
    } else if (mode_ == kFree) {
        setCamMode(kFixed, 0.0f);
        applyFixedCamera();
        // Lets the fixed mode serve the request raised by lookAt, so the frame holds the fixed
        // placement before the free mode starts from it.
        update(0.0f);
        setCamMode(kFree, 0.0f);
    }
    previousMode_ = previous;
}

void GuiCamController::reset()
{
    if (gGuiMgr)
        gGuiMgr->layoutDefault3DView(camera_.view());
    fixed_.camera = &camera_;
    fixed_.reinitialise();
    free_.camera = &camera_;
    track_.camera = &camera_;
    setView(&camera_.view());
    setCamMode(kFixed, 0.0f);
}

void GuiCamController::resetModes()
{
    camera_.getSequencer().clear();
    reset();
}

void GuiCamController::layout()
{
    GrView& view = camera_.view();
    // A copy taken before the layout call, so that the view's camera matrix can be put back
    // afterwards.
    const XForm3 placement = view.cameraMatrix();
    if (gGuiMgr)
        gGuiMgr->layoutDefault3DView(view);
    view.setCameraMatrix(placement);
    refreshView();
}

void GuiCamController::cameraChanged()
{
    // Needed even when the fixed mode is already current: setCamMode then returns at once, and
    // this request alone protects the new aim.
    fixed_.takeFromCamera();
    setCamMode(kFixed, 0.0f);
}
