/*
 * Plays a camera track as a run of camera frames. setTrack turns length, duration and start frame
 * into a speed and a phase, a fraction of the track. Each update then advances the phase, samples
 * pose and field of view, puts the pose under the base transform, turns it to a target if there is
 * one and blends it into the smoothed pose. notifyOwner reports the phase and the done flag, so
 * both are settled before it is called.
 */
#include "World/WTrackCam.h"

#include "Framework/BundleManager.h"
#include "Framework/PackageApp.h"
#include "Framework/ResourceManager.h"
#include "World/TScriptedObject.h"
#include "World/WorldMessageData.h"
#include "World/WorldObject.h"
#include "World/WorldScript.h"
#include "graphics/CameraDef.h"
#include "graphics/GrResourceTypes.h"
#include "graphics/NodeTreeAnim.h"
#include "graphics/dx9/DX9Device.h"

#include <cmath>

namespace {

bool applicationPaused()
{
    return gApp && gApp->isPaused();
}

bool isNoId(ResourceId id)
{
    return id == 0 || id == 0xFFFFFFFFu;
}

// The track's length in seconds, 0 for a resource that is no playable track.
float playableLength(const ResourceBase* resource)
{
    if (!resource || resource->getType() != &gRTCameraDef)
        return 0.0f;
    const auto* camera = static_cast<const CameraDef*>(resource);
    if (!camera->getAnimation())
        return 0.0f;
    return camera->getAnimation()->getLength();
}

WorldObject* asWorldObject(const WorldObjectRef& ref)
{
    TypedObject* object = ref.get();
    return object && object->isKindOf(&WorldObject::sClass) ? static_cast<WorldObject*>(object) : nullptr;
}

// The object's point: the offset through its transform (local) or added to its position.
Point3 objectPoint(const WorldObject& object, bool local, const Point3& offset)
{
    const XForm3& m = object.getTransform();
    Point3 point;
    if (local)
        m.transformPoint(offset, point);
    else
        point = m.row[3] + offset;
    point.w = 0.0f;
    return point;
}

} // namespace

float displayRefreshRate()
{
    const uint32_t rate = gDX9Device.refreshRate();
    return rate ? float(rate) : 60.0f;
}

WTrackCam::WTrackCam()
{
    baseTransform_.setIdentity();
}

const CameraDef* WTrackCam::getTrack() const
{
    return asCameraDef(track_);
}

float WTrackCam::phaseRate() const
{
    return length_ > 0.0f ? 1.0f / length_ : 0.0f;
}

void WTrackCam::reset()
{
    // Repeats the member defaults of the header, so a field added there needs its line here. The
    // owner is dropped without message 9, unlike in deactivate.
    track_.release();
    length_ = 0.0f;
    perDisplayFrame_ = false;
    loop_ = false;
    speed_ = 1.0f;
    phase_ = 0.0f;
    done_ = false;
    skippable_ = false;
    skipped_ = false;
    storedFloat_ = 0.2f;
    baseObject_ = WorldObjectRef{};
    baseTransform_.setIdentity();
    target_ = WorldObjectRef{};
    targetLocal_ = false;
    hasTarget_ = false;
    targetOffset_ = Point3();
    targetPoint_ = Point3();
    smoothing_ = 0.9f;
    firstUpdate_ = true;
    smoothed_ = QuatXForm{};
    callback_.clear();
    callbackPhase_ = 0.0f;
    owner = WorldObjectRef{};
    processWhenPaused = false;
}

void WTrackCam::configure(const PropertySet*)
{
    reset();
}

void WTrackCam::activate(CamController*)
{
    firstUpdate_ = true;
}

void WTrackCam::deactivate()
{
    // Set before notifyOwner, which picks message 9 by this flag and needs the owner still in
    // place.
    done_ = true;
    notifyOwner();
    target_ = WorldObjectRef{};
    hasTarget_ = false;
    baseObject_ = WorldObjectRef{};
    owner = WorldObjectRef{};
    track_.release();
    length_ = 0.0f;
}

