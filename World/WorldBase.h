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
#include "World/WorldStepInput.h"

#include <cstdint>
#include <memory>
#include <vector>

class PropertySet;
class PVariable;
class TypedObject;
class WLevel;
class WorldCoroutine;

class WorldDataBase {
public:
    WorldDataBase() = default;
    WorldDataBase(const WorldDataBase&) = delete;
    WorldDataBase& operator=(const WorldDataBase&) = delete;
    // 0.
    virtual ~WorldDataBase() = default;
    // 1. The step rate from the display's refresh rate, the level book fetched, its
    // "__PRDLevel__" templates and "__PRDLevelClassInfo__" (given to the world script),
    // the dependencies already cached kept loaded. The ids 0 and 0xFFFFFFFF name no level
    // and succeed without one; any other id that does not load, or a book missing either
    // table, fails.
    virtual bool loadLevelData(uint32_t levelId);
    // 2. Forgets the templates, releases the dependencies and the level, clears the data.
    virtual void unloadLevelData();
    // 3.
    virtual void setLevelFlag(uint32_t flag) { levelFlag_ = flag; }

    // 60 steps per second above a 50 Hz display, else 50 (a reported 0 included).
    static int32_t stepRateFor(uint32_t refreshRate);

    // Seconds of one world step.
    float getStepTime() const { return stepTime_; }
    float getStepsPerSecond() const { return stepsPerSecond_; }
    int32_t getStepRate() const { return stepRate_; }
    float getWorldScale() const { return worldScale_; }
    uint32_t getLevelFlag() const { return levelFlag_; }
    const PropertySet* getTemplates() const { return templates_; }
    const ResourceRef& getLevel() const { return level_; }
    int getDependencyCount() const { return static_cast<int>(dependencies_.size()); }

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

    // 4. The global pool from the default table; the game's world has its own table.
    virtual void initPool();
    // 5. A pending reload, the level's "onBeginFrame", the script timers, each coroutine
    // (a finished one is taken out and deleted), then the step input's pause code.
    virtual void preStep();
    // 6. Processes the active list once: kill pending counts as 0x10, else the object's
    // process gives the bits; 4 takes it off the list, 8 out of the world, 0x10 out of the
    // world and back to the pool.
    virtual void processObjects();
    // 7. Counter, world time, play time while input is not held, "onEndFrame".
    virtual void postStep();
    // 8. Counters, lists, ports, flags and the level object cleared; seed 0xbabeface; the
    // pool built again; the name table's buckets emptied (not freed: the previous level's
    // objects are gone); the world script's onWorldReset.
    virtual void reset();
    // 9. postInit of the level object first, then of every object in the object list.
    virtual void postInitLevel();
    // 10. Timers cleared, every object removed and freed, the level object closed and
    // freed, the remaining named objects freed, the coroutines destroyed, the pool shut
    // down; the counter back to idle and the ports emptied.
    virtual void unload();
    // 11. Every template of the level, in entry order.
    virtual void instantiateAll();
    // 12. The object leaves the port that holds it; a port 0 to 7 then stores it.
    virtual void setPortObject(int port, TypedObject* object);
    // 13. Copies the block, takes its step time, then pre-step, processing and post-step.
    virtual void step(const WorldStepInput& input);
    // 14. Appends to the object list, and to the active list when it has no valid parent
    // (flags 0x1 | 0x2, else 0x1); the spatial manager files it; onAddedToWorld. An object
    // already in the world is left alone.
    virtual void addObject(WorldObject* object);
    // 15. Its children leave the world, then it does (and the active list as the parent
    // allows), the spatial manager forgets it and the renderer releases its node.
    virtual void removeObject(WorldObject* object);
    // 16. The object of the template (its class from the level's class info) linked to
    // its parent or owner, initialised, then its '~' and '?' sub-templates; null when the
    // template names no class or the pool has no slot (its sub-templates are skipped).
    virtual TypedObject* instantiate(const PropertySet* templateSet, WorldObject* parent, TypedObject* owner);

    // The script method "reloadLevel": the next pre-step reloads the level.
    void requestReload(int32_t flag) { reloadRequest_ = flag ? flag : 1; }
    // The level object's init makes itself the level object.
    void setLevelObject(WLevel* level) { levelObject_ = level; }
    WLevel* getLevelObject() const { return levelObject_; }
    // The object port 0 to 7 drives while it lives, else null.
    TypedObject* getPortObject(int port) const;

    // Appends to or unlinks from the world's active list, setting or clearing 0x2. An
    // object already active is left where it is.
    void addToActiveList(WorldObject* object);
    void removeFromActiveList(WorldObject* object);

    // Makes a coroutine of the world script's function, starts it (its argument, or null,
    // is copied) and appends it to the world's coroutines; null when it does not start.
    WorldCoroutine* startCoroutine(const char* functionName, PVariable* argument);
    // The coroutine's index in the world's list, or -1.
    int findCoroutine(const WorldCoroutine* coroutine) const;
    // The coroutine while the world lists it at that address with that serial, else null;
    // a pointer kept past its coroutine is compared, never read.
    WorldCoroutine* listedCoroutine(const WorldCoroutine* coroutine, uint32_t serial) const;
    int coroutineCount() const { return static_cast<int>(coroutines_.size()); }
    WorldCoroutine* coroutine(int index) const { return coroutines_.at(static_cast<size_t>(index)).get(); }
    // Destroys every coroutine (each runs its cleanup function when still set).
    void destroyCoroutines();

    const WorldObjectList& activeList() const { return activeList_; }
    const WorldObjectList& objectList() const { return objectList_; }
    uint32_t getStepCounter() const { return stepCounter_; }
    float getWorldTime() const { return worldTime_; }
    float getPlayTime() const { return playTime_; }
    bool isInputHeld() const { return inputHeld_; }
    uint32_t getRandomSeed() const { return randomSeed_; }
    // The seed word run as a minimal-standard generator: advances it and gives the new
    // value (0 to 2^31 - 2). Projectiles draw their phase and spread from it.
    uint32_t nextRandomSeed()
    {
        ParkMillerRandom generator(randomSeed_);
        randomSeed_ = generator.next();
        return randomSeed_;
    }
    const WorldStepInput& stepInput() const { return stepInput_; }

protected:
    friend class WorldObject;

    uint32_t stepCounter_ = kStepCounterIdle;
    float worldTime_ = 0.0f;
    bool inputHeld_ = false;
    float playTime_ = 0.0f;
    WorldObjectRef portObjects_[kPortCount];
    WorldObjectList activeList_;
    WorldObjectList objectList_;
    std::vector<std::unique_ptr<WorldCoroutine>> coroutines_;
    int32_t reloadRequest_ = 0;
    WorldStepInput stepInput_{};
    uint32_t randomSeed_ = 1;
    AdditiveRandom random_{1};
    WLevel* levelObject_ = nullptr;

private:
    void destroyCoroutine(size_t index);
};

// The world, or null while none exists.
extern WorldBase* gWorld;
