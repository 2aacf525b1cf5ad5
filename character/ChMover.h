// Moves the character once a step: the step's root motion and the mover's own velocity in,
// the character's next transform out. The mover holds the three movement modes in place
// (ground, airborne, link), one of them or none current; around the current mode's move it
// gives the script its "onMove", turns the character toward its target, runs the blends of
// position and orientation, runs the mode's collision passes and writes the step transform
// back. It also answers the ground probes of the modes and of the character, caching the
// ray's answer per query point until the next update. Main thread only.
#pragma once

#include "Framework/Point3.h"
#include "Framework/Quat.h"
#include "Framework/XForm3.h"
#include "World/TypedObject.h"
#include "World/WTriangleCache.h"
#include "character/ChAirborneMode.h"
#include "character/ChBlendValue.h"
#include "character/ChGroundMode.h"
#include "character/ChLinkMode.h"
#include "character/ChTypedObj.h"

#include <cstdint>

class CharacterBase;
class ChMoverMode;
class ChTrackInst;
class WorldObject;

// Mover flags.
inline constexpr uint32_t kMvfPositionBlend = 0x1;
inline constexpr uint32_t kMvfOrientationBlend = 0x2;  // with 0x1: the full-transform blend
inline constexpr uint32_t kMvfFaceAhead = 0x4;         // turn toward a target ahead (local y > 0)
inline constexpr uint32_t kMvfFaceBehind = 0x8;        // ... and behind (local y < 0)
inline constexpr uint32_t kMvfPushPending = 0x10;
inline constexpr uint32_t kMvfUserVelocity = 0x20;
inline constexpr uint32_t kMvfCarryBlend = 0x40;       // blend ends travel with the step's own motion
inline constexpr uint32_t kMvfAccelCap = 0x80;         // no acceleration at maxAccelUserVel
inline constexpr uint32_t kMvfNoSceneSlide = 0x100;

class ChMover : public ChTypedObj {
public:
    static constexpr uint32_t kPushPending = kMvfPushPending;
    static constexpr float kNoGround = -10000.0f;
    static ChTypeRecord sType;
    explicit ChMover(const ChTypeRecord* type = &sType);

    // 1. The ground mode: the mode a character walks in and a link falls back to.
    virtual ChMoverMode* getDefaultMode() const;
    // 2. Empties the mode list and appends the ground, airborne and link modes.
    virtual void reset();
    // 3. Binds the character, resets the list, attaches every mode (first to last), makes
    //    the default mode current and sets up the triangle cache (8, 8, 32, 1.2, 2.0).
    virtual void init(CharacterBase* character);
    // 4. No mode current, every mode detached (last to first), the triangle cache freed.
    virtual void shutdown();
    // 5. The step: user velocity, the push, "onMove" and the current mode's move, facing,
    //    the blend, the mode's collision passes; the transform written back (the character
    //    told, with the mover as the source) and the probe cache cleared.
    virtual void update(const XForm3& rootMotion);
    // 6. A layer started a track: when the track it replaces has an action of flags bit
    //    0x02, or the new action has 0x04, the character blends over the blend time to where
    //    the new sequence's starting root pose meets the root node as it is now.
    virtual void onSequenceStarted(ChTrackInst* track, float blendTime);
    // 7. Nothing when the mode is current already or is not one of this mover's; else the
    //    old mode leaves contact, the new one becomes current and is reset. Null leaves the
    //    character without a mode.
    virtual void setMode(ChMoverMode* mode);

    // The mode list: appended at the end (once), first to last through the modes' links.
    void appendMode(ChMoverMode* mode);
    ChMoverMode* getFirstMode() const { return firstMode_; }
    ChMoverMode* getLastMode() const { return lastMode_; }
    bool hasMode(const ChMoverMode* mode) const;

    // The link mode becomes current and follows the object (node) or the fixed transform;
    // unlink lets the current mode forget its contact and returns to the default mode.
    void linkTo(WorldObject* object, int objectNode, int ownNode, float blendTime, const XForm3* offset);
    void linkToTransform(const XForm3& transform, float blendTime);
    void unlink();

    // Turning toward the target: the direction (character frame) the target should lie
    // along and its yaw atan2(x, y); the share of the remaining angle not turned per step.
    void setTargetDir(const Point3& direction);
    const Point3& getTargetDir() const { return targetDirection_; }
    float getTargetYaw() const { return targetYaw_; }
    void setTargetSmooth(float smoothing) { targetSmoothing_ = smoothing; }
    float getTargetSmooth() const { return targetSmoothing_; }

