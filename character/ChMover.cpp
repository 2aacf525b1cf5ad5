/*
 * Moves a character once per step and answers where the ground is. update carries a copy of the
 * character's transform through the user velocity, a pending push, the current movement mode,
 * facing and blending, and writes it back at the end. The modes sit in a linked list with one of
 * them current; they read and change the velocity kept here and use the ground probes, whose last
 * result stays stored for them. init has to run first, since it fills the list and attaches the
 * modes.
 */
#include "character/ChMover.h"

#include "World/SPFilter.h"
#include "World/SpatialDataMgr.h"
#include "World/WorldBase.h"
#include "character/ChAnimLayer.h"
#include "character/ChControllerBase.h"
#include "character/ChDataRecords.h"
#include "character/ChMoverTransformLerp.h"
#include "character/ChTrackInst.h"
#include "character/CharacterBase.h"
#include "parser/PPoint3.h"

#include <cmath>

ChTypeRecord ChMover::sType("ChMover", "ChTypedObj", &constructChTyped<ChMover>, sizeof(ChMover));

namespace {

// Stands in probePoint_ for "nothing probed yet": no real probe position equals it.
constexpr float kNoProbe = 3.4028235e38f;
constexpr float kGroundReach = 10000.0f;
constexpr uint32_t kGroundSurface = 2;

float stepTime()
{
    return gWorld ? gWorld->getStepTime() : 0.0f;
}

// The pose moved by `motion` first: pose' = motion x pose.
void carryPose(QuatXForm& pose, const XForm3& motion)
{
    XForm3 m;
    pose.rotation.toXForm3(m);
    m.row[3] = pose.position;
    mulXForm3(motion, m, m);
    pose.setFromXForm3(m);
}

QuatXForm poseOf(const XForm3& m)
{
    QuatXForm pose;
    pose.setFromXForm3(m);
    return pose;
}

} // namespace

ChMover::ChMover(const ChTypeRecord* type) : ChTypedObj(type)
{
}

ChMoverMode* ChMover::getDefaultMode() const
{
    // The mode is a member and so const in here; callers need it mutable to hand it to setMode.
    return const_cast<ChGroundMode*>(&groundMode_);
}

void ChMover::reset()
{
    // Drops modes added from outside as well, clearing their links so that they can be appended
    // again. next is read before the links are cleared.
    for (ChMoverMode* m = firstMode_; m;) {
        ChMoverMode* next = m->next;
        m->next = m->previous = nullptr;
        m = next;
    }
    firstMode_ = lastMode_ = nullptr;
    appendMode(&groundMode_);
    appendMode(&airborneMode_);
    appendMode(&linkMode_);
}

void ChMover::appendMode(ChMoverMode* mode)
{
    // Appending a listed mode again would cut or loop the list. A mode carries its own links, so
    // it can stand in one mover's list at a time.
    if (!mode || hasMode(mode))
        return;
    mode->next = nullptr;
    mode->previous = lastMode_;
    if (lastMode_)
        lastMode_->next = mode;
    else
        firstMode_ = mode;
    lastMode_ = mode;
}

bool ChMover::hasMode(const ChMoverMode* mode) const
{
    for (const ChMoverMode* m = firstMode_; m; m = m->next)
        if (m == mode)
            return true;
    return false;
}

void ChMover::init(CharacterBase* character)
{
    character_ = character;
    // The list must be filled before setMode, which refuses a mode that is not in it.
    reset();
    for (ChMoverMode* m = firstMode_; m; m = m->next)
        m->attach(this);
    setMode(getDefaultMode());
    triangleCache_.init(8, 8, 32, 1.2f, 2.0f);
}

void ChMover::shutdown()
{
    // The current mode leaves its contact while it is still attached: the ground mode needs its
    // character and mover to get off a ridden object.
    setMode(nullptr);
    // previous is read after detach, so detach must leave the list links alone.
    for (ChMoverMode* m = lastMode_; m; m = m->previous)
        m->detach();
    triangleCache_.release();
}

void ChMover::setMode(ChMoverMode* mode)
{
    // A mode of another character's mover would move and probe for that character.
    if (mode == currentMode_ || (mode && !hasMode(mode)))
        return;
    // The old mode lets go before the new one is reset. Setting the mode that is already current
    // returns above, without either call.
    if (currentMode_)
        currentMode_->leaveContact();
    currentMode_ = mode;
    if (mode)
        mode->reset();
}

