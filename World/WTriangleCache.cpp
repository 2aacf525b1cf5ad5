/*
 * Keeps world-space copies of nearby collision triangles in fixed pools carved from one
 * allocation. init lays out the pools and puts every entry and block on a free list; update moves
 * them between the free and used lists as objects come and go, and fillEntry copies a mesh's
 * triangles into them. The iteration cursor walks the used entries and their blocks, so update and
 * release reset it before anyone can read on. Queries use the smaller sphere to find objects but
 * the larger cached sphere to gather triangles, which is what lets later updates reuse them.
 */
#include "World/WTriangleCache.h"

#include "Framework/XForm3.h"
#include "World/SpatialDataMgr.h"
#include "World/WCollisionInfo.h"
#include "World/WorldObject.h"
#include "graphics/CollisionMeshBase.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// Rounds up to a multiple of 16: 20 gives 35 with the low four bits cleared, 32; 32 stays 32.
size_t alignUp16(size_t size)
{
    return (size + 15) & ~size_t(15);
}

// Starts the lives of n objects of T at `at`, value-initialised.
template <class T>
T* constructArray(unsigned char* at, size_t n)
{
    // The first object is built unconditionally, so n must be at least 1; the limits checked by
    // init ensure that.
    T* first = new (at) T();
    for (size_t i = 1; i < n; ++i)
        new (at + i * sizeof(T)) T();
    return first;
}

} // namespace

// The node must be in no list, as both its links are overwritten. An empty list gets the node as
// head and tail.
template <class T>
void WTriangleCache::pushFront(List<T>& list, T* node)
{
    node->previous = nullptr;
    node->next = list.head;
    if (list.head)
        list.head->previous = node;
    else
        list.tail = node;
    list.head = node;
}

template <class T>
void WTriangleCache::pushBack(List<T>& list, T* node)
{
    node->next = nullptr;
    node->previous = list.tail;
    if (list.tail)
        list.tail->next = node;
    else
        list.head = node;
    list.tail = node;
}

// The node must be in this very list: at either end it is the list's own head or tail that moves.
// The links are cleared last, after both neighbours have been joined.
template <class T>
void WTriangleCache::unlink(List<T>& list, T* node)
{
    if (node->previous)
        node->previous->next = node->next;
    else
        list.head = node->next;
    if (node->next)
        node->next->previous = node->previous;
    else
        list.tail = node->previous;
    node->next = nullptr;
    node->previous = nullptr;
}

bool WTriangleCache::init(int entries, int blocks, int trianglesPerBlock, float growthFactor, float refreshRatio)
{
    // The product is taken in 64 bits, so that large counts cannot wrap round and pass the limit.
    if (entries < 1 || entries > kMaxEntries || blocks < 1 || blocks > kMaxBlocks || trianglesPerBlock < 1
        || int64_t(blocks) * trianglesPerBlock > kMaxTriangles)
        return false;
    const size_t total = size_t(blocks) * size_t(trianglesPerBlock);

    // The layout: triangles, surface words, block headers, entries, then the scratch.
    const size_t trianglesAt = 0;
    const size_t surfacesAt = alignUp16(trianglesAt + total * 3 * sizeof(Point3));
    const size_t blocksAt = alignUp16(surfacesAt + total * sizeof(uint32_t));
    const size_t entriesAt = alignUp16(blocksAt + size_t(blocks) * sizeof(Block));
    const size_t idsAt = alignUp16(entriesAt + size_t(entries) * sizeof(Entry));
    const size_t scratchSurfacesAt = alignUp16(idsAt + total * 3 * sizeof(uint32_t));
    const size_t objectsAt = alignUp16(scratchSurfacesAt + total * sizeof(uint32_t));
    const size_t size = alignUp16(objectsAt + size_t(entries) * sizeof(WorldObject*));
    // aligned_alloc wants a size that is a multiple of the alignment, hence the last rounding. The
    // old memory is released only after this succeeds, so a failure leaves the cache unchanged.
    auto* base = static_cast<unsigned char*>(std::aligned_alloc(16, size));
    if (!base) {
        std::fputs("WTriangleCache: out of memory\n", stderr);
        return false;
    }
    release();
    memory_.reset(base);

    Point3* triangles = constructArray<Point3>(base + trianglesAt, total * 3);
    uint32_t* surfaces = constructArray<uint32_t>(base + surfacesAt, total);
    for (int k = 0; k < blocks; ++k) {
        Block* block = new (base + blocksAt + size_t(k) * sizeof(Block)) Block{};
        // Each block owns a fixed slice of the shared arrays. With 4 triangles a block, block 2
        // starts at point 24 and surface word 8.
        block->triangles = triangles + size_t(k) * size_t(trianglesPerBlock) * 3;
        block->surfaces = surfaces + size_t(k) * size_t(trianglesPerBlock);
        pushBack(freeBlocks_, block);
    }
    for (int k = 0; k < entries; ++k)
        pushBack(freeEntries_, new (base + entriesAt + size_t(k) * sizeof(Entry)) Entry{});
    scratchIds_ = constructArray<uint32_t>(base + idsAt, total * 3);
    scratchSurfaces_ = constructArray<uint32_t>(base + scratchSurfacesAt, total);
    scratchObjects_ = constructArray<WorldObject*>(base + objectsAt, size_t(entries));

    entryCount_ = int16_t(entries);
    blockCount_ = int16_t(blocks);
    trianglesPerBlock_ = trianglesPerBlock;
    totalCapacity_ = int32_t(total);
    growthFactor_ = growthFactor;
    refreshRatio_ = refreshRatio;
    centre_ = Point3();
    // With a zero cached radius, the first update with a positive radius always refills.
    radius_ = 0.0f;
    radius2_ = 0.0f;
    surfaceMask_ = 0;
    return true;
}

