#include "World/AStarPathFinder.h"

#include "World/SPFilter.h"
#include "World/SpatialDataMgr.h"
#include "World/WNavGraph.h"

#include <cmath>

namespace {

constexpr float kLineRaise = 0.1f;
constexpr float kCoincident2 = 1e-6f;
// The surface masks of both clearance tests: every ordinary surface, none excluded.
constexpr uint32_t kRequiredSurface = 0x1;
constexpr uint32_t kExcludedSurface = 0x0;
constexpr int kNearestCount = 8;

float sum(const AStarRecord& record)
{
    return record.sum;
}

// The raised ends as an origin, a unit direction and a length.
bool raisedSegment(const Point3& a, const Point3& b, float raise, Point3& origin, Point3& dir, float& length)
{
    origin.set(a.x, a.y, a.z + raise);
    dir.set(b.x - a.x, b.y - a.y, b.z - a.z);
    length = dir.length();
    if (!(length > 0.0f))
        return false;
    dir.scale(1.0f / length);
    return true;
}

} // namespace

float AStarPathFinder::cost(const WNavNode* a, const WNavNode* b)
{
    const float distance = a->position.distFrom(b->position);
    return (b->flags & WNavNode::kExpensive) ? distance + kExpensiveCost : distance;
}

bool AStarPathFinder::shouldSuspend()
{
    return expanded_ > kSliceSize;
}

void AStarPathFinder::reset(const WNavGraph& graph)
{
    open_ = {};
    closed_ = {};
    lastInserted_ = nullptr;
    used_ = 0;
    recordOf_.assign(static_cast<size_t>(graph.getNavNodeCount()), nullptr);
}

AStarRecord* AStarPathFinder::newRecord(WNavNode* node, int index)
{
    if (used_ == pool_.size())
        pool_.emplace_back();
    AStarRecord* record = &pool_[used_++];
    *record = AStarRecord{};
    record->node = node;
    record->index = index;
    recordOf_[static_cast<size_t>(index)] = record;
    return record;
}

AStarRecord* AStarPathFinder::findOpenPlace(float key) const
{
    // Of the last record inserted and the two ends, the walk starts from the one whose sum
    // is nearest the key: the records one expansion opens have sums close together.
    AStarRecord* from = open_.last;
    float distance = key - sum(*open_.last);
    if (const float d = std::fabs(sum(*open_.first) - key); d < distance) {
        from = open_.first;
        distance = d;
    }
    if (lastInserted_ && std::fabs(sum(*lastInserted_) - key) < distance)
        from = lastInserted_;
    if (sum(*from) < key) {
        while (from->previous && sum(*from->previous) < key)
            from = from->previous;
        return from;
    }
    AStarRecord* place = from->next;
    while (place && !(sum(*place) < key))
        place = place->next;
    return place;
}

void AStarPathFinder::insertOpen(AStarRecord* record)
{
    // The list is sorted, so the place may be found from any record on it: before the first
    // record, from the high end, whose sum is smaller than the new one's.
    AStarRecord* place = open_.isEmpty() ? nullptr : findOpenPlace(sum(*record));
    open_.insertBefore(record, place);
    record->open = true;
    lastInserted_ = record;
}

void AStarPathFinder::takeOpen(AStarRecord* record)
{
    open_.remove(record);
    record->open = false;
    if (lastInserted_ == record)
        lastInserted_ = nullptr;
}

void AStarPathFinder::writePath(const AStarRecord* last, PtrArray& outPath) const
{
    // Records are one per node, so a chain is never longer than the records in use; the
    // bound keeps a cost that does not grow along a path from looping here.
    int length = 0;
    for (const AStarRecord* r = last; r && static_cast<size_t>(length) < used_; r = r->parent)
        ++length;
    outPath.count = 0;
    reservePointers(outPath, length);
    outPath.count = length;
    const AStarRecord* r = last;
    for (int i = length - 1; i >= 0; --i, r = r->parent)
        outPath.data[i] = r->node;
}

