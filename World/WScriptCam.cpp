/*
 * Drives a camera from two anchors. Each update normally runs advance, which turns the anchors
 * into follower targets, steps or snaps the followers, blends their pose into output_ and queues
 * the callback on arrival; update then writes output_ to the frame. The field of view skips the
 * blend and comes straight from its follower. initialised_ tells whether output_ holds a pose to
 * blend from, and fired_ whether the callback is disarmed, so setTarget, setLocation and
 * setCallback clear it.
 */
#include "World/WScriptCam.h"

#include "Framework/PackageApp.h"
#include "World/WorldBase.h"
#include "World/WorldObject.h"
#include "World/WorldScript.h"

namespace {

// The followers' limits are per world step.
float worldStepLength()
{
    const float dt = gWorld ? gWorld->getStepTime() : 0.0f;
    return dt > 0.0f ? dt : 1.0f / 60.0f;
}

bool applicationPaused()
{
    return gApp && gApp->isPaused();
}

// The rotation whose Y axis looks from `from` towards `to`, without roll.
Quat lookRotation(const Point3& from, const Point3& to)
{
    // Looking along +Y gives d = (0, 1, 0), x = (1, 0, 0) and a third row of (0, 0, 1), which is
    // the identity.
    Point3 d = to - from;
    d.normalize();
    Point3 x = cross(d, Point3(0.0f, 0.0f, 1.0f));
    x.normalize();
    XForm3 m;
    m.setIdentity();
    m.row[0] = x;
    m.row[1] = d;
    m.row[2] = cross(x, d);
    Quat q;
    q.setFromXForm3(m);
    return q;
}

} // namespace

void WScriptCam::Anchor::set(TypedObject* target, bool isLocal, float x, float y, float z)
{
    object.set(target);
    hasObject = target != nullptr;
    local = isLocal;
    offset.set(x, y, z);
}

bool WScriptCam::Anchor::point(Point3& out) const
{
    if (!hasObject) {
        out = offset;
        out.w = 0.0f;
        return true;
    }
    TypedObject* target = object.get();
    if (!target || !target->isKindOf(&WorldObject::sClass))
        return false;
    const XForm3& m = static_cast<const WorldObject*>(target)->getTransform();
    // A local offset turns with the object, another is added along the world axes. For an object
    // at (10, 0, 0) whose Y axis points along -X, the offset (0, 2, 0) gives (8, 0, 0) or (10, 2,
    // 0).
    if (local)
        m.transformPoint(offset, out);
    else
        out = m.row[3] + offset;
    out.w = 0.0f;
    return true;
}

WScriptCam::WScriptCam()
{
    reset();
}

void WScriptCam::reset()
{
    lookAt_ = Anchor{};
    location_ = Anchor{};
    smoothing_ = 0.95f;
    const float dt = worldStepLength();
    position_.set(1000.0f, 1000.0f, 0.1f, dt);
    rotation_.set(1.5707964f, 1.5707964f, 0.001f, dt);
    fov_.set(1.5707964f, 0.001f, dt);
    callback_.clear();
    fired_ = false;
    positionInertia_ = true;
    rotationInertia_ = true;
    initialised_ = false;
}

void WScriptCam::configure(const PropertySet*)
{
    reset();
}

void WScriptCam::activate(CamController* controller)
{
    const CamFrame& camera = controller->getCameraFrame();
    position_.velocity = Point3();
    position_.target = position_.current = camera.transform.row[3];
    position_.target.w = position_.current.w = 0.0f;
    rotation_.velocity = Quat();
    rotation_.current.setFromXForm3(camera.transform);
    rotation_.target = rotation_.current;
    fov_.current = fov_.target = camera.fieldOfView;
    fired_ = true;
    initialised_ = false;
}

void WScriptCam::deactivate()
{
    // hasObject stays set, so an anchor that had an object fails in point() and the last target
    // holds, instead of its offset passing for a world point.
    lookAt_.object = WorldObjectRef{};
    location_.object = WorldObjectRef{};
}

