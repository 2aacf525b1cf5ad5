/*
 * Keeps a list of straight edges in an object's own space and finds the one a capsule touches or a
 * point faces. init loads the edges from a template, bounds them with a sphere and only then
 * registers the object with the world. Both searches first reject against that sphere through the
 * cached worldCentre_, which must follow the object: computeBounds sets it after a load, and
 * process renews it under a mover. Distances are compared in object space, and the winning edge's
 * results are turned back to world space.
 */
#include "World/WEdgeList.h"

#include "Framework/Intersect.h"
#include "Framework/PropertyBook.h"
#include "World/WMover.h"
#include "World/WorldBase.h"

#include <cmath>

TypedObjectClass WEdgeList::sClass(static_cast<int32_t>(sizeof(WEdgeList)), &constructTypedObject<WEdgeList>,
                                   "WEdgeList", "WorldObject");

namespace {

// Squared lengths below this count as zero: an edge this short is dropped.
constexpr float kTiny2 = 1.0000001e-6f;
// How far an end's closest point is moved back along the edge before measuring, so that of
// two edges meeting at a corner the one turned towards the capsule wins.
constexpr float kCornerStep = 0.001f;
// Slack on the facing tests of findFacingEdge.
constexpr float kFacingSlack = 0.001f;

// A Point3 entry of the set itself (a set of exactly three floats).
bool readPoint3(const PropertySet& set, const char* name, Point3& out)
{
    // The type check is strict: a point with an integer among its three entries is refused. `out`
    // is written only on success.
    const PropertyEntry* entry = set.getEntry(set.findIndex(name));
    const PropertySet* point = entry ? entry->getSet() : nullptr;
    if (!point || point->getNumEntries() != 3)
        return false;
    for (int i = 0; i < 3; ++i)
        if (point->getEntry(i)->getType() != PropertyEntry::kFloat)
            return false;
    out.set(point->getEntry(0)->getFloat(), point->getEntry(1)->getFloat(), point->getEntry(2)->getFloat());
    return true;
}

size_t roundUpTo4(size_t n)
{
    // Gives 8 for 5 and leaves 8 as it is.
    return (n + 3) & ~size_t(3);
}

} // namespace

WEdgeList::WEdgeList()
{
    flags_ |= WOF_NO_MOVER_COLLISION;
    setCollisionInfo(&edgeInfo_);
}

WEdgeList::~WEdgeList()
{
    // The collision info is embedded: the world object part must not delete it.
    setCollisionInfo(nullptr);
}

void WEdgeList::init(const PropertySet* templateSet)
{
    // The order matters: the bounds need the complete list, and the world should receive the
    // object with its bounds in place. A null template gives an empty list, and the object is
    // still added.
    initFromTemplate(templateSet);
    const PropertySet* edges = templateSet ? templateSet->getPropertySet("aEdges") : nullptr;
    if (edges)
        loadEdges(*edges);
    computeBounds();
    if (gWorld)
        gWorld->addObject(this);
}

int WEdgeList::process()
{
    const int bits = WorldObject::process();
    auto* mover = dynamic_cast<WMover*>(getLinkData());
    if (!mover)
        return bits;
    // The mover runs first so that whatever it does to transform_ is in the centre computed next.
    // With a stale centre, outOfReach would reject edges that are near. The base class's result is
    // dropped in favour of staying.
    mover->process();
    transform_.transformPoint(edgeInfo_.getLocalCentre(), worldCentre_);
    return kProcessStay;
}

