// A sector: a box of the level holding the static geometry of one area, joined to its
// neighbours by portals. Its static members are its WOF_STATIC_GEOMETRY children
// (recursively); moving objects are linked to it by the sector manager while their render
// sphere touches its box. The visibility walk collects its members that pass the frustum
// and are not hidden by one of its occluders, and follows its open portals.
//
// A sector leaving the world leaves the manager (its links returned, off the current
// sectors) and unwires its portals, which then pass no view. Main thread only.
#pragma once

#include "Framework/String.h"
#include "World/WorldObject.h"

#include <cstdint>

class PortalFrustum;
class VisibleRecordArray;
class WOccluder;
class WPortal;
class WSectorMgr;
struct SectorLink;

class WSector : public WorldObject {
public:
    static constexpr int kHiddenBits = 256;
    // The built word: box and static members computed; the reflector's tag.
    static constexpr uint32_t kBuilt = 0x1;
    static constexpr uint32_t kReflectionTag = 0x2;

    WSector();
    ~WSector() override;

    // 3. The template, into the world, registered with the sector manager, hidden bits clear.
    void init(const PropertySet* templateSet) override;
    // 4. The data objects' postInit, then the build unless built.
    void postInit() override;
    // 28. Off the manager, portals unwired, static members forgotten; then the base's.
    void removeAllChildren() override;

    // The static members, each told its sector; the box their union; built.
    void build();
    // The box as given (a sector whose members are placed otherwise); built.
    void setBox(const Point3& centre, const Point3& halfExtents);
    // The squared distance from the centre to the box's nearest point at most r squared.
    bool overlapsSphere(const Point3& centre, float radiusSquared) const;

    // The walk through this sector: members, then portals.
    void collectVisible(WSectorMgr& mgr, const PortalFrustum& frustum, VisibleRecordArray& out);
    // Collects one member unless it was collected in this frame (then code 4 to its node),
    // is outside the frustum or hidden by an occluder of the sector.
    void collectObject(WorldObject* object, int member, const PortalFrustum& frustum, VisibleRecordArray& out);
    // Writes itself on its first visit in the frame, then follows its portals; the count.
    int collectSectorsInView(WSectorMgr& mgr, const PortalFrustum& frustum, WSector** out, int capacity);

    // Wiring, by portals and occluders.
    void addPortal(WPortal* portal);
    void removePortal(WPortal* portal);
    void addOccluder(WOccluder* occluder);
    void removeOccluder(WOccluder* occluder);

    const Point3& boxCentre() const { return boxCentre_; }
    const Point3& boxHalfExtents() const { return boxHalf_; }
    const PtrArray& staticMembers() const { return staticMembers_; }
    const PtrArray& portals() const { return portals_; }
    const PtrArray& occluders() const { return occluders_; }
    SectorLink* firstLink() const { return links_; }
    int linkCount() const { return linkCount_; }
    uint32_t builtWord() const { return built_; }
    void setBuiltWord(uint32_t word) { built_ = word; }
    bool isHidden(int member) const;
    int32_t frameStamp() const { return frame_; }
    void forgetFrame() { frame_ = -1; }
    bool isRegistered() const { return registered_; }

    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }

private:
    friend class WSectorMgr;

    void addStaticMember(WorldObject* member, Bounds3& box);
    void addStaticChildren(WorldObject* parent, Bounds3& box);
    // Occluders updated for the eye, the portals' blocked bits of this side recomputed.
    void beginFrame(const PortalFrustum& frustum, uint32_t frame);
    void hide(int member);
    // Every portal of this sector is unwired and every occluder forgets it.
    void unwire();
    template <class Visit>
    void followPortals(WSectorMgr& mgr, const PortalFrustum& frustum, Visit visit);

    Point3 boxCentre_;
    Point3 boxHalf_;
    uint32_t hidden_[kHiddenBits / 32] = {};
    PtrArray staticMembers_;
    PtrArray portals_;
    PtrArray occluders_;
    SectorLink* links_ = nullptr;
    int32_t linkCount_ = 0;
    uint32_t built_ = 0;
    int32_t frame_ = -1;
    bool registered_ = false;
};
