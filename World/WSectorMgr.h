// The spatial manager of the running world: the hash grid, plus the level's sectors (boxes
// of static geometry) joined by portals and the occluders that hide what lies behind them.
//
// Renderable objects are tracked in the sectors their render sphere touches through links
// from a fixed pool of 512; an object that has lost every link is placed by a search of
// all sectors, otherwise from its sectors and their neighbours through portals. Objects
// with WOF_NO_SECTORS are kept on a list of their own and tested against the view each
// frame. Each frame the visibility walk starts in the sectors around the camera and
// follows the open portals a narrowed frustum still passes, at most 15 deep; without a
// sector around the camera, or for an orthographic view, the base collection of every
// renderable object is used.
//
// The manager's own uses of WOF_VISIBLE (the tag on sectors within a pass, and membership
// of the no-sectors list) change the word without onTransformChanged, as the list bits do.
// Frames are counted by the grid's query stamp.
//
// gSectorMgr points at the manager whose reset ran last (at first the default manager);
// its destructor clears it. Main thread only.
#pragma once

#include "Framework/Bounds3.h"
#include "Framework/String.h"
#include "World/HGrid.h"

#include <cstdint>

class GrFrustum;
class PortalFrustum;
class WSector;
class WorldObject;

// One object in one sector: in the object's list and in the sector's.
struct SectorLink {
    WSector* sector = nullptr;
    WorldObject* object = nullptr;  // null while free
    SectorLink* nextOfObject = nullptr;  // or the next free link
    SectorLink* nextInSector = nullptr;
    SectorLink* previousInSector = nullptr;
};

class WSectorMgr : public HGrid {
public:
    static constexpr int kLinkCount = 512;
    static constexpr int kMaxPortalDepth = 15;

    WSectorMgr();
    // 12. Frees the arrays; gSectorMgr no longer points here.
    ~WSectorMgr() override;

    // 0. gSectorMgr set, the grid's reset; every link returned, the pool threaded, the
    // world bounds emptied.
    void reset() override;
    // 1. Frees the all-sectors, no-sectors and current-sectors arrays, then the base's.
    void clear() override;
    // 7. The grid's filing; a renderable object is queued as moved, so that the next pass
    // places it in its sectors (one placed before it joined the world need never move).
    void insertObject(WorldObject* object) override;
    // 8. The grid's removal, then unlinkObject.
    void removeObject(WorldObject* object) override;
    // 9. The visibility walk.
    void collectVisible(const GrFrustum& frustum, VisibleRecordArray& out) override;
    // 10. The union of the static geometry's collision-mesh boxes, kept until the next reset.
    bool getWorldBounds(Bounds3& out) override;
    // 11. Sector membership of the moved objects, then the grid's processing.
    void processMoved() override;

    // The sectors seen through the view from the current sectors (as the last pass left
    // them), each once, at most `capacity`; the number written.
    int collectSectorsInView(const GrFrustum& frustum, WSector** out, int capacity);

    void registerSector(WSector* sector);
    // Also returns the sector's links and takes it off the current sectors.
    void unregisterSector(WSector* sector);
    // A link from the pool at the front of both lists; false when the pool is empty.
    bool linkObject(WorldObject* object, WSector* sector);
    // Returns every link of the object; off the no-sectors list too.
    void unlinkObject(WorldObject* object);

    int sectorCount() const { return sectors_.count; }
    WSector* sector(int i) const { return sectors_.at<WSector>(i); }
    const PtrArray& noSectorObjects() const { return noSectors_; }
    const PtrArray& currentSectors() const { return current_; }
    int freeLinkCount() const;
    // How often membership or the walk searched every sector.
    int fullSearchCount() const { return fullSearches_; }
    uint32_t frameStamp() const { return queryStamp_; }
    int portalDepth() const { return portalDepth_; }
    // The walk's depth through portals: false, and unchanged, beyond the limit.
    bool enterPortal();
    void leavePortal() { --portalDepth_; }

private:
    void threadLinks();
    void returnLinksOf(WorldObject* object);
    void freeLink(SectorLink* link);
    void updateMembership(WorldObject* object);
    void leaveNoSectors(WorldObject* object);
    // The pass's transient tag on a sector.
    void tag(WSector* sector);
    bool isTagged(const WSector* sector) const;
    void clearTags();
    // The sectors holding the eye sphere, following the camera from the last pass.
    void updateCurrentSectors(const Point3& eye, float radius);
    void beginPass(PortalFrustum& frustum, const GrFrustum& view);

    Bounds3 worldBounds_;
    SectorLink links_[kLinkCount];
    SectorLink* freeLinks_ = nullptr;
    PtrArray sectors_;
    PtrArray noSectors_;
    PtrArray current_;
    int32_t portalDepth_ = 0;
    // Room for every registered sector, so that no pass allocates or stops short.
    PtrArray tagged_;
    int32_t fullSearches_ = 0;
};

extern WSectorMgr* gSectorMgr;