void WTrackCam::setTrack(ResourceBase* resource, bool perDisplayFrame, int startFrame, float duration, bool loop,
                         float storedFloat, bool skippable)
{
    // Checked before any member changes, so a rejected resource leaves the running track intact.
    const float length = playableLength(resource);
    if (length <= 0.0f)
        return;
    track_.set(resource);
    length_ = length;
    perDisplayFrame_ = perDisplayFrame;
    loop_ = loop;
    storedFloat_ = storedFloat;
    skippable_ = skippable;
    phase_ = 0.0f;
    done_ = false;
    skipped_ = false;
    // A 4 second track with a duration of 2 gets speed 2: update adds 2 * dt / 4 and covers the
    // track in 2 seconds.
    speed_ = duration <= 0.0f ? 1.0f : length / duration;
    // Frame 30 of a 4 second track is 30 / (4 * 30), phase 0.25.
    if (startFrame != 0)
        phase_ = float(startFrame) / (length * kFramesPerSecond);
}

void WTrackCam::loadTrack(const char* name, bool perDisplayFrame, int startFrame, float duration, bool loop,
                          float storedFloat, bool skippable)
{
    if (!name || !gBundleManagerBase)
        return;
    ResourceId id = gBundleManagerBase->nameToId(name);
    if (isNoId(id))
        id = gBundleManagerBase->bareNameToId(name);
    if (isNoId(id))
        return;
    ResourceRef loaded;
    if (!gResourceManager.getResource(id, loaded))
        return;
    setTrack(loaded.get(), perDisplayFrame, startFrame, duration, loop, storedFloat, skippable);
}

void WTrackCam::setTarget(TypedObject* object, bool local, float x, float y, float z)
{
    target_.set(object);
    targetLocal_ = local;
    hasTarget_ = object != nullptr;
    targetOffset_.set(x, y, z);
}

void WTrackCam::clearTarget()
{
    target_ = WorldObjectRef{};
    hasTarget_ = false;
}

void WTrackCam::setCallback(const char* function, float phase)
{
    if (function)
        callback_ = function;
    else
        callback_.clear();
    callbackPhase_ = phase;
}

void WTrackCam::setBaseObject(TypedObject* object)
{
    baseObject_.set(object);
    if (const WorldObject* base = asWorldObject(baseObject_))
        baseTransform_ = base->getTransform();
}

void WTrackCam::skipToEnd()
{
    if (!track_ || !skippable_)
        return;
    const float rate = phaseRate();
    // For 4 seconds at 60 Hz this is 1 - 0.25 / 60, about 0.9958. The track is not marked done
    // here; that is left to update.
    phase_ = 1.0f - rate / displayRefreshRate();
    skipped_ = true;
}

void WTrackCam::matrixByDeterminant(XForm3& m)
{
    const Point3& x = m.row[0];
    // A mirrored basis of unit axes has determinant -1: all three rows are negated, which makes it
    // right-handed.
    const float determinant = dotVectors(x, cross(m.row[1], m.row[2]));
    if (determinant == 0.0f || !std::isfinite(determinant))
        return;
    const float inverse = 1.0f / determinant;
    for (int i = 0; i < 3; ++i) {
        const float w = m.row[i].w;
        m.row[i].scale(inverse);
        m.row[i].w = w;
    }
}

void WTrackCam::notifyOwner()
{
    TypedObject* object = owner.get();
    if (!object)
        return;
    WorldMessageData message;
    message.floatValue = phase_;
    if (done_) {
        message.id = kDoneMessage;
        message.intValue = skipped_ ? 1 : 0;
        // Forgotten before the send, so that a later call, such as deactivate after a finished
        // track, does not send message 9 again.
        owner = WorldObjectRef{};
    } else {
        message.id = kPlayingMessage;
    }
    if (object->isKindOf(&TScriptedObject::sClass))
        static_cast<TScriptedObject*>(object)->sendMessage(&message, true);
}

