/*
 * Answers spatial queries by walking the world's object list: ray casts and sphere sweeps look for
 * the nearest hit, overlaps fill the caller's array, and collectVisible gathers render nodes for a
 * frustum. They all start with processMoved, which clears WOF_MOVED on the listed objects and
 * empties the list. That list holds plain pointers, so removeObject has to run before a listed
 * object is destroyed. Without a world nothing is found.
 */
#include "World/SpatialDataMgr.h"

#include "World/SPFilter.h"
#include "World/VisibleRecord.h"
#include "World/WCollisionInfo.h"
#include "World/WorldBase.h"
#include "World/WorldObject.h"
#include "World/WorldRenderer.h"
#include "graphics/GrFrustum.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

WorldObject* firstInWorld()
{
    return gWorld ? gWorld->objectList().first : nullptr;
}

// Lists the objects of the world that pass the masks and `touches` (object, its collision
// info, its world centre), up to the capacity.
template <class Touches>
int overlapObjects(WorldObject** out, int capacity, uint32_t anyOf, uint32_t excluded, Touches touches)
{
    // A capacity below 1 has to stop here, because the loop stores an object before it compares
    // the count.
    if (!out || capacity <= 0)
        return 0;
    int count = 0;
    for (WorldObject* object = firstInWorld(); object; object = object->getNextInWorld()) {
        const uint32_t flags = object->getFlags();
        const WCollisionInfo* info = object->getCollisionInfo();
        // Flags 0x6 pass an any-of mask of 0x2 with 0x8 excluded, but fail with 0x4 excluded. An
        // any-of mask of 0 matches nothing.
        if ((flags & anyOf) == 0 || (flags & excluded) != 0 || !info)
            continue;
        Point3 centre;
        info->getWorldCentre(centre);
        if (!touches(*object, *info, centre))
            continue;
        out[count++] = object;
        // Objects come in world list order, not by distance, so a full array may leave out nearer
        // ones.
        if (count == capacity)
            break;
    }
    return count;
}

} // namespace

SpatialDataMgr::~SpatialDataMgr() = default;

void SpatialDataMgr::clear()
{
    moved_.release();
}

// Adds room for 16 more pointers: 0, 16, 32 and so on. Running out of memory ends the program, so
// callers have no failure to handle.
void SpatialDataMgr::growMoved()
{
    const int capacity = moved_.capacity + 16;
    void* grown = std::realloc(moved_.data, sizeof(void*) * static_cast<size_t>(capacity));
    if (!grown) {
        std::fputs("SpatialDataMgr: out of memory\n", stderr);
        std::abort();
    }
    moved_.data = static_cast<void**>(grown);
    moved_.capacity = capacity;
}

bool SpatialDataMgr::rayCast(const Point3& origin, const Point3& dir, float& outDistance, Point3* outNormal,
                             uint32_t* outSurface, WorldObject** outObject, float maxDistance, SPFilter* filter,
                             uint32_t required, uint32_t excluded, bool stopAtFirst)
{
    // Runs before the walk, so a filter sees WOF_MOVED already cleared on the listed objects.
    processMoved();
    WorldObject* hit = nullptr;
    if (outObject)
        *outObject = nullptr;
    float limit = maxDistance;
    for (WorldObject* object = firstInWorld(); object; object = object->getNextInWorld()) {
        WCollisionInfo* info = object->getCollisionInfo();
        // Objects without collision info are never hit, and a null filter lets all the others
        // through.
        if (!info || (filter && !filter->passes(object)))
            continue;
        if (!info->rayTest(origin, dir, limit, &outDistance, outNormal, outSurface, required, excluded, stopAtFirst))
            continue;
        hit = object;
        if (outObject)
            *outObject = object;
        // This is the first hit in list order, which need not be the nearest.
        if (stopAtFirst)
            return true;
        // Each hit shortens the ray for the objects after it. With a maximum of 100, a hit at 40
        // leaves 40 to search, so an object at 60 no longer counts and one at 25 takes over the
        // outputs.
        limit = outDistance;
    }
    return hit != nullptr;
}

bool SpatialDataMgr::sweepSphere(const Point3& origin, const Point3& dir, float radius, float& outDistance,
                                 Point3* outCentre, Point3* outNormal, uint32_t* outSurface, WorldObject** outObject,
                                 float maxDistance, SPFilter* filter, uint32_t required, uint32_t excluded,
                                 bool stopAtFirst)
{
    processMoved();
    WorldObject* hit = nullptr;
    if (outObject)
        *outObject = nullptr;
    float limit = maxDistance;
    for (WorldObject* object = firstInWorld(); object; object = object->getNextInWorld()) {
        WCollisionInfo* info = object->getCollisionInfo();
        if (!info || (filter && !filter->passes(object)))
            continue;
        if (!info->sweepSphereTest(origin, dir, radius, limit, &outDistance, outCentre, outNormal, outSurface,
                                   required, excluded, stopAtFirst))
            continue;
        hit = object;
        if (outObject)
            *outObject = object;
        if (stopAtFirst)
            return true;
        // As in rayCast, later objects have to beat the distance found so far.
        limit = outDistance;
    }
    return hit != nullptr;
}

