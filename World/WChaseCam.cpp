/*
 * Computes the pose of a camera that follows an object, by keeping a distance, yaw and pitch
 * around a focus point on it. Each update adjusts these three values, turns them into an ideal
 * position, pulls that in front of geometry, builds the orientation and blends it with the
 * previous pose. The results of one update (spherical_, ideal_, lastFocus_, platform_, smoothed_)
 * are the input of the next, and initialised_ tells whether they exist yet. The distance and
 * height setters only raise a flag, and the next update rebuilds the defaults; activate must come
 * before the first update.
 */
#include "World/WChaseCam.h"

#include "Framework/PEventManager.h"
#include "Framework/PackageApp.h"
#include "World/CameraMgr.h"
#include "World/SPFilter.h"
#include "World/SpatialDataMgr.h"
#include "World/WorldBase.h"
#include "World/WorldObject.h"
#include "World/WorldPackage.h"
#include "graphics/GrView.h"

#include <algorithm>
#include <cmath>

namespace {

// The camera's sweeps: every surface but the camera-transparent ones, the nearest hit.
constexpr uint32_t kSweepRequired = 0xFFFFFFFF;
constexpr uint32_t kSweepExcluded = 0x40;
// The ground probe's surfaces.
constexpr uint32_t kGroundSurface = 2;

constexpr int kLeftX = 0, kLeftY = 1, kRightX = 2, kRightY = 3;
constexpr int kPadUp = 9, kPadDown = 10, kPadLeft = 11, kPadRight = 12;

// padOf returns a reference to this, so it has to live as long as the program.
const JoystickPort kNeutralPort{};

// The world's step length; 0 without a world.
float stepLength()
{
    return gWorld ? gWorld->getStepTime() : 0.0f;
}

bool paused()
{
    return (gApp && gApp->isPaused()) || (gWorldPackage && gWorldPackage->isScriptPaused());
}

// The near distance of the last step's first view record; before any record reached the
// world, the camera manager's current near.
float nearDistance()
{
    if (gWorld && gWorld->stepInput().viewCount > 0)
        return gWorld->stepInput().views[0].nearZ;
    return gCameraMgr ? gCameraMgr->nearZ() : 0.0f;
}

// The mirror has four ports; any other port reads a pad at rest.
const JoystickPort& padOf(int port)
{
    if (port < 0 || port >= JoystickMirror::kPortCount || !gEventManager)
        return kNeutralPort;
    return gEventManager->mirror().port(port);
}

float horizontalDistance(const Point3& a, const Point3& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y;
    return std::sqrt(dx * dx + dy * dy);
}

WorldObject* worldObjectOf(const WorldObjectRef& ref)
{
    // The reference can hold any typed object or none; the kind check is what makes the
    // static_cast valid.
    TypedObject* object = ref.get();
    return object && object->isKindOf(&WorldObject::sClass) ? static_cast<WorldObject*>(object) : nullptr;
}

// F: the object's focus point raised by the look height along its own up axis.
Point3 focusOf(const WorldObject& object, float lookHeight)
{
    Point3 focus, up;
    object.getFocusPoint(focus);
    object.objectToWorldVec(Point3(0.0f, 0.0f, lookHeight), up);
    focus = focus + up;
    return focus;
}

// The nearest hit of a sphere moving from `origin` along the unit direction.
bool sweep(const Point3& origin, const Point3& dir, float radius, float length, Point3* centre)
{
    // Without spatial data nothing counts as hit, so the camera keeps its ideal position. `centre`
    // may be null when only the yes or no matters.
    if (!gSpatialDataMgr)
        return false;
    SPStdCamFilter filter;
    float distance = 0.0f;
    return gSpatialDataMgr->sweepSphere(origin, dir, radius, distance, centre, nullptr, nullptr, nullptr, length,
                                        &filter, kSweepRequired, kSweepExcluded, false);
}

} // namespace

void WChaseCam::configure(const PropertySet*)
{
    gameTuning_ = true;
}

