// An invisible volume placed in a level that notices which world objects are inside it and
// reports arrivals, departures and presence to its script class and to itself as world
// messages (ids 1 initialised, 3 entered, 4 left, 5 poll, 6 activated, 7 deactivated).
//
// The volume stands on the trigger's position and rises along its local Z axis: a box of
// width x depth x height, an upright cylinder of radius and height, or a sphere of radius
// about the position; any other kind is empty and never reports anything. Objects are
// seen by their positions: with activator objects only, exactly those objects (with or
// without collision info); otherwise the objects with collision info that the spatial
// manager finds overlapping the trigger's bounds, at most 32 a step, filtered by the
// activator objects and classes when any are given.
//
// A trigger is on an active list exactly while it is enabled and not both "once" and
// "has been occupied"; each flag change and each entry re-evaluates this. Occupants and
// the objects gathered in a step are held as references {object, id}: a freed occupant
// leaves without an exit event, and an object freed by an earlier event of the same step
// is skipped.
//
// The bounds (object space) are centred on (0, 0, height / 2) for boxes and cylinders and
// on the origin otherwise; the query and the sphere test use the centre's world image.
//
// Main thread only.
#pragma once

#include "World/WorldObject.h"

#include <cstdint>
#include <vector>

class PMethodIndexMap;
class ParserType;
class PUserArrayVariable;

class WTrigger : public WorldObject {
public:
    // Trigger flags.
    static constexpr uint32_t kEnabled = 0x1, kReportEnter = 0x2, kReportLeave = 0x4, kPoll = 0x8, kOnce = 0x10,
                              kOccupied = 0x20;
    // Primitive kinds.
    static constexpr int32_t kBox = 1, kCylinder = 2, kSphere = 3;
    // Event types of handleEvent.
    static constexpr int kEventInit = 2, kEventEnter = 3, kEventLeave = 4, kEventPoll = 5, kEventDeactivate = 6,
                         kEventActivate = 7;
    // The most objects seen in one step.
    static constexpr int kMaxInside = 32;
    // The script members, by index.
    enum Member {
        kActivatorObject,
        kActivatorClass,
        kOnInit,
        kOnEnter,
        kOnExit,
        kOnPoll,
        kOnDeactivate,
        kOnActivate,
        kMemberCount
    };

    WTrigger() = default;
    ~WTrigger() override = default;

    // 3. The scripted object's initialisation, the activator objects and classes; then the
    // trigger joins the world, takes its bounds and its activation.
    void init(const PropertySet* templateSet) override;
    // 4. The world object's postInit, then the init event.
    void postInit() override;
    // 11. One step: the objects inside are compared with the occupants, and the leaving,
    // poll and entering events are raised in that order. Always 1.
    int process() override;
    // 18. The base's queueing; then the bounds, unless the trigger itself is the source.
    void onTransformChanged(void* source) override;
    // 37. For the event types 2 to 7 (others do nothing): the event's message to the
    // trigger itself, then the script member of index = type, with a reference to the
    // object when one is given (not called when none can be made), else without argument.
    virtual void handleEvent(int type, WorldObject* object);

    void setPrimitive(int32_t kind, const Point3& dimensions);
    void setTriggerFlags(uint32_t mask);
    void clearTriggerFlags(uint32_t mask);
    // Whether a world point lies in the volume.
    bool isInside(const Point3& point) const;
    // The objects inside now, at most `capacity` (up to kMaxInside), each once.
    int collectInside(WorldObjectRef* out, int capacity) const;

    uint32_t getTriggerFlags() const { return triggerFlags_; }
    int32_t getPrimitiveKind() const { return primitiveKind_; }
    const Point3& getDimensions() const { return dimensions_; }
    // The bounds centre in the world.
    Point3 getWorldBoundsCentre() const;
    int getInsideCount() const { return static_cast<int>(occupants_.size()); }
    // The occupant at the index while it lives, else null.
    WorldObject* getInsideObject(int index) const;
    int getActivatorClassCount() const { return static_cast<int>(activatorClasses_.size()); }
    ParserType* getActivatorClass(int index) const { return activatorClasses_[static_cast<size_t>(index)]; }

    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }

private:
    bool meantToBeActive() const
    {
        return (triggerFlags_ & kEnabled) && (triggerFlags_ & (kOnce | kOccupied)) != (kOnce | kOccupied);
    }
    void updateActivation();
    void updateBounds();
    int memberIndex(Member member);
    void readActivatorClasses();
    // The activator objects' element as a world object, or null.
    WorldObject* activatorObjectAt(int index) const;
    int activatorObjectCount() const;
    bool isActivatorObject(const WorldObject* object) const;
    bool passesActivators(const WorldObject* object) const;
    void dropOccupant(size_t index);

    uint32_t triggerFlags_ = 0;
    int32_t primitiveKind_ = kBox;
    Point3 dimensions_;
    PUserArrayVariable* activatorObjects_ = nullptr;  // the script instance's member
    std::vector<ParserType*> activatorClasses_;
    std::vector<WorldObjectRef> occupants_;
    const PMethodIndexMap* members_ = nullptr;
};
