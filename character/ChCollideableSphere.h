// The sphere collideable: a sphere at a node (following it while attached, else where a
// script puts it), meeting what the candidates' sphere tests find.
#pragma once

#include "character/ChComponent.h"

class ChCollideableSphere : public ChCollideable {
public:
    static ChTypeRecord sType;
    static constexpr int kQueryCapacity = 128;

    ChCollideableSphere() : ChCollideable(&sType) {}

    // "DefSphereRadius", "SphereNode", "SphereAttached".
    bool initProperties(const PropertySet* set) override;
    // The centre at the node, the default radius back.
    void enable() override;
    void process() override;

    const Point3& getCentre() const { return centre_; }
    void setCentre(const Point3& p) { centre_.set(p.x, p.y, p.z); }
    float getRadius() const { return radius_; }
    void setRadius(float r) { radius_ = r; }
    bool isAttached() const { return attached_; }
    void setAttached(bool on) { attached_ = on; }

private:
    Point3 centre_;
    float defaultRadius_ = 0.0f;
    float radius_ = 0.0f;
    bool attached_ = false;
};
