// Walking: slopes, friction, gravity, the ground probe, falling and landing, and riding
// moving ground. Falling is this mode's own flag, never a change of mode.
#pragma once

#include "World/TypedObject.h"
#include "character/ChMoverMode.h"

class WorldObject;

class ChGroundMode : public ChMoverMode {
public:
    static ChTypeRecord sType;
    ChGroundMode() : ChMoverMode(&sType)
    {
        rideTransform_.setIdentity();
        lastInverse_.setIdentity();
    }

    // 1. Root motion follows the slope downhill (on a copy of R), the base move, friction,
    //    the velocity, riding the ground object, the ground probe under the base point (and
    //    half a radius ahead when it finds no step), gravity, falling and landing.
    void move(XForm3& step, const XForm3& rootMotion) override;
    // 4. The contact takes the velocity's part into the surface (with the elasticity);
    //    vertically only under gravity, and not for a falling character at a flagged edge
    //    unless the contact pushes it down.
    void computeVelocity(const Point3& point, const Point3& normal, int region, uint32_t flags,
                         uint32_t topByte) override;
    // 8. The ridden object lets the character go; 9. it is forgotten (let go first when it
    //    still holds the character).
    void leaveContact() override;
    void clearContact() override;

    // Slides the character `distance` along the horizontal direction over `time`, the
    // speed falling linearly to 0: the friction becomes the slide's (and stays). A time
    // that is not above 0 or not finite changes nothing.
    void setKnockback(const Point3& direction, float distance, float time);
    // The script's "onFall"(height) decides whether the character falls; true without it.
    bool onFall(float height);
    void onLand();
    // Bits 29-31 of the triangle flags mark its edges A-B, B-C and A-C: whether one of the
    // region's edges is marked (never for the face).
    static bool edgeFlagged(int region, uint32_t flags);

    // The object carrying the character while its reference is valid, else null.
    WorldObject* getRiddenObject() const;
    const XForm3& getRideTransform() const { return rideTransform_; }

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
    // Step 1 of move: a downhill translation of the motion turned along the slope.
    void followSlope(const XForm3& step, XForm3& motion) const;
    // Step 5 of move: the ground object from the last probe carries the character.
    void ride(XForm3& step);
    // The object removes the character from its children.
    void letGo(WorldObject* ridden);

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
