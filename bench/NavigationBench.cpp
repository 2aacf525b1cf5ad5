// The path finder against a binary-heap A* (bench/BenchCompare.h).
//
// Grid64: findPath from corner to corner of a 64 x 64 grid graph (eight neighbours a node,
// a column of expensive nodes with a gap at its foot), called until done, against an A*
// over the same adjacency arrays with a binary heap, the same costs and estimates and the
// same rule among equal sums (the latest inserted first, kept by an insertion counter; a
// node is opened again only for a strictly lower cost). Both check the path's length and
// end nodes; the project side also fails when a call allocates once its record pool is
// warm.
#include "Framework/PropertyBook.h"
#include "World/AStarPathFinder.h"
#include "World/TypedObjectPool.h"
#include "World/WNavGraph.h"
#include "World/WorldBase.h"
#include "tests/support/LevelWriter.h"
#include "BenchAllocations.h"
#include "BenchCompare.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kSide = 64;

// The heap side's graph: positions, flags and the neighbours of each node by index.
struct Adjacency {
    std::vector<Point3> position;
    std::vector<uint32_t> flags;
    std::vector<int> firstLink;  // node i's links are link[firstLink[i] .. firstLink[i + 1])
    std::vector<int> link;
};

struct HeapEntry {
    float sum;
    uint32_t order;  // insertion counter: the later wins among equal sums
    int node;
};

// "a before b" in the heap: a's sum is larger, or equal and inserted earlier.
bool heapBelow(const HeapEntry& a, const HeapEntry& b)
{
    return a.sum > b.sum || (a.sum == b.sum && a.order < b.order);
}

class HeapAStar {
public:
    explicit HeapAStar(const Adjacency& graph) : graph_(graph)
    {
        const size_t n = graph.position.size();
        cost_.resize(n);
        parent_.resize(n);
        reached_.resize(n);
        closed_.resize(n);
        heap_.reserve(graph.link.size() + 1);
        path_.reserve(n);
    }

    float step(int a, int b) const
    {
        const float distance = graph_.position[size_t(a)].distFrom(graph_.position[size_t(b)]);
        return (graph_.flags[size_t(b)] & WNavNode::kExpensive) ? distance + 100.0f : distance;
    }

    // The path's node count, 0 for none.
    int find(int start, int goal)
    {
        std::fill(reached_.begin(), reached_.end(), 0);
        std::fill(closed_.begin(), closed_.end(), 0);
        heap_.clear();
        uint32_t order = 0;
        cost_[size_t(start)] = 0.0f;
        parent_[size_t(start)] = -1;
        reached_[size_t(start)] = 1;
        push({step(start, goal), order++, start});
        while (!heap_.empty()) {
            std::pop_heap(heap_.begin(), heap_.end(), heapBelow);
            const HeapEntry top = heap_.back();
            heap_.pop_back();
            const int node = top.node;
            if (closed_[size_t(node)] || top.sum != cost_[size_t(node)] + step(node, goal))
                continue;  // a stale entry
            if (node == goal)
                return pathLength(goal);
            closed_[size_t(node)] = 1;
            for (int l = graph_.firstLink[size_t(node)]; l < graph_.firstLink[size_t(node) + 1]; ++l) {
                const int target = graph_.link[size_t(l)];
                const float cost = cost_[size_t(node)] + step(node, target);
                if (reached_[size_t(target)] && !(cost < cost_[size_t(target)]))
                    continue;
                reached_[size_t(target)] = 1;
                closed_[size_t(target)] = 0;
                cost_[size_t(target)] = cost;
                parent_[size_t(target)] = node;
                push({cost + step(target, goal), order++, target});
            }
        }
        return 0;
    }

private:
    void push(const HeapEntry& entry)
    {
        heap_.push_back(entry);
        std::push_heap(heap_.begin(), heap_.end(), heapBelow);
    }
    int pathLength(int goal)
    {
        path_.clear();
        for (int node = goal; node >= 0; node = parent_[size_t(node)])
            path_.push_back(node);
        return int(path_.size());
    }

