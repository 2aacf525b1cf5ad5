// A placed list of line segments (ledges to grab, walls to slide along): not hit by rays or
// sweeps, but searched by characters for the nearest edge within reach and read by scripts.
//
// The edges are loaded once at init from the template's "aEdges" set. While the list has
// edges its embedded CIEdgeList is the object's collision info, a sphere around the edges, so
// that overlap queries find the list (it carries WOF_NO_MOVER_COLLISION from its
// constructor); without edges the object has no collision info and is found by no query.
// An index outside the edges does nothing and writes nothing.
#pragma once

#include "World/CIEdgeList.h"
#include "World/WorldObject.h"

#include <cstdint>
#include <vector>

// One edge in the object's space; the normal is the horizontal unit left-hand perpendicular
// of pt0 -> pt1 seen from above.
struct WEdgeRecord {
    Point3 pt0;
    Point3 pt1;
    Point3 normal;
};

class WEdgeList : public WorldObject {
public:
    // Edge flag: edges can be used from both sides.
    static constexpr uint32_t kTwoSided = 0x1;

    WEdgeList();
    ~WEdgeList() override;

    // 3. The scripted object's initialisation, the edges of "aEdges", the bounds; then the
    // list joins the world.
    void init(const PropertySet* templateSet) override;
    // 11. The base's processing; with a mover as link data, the mover's step, the world
    // centre again and 1 (the list stays active).
    int process() override;

    // Appends the edges of a set of edge sets, each holding the Point3 ends "pt0" and "pt1";
    // any other entry, and an edge shorter than 0.001, is skipped.
    void loadEdges(const PropertySet& edges);
    // The sphere around the edges as the collision info's and the object's bounds; without
    // edges the object drops its collision info.
    void computeBounds();

    // The edge's ends and normal in the world; each output may be null.
    void getEdgeData(int index, Point3* outPt0, Point3* outPt1, Point3* outNormal) const;
    // Moves the world point onto the edge, at least `margin` from either end (the upper
    // bound applying last when the edge is shorter than two margins); an edge no longer
    // than the margin leaves the point.
    void clipPoint(Point3& point, float margin, int index) const;
    // The edge nearest an upright capsule within its radius: the edge's horizontal normal,
    // the point on the edge, the push (G - H scaled to the depth) and the index.
    bool findNearestEdge(const Point3& centre, float radius, float halfHeight, Point3* outNormal, Point3* outPoint,
                         Point3* outPush, int* outIndex) const;
    // The nearest edge within reach of a point that faces the direction and whose normal
    // faces the point (either side with kTwoSided), both ends within the height range, the
    // point kept `endMargin` from the ends.
    bool findFacingEdge(const Point3& point, float reach, const Point3& facing, float minFacing,
                        float minNormalFacing, float lowZ, float highZ, float endMargin, Point3* outNormal,
                        Point3* outPoint, int* outIndex) const;

    int getEdgeCount() const { return static_cast<int>(edges_.size()); }
    const WEdgeRecord& getEdge(int index) const { return edges_[static_cast<size_t>(index)]; }
    uint32_t getEdgeFlags() const { return edgeFlags_; }
    void setEdgeFlags(uint32_t flags) { edgeFlags_ = flags; }
    const Point3& getWorldCentre() const { return worldCentre_; }
    const CIEdgeList& getEdgeInfo() const { return edgeInfo_; }

    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }

private:
    bool validIndex(int index) const { return index >= 0 && index < getEdgeCount(); }
    // The list's sphere out of reach of a point with this radius.
    bool outOfReach(const Point3& point, float radius) const;
    // The world centre through the placement: a parent's while linked to its node.
    void refreshWorldCentre();

    std::vector<WEdgeRecord> edges_;
    CIEdgeList edgeInfo_{&transform_};
    uint32_t edgeFlags_ = 0;
    Point3 worldCentre_;
};
