// The spatial queries of the world (the sector manager, WSectorMgr, derives from it): a
// hierarchical hash grid over the horizontal plane (x and y; z is up). Every object with
// collision info is filed in one cell of one of 16 levels whose cell sizes are 1, 2, 4 ...
// 32768, the level chosen by its bounding radius so that its shape reaches at most 0.375 x
// the cell size beyond its centre. Cells are not stored but hashed into 1024 shared buckets;
// a query walks only the cells its shape can touch, level by level, and tests each entry's
// bounding sphere before asking the object's collision info.
//
// Objects are filed when they enter the world, re-filed lazily at the next query after they
// move, change shape or change flags, and unfiled when they leave.
//
// Before visiting, a query marks the buckets holding an entry whose bounding sphere could
// pass its test, found through the cells its region covers or, when those outnumber the
// filed entries, by looking at every entry. The visit then walks its cells as described but
// opens only marked buckets, and ends once every marked bucket has been opened: the entries
// asked and their order are those of opening every bucket, at a fraction of the work. The first 512 entries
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
    // Set, every bucket is marked: each query opens every bucket it reaches, as the plain
    // visit would (a test compares the two).
    bool markEveryBucket_ = false;

private:
    struct PoolBlock;
    struct RayQuery;
    // kDone: every marked bucket has been opened, nothing more can be found.
    enum class Visit { kGoOn, kReturn, kDone };

    void chainFree(HGridEntry* entries, int count);
    HGridEntry* takeFreeEntry();
    void fillEntry(HGridEntry& entry, const WorldObject& object, float radius, int level);
    void pushOnBucket(HGridEntry& entry, int bucket);
    void unlinkFromBucket(HGridEntry& entry);
    void recomputeSmallest();
    float marginOf(int level, float cellSize) const;

    // Marks the buckets holding an entry `near` accepts, for a query whose region is
    // [x0, x1] x [y0, y1] and whose entries may reach `extra` beyond it besides their own
    // radius; `slack` covers the rounding of `near`. Levels outside `levels` are not looked
    // at. Every bucket is marked when the region is not finite or too far out for the
    // rounding to be bounded. Returns the number of marked buckets.
    template <class Near>
    int markCandidates(float x0, float x1, float y0, float y1, float extra, float slack, uint32_t levels,
                       Near near);
    void markBucket(int bucket);
    // Copies a filed pool entry's centre and radius into the mirror, or takes a free one out.
    void mirrorEntry(const HGridEntry& entry);
    bool isMarked(int bucket) const;
    // Runs `test` on every entry of the bucket when it is marked, unmarking it.
    template <class Test>
    Visit visitBucket(int bucket, Test& test);
    // Every bucket once, in index order.
    template <class Test>
    Visit visitEveryBucket(Test& test);
    // The place of the bucket's first cell in the x-major order of the cells [cx0, cx1] x
    // [cy0, cy1] of the level (at most 1024 of them), or -1 when none of them hashes there.
    static int64_t firstCellOf(int bucket, int level, int32_t cx0, int32_t cx1, int32_t cy0, int32_t cy1);
    // The cells of [x0, x1] x [y0, y1], x outer and y inner; every bucket once in index
    // order when the rectangle spans more cells than there are buckets.
    template <class Test>
    Visit visitRectangle(int level, float x0, float x1, float y0, float y1, Test& test);
    template <class Test>
    int overlap(const Point3& centre, float reachX, float reachY, WorldObject** out, int capacity, uint32_t anyOf,
                uint32_t excluded, Test listed);

    // What a ray and a sweep do first: moved objects filed, the out object cleared, a
    // maximum below 0 or NaN refused, a new stamp, the buckets marked; false when nothing
    // can be hit.
    bool beginRayQuery(const Point3& origin, const Point3& dir, float sweepRadius, WorldObject** outObject,
                       float maxDistance);
    Visit testRayEntry(const HGridEntry& entry, RayQuery& query);
    Visit walkLevel(int level, float cellSize, RayQuery& query);
    // False when a level's walk along the displacement (dx, dy) from (ox, oy) can reach no
    // cell of a marked bucket (asked with a few marked only; true otherwise).
    bool walkMayOpenMarked(int level, double s, double margin, double ox, double oy, double dx, double dy) const;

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
    // The query's marked buckets, one bit each, and how many are still unopened.
    uint64_t marked_[kBuckets / 64] = {};
    int markedCount_ = 0;
    // The filed pool entries' centres and radii side by side, NaN past the last: a query
    // that looks at every entry first runs through these, a cheap test that a passing entry
    // never fails. mirrored_ holds each place's entry, mirrorPlace_ each pool entry's place
    // (-1 while free).
    float mirrorX_[kPoolEntries] = {};
    float mirrorY_[kPoolEntries] = {};
    float mirrorRadius_[kPoolEntries] = {};
    const HGridEntry* mirrored_[kPoolEntries] = {};
    int16_t mirrorPlace_[kPoolEntries] = {};
    int mirrorCount_ = 0;
};
