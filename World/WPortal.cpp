/*
 * Joins two sectors through a quadrilateral and narrows a view frustum to what can be seen through
 * it. init derives the sphere, bounds and plane from the corners; connect then enters the portal
 * in both sectors' lists and turns the plane, whose sign clipFrustum relies on to tell the sides
 * apart. clipFrustum goes from cheap rejections to clipping, projection and finally the occluders.
 * Links to sectors and occluders are held on both sides and are undone on both when the portal
 * goes.
 */
#include "World/WPortal.h"

#include "parser/PUserArray.h"
#include "World/PortalFrustum.h"
#include "World/TObjectInterface.h"
#include "World/WOccluder.h"
#include "World/WSector.h"
#include "World/WSectorMgr.h"
#include "World/WorldBase.h"
#include "World/WorldScript.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

TypedObjectClass WPortal::sClass(static_cast<int32_t>(sizeof(WPortal)), &constructTypedObject<WPortal>, "WPortal",
                                 "WorldObject");

namespace {

const char* const kMemberNames[WPortal::kMemberCount] = {"sectors"};
constexpr float kOnPlane = 0.001f;
constexpr float kThinnest = 0.001f;
// A quadrilateral clipped by one plane keeps at most five points.
constexpr int kMostClipped = 5;

WSector* liveSector(PVariable* value)
{
    // An object of another class, or a sector out of the world or unregistered, gives null, and
    // connect then wires nothing.
    auto* sector = dynamic_cast<WSector*>(referencedWorldObject(value));
    return sector && sector->hasFlags(WOF_IN_WORLD) && sector->isRegistered() ? sector : nullptr;
}

} // namespace

WPortal::WPortal()
{
    for (Point3& corner : corners_)
        corner = Point3(FLT_MAX, FLT_MAX, FLT_MAX);
}

WPortal::~WPortal()
{
    unwire();
    dropOccluders();
}

void WPortal::init(const PropertySet* templateSet)
{
    initFromTemplate(templateSet);
    if (gWorld)
        gWorld->addObject(this);
    updateShape();
}

void WPortal::updateShape()
{
    // Without corners the radius stays at -1, which clipFrustum rejects.
    if (corners_[0].x == FLT_MAX)
        return;
    Point3 mean;
    for (const Point3& corner : corners_)
        mean = mean + corner;
    mean = mean * 0.25f;
    // The radius is the farthest corner's distance from the mean: for a 2 by 4 rectangle under an
    // unscaled transform, sqrt(1 + 4), about 2.24. Comparing squares leaves one root to take.
    float radius2 = 0.0f;
    for (const Point3& corner : corners_)
        radius2 = std::max(radius2, (corner - mean).length2());
    renderCentre_ = mean;
    renderRadius_ = std::sqrt(radius2);
    // The object's bounds are in its own space.
    Point3 local;
    transform_.mulInversePoint(mean, local);
    setBounds(local, renderRadius_);
    onTransformChanged(nullptr);
    plane_.setFromPoints(corners_[0], corners_[1], corners_[2]);
}

void WPortal::setRectangle(float minX, float minZ, float maxX, float maxZ)
{
    // Only the corners are written. The sphere, bounds and plane follow in updateShape, which init
    // calls, so the corners have to be set before that.
    const Point3 local[4] = {Point3(minX, 0.0f, minZ), Point3(minX, 0.0f, maxZ), Point3(maxX, 0.0f, maxZ),
                             Point3(maxX, 0.0f, minZ)};
    for (int i = 0; i < 4; ++i)
        transform_.transformPoint(local[i], corners_[i]);
}

void WPortal::postInit()
{
    WorldObject::postInit();
    if (!members_ && gWorldScript)
        members_ = gWorldScript->bindClassMembersOf(this, kMemberNames, kMemberCount, nullptr, "Portal");
    PUserArrayVariable* array = boundMemberArray(*this, members_, kSectors);
    // Exactly two sectors, or the portal joins nothing.
    if (!array || array->count() != 2)
        return;
    connect(liveSector(array->element(0)), liveSector(array->element(1)));
}

