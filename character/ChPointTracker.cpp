/*
 * Turns the lever node's matrix while the pose is composed, so that the aim node's axis points at
 * a target. apply records the incoming matrix, brings the target into model space, lets aimAt set
 * the target angles, moves the current angles a limited step towards them and multiplies the
 * weighted turn into the matrix. Angles are measured from lever_, the matrix before this turn, so
 * canTrack needs one apply to have run. update has to run between steps to drop the cached
 * aim-in-lever transform, which otherwise stays that of an older pose.
 */
#include "character/ChPointTracker.h"

#include "Framework/PropertyBook.h"
#include "World/WorldBase.h"
#include "World/WorldObject.h"
#include "character/ChControllerBase.h"
#include "character/ChData.h"
#include "character/ChDataRecords.h"
#include "character/ChMath.h"
#include "character/ChProcAnimNodes.h"
#include "character/ChXFormTreeInst.h"
#include "character/CharacterBase.h"

#include <cmath>

ChTypeRecord ChPointTracker::sType("ChPointTracker", "ChYawPitchAnim", &constructChTyped<ChPointTracker>,
                                   sizeof(ChPointTracker));

namespace {

float stepLength()
{
    return gWorld ? gWorld->getStepTime() : 0.0f;
}

// The rotation part of `m` followed by `r`; the position row stays.
void rotateAfter(XForm3& m, const XForm3& r)
{
    mulXForm3Rotation(m, r, m);
}

} // namespace

void ChPointTracker::activate(float blendTime)
{
    ChYawPitchAnim::activate(blendTime);
    yaw_ = pitch_ = twist_ = 0.0f;
    yawTarget_ = pitchTarget_ = twistTarget_ = 0.0f;
}

void ChPointTracker::init(CharacterBase* character, const ChProcAnimDef* def)
{
    ChYawPitchAnim::init(character, def);
    const PropertySet* set = def ? def->set : nullptr;
    aimInLever_.setIdentity();
    lever_.setIdentity();
    yaw_ = pitch_ = twist_ = yawTarget_ = pitchTarget_ = twistTarget_ = 0.0f;
    smoothing_ = 0.9f;
    defTarget_.set(0.0f, 100.0f, 80.0f);
    mode_ = kTrackDefault;
    aimAxis_ = 0;
    twistAxis_ = 2;
    flags_ = 0;
    maxAvoidDist_ = minAvoidDist_ = 0.0f;
    // In radians a second; this default is 4 pi, which at sixty steps a second limits a step to
    // about 0.209.
    float rate = 12.566371f;
    if (set) {
        defTarget_.set(set->getFloatProp("DefTargetPosX", 0.0f), set->getFloatProp("DefTargetPosY", 100.0f),
                       set->getFloatProp("DefTargetPosZ", 80.0f));
        mode_ = set->getIntProp("DefTrackerMode", kTrackDefault);
        aimAxis_ = set->getIntProp("AimAxis", 0);
        twistAxis_ = set->getIntProp("UserPitchAxis", 2);
        // Only the settings' bits: a stored "applied" bit would read a lever never set.
        flags_ = uint32_t(set->getIntProp("Flags", 0)) & (kPreferTarget | kDecayWhenClamped);
        rate = set->getFloatProp("MaxAngleRate", rate);
        maxAvoidDist_ = set->getFloatProp("MaxTargetAvoidDist", 0.0f);
        minAvoidDist_ = set->getFloatProp("MinTargetAvoidDist", 0.0f);
    }
    // The axis indexes a row.
    if (aimAxis_ < 0 || aimAxis_ > 2)
        aimAxis_ = 0;
    maxAngleStep_ = rate * stepLength();
    const ChProcAnimNodes nodes(character);
    leverNode_ = int16_t(nodes.findSkeletonNode(set, "LeverNode"));
    aimNode_ = -1;
    // The aim node counts when the lever is a real ancestor, since aimInLeverSpace climbs from it
    // to the lever; otherwise -1 makes the lever aim itself.
    if (leverNode_ >= 0) {
        const int aim = nodes.findBone(set, "AimNode");
        if (aim != leverNode_ && nodes.isBelow(aim, leverNode_))
            aimNode_ = int16_t(aim);
    }
}

std::span<const int16_t> ChPointTracker::getBones() const
{
    return leverNode_ >= 0 ? std::span<const int16_t>(&leverNode_, 1) : std::span<const int16_t>();
}

void ChPointTracker::update()
{
    ChYawPitchAnim::update();
    flags_ &= ~kLeverCached;
}

void ChPointTracker::trackPos(const Point3& world)
{
    defTarget_ = world;
    mode_ = kTrackDefault;
}

void ChPointTracker::setAutoTarget(bool on)
{
    if (on)
        flags_ |= kPreferTarget;
    else
        flags_ &= ~kPreferTarget;
}

