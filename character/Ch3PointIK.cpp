/*
 * Bends a two-bone chain by the law of cosines and turns its nodes while the pose is composed.
 * init reads the settings and measures the bones in the bind pose; a chain it refuses keeps an
 * empty bone list, on which apply does nothing. At the base's turn apply solves for the whole step
 * and stores the rotations that the joint and siblings pick up at their later turns, so the base
 * has to come first. The end is corrected at its own turn, under the end lock.
 */
#include "character/Ch3PointIK.h"

#include "Framework/PropertyBook.h"
#include "World/WorldBase.h"
#include "character/ChDataRecords.h"
#include "character/ChProcAnimNodes.h"
#include "character/CharacterBase.h"

#include <algorithm>
#include <cmath>

ChTypeRecord Ch3PointIK::sType("Ch3PointIK", "ChProcAnim", &constructChTyped<Ch3PointIK>, sizeof(Ch3PointIK));

namespace {

Quat conjugate(const Quat& q)
{
    return Quat(-q.x, -q.y, -q.z, q.w);
}

// p followed by q.
Quat then(const Quat& p, const Quat& q)
{
    Quat out;
    return quatMul(p, q, out);
}

// From `from` along the shorter arc towards `to` by t.
Quat towards(const Quat& from, Quat to, float t)
{
    // q and -q are the same rotation; a negative dot would send the blend the longer way round.
    if (from.dot(to) < 0.0f)
        to.negate();
    QuatSlerp slerp;
    slerp.setFast(from, to);
    return slerp.evaluate(t);
}

Point3 unitAxis(int axis)
{
    return Point3(axis == 0 ? 1.0f : 0.0f, axis == 1 ? 1.0f : 0.0f, axis == 2 ? 1.0f : 0.0f);
}

// A unit vector perpendicular to v.
Point3 perpendicular(const Point3& v)
{
    // Near the x axis the cross product would almost vanish, so y takes over: v = (1, 0, 0) gives
    // (0, 0, 1).
    const Point3 other = std::fabs(v.x) < 0.9f ? Point3(1.0f, 0.0f, 0.0f) : Point3(0.0f, 1.0f, 0.0f);
    Point3 p = cross(v, other);
    const float l2 = p.length2();
    return l2 > 0.0f ? p * (1.0f / std::sqrt(l2)) : Point3(0.0f, 0.0f, 1.0f);
}

// A smoothing factor per sixtieth of a second as one per step: 0 for none.
float perStep(float s)
{
    // A factor of 0.9 stays 0.9 at a step of 1/60 s and becomes 0.81 at 1/30 s. init is the
    // caller, so the step time of that moment holds until the next init.
    const float step = gWorld ? gWorld->getStepTime() : 0.0f;
    return s > 0.0f ? std::pow(s, 60.0f * step) : 0.0f;
}

} // namespace

void Ch3PointIK::activate(float blendTime)
{
    ChProcAnim::activate(blendTime);
    // Without the initialised flag the first pass takes its rotations unsmoothed instead of easing
    // from an earlier run. The end lock has to be set again after each activation.
    flags_ &= uint16_t(~(kEndLock | kInitialised));
}

void Ch3PointIK::setEndLock(bool on)
{
    if (on)
        flags_ |= kEndLock;
    else
        flags_ &= uint16_t(~kEndLock);
}

void Ch3PointIK::makeInert()
{
    bones_.clear();
    siblingNodes_.clear();
    siblingRotations_.clear();
    lastNode_ = -1;
}

