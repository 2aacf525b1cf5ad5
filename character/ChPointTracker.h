// A point tracker: turns a lever node (a head, a neck, a gun mount) so that an aim node
// below it looks at a target: a fixed point, the character's target object, or where the
// controller steers it. Yaw, pitch and a twist step towards their targets once a step,
// smoothed and limited in rate, within the yaw and pitch limits of its settings, and are
// applied to the lever's matrix scaled by the weight.
#pragma once

#include "Framework/XForm3.h"
#include "character/ChYawPitchAnim.h"

#include <cstdint>

class ChPointTracker : public ChYawPitchAnim {
public:
    static ChTypeRecord sType;
    // Flags.
    static constexpr uint32_t kYawClamped = 0x01;
    static constexpr uint32_t kPitchClamped = 0x02;     // pitch or twist
    static constexpr uint32_t kPreferTarget = 0x04;     // from "Flags": the character's target, tracked faster
    static constexpr uint32_t kLeverCached = 0x08;      // the aim-in-lever transform is this step's
    static constexpr uint32_t kApplied = 0x10;          // apply has run
    static constexpr uint32_t kDecayWhenClamped = 0x20; // from "Flags"
    // Modes.
    static constexpr int kTrackDefault = 0, kTrackTarget = 1, kTrackSteered = 2;

    explicit ChPointTracker(const ChTypeRecord* type = &sType) : ChYawPitchAnim(type) { aimInLever_.setIdentity(); lever_.setIdentity(); }

    // Base activate; angles and targets 0.
    void activate(float blendTime) override;
    // The settings; the lever a skeleton node, the aim node a bone below it. Without a
    // lever the part is inert: no bones, never tracking.
    void init(CharacterBase* character, const ChProcAnimDef* def) override;
    // The lever's matrix as composed: the targets by mode, the angles stepped, the twist
    // and the yaw and pitch applied by the weight.
    void apply(int node, XForm3& matrix) override;
    // Base update; the aim-in-lever transform is due again.
    void update() override;
    std::span<const int16_t> getBones() const override;

    // Whether the world point lies within the limits scaled by the factor, as seen from
    // the lever of the last apply; false before the first.
    bool canTrack(const Point3& point, float factor);

    // Aims at a world point from now on (mode 0 with it as the default target).
    void trackPos(const Point3& world);
    void setTrackerMode(int mode) { mode_ = mode; }
    // Flag bit 2.
    void setAutoTarget(bool on);
    // Smoothing per sixtieth of a second: s^(60 x step length) per step.
    void setSmoothness(float s);

    // The steps, open for the tests.
    void aimAt(const Point3& target);
    void clampTargets();
    // The yaw and pitch the aim ray already has from the lever's position, towards a point
    // at the target's distance; false (offsets 0) when the ray never gets that far.
    bool aimOffsets(const Point3& target, const XForm3& aim, const XForm3& lever, float& yaw, float& pitch) const;
    void aimInLeverSpace(XForm3& out) const;
    void updateLeverCache();

    int getLeverNode() const { return leverNode_; }
    int getAimNode() const { return aimNode_; }
    int getAimAxis() const { return aimAxis_; }
    int getMode() const { return mode_; }
    uint32_t getFlags() const { return flags_; }
    float getYaw() const { return yaw_; }
    float getPitch() const { return pitch_; }
    float getTwist() const { return twist_; }
    float getYawTarget() const { return yawTarget_; }
    float getPitchTarget() const { return pitchTarget_; }
    float getTwistTarget() const { return twistTarget_; }
    float getMaxAngleStep() const { return maxAngleStep_; }
    float getSmoothing() const { return smoothing_; }
    const Point3& getDefaultTarget() const { return defTarget_; }

private:
    void stepAngle(float& current, float target) const;
    // The aim node's matrix for the lever matrix of this apply.
    void aimNodeMatrix(XForm3& out);
    void localMatrix(int node, XForm3& out) const;
    int parentOf(int node) const;

    XForm3 aimInLever_;
    XForm3 lever_;
    Point3 defTarget_{0.0f, 100.0f, 80.0f};
    int mode_ = kTrackDefault;
    int16_t leverNode_ = -1;
    int16_t aimNode_ = -1;
    int aimAxis_ = 0;
    int twistAxis_ = 2;
    uint32_t flags_ = 0;
    float maxAngleStep_ = 0.0f;
    float yaw_ = 0.0f, pitch_ = 0.0f, twist_ = 0.0f;
    float yawTarget_ = 0.0f, pitchTarget_ = 0.0f, twistTarget_ = 0.0f;
    float maxAvoidDist_ = 0.0f, minAvoidDist_ = 0.0f;
    float smoothing_ = 0.9f;
};
