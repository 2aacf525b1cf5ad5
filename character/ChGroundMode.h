// Walking: slopes, friction, gravity, the ground probe, falling and landing, and riding
// moving ground. Falling is this mode's own flag, never a change of mode.
#pragma once

#include "World/TypedObject.h"
#include "character/ChMoverMode.h"

class ChGroundMode : public ChMoverMode {
public:
    static ChTypeRecord sType;
    ChGroundMode() : ChMoverMode(&sType)
    {
        rideTransform_.setIdentity();
        lastInverse_.setIdentity();
    }

    float getFriction() const { return friction_; }
    void setFriction(float f) { friction_ = f; }
    float getGravity() const { return gravity_; }
    void setGravity(float g) { gravity_ = g; }
    float getMaxStepHeight() const { return maxStepHeight_; }
    void setMaxStepHeight(float h) { maxStepHeight_ = h; }
    float getMaxFloatHeight() const { return maxFloatHeight_; }
    void setMaxFloatHeight(float h) { maxFloatHeight_ = h; }
    float getWalkableSlope() const { return walkableSlope_; }
    bool isFalling() const { return falling_; }
    void setFalling(bool on) { falling_ = on; }
    bool isGravityEnabled() const { return gravityEnabled_; }
    void setGravityEnabled(bool on) { gravityEnabled_ = on; }

protected:
    float friction_ = 8.0f;        // units / s^2 of horizontal deceleration
    float gravity_ = 9.8f;
    float maxStepHeight_ = 0.35f;  // above it the character starts to fall
    float maxFloatHeight_ = 0.05f;
    float walkableSlope_ = 0.5f;   // the ground normal's z root motion follows above
    bool falling_ = false;
    bool gravityEnabled_ = true;
    WorldObjectRef riddenObject_;
    XForm3 rideTransform_;         // the character in the ridden object's frame
    XForm3 lastInverse_;
};
