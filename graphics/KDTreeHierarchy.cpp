// What the KD-tree derives at load beside its decoded form, and the ray and sphere queries
// that walk it: a four-wide hierarchy over the triangles for rays and one over the leaves'
// cells for spheres. Both give exactly the answers the tree walks give. A ray takes the
// nearest hit it finds only when no other hit comes close behind it and the hit point lies
// well inside a cell whose leaf lists the triangle (then the tree walk must stop there with
// it); otherwise the tree walk answers. A sphere collects the leaves the box walk would
// visit, tested as that walk tests them, and takes them in that walk's order.
#include "graphics/KDTree.h"

#include "Framework/Intersect.h"
#include "graphics/RayTriangle.h"

#include <xmmintrin.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

constexpr uint32_t kLeafKind = 0;
constexpr uint32_t kNone = UINT32_MAX;

using Box = CollisionBVH::Box;

struct RayEntry {
    uint32_t child;
    float near;
};

// The four children's boxes against the ray within [low, high]: a bit a child reached, and
// where each is entered.
int rayBoxes(const CollisionBVH::Node& node, const __m128 o[3], const __m128 inv[3], __m128 low, __m128 high,
             __m128& near)
{
    __m128 enter = low, leave = high;
    for (int axis = 0; axis < 3; ++axis) {
        const __m128 a = _mm_mul_ps(_mm_sub_ps(_mm_load_ps(node.lo[axis]), o[axis]), inv[axis]);
        const __m128 b = _mm_mul_ps(_mm_sub_ps(_mm_load_ps(node.hi[axis]), o[axis]), inv[axis]);
        enter = _mm_max_ps(enter, _mm_min_ps(a, b));
        leave = _mm_min_ps(leave, _mm_max_ps(a, b));
    }
    near = enter;
    return _mm_movemask_ps(_mm_cmple_ps(enter, leave));
}

// The four children's boxes against a sphere: a bit a child within reach (squared).
int sphereBoxes(const CollisionBVH::Node& node, const __m128 c[3], __m128 reach2)
{
    const __m128 zero = _mm_setzero_ps();
    __m128 d2 = zero;
    for (int axis = 0; axis < 3; ++axis) {
        const __m128 below = _mm_sub_ps(_mm_load_ps(node.lo[axis]), c[axis]);
        const __m128 above = _mm_sub_ps(c[axis], _mm_load_ps(node.hi[axis]));
        const __m128 out = _mm_max_ps(zero, _mm_max_ps(below, above));
        d2 = _mm_add_ps(d2, _mm_mul_ps(out, out));
    }
    return _mm_movemask_ps(_mm_cmple_ps(d2, reach2));
}

float coordinateOf(const Point3& p, int axis)
{
    return axis == 0 ? p.x : axis == 1 ? p.y : p.z;
}

} // namespace

// --- Derived at load -----------------------------------------------------------------------