int SpatialDataMgr::overlapBox(const Bounds3& box, WorldObject** out, int capacity, uint32_t anyOf,
                               uint32_t excluded)
{
    processMoved();
    const Point3 boxCentre = box.getCentre();
    const Point3 half = box.getHalfSize();
    const float halfLength = half.length();
    return overlapObjects(out, capacity, anyOf, excluded,
                          [&](const WorldObject& object, const WCollisionInfo& info, const Point3& centre) {
                              // Cheap test first, with a sphere around the box: half sizes (3, 4,
                              // 0) have length 5, so an object of radius 2 gives a reach of 7 and
                              // is dropped when its centre is 8 away.
                              const float reach = info.getBoundingRadius() + halfLength;
                              if ((centre - boxCentre).length2() > reach * reach)
                                  return false;
                              Point3 extents;
                              // Gives the half sizes of the world-aligned box around the turned
                              // object: (2, 1, 1) turned 90 degrees about z becomes (1, 2, 1). At
                              // slanted angles this box is larger than the object, so a near miss
                              // can be listed.
                              object.getTransform().mulVecAbs(info.getHalfExtents(), extents);
                              // Boxes that just touch count: centres 5 apart with half sizes 3 and
                              // 2 pass, but all three axes must pass.
                              return std::fabs(centre.x - boxCentre.x) <= half.x + extents.x
                                  && std::fabs(centre.y - boxCentre.y) <= half.y + extents.y
                                  && std::fabs(centre.z - boxCentre.z) <= half.z + extents.z;
                          });
}

int SpatialDataMgr::overlapSphere(const Point3& centre, float radius, WorldObject** out, int capacity,
                                  uint32_t anyOf, uint32_t excluded)
{
    processMoved();
    return overlapObjects(out, capacity, anyOf, excluded,
                          [&](const WorldObject&, const WCollisionInfo& info, const Point3& at) {
                              const float reach = radius + info.getBoundingRadius();
                              // Spheres that just touch do not count: radii 3 and 2 at a distance
                              // of 5 compare 25 < 25.
                              return (at - centre).length2() < reach * reach;
                          });
}

int SpatialDataMgr::overlapCircle(const Point3& centre, float radius, WorldObject** out, int capacity,
                                  uint32_t anyOf, uint32_t excluded)
{
    processMoved();
    return overlapObjects(out, capacity, anyOf, excluded,
                          [&](const WorldObject&, const WCollisionInfo& info, const Point3& at) {
                              const float reach = radius + info.getBoundingRadius();
                              // Height is left out, so the circle acts as an upright cylinder
                              // without end: an object 100 units above the centre is still listed.
                              const float dx = at.x - centre.x, dy = at.y - centre.y;
                              return dx * dx + dy * dy < reach * reach;
                          });
}

void SpatialDataMgr::removeObject(WorldObject* object)
{
    // The flag stands for membership of the moved list, so an object without it needs no search.
    if (!object || !object->hasFlags(WOF_MOVED))
        return;
    for (int i = 0; i < moved_.count; ++i) {
        if (moved_.data[i] != object)
            continue;
        // The last entry fills the gap, so order is not kept: removing A from A, B, C leaves C, B.
        moved_.data[i] = moved_.data[moved_.count - 1];
        --moved_.count;
        break;
    }
    object->setFlagsWord(object->getFlags() & ~WOF_MOVED);
}

void SpatialDataMgr::collectVisible(const GrFrustum& frustum, VisibleRecordArray& out)
{
    processMoved();
    if (!gWorldRenderer)
        return;
    const Point3& forward = frustum.forward();
    for (WorldObject* object = firstInWorld(); object; object = object->getNextInWorld()) {
        if (!object->hasFlags(WOF_RENDERABLE))
            continue;
        RenderObject* node = gWorldRenderer->getRenderNode(object);
        // An object needs both a render node and bounds that are not wholly outside the frustum.
        if (!node || object->classifyBounds(frustum) == GrFrustum::kOutside)
            continue;
        // A node that keeps no sphere of its own writes nothing: the object's render bounds
        // in the world stand in.
        Point3 centre;
        object->getTransform().transformPoint(object->getBoundsCentre(), centre);
        float radius = object->getBoundsRadius();
        node->getBoundingSphere(&centre, &radius);
        // The key is the distance along the view direction from the world origin, not from the
        // eye. That shifts all keys of one frustum by the same amount and leaves their order
        // unchanged.
        out.push(node, dotVectors(forward, centre));
    }
}

void SpatialDataMgr::processMoved()
{
    for (int i = 0; i < moved_.count; ++i) {
        WorldObject* object = moved_.at<WorldObject>(i);
        object->setFlagsWord(object->getFlags() & ~WOF_MOVED);
    }
    // Only the count is reset; the storage stays for the next objects that move.
    moved_.count = 0;
}

bool SpatialDataMgr::castRayDown(const Point3& start, float* outHeight, Point3* outNormal, uint32_t* outSurface,
                                 uint32_t required)
{
    return castRayDown(start, nullptr, outHeight, outNormal, outSurface, required);
}

bool SpatialDataMgr::castRayDown(const Point3& start, WorldObject** outObject, float* outHeight, Point3* outNormal,
                                 uint32_t* outSurface, uint32_t required)
{
    // Ground more than 10000 units below the start is not found.
    static constexpr float kReach = 10000.0f;
    const Point3 down(0.0f, 0.0f, -1.0f);
    SPSceneFilter filter;
    float distance = 0.0f;
    WorldObject* hit = nullptr;
    // stopAtFirst is false, so the result is the highest surface below the start and not just one
    // of them.
    if (!rayCast(start, down, distance, outNormal, outSurface, &hit, kReach, &filter, required, 0, false)) {
        if (outObject)
            *outObject = nullptr;
        // On a miss the object is null, but this method leaves the height as the caller had it.
        return false;
    }
    // The direction has length 1, so the distance is the drop in z: a start at 50 with a hit at 12
    // gives a height of 38.
    if (outHeight)
        *outHeight = start.z - distance;
    if (outObject)
        *outObject = hit;
    return true;
}