void ChMover::linkTo(WorldObject* object, int objectNode, int ownNode, float blendTime, const XForm3* offset)
{
    // The mode changes first, so a ridden object has released the character before the link
    // measures its start offset. When already linked, only the link is replaced and its blend
    // starts again from the present pose.
    setMode(&linkMode_);
    linkMode_.linkTo(object, objectNode, ownNode, blendTime, offset);
}

void ChMover::linkToTransform(const XForm3& transform, float blendTime)
{
    setMode(&linkMode_);
    linkMode_.linkTo(nullptr, -1, -1, blendTime, &transform);
}

void ChMover::unlink()
{
    // If the ground mode is already current, setMode returns at once, so this call alone makes it
    // forget the ridden object.
    if (currentMode_)
        currentMode_->clearContact();
    setMode(getDefaultMode());
}

void ChMover::update(const XForm3& rootMotion)
{
    if (!character_)
        return;
    // A working copy: the character keeps its old transform until step 8, and stepBlend relies on
    // that to find the motion made in this step.
    XForm3 step = character_->getTransform();                     // 1
    // Before the mode, which turns the velocity into movement.
    if (flags_ & kMvfUserVelocity)                                // 2
        updateUserVelocity();
    if (flags_ & kMvfPushPending) {                               // 3
        step.row[3].set(step.row[3].x + push_.x, step.row[3].y + push_.y, step.row[3].z + push_.z);
        // A push is applied once, then cleared along with its flag.
        push_ = Point3();
        flags_ &= ~kMvfPushPending;
    }
    if (currentMode_)                                             // 4
        moveByMode(step, rootMotion);
    if (flags_ & (kMvfFaceAhead | kMvfFaceBehind))                // 5
        faceTarget(step);
    if (blendRamp_.value > 0.0f)                                  // 6
        stepBlend(step);
    // Read again because the script callback in step 4 may have changed the mode. The local keeps
    // both calls on the same mode.
    if (ChMoverMode* mode = currentMode_) {                       // 7
        mode->resolveCollision(step);
        mode->postMove(step);
    }
    character_->transform() = step;                               // 8
    character_->onTransformChanged(this);
    // The cached probe holds for one step only. Without this a character standing still would keep
    // its old ground height while the ground moved under it.
    probePoint_.set(kNoProbe, kNoProbe, kNoProbe);                // 9
}

void ChMover::moveByMode(XForm3& step, const XForm3& rootMotion)
{
    if (character_->getCallbackIndex(kChCbMove) < 0) {
        currentMode_->move(step, rootMotion);
        return;
    }
    PPoint3 position;
    position.set(step.row[3]);
    PPoint3 translation;
    translation.set(rootMotion.row[3]);
    PVariable* const args[2] = {&position, &translation};
    // The script gets the position in the world and the root translation in the character's frame,
    // and may change both. 0 keeps the normal move, 1 uses its translation with the original
    // rotation, 2 takes its position and skips the mode's move, and other values leave the step as
    // it was.
    const int result = character_->invokeCallback(kChCbMove, 2, args);
    // The script may have switched the mode or cleared it.
    ChMoverMode* const mode = currentMode_;
    switch (result) {
    case 0:
        if (mode)
            mode->move(step, rootMotion);
        break;
    case 1:
        if (mode) {
            XForm3 motion = rootMotion;
            motion.row[3] = translation.get();
            mode->move(step, motion);
        }
        break;
    case 2:
        step.row[3] = position.get();
        break;
    default:
        break;
    }
}