bool WPortal::connect(WSector* sector0, WSector* sector1)
{
    // Old links go first, so a refused call also leaves the portal unwired.
    unwire();
    if (!sector0 || !sector1 || sector0 == sector1 || !sector0->isRegistered() || !sector1->isRegistered())
        return false;
    sectors_[0] = sector0;
    sectors_[1] = sector1;
    sector0->addPortal(this);
    sector1->addPortal(this);
    // The box centre is read next, so sector 0 has to be built by then.
    if (!(sector0->builtWord() & WSector::kBuilt))
        sector0->build();
    // The normal points away from sector 0.
    if (dotVectors(corners_[0] - sector0->boxCentre(), plane_.n) < 0.0f) {
        // With the box centre at x = 0, a corner at x = 5 and the normal (-1, 0, 0), the dot
        // product is -5 and the normal becomes (1, 0, 0). The corners are reversed to keep their
        // winding in step.
        plane_.n = plane_.n * -1.0f;
        plane_.d = -plane_.d;
        std::swap(corners_[0], corners_[3]);
        std::swap(corners_[1], corners_[2]);
    }
    return true;
}

void WPortal::unwire()
{
    for (WSector*& sector : sectors_) {
        if (sector)
            sector->removePortal(this);
        sector = nullptr;
    }
}

void WPortal::removeAllChildren()
{
    WorldObject::removeAllChildren();
    unwire();
    dropOccluders();
}

WSector* WPortal::otherSide(const WSector* from) const
{
    if (from == sectors_[0])
        return sectors_[1];
    if (from == sectors_[1])
        return sectors_[0];
    return nullptr;
}

void WPortal::addOccluder(WOccluder* occluder)
{
    pushPointer(occluders_, occluder);
}

void WPortal::removeOccluder(WOccluder* occluder)
{
    occluders_.remove(occluder);
}

void WPortal::dropOccluders()
{
    // leavePortal calls removeOccluder on this portal, which shortens the list until the loop
    // ends.
    while (occluders_.count > 0)
        occluders_.at<WOccluder>(occluders_.count - 1)->leavePortal(this);
    occluders_.release();
}

// The view through the portal --------------------------------------------------------------

