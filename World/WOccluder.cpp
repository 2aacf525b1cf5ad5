/*
 * Works out what a quadrilateral hides from an eye point and keeps the occluder's links to its
 * portals and its sector. The corners are placed through the transform, init derives the plane and
 * bounds from them, and postInit joins the lists. Each link is held on both sides, so joining and
 * leaving change both. updateForEye has to run for the frame before the hides tests, which read
 * the planes it sets up.
 */
#include "World/WOccluder.h"

#include "graphics/GrFrustum.h"
#include "parser/PUserArray.h"
#include "World/TObjectInterface.h"
#include "World/WPortal.h"
#include "World/WSector.h"
#include "World/WorldBase.h"
#include "World/WorldScript.h"

#include <cfloat>
#include <cmath>
#include <utility>

TypedObjectClass WOccluder::sClass(static_cast<int32_t>(sizeof(WOccluder)), &constructTypedObject<WOccluder>,
                                   "WOccluder", "WorldObject");

namespace {

const char* const kMemberNames[WOccluder::kMemberCount] = {"portals"};
constexpr float kEdgeOnDistance = 0.001f;

} // namespace

WOccluder::WOccluder()
{
    for (Point3& corner : corners_)
        corner = Point3(FLT_MAX, FLT_MAX, FLT_MAX);
}

WOccluder::~WOccluder()
{
    leaveSector();
    // Each leavePortal call shortens portals_, which is what ends the loop.
    while (portals_.count > 0)
        leavePortal(portals_.at<WPortal>(portals_.count - 1));
    portals_.release();
}

void WOccluder::init(const PropertySet* templateSet)
{
    initFromTemplate(templateSet);
    if (gWorld)
        gWorld->addObject(this);
    // FLT_MAX from the constructor marks corners never set: the object is in the world by now but
    // gets no bounds or plane.
    if (corners_[0].x == FLT_MAX)
        return;
    Point3 mean;
    for (const Point3& corner : corners_)
        mean = mean + corner;
    mean = mean * 0.25f;
    Point3 local;
    transform_.mulInversePoint(mean, local);
    setBounds(local, 0.0f);
    onTransformChanged(nullptr);
    plane_.setFromPoints(corners_[0], corners_[1], corners_[2]);
}

void WOccluder::setRectangle(float minX, float minZ, float maxX, float maxZ)
{
    const Point3 local[4] = {Point3(minX, 0.0f, minZ), Point3(minX, 0.0f, maxZ), Point3(maxX, 0.0f, maxZ),
                             Point3(maxX, 0.0f, minZ)};
    for (int i = 0; i < 4; ++i)
        transform_.transformPoint(local[i], corners_[i]);
}

void WOccluder::postInit()
{
    WorldObject::postInit();
    if (!members_ && gWorldScript)
        members_ = gWorldScript->bindClassMembersOf(this, kMemberNames, kMemberCount, nullptr, "Occluder");
    PUserArrayVariable* array = boundMemberArray(*this, members_, kPortals);
    const int count = array ? array->count() : 0;
    for (int i = 0; i < count; ++i) {
        auto* portal = dynamic_cast<WPortal*>(referencedWorldObject(array->element(i)));
        if (portal && portal->hasFlags(WOF_IN_WORLD))
            joinPortal(portal);
    }
    auto* sector = dynamic_cast<WSector*>(getParentObject());
    if (sector && sector->hasFlags(WOF_IN_WORLD) && sector->isRegistered())
        joinSector(sector);
    // This tests the number of names, not of portals joined: an array whose references all fail
    // the test above does not set the bit.
    if (count == 0)
        occluderFlags_ |= kHidesPortals;
}

void WOccluder::removeAllChildren()
{
    WorldObject::removeAllChildren();
    leaveSector();
    while (portals_.count > 0)
        leavePortal(portals_.at<WPortal>(portals_.count - 1));
    portals_.release();
}

void WOccluder::joinPortal(WPortal* portal)
{
    // A portal named twice is joined once, so one leavePortal undoes it.
    for (int i = 0; i < portals_.count; ++i)
        if (portals_.data[i] == portal)
            return;
    pushPointer(portals_, portal);
    portal->addOccluder(this);
}

void WOccluder::leavePortal(WPortal* portal)
{
    portals_.remove(portal);
    portal->removeOccluder(this);
}

void WOccluder::joinSector(WSector* sector)
{
    if (sector == sector_)
        return;
    leaveSector();
    sector_ = sector;
    sector->addOccluder(this);
}

void WOccluder::leaveSector()
{
    if (sector_)
        sector_->removeOccluder(this);
    sector_ = nullptr;
}

void WOccluder::updateForEye(const Point3& eye, uint32_t frame)
{
    // The first eye of a frame wins: a second call with the same stamp keeps the planes, even for
    // another eye.
    if ((occluderFlags_ & kDisabled) || frame_ == static_cast<int32_t>(frame))
        return;
    frame_ = static_cast<int32_t>(frame);
    const float distance = plane_.distanceTo(eye);
    if (std::fabs(distance) <= kEdgeOnDistance) {
        occluderFlags_ |= kEdgeOn;
        return;
    }
    occluderFlags_ &= ~kEdgeOn;
    // Facing away from the eye, the side planes' normals point inward.
    if (distance > 0.0f) {
        // Negating n and d keeps the plane but swaps its sides: an eye at distance 3 is then at
        // -3. Reversing the corners to 3, 2, 1, 0 turns the side planes' normals with it.
        plane_.n = plane_.n * -1.0f;
        plane_.d = -plane_.d;
        std::swap(corners_[0], corners_[3]);
        std::swap(corners_[1], corners_[2]);
    }
    for (int k = 0; k < 4; ++k)
        sides_[k].setFromPoints(eye, corners_[k], corners_[(k + 1) & 3]);
}

bool WOccluder::hidesSphere(const Point3& centre, float radius) const
{
    // A sphere of radius 2 must have its centre more than 2 beyond the plane; one that touches it
    // is not hidden.
    return plane_.distanceTo(centre) > radius && sphereInsidePlanes4(centre, radius, sides_);
}

bool WOccluder::pointHidden(const Point3& point) const
{
    return plane_.distanceTo(point) > 0.0f && sphereInsidePlanes4(point, 0.0f, sides_);
}

bool WOccluder::hidesPortal(const WPortal& portal) const
{
    if (portal.renderRadius() >= 0.0f && hidesSphere(portal.renderCentre(), portal.renderRadius()))
        return true;
    // The sphere is larger than the quadrilateral, so its failure proves nothing. The hidden
    // region is convex, so four hidden corners mean the whole portal is hidden.
    for (int i = 0; i < 4; ++i)
        if (!pointHidden(portal.corner(i)))
            return false;
    return true;
}