// Steers the horizontal velocity towards what the controller asks for, by at most rate x step
// time. z is left alone, as gravity works on it.
void ChMover::updateUserVelocity()
{
    Point3 desired;
    if (const ChControllerBase* controller = character_->getActiveController()) {
        Point3 direction;
        controller->getMoveDir(direction);
        float speed = controller->getMoveSpeed();
        // A dead zone: input below the minimum counts as a wish to stop.
        if (speed < minUserTrans_)
            speed = 0.0f;
        desired.set(direction.x * speed * maxUserVel_, direction.y * speed * maxUserVel_,
                    direction.z * speed * maxUserVel_);
    }
    const float ex = desired.x - velocity_.x, ey = desired.y - velocity_.y;
    const float error2 = ex * ex + ey * ey;
    if (error2 <= 1e-6f)
        return;
    const float horizontal2 = velocity_.x * velocity_.x + velocity_.y * velocity_.y;
    // Braking is the default and also covers a reversal at equal speed. Speeding up needs a
    // horizontal speed below the desired one, and with kMvfAccelCap it stops once maxAccelUserVel_
    // is reached.
    float rate = userDeaccel_;
    if (horizontal2 < desired.length2())
        rate = (flags_ & kMvfAccelCap) && horizontal2 >= maxAccelUserVel_ * maxAccelUserVel_ ? 0.0f : userAccel_;
    const float m = rate * stepTime();
    // k is the share of the error closed in this step. With rate 10, a step of 0.02 s and an error
    // of 1, m is 0.2 and so is k; once m reaches the error, k stays 1 and the velocity lands on
    // the target without overshooting.
    float k = 1.0f;
    if (m * m < error2)
        k = m / std::sqrt(error2);
    velocity_.x += ex * k;
    velocity_.y += ey * k;
    const float speed2 = velocity_.x * velocity_.x + velocity_.y * velocity_.y;
    // Scales both components alike to keep the direction: with a maximum of 5, (6, 8) has length
    // 10 and becomes (3, 4).
    if (speed2 > maxUserVel_ * maxUserVel_) {
        const float s = maxUserVel_ / std::sqrt(speed2);
        velocity_.x *= s;
        velocity_.y *= s;
    }
}

// Turns the character so that its target appears in targetDirection_, a direction in the
// character's own frame where +y is ahead.
void ChMover::faceTarget(XForm3& step)
{
    const WorldObject* target = character_->getTarget();
    if (!target)
        return;
    Point3 t;
    step.mulInversePoint(target->getPosition(), t);
    t.z = 0.0f;
    // Straight above, below or on the character there is no direction to turn to.
    if (t.length2() < 1e-6f)
        return;
    t.normalize();
    const bool ahead = (flags_ & kMvfFaceAhead) != 0, behind = (flags_ & kMvfFaceBehind) != 0;
    // Each flag admits the targets on its own side; one exactly abeam needs both.
    if ((t.y > 0.0f && !ahead) || (t.y < 0.0f && !behind) || (t.y == 0.0f && !(ahead && behind)))
        return;
    const Point3& d = targetDirection_;
    if (std::fabs(t.x - d.x) + std::fabs(t.y - d.y) + std::fabs(d.z) <= 0.001f)
        return;
    // Both angles come from atan2, so their difference is less than one turn out of range and a
    // single correction is enough.
    float delta = targetYaw_ - std::atan2(t.x, t.y);
    if (delta > kPi)
        delta -= 2.0f * kPi;
    else if (delta < -kPi)
        delta += 2.0f * kPi;
    XForm3 turn;
    // Turns part of the remaining angle each step. To bring a target at 45 degrees to straight
    // ahead, delta is -45; a smoothing of 0.75 turns -11.25 degrees now, and 0 turns it all at
    // once.
    turn.setRotationZ((1.0f - targetSmoothing_) * delta);
    mulXForm3Rotation(turn, step, step);
}

void ChMover::setTargetDir(const Point3& direction)
{
    targetDirection_ = direction;
    // x comes before y, as in faceTarget, so (0, 1) is yaw 0 and the two yaws can be subtracted.
    targetYaw_ = std::atan2(direction.x, direction.y);
}

void ChMover::startBlendRamp(float time)
{
    // Returns without touching a blend that is already running.
    if (time <= 0.0f)
        return;
    // Runs from 1 down to 0, so update knows from a value above 0 that a blend is active.
    blendRamp_.curve = 1;
    blendRamp_.set(1.0f);
    blendRamp_.start(0.0f, time);
}

void ChMover::startDirBlend(const XForm3& target, float time)
{
    if (time <= 0.0f || !character_)
        return;
    // Clears the position flag because the ramp is shared: a running position blend is replaced,
    // not continued beside this one.
    flags_ = (flags_ & ~kMvfPositionBlend) | kMvfOrientationBlend;
    blendStart_.rotation.setFromXForm3(character_->getTransform());
    blendEnd_.rotation.setFromXForm3(target);
    startBlendRamp(time);
}

// The given point has the ramp's weight, which falls from 1 to 0, so the path runs from the point
// to where the character stood at the call.
void ChMover::startPositionBlend(const Point3& point, float time)
{
    if (time <= 0.0f || !character_)
        return;
    flags_ = (flags_ & ~kMvfOrientationBlend) | kMvfPositionBlend;
    blendStart_.position = character_->getPosition();
    blendEnd_.position = point;
    startBlendRamp(time);
}

