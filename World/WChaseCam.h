// The third-person camera: it keeps a distance, yaw and pitch around a focus point above
// the object it follows, turns with the player's sticks, swings behind a moving object on
// its own, tilts with the ground, rides along on the object's parent, keeps out of
// geometry with sphere sweeps through the spatial manager and smooths its pose.
//
// Angles in radians: the yaw turns about world Z, a negative pitch puts the camera above
// the focus. One update per world step on the main thread; an update makes at most three
// sweeps and one ground probe and allocates nothing. Without a followed object (none set,
// or it was freed) an update takes the port's object, or, with none, repeats the last pose.
#pragma once

#include "Framework/Quat.h"
#include "World/CamController.h"
#include "World/TypedObject.h"

class PropertySet;
class WorldObject;

class WChaseCam : public CamControllerMode {
public:
    // Pitch modes.
    static constexpr int kPitchNone = 0;
    static constexpr int kPitchGroundSlope = 1;
    static constexpr int kPitchFallingFocus = 2;

    // Every field at its default; not initialised, nothing followed.
    WChaseCam() = default;
    ~WChaseCam() = default;

    // Turns, holds and the user's pitch cleared; not initialised; the defaults recomputed
    // at the next update; the smoothing factor reset. Without a valid followed object the
    // world's port object of the camera's port is followed when it is a world object.
    void activate(CamController* controller) override;
    // The followed object is dropped (target and platform stay).
    void deactivate() override;
    // One step: see WChaseCam.cpp for the order. While the application or the world
    // package's script is paused the initialised camera repeats its pose. Without a valid
    // followed object it takes the port object as activation does.
    void update(float dt, CamController* controller, GrView* view, CamFrame& out) override;

    // A different object (or null) is stored and the defaults recomputed from it.
    void setObject(WorldObject* object);
    // The object followed while it lives, or null.
    WorldObject* getObject() const;
    // The camera looks past the focus towards the target's focus point; null clears it.
    void setTarget(WorldObject* object);
    void clearTarget() { target_ = WorldObjectRef{}; }
    WorldObject* getTarget() const;
    WorldObject* getPlatform() const;

    // 2^(-smoothing rate x step length).
    void resetSmoothFactor();
    // `perSixtieth` is the factor for a sixtieth of a second: stored as
    // perSixtieth^(60 x step length); a result that is not finite is not stored.
    void setSmoothFactor(float perSixtieth);
    float getSmoothFactor() const { return smoothFactor_; }
    // The next update places the camera without smoothing.
    void cut() { initialised_ = false; }

    // Timed turns, only while recentering is allowed and no target lives. A time under one
    // world step becomes one step less 0.001 s; a turn of no time (no world) ends at once.
    // Behind the object (forward false) or in front of it, looking along its Y axis.
    void recenter(float time, bool forward);
    // Towards the direction: its bearing, and a pitch from its slope.
    void reorient(float time, const Point3& direction);
    // By the yaw delta, back to the default pitch.
    void reorientDelta(float time, float yawDelta);

    void enableCollision() { collision_ = true; }
    // The game's tuning hook: the set is not read.
    void configure(const PropertySet* set);

    // Settings; the three defaults ask for the recompute only when they change.
    void setIdealUp(const Point3& up) { idealUp_ = up; }
    void setStrafe(bool on) { strafe_ = on; }
    void setAlignObjYAxis(bool on) { alignObjY_ = on; }
    // Upper limit = -min, lower limit = -max.
    void setPitchMinMax(float min, float max);
    void setEnableLStick(bool on) { leftStick_ = on; }
    void setEnableRStick(bool on) { rightStick_ = on; }
    void setEnableDPad(bool on) { dPad_ = on; }
    void setEnableAutoYaw(bool on) { autoYaw_ = on; }
    void setCanRecenter(bool on) { canRecenter_ = on; }
    void setEnableCollision(bool on) { collision_ = on; }
    void setRidePlatform(bool on) { ridePlatform_ = on; }
    void setInvertX(bool on) { invertX_ = on; }
    void setInvertY(bool on) { invertY_ = on; }
    void setController(int port) { port_ = port; }
    void setDefDist(float distance);
    void setDefHeight(float height);
    void setDefLookHeight(float height);
    void setDefRadOffset(float offset) { defRadOffset_ = offset; }
    void setPitchMode(int mode) { pitchMode_ = mode; }
    void setFovDeg(float degrees) { fov_ = degrees * 0.017453292f; }
    void setMaxUserVel(float yawSpeed, float pitchSpeed);
    void setMaxAutoYawVel(float speed) { maxAutoYawSpeed_ = speed; }