bool WPortal::clipFrustum(const PortalFrustum& frustum, int side, PortalFrustum& out)
{
    const uint32_t frame = gSectorMgr ? gSectorMgr->frameStamp() : 0;
    const bool passedThisFrame = frame_ == static_cast<int32_t>(frame);
    // 1.
    const float eyeDistance = plane_.distanceTo(frustum.eye);
    // Within 0.001 of the plane a view passes only while the portal is not yet stamped for this
    // frame. The stamp is only read here; setFrameStamp writes it.
    if (std::fabs(eyeDistance) <= kOnPlane && passedThisFrame)
        return false;
    // Sector 0 lies on the negative side: from side 0 the distance must be 0 or less, from side 1
    // above 0. An eye exactly on the plane counts as being in sector 0.
    if (side ? !(eyeDistance > 0.0f) : !(eyeDistance <= 0.0f))
        return false;
    if (renderRadius_ < 0.0f || !frustum.containsSphere(renderCentre_, renderRadius_))
        return false;
    // 2. Camera space relative to the eye.
    Point3 camera[4];
    for (int i = 0; i < 4; ++i) {
        const Point3 d = corners_[i] - frustum.eye;
        camera[i] = Point3(dotVectors(d, frustum.sideAxis0), dotVectors(d, frustum.sideAxis1),
                           dotVectors(d, frustum.forward));
    }
    // 3. Against z >= the near distance.
    const float nearDistance = frustum.nearDepth - frustum.eyeDepth;
    Point3 clipped[kMostClipped];
    // Each edge adds its start when that is inside, and its crossing point when it passes the near
    // plane: one corner behind gives 3 + 2 = 5 points.
    int count = 0;
    for (int i = 0; i < 4; ++i) {
        const Point3& a = camera[i];
        const Point3& b = camera[(i + 1) & 3];
        const bool aIn = a.z >= nearDistance;
        const bool bIn = b.z >= nearDistance;
        if (aIn && count < kMostClipped)
            clipped[count++] = a;
        if (aIn != bIn && count < kMostClipped) {
            // The ends lie on opposite sides, so the divisor is not 0. From z = 0 to z = 4 with
            // the near distance 1, t is 0.25.
            const float t = (nearDistance - a.z) / (b.z - a.z);
            clipped[count++] = Point3(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, nearDistance);
        }
    }
    if (count == 0)
        return false;
    // 4.
    float nearest = clipped[0].z;
    for (int i = 1; i < count; ++i)
        nearest = std::min(nearest, clipped[i].z);
    if (nearest > frustum.farDepth - frustum.eyeDepth)
        return false;
    // 5. The bounding rectangle of the projected points, within the frustum's.
    float box[4] = {FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX};
    for (int i = 0; i < count; ++i) {
        // Clipped points lie at least at the near distance, which is above 0.
        const float z = std::max(clipped[i].z, 1e-6f);
        // Dividing by depth gives slopes, the units of the frustum's rectangle: x = 2 at z = 4
        // becomes 0.5.
        const float x = clipped[i].x / z;
        const float y = clipped[i].y / z;
        box[PortalFrustum::kLeft] = std::min(box[PortalFrustum::kLeft], x);
        box[PortalFrustum::kBottom] = std::min(box[PortalFrustum::kBottom], y);
        box[PortalFrustum::kRight] = std::max(box[PortalFrustum::kRight], x);
        box[PortalFrustum::kTop] = std::max(box[PortalFrustum::kTop], y);
    }
    const float* view = frustum.rect;
    if (box[PortalFrustum::kRight] < view[PortalFrustum::kLeft] || box[PortalFrustum::kLeft] > view[PortalFrustum::kRight]
        || box[PortalFrustum::kTop] < view[PortalFrustum::kBottom]
        || box[PortalFrustum::kBottom] > view[PortalFrustum::kTop])
        return false;
    box[PortalFrustum::kLeft] = std::max(box[PortalFrustum::kLeft], view[PortalFrustum::kLeft]);
    box[PortalFrustum::kBottom] = std::max(box[PortalFrustum::kBottom], view[PortalFrustum::kBottom]);
    box[PortalFrustum::kRight] = std::min(box[PortalFrustum::kRight], view[PortalFrustum::kRight]);
    box[PortalFrustum::kTop] = std::min(box[PortalFrustum::kTop], view[PortalFrustum::kTop]);
    // A rectangle that only touches the view's edge passes the test above with no width and ends
    // here, as does one up to 0.002 wide or high.
    if ((box[PortalFrustum::kRight] - box[PortalFrustum::kLeft]) * 0.5f <= kThinnest
        || (box[PortalFrustum::kTop] - box[PortalFrustum::kBottom]) * 0.5f <= kThinnest)
        return false;
    // 6. What lies nearer than the portal is not seen through it.
    out.sideAxis0 = frustum.sideAxis0;
    // out is filled before the last tests, so its contents count only when the result is true.
    out.sideAxis1 = frustum.sideAxis1;
    out.forward = frustum.forward;
    out.eye = frustum.eye;
    for (int i = 0; i < 4; ++i)
        out.rect[i] = box[i];
    out.farDepth = frustum.farDepth;
    out.eyeDepth = frustum.eyeDepth;
    // With the eye at depth 10 and the nearest clipped point 4 ahead, the new near depth is 14.
    out.nearDepth = frustum.eyeDepth + nearest;
    out.fullView = false;
    if (!out.buildSidePlanes())
        return false;
    // 7.
    if (!passedThisFrame)
        for (int i = 0; i < occluders_.count; ++i) {
            WOccluder* occluder = occluders_.at<WOccluder>(i);
            // The occluder has to be turned for this eye first, as its flags and planes are read
            // straight after.
            occluder->updateForEye(frustum.eye, frame);
            if (!(occluder->occluderFlags() & (WOccluder::kDisabled | WOccluder::kEdgeOn))
                && occluder->hidesPortal(*this)) {
                // The bit records the side the view came from. It is only added here: this
                // function neither tests nor clears it.
                setPortalFlags(side ? kBlockedFrom1 : kBlockedFrom0);
                return false;
            }
        }
    return true;
}