void WChaseCam::setObject(WorldObject* object)
{
    if (getObject() == object)
        return;
    // Both flags together make the next update place the camera afresh behind the new object;
    // recompute_ alone keeps the current bearing.
    object_.set(object);
    recompute_ = true;
    objectChanged_ = true;
}

WorldObject* WChaseCam::getObject() const
{
    return worldObjectOf(object_);
}

void WChaseCam::setTarget(WorldObject* object)
{
    target_.set(object);
}

WorldObject* WChaseCam::getTarget() const
{
    return worldObjectOf(target_);
}

WorldObject* WChaseCam::getPlatform() const
{
    return worldObjectOf(platform_);
}

void WChaseCam::setDefDist(float distance)
{
    if (distance != defDist_)
        recompute_ = true;
    defDist_ = distance;
}

void WChaseCam::setDefHeight(float height)
{
    if (height != defHeight_)
        recompute_ = true;
    defHeight_ = height;
}

void WChaseCam::setDefLookHeight(float height)
{
    if (height != defLookHeight_)
        recompute_ = true;
    defLookHeight_ = height;
}

void WChaseCam::setPitchMinMax(float min, float max)
{
    // Pitch is stored negated, with negative values for a camera above the focus, so the bounds
    // change sign and swap places: (-0.5, 1.0) is stored as upper 0.5 and lower -1.0.
    pitchUpper_ = -min;
    pitchLower_ = -max;
}

void WChaseCam::setMaxUserVel(float yawSpeed, float pitchSpeed)
{
    maxUserYawSpeed_ = yawSpeed;
    maxUserPitchSpeed_ = pitchSpeed;
}

void WChaseCam::resetSmoothFactor()
{
    // The factor halves for every 1 / smoothRate_ seconds of step: rate 60 with a step of 1/60
    // gives 0.5. It is worked out from the step length at the time of the call, not again in each
    // update.
    smoothFactor_ = std::pow(2.0f, -smoothRate_ * stepLength());
}

// Converts a factor given per sixtieth of a second to the world's step: 0.9 with a step of 1/30
// becomes 0.9 squared, 0.81. Call it after activate, which resets the factor.
void WChaseCam::setSmoothFactor(float perSixtieth)
{
    // A negative factor to a fractional power is NaN, which would poison the pose for good.
    const float factor = std::pow(perSixtieth, 60.0f * stepLength());
    if (std::isfinite(factor))
        smoothFactor_ = factor;
}

void WChaseCam::activate(CamController*)
{
    recenterLeft_ = 0.0f;
    yawHoldLeft_ = 0.0f;
    pitchHoldLeft_ = 0.0f;
    userPitchOffset_ = 0.0f;
    // Makes the next update take its pose whole, without blending from a pose left over from an
    // earlier activation.
    initialised_ = false;
    recompute_ = true;
    objectChanged_ = true;
    pitchHeld_ = false;
    resetSmoothFactor();
    if (!object_.isValid())
        followPortObject();
}

void WChaseCam::followPortObject()
{
    TypedObject* portObject = gWorld ? gWorld->getPortObject(port_) : nullptr;
    if (portObject && !portObject->isKindOf(&WorldObject::sClass))
        portObject = nullptr;
    // An object of another kind has become null above, so the cast holds and the camera then
    // follows nothing.
    setObject(static_cast<WorldObject*>(portObject));
}

void WChaseCam::deactivate()
{
    // Only the object is dropped, so the next activate takes the port's object unless one is set
    // before it.
    object_ = WorldObjectRef{};
}