void ChMover::startTransformBlend(const XForm3& target, float time)
{
    if (time <= 0.0f || !character_)
        return;
    flags_ |= kMvfPositionBlend | kMvfOrientationBlend;
    blendStart_ = poseOf(character_->getTransform());
    blendEnd_ = poseOf(target);
    startBlendRamp(time);
}

void ChMover::setBlendDir(const Point3& direction, float time)
{
    if (direction.x * direction.x + direction.y * direction.y < 0.001f)
        return;
    Point3 forward(direction.x, direction.y, 0.0f);
    forward.normalize();
    XForm3 target;
    // The right-hand axis of a forward direction on the ground: (0, 1) gives (1, 0), which makes
    // the identity rotation.
    target.row[0].set(forward.y, -forward.x, 0.0f);
    target.row[1] = forward;
    target.row[2].set(0.0f, 0.0f, 1.0f);
    target.row[3] = Point3();
    startDirBlend(target, time);
}

// Advances the ramp and puts the blended pose into the step. The update that brings the ramp to 0
// still gets here, so the blend finishes exactly on its last pose.
void ChMover::stepBlend(XForm3& step)
{
    blendRamp_.update(stepTime());
    const float v = blendRamp_.value;
    const float t = 1.0f - v;
    const XForm3& current = character_->getTransform();
    const bool carry = (flags_ & kMvfCarryBlend) != 0;
    switch (flags_ & (kMvfPositionBlend | kMvfOrientationBlend)) {
    case kMvfPositionBlend | kMvfOrientationBlend: {
        if (carry) {
            // The step's own motion, applied to each end in that end's frame, as root
            // motion is applied to the character: an end equal to the character becomes S.
            XForm3 inverse, motion;
            inverse.setRigidInverse(current);
            mulXForm3(step, inverse, motion);
            if (!motion.isIdentityTransform()) {
                carryPose(blendStart_, motion);
                carryPose(blendEnd_, motion);
            }
        }
        // q and -q are the same rotation; equal signs make the interpolation take the shorter way
        // round.
        if (blendStart_.rotation.dot(blendEnd_.rotation) < 0.0f)
            blendEnd_.rotation.negate();
        ChMoverTransformLerp lerp;
        lerp.set(blendStart_, blendEnd_);
        QuatXForm pose;
        lerp.evaluate(t, pose);
        pose.rotation.toXForm3(step);
        step.row[3] = pose.position;
        break;
    }
    case kMvfOrientationBlend: {
        if (carry) {
            XForm3 inverse, turn;
            inverse.setTransposedRotation(current);
            // The turn made in this step, in the character's own frame. Applied to both ends, it
            // shifts the blend without changing the angle between them.
            mulXForm3Rotation(step, inverse, turn);
            if (!turn.isIdentity()) {
                Quat q;
                q.setFromXForm3(turn);
                quatMul(q, blendStart_.rotation, blendStart_.rotation);
                quatMul(q, blendEnd_.rotation, blendEnd_.rotation);
            }
        }
        if (blendStart_.rotation.dot(blendEnd_.rotation) < 0.0f)
            blendEnd_.rotation.negate();
        QuatSlerp slerp;
        slerp.set(blendStart_.rotation, blendEnd_.rotation);
        slerp.evaluate(t).toXForm3(step);
        break;
    }
    case kMvfPositionBlend: {
        if (carry) {
            const Point3 d = step.row[3] - current.row[3];
            if (!d.isNearlyZero()) {
                blendStart_.position = blendStart_.position + d;
                blendEnd_.position = blendEnd_.position + d;
            }
        }
        // From the end back to the start.
        step.row[3] = blendStart_.position + (blendEnd_.position - blendStart_.position) * v;
        break;
    }
    default:
        break;
    }
}

void ChMover::onSequenceStarted(ChTrackInst* track, float blendTime)
{
    if (!track || !track->getLayer() || !track->getAction())
        return;
    // The layer's current track is taken for the one being replaced, so this must run before the
    // layer switches to the new track. Without a replaced action nothing is aligned.
    const ChTrackInst* current = track->getLayer()->getCurrentTrack();
    const ChAction* replaced = current ? current->getAction() : nullptr;
    if (!replaced || !((replaced->flags & 0x02) || (track->getAction()->flags & 0x04)))
        return;
    QuatXForm start;
    track->getNodeXForm(0, start);
    XForm3 pose;
    start.rotation.toXForm3(pose);
    pose.row[3] = start.position;
    pose.row[3].w = 0.0f;
    alignWithSequence(pose, blendTime);
}

