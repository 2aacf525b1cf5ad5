// The world: the objects of the loaded level, their lists, and the fixed step that
// processes them.
//
// WorldDataBase holds the level's data (step rate, templates, the level resource and its
// dependencies); WorldBase adds the lists of all and of active objects, counters, the
// port objects and the random generator. There is one world: the constructor makes gWorld
// point at it. The game's world derives from WorldBase.
//
// Main thread only. Objects may be freed while the active list is walked: the walk keeps
// a next-object record that an object leaving the list moves on (World/WorldObject.h).
#pragma once

#include "Framework/Random.h"
#include "Framework/ResourceBase.h"
#include "Framework/String.h"
#include "World/WorldObject.h"

#include <cstdint>
#include <memory>
#include <vector>

class PropertySet;
class PVariable;
class TypedObject;
class WorldCoroutine;

class WorldDataBase {
public:
    WorldDataBase() = default;
    WorldDataBase(const WorldDataBase&) = delete;
    WorldDataBase& operator=(const WorldDataBase&) = delete;
    // 0.
    virtual ~WorldDataBase() = default;
    // 1. Loading comes with the level's issue; false until then.
    virtual bool loadLevelData(uint32_t levelId);
    // 2.
    virtual void unloadLevelData() {}
    // 3.
    virtual void setLevelFlag(uint32_t flag) { levelFlag_ = flag; }

    // Seconds of one world step.
    float getStepTime() const { return stepTime_; }

protected:
    float stepTime_ = 0.0f;
    float stepsPerSecond_ = 0.0f;
    int32_t stepRate_ = 0;
    std::vector<ResourceRef> dependencies_;
    float worldScale_ = 0.0f;
    const PropertySet* templates_ = nullptr;
    ResourceRef level_;
    uint32_t levelFlag_ = 0;
};

class WorldBase : public WorldDataBase {
public:
    static constexpr int kPortCount = 8;
    static constexpr uint32_t kStepCounterIdle = 0x7fffffff;

    // Lists empty, step counter idle, seed 1; becomes gWorld.
    WorldBase();
    // gWorld no longer points here.
    ~WorldBase() override;

    // 4-13: the step and the level's life come with their issues; empty until then.
    virtual void initPool() {}
    virtual void preStep() {}
    // 6. Processes the active list once: kill pending counts as 0x10, else the object's
    // process gives the bits; 4 takes it off the list, 8 out of the world, 0x10 out of the
    // world and back to the pool.
    virtual void processObjects();
    virtual void postStep() {}
    virtual void reset() {}
    virtual void postInitLevel() {}
    virtual void unload() {}
    virtual void instantiateAll() {}
    virtual void setPortObject(int, TypedObject*) {}
    virtual void step() {}
    // 14. Appends to the object list, and to the active list when it has no valid parent
    // (flags 0x1 | 0x2, else 0x1); the spatial manager files it; onAddedToWorld. An object
    // already in the world is left alone.
    virtual void addObject(WorldObject* object);
    // 15. Its children leave the world, then it does (and the active list as the parent
    // allows), the spatial manager forgets it and the renderer releases its node.
    virtual void removeObject(WorldObject* object);
    // 16.
    virtual WorldObject* instantiate(const PropertySet*, WorldObject*, TypedObject*) { return nullptr; }

    // Appends to or unlinks from the world's active list, setting or clearing 0x2. An
    // object already active is left where it is.
    void addToActiveList(WorldObject* object);
    void removeFromActiveList(WorldObject* object);

    // Makes a coroutine of the world script's function, starts it (its argument, or null,
    // is copied) and appends it to the world's coroutines; null when it does not start.
    WorldCoroutine* startCoroutine(const char* functionName, PVariable* argument);
    // The coroutine's index in the world's list, or -1.
    int findCoroutine(const WorldCoroutine* coroutine) const;
    int coroutineCount() const { return static_cast<int>(coroutines_.size()); }
    WorldCoroutine* coroutine(int index) const { return coroutines_.at(static_cast<size_t>(index)).get(); }
    // Destroys every coroutine (each runs its cleanup function when still set).
    void destroyCoroutines();

    const WorldObjectList& activeList() const { return activeList_; }
    const WorldObjectList& objectList() const { return objectList_; }
    uint32_t getStepCounter() const { return stepCounter_; }

protected:
    friend class WorldObject;

    uint32_t stepCounter_ = kStepCounterIdle;
    float worldTime_ = 0.0f;
    bool inputHeld_ = false;
    float playTime_ = 0.0f;
    TypedObject* portObjects_[kPortCount] = {};
    WorldObjectList activeList_;
    WorldObjectList objectList_;
    std::vector<std::unique_ptr<WorldCoroutine>> coroutines_;
    int32_t reloadRequest_ = 0;
    uint32_t randomSeed_ = 1;
    AdditiveRandom random_{1};
    TypedObject* levelObject_ = nullptr;
};

// The world, or null while none exists.
extern WorldBase* gWorld;
