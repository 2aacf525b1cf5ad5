/*
 * Turns camera modes into one frame per update and sends it to the view. The current mode writes a
 * frame, which during a timed switch is mixed with the outgoing mode's and a snapshot; mungers
 * then change the output frame, and limiters work on a copy that becomes the camera. setMode
 * prepares the times and the mask that blend reads. Updates do nothing until setView attaches a
 * view, which also activates modes set earlier.
 */
#include "World/CamController.h"

#include "Framework/Quat.h"
#include "graphics/GrView.h"

#include <cmath>

void CamFrame::setDefault()
{
    transform.setIdentity();
    fieldOfView = 0.7853982f;
    projectionOffsetX = 0.0f;
    projectionOffsetY = 0.0f;
}

// Leaves a transform without axes, not an identity, so it serves only as a blank for a mode to
// fill.
void CamFrame::clear()
{
    for (Point3& row : transform.row)
        row = Point3(0.0f, 0.0f, 0.0f);
    fieldOfView = 0.0f;
    projectionOffsetX = 0.0f;
    projectionOffsetY = 0.0f;
}

void CamControllerMode::onViewChanged(CamController*, GrView*) {}

void CamControllerMode::deactivate() {}

bool CamControllerMode::handleEvent(const PEvent&)
{
    return true;
}

// By default the outgoing mode's position stays live during a blend, while rotation, offsets and
// field of view come from the snapshot.
int CamControllerMode::getBlendMask()
{
    return kBlendPosition;
}

float CamControllerMode::remapBlend(float fraction)
{
    return fraction;
}

void CamControllerMode::onRemoved()
{
    deactivate();
}

BoxCamLimitter::BoxCamLimitter()
{
    box.min.set(0.0f, 0.0f, 0.0f);
    box.max.set(100.0f, 100.0f, 100.0f);
}

void BoxCamLimitter::apply(CamFrame& frame)
{
    if (frame.fieldOfView > maxFieldOfView)
        frame.fieldOfView = maxFieldOfView;
    else if (frame.fieldOfView < minFieldOfView)
        frame.fieldOfView = minFieldOfView;
    frame.projectionOffsetX = 0.0f;
    frame.projectionOffsetY = 0.0f;
    Point3& position = frame.transform.row[3];
    const float w = position.w;
    box.clampPoint(position, position);
    // Put back so that the clamp can affect x, y and z only.
    position.w = w;
}

void NoRollCamLimitter::apply(CamFrame& frame)
{
    Point3& x = frame.transform.row[0];
    Point3& y = frame.transform.row[1];
    Point3& z = frame.transform.row[2];
    if (std::fabs(x.z) <= 0.001f)
        return;
    x.z = 0.0f;
    x.normalize();
    // Z comes from the levelled X and the old Y, then Y from Z and X. Y goes last because two
    // perpendicular unit axes give it unit length without another normalize.
    crossVectors(x, y, z);
    z.normalize();
    crossVectors(z, x, y);
}

CamController::CamController()
{
    priority = 2;
    ignoreMask = 0;
    snapshot_.clear();
    output_.setDefault();
    camera_.setDefault();
}

CamController::~CamController()
{
    // Runs while view_ is still set, so a mode that asks for the view during deactivate still
    // finds it.
    dropModes();
    view_ = nullptr;
    while (mungers_.first)
        mungers_.remove(mungers_.first);
    while (limiters_.first)
        limiters_.remove(limiters_.first);
}

void CamController::dropModes()
{
    CamControllerMode* const current = current_;
    CamControllerMode* const outgoing = outgoing_;
    // Both pointers are cleared before the calls, so a mode that looks back finds no modes. A
    // second call, as when a derived destructor has already made one, does nothing.
    current_ = nullptr;
    outgoing_ = nullptr;
    if (current)
        current->deactivate();
    if (outgoing)
        outgoing->deactivate();
}

// A refusal by the current mode keeps the event from the outgoing one.
bool CamController::handleEvent(const PEvent& event)
{
    if (current_ && !current_->handleEvent(event))
        return false;
    if (outgoing_ && !outgoing_->handleEvent(event))
        return false;
    return true;
}

