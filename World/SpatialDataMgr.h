// The world's spatial query interface: ray casts, sweeps and overlap queries against the
// objects' collision shapes, the render nodes in view and the world's bounds, plus the
// list of objects moved since the last processMoved.
//
// The base answers no query (the queries come with the brute-force base, the hash grid
// and the sector manager). gSpatialDataMgr points at a base instance; the game points it
// at its own manager.
//
// Main thread only.
#pragma once

#include "Framework/String.h"

class WorldObject;

class SpatialDataMgr {
public:
    SpatialDataMgr() = default;
    // The moved list is freed. Not deleted through the interface (no destructor slot).
    ~SpatialDataMgr();
    SpatialDataMgr(const SpatialDataMgr&) = delete;
    SpatialDataMgr& operator=(const SpatialDataMgr&) = delete;

    // 0.
    virtual void reset() {}
    // 1. Frees the moved list.
    virtual void clear();
    // 2-6: nothing found yet.
    virtual bool rayCast() { return false; }
    virtual bool sweepSphere() { return false; }
    virtual int overlapBox() { return 0; }
    virtual int overlapSphere() { return 0; }
    virtual int overlapCircle() { return 0; }
    // 7.
    virtual void insertObject(WorldObject*) {}
    // 8. Takes the object off the moved list (its flag 0x80 cleared).
    virtual void removeObject(WorldObject* object);
    // 9.
    virtual int collectVisible() { return 0; }
    // 10.
    virtual bool getWorldBounds() { return false; }
    // 11. Clears 0x80 on every listed object and empties the list (keeping its block).
    virtual void processMoved();

    // Queues an object whose transform, shape or flags changed; WorldObject sets 0x80.
    void pushMoved(WorldObject* object)
    {
        if (moved_.count == moved_.capacity)
            growMoved();
        moved_.data[moved_.count++] = object;
    }
    const PtrArray& movedList() const { return moved_; }

private:
    // By 16 entries at a time.
    void growMoved();

    PtrArray moved_;
};

extern SpatialDataMgr* gSpatialDataMgr;