void WTriangleCache::release()
{
    memory_.reset();
    freeEntries_ = {};
    usedEntries_ = {};
    freeBlocks_ = {};
    scratchIds_ = nullptr;
    scratchSurfaces_ = nullptr;
    scratchObjects_ = nullptr;
    entryCount_ = 0;
    blockCount_ = 0;
    totalCapacity_ = 0;
    trianglesPerBlock_ = 0;
    triangleCount_ = 0;
    endIteration();
}

bool WTriangleCache::needsRefill(const Point3& centre, float radius, uint32_t surfaceMask) const
{
    // A cached sphere much larger than needed is also refilled. With growth 1.5 and ratio 2, a
    // fill at radius 1 caches 1.5, and a query radius below 0.75 forces a refill. A growth factor
    // above the ratio would refill on every update.
    if (surfaceMask != surfaceMask_ || refreshRatio_ * radius < radius_)
        return true;
    const float dx = centre.x - centre_.x, dy = centre.y - centre_.y, dz = centre.z - centre_.z;
    // The query sphere lies inside the cached one when its centre has moved no further than the
    // difference of the radii: cached 10 and query 8 allow a move of 2. The radius test comes
    // first because squaring would hide a negative difference.
    const float room = radius_ - radius;
    return !(radius <= radius_ && dx * dx + dy * dy + dz * dz <= room * room);
}

void WTriangleCache::update(const Point3& centre, float radius, uint32_t surfaceMask)
{
    if (!memory_)
        return;
    // The entries and blocks under the cursor may be freed or refilled below.
    endIteration();
    if (needsRefill(centre, radius, surfaceMask)) {
        centre_.set(centre.x, centre.y, centre.z);
        radius_ = growthFactor_ * radius;
        radius2_ = radius_ * radius_;
        surfaceMask_ = surfaceMask;
        while (usedEntries_.head)
            freeEntry(usedEntries_.head);
    }

    // The scratch array has room for exactly entryCount_ objects, which is why that is the limit
    // passed.
    const int found = gSpatialDataMgr ? gSpatialDataMgr->overlapSphere(centre, radius, scratchObjects_, entryCount_,
                                                                       WOF_SCENE_COLLIDABLE, 0)
                                      : 0;
    for (Entry* entry = usedEntries_.head; entry;) {
        // Read before freeEntry, which relinks the entry into the free list.
        Entry* next = entry->next;
        const auto* object = static_cast<const WorldObject*>(entry->object.get());
        if (!object || !object->hasFlags(WOF_STATIC_GEOMETRY))
            freeEntry(entry);
        entry = next;
    }
    for (int i = 0; i < found; ++i) {
        WorldObject* object = scratchObjects_[i];
        // Non-static entries were all freed above, so only static ones can still be cached here.
        if (object->hasFlags(WOF_STATIC_GEOMETRY) && findEntry(object))
            continue;
        Entry* entry = freeEntries_.head;
        // With no free entry the object is left out of the cache for this update.
        if (!entry)
            continue;
        unlink(freeEntries_, entry);
        pushFront(usedEntries_, entry);
        entry->object.set(object);
        fillEntry(entry, object);
    }
}