void KDTree::deriveHierarchies()
{
    rayHierarchy_.clear();
    cellHierarchy_.clear();
    rayTriangles_.clear();
    cells_.clear();
    rayCells_.clear();
    const size_t count = triangles_.size();
    if (count == 0)
        return;

    // The leaves with triangles in the box walk's order (second child first), each with the
    // half-spaces bounding it and the box that walk carries to it; whether every split lies
    // within the box it splits (then those boxes nest and a leaf's box decides alone).
    struct Pending {
        uint32_t node;
        Box cell;
        Box box;
    };
    const Box rootBox{{bounds_.min.x, bounds_.min.y, bounds_.min.z}, {bounds_.max.x, bounds_.max.y, bounds_.max.z}};
    bool nested = true, numeric = true;
    for (int k = 0; k < 3; ++k)
        nested = nested && std::isfinite(rootBox.lo[k]) && std::isfinite(rootBox.hi[k]) && rootBox.lo[k] <= rootBox.hi[k];
    std::vector<Cell> walkCells;
    std::vector<Box> cellBoxes;
    std::vector<Pending> stack;
    stack.push_back({0, {{-INFINITY, -INFINITY, -INFINITY}, {INFINITY, INFINITY, INFINITY}}, rootBox});
    while (!stack.empty()) {
        const Pending at = stack.back();
        stack.pop_back();
        const Node node = nodes_[at.node];
        const uint32_t kind = node.info & 3u;
        if (kind == kLeafKind) {
            if (node.info >> 2) {
                walkCells.push_back({{at.cell.lo[0], at.cell.lo[1], at.cell.lo[2]},
                                     {at.cell.hi[0], at.cell.hi[1], at.cell.hi[2]}, node.first, node.info >> 2,
                                     uint32_t(walkCells.size())});
                cellBoxes.push_back(at.box);
            }
            continue;
        }
        const int axis = int(kind) - 1;
        const float s = node.split;
        numeric = numeric && !std::isnan(s);
        nested = nested && at.box.lo[axis] <= s && s <= at.box.hi[axis];
        Pending below = at, above = at;
        below.node = node.info >> 2;
        below.cell.hi[axis] = std::min(at.cell.hi[axis], s);
        below.box.hi[axis] = s;
        above.node = below.node + 1;
        above.cell.lo[axis] = std::max(at.cell.lo[axis], s);
        above.box.lo[axis] = s;
        stack.push_back(below);
        stack.push_back(above);
    }

    // By triangle, the cells whose leaves list it.
    std::vector<uint32_t> cellStart(count + 1, 0);
    for (const Cell& cell : walkCells)
        for (uint32_t i = 0; i < cell.count; ++i)
            ++cellStart[leafTriangles_[cell.first + i] + 1];
    for (size_t i = 0; i < count; ++i)
        cellStart[i + 1] += cellStart[i];
    rayCells_.resize(cellStart[count]);
    std::vector<uint32_t> next(cellStart.begin(), cellStart.end() - 1);
    for (const Cell& cell : walkCells) {
        const RayCell ray{{cell.lo[0], cell.lo[1], cell.lo[2]}, {cell.hi[0], cell.hi[1], cell.hi[2]}, cell.first,
                          cell.count};
        for (uint32_t i = 0; i < cell.count; ++i)
            rayCells_[next[leafTriangles_[cell.first + i]]++] = ray;
    }

    // Triangle boxes widened by what the tolerant ray test accepts beyond a triangle: its
    // border tolerance, the grazing reach and rounding.
    float scale = 0.0f, extent = 0.0f;
    std::vector<Box> boxes(count);
    std::vector<float> extents(count);
    for (size_t i = 0; i < count; ++i) {
        const Corners& k = corners_[i];
        const Point3* p[3] = {&k.a, &k.b, &k.c};
        Box& box = boxes[i];
        for (int axis = 0; axis < 3; ++axis) {
            float lo = coordinateOf(*p[0], axis), hi = lo;
            for (int j = 1; j < 3; ++j) {
                lo = std::min(lo, coordinateOf(*p[j], axis));
                hi = std::max(hi, coordinateOf(*p[j], axis));
            }
            box.lo[axis] = lo;
            box.hi[axis] = hi;
            extents[i] += hi - lo;
            scale = std::max({scale, std::fabs(lo), std::fabs(hi)});
        }
        extent = std::max(extent, extents[i]);
    }
    coordinateScale_ = 1.0f + scale;
    triangleExtent_ = extent;
    const float grazingReach = grazing_ > 0.0f ? std::sqrt(grazing_) : 0.0f;
    for (size_t i = 0; i < count; ++i) {
        const float pad = 0.003f * extents[i] + grazingReach + 1e-5f * coordinateScale_;
        for (int axis = 0; axis < 3; ++axis) {
            boxes[i].lo[axis] -= pad;
            boxes[i].hi[axis] += pad;
        }
    }
    if (numeric && std::isfinite(coordinateScale_) && std::isfinite(triangleExtent_)
        && rayHierarchy_.build(boxes, 2)) {
        rayTriangles_.resize(count);
        for (size_t i = 0; i < count; ++i) {
            const uint32_t index = rayHierarchy_.order()[i];
            const Corners& k = corners_[index];
            rayTriangles_[i] = {k.a, k.b, k.c, k.flags, index, cellStart[index], cellStart[index + 1] - cellStart[index]};
        }
    }
    // The cells in the cell hierarchy's leaf order, each with its walk number.
    if (nested && numeric && cellHierarchy_.build(cellBoxes, 4)) {
        cells_.resize(walkCells.size());
        for (size_t i = 0; i < walkCells.size(); ++i)
            cells_[i] = walkCells[cellHierarchy_.order()[i]];
    }
}

// --- Rays ----------------------------------------------------------------------------------