void Ch3PointIK::init(CharacterBase* character, const ChProcAnimDef* def)
{
    ChProcAnim::init(character, def);
    const PropertySet* set = def ? def->set : nullptr;
    endOrientation_.setIdentity();
    target_.set(0.0f, 0.0f, 1.25f);
    smoothedBase_ = smoothedJoint_ = smoothedEnd_ = Quat();
    bend_ = 1.0f;
    // Ahead of the checks below, so that their early returns leave the chain inert even if an
    // earlier init succeeded.
    makeInert();
    int offsetAxis = 0, jointAxis = 2;
    flags_ = 0;
    smooth_ = endSmooth_ = 0.0f;
    cosMinBase_ = cosMinJoint_ = 1.0f;
    cosMaxBase_ = cosMaxJoint_ = -1.0f;
    if (set) {
        offsetAxis = set->getIntProp("OffsetAxis", 0);
        jointAxis = set->getIntProp("JointAxis", 2);
        if (set->getIntProp("NegateJointAxis", 0) != 0)
            flags_ |= kNegateJointAxis;
        smooth_ = perStep(set->getFloatProp("SmoothFactor", 0.0f));
        endSmooth_ = perStep(set->getFloatProp("EndSmoothFactor", 0.0f));
        // Cosines fall as angles grow, so the minimum angle is the upper bound and the maximum
        // angle the lower.
        cosMinBase_ = set->getFloatProp("CosMinBaseAngle", 1.0f);
        cosMaxBase_ = set->getFloatProp("CosMaxBaseAngle", -1.0f);
        cosMinJoint_ = set->getFloatProp("CosMinJointAngle", 1.0f);
        cosMaxJoint_ = set->getFloatProp("CosMaxJointAngle", -1.0f);
    }
    // The axes index components.
    offsetAxis_ = uint8_t(offsetAxis >= 0 && offsetAxis <= 2 ? offsetAxis : 0);
    jointAxis_ = uint8_t(jointAxis >= 0 && jointAxis <= 2 ? jointAxis : 2);

    const ChProcAnimNodes nodes(character);
    const int base = nodes.findSkeletonNode(set, "BaseNode");
    const int joint = nodes.findSkeletonNode(set, "JointNode");
    const int end = nodes.findSkeletonNode(set, "EndNode");
    baseNode_ = int16_t(base);
    jointNode_ = int16_t(joint);
    endNode_ = int16_t(end);
    if (base < 0 || joint < 0 || end < 0 || !nodes.isBelow(joint, base) || !nodes.isBelow(end, joint))
        return;
    l1_ = (nodes.bindPosition(joint) - nodes.bindPosition(base)).length();
    l2_ = (nodes.bindPosition(end) - nodes.bindPosition(joint)).length();
    // 1 / (2 l1 l2) would be infinite.
    if (!(l1_ > 1e-6f) || !(l2_ > 1e-6f))
        return;
    sumSquares_ = l1_ * l1_ + l2_ * l2_;
    inverse2l1l2_ = 1.0f / (2.0f * l1_ * l2_);

    const PropertySet* siblings = set ? set->getPropertySet("SiblingNodes") : nullptr;
    const int listed = siblings ? siblings->getNumEntries() : 0;
    const size_t capacity = (size_t(listed) + 3) & ~size_t(3);
    siblingNodes_.reserve(capacity);
    siblingRotations_.reserve(capacity);
    for (int i = 0; i < listed; ++i) {
        // A node listed twice is kept once: apply turns a node for each matching entry and would
        // rotate it twice.
        const int node = nodes.findSkeletonNode(PropertySet::stringOf(siblings->getEntry(i), nullptr));
        // Unknown names, nodes of the chain and nodes outside the base are skipped.
        if (node < 0 || node == base || node == joint || node == end || !nodes.isBelow(node, base) ||
            std::find(siblingNodes_.begin(), siblingNodes_.end(), int16_t(node)) != siblingNodes_.end())
            continue;
        siblingNodes_.push_back(int16_t(node));
        siblingRotations_.push_back(Quat());
    }
    bones_.reserve(3 + siblingNodes_.size());
    bones_ = {int16_t(base), int16_t(joint), int16_t(end)};
    bones_.insert(bones_.end(), siblingNodes_.begin(), siblingNodes_.end());
    // Nodes arrive in ascending order, so with the chain at 10, 11, 12 and a sibling at 15 the
    // pass closes at 15.
    lastNode_ = *std::max_element(bones_.begin(), bones_.end());
}

void Ch3PointIK::shutdown()
{
    // The bones stay as they are: the pose tree detaches by them.
    siblingNodes_ = {};
    siblingRotations_ = {};
}

void Ch3PointIK::applyRotation(Quat q, XForm3& matrix) const
{
    // q is a copy: the weight stays out of the stored rotations, which smoothing continues from.
    const float weight = weight_.value;
    if (weight != 1.0f)
        q.slerpToIdentity(1.0f - weight);
    XForm3 r;
    q.toXForm3(r);
    mulXForm3Rotation(r, matrix, matrix);
}

Quat Ch3PointIK::rotationBelow(int node, int ancestor) const
{
    return ChProcAnimNodes(character_).rotationBelow(node, ancestor);
}