void WEdgeList::loadEdges(const PropertySet& edges)
{
    // Loading appends to the edges already held, so the present size is part of the reservation.
    edges_.reserve(roundUpTo4(edges_.size() + static_cast<size_t>(edges.getNumEntries())));
    for (int i = 0; i < edges.getNumEntries(); ++i) {
        const PropertySet* edge = edges.getEntry(i)->getSet();
        WEdgeRecord record;
        if (!edge || !readPoint3(*edge, "pt0", record.pt0) || !readPoint3(*edge, "pt1", record.pt1))
            continue;
        // The limit is a length of about 0.001. Dropping shorter edges here is what lets the
        // searches divide by an edge's length.
        if (record.pt0.distFrom2(record.pt1) < kTiny2)
            continue;
        // The horizontal direction from pt0 to pt1 turned a quarter to the left, seen with x to
        // the right and y up; the slope is ignored. From (0, 0, 0) to (2, 0, 1) it is (0, 2, 0),
        // then (0, 1, 0). Swapping the ends turns the normal round, which matters to
        // findFacingEdge.
        record.normal.set(record.pt0.y - record.pt1.y, record.pt1.x - record.pt0.x, 0.0f);
        record.normal.normalize();
        if (edges_.size() == edges_.capacity())
            edges_.reserve(roundUpTo4(edges_.size() + 1));
        edges_.push_back(record);
    }
}

void WEdgeList::computeBounds()
{
    // Without edges there is no mean to take, and detaching the info leaves the object with no
    // collision shape.
    if (edges_.empty()) {
        setCollisionInfo(nullptr);
        return;
    }
    // The centre is the mean of the edge midpoints and the radius reaches the farthest end, so the
    // sphere covers the edges without being the smallest one. Edges (0,0,0)-(2,0,0) and
    // (2,0,0)-(2,4,0) give the centre (1.5, 1, 0) and a squared radius of 9.25.
    Point3 centre;
    for (const WEdgeRecord& edge : edges_)
        centre.add((edge.pt0 + edge.pt1) * 0.5f);
    centre.scale(1.0f / static_cast<float>(edges_.size()));
    float radius2 = 0.0f;
    for (const WEdgeRecord& edge : edges_) {
        radius2 = std::fmax(radius2, centre.distFrom2(edge.pt0));
        radius2 = std::fmax(radius2, centre.distFrom2(edge.pt1));
    }
    // Attached again because an earlier call with an empty list may have detached it.
    setCollisionInfo(&edgeInfo_);
    // The kind is left alone, as the sphere is just a bound. This must come before setBounds and
    // refreshWorldCentre, which use the radius and centre it stores.
    edgeInfo_.setSphere(Sphere{centre.x, centre.y, centre.z, radius2}, false);
    setBounds(centre, edgeInfo_.getBoundingRadius());
    onTransformChanged(nullptr);
    refreshWorldCentre();
}

void WEdgeList::refreshWorldCentre()
{
    const XForm3* placement = &transform_;
    const auto* link = dynamic_cast<const LinkedMover*>(getLinkData());
    const auto* parent = dynamic_cast<const WorldObject*>(getParent().get());
    // The parent's transform is used only when the link is a LinkedMover with a parent node that
    // is not negative and the parent is a WorldObject; otherwise the own one holds.
    if (link && parent && link->getParentNode() >= 0)
        placement = &parent->getTransform();
    placement->transformPoint(edgeInfo_.getLocalCentre(), worldCentre_);
}

void WEdgeList::getEdgeData(int index, Point3* outPt0, Point3* outPt1, Point3* outNormal) const
{
    // A bad index leaves the outputs untouched, so a caller has to check it beforehand to tell.
    if (!validIndex(index))
        return;
    const WEdgeRecord& edge = getEdge(index);
    if (outPt0)
        transform_.transformPoint(edge.pt0, *outPt0);
    if (outPt1)
        transform_.transformPoint(edge.pt1, *outPt1);
    if (outNormal)
        objectToWorldVec(edge.normal, *outNormal);
}

