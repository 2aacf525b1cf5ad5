/*
 * Runs the camera from init to shutdown: init builds the view and the controller on it, and step
 * moves the controller, advances the blends and then writes the view record, so a record carries
 * the values of its own step. setCameraValues and setClipRange with a longer time only store
 * targets and rates, which later active steps work off. Mode switches go to the controller, while
 * remembered_ points to one of the controller's modes for the way back.
 */
#include "World/CameraMgr.h"

#include "World/WCamController.h"
#include "World/WTrackCam.h"
#include "World/WorldBase.h"
#include "World/WorldRenderer.h"
#include "graphics/GrView.h"

#include <algorithm>

CameraMgr* gCameraMgr = nullptr;

namespace {

// Without a world the step length is 0, so only a blend time of 0 or less takes effect at once.
float worldStepLength()
{
    return gWorld ? gWorld->getStepTime() : 0.0f;
}

} // namespace

CameraMgr::CameraMgr()
{
    gCameraMgr = this;
}

CameraMgr::~CameraMgr()
{
    // A destructor does not reach overrides of a derived class, so such a class has to release its
    // own things itself.
    CameraMgr::shutdown();
    // A manager built later may have taken the pointer over, and then it stays.
    if (gCameraMgr == this)
        gCameraMgr = nullptr;
}

std::unique_ptr<WCamControllerBase> CameraMgr::createController()
{
    return std::make_unique<WCamController>();
}

void CameraMgr::init()
{
    shutdown();
    // 1.
    const float scale = gWorld ? gWorld->getWorldScale() : 0.0f;
    near_ = nearTarget_ = 0.01f * scale;
    far_ = farTarget_ = scale;
    clipTimeLeft_ = 0.0f;
    // For a scale of 100, entries 4 and 5 start at 50 and 100; entry 5 also bounds the frustum in
    // writeViewRecord.
    fog_ = CameraFogValues{{0.0f, 0.0f, 0.0f, 1.0f, 0.5f * scale, scale, 0.0f, 0.0f}};
    fogTarget_ = fog_;
    fogTimeLeft_ = 0.0f;
    // 2.
    view_ = std::make_unique<GrView>();
    if (gWorldRenderer)
        view_->setViewport(gWorldRenderer->getViewport());
    view_->setPerspective(0.7853982f, near_, far_, 0.0f);
    XForm3 camera;
    camera.setIdentity();
    camera.row[3].set(0.0f, -0.2f * scale, 0.05f * scale);
    camera.swapRowsYZ();
    view_->setCameraMatrix(camera);
    // 3.
    controller_ = createController();
    if (controller_) {
        ++controllersMade_;
        controller_->setView(view_.get());
        // The default mode is remembered from the start, so setPrevCamMode before any setCamMode
        // leads to it.
        remembered_ = controller_->findMode("default");
        controller_->setMode(remembered_, 0.0f);
    }
    // 4.
    initialised_ = true;
}

void CameraMgr::shutdown()
{
    // The controller goes before the view it was given a plain pointer to, and remembered_ must
    // not outlive the controller's modes.
    controller_.reset();
    remembered_ = nullptr;
    if (view_)
        view_->deactivate();
    view_.reset();
}

void CameraMgr::step(WorldStepInput& block, bool active, float dt)
{
    // 1. Free cameras still move while the game is paused.
    if (controller_)
        controller_->update(dt);
    if (active) {
        updateCameraValues(dt);
        updateClipRange();
    }
    // 2.
    if (controller_)
        writeViewRecord(block);
}

void CameraMgr::writeViewRecord(WorldStepInput& block)
{
    // When the block is full the record is dropped and those already written stay.
    if (block.viewCount >= WorldStepInput::kMaxViews)
        return;
    WorldViewRecord& record = block.views[block.viewCount++];
    const CamFrame& frame = controller_->getCameraFrame();
    record.camera = frame.transform;
    record.fieldOfView = frame.fieldOfView;
    record.aspect = view_->aspect();
    record.nearZ = near_;
    record.farZ = far_;
    record.modeName = controller_->getModeName(controller_->getCurrentMode());
    record.previousModeName = controller_->isBlending() ? controller_->getModeName(remembered_) : nullptr;
    record.reserved = 0;
    // With far_ at 100 and fog entry 5 at 60 the frustum ends at 60, while record.farZ still says
    // 100.
    record.frustum.build(*view_, near_, std::min(far_, fog_.values[5]));
    record.fog = fog_;
}

