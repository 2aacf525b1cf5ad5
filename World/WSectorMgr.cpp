/*
 * Moved objects are placed into the sectors they touch, and a view is then collected by walking
 * from the sectors around the eye. Placement and eye tracking work alike: both keep what still
 * fits of the last result, look one portal further, and search all sectors if nothing was kept.
 * Each link sits on an object's list and a sector's list at once, so it must leave the object's
 * list before freeLink returns it. A visibility pass has a fixed order: beginPass settles links
 * and takes a new stamp, the current sectors are updated, then they are walked.
 */
#include "World/WSectorMgr.h"

#include "graphics/CollisionMeshBase.h"
#include "graphics/GrFrustum.h"
#include "World/PortalFrustum.h"
#include "World/RenderObject.h"
#include "World/VisibleRecord.h"
#include "World/WCollisionInfo.h"
#include "World/WPortal.h"
#include "World/WSector.h"
#include "World/WorldBase.h"
#include "World/WorldObject.h"
#include "World/WorldRenderer.h"

#include <cmath>

namespace {

WSectorMgr gDefaultSectorMgr;

// The object's render sphere in the world; false without bounds (radius below 0).
bool worldRenderSphere(const WorldObject& object, Point3& centre, float& radius)
{
    radius = object.getBoundsRadius();
    if (radius < 0.0f)
        return false;
    // On false the centre is left unwritten, so callers must test the result before using it.
    object.getTransform().transformPoint(object.getBoundsCentre(), centre);
    return true;
}

// Constant work once found, at the price of order: the last entry fills the gap. Removes the first
// match only, and a pointer that is absent leaves the array as it was.
void removeSwapping(PtrArray& array, const void* pointer)
{
    for (int i = 0; i < array.count; ++i)
        if (array.data[i] == pointer) {
            array.data[i] = array.data[--array.count];
            return;
        }
}

bool boundsEmpty(const Bounds3& bounds)
{
    // One axis is enough because an empty box has min above max until its first point is added. A
    // flat box with min.x equal to max.x still counts as filled.
    return bounds.min.x > bounds.max.x;
}

} // namespace

// Until the game installs its own. Sectors placed before a level's reset find it too.
SpatialDataMgr* gSpatialDataMgr = &gDefaultSectorMgr;
WSectorMgr* gSectorMgr = &gDefaultSectorMgr;

WSectorMgr::WSectorMgr()
{
    threadLinks();
    setEmptyBounds(worldBounds_);
}

WSectorMgr::~WSectorMgr()
{
    // If another manager's reset has run since, the pointer is that manager's and must survive
    // this destructor.
    if (gSectorMgr == this)
        gSectorMgr = nullptr;
    sectors_.release();
    noSectors_.release();
    current_.release();
    tagged_.release();
}

// Overwrites every link without looking at the lists it may be on, so objects and sectors must
// have dropped their pointers into the pool first. Threading from the last index down leaves
// links_[0] at the head.
void WSectorMgr::threadLinks()
{
    freeLinks_ = nullptr;
    for (int i = kLinkCount - 1; i >= 0; --i) {
        links_[i] = SectorLink();
        links_[i].nextOfObject = freeLinks_;
        freeLinks_ = &links_[i];
    }
}

void WSectorMgr::reset()
{
    gSectorMgr = this;
    HGrid::reset();
    // Objects and sectors placed before the level object still hold links: they lose them
    // before the pool is threaded again, and the objects are placed anew at the next pass.
    for (SectorLink& link : links_) {
        WorldObject* object = link.object;
        if (!object)
            continue;
        object->sectorLinks = nullptr;
        // An object in three sectors comes up three times in this loop. The first visit sets
        // WOF_MOVED, so the other two do not queue it again.
        if (object->hasFlags(WOF_IN_WORLD) && !object->hasFlags(WOF_MOVED)) {
            object->setFlagsWord(object->getFlags() | WOF_MOVED);
            pushMoved(object);
        }
    }
    for (int i = 0; i < sectors_.count; ++i) {
        WSector* sector = sectors_.at<WSector>(i);
        sector->links_ = nullptr;
        sector->linkCount_ = 0;
        // The stamp starts again: no record may match it by chance.
        sector->forgetFrame();
        for (int p = 0; p < sector->portals().count; ++p)
            sector->portals().at<WPortal>(p)->setFrameStamp(-1);
    }
    threadLinks();
    setEmptyBounds(worldBounds_);
    portalDepth_ = 0;
}

void WSectorMgr::clear()
{
    sectors_.release();
    noSectors_.release();
    current_.release();
    tagged_.release();
    HGrid::clear();
}

