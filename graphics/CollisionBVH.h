// A four-wide bounding volume hierarchy over boxes, built once at load by binned
// surface-area splits. It holds no primitives: a leaf names a run of the primitive order
// (order()), and the queries that walk it test what each primitive stands for. Node boxes
// are laid out a row an axis so that one SSE operation tests all four children.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class CollisionBVH {
public:
    struct Box {
        float lo[3];
        float hi[3];
    };
    // A child: an inner node's index, or kLeaf | count << kCountShift | the run's first place
    // in order(). An unused child is a leaf of no primitive with an inverted box.
    struct alignas(64) Node {
        float lo[3][4];
        float hi[3][4];
        uint32_t child[4];
    };
    static constexpr uint32_t kLeaf = 0x80000000u;
    static constexpr uint32_t kCountShift = 24;
    static constexpr uint32_t kFirstMask = (1u << kCountShift) - 1;
    // The deepest tree built (nodes on the longest path); walks size their stacks by it.
    static constexpr int kMaxDepth = 40;
    static constexpr int kStackSize = 3 * kMaxDepth + 4;

    // Builds over the boxes, at most leafSize to a leaf; false (and empty) when there are
    // too many primitives, a box is not finite, or the tree would be too deep.
    bool build(const std::vector<Box>& boxes, uint32_t leafSize);
    void clear();

    bool empty() const { return nodes_.empty(); }
    const Node* nodes() const { return nodes_.data(); }
    const std::vector<uint32_t>& order() const { return order_; }
    size_t bytes() const { return nodes_.size() * sizeof(Node) + order_.size() * sizeof(uint32_t); }

    static bool isLeaf(uint32_t child) { return child & kLeaf; }
    static uint32_t leafFirst(uint32_t child) { return child & kFirstMask; }
    static uint32_t leafCount(uint32_t child) { return (child & ~kLeaf) >> kCountShift; }

private:
    struct Builder;

    std::vector<Node> nodes_;
    std::vector<uint32_t> order_;
};