// The nearest hit over the triangle hierarchy, as a triangle with its distance and weights,
// when it must be the tree walk's answer; kRayMiss when nothing is hit; kRayWalk when only
// the tree walk can say.
//
// Why the answer is the walk's: the walk stops in the first leaf along the ray that accepts a
// hit, a leaf accepting hits up to 0.001 beyond its ends. A leaf before the one holding the
// nearest hit point ends before it, so it can only accept hits within about 0.001 past the
// nearest: when no other triangle is hit within `window` of it, nothing but the nearest
// triangle can be accepted first. The nearest is accepted when its hit point lies inside a
// cell listing it by more than rounding can move the walk's cuts. An any-hit walk takes the
// first triangle in the leaf's list it accepts: the point must lie deep enough in the cell
// that no earlier leaf takes it, and no other triangle may be hit before the ray has left
// the cell by more than 0.001.
int KDTree::fastRay(const Point3& origin, const Point3& dir, float maxDistance, uint32_t include, uint32_t exclude,
                    bool anyHit, float& outT, float& outU, float& outV) const
{
    if (rayHierarchy_.empty())
        return kRayWalk;
    const float o[3] = {origin.x, origin.y, origin.z};
    const float d[3] = {dir.x, dir.y, dir.z};
    const float length2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    const float reach = std::max({std::fabs(o[0]), std::fabs(o[1]), std::fabs(o[2])});
    // Far origins, odd directions and values that are not numbers: the walk.
    if (!(length2 >= 0.25f && length2 <= 4.0f) || !(reach <= 16.0f * coordinateScale_) || std::isnan(maxDistance))
        return kRayWalk;
    const float rounding = 3e-6f * (reach + coordinateScale_);
    const float window = 0.0025f + 2.0f * rounding;
    // How far a computed distance may lie from where the ray meets the widened box.
    auto beyond = [&](float limit) { return limit + 0.006f * (limit + triangleExtent_) + rounding; };

    // The cell of a leaf listing the triangle that holds its hit point deeper than the margin,
    // or null.
    auto holderOf = [&](const RayTriangle& tri, float t, float margin) -> const RayCell* {
        const float p[3] = {o[0] + d[0] * t, o[1] + d[1] * t, o[2] + d[2] * t};
        const RayCell* cells = rayCells_.data() + tri.cellFirst;
        for (uint32_t r = 0; r < tri.cellCount; ++r) {
            bool inside = true;
            for (int k = 0; k < 3; ++k)
                inside = inside && p[k] > cells[r].lo[k] + margin && p[k] < cells[r].hi[k] - margin;
            if (inside)
                return &cells[r];
        }
        return nullptr;
    };
    // Past where the ray leaves the cell (or ends), with rounding's margin.
    auto exitOf = [&](const RayCell& cell) {
        float exit = maxDistance;
        for (int k = 0; k < 3; ++k) {
            const float side = d[k] > 0.0f ? cell.hi[k] : cell.lo[k];
            if (d[k] != 0.0f && std::isfinite(side))
                exit = std::min(exit, (side - o[k]) / d[k]);
        }
        return exit + 1e-5f * (1.0f + std::fabs(exit));
    };
    const float anyMargin = 0.0025f + rounding;

    __m128 ro[3], inv[3];
    for (int k = 0; k < 3; ++k) {
        ro[k] = _mm_set1_ps(o[k]);
        inv[k] = _mm_set1_ps(std::fabs(d[k]) > 1e-20f ? 1.0f / d[k] : std::copysign(1e20f, d[k]));
    }
    const __m128 low = _mm_set1_ps(-(0.006f * triangleExtent_ + rounding));
    float nearest = INFINITY, second = INFINITY;
    uint32_t hit = kNone;
    const RayTriangle* hitRecord = nullptr;
    // Any-hit: the nearest's cell and how far past it another hit would matter.
    const RayCell* holder = nullptr;
    float last = -INFINITY;
    float reachT = beyond(maxDistance);

    const CollisionBVH::Node* nodes = rayHierarchy_.nodes();
    RayEntry stack[CollisionBVH::kStackSize];
    int top = 0;
    stack[top++] = {0, -INFINITY};
    while (top > 0) {
        const RayEntry entry = stack[--top];
        if (entry.near > reachT)
            continue;
        if (CollisionBVH::isLeaf(entry.child)) {
            const uint32_t first = CollisionBVH::leafFirst(entry.child);
            const uint32_t end = first + CollisionBVH::leafCount(entry.child);
            for (uint32_t i = first; i < end; ++i) {
                const RayTriangle& tri = rayTriangles_[i];
                if (!(tri.flags & include) || (tri.flags & exclude))
                    continue;
                float t, u, v;
                if (!rayTriangleTolerant(origin, dir, tri.a, tri.b, tri.c, grazing_, t, u, v) || !(t <= maxDistance))
                    continue;
                if (t < nearest) {
                    second = nearest;
                    nearest = t;
                    outU = u;
                    outV = v;
                    hit = tri.index;
                    hitRecord = &tri;
                    if (anyHit) {
                        // The walk takes the first triangle its leaf accepts: every other hit
                        // up to where the ray leaves the cell must be found.
                        holder = holderOf(tri, t, anyMargin);
                        last = holder ? exitOf(*holder) : -INFINITY;
                    } else {
                        // Its cells are read once the walk ends.
                        __builtin_prefetch(rayCells_.data() + tri.cellFirst);
                    }
                } else if (t < second) {
                    second = t;
                }
                reachT = beyond(std::min(maxDistance, std::max(nearest + window, last + 0.0011f)));
            }
            continue;
        }
        const CollisionBVH::Node& node = nodes[entry.child];
        __m128 near;
        const int mask = rayBoxes(node, ro, inv, low, _mm_set1_ps(reachT), near);
        if (!mask)
            continue;
        alignas(16) float at[4];
        _mm_store_ps(at, near);
        RayEntry found[4];
        int n = 0;
        for (int k = 0; k < 4; ++k) {
            if (!(mask >> k & 1) || node.child[k] == CollisionBVH::kLeaf)
                continue;
            // Farthest first onto the stack, so the nearest is taken next.
            RayEntry e{node.child[k], at[k]};
            int j = n++;
            for (; j > 0 && found[j - 1].near < e.near; --j)
                found[j] = found[j - 1];
            found[j] = e;
        }
        for (int k = 0; k < n; ++k) {
            // What the children hold is fetched together, before the first is read.
            const uint32_t child = found[k].child;
            if (CollisionBVH::isLeaf(child))
                __builtin_prefetch(&rayTriangles_[CollisionBVH::leafFirst(child)]);
            else
                __builtin_prefetch(&nodes[child]);
            stack[top++] = found[k];
        }
    }
    if (hit == kNone)
        return kRayMiss;
    if (second <= nearest + window)
        return kRayWalk;
    if (anyHit) {
        // No other triangle hit before the ray is past the cell by the walk's 0.001.
        if (!holder || !(second - 0.001f > last))
            return kRayWalk;
    } else if (!holderOf(*hitRecord, nearest, rounding)) {
        return kRayWalk;
    }
    outT = nearest;
    return int(hit);
}

