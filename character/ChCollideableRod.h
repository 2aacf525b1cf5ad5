// The rod collideable: a ray from a node along one of its axes (or along a line a script
// gives), reporting the nearest thing it meets; with "PassThrough" it looks past the
// targets it may not hit again.
#pragma once

#include "World/SPFilter.h"
#include "character/ChComponent.h"

#include <vector>

class ChCollideableRod;

// The ray's filter: not the excluded owner, nothing on the ignore list while its
// reference holds, and with pass-through no target the hit lists refuse.
class ChRodFilter final : public SPFilter {
public:
    ChRodFilter(ChCollideableRod& rod, const WorldObject* excluded) : rod_(rod), excluded_(excluded) {}

    bool passes(const WorldObject* object) override;
    bool passesFlags(uint32_t) override { return true; }

private:
    ChCollideableRod& rod_;
    const WorldObject* excluded_;
};

class ChCollideableRod : public ChCollideable {
public:
    static ChTypeRecord sType;

    ChCollideableRod() : ChCollideable(&sType) {}

    // "DefRodLength", "DefRodRadius", "RodAxis" (0 outside 0-2), "RodNode", "PassThrough".
    bool initProperties(const PropertySet* set) override;
    void shutdown() override;
    // 7. Adds "onHit", "onStopHit".
    int getCallbackCount() const override { return 9; }
    void fillCallbackNames(const char** names) const override;
    // The default length back.
    void enable() override;
    // "onStopHit" whether or not it was hitting; hitting and line mode cleared.
    void disable() override;
    void process() override;

    // The node's world position and (unit) axis row, whatever the line mode.
    void getLine(Point3& origin, Point3& direction) const;
    // The ray runs from the origin along the (normalised) direction until the next disable.
    void setLine(const Point3& origin, const Point3& direction);
    // Unless the object is listed already.
    void addToIgnoreList(WorldObject* object);
    void clearIgnoreList() { ignore_.clear(); }
    bool ignores(const WorldObject* object) const;

    float getLength() const { return length_; }
    void setLength(float length) { length_ = length; }
    float getDefaultLength() const { return defaultLength_; }
    float getRadius() const { return radius_; }
    void setRadius(float radius) { radius_ = radius; }
    void setHitOwner(bool on) { hitOwner_ = on; }
    bool isHitting() const { return hitting_; }
    bool isLineMode() const { return lineMode_; }
    bool isPassThrough() const { return passThrough_; }

private:
    friend class ChRodFilter;

    float length_ = 0.0f;
    float defaultLength_ = 0.0f;
    float radius_ = 0.0f;
    int axis_ = 0;
    bool hitting_ = false;
    bool passThrough_ = false;
    bool lineMode_ = false;
    bool hitOwner_ = false;
    std::vector<WorldObjectRef> ignore_;
    Point3 lineOrigin_;
    Point3 lineDirection_{1.0f, 0.0f, 0.0f};
};