void CamController::setMode(CamControllerMode* mode, float time)
{
    if (!mode || mode == current_)
        return;
    const bool instant = time <= kInstantTime;
    // 1. Back to the mode that is fading out: the blend runs back from where it got to.
    if (mode == outgoing_) {
        outgoing_ = current_;
        current_ = mode;
        if (instant) {
            // The outgoing mode stays set until the next update, where blend finds the time used
            // up and deactivates it.
            timeLeft_ = 0.0f;
        } else {
            const float f = timeLeft_ * rate_;
            // Keeps the picture continuous. With a quarter of the old blend left, the returning
            // mode weighs 0.25; over 1 second this gives 0.75 seconds left, so the mode now
            // leaving starts at its present weight of 0.75.
            timeLeft_ = time * (1.0f - f);
            rate_ = 1.0f / time;
        }
        return;
    }
    // 2.
    if (view_) {
        // Without a view this waits for setView.
        mode->activate(this);
        if (outgoing_)
            outgoing_->deactivate();
    }
    // Only two modes can blend, so one still fading is dropped when a third comes in.
    outgoing_ = nullptr;
    if (!current_) {
        // 5.
        if (!instant) {
            snapshot_ = camera_;
            timeLeft_ = time;
            rate_ = 1.0f / time;
            mask_ = CamControllerMode::kBlendAll;
        }
        current_ = mode;
        return;
    }
    if (instant) {
        // 4.
        if (view_)
            current_->deactivate();
        current_ = mode;
        return;
    }
    // 3. A mode that asks for an immediate switch leaves at once, like an instant one.
    mask_ = current_->getBlendMask();
    timeLeft_ = time;
    // timeLeft_ * rate_ is the fraction still to run, from 1 down to 0: for 2 seconds the rate is
    // 0.5, and after half a second 0.75 remains. Instant times have left by now, so the division
    // is by more than kInstantTime.
    rate_ = 1.0f / time;
    if (mask_ == CamControllerMode::kBlendAll) {
        if (view_)
            current_->deactivate();
    } else {
        if (mask_ != 0)
            snapshot_ = camera_;
        outgoing_ = current_;
    }
    current_ = mode;
}

// Needs both modes. setMode keeps this true by setting outgoing_ only from a current mode that it
// replaces.
void CamController::blend(float dt, CamFrame& out)
{
    CamFrame a;
    a.clear();
    current_->update(dt, this, view_, a);
    timeLeft_ -= dt;
    if (timeLeft_ <= kInstantTime) {
        CamControllerMode* const leaving = outgoing_;
        outgoing_ = nullptr;
        leaving->deactivate();
        out = a;
        return;
    }
    const float f = timeLeft_ * rate_;
    // The snapshot is the base, and each mask bit replaces its part with the outgoing mode's live
    // value.
    CamFrame b = snapshot_;
    if (mask_ != 0) {
        CamFrame c;
        c.clear();
        outgoing_->update(dt, this, view_, c);
        if (mask_ & CamControllerMode::kBlendPosition)
            b.transform.row[3] = c.transform.row[3];
        if (mask_ & CamControllerMode::kBlendRotation)
            for (int i = 0; i < 3; ++i)
                b.transform.row[i] = c.transform.row[i];
        if (mask_ & CamControllerMode::kBlendOffsets) {
            b.projectionOffsetX = c.projectionOffsetX;
            b.projectionOffsetY = c.projectionOffsetY;
        }
        if (mask_ & CamControllerMode::kBlendFieldOfView)
            b.fieldOfView = c.fieldOfView;
    }
    XFormLerp lerp;
    lerp.set(a.transform, b.transform, false);
    // Fraction 1 is the outgoing side and 0 the new mode. The mode's curve shapes the transform
    // only; the values below stay linear: fields of view 1.0 and 0.6 at 0.25 give 0.9.
    lerp.evaluate(current_->remapBlend(f), out.transform);
    // pushToView inverts by transposing the axes, which holds only for perpendicular unit axes.
    out.transform.orthonormalizeXYZ();
    out.fieldOfView = a.fieldOfView + (b.fieldOfView - a.fieldOfView) * f;
    out.projectionOffsetX = a.projectionOffsetX + (b.projectionOffsetX - a.projectionOffsetX) * f;
    out.projectionOffsetY = a.projectionOffsetY + (b.projectionOffsetY - a.projectionOffsetY) * f;
}

