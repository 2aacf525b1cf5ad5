/*
 * Gathers what a camera sees by walking from sector to sector through portals. build collects the
 * static subtree and the sector's box, while other objects hang on links_. collectVisible turns
 * both into visible records, narrowing the frustum at each portal; collectSectorsInView makes the
 * same walk but returns the sectors. Both use frame_, the stamp of the sector's last visit, so
 * each walk needs a stamp of its own from the manager. A member's number, statics first and then
 * links, selects its bit in hidden_.
 */
#include "World/WSector.h"

#include "World/PortalFrustum.h"
#include "World/RenderObject.h"
#include "World/VisibleRecord.h"
#include "World/WOccluder.h"
#include "World/WPortal.h"
#include "World/WSectorMgr.h"
#include "World/WStaticMesh.h"
#include "World/WorldBase.h"
#include "World/WorldRenderer.h"

#include <cmath>

TypedObjectClass WSector::sClass(static_cast<int32_t>(sizeof(WSector)), &constructTypedObject<WSector>, "WSector",
                                 "WorldObject");

namespace {

constexpr uint32_t kNodeCollected = 0x8;
constexpr int kSeenAgain = 4;

void growByOrientedBox(Bounds3& box, const ROStaticMesh::OrientedBox& oriented)
{
    Point3 reach;
    for (int axis = 0; axis < 3; ++axis) {
        // Sums what each box axis contributes along this world axis: half extents (3, 1, 1) turned
        // 45 degrees about Z reach 0.707 * 3 + 0.707 * 1 = 2.83 in x and y, and 1 in z.
        float r = 0.0f;
        for (int row = 0; row < 3; ++row)
            r += std::fabs((&oriented.axes[row].x)[axis]) * (&oriented.halfExtents.x)[row];
        (&reach.x)[axis] = r;
    }
    box.addPoint(oriented.centre - reach);
    box.addPoint(oriented.centre + reach);
}

// The blocked bit of the side a sector sees a portal from.
uint32_t blockedBitFrom(const WPortal& portal, const WSector* sector)
{
    return portal.sector0() == sector ? WPortal::kBlockedFrom0 : WPortal::kBlockedFrom1;
}

} // namespace

WSector::WSector() = default;

WSector::~WSector()
{
    unwire();
    staticMembers_.release();
}

void WSector::init(const PropertySet* templateSet)
{
    initFromTemplate(templateSet);
    flags_ |= WOF_SECTOR_OBJECT;
    if (gWorld)
        gWorld->addObject(this);
    if (gSectorMgr)
        gSectorMgr->registerSector(this);
    for (uint32_t& word : hidden_)
        word = 0;
}

void WSector::postInit()
{
    WorldObject::postInit();
    // A box given by setBox has set kBuilt already and is kept; build does not run then and
    // gathers no members.
    if (!(built_ & kBuilt))
        build();
}

void WSector::removeAllChildren()
{
    unwire();
    staticMembers_.release();
    WorldObject::removeAllChildren();
}

void WSector::unwire()
{
    // A sector the manager forgot in its clear may still hold links.
    if ((registered_ || links_) && gSectorMgr)
        gSectorMgr->unregisterSector(this);
    // Works from the end while the array shrinks: each call has to take its entry out of this
    // sector, or the loop would not end.
    while (portals_.count > 0)
        portals_.at<WPortal>(portals_.count - 1)->unwire();
    while (occluders_.count > 0)
        occluders_.at<WOccluder>(occluders_.count - 1)->leaveSector();
    portals_.release();
    occluders_.release();
}

// Building -----------------------------------------------------------------------------------

void WSector::build()
{
    Bounds3 box;
    setEmptyBounds(box);
    staticMembers_.count = 0;
    addStaticChildren(this, box);
    // Nothing grew the box, so its minimum still exceeds its maximum; it becomes a point at the
    // sector's position.
    if (box.min.x > box.max.x) {
        boxCentre_ = getPosition();
        boxHalf_ = Point3();
    } else {
        boxCentre_ = box.getCentre();
        boxHalf_ = box.getHalfSize();
    }
    boxCentre_.w = 0.0f;
    boxHalf_.w = 0.0f;
    built_ |= kBuilt;
}

void WSector::addStaticChildren(WorldObject* parent, Bounds3& box)
{
    // Stops at a child without the flag: static geometry below a non-static child is not taken. A
    // parent is numbered before its children.
    for (WorldObject* child = parent->getFirstChild(); child; child = child->getNextSibling())
        if (child->hasFlags(WOF_STATIC_GEOMETRY)) {
            addStaticMember(child, box);
            addStaticChildren(child, box);
        }
}

