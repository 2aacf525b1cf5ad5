// A portal: a quadrilateral joining two sectors. Its plane's normal points from sector 0
// toward sector 1; the visibility walk passes through it from either side when it is open
// and not blocked from that side, narrowing the frustum to the rectangle it covers.
//
// The script class "Portal" names the two sectors in its member "sectors"; a portal that
// does not name two distinct live sectors is not wired and passes no view. Leaving the
// world it leaves the lists it joined. Main thread only.
#pragma once

#include "Framework/Plane.h"
#include "Framework/String.h"
#include "World/WorldObject.h"

#include <cstdint>

class PMethodIndexMap;
class PortalFrustum;
class WOccluder;
class WSector;

class WPortal : public WorldObject {
public:
    enum Member { kSectors, kMemberCount };
    // Portal flags: closed; blocked as seen from sector 0, from sector 1 (per frame).
    static constexpr uint32_t kClosed = 0x1;
    static constexpr uint32_t kBlockedFrom0 = 0x2;
    static constexpr uint32_t kBlockedFrom1 = 0x4;
    static constexpr uint32_t kDefaultDebugColour = 0x40ff00ff;

    WPortal();
    ~WPortal() override;

    // 3. The template, into the world; the render sphere and the plane from the corners.
    void init(const PropertySet* templateSet) override;
    // 4. The data objects' postInit, then wired to the sectors of the member "sectors".
    void postInit() override;
    // 28. The base's, then off the lists it joined.
    void removeAllChildren() override;

    // The corners (x min, 0, z min), (x min, 0, z max), (x max, 0, z max), (x max, 0, z min)
    // of the object's space, through its transform.
    void setRectangle(float minX, float minZ, float maxX, float maxZ);
    // Joins the two sectors (distinct, both in the world and registered) and orients the
    // plane away from sector 0; false, and nothing wired, otherwise.
    bool connect(WSector* sector0, WSector* sector1);
    // Leaves both sectors' portal lists.
    void unwire();

    // The view through the portal from `side` (1 when the frustum comes from sector 1): false
    // when none passes.
    bool clipFrustum(const PortalFrustum& frustum, int side, PortalFrustum& out);

    void addOccluder(WOccluder* occluder);
    void removeOccluder(WOccluder* occluder);

    WSector* sector0() const { return sectors_[0]; }
    WSector* sector1() const { return sectors_[1]; }
    // The sector on the other side from `from`, or null.
    WSector* otherSide(const WSector* from) const;
    const Point3& corner(int i) const { return corners_[i]; }
    const Plane& plane() const { return plane_; }
    const Point3& renderCentre() const { return renderCentre_; }
    float renderRadius() const { return renderRadius_; }
    const PtrArray& occluders() const { return occluders_; }
    uint32_t portalFlags() const { return portalFlags_; }
    void setPortalFlags(uint32_t bits) { portalFlags_ |= bits; }
    void clearPortalFlags(uint32_t bits) { portalFlags_ &= ~bits; }
    uint32_t debugColour() const { return debugColour_; }
    void setDebugColour(uint32_t colour) { debugColour_ = colour; }
    int32_t frameStamp() const { return frame_; }
    void setFrameStamp(int32_t frame) { frame_ = frame; }

    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }

private:
    // The mean of the corners and their largest distance from it; the plane.
    void updateShape();
    // Every occluder of the portal forgets it.
    void dropOccluders();

    WSector* sectors_[2] = {};
    PtrArray occluders_;
    Point3 corners_[4];
    Plane plane_;
    uint32_t debugColour_ = kDefaultDebugColour;
    uint32_t portalFlags_ = 0;
    int32_t frame_ = -1;
    const PMethodIndexMap* members_ = nullptr;
    Point3 renderCentre_;
    float renderRadius_ = -1.0f;
};
