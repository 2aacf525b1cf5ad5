// The over-the-shoulder camera of the hero's flashlight and of throwing: it sits at a
// tuned offset from the player, swings in from the previous camera over 0.95 s (around
// the hero's side when it started in front of him), turns the hero with the right
// stick's X and pitches with its Y, keeps out of level geometry with two sphere sweeps
// and smooths its pose halfway each update. Two instances: "Flashlight" and "Throw",
// the latter with a heading limit.
//
// Without a live player an update gives the controller's frame and the listener falls
// back to the camera itself. An update allocates nothing.
#pragma once

#include "Framework/Quat.h"
#include "World/CamController.h"
#include "World/TypedObject.h"

class PropertySet;
class WorldObject;

class FlashlightCamMode final : public CamControllerMode {
public:
    constexpr FlashlightCamMode() = default;

    // The working profile's invert-X and invert-Y options.
    void takeProfileInverts();
    // Tuning from the set (null: every default); see FlashlightCamMode.cpp.
    void readTuning(const PropertySet* set);
    // Takes the player and starts the blend from the view's camera.
    void activate(CamController* controller) override;
    void update(float dt, CamController* controller, GrView* view, CamFrame& out) override;
    // Pitches local by the angle; a result outside the pitch cosines is refused whole.
    void applyPitch(float angle);

    // The player taken at activation while it lives, else null.
    WorldObject* getPlayer() const;

    WorldObjectRef player;
    CamFrame frame{};
    XForm3 pivot;
    XForm3 local;
    XForm3 offset;
    XForm3 blendStart;
    Point3 desiredPosition;
    Point3 previousPivotPoint;
    QuatXForm smoothed;
    bool hasPrevious = false;
    bool blending = false;
    float blendDuration = 0.0f;
    float blendElapsed = 0.0f;
    float smoothingWeight = 0.0f;
    float pitchRateScale = 0.0f;
    float maxPitchCosine = 0.0f;
    float minPitchCosine = 0.0f;
    bool headingLimited = false;
    float headingMax = 0.0f;
    float headingMin = 0.0f;
    bool invertX = false;
    bool invertY = false;

private:
    void chooseBlendStart(const WorldObject& hero, const Point3& camera);
    void blendIn(float dt, const WorldObject& hero);
};

// "Flashlight" and "Throw".
extern FlashlightCamMode gFlashlightCamMode;
extern FlashlightCamMode gThrowCamMode;
