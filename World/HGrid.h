// The spatial queries of the world (the sector manager, WSectorMgr, derives from it): a
// hierarchical hash grid over the horizontal plane (x and y; z is up). Every object with
// collision info is filed in one cell of one of 16 levels whose cell sizes are 1, 2, 4 ...
// 32768, the level chosen by its bounding radius so that its shape reaches at most 0.375 x
// the cell size beyond its centre. Cells are not stored but hashed into 1024 shared buckets;
// a query walks only the cells its shape can touch, level by level, and tests each entry's
// bounding sphere before asking the object's collision info.
//
// Objects are filed when they enter the world, re-filed lazily at the next query after they
// move, change shape or change flags, and unfiled when they leave. The first 512 entries
// live inside the grid; beyond them the pool grows by blocks of 512 that never move (freed
// by the destructor), so no object is left out.
//
// Main thread only.
#pragma once

#include "World/SpatialDataMgr.h"

#include <cstdint>

class WorldObject;

class HGridEntry {
public:
    float x = 0.0f, y = 0.0f, z = 0.0f;
    uint32_t flags = 0;  // the object's flags without WOF_MOVED
    float radius = 0.0f;
    WorldObject* object = nullptr;  // null while free
    HGridEntry* next = nullptr;     // in the bucket chain or the free list
    int16_t bucket = 0;
    int16_t level = 0;
};

class HGrid : public SpatialDataMgr {
public:
    static constexpr int kLevels = 16;
    static constexpr int kBuckets = 1024;
    static constexpr int kPoolEntries = 512;

    HGrid();
    virtual ~HGrid();

    void reset() override;
    bool rayCast(const Point3& origin, const Point3& dir, float& outDistance, Point3* outNormal, uint32_t* outSurface,
                 WorldObject** outObject, float maxDistance, SPFilter* filter, uint32_t required, uint32_t excluded,
                 bool stopAtFirst) override;
    bool sweepSphere(const Point3& origin, const Point3& dir, float radius, float& outDistance, Point3* outCentre,
                     Point3* outNormal, uint32_t* outSurface, WorldObject** outObject, float maxDistance,
                     SPFilter* filter, uint32_t required, uint32_t excluded, bool stopAtFirst) override;
    int overlapBox(const Bounds3& box, WorldObject** out, int capacity, uint32_t anyOf, uint32_t excluded) override;
    int overlapSphere(const Point3& centre, float radius, WorldObject** out, int capacity, uint32_t anyOf,
                      uint32_t excluded) override;
    int overlapCircle(const Point3& centre, float radius, WorldObject** out, int capacity, uint32_t anyOf,
                      uint32_t excluded) override;
    void insertObject(WorldObject* object) override;
    void removeObject(WorldObject* object) override;
    void processMoved() override;

    // Files an object that has collision info (and no entry yet); nothing otherwise.
    void fileObject(WorldObject* object);
    // Takes the object's entry out of the grid; nothing when it has none.
    void unfileObject(WorldObject* object);
    // Updates the flag-bit counts and unions for the changed bits and flips them in the entry.
    void changeEntryFlags(HGridEntry* entry, uint32_t changed);

    // The smallest level L with 0.75 x 2^L >= 2 x radius; 15 for anything larger.
    static int levelForRadius(float radius);
    // floor(coordinate x inverse cell size), clamped to +-2^30; NaN gives 0.
    static int32_t cellOf(float coordinate, float inverseSize);
    // (65 cy - 189 cx - 225 level), low 10 bits.
    static int bucketOf(int32_t cx, int32_t cy, int level);

    uint32_t occupiedLevels() const { return occupied_; }
    int entryCount(int level) const { return entryCount_[level]; }
    uint32_t flagUnion(int level) const { return flagUnion_[level]; }
    int smallestLevel() const { return smallestLevel_; }
    float smallestCellSize() const { return smallestCellSize_; }
    // Walks the free list.
    int freeEntryCount() const;

protected:
    // Raises the stamp; at the wrap every bucket stamp is cleared and 0 skipped.
    void nextStamp();

    uint32_t queryStamp_ = 0;

private:
    struct PoolBlock;
    struct RayQuery;
    enum class Visit { kGoOn, kReturn };

    void chainFree(HGridEntry* entries, int count);
    HGridEntry* takeFreeEntry();
    void fillEntry(HGridEntry& entry, const WorldObject& object, float radius, int level);
    void pushOnBucket(HGridEntry& entry, int bucket);
    void unlinkFromBucket(HGridEntry& entry);
    void recomputeSmallest();
    float marginOf(int level, float cellSize) const;

    // Runs `test` on every entry of the bucket unless it was visited in this query.
    template <class Test>
    Visit visitBucket(int bucket, Test& test);
    // The cells of [x0, x1] x [y0, y1], x outer and y inner; every bucket once in index
    // order when the rectangle spans more cells than there are buckets.
    template <class Test>
    Visit visitRectangle(int level, float x0, float x1, float y0, float y1, Test& test);
    template <class Test>
    int overlap(const Point3& centre, float reachX, float reachY, WorldObject** out, int capacity, uint32_t anyOf,
                uint32_t excluded, Test listed);

    // What a ray and a sweep do first: moved objects filed, the out object cleared, a
    // maximum below 0 or NaN refused, a new stamp.
    bool beginRayQuery(WorldObject** outObject, float maxDistance);
    Visit testRayEntry(const HGridEntry& entry, RayQuery& query);
    Visit walkLevel(int level, float cellSize, RayQuery& query);

    uint32_t occupied_ = 0;
    int32_t entryCount_[kLevels] = {};
    float inverseSize_[kLevels] = {};
    int16_t flagCounts_[kLevels][32] = {};
    uint32_t flagUnion_[kLevels] = {};
    HGridEntry pool_[kPoolEntries];
    HGridEntry* freeHead_ = nullptr;
    HGridEntry* bucketHeads_[kBuckets] = {};
    uint32_t bucketStamps_[kBuckets] = {};
    int32_t smallestLevel_ = kLevels;
    float smallestCellSize_ = 1.0f;
    // The top level holds shapes of any size: its margin grows to the largest radius filed
    // there since the last reset.
    float topLevelRadius_ = 0.0f;
    PoolBlock* extraBlocks_ = nullptr;
};