void WChaseCam::recomputeDefaults(WorldObject& object)
{
    if (objectChanged_) {
        // The offset lies behind the object (its -y) and above the look point. Distance 4, height
        // 2 and look height 1 give (0, -4, 1), a camera distance of about 4.12.
        Point3 v;
        object.objectToWorldVec(Point3(0.0f, -defDist_, defHeight_ - defLookHeight_), v);
        cartesianToSpherical(v, spherical_.x, spherical_.y, spherical_.z);
        ideal_ = focusOf(object, defLookHeight_) + v;
        ideal_.w = 0.0f;
        defPitch_ = spherical_.z;
    } else {
        // Only the measures changed, so yaw and distance stay. The held flag makes autoPitch
        // approach the new default as the object moves instead of at its full rate.
        pitchHeld_ = true;
        defPitch_ = -std::atan2(defHeight_ - defLookHeight_, defDist_);
    }
    // This is the distance the camera grows back to, and it uses the full height: distance 4 and
    // height 2 give about 4.47.
    defLineOfSight_ = std::sqrt(defDist_ * defDist_ + defHeight_ * defHeight_);
    recompute_ = false;
    objectChanged_ = false;
}

void WChaseCam::writePose(CamFrame& out) const
{
    smoothed_.rotation.toXForm3(out.transform);
    out.transform.row[3] = smoothed_.position;
    for (Point3& row : out.transform.row)
        row.w = 0.0f;
    out.fieldOfView = fov_;
    out.projectionOffsetX = 0.0f;
    out.projectionOffsetY = 0.0f;
}