// --- Spheres -------------------------------------------------------------------------------

// The cells whose leaves the box walk visits for this sphere, as their walk number << 32 |
// their place in cells_; -1 when the walk must run itself (no cell hierarchy, values that
// are not finite, too many cells).
int KDTree::sphereCells(const Point3& centre, float radius, uint64_t* out, int capacity) const
{
    if (cellHierarchy_.empty() || !std::isfinite(centre.x) || !std::isfinite(centre.y) || !std::isfinite(centre.z)
        || !std::isfinite(radius))
        return -1;
    const float radius2 = radius * radius;
    __m128 c[3] = {_mm_set1_ps(centre.x), _mm_set1_ps(centre.y), _mm_set1_ps(centre.z)};
    // A node is entered whenever a leaf below could be: a margin over rounding.
    const __m128 reach2 = _mm_set1_ps(radius2 * 1.0001f + 1e-30f);
    const Point3 root[2] = {bounds_.min, bounds_.max};
    const CollisionBVH::Node* nodes = cellHierarchy_.nodes();
    uint32_t stack[CollisionBVH::kStackSize];
    int top = 0;
    int n = 0;
    stack[top++] = 0;
    while (top > 0) {
        const uint32_t child = stack[--top];
        if (CollisionBVH::isLeaf(child)) {
            const uint32_t first = CollisionBVH::leafFirst(child);
            const uint32_t end = first + CollisionBVH::leafCount(child);
            for (uint32_t i = first; i < end; ++i) {
                // As the walk decides: every split on the way lets the sphere through, and
                // the box it carries there meets the sphere.
                const Cell& cell = cells_[i];
                bool reached = true;
                Bounds3 box;
                float lo[3], hi[3];
                for (int k = 0; k < 3; ++k) {
                    const float at = coordinateOf(centre, k);
                    reached = reached && cell.hi[k] > at - radius && cell.lo[k] < at + radius;
                    lo[k] = std::isfinite(cell.lo[k]) ? cell.lo[k] : coordinateOf(root[0], k);
                    hi[k] = std::isfinite(cell.hi[k]) ? cell.hi[k] : coordinateOf(root[1], k);
                }
                box.min = Point3(lo[0], lo[1], lo[2]);
                box.max = Point3(hi[0], hi[1], hi[2]);
                if (!reached || !boxIntersectsSphere(box, centre, radius2))
                    continue;
                if (n == capacity)
                    return -1;
                out[n++] = uint64_t(cell.number) << 32 | i;
            }
            continue;
        }
        const CollisionBVH::Node& node = nodes[child];
        const int mask = sphereBoxes(node, c, reach2);
        for (int k = 0; k < 4; ++k)
            if ((mask >> k & 1) && node.child[k] != CollisionBVH::kLeaf)
                stack[top++] = node.child[k];
    }
    return n;
}
