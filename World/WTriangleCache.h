// The collision-mesh triangles of the static level geometry within a sphere around one
// character, kept so that its mover can test its motion against them without asking the
// meshes every step.
//
// One 16-byte-aligned block made by init holds everything: the triangles (three corners in
// world space each), their surface words, the block headers, the entries and the scratch
// arrays of update. An entry names one object and owns a list of blocks, each holding up
// to trianglesPerBlock triangles; unused entries and blocks wait on free lists. update
// refills everything when the query sphere leaves the cached sphere (the query radius
// times the growth factor), when the cached sphere grows beyond the query radius times the
// refresh ratio, or when the surface mask changes; otherwise it only drops the entries of
// objects that died or stopped being static and fills entries for new objects. Nothing is
// allocated after init.
//
// Main thread only.
#pragma once

#include "Framework/Point3.h"
#include "World/TypedObject.h"

#include <cstdint>
#include <cstdlib>
#include <memory>

class WorldObject;

class WTriangleCache {
public:
    // Entries and blocks are 16-bit counts; the triangles of one update must fit the
    // scratch arrays.
    static constexpr int kMaxEntries = 32767;
    static constexpr int kMaxBlocks = 32767;
    static constexpr int kMaxTriangles = 65536;

    // Empty lists, no memory, zero sphere.
    WTriangleCache() = default;
    ~WTriangleCache() = default;
    WTriangleCache(const WTriangleCache&) = delete;
    WTriangleCache& operator=(const WTriangleCache&) = delete;

    // Frees any earlier memory and makes the block for `entries` entries and `blocks` blocks
    // of `trianglesPerBlock` triangles; the cache is empty. False, with the cache as it was,
    // for entries or blocks outside 1 to 32767, fewer than one triangle a block or more than
    // 65536 triangles in all.
    bool init(int entries, int blocks, int trianglesPerBlock, float growthFactor, float refreshRatio);
    // Frees the memory; the cache caches nothing until the next init.
    void release();

    // Brings the cache up to date for a character at the sphere: the objects that overlap
    // it with WOF_SCENE_COLLIDABLE (at most the entry count) get their mesh's triangles in
    // the cached sphere whose surface flags share a bit with the mask, as far as the blocks
    // go. A static (WOF_STATIC_GEOMETRY) object already cached is not asked again; others
    // are refilled every update.
    void update(const Point3& centre, float radius, uint32_t surfaceMask);

    // Every cached triangle, newest entry first. nextTriangle gives the three corners, the
    // surface word and the object (either may be null); false once all were given.
    void beginIteration();
    bool nextTriangle(const Point3*& outTriangle, uint32_t* outSurface, WorldObject** outObject)
    {
        if (!cursorEntry_)
            return false;
        outTriangle = cursorBlock_->triangles + 3 * cursorIndex_;
        if (outSurface)
            *outSurface = cursorBlock_->surfaces[cursorIndex_];
        if (outObject)
            *outObject = entryObject(cursorEntry_);
        if (--cursorLeft_ == 0) {
            startEntry(cursorEntry_->next);
        } else if (++cursorIndex_ == trianglesPerBlock_) {
            cursorBlock_ = cursorBlock_->next;
            cursorIndex_ = 0;
        }
        return true;
    }
    void endIteration();

    const Point3& getCachedCentre() const { return centre_; }
    float getCachedRadius() const { return radius_; }
    float getCachedRadius2() const { return radius2_; }
    uint32_t getSurfaceMask() const { return surfaceMask_; }
    uint32_t getTriangleCount() const { return triangleCount_; }
    int getEntryCount() const { return entryCount_; }
    int getBlockCount() const { return blockCount_; }
    int getTrianglesPerBlock() const { return trianglesPerBlock_; }
    int getTotalCapacity() const { return totalCapacity_; }

private:
    template <class T> struct List {
        T* head = nullptr;
        T* tail = nullptr;
    };
    struct Block {
        Block* next;
        Block* previous;
        Point3* triangles;   // trianglesPerBlock x three corners
        uint32_t* surfaces;  // one word a triangle
    };
    struct Entry {
        Entry* next;
        Entry* previous;
        WorldObjectRef object;
        List<Block> blocks;  // first and last
        int32_t triangleCount;
    };
    struct FreeMemory {
        void operator()(void* block) const { std::free(block); }
    };

    // The entry's object as stored (the entries of dead objects are dropped by update).
    static WorldObject* entryObject(const Entry* entry);
    template <class T> static void pushFront(List<T>& list, T* node);
    template <class T> static void pushBack(List<T>& list, T* node);
    template <class T> static void unlink(List<T>& list, T* node);

    bool needsRefill(const Point3& centre, float radius, uint32_t surfaceMask) const;
    // Back to the free list with no blocks, no triangles and no object.
    void freeEntry(Entry* entry);
    Entry* findEntry(const WorldObject* object) const;
    void fillEntry(Entry* entry, WorldObject* object);
    // The cursor on the first entry from `entry` on that has blocks.
    void startEntry(Entry* entry);

    std::unique_ptr<unsigned char, FreeMemory> memory_;
    Point3 centre_;
    float radius2_ = 0.0f;
    float radius_ = 0.0f;
    float growthFactor_ = 0.0f;
    float refreshRatio_ = 0.0f;
    int16_t entryCount_ = 0;
    int16_t blockCount_ = 0;
    int32_t totalCapacity_ = 0;
    int32_t trianglesPerBlock_ = 0;
    uint32_t surfaceMask_ = 0;
    List<Entry> freeEntries_;
    List<Entry> usedEntries_;  // newest first
    List<Block> freeBlocks_;
    uint32_t triangleCount_ = 0;
    // Scratch of update, inside the block: the mesh's vertex ids and surface words, and
    // the objects found.
    uint32_t* scratchIds_ = nullptr;
    uint32_t* scratchSurfaces_ = nullptr;
    WorldObject** scratchObjects_ = nullptr;
    // The iteration cursor.
    Entry* cursorEntry_ = nullptr;
    Block* cursorBlock_ = nullptr;
    int32_t cursorIndex_ = 0;
    int32_t cursorLeft_ = 0;
};