// The order of steps matters: turn reads platform_, lastFocus_ and smoothed_ as the previous
// update left them, so these are renewed only after it.
void WChaseCam::update(float dt, CamController* controller, GrView* view, CamFrame& out)
{
    // 1. Hold.
    if (paused() && initialised_) {
        // Reached only once a pose exists; a camera activated during a pause still runs one full
        // update to get one.
        writePose(out);
        return;
    }
    // The camera is activated at the start of play before the level's objects exist, and a
    // player object can be replaced during play: with nothing valid to follow, the port's
    // object is taken as soon as there is one.
    WorldObject* object = getObject();
    if (!object) {
        followPortObject();
        object = getObject();
    }
    // Nothing to follow: the last pose stays, or the camera stays where the controller has it.
    if (!object) {
        if (initialised_)
            writePose(out);
        else if (controller)
            out = controller->getCameraFrame();
        return;
    }
    // 2. Defaults.
    if (recompute_)
        recomputeDefaults(*object);
    // 3. Focus.
    const Point3 focus = focusOf(*object, defLookHeight_);
    // 4. Ride the platform of the last update.
    WorldObject* parent = object->getParentObject();
    // idealOnPlatform_ was measured in the space of the last update's platform, so it is used only
    // if the parent is still the same one. Moving ideal_ with the platform lets turn take a
    // bearing that follows the ride.
    if (ridePlatform_ && parent && parent == getPlatform()) {
        parent->getTransform().transformPoint(idealOnPlatform_, ideal_);
        ideal_.w = 0.0f;
    }
    // 5. Distance growth.
    if (spherical_.x < defLineOfSight_) {
        // After a collision has shortened the distance it returns gradually, faster while the
        // focus moves. With distance 3, limit 5, dt 0.02, rate 10 and a focus that moved 0.1, it
        // grows by 0.3 to 3.3.
        float grow = dt * growthRate_;
        if (initialised_)
            grow += focus.distFrom(lastFocus_);
        spherical_.x += std::min(defLineOfSight_ - spherical_.x, grow);
    }
    // 6. Yaw and pitch.
    turn(dt, *object, focus);
    // 7. Limits.
    spherical_.x = std::min(spherical_.x, defLineOfSight_);
    // A single turn is added or removed, which is enough while one update turns by less than a
    // full circle: 6.4 becomes about 0.117.
    if (spherical_.y > kTwoPi)
        spherical_.y -= kTwoPi;
    else if (spherical_.y < -kTwoPi)
        spherical_.y += kTwoPi;
    spherical_.z = clampToRange(spherical_.z, pitchLower_, pitchUpper_);
    userPitchOffset_ = clampToRange(userPitchOffset_, pitchLower_, pitchUpper_);
    // 8. Placement.
    ideal_ = focus + sphericalToCartesian(spherical_.x, spherical_.y, spherical_.z);
    ideal_.w = 0.0f;
    // Taken before the collision step, which moves ideal_ only along this same line, so the
    // direction still holds afterwards.
    Point3 dir = focus - ideal_;
    dir.normalize();
    // 9. Collision. The sweep radius reaches the corners of the near plane.
    const float nearZ = nearDistance();
    float aspect = view ? view->aspect() : 1.0f;
    // Written as a negation so that NaN is replaced as well as zero and negative values.
    if (!(aspect > 0.0f))
        aspect = 1.0f;
    // h is half the near plane's width and h / aspect half its height. With a field of view of 90
    // degrees, near 0.1 and aspect 2 they are 0.1 and 0.05, the corner lies 0.15 from the camera,
    // and the radius is 0.225.
    const float h = std::tan(fov_ * 0.5f) * nearZ;
    const float nearCorner2 = h * h + (h / aspect) * (h / aspect);
    const float radius = 1.5f * std::sqrt(nearCorner2 + nearZ * nearZ);
    if (collision_)
        avoidGeometry(focus, radius);
    // 10. Platform.
    platform_ = WorldObjectRef{};
    // Stored after the collision step, so the next update carries on from where the camera really
    // ended up. Static geometry is not ridden.
    if (ridePlatform_ && parent && !parent->hasFlags(WOF_STATIC_GEOMETRY)) {
        parent->getTransform().mulInversePoint(ideal_, idealOnPlatform_);
        idealOnPlatform_.w = 0.0f;
        platform_.set(parent);
    }
    // 11. Orientation rows.
    XForm3 rows;
    rows.row[1] = dir;
    // Row 0 is right, row 1 forward and row 2 up: forward (0,1,0) and up (0,0,1) give right
    // (1,0,0). Right needs normalizing because the view direction is seldom perpendicular to
    // idealUp_; row 2 is then of unit length by itself.
    rows.row[0] = cross(dir, idealUp_);
    rows.row[0].normalize();
    rows.row[2] = cross(rows.row[0], rows.row[1]);
    rows.row[3] = ideal_;
    for (Point3& row : rows.row)
        row.w = 0.0f;
    // 12. Smoothing.
    if (smoothFactor_ > 0.0f) {
        // The last argument is a sphere around the near plane's centre that just covers its
        // corners, smaller than the radius used from the focus.
        smooth(rows, focus, radius, nearZ, std::sqrt(nearCorner2) + 0.001f);
        writePose(out);
    } else {
        out.transform = rows;
    }
    // 13.
    lastFocus_ = focus;
    // Set last, since the steps above read it as "an earlier update has left its values".
    initialised_ = true;
    out.fieldOfView = fov_;
    out.projectionOffsetX = 0.0f;
    out.projectionOffsetY = 0.0f;
}