void WEdgeList::clipPoint(Point3& point, float margin, int index) const
{
    if (!validIndex(index))
        return;
    const WEdgeRecord& edge = getEdge(index);
    const Point3 d = edge.pt1 - edge.pt0;
    const float length2 = d.length2();
    // An edge no longer than the margin leaves the point where it was.
    if (length2 <= margin * margin)
        return;
    Point3 local;
    transform_.mulInversePoint(point, local);
    const float end = margin / std::sqrt(length2);
    // Lower bound first, then the upper: when the two cross the upper one holds.
    float t = dotVectors(local - edge.pt0, d) / length2;
    // The margin as a fraction of the edge: length 4 and margin 1 keep t within 0.25 to 0.75. With
    // length 1.5 the bounds cross at 0.667 and 0.333, and t becomes 0.333.
    t = std::fmax(t, end);
    t = std::fmin(t, 1.0f - end);
    transform_.transformPoint(edge.pt0 + d * t, point);
}

bool WEdgeList::outOfReach(const Point3& point, float radius) const
{
    // Compares in world space against the bounding sphere; exact touching is still within reach.
    const float reach = radius + edgeInfo_.getBoundingRadius();
    return point.distFrom2(worldCentre_) > reach * reach;
}

bool WEdgeList::findNearestEdge(const Point3& centre, float radius, float halfHeight, Point3* outNormal,
                                Point3* outPoint, Point3* outPush, int* outIndex) const
{
    const Point3 bottom(centre.x, centre.y, centre.z - halfHeight);
    const Point3 top(centre.x, centre.y, centre.z + halfHeight);
    Point3 nearest;
    // The point of the capsule's axis closest to the bounding centre stands for the whole capsule
    // in the quick rejection.
    closestPointOnSegment(bottom, top, worldCentre_, nearest);
    if (edges_.empty() || outOfReach(nearest, radius))
        return false;

    Point3 localBottom, localTop;
    // Moving the axis into object space once saves transforming each edge.
    transform_.mulInversePoint(bottom, localBottom);
    transform_.mulInversePoint(top, localTop);
    int best = -1;
    // Starting from the squared radius makes the strict comparison below reject edges outside the
    // capsule too; on equal distances the earlier edge stays.
    float best2 = radius * radius;
    float bestS = 0.0f;
    Point3 bestG, bestH;
    for (int i = 0; i < getEdgeCount(); ++i) {
        const WEdgeRecord& edge = getEdge(i);
        float s, t;
        Point3 g, h;
        float distance2 = closestPointsOfSegments(edge.pt0, edge.pt1, localBottom, localTop, s, t, g, h);
        if (s >= 1.0f || s <= 0.0f) {
            // At an end: measure from just inside it, along the edge's horizontal direction.
            Point3 along(edge.pt1.x - edge.pt0.x, edge.pt1.y - edge.pt0.y, 0.0f);
            // Edges sharing a corner would tie there. With edges ending at the origin from
            // (-1,0,0) and (0,-1,0) and the axis at (0.3, 0.1), both squared distances are 0.1;
            // after the step they are 0.100601 and 0.100201, so the second wins. A vertical edge
            // has no horizontal direction and is not stepped.
            if (along.length2() > 0.0f) {
                along.scale(kCornerStep / along.length());
                if (s >= 1.0f)
                    g.sub(along);
                else
                    g.add(along);
            }
            distance2 = g.distFrom2(h);
        }
        if (!(distance2 < best2))
            continue;
        best = i;
        best2 = distance2;
        bestS = s;
        bestG = g;
        bestH = h;
    }
    if (best < 0)
        return false;

    const WEdgeRecord& edge = getEdge(best);
    if (outNormal) {
        objectToWorldVec(edge.normal, *outNormal);
        // Flattened again because a tilted transform can give the normal a z part.
        outNormal->z = 0.0f;
        outNormal->normalize();
    }
    if (outPoint)
        transform_.transformPoint(edge.pt0 + (edge.pt1 - edge.pt0) * bestS, *outPoint);
    if (outIndex)
        *outIndex = best;
    if (outPush) {
        // The push runs from the capsule's axis towards the edge point with length radius -
        // distance: 0.2 for radius 0.5 and distance 0.3. When the two nearly coincide there is no
        // direction to scale, so +x with the full radius is used.
        if (best2 > kTiny2) {
            const float distance = std::sqrt(best2);
            objectToWorldVec(bestG - bestH, *outPush);
            outPush->scale((radius - distance) / distance);
        } else {
            outPush->set(radius, 0.0f, 0.0f);
        }
    }
    return true;
}