void ChPointTracker::setSmoothness(float s)
{
    // Taking s per sixtieth of a second keeps the speed equal at other step lengths: s = 0.9 at
    // thirty steps a second gives 0.9^2 = 0.81.
    smoothing_ = std::pow(s, 60.0f * stepLength());
}

// The lever's chain ------------------------------------------------------------------------

void ChPointTracker::aimInLeverSpace(XForm3& out) const
{
    out.setIdentity();
    if (aimNode_ < 0 || !character_)
        return;
    const ChProcAnimNodes nodes(character_);
    nodes.localMatrix(aimNode_, out);
    // The chain was checked at init to reach the lever; the bound guards a changed tree.
    int k = nodes.parentOf(aimNode_);
    // Transforms are gathered from the aim node upwards, leaving out the lever itself: with lever
    // 3, node 4 and aim node 5, out is local 5 followed by local 4.
    for (int guard = nodes.count(); k >= 0 && k != leverNode_ && guard > 0; --guard) {
        XForm3 local;
        nodes.localMatrix(k, local);
        mulXForm3(out, local, out);
        k = nodes.parentOf(k);
    }
}

void ChPointTracker::updateLeverCache()
{
    if (flags_ & kLeverCached)
        return;
    aimInLeverSpace(aimInLever_);
    flags_ |= kLeverCached;
}

void ChPointTracker::aimNodeMatrix(XForm3& out)
{
    // Without an aim node the lever aims itself.
    if (aimNode_ < 0) {
        out = lever_;
        return;
    }
    updateLeverCache();
    mulXForm3(aimInLever_, lever_, out);
}

// Targets -------------------------------------------------------------------------------------

void ChPointTracker::clampTargets()
{
    flags_ &= ~(kYawClamped | kPitchClamped);
    const ChYawPitchInput& in = input_;
    if (clampValue(yawTarget_, in.maxAbsYaw, -in.maxAbsYaw))
        flags_ |= kYawClamped;
    const bool pitch = clampValue(pitchTarget_, in.maxPitch, in.minPitch);
    // Twist shares the pitch limits because apply receives the steering input's pitch in it.
    const bool twist = clampValue(twistTarget_, in.maxPitch, in.minPitch);
    if (pitch || twist)
        flags_ |= kPitchClamped;
}

bool ChPointTracker::aimOffsets(const Point3& target, const XForm3& aim, const XForm3& lever, float& yaw,
                                float& pitch) const
{
    const Point3& a = aim.row[aimAxis_];
    const Point3 d = aim.row[3] - lever.row[3];
    const float d2 = d.length2();
    Point3 direction;
    if (d2 <= 1e-6f) {
        direction = a;
    } else {
        const float length = std::sqrt(d2);
        const Point3 n = d * (1.0f / length);
        const float l = -dotVectors(n, a);
        if (std::fabs(l - 1.0f) < 0.001f) {
            direction = a * -1.0f;
        } else if (std::fabs(l + 1.0f) < 0.001f) {
            direction = a;
        } else {
            // The point of the aim ray L + s a at the target's distance r from the lever:
            // s^2 + 2 s (d . a) + |d|^2 - r^2 = 0, the far root.
            const float r2 = (target - lever.row[3]).length2();
            const float da = dotVectors(d, a);
            // With |d| = 3 at right angles to a and r = 5, the discriminant is 16, s is 4 and the
            // direction runs 4 along a and 3 along d. With r = 2 it is -5: the ray comes no nearer
            // than 3.
            const float discriminant = da * da - (d2 - r2);
            if (discriminant < 0.0f) {
                yaw = pitch = 0.0f;
                return false;
            }
            const float s = -da + std::sqrt(discriminant);
            direction = d + a * s;
        }
    }
    directionToYawPitch(direction, yaw, pitch);
    return true;
}

void ChPointTracker::aimAt(const Point3& target)
{
    XForm3 aim;
    aimNodeMatrix(aim);
    float offsetYaw = 0.0f, offsetPitch = 0.0f;
    aimOffsets(target, aim, lever_, offsetYaw, offsetPitch);
    directionToYawPitch(target - lever_.row[3], yawTarget_, pitchTarget_);
    // The aim ray already deviates by the offsets, so the lever has to turn by the remainder; when
    // aimOffsets fails they are 0 and the lever itself faces the target.
    yawTarget_ -= offsetYaw;
    pitchTarget_ -= offsetPitch;
    // A target close to the aim node does not pitch the lever.
    const float distance2 = (target - aim.row[3]).length2();
    if (maxAvoidDist_ * maxAvoidDist_ > distance2)
        pitchTarget_ *= linearStep(minAvoidDist_, maxAvoidDist_, std::sqrt(distance2));
    // Wrapping must precede the clamp: 170 degrees less an offset of -30 is 200, which wraps to
    // -160 and is held at the negative limit, the shorter way round.
    yawTarget_ = wrapAngle(yawTarget_);
    clampTargets();
}