void WChaseCam::turn(float dt, WorldObject& object, const Point3& focus)
{
    float& yaw = spherical_.y;
    float& pitch = spherical_.z;
    WorldObject* target = getTarget();
    if (recenterLeft_ > 0.0f) {
        // a. A timed turn, eased at both ends, the shorter way round.
        recenterLeft_ = std::max(recenterLeft_ - dt, 0.0f);
        // k runs from 1 down to 0 and K is its eased form, the weight of the start pose: with a
        // quarter of the time left, K is about 0.156.
        const float k = recenterLeft_ * recenterInvTotal_;
        const float K = k * k * (3.0f - 2.0f * k);
        // Shifting one end by a full circle picks the shorter way: from 3 to -3 the end becomes
        // about 3.28, a turn of 0.28 instead of 6.
        float start = recenterStartYaw_, end = recenterTargetYaw_;
        if (end - start > kPi)
            start += kTwoPi;
        else if (end - start < -kPi)
            end += kTwoPi;
        yaw = end * (1.0f - K) + start * K;
        pitch = recenterTargetPitch_ * (1.0f - K) + recenterStartPitch_ * K;
    } else if (alignObjY_) {
        // b. Behind the object.
        const Point3& y = object.getTransform().row[1];
        // Yaw is the bearing from the focus to the camera, so the object's forward axis is
        // negated.
        yaw = std::atan2(-y.y, -y.x);
    } else if (!strafe_ && target) {
        // c. Looking past the focus towards the target.
        Point3 t;
        target->getFocusPoint(t);
        yaw = std::atan2(focus.y - t.y, focus.x - t.x);
    } else if (!strafe_) {
        // d. Keeping the bearing, then the player and the ground.
        yaw = std::atan2(ideal_.y - focus.y, ideal_.x - focus.x);
        // The bearing set above comes from the camera's old place and the new focus, which drags
        // the camera along behind the object. Input must come after it, or its yaw would be
        // overwritten, and before autoPitch, which reads the hold times it sets.
        applyUserInput(dt, focus);
        autoPitch(object, focus);
    }
    // e. Strafing: yaw and pitch stay.
}

void WChaseCam::applyUserInput(float dt, const Point3& focus)
{
    // 1.
    const JoystickPort& pad = padOf(port_);
    float a = 0.0f, b = 0.0f;
    if (leftStick_) {
        a = pad.analog(kLeftX);
        b = pad.analog(kLeftY);
    }
    if (rightStick_) {
        a += pad.analog(kRightX);
        b += pad.analog(kRightY);
    }
    if (dPad_) {
        if (pad.button(kPadRight))
            a += 1.0f;
        if (pad.button(kPadLeft))
            a -= 1.0f;
        if (pad.button(kPadUp))
            b -= 1.0f;
        if (pad.button(kPadDown))
            b += 1.0f;
    }
    // Sticks and directional pad add up, so the sum is limited: two sticks pushed fully turn no
    // faster than one.
    a = clampToRange(a, -1.0f, 1.0f);
    b = clampToRange(b, -1.0f, 1.0f);
    if (invertX_)
        a = -a;
    if (invertY_)
        b = -b;
    // 2.
    if (a != 0.0f)
        yawHoldLeft_ = yawHoldTime_;
    if (b != 0.0f)
        pitchHoldLeft_ = pitchHoldTime_;
    // 3.
    spherical_.y -= a * maxUserYawSpeed_ * dt;
    // A positive b lowers the stored pitch and so raises the camera. The same amount goes into
    // userPitchOffset_, by which autoPitch knows that the player has tilted the view.
    const float pitchTurn = b * maxUserPitchSpeed_ * dt;
    spherical_.z -= pitchTurn;
    userPitchOffset_ -= pitchTurn;
    if (yawHoldLeft_ > 0.0f)
        yawHoldLeft_ -= dt;
    if (pitchHoldLeft_ > 0.0f)
        pitchHoldLeft_ -= dt;
    // 4. Auto-yaw: swing with the object's sideways movement.
    if (initialised_ && autoYaw_ && yawHoldLeft_ <= 0.0f && !platform_.isValid()) {
        Point3 right;
        smoothed_.rotation.getAxis(0, right);
        // This is the distance the focus moved along the camera's right axis since the last
        // update, not a speed.
        const float sideways = (focus.x - lastFocus_.x) * right.x + (focus.y - lastFocus_.y) * right.y;
        spherical_.y -= dt * sideways * maxAutoYawSpeed_;
    }
}