void WTriangleCache::freeEntry(Entry* entry)
{
    for (Block* block = entry->blocks.head; block;) {
        // pushBack overwrites the link, so the next block is read first. The blocks are not
        // unlinked one by one; the entry's list is simply emptied afterwards.
        Block* next = block->next;
        pushBack(freeBlocks_, block);
        block = next;
    }
    triangleCount_ -= uint32_t(entry->triangleCount);
    entry->blocks = {};
    entry->triangleCount = 0;
    entry->object = {};
    unlink(usedEntries_, entry);
    pushFront(freeEntries_, entry);
}

WTriangleCache::Entry* WTriangleCache::findEntry(const WorldObject* object) const
{
    for (Entry* entry = usedEntries_.head; entry; entry = entry->next)
        if (entry->object.get() == object)
            return entry;
    return nullptr;
}

// A taken entry comes off the free list empty, so its triangles all go into blocks from the
// free list.
void WTriangleCache::fillEntry(Entry* entry, WorldObject* object)
{
    const WCollisionInfo* info = object->getCollisionInfo();
    CollisionMeshBase* mesh = info ? info->getCollisionMesh() : nullptr;
    // The entry stays in use without blocks. A static object without a mesh is thus remembered and
    // not asked again until a refill, and the iteration skips it.
    if (!mesh)
        return;
    const XForm3& transform = object->getTransform();
    const bool identity = transform.isIdentityTransform();
    // The mesh is queried in its own space, so the cached centre is taken there first; the corners
    // are brought back to world space below.
    Point3 local = centre_;
    if (!identity)
        transform.mulInversePoint(centre_, local);
    const int count =
        mesh->querySphere(local, radius_, surfaceMask_, scratchIds_, scratchSurfaces_, totalCapacity_, nullptr);
    int stored = 0;
    while (stored < count && freeBlocks_.head) {
        Block* block = freeBlocks_.head;
        unlink(freeBlocks_, block);
        pushBack(entry->blocks, block);
        // Every block but the last is filled completely, and nextTriangle relies on this to change
        // blocks. With 4 a block, 10 triangles become 4, 4 and 2. If the free blocks run out, the
        // remaining triangles are dropped.
        const int n = std::min(count - stored, trianglesPerBlock_);
        mesh->getVertices(scratchIds_ + 3 * stored, 3 * n, block->triangles, nullptr);
        std::memcpy(block->surfaces, scratchSurfaces_ + stored, sizeof(uint32_t) * size_t(n));
        if (!identity)
            for (int k = 0; k < 3 * n; ++k)
                transform.transformPoint(block->triangles[k], block->triangles[k]);
        stored += n;
    }
    entry->triangleCount = stored;
    triangleCount_ += uint32_t(stored);
}

void WTriangleCache::beginIteration()
{
    startEntry(usedEntries_.head);
}

void WTriangleCache::startEntry(Entry* entry)
{
    // An entry without blocks has no triangles. It must be skipped, because nextTriangle
    // decrements the remaining count before testing it for zero.
    while (entry && !entry->blocks.head)
        entry = entry->next;
    cursorEntry_ = entry;
    cursorBlock_ = entry ? entry->blocks.head : nullptr;
    cursorIndex_ = 0;
    cursorLeft_ = entry ? entry->triangleCount : 0;
}

WorldObject* WTriangleCache::entryObject(const Entry* entry)
{
    return static_cast<WorldObject*>(entry->object.object);
}

void WTriangleCache::endIteration()
{
    // A null entry is what makes nextTriangle return false.
    cursorEntry_ = nullptr;
    cursorBlock_ = nullptr;
    cursorIndex_ = 0;
    cursorLeft_ = 0;
}