void WSectorMgr::insertObject(WorldObject* object)
{
    HGrid::insertObject(object);
    // WOF_MOVED stands for a place in the moved list, so an object already queued is not pushed a
    // second time.
    if (object && object->hasFlags(WOF_RENDERABLE) && !object->hasFlags(WOF_MOVED)) {
        object->setFlagsWord(object->getFlags() | WOF_MOVED);
        pushMoved(object);
    }
}

void WSectorMgr::removeObject(WorldObject* object)
{
    HGrid::removeObject(object);
    unlinkObject(object);
}

// Sectors and links ------------------------------------------------------------------------

void WSectorMgr::registerSector(WSector* sector)
{
    if (!sector || sector->registered_)
        return;
    pushPointer(sectors_, sector);
    // A pass tags a sector at most once and lists it as current at most once, so the number of
    // registered sectors bounds both arrays.
    reservePointers(tagged_, sectors_.count);
    reservePointers(current_, sectors_.count);
    sector->registered_ = true;
}

void WSectorMgr::unregisterSector(WSector* sector)
{
    if (!sector)
        return;
    sectors_.remove(sector);
    removeSwapping(current_, sector);
    removeSwapping(tagged_, sector);
    // freeLink moves the sector's head on to the next link, which is what ends this loop. The
    // object's list has no back pointers, so the link's predecessor there is found by walking it
    // from the front.
    while (SectorLink* link = sector->links_) {
        WorldObject* object = link->object;
        for (SectorLink** at = &object->sectorLinks; *at; at = &(*at)->nextOfObject)
            if (*at == link) {
                *at = link->nextOfObject;
                break;
            }
        freeLink(link);
    }
    sector->registered_ = false;
}

// Does not check whether the pair is already linked; callers must rule that out, as
// updateMembership does with its tags. When it returns false, neither list has changed.
bool WSectorMgr::linkObject(WorldObject* object, WSector* sector)
{
    SectorLink* link = freeLinks_;
    if (!link || !object || !sector)
        return false;
    // nextOfObject also chains the free links, so the pool's head has to advance before the field
    // is reused for the object's list.
    freeLinks_ = link->nextOfObject;
    link->sector = sector;
    link->object = object;
    link->nextOfObject = object->sectorLinks;
    object->sectorLinks = link;
    link->previousInSector = nullptr;
    link->nextInSector = sector->links_;
    if (sector->links_)
        sector->links_->previousInSector = link;
    sector->links_ = link;
    ++sector->linkCount_;
    return true;
}

// Takes the link off the sector's list only. The caller must already have taken it off the
// object's list, because nextOfObject is overwritten here to chain the free pool.
void WSectorMgr::freeLink(SectorLink* link)
{
    WSector* sector = link->sector;
    if (link->previousInSector)
        link->previousInSector->nextInSector = link->nextInSector;
    else
        sector->links_ = link->nextInSector;
    if (link->nextInSector)
        link->nextInSector->previousInSector = link->previousInSector;
    --sector->linkCount_;
    *link = SectorLink();
    link->nextOfObject = freeLinks_;
    freeLinks_ = link;
}

void WSectorMgr::returnLinksOf(WorldObject* object)
{
    while (SectorLink* link = object->sectorLinks) {
        // The head advances before the link is freed; afterwards nextOfObject would lead into the
        // free pool.
        object->sectorLinks = link->nextOfObject;
        freeLink(link);
    }
}

void WSectorMgr::unlinkObject(WorldObject* object)
{
    if (!object)
        return;
    returnLinksOf(object);
    // On an object that is not a sector, WOF_VISIBLE means that it is on the no-sectors list.
    if (object->hasFlags(WOF_VISIBLE))
        leaveNoSectors(object);
}

// The flag and the list entry go together: a flag left set would keep the object from being listed
// again.
void WSectorMgr::leaveNoSectors(WorldObject* object)
{
    removeSwapping(noSectors_, object);
    object->setFlagsWord(object->getFlags() & ~WOF_VISIBLE);
}

int WSectorMgr::freeLinkCount() const
{
    int count = 0;
    for (const SectorLink* link = freeLinks_; link; link = link->nextOfObject)
        ++count;
    return count;
}

void WSectorMgr::tag(WSector* sector)
{
    // The flag makes the test for a tag immediate, and the array remembers which sectors clearTags
    // has to undo.
    sector->setFlagsWord(sector->getFlags() | WOF_VISIBLE);
    // Reserved for every registered sector: this grows only for a sector the manager
    // forgot in a clear.
    pushPointer(tagged_, sector);
}

bool WSectorMgr::isTagged(const WSector* sector) const
{
    return sector->hasFlags(WOF_VISIBLE);
}

void WSectorMgr::clearTags()
{
    for (int i = 0; i < tagged_.count; ++i) {
        WSector* sector = tagged_.at<WSector>(i);
        sector->setFlagsWord(sector->getFlags() & ~WOF_VISIBLE);
    }
    // Only the count is dropped, so the reserved room stays for the next pass.
    tagged_.count = 0;
}

