// An occluder: a quadrilateral that hides what lies wholly behind it as seen from the eye.
// Each frame it is turned to face away from the eye and given four side planes through
// the eye and its edges. It hides the portals of its sector (bit 2, set when its member
// "portals" is empty), the portals that name it, and objects (bit 3).
//
// The script class "Occluder" names its portals in its member "portals"; its parent is its
// sector. Leaving the world it leaves the lists it joined. Main thread only.
#pragma once

#include "Framework/Plane.h"
#include "Framework/String.h"
#include "World/WorldObject.h"

#include <cstdint>

class PMethodIndexMap;
class WPortal;
class WSector;

class WOccluder : public WorldObject {
public:
    enum Member { kPortals, kMemberCount };
    // Occluder flags: disabled; edge-on to the eye this frame; hides the portals of its
    // sector; hides objects.
    static constexpr uint32_t kDisabled = 0x1;
    static constexpr uint32_t kEdgeOn = 0x2;
    static constexpr uint32_t kHidesPortals = 0x4;
    static constexpr uint32_t kHidesObjects = 0x8;

    WOccluder();
    ~WOccluder() override;

    // 3. The template, into the world; the render centre at the corners' mean, radius 0;
    // the plane.
    void init(const PropertySet* templateSet) override;
    // 4. The data objects' postInit; joins the live portals of its member "portals" and
    // its parent sector; an empty member sets bit 2.
    void postInit() override;
    // 28. The base's, then off the lists it joined.
    void removeAllChildren() override;

    // As a portal's.
    void setRectangle(float minX, float minZ, float maxX, float maxZ);
    // Joining and leaving a portal's or a sector's occluder list.
    void joinPortal(WPortal* portal);
    void leavePortal(WPortal* portal);
    void joinSector(WSector* sector);
    void leaveSector();

    // Once a frame, unless disabled: edge-on within 0.001 of the plane, else faced away from
    // the eye with side planes through it.
    void updateForEye(const Point3& eye, uint32_t frame);
    // Wholly beyond the plane and inside all four side planes.
    bool hidesSphere(const Point3& centre, float radius) const;
    // Its bounding sphere hidden, or else every corner beyond the plane and inside.
    bool hidesPortal(const WPortal& portal) const;

    const Plane& plane() const { return plane_; }
    const Plane& sidePlane(int i) const { return sides_[i]; }
    const Point3& corner(int i) const { return corners_[i]; }
    uint32_t occluderFlags() const { return occluderFlags_; }
    void setOccluderFlags(uint32_t flags) { occluderFlags_ = flags; }
    int32_t frameStamp() const { return frame_; }
    void forgetFrame() { frame_ = -1; }
    WSector* joinedSector() const { return sector_; }
    const PtrArray& joinedPortals() const { return portals_; }

    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }

private:
    bool pointHidden(const Point3& point) const;

    Plane sides_[4];
    Point3 corners_[4];
    Plane plane_;
    uint32_t occluderFlags_ = 0;
    int32_t frame_ = -1;
    const PMethodIndexMap* members_ = nullptr;
    // What it joined, so that it leaves those lists and not what the member names later.
    WSector* sector_ = nullptr;
    PtrArray portals_;
};