    // Blends of the step transform over a smoothstep ramp from 1 to 0. A time <= 0 starts
    // nothing (a running blend goes on). The direction blend turns from the character's
    // orientation to the target's; the position blend shows the character at the point and
    // glides it back to where it stood; the transform blend takes both to the target.
    void startBlendRamp(float time);
    void startDirBlend(const XForm3& target, float time);
    void startPositionBlend(const Point3& point, float time);
    void startTransformBlend(const XForm3& target, float time);
    // The direction blend toward the upright frame facing the horizontal part of the
    // direction; ignored when that part's squared length is below 0.001.
    void setBlendDir(const Point3& direction, float time);
    void setBlendPos(const Point3& point, float time) { startPositionBlend(point, time); }
    // Lines the character up with a starting sequence whose node-0 pose is `pose`: the
    // transform blend to rigid inverse(pose, its translation times the master scale) x
    // node 0's world transform, carried with the character's motion when the time is above
    // 0, over at least one step, on a linear ramp.
    void alignWithSequence(const XForm3& pose, float blendTime);
    const ChBlendValue& getBlendRamp() const { return blendRamp_; }
    const QuatXForm& getBlendStart() const { return blendStart_; }
    const QuatXForm& getBlendEnd() const { return blendEnd_; }

    // The ground height under the point raised by the character's scaled vertical radius:
    // one downward ray a query point until the next update (-10000 when it hits nothing),
    // filling the normal, the contact word and the ground object.
    float probeGroundHeight(const Point3& point);
    // A sphere of radius r swept down from the same raised point; on a hit the ground
    // height is that of the sphere's lowest point. The stored height either way; the cached
    // probe stays.
    float sweepGroundHeight(const Point3& point, float radius);
    float getGroundHeight() const { return groundHeight_; }
    uint32_t getGroundContact() const { return groundContact_; }
    const Point3& getGroundNormal() const { return groundNormal_; }
    // The object under the last probe while its reference is valid, else null.
    WorldObject* getGroundObject() const;
    WTriangleCache& getTriangleCache() { return triangleCache_; }

    CharacterBase* getCharacter() const { return character_; }
    ChMoverMode* getCurrentMode() const { return currentMode_; }
    ChGroundMode* getGroundMode() { return &groundMode_; }
    ChAirborneMode* getAirborneMode() { return &airborneMode_; }
    ChLinkMode* getLinkMode() { return &linkMode_; }

    // Velocity, world space, units per second; the character-frame forms turn it by the
    // character's rotation.
    const Point3& getVelocity() const { return velocity_; }
    void setVelocity(const Point3& v) { velocity_ = v; }
    void setVelWorld(const Point3& v) { velocity_ = v; }
    Point3 getVelObj() const;
    void setVelObj(const Point3& v);
    // A displacement applied once, at the next update.
    void addPush(const Point3& p)
    {
        push_.set(push_.x + p.x, push_.y + p.y, push_.z + p.z);
        flags_ |= kMvfPushPending;
    }
    const Point3& getPush() const { return push_; }
    uint32_t getFlags() const { return flags_; }
    void setFlags(uint32_t bits) { flags_ |= bits; }
    void clearFlags(uint32_t bits) { flags_ &= ~bits; }

    // User velocity: the controller's move direction and speed steer the horizontal velocity.
    float getMaxUserVel() const { return maxUserVel_; }
    void setMaxUserVel(float v) { maxUserVel_ = v; }
    float getMinUserTrans() const { return minUserTrans_; }
    void setMinUserTrans(float v) { minUserTrans_ = v; }
    float getMaxAccelUserVel() const { return maxAccelUserVel_; }
    void setMaxAccelUserVel(float v) { maxAccelUserVel_ = v; }
    float getUserAccel() const { return userAccel_; }
    void setUserAccel(float a) { userAccel_ = a; }
    float getUserDeaccel() const { return userDeaccel_; }
    void setUserDeaccel(float a) { userDeaccel_ = a; }
    float getMaxPushOut() const { return maxPushOut_; }
    void setMaxPushOut(float d) { maxPushOut_ = d; }

protected:
    // Steps of update, in its order.
    void updateUserVelocity();
    // The current mode's move, or the script's "onMove" deciding it.
    void moveByMode(XForm3& step, const XForm3& rootMotion);
    void faceTarget(XForm3& step);
    void stepBlend(XForm3& step);

    CharacterBase* character_ = nullptr;
    ChMoverMode* currentMode_ = nullptr;
    ChMoverMode* firstMode_ = nullptr;
    ChMoverMode* lastMode_ = nullptr;
    ChGroundMode groundMode_;
    ChAirborneMode airborneMode_;
    ChLinkMode linkMode_;
    WTriangleCache triangleCache_;
    Point3 targetDirection_{0.0f, 1.0f, 0.0f};
    float targetSmoothing_ = 0.85f;
    float targetYaw_ = 0.0f;
    ChBlendValue blendRamp_;
    QuatXForm blendStart_;
    QuatXForm blendEnd_;
    uint32_t groundContact_ = 1;
    float groundHeight_ = kNoGround;
    Point3 probePoint_{3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
    Point3 groundNormal_{0.0f, 0.0f, 1.0f};
    WorldObjectRef groundObject_;
    Point3 velocity_;
    Point3 push_;
    uint32_t flags_ = 0;
    float maxUserVel_ = 0.0f;
    float minUserTrans_ = 0.0f;
    float maxAccelUserVel_ = 0.0f;
    float userAccel_ = 0.0f;
    float userDeaccel_ = 0.0f;
    float maxPushOut_ = 8.0f;
};
