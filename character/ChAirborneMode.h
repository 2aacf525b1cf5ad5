// Flying and jumping: the velocity under gravity and drag, kept below a maximum elevation.
#pragma once

#include "character/ChMoverMode.h"

class ChAirborneMode : public ChMoverMode {
public:
    static ChTypeRecord sType;
    ChAirborneMode() : ChMoverMode(&sType) {}

    // 1. The base move; clipped to the maximum elevation (no more rising), then the
    //    velocity, gravity and drag.
    void move(XForm3& step, const XForm3& rootMotion) override;
    // With a maximum elevation, a point higher than it above the ground below: the clipped
    // height and true; else false, the height untouched.
    bool clipHeight(const Point3& point, float& outZ);
    // The character's height above the ground below it.
    float getElevation();

    float getDrag() const { return drag_; }
    void setDrag(float d) { drag_ = d; }
    float getGravity() const { return gravity_; }
    void setGravity(float g) { gravity_ = g; }
    float getMaxElevation() const { return maxElevation_; }
    void setMaxElevation(float e) { maxElevation_ = e; }

protected:
    float drag_ = 0.0f;
    float gravity_ = 9.8f;
    float maxElevation_ = 0.0f;  // 0: no limit
};