    const Point3& getIdealUp() const { return idealUp_; }
    bool getStrafe() const { return strafe_; }
    bool getAlignObjYAxis() const { return alignObjY_; }
    float getPitchUpperLimit() const { return pitchUpper_; }
    float getPitchLowerLimit() const { return pitchLower_; }
    bool getEnableLStick() const { return leftStick_; }
    bool getEnableRStick() const { return rightStick_; }
    bool getEnableDPad() const { return dPad_; }
    bool getEnableAutoYaw() const { return autoYaw_; }
    bool getCanRecenter() const { return canRecenter_; }
    bool getEnableCollision() const { return collision_; }
    bool getRidePlatform() const { return ridePlatform_; }
    bool getInvertX() const { return invertX_; }
    bool getInvertY() const { return invertY_; }
    int getController() const { return port_; }
    float getDefDist() const { return defDist_; }
    float getDefHeight() const { return defHeight_; }
    float getDefLookHeight() const { return defLookHeight_; }
    float getDefRadOffset() const { return defRadOffset_; }
    int getPitchMode() const { return pitchMode_; }
    float getFov() const { return fov_; }
    float getMaxUserYawVel() const { return maxUserYawSpeed_; }
    float getMaxUserPitchVel() const { return maxUserPitchSpeed_; }
    float getMaxAutoYawVel() const { return maxAutoYawSpeed_; }
    bool getGameTuning() const { return gameTuning_; }

    // State.
    const QuatXForm& getSmoothedPose() const { return smoothed_; }
    const Point3& getIdealPosition() const { return ideal_; }
    float getDistance() const { return spherical_.x; }
    float getYaw() const { return spherical_.y; }
    float getPitch() const { return spherical_.z; }
    float getDefPitch() const { return defPitch_; }
    float getDefLineOfSight() const { return defLineOfSight_; }
    float getUserPitchOffset() const { return userPitchOffset_; }
    float getRecenterTimeLeft() const { return recenterLeft_; }
    float getRecenterTotalTime() const { return recenterInvTotal_ > 0.0f ? 1.0f / recenterInvTotal_ : 0.0f; }
    float getYawHoldLeft() const { return yawHoldLeft_; }
    float getPitchHoldLeft() const { return pitchHoldLeft_; }
    bool isInitialised() const { return initialised_; }
    bool isPitchHeld() const { return pitchHeld_; }
    bool isRecomputeRequested() const { return recompute_; }

private:
    // The world's object of the camera's port when it is a world object, else nothing.
    void followPortObject();
    void recomputeDefaults(WorldObject& object);
    // Rules a to e of the yaw and pitch.
    void turn(float dt, WorldObject& object, const Point3& focus);
    void applyUserInput(float dt, const Point3& focus);
    void autoPitch(WorldObject& object, const Point3& focus);
    // Step 9: the ideal position pulled in front of what lies between it and the focus.
    void avoidGeometry(const Point3& focus, float radius);
    // Step 12 with a positive factor.
    void smooth(const XForm3& rows, const Point3& focus, float radius, float nearZ, float nearRadius);
    void beginTurn(float time, float yaw, float pitch);
    bool canTurn() const;
    // The pose as the out frame, with the field of view and no offsets.
    void writePose(CamFrame& out) const;

    QuatXForm smoothed_;
    Point3 ideal_;
    Point3 idealOnPlatform_;
    Point3 idealUp_{0.0f, 0.0f, 1.0f};
    Point3 spherical_;  // distance, yaw, pitch
    Point3 lastFocus_;
    bool initialised_ = false;
    WorldObjectRef object_;
    WorldObjectRef platform_;
    WorldObjectRef target_;
    float defDist_ = 4.5f;
    float defHeight_ = 2.0f;
    float defLookHeight_ = 1.5f;
    float defRadOffset_ = 0.25f;
    float defPitch_ = 0.0f;
    float defLineOfSight_ = 0.0f;
    bool leftStick_ = false;
    bool rightStick_ = true;
    bool dPad_ = false;
    bool autoYaw_ = true;
    bool strafe_ = false;
    bool alignObjY_ = false;
    bool canRecenter_ = true;
    bool collision_ = true;
    bool ridePlatform_ = true;
    bool invertX_ = false;
    bool invertY_ = false;
    bool recompute_ = false;
    bool objectChanged_ = false;
    bool pitchHeld_ = false;
    float fov_ = 0.7853982f;
    float smoothFactor_ = 0.0f;
    float smoothRate_ = 20.0f;
    float pitchUpper_ = 0.3926991f;
    float pitchLower_ = -0.7853982f;
    float maxUserYawSpeed_ = 2.3561945f;
    float maxUserPitchSpeed_ = 0.7853982f;
    float maxAutoYawSpeed_ = 6.2831855f;
    float growthRate_ = 2.0f;
    float recenterLeft_ = 0.0f;
    float recenterInvTotal_ = 0.0f;
    float recenterStartYaw_ = 0.0f;
    float recenterStartPitch_ = 0.0f;
    float recenterTargetYaw_ = 0.0f;
    float recenterTargetPitch_ = 0.0f;
    float slopePitchRate_ = 9.424778f;
    float slopeFactor_ = 0.5f;
    float pitchSmoothing_ = 0.8f;
    float levelPitchRate_ = 12.566371f;
    float yawHoldLeft_ = 0.0f;
    float yawHoldTime_ = 0.75f;
    float pitchHoldLeft_ = 0.0f;
    float pitchHoldTime_ = 0.75f;
    float userPitchOffset_ = 0.0f;
    int port_ = 0;
    int pitchMode_ = kPitchNone;
    // Set by the game's configure hook; no rule of the camera reads it.
    bool gameTuning_ = false;
};
