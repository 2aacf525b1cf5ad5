// The cone collideable: a cone from a node along one of its axes, meeting what the
// candidates' collision infos find inside it.
#pragma once

#include "character/ChComponent.h"

class ChCollideableCone : public ChCollideable {
public:
    static ChTypeRecord sType;
    static constexpr int kQueryCapacity = 128;
    static constexpr float kDefaultHalfAngle = 0.39269909f;  // pi / 8

    ChCollideableCone() : ChCollideable(&sType) {}

    // "DefConeLength", "ConeAxis" (0 outside 0-2), "ConeNode".
    bool initProperties(const PropertySet* set) override;
    // The default length back.
    void enable() override;
    void process() override;

    // The node's world position and (unit) axis row.
    void getApex(Point3& apex, Point3& axis) const;
    float getLength() const { return length_; }
    void setLength(float length) { length_ = length; }
    float getHalfAngle() const { return halfAngle_; }
    void setHalfAngle(float radians) { halfAngle_ = radians; }

private:
    float length_ = 0.0f;
    float defaultLength_ = 0.0f;
    float halfAngle_ = kDefaultHalfAngle;
    int axis_ = 0;
};
