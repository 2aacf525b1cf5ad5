#include "World/CameraMgr.h"

#include "World/WorldBase.h"

CameraMgr* gCameraMgr = nullptr;

namespace {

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
    if (gCameraMgr == this)
        gCameraMgr = nullptr;
}

void CameraMgr::init()
{
    const float scale = gWorld ? gWorld->getWorldScale() : 0.0f;
    near_ = nearTarget_ = 0.01f * scale;
    far_ = farTarget_ = scale;
    clipTimeLeft_ = 0.0f;
    fog_ = CameraFogValues{{0.0f, 0.0f, 0.0f, 1.0f, 0.5f * scale, scale, 0.0f, 0.0f}};
    fogTarget_ = fog_;
    fogTimeLeft_ = 0.0f;
    createController();
    initialised_ = true;
}

void CameraMgr::step(WorldStepInput&, bool active, float dt)
{
    if (!active)
        return;
    updateCameraValues(dt);
    updateClipRange();
}

void CameraMgr::getListenerFrame(Point3& position, Point3& forward, Point3& up)
{
    position.set(0.0f, 0.0f, 0.0f);
    forward.set(0.0f, 1.0f, 0.0f);
    up.set(0.0f, 0.0f, 1.0f);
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
    for (int i = 0; i < 6; ++i)
        fogRates_[i] = (fogTarget_.values[i] - fog_.values[i]) / time;
}

void CameraMgr::updateCameraValues(float dt)
{
    if (fogTimeLeft_ <= 0.0f)
        return;
    fogTimeLeft_ -= dt;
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