// Membership -------------------------------------------------------------------------------

void WSectorMgr::processMoved()
{
    const PtrArray& moved = movedList();
    for (int i = 0; i < moved.count; ++i) {
        WorldObject* object = moved.at<WorldObject>(i);
        // Sectors are skipped because their WOF_VISIBLE is the pass's tag, which updateMembership
        // would take for a place on the no-sectors list.
        if (!object->hasFlags(WOF_SECTOR_OBJECT))
            updateMembership(object);
    }
    HGrid::processMoved();
}

// Drops the links that no longer touch, then looks for new sectors among the neighbours of those
// kept. The flags are read once at the start; after leaveNoSectors that copy is out of date and is
// not used again.
void WSectorMgr::updateMembership(WorldObject* object)
{
    const uint32_t flags = object->getFlags();
    if (!(flags & WOF_RENDERABLE)) {
        unlinkObject(object);
        return;
    }
    if (flags & WOF_NO_SECTORS) {
        // Never in sectors and on the list at once: it would be collected twice.
        returnLinksOf(object);
        if (!(flags & WOF_VISIBLE)) {
            pushPointer(noSectors_, object);
            object->setFlagsWord(flags | WOF_VISIBLE);
        }
        return;
    }
    if (flags & WOF_VISIBLE)
        leaveNoSectors(object);
    Point3 centre;
    float radius = 0.0f;
    // Without bounds it touches nothing (squared, -1 would be a unit sphere).
    if (!worldRenderSphere(*object, centre, radius)) {
        returnLinksOf(object);
        return;
    }
    const float radiusSquared = radius * radius;
    // The walk holds the address of the pointer to the current link, so removing the first link
    // needs no special case. After a removal it stays put, since that pointer now names the next
    // link.
    for (SectorLink** at = &object->sectorLinks; *at;) {
        SectorLink* link = *at;
        if (link->sector->overlapsSphere(centre, radiusSquared)) {
            at = &link->nextOfObject;
            continue;
        }
        *at = link->nextOfObject;
        freeLink(link);
    }
    SectorLink* const kept = object->sectorLinks;
    // Reached on a first placement, or when a jump has left all the old sectors behind. With no
    // links left, the search cannot link a sector twice.
    if (!kept) {
        ++fullSearches_;
        for (int i = 0; i < sectors_.count; ++i) {
            WSector* sector = sectors_.at<WSector>(i);
            if (sector->overlapsSphere(centre, radiusSquared))
                linkObject(object, sector);
        }
        return;
    }
    // Tagging the kept sectors first stops a portal between two of them from linking the object to
    // one again.
    for (const SectorLink* link = kept; link; link = link->nextOfObject)
        tag(link->sector);
    // New links go to the front: the walk from `kept` sees only the old ones.
    for (const SectorLink* link = kept; link; link = link->nextOfObject) {
        const PtrArray& portals = link->sector->portals();
        for (int p = 0; p < portals.count; ++p) {
            WSector* other = portals.at<WPortal>(p)->otherSide(link->sector);
            if (!other || isTagged(other))
                continue;
            // Tagged before the test, so a neighbour that fails is not tested again either. If
            // kept sectors A and B both have a portal to C, C is tested from A and skipped from B.
            // A sector beyond C is not reached through C until a later update in which C is itself
            // a kept link.
            tag(other);
            if (other->overlapsSphere(centre, radiusSquared))
                linkObject(object, other);
        }
    }
    // Tags must not outlast the update, or the next one would skip these sectors as already seen.
    clearTags();
}

// World bounds -----------------------------------------------------------------------------

bool WSectorMgr::getWorldBounds(Bounds3& out)
{
    // Computed on the first call and then reused, so geometry added or moved later does not change
    // the answer before a reset.
    if (boundsEmpty(worldBounds_)) {
        for (WorldObject* object = gWorld ? gWorld->objectList().first : nullptr; object;
             object = object->getNextInWorld()) {
            if (!object->hasFlags(WOF_STATIC_GEOMETRY) || !object->getCollisionInfo())
                continue;
            const CollisionMeshBase* mesh = object->getCollisionInfo()->getCollisionMesh();
            if (!mesh)
                continue;
            Bounds3 local;
            mesh->getBounds(local);
            if (boundsEmpty(local))
                continue;
            // All eight corners are transformed because a rotation can make any of them the
            // outermost. The bits of the index choose the sides: corner 5 is binary 101, giving
            // max.x, min.y and max.z.
            for (int corner = 0; corner < 8; ++corner) {
                const Point3 p((corner & 1) ? local.max.x : local.min.x, (corner & 2) ? local.max.y : local.min.y,
                               (corner & 4) ? local.max.z : local.min.z);
                Point3 world;
                object->getTransform().transformPoint(p, world);
                worldBounds_.addPoint(world);
            }
        }
        // The stored box is still empty, so out is untouched and the next call searches again.
        if (boundsEmpty(worldBounds_))
            return false;
    }
    out = worldBounds_;
    return true;
}

