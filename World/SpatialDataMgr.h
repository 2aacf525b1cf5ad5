// The world's spatial query interface: ray casts, sweeps and overlap queries against the
// objects' collision shapes, the render nodes in view and the world's bounds, plus the
// list of objects moved since the last processMoved.
//
// The base answers every query by brute force over gWorld's object list, in list order
// (nothing without a world); the hash grid and the sector manager answer the same queries
// their own way. Every query processes the moved list first (slot 11), so that what it sees
// is current. gSpatialDataMgr points at a sector manager (WSectorMgr: the hash grid with
// sectors and portals) until the game installs its own manager.
//
// Ray casts and sweeps: distances along the unit direction from the origin; the out object
// is written first (null) and names the object hit; the out distance is required, the other
// outputs may be null. Each hit shrinks the maximum to its distance, and a shape hits at
// exactly the maximum, so among equal distances the object visited last wins; with the stop
// flag the first object hit in list order is the answer. The surface masks go to the
// shapes (collision meshes select triangles by them).
//
// Overlaps list objects whose flags share a bit with the any-of mask and none with the
// excluded mask, by their collision info's bounding sphere in the world, up to the
// capacity of the caller's array; they allocate nothing. Objects without collision info
// take part in no query.
//
// Main thread only.
#pragma once

#include "Framework/Bounds3.h"
#include "Framework/Point3.h"
#include "Framework/String.h"

#include <cstdint>

class GrFrustum;
class SPFilter;
class VisibleRecordArray;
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
    // 2. True when something was hit.
    virtual bool rayCast(const Point3& origin, const Point3& dir, float& outDistance, Point3* outNormal,
                         uint32_t* outSurface, WorldObject** outObject, float maxDistance, SPFilter* filter,
                         uint32_t required, uint32_t excluded, bool stopAtFirst);
    // 3. A sphere of `radius` moving along the direction; the centre at contact may be null.
    virtual bool sweepSphere(const Point3& origin, const Point3& dir, float radius, float& outDistance,
                             Point3* outCentre, Point3* outNormal, uint32_t* outSurface, WorldObject** outObject,
                             float maxDistance, SPFilter* filter, uint32_t required, uint32_t excluded,
                             bool stopAtFirst);
    // 4-6. The number of objects written to `out`; 0 for a capacity of 0 or less or no
    // array. A box lists an object near enough its centre (within the object's radius
    // plus the half size's length) that also lies within the half size plus the object's
    // world half extents on each axis; a sphere one whose centre is less than the sum of
    // the radii away; a circle the same in x and y only (z ignored).
    virtual int overlapBox(const Bounds3& box, WorldObject** out, int capacity, uint32_t anyOf, uint32_t excluded);
    virtual int overlapSphere(const Point3& centre, float radius, WorldObject** out, int capacity, uint32_t anyOf,
                              uint32_t excluded);
    virtual int overlapCircle(const Point3& centre, float radius, WorldObject** out, int capacity, uint32_t anyOf,
                              uint32_t excluded);
    // 7. Called once the object joined the world.
    virtual void insertObject(WorldObject*) {}
    // 8. Called before the object leaves the world: takes it off the moved list (the last
    // entry fills its place) and clears its 0x80.
    virtual void removeObject(WorldObject* object);
    // 9. Appends {render node, depth} for every renderable object whose render node the
    // world renderer gives and whose render bounds are not wholly outside the frustum
    // (objects without bounds never are); depth = the frustum's forward axis . the centre
    // the node reports (the object's world render centre unless the node says otherwise).
    virtual void collectVisible(const GrFrustum& frustum, VisibleRecordArray& out);
    // 10. The base knows none.
    virtual bool getWorldBounds(Bounds3&) { return false; }
    // 11. Clears 0x80 on every listed object and empties the list (keeping its block).
    virtual void processMoved();

    // Straight down from `start` for at most 10000, through an SPSceneFilter, the nearest
    // hit among triangles sharing a bit with `required`: the height is start z minus the
    // distance. Every output may be null.
    bool castRayDown(const Point3& start, float* outHeight, Point3* outNormal, uint32_t* outSurface,
                     uint32_t required);
    bool castRayDown(const Point3& start, WorldObject** outObject, float* outHeight, Point3* outNormal,
                     uint32_t* outSurface, uint32_t required);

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
