// A two-bone IK: bends the chain base - joint - end (a leg, an arm) so that the end reaches
// a target point, within joint and base angle limits, smoothed over steps when asked; the
// end may be locked to an orientation, and sibling nodes of the joint turn with it. Its
// bones are the base, the joint, the end and the siblings; the pose tree applies it to
// each as the pose is composed, in node order, and it tells them apart by index.
#pragma once

#include "Framework/Point3.h"
#include "Framework/Quat.h"
#include "Framework/XForm3.h"
#include "character/ChProcAnim.h"

#include <cstdint>
#include <vector>

class Ch3PointIK : public ChProcAnim {
public:
    static ChTypeRecord sType;
    // Flags.
    static constexpr uint16_t kNegateJointAxis = 0x1;
    static constexpr uint16_t kEndLock = 0x2;
    static constexpr uint16_t kInitialised = 0x4;  // a whole pass has run
    static constexpr uint16_t kLimitHit = 0x8;     // by the last solve

    explicit Ch3PointIK(const ChTypeRecord* type = &sType) : ChProcAnim(type) { endOrientation_.setIdentity(); }

    // Base activate; end lock and initialised cleared.
    void activate(float blendTime) override;
    // The settings. A chain whose base, joint or end is missing or no skeleton node, is
    // not a chain (each below the one before), or has a bone of length 1e-6 or less is
    // inert: no bones.
    void init(CharacterBase* character, const ChProcAnimDef* def) override;
    // Frees the sibling arrays.
    void shutdown() override;
    // Base: solve and turn it; joint and siblings: their rotations; end: the end lock.
    // The pass is complete after the highest-numbered of its nodes.
    void apply(int node, XForm3& matrix) override;
    std::span<const int16_t> getBones() const override { return bones_; }

    // q eased towards identity by 1 - weight, then put before the matrix's rotation.
    void applyRotation(Quat q, XForm3& matrix) const;
    // The chain solved for a target in the base node's space.
    void solve(const Point3& target);

    // World space, as scripts set them.
    void setTargetPoint(const Point3& p) { target_ = p; }
    void setEndOrientation(const XForm3& m) { endOrientation_ = m; }
    void setEndLock(bool on);

    const Point3& getTargetPoint() const { return target_; }
    uint16_t getFlags() const { return flags_; }
    bool isInert() const { return bones_.empty(); }
    int getBaseNode() const { return baseNode_; }
    int getJointNode() const { return jointNode_; }
    int getEndNode() const { return endNode_; }
    int getOffsetAxis() const { return offsetAxis_; }
    int getJointAxis() const { return jointAxis_; }
    float getFirstLength() const { return l1_; }
    float getSecondLength() const { return l2_; }
    float getSmoothFactor() const { return smooth_; }
    float getEndSmoothFactor() const { return endSmooth_; }
    // The last solve's bend cosine (after its limits).
    float getBendCosine() const { return bend_; }
    const Quat& getSmoothedBase() const { return smoothedBase_; }
    const Quat& getSmoothedJoint() const { return smoothedJoint_; }
    const Quat& getSmoothedEnd() const { return smoothedEnd_; }
    const std::vector<int16_t>& getSiblingNodes() const { return siblingNodes_; }
    size_t getSiblingCapacity() const { return siblingNodes_.capacity(); }

private:
    // The rotation of `node` relative to `ancestor` in the pose being built.
    Quat rotationBelow(int node, int ancestor) const;
    void applyEnd(XForm3& matrix);
    void makeInert();

    XForm3 endOrientation_;
    Point3 target_{0.0f, 0.0f, 1.25f};
    Quat smoothedBase_, smoothedJoint_, smoothedEnd_;
    uint8_t offsetAxis_ = 0;
    uint8_t jointAxis_ = 2;
    uint16_t flags_ = 0;
    int16_t baseNode_ = -1, jointNode_ = -1, endNode_ = -1;
    int lastNode_ = -1;
    float l1_ = 0.0f, l2_ = 0.0f;
    float sumSquares_ = 0.0f;   // l1^2 + l2^2
    float inverse2l1l2_ = 0.0f; // 1 / (2 l1 l2)
    float smooth_ = 0.0f, endSmooth_ = 0.0f;
    float cosMinBase_ = 1.0f, cosMaxBase_ = -1.0f;
    float cosMinJoint_ = 1.0f, cosMaxJoint_ = -1.0f;
    float bend_ = 1.0f;
    std::vector<Quat> siblingRotations_;
    std::vector<int16_t> siblingNodes_;
    // Base, joint, end, then the siblings.
    std::vector<int16_t> bones_;
};