// Visibility -------------------------------------------------------------------------------

bool WSectorMgr::enterPortal()
{
    // From depth 14 the portal is entered and the depth becomes 15; from 15 the test is 16 > 15
    // and it is refused. leavePortal belongs only after a true result, or the count would drift.
    if (portalDepth_ + 1 > kMaxPortalDepth)
        return false;
    ++portalDepth_;
    return true;
}

void WSectorMgr::beginPass(PortalFrustum& frustum, const GrFrustum& view)
{
    // Links are settled before the walk reads them, and the new stamp makes sectors and objects
    // visited in an earlier pass count as unvisited.
    processMoved();
    nextStamp();
    portalDepth_ = 0;
    frustum.buildFromView(view);
}

void WSectorMgr::updateCurrentSectors(const Point3& eye, float radius)
{
    const float radiusSquared = radius * radius;
    for (int i = 0; i < current_.count;) {
        WSector* sector = current_.at<WSector>(i);
        if (sector->overlapsSphere(eye, radiusSquared)) {
            tag(sector);
            ++i;
        } else {
            // The index does not advance, because the sector moved into this slot is still
            // untested. With A, B, C and A left behind, the array becomes C, B and C is tested
            // next.
            current_.data[i] = current_.data[--current_.count];
        }
    }
    // Each sector that was tagged is also still in the array, so an empty array means there are no
    // tags to respect.
    if (current_.count == 0) {
        ++fullSearches_;
        for (int i = 0; i < sectors_.count; ++i) {
            WSector* sector = sectors_.at<WSector>(i);
            if (sector->overlapsSphere(eye, radiusSquared))
                pushPointer(current_, sector);
        }
    } else {
        // The count is fixed before the array grows, so sectors added below are not searched for
        // neighbours in the same pass.
        const int kept = current_.count;
        for (int i = 0; i < kept; ++i) {
            WSector* sector = current_.at<WSector>(i);
            for (int p = 0; p < sector->portals().count; ++p) {
                WSector* other = sector->portals().at<WPortal>(p)->otherSide(sector);
                if (!other || isTagged(other))
                    continue;
                tag(other);
                if (other->overlapsSphere(eye, radiusSquared))
                    pushPointer(current_, other);
            }
        }
    }
    clearTags();
}

void WSectorMgr::collectVisible(const GrFrustum& view, VisibleRecordArray& out)
{
    // The walk's planes need a perspective eye.
    if (view.isOrthographic()) {
        SpatialDataMgr::collectVisible(view, out);
        return;
    }
    PortalFrustum frustum;
    beginPass(frustum, view);
    const float tx = view.horizontal();
    const float ty = view.vertical();
    // The radius reaches from the eye to a corner of the near plane, so a sector that only the
    // near plane pokes into is current too. With a near distance of 2 and both tangents 2, it is 2
    // * sqrt(4 + 4 + 1) = 6.
    updateCurrentSectors(frustum.eye, view.nearZ() * std::sqrt(tx * tx + ty * ty + 1.0f));

    const int before = out.count();
    for (int i = 0; i < current_.count; ++i)
        current_.at<WSector>(i)->collectVisible(*this, frustum, out);
    // Also taken when there were current sectors but their walk added nothing. Returning here
    // keeps the no-sectors objects from being added again after the base collection, which covers
    // them.
    if (out.count() == before) {
        SpatialDataMgr::collectVisible(view, out);
        return;
    }
    if (!gWorldRenderer)
        return;
    // These are tested against the whole view, not one narrowed by portals, and no sector's
    // occluder hides them.
    for (int i = 0; i < noSectors_.count; ++i) {
        WorldObject* object = noSectors_.at<WorldObject>(i);
        Point3 centre;
        float radius = 0.0f;
        if (!worldRenderSphere(*object, centre, radius) || frustum.classifySphere(centre, radius) == 0)
            continue;
        RenderObject* node = gWorldRenderer->getRenderNode(object);
        if (!node)
            continue;
        node->flags |= 0x8;
        out.push(node, frustum.depthOf(centre));
    }
}

// Runs as a pass of its own with a new stamp, but leaves the current sectors alone.
int WSectorMgr::collectSectorsInView(const GrFrustum& view, WSector** out, int capacity)
{
    PortalFrustum frustum;
    beginPass(frustum, view);
    int written = 0;
    for (int i = 0; i < current_.count && written < capacity; ++i)
        written += current_.at<WSector>(i)->collectSectorsInView(*this, frustum, out + written, capacity - written);
    return written;
}