// Finds the angles as aimAt does, but without easing the pitch for near targets, and leaves the
// targets and clamp flags alone, so asking does not disturb the tracking. Factor 0.5 with a yaw
// limit of 1.2 accepts up to 0.6.
bool ChPointTracker::canTrack(const Point3& point, float factor)
{
    // lever_ is an identity until apply has stored a matrix, so angles taken earlier would mean
    // nothing.
    if (!(flags_ & kApplied) || !character_)
        return false;
    Point3 target;
    character_->worldToModel(point, target);
    XForm3 aim;
    aimNodeMatrix(aim);
    float offsetYaw = 0.0f, offsetPitch = 0.0f, yaw = 0.0f, pitch = 0.0f;
    aimOffsets(target, aim, lever_, offsetYaw, offsetPitch);
    directionToYawPitch(target - lever_.row[3], yaw, pitch);
    yaw = wrapAngle(yaw - offsetYaw);
    pitch -= offsetPitch;
    const ChYawPitchInput& in = input_;
    return std::fabs(yaw) <= in.maxAbsYaw * factor && pitch >= in.minPitch * factor &&
           pitch <= in.maxPitch * factor;
}

// The step ------------------------------------------------------------------------------------

void ChPointTracker::stepAngle(float& current, float target) const
{
    float d = target - current;
    // The short way round: from 3.0 to -3.0, d is -6.0, corrected to about 0.283, so the angle
    // crosses pi.
    if (d > kPi)
        d -= kTwoPi;
    else if (d < -kPi)
        d += kTwoPi;
    // With smoothing 0.9 a step covers a tenth of the gap; a preferred target halves that to 0.45,
    // covering 55 percent, before the rate limit.
    float c = smoothing_;
    if ((flags_ & kPreferTarget) && character_ && character_->getTarget())
        c *= 0.5f;
    float step = d * (1.0f - c);
    if (step > maxAngleStep_)
        step = maxAngleStep_;
    else if (step < -maxAngleStep_)
        step = -maxAngleStep_;
    current = wrapAngle(current + step);
}

void ChPointTracker::apply(int node, XForm3& matrix)
{
    if (node != leverNode_ || leverNode_ < 0 || !character_)
        return;
    lever_ = matrix;
    // Cleared first because the steered branch alone aims a twist; in the other modes an old twist
    // runs back towards 0.
    twistTarget_ = 0.0f;
    flags_ |= kApplied;
    WorldObject* target = mode_ == kTrackDefault ? nullptr : character_->getTarget();
    const bool steered = mode_ == kTrackSteered && !((flags_ & kPreferTarget) && target);
    Point3 at;
    if (mode_ == kTrackDefault) {
        character_->worldToModel(defTarget_, at);
        aimAt(at);
    } else if ((mode_ == kTrackTarget || mode_ == kTrackSteered) && !steered) {
        if (target) {
            Point3 centre;
            target->getCentre(centre);
            character_->worldToModel(centre, at);
            aimAt(at);
        } else {
            yawTarget_ = pitchTarget_ = 0.0f;
        }
    } else if (steered) {
        yawTarget_ = 0.0f;
        if (ChControllerBase* controller = character_->getActiveController()) {
            // The input's pitch goes to the twist, not to pitch_, so steering tilts the lever
            // about twistAxis_.
            controller->getAnalogInput(input_, &yawTarget_, &twistTarget_);
            clampTargets();
        }
        pitchTarget_ = 0.0f;
    } else {
        // A mode of no meaning aims nowhere.
        yawTarget_ = pitchTarget_ = 0.0f;
    }
    if ((flags_ & kYawClamped) && (flags_ & kDecayWhenClamped)) {
        // Beyond the yaw limit the angles ease back towards rest instead of waiting at the limit:
        // yaw 1.0 aims at 0.9, and smoothing 0.9 moves it to 0.99.
        yawTarget_ = yaw_ * 0.9f;
        pitchTarget_ = pitch_ * 0.9f;
    }
    stepAngle(yaw_, yawTarget_);
    stepAngle(pitch_, pitchTarget_);
    stepAngle(twist_, twistTarget_);

    const float b = weight_.value * twist_;
    if (std::fabs(b) > 0.001f) {
        XForm3 twist;
        twist.setIdentity();
        twist.setRotationAxis(twistAxis_, -b);
        // A turn about the node's own axis: before its rotation.
        mulXForm3Rotation(twist, matrix, matrix);
    }
    XForm3 turn;
    turn.setIdentity();
    // The weight scales the angles rather than mixing matrices, so yaw 0.8 at half weight is a
    // true turn of 0.4.
    turn.setYawPitch(weight_.value * yaw_, weight_.value * pitch_);
    rotateAfter(matrix, turn);
}
