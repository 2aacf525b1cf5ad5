// An invisible object that only carries a collision shape, so that movers and queries meet
// it, optionally standing for another object (its script member "collisionObject"): the
// shape's associated object. Processed once, then it rests off the active list.
//
// Main thread only.
#pragma once

#include "World/WorldObject.h"

#include <cstdint>

class PMethodIndexMap;

// The init of placed objects that only join the world: the scripted object's
// initialisation from the template, then WorldBase::addObject.
void initAndAddToWorld(WorldObject& object, const PropertySet* templateSet);

class WCollider : public WorldObject {
public:
    // Primitive kinds of setPrimitive.
    static constexpr int32_t kNone = 0, kBox = 1, kSphere = 3;

    // 3. initAndAddToWorld.
    void init(const PropertySet* templateSet) override;
    // 4. The world object's postInit; the collision info takes the "collisionObject" when
    // it names a live object; then message 1 to itself.
    void postInit() override;
    // 11. 4: off the active list after the first step.
    int process() override { return kProcessDeactivate; }

    // Kind 0 drops the collision info. Any other kind makes the collider solid with a
    // collision info bound to its transform: kind 1 the box (-x/2, -y/2, 0)-(x/2, y/2, z),
    // kind 3 the sphere of radius x about the origin; other kinds keep the shape it had.
    // The spatial manager is told of every change.
    void setPrimitive(int32_t kind, const Point3& dimensions);

    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }

private:
    const PMethodIndexMap* members_ = nullptr;
};
