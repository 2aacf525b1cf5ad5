/*
 * Builds a bounding box tree with up to four children a node, from the top down. build checks the
 * boxes, takes their centres and starts with the identity order; the Builder then recursively
 * reorders that index list, so that each leaf is a contiguous run of it and needs just a first
 * position and a count. Splits are chosen by a binned surface-area cost, with a median split as
 * the fallback. When build fails, the tree is left empty.
 */
#include "graphics/CollisionBVH.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

constexpr int kBins = 16;

using Box = CollisionBVH::Box;

Box emptyBox()
{
    // Inverted limits make this the neutral start for grow: the first box merged in replaces all
    // six values.
    return {{FLT_MAX, FLT_MAX, FLT_MAX}, {-FLT_MAX, -FLT_MAX, -FLT_MAX}};
}

void grow(Box& box, const Box& other)
{
    for (int k = 0; k < 3; ++k) {
        box.lo[k] = std::min(box.lo[k], other.lo[k]);
        box.hi[k] = std::max(box.hi[k], other.hi[k]);
    }
}

// Half the surface area; 0 for an empty box.
float halfArea(const Box& box)
{
    const float x = box.hi[0] - box.lo[0], y = box.hi[1] - box.lo[1], z = box.hi[2] - box.lo[2];
    if (x < 0.0f || y < 0.0f || z < 0.0f)
        return 0.0f;
    return x * y + y * z + z * x;
}

} // namespace

// Working state of one build. It writes straight into the tree's node and order vectors through
// references, and ok, once false, stays false and makes build discard everything.
struct CollisionBVH::Builder {
    const std::vector<Box>& boxes;
    uint32_t leafSize;
    std::vector<Node>& nodes;
    std::vector<uint32_t>& order;
    std::vector<float> centres;  // three a primitive
    bool ok = true;

    Box bounds(uint32_t begin, uint32_t end) const
    {
        Box box = emptyBox();
        for (uint32_t i = begin; i < end; ++i)
            grow(box, boxes[order[i]]);
        return box;
    }

