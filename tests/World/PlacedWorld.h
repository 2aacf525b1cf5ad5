// Fixtures of the trigger, collider and value-field tests: levels entered from books in a
// bundle with the level module's classes (tests/support/LevelWriter.h), native classes for
// bodies with a collision sphere, a trigger that records the messages it sends itself and
// a collider that takes a sphere at init.
//
// The class info of placedInfo(): TestTrigger a RecordingTrigger; OddTrigger and
// FlatTrigger WTriggers; Hero, SubHero and Crate TestBodies; Mover a Walker (no collision
// info); TestCollider a ShapedCollider; FogValue and BloomValue WValueFieldNodes; Spark a WorldEffect, Bolt a Projectile.
#pragma once

#include "LevelWorld.h"
#include "World/WCollider.h"
#include "World/WTrigger.h"
#include "World/WorldMessageData.h"

#include <functional>
#include <string>
#include <vector>

namespace worldtest {

// A world object with a sphere of radius 0.5 about its position; in the world from init.
class PlacedBody : public WorldObject {
public:
    void init(const PropertySet* templateSet) override;
    void place(const Point3& position);

    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }
};

// Records each message it gets: its id, object and whether it came from itself.
class RecordingTrigger : public WTrigger {
public:
    struct Record {
        int32_t id;
        TScriptedObject* object;
        bool fromSelf;
    };

    int onMessage(WorldMessageData* message) override;

    std::vector<Record> records;
    std::vector<int32_t> ids() const;
    // Those it sent itself (a parent's are forwarded to its children).
    std::vector<int32_t> ownIds() const;
    // Called after each record (a test may free objects from it).
    std::function<void(const WorldMessageData&)> hook;

    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }
};

// A collider whose init gives it the sphere of radius 1, so its postInit finds a shape.
class ShapedCollider : public WCollider {
public:
    void init(const PropertySet* templateSet) override;
    int onMessage(WorldMessageData* message) override;

    std::vector<int32_t> messages;

    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }
};

class PlacedWorld : public LevelWorld {
protected:
    void SetUp() override;

    static void placedInfo(Writer::Set& classInfo);
    // Enters and plays the level that `fill` makes (the class info of placedInfo given).
    void play(const std::function<void(Writer::Set& templates)>& fill);
    void step() { package.step(world.getStepTime()); }
    // The named object (null when there is none).
    NamedObject* named(const char* name) const;
    template <class T>
    T* namedAs(const char* name) const
    {
        return dynamic_cast<T*>(named(name));
    }
    // The names of the objects that the trigger reported entering, in order.
    static std::vector<std::string> entered(const RecordingTrigger& trigger);
    // Whether the object is on the world's active list.
    bool onActiveList(const WorldObject* object) const;

    static constexpr uint32_t kLevelId = 300;
};

} // namespace worldtest
