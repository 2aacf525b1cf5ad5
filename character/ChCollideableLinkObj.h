// The link collideable: the box of a child object of the owner (a carried weapon, say),
// named by "LinkObjName" and found at each enable, meeting what the candidates' box
// tests find; the report carries the link's velocity.
#pragma once

#include "Framework/String.h"
#include "character/ChComponent.h"

class ChCollideableLinkObj : public ChCollideable {
public:
    static ChTypeRecord sType;
    static constexpr int kQueryCapacity = 64;

    ChCollideableLinkObj() : ChCollideable(&sType) {}

    bool initProperties(const PropertySet* set) override;
    void shutdown() override;
    // Only when the owner has a child of that name (case ignored), which becomes the link.
    void enable() override;
    // The link let go.
    void disable() override;
    void process() override;

    WorldObject* getLink() const;

private:
    String linkName_;
    WorldObjectRef link_;
    Point3 previousCentre_;
    bool havePrevious_ = false;
};