void ChMover::alignWithSequence(const XForm3& pose, float blendTime)
{
    if (!character_)
        return;
    XForm3 root;
    character_->getNodeWorldTransform(0, root);
    XForm3 start = pose;
    // The sequence's translation is unscaled while root is in world units, so the master scale has
    // to go in before the two are combined.
    start.row[3] = start.row[3] * character_->getMasterScale();
    XForm3 inverse, target;
    inverse.setRigidInverse(start);
    // Solves start x target = root: the new sequence's first frame then puts node 0 where it is
    // now. Without rotation and at scale 1, node 0 at y = 6 and a start at y = 1 place the
    // character at y = 5.
    mulXForm3(inverse, root, target);
    // Decided from the time as passed in, before it is raised below: an immediate alignment does
    // not carry the step's motion along.
    if (blendTime > 0.0f)
        flags_ |= kMvfCarryBlend;
    else
        flags_ &= ~kMvfCarryBlend;
    const float dt = stepTime();
    // startTransformBlend ignores a time of 0, so an immediate alignment becomes a blend of one
    // step.
    if (blendTime < dt)
        blendTime = dt;
    startTransformBlend(target, blendTime);
    // Has to follow startTransformBlend, which sets curve 1.
    blendRamp_.curve = 0;
}

float ChMover::probeGroundHeight(const Point3& point)
{
    // The ray starts one scaled vertical radius above the point, so ground somewhat higher than
    // the base is still found.
    const float raise = character_ ? character_->getMasterScale() * character_->getVerticalRadius() : 0.0f;
    const Point3 q(point.x, point.y, point.z + raise);
    // An exact repeat returns the stored height. A sweep in between replaces groundHeight_ but not
    // probePoint_, so the repeat then returns the sweep's height.
    if (q.x == probePoint_.x && q.y == probePoint_.y && q.z == probePoint_.z)
        return groundHeight_;
    // Set before the cast, so that without a spatial manager the result is no ground, an upright
    // normal and no object.
    groundHeight_ = kNoGround;
    groundNormal_.set(0.0f, 0.0f, 1.0f);
    groundNormal_.w = 0.0f;
    WorldObject* hit = nullptr;
    if (gSpatialDataMgr)
        gSpatialDataMgr->castRayDown(q, &hit, &groundHeight_, &groundNormal_, &groundContact_, kGroundSurface);
    groundObject_.set(hit);
    probePoint_ = q;
    return groundHeight_;
}

float ChMover::sweepGroundHeight(const Point3& point, float radius)
{
    const float raise = character_ ? character_->getMasterScale() * character_->getVerticalRadius() : 0.0f;
    const Point3 q(point.x, point.y, point.z + raise);
    if (!gSpatialDataMgr)
        return groundHeight_;
    SPSceneFilter filter;
    float distance = 0.0f;
    WorldObject* hit = nullptr;
    if (gSpatialDataMgr->sweepSphere(q, Point3(0.0f, 0.0f, -1.0f), radius, distance, nullptr, &groundNormal_,
                                     &groundContact_, &hit, kGroundReach, &filter, kGroundSurface, 0, false)
        && hit) {
        groundObject_.set(hit);
        // distance is how far the sphere's centre travelled, and the ground lies one radius below
        // it: from z = 2, a distance of 1.2 and a radius of 0.3 give 0.5. Without a hit the last
        // probe's height and object stand.
        groundHeight_ = q.z - distance - radius;
    }
    return groundHeight_;
}

WorldObject* ChMover::getGroundObject() const
{
    return static_cast<WorldObject*>(groundObject_.get());
}

Point3 ChMover::getVelObj() const
{
    // velocity_ is in world axes; without a character there is no frame to convert to, and it is
    // returned as it is.
    Point3 out = velocity_;
    if (character_)
        character_->worldToObjectVec(velocity_, out);
    return out;
}

void ChMover::setVelObj(const Point3& v)
{
    if (character_)
        character_->objectToWorldVec(v, velocity_);
    else
        velocity_ = v;
}