void WTrackCam::scheduleCallback() const
{
    if (!gWorldScript)
        return;
    if (const PFuncSymbol* function = gWorldScript->findFunction(callback_.c_str()))
        gWorldScript->installTimer(function, 0.0f, 0.0f, true);
}

void WTrackCam::updateTargetPoint()
{
    // When the object cannot be reached the last point stays, and update goes on looking at it.
    if (const WorldObject* object = asWorldObject(target_))
        targetPoint_ = objectPoint(*object, targetLocal_, targetOffset_);
}

void WTrackCam::update(float dt, CamController*, GrView*, CamFrame& out)
{
    // 1.
    const CameraDef* camera = getTrack();
    if (!camera) {
        done_ = true;
        notifyOwner();
        return;
    }
    // 2.
    const float rate = phaseRate();
    // The callback test needs the phase before and after the step, ahead of any wrap: from 0.95 to
    // 1.05 a mark at 0.98 fires, against the wrapped 0.05 it would not. A mark equal to the new
    // phase waits for the next step.
    const float oldPhase = phase_;
    // Each update counts as one display frame here: 4 seconds at 60 Hz add 1/240, whatever dt,
    // speed_ or the pause.
    if (perDisplayFrame_)
        phase_ += rate / displayRefreshRate();
    else if (!applicationPaused() || processWhenPaused)
        phase_ += speed_ * dt * rate;
    // 3.
    if (!callback_.empty() && oldPhase <= callbackPhase_ && callbackPhase_ < phase_)
        scheduleCallback();
    // 4.
    if (phase_ > 1.0f) {
        // Only a phase beyond 1 wraps or ends; 1.05 wraps to 0.05, so the overshoot carries into
        // the next lap.
        if (loop_) {
            phase_ = std::fmod(phase_, 1.0f);
        } else {
            phase_ = 1.0f;
            done_ = true;
        }
    }
    // 5. The node's transform in the animation's model frame (equal to its own under an
    // unanimated root), turned from the exporter's axes into the camera's.
    XForm3 pose;
    pose.setIdentity();
    camera->getAnimation()->sampleModelMatrix(int(camera->getNode()), pose, phase_);
    pose.row[2].negate();
    pose.swapRowsYZ();
    matrixByDeterminant(pose);
    out.fieldOfView = camera->sampleCurve(phase_);
    // 6.
    if (const WorldObject* base = asWorldObject(baseObject_))
        baseTransform_ = base->getTransform();
    mulXForm3(pose, baseTransform_, pose);
    // 7. Look at the target without roll.
    if (hasTarget_) {
        updateTargetPoint();
        Point3 d = targetPoint_ - pose.row[3];
        d.normalize();
        Point3 x = cross(d, Point3(0.0f, 0.0f, 1.0f));
        x.normalize();
        // For d = (0, 1, 0), x is (1, 0, 0) and the third row (0, 0, 1): Y looks at the target and
        // X stays level.
        pose.row[0] = x;
        pose.row[1] = d;
        pose.row[2] = cross(x, d);
    }
    // 8.
    QuatXForm target;
    target.setFromXForm3(pose);
    if (firstUpdate_) {
        firstUpdate_ = false;
        smoothed_ = target;
        out.transform = pose;
    } else {
        // q and -q are the same rotation; flipping the target on a negative dot makes the blend
        // turn the shorter way.
        if (target.rotation.dot(smoothed_.rotation) < 0.0f)
            target.rotation.negate();
        interpolateQuatXForm(target, smoothed_, smoothing_, smoothed_);
        smoothed_.rotation.toXForm3(out.transform);
        out.transform.row[3] = smoothed_.position;
    }
    for (Point3& row : out.transform.row)
        row.w = 0.0f;
    // 9.
    out.projectionOffsetX = 0.0f;
    out.projectionOffsetY = 0.0f;
    // Last, so the final frame is already in `out` when the owner hears that the track is done.
    notifyOwner();
}