void WScriptCam::update(float, CamController*, GrView*, CamFrame& out)
{
    // A pause holds output_ still, but before the first pose one step runs so that there is
    // something to write.
    if (!(applicationPaused() && initialised_))
        advance(false);
    output_.rotation.toXForm3(out.transform);
    out.transform.row[3] = output_.position;
    for (Point3& row : out.transform.row)
        row.w = 0.0f;
    out.fieldOfView = fov_.current;
    out.projectionOffsetX = 0.0f;
    out.projectionOffsetY = 0.0f;
}

void WScriptCam::advance(bool cut)
{
    // 1. An object that is gone keeps the last target.
    location_.point(position_.target);
    // 2.
    bool arrived = true;
    if (!cut && positionInertia_)
        arrived = position_.step();
    else
        position_.snap();
    // 3.
    Point3 look;
    if (lookAt_.point(look))
        rotation_.target = lookRotation(position_.current, look);
    // 4. Both followers step, whatever the first one answers.
    if (!cut && rotationInertia_) {
        const bool turned = rotation_.step();
        const bool zoomed = fov_.step();
        arrived = arrived && turned && zoomed;
    } else {
        rotation_.snap();
        fov_.snap();
        // Makes step 5 take the pose as it is, so smoothing has no effect on a cut or without
        // rotation inertia.
        initialised_ = false;
    }
    // 5.
    QuatXForm pose;
    pose.rotation = rotation_.current;
    pose.position = position_.current;
    if (initialised_) {
        // q and -q are the same rotation; with the signs matched the blend takes the short way
        // round.
        if (pose.rotation.dot(output_.rotation) < 0.0f)
            pose.rotation.negate();
        interpolateQuatXForm(pose, output_, smoothing_, output_);
    } else {
        initialised_ = true;
        output_ = pose;
    }
    // 6.
    if (!callback_.empty() && !fired_ && arrived && !cut && rotationInertia_) {
        // Disarmed before the lookup: a name that is not found is not tried again until a setter
        // re-arms it.
        fired_ = true;
        if (gWorldScript)
            if (const PFuncSymbol* function = gWorldScript->findFunction(callback_.c_str()))
                gWorldScript->installTimer(function, 0.0f, 0.0f, true);
    }
}

void WScriptCam::cut()
{
    // A cut leaves the followers on their targets, so without this the next plain step could count
    // as an arrival and fire.
    fired_ = true;
    advance(true);
}

void WScriptCam::setTarget(TypedObject* object, bool local, float x, float y, float z)
{
    lookAt_.set(object, local, x, y, z);
    fired_ = false;
}

void WScriptCam::setLocation(TypedObject* object, bool local, float x, float y, float z)
{
    location_.set(object, local, x, y, z);
    fired_ = false;
}

void WScriptCam::unlinkPosition()
{
    location_.object = WorldObjectRef{};
    // Turns the location into a plain world point where the camera stands; left set, point() would
    // fail for want of an object.
    location_.hasObject = false;
    location_.local = false;
    location_.offset = position_.current;
    position_.target = position_.current;
}

void WScriptCam::setPositionParams(float maxSpeed, float maxAcceleration, float arrivalDistance)
{
    position_.set(maxSpeed, maxAcceleration, arrivalDistance, worldStepLength());
}

void WScriptCam::setRotationParams(float maxSpeed, float maxAcceleration, float arrivalAngle)
{
    rotation_.set(maxSpeed, maxAcceleration, arrivalAngle, worldStepLength());
}

void WScriptCam::setFovParams(float rate, float minimumSnap)
{
    fov_.set(rate, minimumSnap, worldStepLength());
}

void WScriptCam::setCallback(const char* function)
{
    if (function)
        callback_ = function;
    else
        callback_.clear();
    fired_ = false;
}
