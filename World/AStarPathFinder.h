// A* searches over a navigation graph (World/WNavGraph.h), in slices: a call expands at most
// 101 nodes, and a caller told "not done" calls again on a later step to go on from where
// the search stopped. A suspended search belongs to its graph: a call naming another graph,
// or made after the graph was freed, starts afresh; a call with other start or goal nodes
// resumes. Also the nearest node a sphere reaches from a point, and the two scene-clearance
// tests the AI uses directly.
//
// The search records come from a pool the finder keeps, so once it is warm a search
// allocates nothing but the path's growth. Main thread only.
#pragma once

#include "Framework/Point3.h"
#include "Framework/String.h"
#include "World/TypedObject.h"

#include <cstdint>
#include <deque>
#include <vector>

class WNavGraph;
struct WNavNode;

// One node reached during a search, on the open or the closed list.
struct AStarRecord : IListNode<AStarRecord> {
    WNavNode* node = nullptr;
    int32_t index = -1;  // the node's index in the graph
    AStarRecord* parent = nullptr;
    float cost = 0.0f;      // from the start
    float estimate = 0.0f;  // to the goal
    bool open = false;      // which list holds it
    float sum = 0.0f;       // cost + estimate, the open list's order, kept with the cost
};

class AStarPathFinder {
public:
    // Expanded nodes after which a call suspends.
    static constexpr int kSliceSize = 100;
    // Cost added for entering a node with WNavNode::kExpensive.
    static constexpr float kExpensiveCost = 100.0f;

    AStarPathFinder() = default;
    AStarPathFinder(const AStarPathFinder&) = delete;
    AStarPathFinder& operator=(const AStarPathFinder&) = delete;
    virtual ~AStarPathFinder() = default;

    // 0. The distance from a to b, plus 100 when b is expensive; also the estimate to the
    // goal.
    virtual float cost(const WNavNode* a, const WNavNode* b);
    // 1. Searches from start to goal, skipping links whose flags share a bit with
    // `excludedLinkFlags` and nodes whose flags share one with `excludedNodeFlags` (each
    // when not 0). True with done set and the path start..goal when the goal was reached;
    // true with done clear and the path start..the best open node when the call suspended;
    // false when no path exists, or without a graph, or when start or goal is not one of
    // its nodes. The path is emptied before it receives the nodes.
    virtual bool findPath(WNavGraph* graph, WNavNode* start, WNavNode* goal, PtrArray& outPath, bool& outDone,
                          uint32_t excludedLinkFlags, uint32_t excludedNodeFlags);
    // 2. Of the eight nodes nearest the point, the first that a sphere of the radius swept
    // from the point, both raised by the height, reaches without hitting the scene; null
    // without a graph or when all are blocked.
    virtual WNavNode* findNearestNode(WNavGraph* graph, const Point3& point, float radius, float height);
    // 3. True once this call expanded more than 100 nodes.
    virtual bool shouldSuspend();

    bool isSuspended() const { return suspended_; }
    int getExpandedCount() const { return expanded_; }
    // Records handed out so far (the pool's size).
    size_t getRecordPoolSize() const { return pool_.size(); }

private:
    // Empties both lists and gives every record back to the pool.
    void reset(const WNavGraph& graph);
    AStarRecord* newRecord(WNavNode* node, int index);
    // Into the open list, which runs from the highest sum to the lowest: before the first
    // record with a smaller sum, so the last inserted of equal sums is taken first.
    void insertOpen(AStarRecord* record);
    // The record the new one goes before (null: the low end), on a list that is not empty.
    AStarRecord* findOpenPlace(float key) const;
    // Off the open list.
    void takeOpen(AStarRecord* record);
    void followLinks(WNavGraph& graph, AStarRecord& current, const WNavNode* goal, uint32_t excludedLinkFlags,
                     uint32_t excludedNodeFlags);
    // The nodes from the start to the record's.
    void writePath(const AStarRecord* last, PtrArray& outPath) const;

    IList<AStarRecord> open_;
    IList<AStarRecord> closed_;
    // Where the open list was last inserted into, while that record is on it.
    AStarRecord* lastInserted_ = nullptr;
    int32_t expanded_ = 0;
    bool suspended_ = false;
    // The graph of the suspended search.
    WorldObjectRef graph_;
    // The pool: records [0, used_) belong to the current search. A deque keeps them where
    // they are as it grows.
    std::deque<AStarRecord> pool_;
    size_t used_ = 0;
    // Each node's record in the current search, by node index.
    std::vector<AStarRecord*> recordOf_;
};

// True when the points are closer than 0.001, or a ray between them, both raised by 0.1,
// hits no scene-collidable object.
bool isSceneLineClear(const Point3& a, const Point3& b);
// The same with a sphere of the radius swept between them, both raised by the height.
bool isSceneSweepClear(const Point3& a, const Point3& b, float radius, float height);