    const Adjacency& graph_;
    std::vector<float> cost_;
    std::vector<int> parent_;
    std::vector<uint8_t> reached_, closed_;
    std::vector<HeapEntry> heap_;
    std::vector<int> path_;
};

struct Rig {
    Rig()
    {
        gTypedObjectPool.init(nullptr);
        image = testsupport::navGraphBook(testsupport::navGridNodes(kSide, kSide));
        PropertyBookTables tables;
        if (!PropertyBook::locateTables(image.data(), uint32_t(image.size()), tables))
            return;
        book.reset(PropertyBook::constructInPlace(image.data(), uint32_t(image.size()), 0, tables));
        if (!book)
            return;
        book->unlinkDynamic();
        graph = static_cast<WNavGraph*>(gTypedObjectPool.allocate(&WNavGraph::sClass));
        graph->init(book->findSet("__PRDLevel__")->getPropertySet("Graph"));
        for (int i = 0; i < graph->getNavNodeCount(); ++i) {
            const WNavNode* node = graph->getNavNode(i);
            adjacency.position.push_back(node->position);
            adjacency.flags.push_back(node->flags);
            adjacency.firstLink.push_back(int(adjacency.link.size()));
            for (int l = 0; l < node->linkCount; ++l)
                adjacency.link.push_back(graph->indexOfNode(node->links[l].node));
        }
        adjacency.firstLink.push_back(int(adjacency.link.size()));
        heap = std::make_unique<HeapAStar>(adjacency);
    }
    ~Rig()
    {
        if (graph) {
            world.removeObject(graph);
            gTypedObjectPool.free(graph);
        }
        gTypedObjectPool.shutdown();
    }

    WorldBase world;
    testsupport::Bytes image;
    std::unique_ptr<PropertyBook> book;
    WNavGraph* graph = nullptr;
    Adjacency adjacency;
    std::unique_ptr<HeapAStar> heap;
    AStarPathFinder finder;
    PtrArray path;
    int expectedLength = 0;
};

Rig* gRig = nullptr;

bool finderSearch()
{
    Rig& rig = *gRig;
    WNavNode* start = rig.graph->getNavNode(0);
    WNavNode* goal = rig.graph->getNavNode(kSide * kSide - 1);
    const uint64_t allocations = benchcompare::allocationCount();
    bool done = false;
    while (rig.finder.findPath(rig.graph, start, goal, rig.path, done, 0, 0) && !done) {
    }
    const bool quiet = benchcompare::allocationCount() == allocations;
    return done && quiet && rig.path.count == rig.expectedLength && rig.path.at<WNavNode>(0) == start &&
           rig.path.at<WNavNode>(rig.path.count - 1) == goal;
}

bool heapSearch()
{
    return gRig->heap->find(0, kSide * kSide - 1) == gRig->expectedLength;
}

} // namespace

int main(int argc, char** argv)
{
    const benchcompare::Options options = benchcompare::parseOptions(argc, argv);
    Rig rig;
    if (!rig.graph || rig.graph->getNavNodeCount() != kSide * kSide) {
        std::fprintf(stderr, "the grid graph did not load\n");
        return 1;
    }
    gRig = &rig;
    rig.expectedLength = rig.heap->find(0, kSide * kSide - 1);
    // The first search warms the record pool and the path.
    bool done = false;
    while (rig.finder.findPath(rig.graph, rig.graph->getNavNode(0), rig.graph->getNavNode(kSide * kSide - 1),
                               rig.path, done, 0, 0) &&
           !done) {
    }
    std::printf("path of %d nodes (heap: %d), %zu search records\n", rig.path.count, rig.expectedLength,
                rig.finder.getRecordPoolSize());
    const int status = benchcompare::run("Path finder against a binary-heap A*", "binary heap",
                                         {{"Grid64", finderSearch, heapSearch}}, options);
    gRig = nullptr;
    return status;
}