void Ch3PointIK::solve(const Point3& t)
{
    const float t2 = t.length2();
    // A target of no meaning leaves the last solve standing.
    if (!std::isfinite(t2))
        return;
    flags_ &= uint16_t(~kLimitHit);
    // The cosine of the angle between the bones' directions: 1 is straight, -1 folded back. Bones
    // of 0.5 and 0.4 with a target 0.7 away give (0.49 - 0.41) * 2.5 = 0.2, a bend of about 78
    // degrees.
    float f = (t2 - sumSquares_) * inverse2l1l2_;
    if (f > cosMinJoint_) {
        f = cosMinJoint_;
        flags_ |= kLimitHit;
    }
    if (f < cosMaxJoint_) {
        f = cosMaxJoint_;
        flags_ |= kLimitHit;
    }
    // Limits set beyond a cosine's range still give a rotation.
    f = std::clamp(f, -1.0f, 1.0f);
    bend_ = f;

    // Half-angle form straight from the cosine: f = -0.5, a bend of 120 degrees, gives w = 0.5 and
    // an axis part of 0.866.
    Quat joint(0.0f, 0.0f, 0.0f, std::sqrt((1.0f + f) * 0.5f));
    float bendComponent = std::sqrt((1.0f - f) * 0.5f);
    if (flags_ & kNegateJointAxis)
        bendComponent = -bendComponent;
    (jointAxis_ == 0 ? joint.x : jointAxis_ == 1 ? joint.y : joint.z) = bendComponent;

    // Both bones are taken to lie along the offset axis, which makes e the end's place in the
    // base's space before the base turns. The joint axis has to be another one, or the bend would
    // not move the end.
    const Point3 a = unitAxis(offsetAxis_);
    XForm3 bendMatrix;
    joint.toXForm3(bendMatrix);
    Point3 secondBone;
    bendMatrix.mulVec(a * l2_, secondBone);
    Point3 e = a * l1_ + secondBone;

    Quat base;
    if (t2 > 1e-6f) {
        const float tLength = std::sqrt(t2);
        // Within the joint limits e is as long as the target is far. At a limit it is not: bones
        // of 1 and 1 with a target at 3 give an e of length 2, so e is divided by its own length
        // and the chain points at the target without reaching it.
        if (!(flags_ & kLimitHit)) {
            e = e * (1.0f / tLength);
        } else {
            const float e2 = e.length2();
            e = e2 > 1e-12f ? e * (1.0f / std::sqrt(e2)) : a;
        }
        const Point3 tn = t * (1.0f / tLength);
        Point3 axis = cross(e, tn);
        const float c = std::clamp(std::clamp(dotVectors(e, tn), cosMaxBase_, cosMinBase_), -1.0f, 1.0f);
        // Opposite directions give no axis, yet need a half turn, about any perpendicular. For
        // equal directions the near-zero axis stays and adds next to no turn.
        const float axisLength2 = axis.length2();
        if (axisLength2 > 1e-12f)
            axis = axis * (1.0f / std::sqrt(axisLength2));
        else if (c <= 0.0f)
            axis = perpendicular(e);
        const float s = std::sqrt((1.0f - c) * 0.5f);
        base = Quat(axis.x * s, axis.y * s, axis.z * s, std::sqrt((1.0f + c) * 0.5f));
    }

    // The joint's turn is put before its own rotation in the pose.
    const Quat rest = rotationBelow(jointNode_, baseNode_);
    // On the joint's pose matrix the inverse cancels the animated rotation relative to the base,
    // so at full weight the solved bend replaces it.
    joint = then(joint, conjugate(rest));

    if (smooth_ > 0.0f && (flags_ & kInitialised)) {
        smoothedBase_ = towards(smoothedBase_, base, 1.0f - smooth_);
        smoothedJoint_ = towards(smoothedJoint_, joint, 1.0f - smooth_);
    } else {
        smoothedBase_ = base;
        smoothedJoint_ = joint;
    }

    // Each sibling turns with the joint: the joint's change carried into its own frame.
    for (size_t i = 0; i < siblingNodes_.size(); ++i) {
        const Quat own = rotationBelow(siblingNodes_[i], baseNode_);
        const Quat relative = then(own, conjugate(rest));
        // Put before own, this leaves the sibling's offset from the joint followed by the joint's
        // new rotation. It uses the smoothed joint, so the two move together.
        siblingRotations_[i] = then(then(then(relative, smoothedJoint_), rest), conjugate(own));
    }
}

void Ch3PointIK::applyEnd(XForm3& matrix)
{
    // The end orientation is a world one: carried into model space.
    Quat world, character, current;
    world.setFromXForm3(endOrientation_);
    character.setFromXForm3(character_->getTransform());
    current.setFromXForm3(matrix);
    const Quat desired = then(world, conjugate(character));
    // The difference is smoothed, not the orientation, so a lock set in mid-run eases in from the
    // last stored correction.
    const Quat correction = then(desired, conjugate(current));
    if (endSmooth_ > 0.0f && (flags_ & kInitialised))
        smoothedEnd_ = towards(smoothedEnd_, correction, 1.0f - endSmooth_);
    else
        smoothedEnd_ = correction;
    applyRotation(smoothedEnd_, matrix);
}

void Ch3PointIK::apply(int node, XForm3& matrix)
{
    if (bones_.empty() || !character_)
        return;
    if (node == baseNode_) {
        Point3 model, local;
        character_->worldToModel(target_, model);
        matrix.mulInversePoint(model, local);
        solve(local);
        applyRotation(smoothedBase_, matrix);
    } else if (node == jointNode_) {
        applyRotation(smoothedJoint_, matrix);
    } else if (node == endNode_) {
        if (flags_ & kEndLock)
            applyEnd(matrix);
    } else {
        for (size_t i = 0; i < siblingNodes_.size(); ++i)
            if (siblingNodes_[i] == node)
                applyRotation(siblingRotations_[i], matrix);
    }
    // Set at the base already, the flag would make the end ease from an old correction in the
    // first pass.
    if (node == lastNode_)
        flags_ |= kInitialised;
}