    // Where the run splits: the cheapest of the binned planes on the three axes, or the
    // middle of the run ordered on its widest axis when no plane parts it.
    uint32_t split(uint32_t begin, uint32_t end)
    {
        float lo[3] = {FLT_MAX, FLT_MAX, FLT_MAX}, hi[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
        for (uint32_t i = begin; i < end; ++i)
            for (int k = 0; k < 3; ++k) {
                lo[k] = std::min(lo[k], centres[3 * order[i] + k]);
                hi[k] = std::max(hi[k], centres[3 * order[i] + k]);
            }
        float bestCost = FLT_MAX;
        int bestAxis = -1, bestPlane = 0;
        for (int axis = 0; axis < 3; ++axis) {
            const float extent = hi[axis] - lo[axis];
            // All centres agree on this axis, so no plane can separate them and the scale below
            // would divide by zero.
            if (!(extent > 0.0f))
                continue;
            const float scale = kBins / extent;
            Box binBox[kBins];
            uint32_t binCount[kBins] = {};
            for (Box& b : binBox)
                b = emptyBox();
            for (uint32_t i = begin; i < end; ++i) {
                const uint32_t p = order[i];
                // The centre at the upper limit would land in bin 16, hence the clamp. With
                // centres from 0 to 8 the scale is 2, so a centre at 3 goes to bin 6 and one at 8
                // to bin 15.
                const int bin = std::min(kBins - 1, int((centres[3 * p + axis] - lo[axis]) * scale));
                ++binCount[bin];
                grow(binBox[bin], boxes[p]);
            }
            float rightArea[kBins];
            uint32_t rightCount[kBins];
            Box right = emptyBox();
            uint32_t count = 0;
            // Sweeping from the right first stores, for each b, the area and count of bins b to
            // 15, so the second sweep can price every plane in one pass.
            for (int b = kBins - 1; b > 0; --b) {
                grow(right, binBox[b]);
                count += binCount[b];
                rightArea[b] = halfArea(right);
                rightCount[b] = count;
            }
            Box left = emptyBox();
            count = 0;
            for (int plane = 1; plane < kBins; ++plane) {
                grow(left, binBox[plane - 1]);
                count += binCount[plane - 1];
                // A plane with nothing on one side would not shorten the run.
                if (count == 0 || rightCount[plane] == 0)
                    continue;
                // Each side costs its half area times its primitives: areas 6 and 10 holding 2 and
                // 3 primitives give 12 + 30 = 42. The strict comparison keeps the earlier plane on
                // a tie.
                const float cost = halfArea(left) * float(count) + rightArea[plane] * float(rightCount[plane]);
                if (cost < bestCost) {
                    bestCost = cost;
                    bestAxis = axis;
                    bestPlane = plane;
                }
            }
        }
        if (bestAxis >= 0) {
            const float scale = kBins / (hi[bestAxis] - lo[bestAxis]);
            const auto middle = std::partition(order.begin() + begin, order.begin() + end, [&](uint32_t p) {
                // This must stay the same expression as in the binning above, so that primitives
                // fall on the side they were counted on.
                return std::min(kBins - 1, int((centres[3 * p + bestAxis] - lo[bestAxis]) * scale)) < bestPlane;
            });
            const uint32_t mid = uint32_t(middle - order.begin());
            if (mid > begin && mid < end)
                return mid;
        }
        int axis = 0;
        for (int k = 1; k < 3; ++k)
            if (hi[k] - lo[k] > hi[axis] - lo[axis])
                axis = k;
        // For a run of two or more, both halves are non-empty even if all centres coincide, so
        // splitting always makes progress: 4 to 9 gives a middle of 6, with 2 and 3 primitives.
        const uint32_t mid = begin + (end - begin) / 2;
        std::nth_element(order.begin() + begin, order.begin() + mid, order.begin() + end,
                         [&](uint32_t a, uint32_t b) { return centres[3 * a + axis] < centres[3 * b + axis]; });
        return mid;
    }

    // A node over the run: split into up to four, the largest part first, until every part
    // fits a leaf.
    uint32_t buildNode(uint32_t begin, uint32_t end, int depth)
    {
        // The root has depth 1. The 0 returned here is meaningless, since build clears the tree
        // once ok is false.
        if (depth > kMaxDepth) {
            ok = false;
            return 0;
        }
        // The slot is claimed before the children are built, which puts the root at index 0 and
        // parents ahead of their children.
        const uint32_t index = uint32_t(nodes.size());
        nodes.emplace_back();
        uint32_t first[4] = {begin}, last[4] = {end};
        int parts = 1;
        while (parts < 4) {
            int widest = -1;
            for (int k = 0; k < parts; ++k)
                if (last[k] - first[k] > leafSize && (widest < 0 || last[k] - first[k] > last[widest] - first[widest]))
                    widest = k;
            if (widest < 0)
                break;
            const uint32_t mid = split(first[widest], last[widest]);
            // The new part takes the rear of the run and the old one keeps the front, so parts are
            // contiguous but not necessarily listed in run order.
            first[parts] = mid;
            last[parts] = last[widest];
            last[widest] = mid;
            ++parts;
        }
        Node node;
        for (int k = 0; k < 4; ++k) {
            for (int axis = 0; axis < 3; ++axis) {
                // Slots left unused keep an inverted box and a leaf code with a count of zero.
                node.lo[axis][k] = FLT_MAX;
                node.hi[axis][k] = -FLT_MAX;
            }
            node.child[k] = kLeaf;
        }
        for (int k = 0; k < parts && ok; ++k) {
            const Box box = bounds(first[k], last[k]);
            for (int axis = 0; axis < 3; ++axis) {
                node.lo[axis][k] = box.lo[axis];
                node.hi[axis][k] = box.hi[axis];
            }
            const uint32_t count = last[k] - first[k];
            // A leaf is coded in the child word itself as flag, count and first position in order;
            // any other value is a node index.
            node.child[k] = count <= leafSize ? kLeaf | count << kCountShift | first[k]
                                              : buildNode(first[k], last[k], depth + 1);
        }
        // Filled in a local and stored by index, because the recursion can reallocate nodes and
        // invalidate a reference.
        nodes[index] = node;
        return index;
    }
};

bool CollisionBVH::build(const std::vector<Box>& boxes, uint32_t leafSize)
{
    clear();
    // These limits keep a leaf's first position within kFirstMask and its count within seven bits.
    if (boxes.empty() || boxes.size() > kFirstMask || leafSize == 0 || leafSize > 127)
        return false;
    Builder builder{boxes, leafSize, nodes_, order_, {}};
    builder.centres.resize(3 * boxes.size());
    for (size_t i = 0; i < boxes.size(); ++i)
        for (int k = 0; k < 3; ++k) {
            const float lo = boxes[i].lo[k], hi = boxes[i].hi[k];
            if (!std::isfinite(lo) || !std::isfinite(hi) || lo > hi) {
                clear();
                return false;
            }
            // Halving before adding keeps the sum of two very large limits from overflowing.
            builder.centres[3 * i + k] = 0.5f * lo + 0.5f * hi;
        }
    order_.resize(boxes.size());
    for (uint32_t i = 0; i < order_.size(); ++i)
        order_[i] = i;
    nodes_.reserve(boxes.size() / 2 + 1);
    builder.buildNode(0, uint32_t(boxes.size()), 1);
    if (!builder.ok) {
        clear();
        return false;
    }
    nodes_.shrink_to_fit();
    return true;
}

void CollisionBVH::clear()
{
    nodes_.clear();
    order_.clear();
}