void CameraMgr::getListenerFrame(Point3& position, Point3& forward, Point3& up)
{
    position.set(0.0f, 0.0f, 0.0f);
    forward.set(0.0f, 1.0f, 0.0f);
    up.set(0.0f, 0.0f, 1.0f);
    if (controller_)
        controller_->getListenerFrame(position, forward, up);
}

void CameraMgr::setCamMode(const char* name, float time)
{
    if (!name || !controller_)
        return;
    CamControllerMode* const mode = controller_->findMode(name);
    if (!mode)
        return;
    // This happens even when the named mode is already current; setPrevCamMode then has nothing to
    // go back to.
    remembered_ = controller_->getCurrentMode();
    if (mode != remembered_)
        controller_->setMode(mode, time);
}

void CameraMgr::setPrevCamMode(float time)
{
    if (controller_ && remembered_ != controller_->getCurrentMode())
        controller_->setMode(remembered_, time);
}

const char* CameraMgr::getCurrentModeName() const
{
    return controller_ ? controller_->getModeName(controller_->getCurrentMode()) : nullptr;
}

WTrackCam* CameraMgr::findTrackMode()
{
    if (!controller_)
        return nullptr;
    return dynamic_cast<WTrackCam*>(controller_->findMode("Track"));
}

void CameraMgr::skipTrackToEnd(WTrackCam* track)
{
    if (track)
        track->skipToEnd();
}

void CameraMgr::setCameraValues(const CameraFogValues& values, float time)
{
    fogTarget_ = values;
    if (time <= worldStepLength()) {
        fog_ = fogTarget_;
        fogTimeLeft_ = 0.0f;
        return;
    }
    fogTimeLeft_ = time;
    // Rates start from the present values, so a new call in mid-blend causes no jump. From 100 to
    // 40 in 2 s is -30 per second. Entries past the first six change only when the target is
    // copied at the end.
    for (int i = 0; i < 6; ++i)
        fogRates_[i] = (fogTarget_.values[i] - fog_.values[i]) / time;
}

void CameraMgr::updateCameraValues(float dt)
{
    if (fogTimeLeft_ <= 0.0f)
        return;
    fogTimeLeft_ -= dt;
    // The last step copies the target instead of adding, so rounding does not remain: a time of 1
    // with dt 0.4 adds twice and lands on the third step.
    if (fogTimeLeft_ <= 0.0f) {
        fogTimeLeft_ = 0.0f;
        fog_ = fogTarget_;
        return;
    }
    for (int i = 0; i < 6; ++i)
        fog_.values[i] += fogRates_[i] * dt;
}

void CameraMgr::setClipRange(float nearZ, float farZ, float time)
{
    nearTarget_ = nearZ;
    farTarget_ = farZ;
    if (time <= worldStepLength()) {
        near_ = nearZ;
        far_ = farZ;
        clipTimeLeft_ = 0.0f;
        return;
    }
    clipTimeLeft_ = time;
    clipRates_[0] = (nearZ - near_) / time;
    clipRates_[1] = (farZ - far_) / time;
}

void CameraMgr::updateClipRange()
{
    if (clipTimeLeft_ <= 0.0f)
        return;
    const float dt = worldStepLength();
    clipTimeLeft_ -= dt;
    if (clipTimeLeft_ <= 0.0f) {
        clipTimeLeft_ = 0.0f;
        near_ = nearTarget_;
        far_ = farTarget_;
        return;
    }
    near_ += clipRates_[0] * dt;
    far_ += clipRates_[1] * dt;
}