bool WEdgeList::findFacingEdge(const Point3& point, float reach, const Point3& facing, float minFacing,
                               float minNormalFacing, float lowZ, float highZ, float endMargin, Point3* outNormal,
                               Point3* outPoint, int* outIndex) const
{
    if (edges_.empty() || outOfReach(point, reach))
        return false;
    Point3 localFacing, p;
    worldToObjectVec(facing, localFacing);
    transform_.mulInversePoint(point, p);
    const float minHorizontal = std::sqrt(kTiny2);

    int best = -1;
    float best2 = reach * reach;
    Point3 bestPoint;
    for (int i = 0; i < getEdgeCount(); ++i) {
        const WEdgeRecord& edge = getEdge(i);
        Point3 end0, end1;
        transform_.transformPoint(edge.pt0, end0);
        transform_.transformPoint(edge.pt1, end1);
        // The height limits are in world space, so both ends are transformed for this test, and an
        // edge partly outside the band is skipped.
        if (end0.z < lowZ || end0.z > highZ || end1.z < lowZ || end1.z > highZ)
            continue;

        const Point3 d = edge.pt1 - edge.pt0;
        const float length2 = d.length2();
        const float u = dotVectors(p - edge.pt0, d);
        // u is the projection scaled by the edge's length, so it is compared with the squared
        // length and divided by it.
        Point3 onEdge = u <= 0.0f ? edge.pt0 : (u >= length2 ? edge.pt1 : edge.pt0 + d * (u / length2));
        if (endMargin > 0.0f) {
            const float length = std::sqrt(length2);
            // With margin 1, an edge of length 3 keeps the point between 1 and 2 along it, while
            // one of length 1.5 has no such stretch and uses its midpoint.
            if (length >= 2.0f * endMargin) {
                const float along = std::fmin(std::fmax(dotVectors(onEdge - edge.pt0, d) / length, endMargin),
                                              length - endMargin);
                onEdge = edge.pt0 + d * (along / length);
            } else {
                onEdge = (edge.pt0 + edge.pt1) * 0.5f;
            }
        }

        const Point3 offset = onEdge - p;
        const float offset2 = offset.length2();
        // Measured to the point after the margin has moved it, so the margin can put an edge out
        // of reach.
        if (!(offset2 < best2))
            continue;
        const float horizontal = std::sqrt(offset.x * offset.x + offset.y * offset.y);
        // An edge point almost straight above or below gives no horizontal direction, so both
        // facing tests are skipped.
        if (horizontal > minHorizontal) {
            const float hx = offset.x / horizontal, hy = offset.y / horizontal;
            if (hx * localFacing.x + hy * localFacing.y < minFacing - kFacingSlack)
                continue;
            const float normalDot = hx * edge.normal.x + hy * edge.normal.y;
            // Without kTwoSided the point must lie on the side the normal points to. For normal
            // (0, 1, 0), a point at larger y looks along (0, -1) and gets 1; from the other side
            // it gets -1, or 1 when two-sided.
            const float seen = (edgeFlags_ & kTwoSided) ? std::fabs(normalDot) : -normalDot;
            if (seen < minNormalFacing - kFacingSlack)
                continue;
        }
        // Recorded only after the facing tests, so a nearer edge that fails them cannot hide a
        // farther one that passes.
        best = i;
        best2 = offset2;
        bestPoint = onEdge;
    }
    if (best < 0)
        return false;
    if (outNormal)
        objectToWorldVec(getEdge(best).normal, *outNormal);
    if (outPoint)
        transform_.transformPoint(bestPoint, *outPoint);
    if (outIndex)
        *outIndex = best;
    return true;
}