void WSector::addStaticMember(WorldObject* member, Bounds3& box)
{
    // Linked as a moving object before the sector took it: it is a member now.
    if (gSectorMgr)
        gSectorMgr->unlinkObject(member);
    if (auto* mesh = dynamic_cast<WStaticMesh*>(member)) {
        mesh->setSector(this);
        const ROStaticMesh::OrientedBox& oriented = mesh->renderObject().worldBox;
        if (oriented.centre.x != ROStaticMesh::kNoBox)
            growByOrientedBox(box, oriented);
    } else {
        member->setFlags(WOF_SECTOR_OBJECT);
        Point3 centre;
        const float radius = member->getBoundsRadius();
        // A negative radius stands for no bounds: the object becomes a member but leaves the box
        // alone, and collectObject does not record it.
        if (radius >= 0.0f) {
            member->getTransform().transformPoint(member->getBoundsCentre(), centre);
            const Point3 reach(radius, radius, radius);
            box.addPoint(centre - reach);
            box.addPoint(centre + reach);
        }
    }
    pushPointer(staticMembers_, member);
}

void WSector::setBox(const Point3& centre, const Point3& halfExtents)
{
    boxCentre_ = centre;
    boxHalf_ = halfExtents;
    boxCentre_.w = 0.0f;
    boxHalf_.w = 0.0f;
    built_ |= kBuilt;
}

bool WSector::overlapsSphere(const Point3& centre, float radiusSquared) const
{
    // The squared distance from the centre to the nearest point of the box. With half extents of 1
    // about the origin, (4, 5, 0) lies 3 and 4 outside, 9 + 16 = 25, so a squared radius of 25
    // still overlaps.
    float distance2 = 0.0f;
    for (int axis = 0; axis < 3; ++axis) {
        const float c = (&centre.x)[axis];
        const float low = (&boxCentre_.x)[axis] - (&boxHalf_.x)[axis];
        const float high = (&boxCentre_.x)[axis] + (&boxHalf_.x)[axis];
        const float outside = c < low ? low - c : (c > high ? c - high : 0.0f);
        distance2 += outside * outside;
    }
    return distance2 <= radiusSquared;
}

// Wiring ---------------------------------------------------------------------------------------

void WSector::addPortal(WPortal* portal)
{
    pushPointer(portals_, portal);
}

void WSector::removePortal(WPortal* portal)
{
    portals_.remove(portal);
}

void WSector::addOccluder(WOccluder* occluder)
{
    pushPointer(occluders_, occluder);
}

void WSector::removeOccluder(WOccluder* occluder)
{
    occluders_.remove(occluder);
}

// The walk -------------------------------------------------------------------------------------

bool WSector::isHidden(int member) const
{
    // Member 37 is bit 5 of word 1. The range test comes first so that a number past the bits does
    // not index beyond hidden_.
    return member < kHiddenBits && (hidden_[member >> 5] & (1u << (member & 31))) != 0;
}

void WSector::hide(int member)
{
    if (member < kHiddenBits)
        hidden_[member >> 5] |= 1u << (member & 31);
}

void WSector::beginFrame(const PortalFrustum& frustum, uint32_t frame)
{
    for (int i = 0; i < occluders_.count; ++i)
        occluders_.at<WOccluder>(i)->updateForEye(frustum.eye, frame);
    for (int p = 0; p < portals_.count; ++p) {
        WPortal* portal = portals_.at<WPortal>(p);
        const uint32_t blocked = blockedBitFrom(*portal, this);
        // Clears and decides this sector's side only, so the result for the sector across the
        // portal stands.
        portal->clearPortalFlags(blocked);
        for (int i = 0; i < occluders_.count; ++i) {
            const WOccluder* occluder = occluders_.at<WOccluder>(i);
            if ((occluder->occluderFlags() & 0x7) == WOccluder::kHidesPortals && occluder->hidesPortal(*portal)) {
                portal->setPortalFlags(blocked);
                break;
            }
        }
    }
}