void WChaseCam::autoPitch(WorldObject& object, const Point3& focus)
{
    if (!initialised_)
        return;
    const float T = stepLength();
    float& pitch = spherical_.z;
    // Target equal to pitch and a step of 0 mean no change, unless a mode below sets them.
    float target = pitch;
    float step = 0.0f;
    const float moved = horizontalDistance(focus, lastFocus_);
    if (pitchMode_ == kPitchGroundSlope) {
        if (pitchHoldLeft_ <= 0.0f && !platform_.isValid()) {
            // Level ground, and no ground found below the focus, lead back to the default.
            target = defPitch_;
            float rate = T * levelPitchRate_;
            Point3 normal;
            if (gSpatialDataMgr && gSpatialDataMgr->castRayDown(focus, nullptr, &normal, nullptr, kGroundSurface)) {
                const Point3& forward = object.getTransform().row[1];
                // u is the forward axis laid onto the ground plane. Forward (0,1,0) on a normal of
                // (0,-0.6,0.8) gives (0,0.64,0.48), a slope of about 0.64 radians. The absolute
                // height makes uphill and downhill shift the target the same way.
                const Point3 u = forward - normal * dotVectors(normal, forward);
                if (std::fabs(u.z) > 0.1f) {
                    target = defPitch_ - std::atan2(std::fabs(u.z), std::sqrt(u.x * u.x + u.y * u.y)) * slopeFactor_;
                    rate = T * slopePitchRate_;
                }
            }
            // Untouched pitch returns at a steady rate. After the player tilted it, or a default
            // changed, it returns only in proportion to the distance moved, so a standing object
            // keeps the chosen view.
            step = std::fabs(userPitchOffset_) <= 0.001f && !pitchHeld_ ? rate : rate * moved;
        }
    } else if (pitchMode_ == kPitchFallingFocus) {
        if (lastFocus_.z - focus.z >= 0.001f && focus.z + 0.001f < ideal_.z) {
            // While the focus falls, the pitch follows the line from the camera's old place, so
            // the camera looks down after the object: 3 above and 4 away gives about -0.64. The
            // step stays 0, so nothing is eased on top.
            pitch = -std::atan2(ideal_.z - focus.z, horizontalDistance(focus, ideal_));
            target = pitch;
        } else {
            target = defPitch_;
            step = moved * T * levelPitchRate_;
        }
        userPitchOffset_ = 0.0f;
    }
    const float gap = target - pitch;
    if (std::fabs(gap) > 0.0f && step > 0.0f) {
        // Never steps past the target, which would make the pitch swing around it.
        step = std::min(step, std::fabs(gap));
        const float signedStep = gap > 0.0f ? step : -step;
        // With pitchSmoothing_ at 0.8 the weights add up to 1 and a fifth of the step is taken;
        // another value would also scale the pitch itself.
        if (pitchMode_ == kPitchGroundSlope)
            pitch = 0.2f * (pitch + signedStep) + pitchSmoothing_ * pitch;
        else
            pitch += signedStep;
    }
    // Back at the default with no hold running, the player's tilt is forgotten and the steady rate
    // applies again.
    if (pitchHoldLeft_ <= 0.0f && std::fabs(pitch - defPitch_) <= 0.001f) {
        userPitchOffset_ = 0.0f;
        pitchHeld_ = false;
    }
}

void WChaseCam::avoidGeometry(const Point3& focus, float radius)
{
    Point3 toIdeal = ideal_ - focus;
    const float length = toIdeal.length();
    toIdeal.normalize();
    Point3 centre;
    if (sweep(focus, toIdeal, radius, length, &centre)) {
        // The sphere's centre at the hit becomes the camera position. The distance is shortened
        // with it, so the next update grows from here instead of jumping back behind the obstacle.
        ideal_ = centre;
        ideal_.w = 0.0f;
        spherical_.x = ideal_.distFrom(focus);
    }
}