void CamController::update(float dt)
{
    if (!view_)
        return;
    // 1. and 2.
    if (outgoing_) {
        blend(dt, output_);
    } else if (current_) {
        CamFrame frame;
        frame.clear();
        current_->update(dt, this, view_, frame);
        output_ = frame;
    }
    // 3.
    for (CamMunger* munger = mungers_.first; munger; munger = munger->next)
        munger->apply(output_);
    camera_ = output_;
    // Limiters run in the order they were added, so a later one has the last word.
    for (CamLimitter* limiter = limiters_.first; limiter; limiter = limiter->next)
        limiter->apply(camera_);
    // 4.
    pushToView();
}

void CamController::pushToView()
{
    GrView& view = *view_;
    if (camera_.fieldOfView != view.fieldOfView())
        view.setPerspective(camera_.fieldOfView, view.nearZ(), view.farZ(), view.aspect());
    if (camera_.projectionOffsetX != view.xOffset() || camera_.projectionOffsetY != view.yOffset())
        view.setProjectionOffset(camera_.projectionOffsetX, camera_.projectionOffsetY);
    // The inverse of the frame in the view's axis order (X, Z, Y).
    const Point3& x = camera_.transform.row[0];
    const Point3& y = camera_.transform.row[1];
    const Point3& z = camera_.transform.row[2];
    const Point3& p = camera_.transform.row[3];
    XForm3 m;
    // The axes become columns, and the last row is the position measured along each axis, negated.
    // With identity axes and the camera at (0, -10, 0) it is (0, 0, 10): the world origin lies 10
    // ahead.
    m.row[0].set(x.x, z.x, y.x);
    m.row[1].set(x.y, z.y, y.y);
    m.row[2].set(x.z, z.z, y.z);
    m.row[3].set(-dotVectors(p, x), -dotVectors(p, z), -dotVectors(p, y));
    for (Point3& row : m.row)
        row.w = 0.0f;
    view.setViewMatrix(m);
}

void CamController::readView()
{
    camera_.fieldOfView = view_->fieldOfView();
    camera_.projectionOffsetX = view_->xOffset();
    camera_.projectionOffsetY = view_->yOffset();
    camera_.transform = view_->cameraMatrix();
    camera_.transform.swapRowsYZ();
    // Both frames agree until the next update.
    output_ = camera_;
}

void CamController::setView(GrView* view)
{
    view_ = view;
    if (!view_)
        return;
    // Read before the modes are activated, so that they can start from the view's camera.
    // Detaching deactivates nothing, so a mode may be activated again without a deactivate in
    // between.
    readView();
    if (current_)
        current_->activate(this);
    if (outgoing_)
        outgoing_->activate(this);
}

void CamController::refreshView()
{
    if (!view_)
        return;
    readView();
    if (current_)
        current_->onViewChanged(this, view_);
    if (outgoing_)
        outgoing_->onViewChanged(this, view_);
}

void CamController::addLimiter(CamLimitter* limiter)
{
    if (limiter)
        limiters_.append(limiter);
}

void CamController::removeLimiter(CamLimitter* limiter)
{
    // The list is searched first, so null or a node from elsewhere is left alone.
    if (hasLimiter(limiter))
        limiters_.remove(limiter);
}

void CamController::addMunger(CamMunger* munger)
{
    if (munger)
        mungers_.append(munger);
}

void CamController::removeMunger(CamMunger* munger)
{
    if (hasMunger(munger))
        mungers_.remove(munger);
}

bool CamController::hasLimiter(const CamLimitter* limiter) const
{
    for (const CamLimitter* l = limiters_.first; l; l = l->next)
        if (l == limiter)
            return true;
    return false;
}

bool CamController::hasMunger(const CamMunger* munger) const
{
    for (const CamMunger* m = mungers_.first; m; m = m->next)
        if (m == munger)
            return true;
    return false;
}