void AStarPathFinder::followLinks(WNavGraph& graph, AStarRecord& current, const WNavNode* goal,
                                  uint32_t excludedLinkFlags, uint32_t excludedNodeFlags)
{
    WNavNode* node = current.node;
    for (int l = 0; l < node->linkCount; ++l) {
        const WNavNode::Link& link = node->links[l];
        WNavNode* target = link.node;
        if (target == node || !target)
            continue;
        if (excludedLinkFlags && (link.flags & excludedLinkFlags))
            continue;
        if (excludedNodeFlags && (target->flags & excludedNodeFlags))
            continue;
        const int index = graph.indexOfNode(target);
        if (index < 0)
            continue;
        const float newCost = current.cost + cost(node, target);
        AStarRecord* record = recordOf_[static_cast<size_t>(index)];
        // Only a strictly lower cost moves a record: two coincident nodes linked both ways
        // would otherwise take each other as parent.
        if (record && !(newCost < record->cost))
            continue;
        if (!record) {
            record = newRecord(target, index);
            record->estimate = cost(target, goal);
        } else if (record->open) {
            takeOpen(record);
        } else {
            closed_.remove(record);
        }
        record->cost = newCost;
        record->sum = newCost + record->estimate;
        record->parent = &current;
        insertOpen(record);
    }
}

bool AStarPathFinder::findPath(WNavGraph* graph, WNavNode* start, WNavNode* goal, PtrArray& outPath, bool& outDone,
                               uint32_t excludedLinkFlags, uint32_t excludedNodeFlags)
{
    if (!graph || !start || !goal)
        return false;
    const int startIndex = graph->indexOfNode(start);
    if (startIndex < 0 || graph->indexOfNode(goal) < 0)
        return false;
    expanded_ = 0;
    // The records of a suspended search point at its own graph's nodes.
    if (suspended_ && graph_.get() != graph)
        suspended_ = false;
    if (!suspended_) {
        reset(*graph);
        AStarRecord* first = newRecord(start, startIndex);
        first->estimate = cost(start, goal);
        first->sum = first->estimate;
        insertOpen(first);
    }
    while (!open_.isEmpty()) {
        ++expanded_;
        if (shouldSuspend()) {
            writePath(open_.last, outPath);
            outDone = false;
            suspended_ = true;
            graph_.set(graph);
            return true;
        }
        AStarRecord* current = open_.last;
        takeOpen(current);
        if (current->node == goal) {
            writePath(current, outPath);
            outDone = true;
            suspended_ = false;
            return true;
        }
        followLinks(*graph, *current, goal, excludedLinkFlags, excludedNodeFlags);
        closed_.append(current);
    }
    suspended_ = false;
    return false;
}

WNavNode* AStarPathFinder::findNearestNode(WNavGraph* graph, const Point3& point, float radius, float height)
{
    if (!graph)
        return nullptr;
    WNavNode* nearest[kNearestCount];
    float distance2[kNearestCount];
    int held = 0;
    for (int i = 0; i < graph->getNavNodeCount(); ++i) {
        WNavNode* node = graph->getNavNode(i);
        const float d2 = point.distFrom2(node->position);
        // Only a strictly nearer node displaces one held: of equal distances the earlier
        // node stays first.
        int at = held;
        while (at > 0 && d2 < distance2[at - 1])
            --at;
        if (at >= kNearestCount)
            continue;
        const int last = held < kNearestCount ? held : kNearestCount - 1;
        for (int k = last; k > at; --k) {
            nearest[k] = nearest[k - 1];
            distance2[k] = distance2[k - 1];
        }
        nearest[at] = node;
        distance2[at] = d2;
        if (held < kNearestCount)
            ++held;
    }
    for (int k = 0; k < held; ++k)
        if (isSceneSweepClear(point, nearest[k]->position, radius, height))
            return nearest[k];
    return nullptr;
}

bool isSceneLineClear(const Point3& a, const Point3& b)
{
    if (a.distFrom2(b) < kCoincident2)
        return true;
    Point3 origin, dir;
    float length = 0.0f;
    if (!gSpatialDataMgr || !raisedSegment(a, b, kLineRaise, origin, dir, length))
        return true;
    SPSceneFilter filter;
    float distance = 0.0f;
    return !gSpatialDataMgr->rayCast(origin, dir, distance, nullptr, nullptr, nullptr, length, &filter,
                                     kRequiredSurface, kExcludedSurface, true);
}

bool isSceneSweepClear(const Point3& a, const Point3& b, float radius, float height)
{
    if (a.distFrom2(b) < kCoincident2)
        return true;
    Point3 origin, dir;
    float length = 0.0f;
    if (!gSpatialDataMgr || !raisedSegment(a, b, height, origin, dir, length))
        return true;
    SPSceneFilter filter;
    float distance = 0.0f;
    return !gSpatialDataMgr->sweepSphere(origin, dir, radius, distance, nullptr, nullptr, nullptr, nullptr, length,
                                         &filter, kRequiredSurface, kExcludedSurface, true);
}