void WChaseCam::smooth(const XForm3& rows, const Point3& focus, float radius, float nearZ, float nearRadius)
{
    QuatXForm pose;
    pose.setFromXForm3(rows);
    if (!initialised_) {
        smoothed_ = pose;
        return;
    }
    // A quaternion and its negative are the same rotation; matching signs makes the blend take the
    // shorter way.
    if (pose.rotation.dot(smoothed_.rotation) < 0.0f)
        pose.rotation.negate();
    const QuatXForm old = smoothed_;
    interpolateQuatXForm(pose, old, smoothFactor_, smoothed_);
    if (!collision_)
        return;
    // The near plane's centre must not pass through anything between two poses; when it
    // would and the focus sees the new position's spot, the camera jumps to the ideal one.
    Point3 oldForward, newForward;
    old.rotation.getAxis(1, oldForward);
    smoothed_.rotation.getAxis(1, newForward);
    const Point3 a = old.position + oldForward * nearZ;
    const Point3 b = smoothed_.position + newForward * nearZ;
    Point3 path = b - a;
    const float path2 = path.length2();
    // A path this short has no reliable direction to normalize.
    if (!(path2 > 1e-6f))
        return;
    const float pathLength = std::sqrt(path2);
    path.normalize();
    if (!sweep(a, path, nearRadius, pathLength, nullptr))
        return;
    Point3 toPose = smoothed_.position - focus;
    float toPoseLength = toPose.length();
    // The camera sits almost on the focus, so any direction will do, with a tiny length, to test
    // the spot itself.
    if (toPose.length2() < 1e-6f) {
        toPose.set(1.0f, 0.0f, 0.0f);
        toPoseLength = 0.002f;
    } else {
        toPose.normalize();
    }
    // Only the position jumps; the rotation stays blended. If this sweep is blocked too, the
    // smoothed position stands.
    if (!sweep(focus, toPose, radius, toPoseLength, nullptr)) {
        smoothed_.position = ideal_;
        smoothed_.position.w = 0.0f;
    }
}

bool WChaseCam::canTurn() const
{
    // A valid target blocks timed turns.
    return canRecenter_ && !target_.isValid();
}

void WChaseCam::beginTurn(float time, float yaw, float pitch)
{
    const float T = stepLength();
    // A time shorter than a step is set just below one, so the first update with a full step
    // finishes the turn.
    if (time < T)
        time = T - 0.001f;
    recenterStartYaw_ = spherical_.y;
    recenterStartPitch_ = spherical_.z;
    recenterTargetYaw_ = yaw;
    recenterTargetPitch_ = pitch;
    yawHoldLeft_ = 0.0f;
    pitchHoldLeft_ = 0.0f;
    userPitchOffset_ = 0.0f;
    // Guards the division: without a world the step is 0, and a time of 0 stays 0.
    if (time > 0.0f) {
        recenterLeft_ = time;
        recenterInvTotal_ = 1.0f / time;
        return;
    }
    // No time to turn in: the turn is over at once.
    recenterLeft_ = 0.0f;
    recenterInvTotal_ = 0.0f;
    spherical_.y = yaw;
    spherical_.z = pitch;
}

void WChaseCam::reorient(float time, const Point3& direction)
{
    if (!canTurn())
        return;
    // The direction points from the focus to where the camera shall stand, not to where it looks.
    const float yaw = std::atan2(direction.y, direction.x);
    // Deliberately the horizontal length over z: any upward direction that is not steep
    // ends at the lower limit once the limits apply.
    const float pitch = std::fabs(direction.z) <= 0.001f
                            ? defPitch_
                            : -std::atan2(std::sqrt(direction.x * direction.x + direction.y * direction.y), direction.z);
    beginTurn(time, yaw, pitch);
}

void WChaseCam::recenter(float time, bool forward)
{
    const WorldObject* object = getObject();
    if (!object)
        return;
    Point3 direction;
    // Going to the object's back (-y) makes the camera look forward with it; `forward` puts the
    // camera in front.
    object->objectToWorldVec(Point3(0.0f, forward ? 1.0f : -1.0f, 0.0f), direction);
    reorient(time, direction);
}

void WChaseCam::reorientDelta(float time, float yawDelta)
{
    if (!canTurn())
        return;
    // The turn takes the shorter way, so a delta of 4 radians goes about 2.28 the other way round
    // and ends at the same bearing.
    beginTurn(time, spherical_.y + yawDelta, defPitch_);
}