template <class Visit>
void WSector::followPortals(WSectorMgr& mgr, const PortalFrustum& frustum, Visit visit)
{
    for (int p = 0; p < portals_.count; ++p) {
        WPortal* portal = portals_.at<WPortal>(p);
        const int side = portal->sector1() == this ? 1 : 0;
        const uint32_t blocked = side ? WPortal::kBlockedFrom1 : WPortal::kBlockedFrom0;
        if (portal->portalFlags() & (WPortal::kClosed | blocked))
            continue;
        PortalFrustum narrowed;
        // An earlier visit does not stop the walk, so a sector seen through two portals is
        // gathered under each frustum. In a ring of sectors frame_ does not end the recursion;
        // this clip or enterPortal has to.
        if (!portal->clipFrustum(frustum, side, narrowed))
            continue;
        if (!mgr.enterPortal())
            return;
        portal->setFrameStamp(static_cast<int32_t>(mgr.frameStamp()));
        WSector* other = side ? portal->sector0() : portal->sector1();
        if (other)
            visit(*other, narrowed);
        // Pairs with enterPortal, also when no sector lies beyond the portal.
        mgr.leavePortal();
    }
}

void WSector::collectVisible(WSectorMgr& mgr, const PortalFrustum& frustum, VisibleRecordArray& out)
{
    const int32_t frame = static_cast<int32_t>(mgr.frameStamp());
    if (frame_ != frame) {
        beginFrame(frustum, mgr.frameStamp());
        // Every frame, occluders or not: a member hidden by one that has gone must show.
        for (uint32_t& word : hidden_)
            word = 0;
        frame_ = frame;
    }
    for (int i = 0; i < staticMembers_.count; ++i)
        if (!isHidden(i))
            collectObject(staticMembers_.at<WorldObject>(i), i, frustum, out);
    // Linked objects are numbered on from the statics: with 3 statics the first link is member 3.
    int member = staticMembers_.count;
    for (const SectorLink* link = links_; link; link = link->nextInSector, ++member)
        if (!isHidden(member))
            collectObject(link->object, member, frustum, out);
    followPortals(mgr, frustum,
                  [&](WSector& other, const PortalFrustum& narrowed) { other.collectVisible(mgr, narrowed, out); });
}

void WSector::collectObject(WorldObject* object, int member, const PortalFrustum& frustum, VisibleRecordArray& out)
{
    if (!object->hasFlags(WOF_RENDERABLE))
        return;
    RenderObject* node = object->hasFlags(WOF_HAS_RENDER_NODE) ? object->getRenderNode() : nullptr;
    // Reached before through another sector or portal: the node is told of the further frustum but
    // gets no second record. The flag has to be off before the next walk, or the node would get no
    // record there.
    if (node && (node->flags & kNodeCollected)) {
        node->extraDraw(&frustum, kSeenAgain);
        return;
    }
    const float radius = object->getBoundsRadius();
    if (radius < 0.0f)
        return;
    Point3 centre;
    object->getTransform().transformPoint(object->getBoundsCentre(), centre);
    const int klass = frustum.classifySphere(centre, radius);
    if (klass == 0)
        return;
    // Beyond the hidden bits a member cannot stay hidden: it is drawn.
    if (member < kHiddenBits)
        for (int i = 0; i < occluders_.count; ++i) {
            const WOccluder* occluder = occluders_.at<WOccluder>(i);
            if ((occluder->occluderFlags() & 0xb) == WOccluder::kHidesObjects && occluder->hidesSphere(centre, radius)) {
                // Spares later visits in this frame the occluder tests. The bit is this sector's
                // own, so a neighbour judges the object by its own occluders.
                hide(member);
                return;
            }
        }
    if (!gWorldRenderer)
        return;
    node = gWorldRenderer->getRenderNode(object);
    if (!node)
        return;
    node->extraDraw(&frustum, klass);
    node->flags |= kNodeCollected;
    out.push(node, frustum.depthOf(centre));
}

int WSector::collectSectorsInView(WSectorMgr& mgr, const PortalFrustum& frustum, WSector** out, int capacity)
{
    if (capacity <= 0)
        return 0;
    int written = 0;
    const int32_t frame = static_cast<int32_t>(mgr.frameStamp());
    // The sector is listed on its first visit under this stamp; later visits still follow the
    // portals with the new frustum.
    if (frame_ != frame) {
        beginFrame(frustum, mgr.frameStamp());
        frame_ = frame;
        out[written++] = this;
    }
    followPortals(mgr, frustum, [&](WSector& other, const PortalFrustum& narrowed) {
        // The neighbour gets the rest of the buffer: capacity 3 with 1 written passes out + 1 and
        // 2. At 0 it returns without writing.
        written += other.collectSectorsInView(mgr, narrowed, out + written, capacity - written);
    });
    return written;
}
