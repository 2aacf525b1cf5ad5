/*
 * Turns triangle meshes into KD-tree images and writes triangle-soup images. A mesh, such as the
 * repeatable terrain made here, goes to buildKDTree, which fits a box round it, lets Builder split
 * that box recursively, and then gathers the leaves into groups to fill a spec. The writers lay a
 * spec out as it stands, without checking it, so a spec edited by hand can give a broken image.
 * Both reserve a zeroed header, append the arrays and patch in their offsets. Positions in the
 * image are kept as offsets because the byte vector may move whenever it grows.
 */
#include "tests/support/CollisionMeshWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <stdexcept>

// GCC 12 at -O2 reports array bounds inside the vector growth of the image (out of [0, 164]
// in a vector that has just been resized past that); the growth is ordinary resize calls.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Warray-bounds"
#endif

namespace testsupport {

namespace {

// Stores the low byte first whatever the host's byte order. The four bytes must already exist, so
// grow comes before any put.
void put32(Bytes& out, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = uint8_t(value >> (8 * i));
}

void put16(Bytes& out, size_t at, uint16_t value)
{
    out[at] = uint8_t(value);
    out[at + 1] = uint8_t(value >> 8);
}

// The bits are copied with memcpy, since reading a float through an integer pointer is undefined;
// put32 then fixes the byte order.
void putFloat(Bytes& out, size_t at, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    put32(out, at, bits);
}

// Grows the image by n bytes and returns where they start.
size_t grow(Bytes& out, size_t n)
{
    const size_t at = out.size();
    out.resize(at + n);  // value-initialised: zeros
    return at;
}

// Rounds the size up to a multiple of 4 with zeros: 165 becomes 168, and 168 stays.
void alignTo4(Bytes& out)
{
    out.resize((out.size() + 3) & ~size_t(3), 0);
}

} // namespace

Bytes writeKDTreeImage(const KDTreeImageSpec& spec, KDTreeLayout* layout)
{
    KDTreeLayout where;
    // The header ends with the eight table offsets: 132 + 8 * 4 = 164.
    Bytes out(164, 0);
    put32(out, 40, uint32_t(spec.signWord));
    put32(out, 44, spec.maxDepth);
    put32(out, 52, uint32_t(spec.leaves.size()));
    put32(out, 56, uint32_t(spec.groups.size()));
    put32(out, 64, uint32_t(spec.materialFlags.size()));
    putFloat(out, 72, spec.grazing);
    for (int i = 0; i < 4; ++i) {
        putFloat(out, 80 + 4 * i, spec.boxMin[i]);
        putFloat(out, 96 + 4 * i, spec.boxMax[i]);
    }

    where.nodes = uint32_t(grow(out, 8 * spec.nodes.size()));
    for (size_t i = 0; i < spec.nodes.size(); ++i) {
        putFloat(out, where.nodes + 8 * i, spec.nodes[i].split);
        put32(out, where.nodes + 8 * i + 4, spec.nodes[i].info);
    }

    where.leafTable = uint32_t(grow(out, 4 * spec.leaves.size()));
    // The leaf records are reserved in one run before any index array is appended, so they stay
    // contiguous, 8 bytes apart.
    for (size_t i = 0; i < spec.leaves.size(); ++i)
        where.leafRecords.push_back(uint32_t(grow(out, 8)));
    for (size_t i = 0; i < spec.leaves.size(); ++i) {
        const auto& leaf = spec.leaves[i];
        const size_t at = grow(out, 2 * leaf.triangles.size());
        where.indexArrays.push_back(uint32_t(at));
        for (size_t k = 0; k < leaf.triangles.size(); ++k)
            put16(out, at + 2 * k, leaf.triangles[k]);
        // A leaf is reached in two steps: the table entry gives the record's offset, and the
        // record holds a 16-bit triangle count, a 16-bit group and the offset of the index array.
        put32(out, where.leafTable + 4 * i, where.leafRecords[i]);
        put16(out, where.leafRecords[i], uint16_t(leaf.triangles.size()));
        put16(out, where.leafRecords[i] + 2, leaf.group);
        put32(out, where.leafRecords[i] + 4, uint32_t(at));
    }
    // Indices take 2 bytes, so an odd total would leave the 32-bit tables that follow misaligned.
    alignTo4(out);

    where.groupTriangleTable = uint32_t(grow(out, 4 * spec.groups.size()));
    where.groupSurfaceTable = uint32_t(grow(out, 4 * spec.groups.size()));
    for (size_t g = 0; g < spec.groups.size(); ++g) {
        const size_t at = grow(out, 12 * spec.groups[g].triangles.size());
        where.triangleArrays.push_back(uint32_t(at));
        put32(out, where.groupTriangleTable + 4 * g, uint32_t(at));
        for (size_t t = 0; t < spec.groups[g].triangles.size(); ++t) {
            const auto& triangle = spec.groups[g].triangles[t];
            uint16_t pages = 0;
            for (int k = 0; k < 3; ++k) {
                // Ids are split by 65535, not 65536, so a stored remainder is never 0xFFFF: id
                // 70000 becomes page 1, remainder 4465. A page has 5 bits per corner, so ids must
                // stay below 32 * 65535, or the page runs into the next corner's bits.
                pages = uint16_t(pages | (triangle.vertex[k] / 65535u) << (5 * k));
                put16(out, at + 12 * t + 2 + 2 * k, uint16_t(triangle.vertex[k] % 65535u));
            }
            put16(out, at + 12 * t, pages);
            put32(out, at + 12 * t + 8, triangle.stamp);
        }
    }
    // Surfaces go into byte arrays of their own, in the same order as the group's triangles, so
    // one index serves both.
    for (size_t g = 0; g < spec.groups.size(); ++g) {
        const size_t at = grow(out, spec.groups[g].triangles.size());
        where.surfaceArrays.push_back(uint32_t(at));
        put32(out, where.groupSurfaceTable + 4 * g, uint32_t(at));
        for (size_t t = 0; t < spec.groups[g].triangles.size(); ++t)
            out[at + t] = spec.groups[g].triangles[t].surface;
    }
    alignTo4(out);

    where.materials = uint32_t(grow(out, 12 * spec.materialFlags.size()));
    // A material takes 12 bytes with the flags in the last word; the first 8 bytes stay zero.
    for (size_t m = 0; m < spec.materialFlags.size(); ++m)
        put32(out, where.materials + 12 * m + 8, spec.materialFlags[m]);

    where.further = uint32_t(grow(out, spec.further.size()));
    // An empty vector may return a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!spec.further.empty())
        std::memcpy(out.data() + where.further, spec.further.data(), spec.further.size());
    alignTo4(out);

    where.normals = uint32_t(grow(out, 4 * spec.normals.size()));
    for (size_t v = 0; v < spec.normals.size(); ++v)
        std::memcpy(out.data() + where.normals + 4 * v, spec.normals[v].data(), 4);
    where.positions = uint32_t(grow(out, 12 * spec.positions.size()));
    for (size_t v = 0; v < spec.positions.size(); ++v)
        for (int k = 0; k < 3; ++k)
            putFloat(out, where.positions + 12 * v + 4 * k, spec.positions[v][k]);

    // The order here is the order of the header slots: slot i lies at 132 + 4 * i, so the
    // positions' offset is at 160.
    const uint32_t tables[8] = {where.nodes,     where.leafTable, where.groupTriangleTable, where.groupSurfaceTable,
                                where.materials, where.further,   where.normals,            where.positions};
    for (int i = 0; i < 8; ++i)
        put32(out, 132 + 4 * i, tables[i]);
    where.size = uint32_t(out.size());
    if (layout)
        *layout = where;
    return out;
}

// Maps -1..1 onto 0..255: -1 gives 0, 1 gives 255, and 0 gives 128 because lround takes 127.5 away
// from zero. The clamp stops components outside that range from wrapping round in the cast.
uint8_t packNormalComponent(float value)
{
    const long byte = std::lround((value + 1.0f) * 127.5f);
    return uint8_t(std::clamp(byte, 0L, 255L));
}

std::array<uint8_t, 4> packNormal(float x, float y, float z)
{
    // Byte 0 is not part of the normal: a marker no reader should take for one.
    return {0xA5, packNormalComponent(x), packNormalComponent(y), packNormalComponent(z)};
}

namespace {

using Cell = std::array<std::array<float, 3>, 2>;  // lo, hi

// A triangle clipped to a closed box: at most 9 corners.
struct Polygon {
    // Clipping a convex polygon by one plane adds at most one corner, so three corners and six box
    // faces give 3 + 6 = 9.
    std::array<std::array<float, 3>, 9> corner;
    int count = 0;
};

// The slack has a fixed and a relative part because float spacing grows with magnitude: 1e-5 at 0,
// but 0.01 at 999.
float clipSlack(float value)
{
    return 1e-5f * (1.0f + std::fabs(value));
}

// Keeps the part of the polygon with coordinate `axis` on the kept side of `value` (at or
// below it when `below`). Points on the plane stay; a little slack keeps triangles that
// touch the plane within rounding.
Polygon clipPolygon(const Polygon& in, int axis, float value, bool below)
{
    const float slack = clipSlack(value);
    auto inside = [&](const std::array<float, 3>& p) {
        return below ? p[axis] <= value + slack : p[axis] >= value - slack;
    };
    Polygon out;
    // Walks the edges a to b, with the modulo closing the loop from the last corner to the first.
    // A corner inside is kept, and an edge that changes side adds its crossing point, so the
    // corners stay in order round the polygon.
    for (int i = 0; i < in.count; ++i) {
        const auto& a = in.corner[i];
        const auto& b = in.corner[(i + 1) % in.count];
        const bool aIn = inside(a), bIn = inside(b);
        if (aIn && out.count < 9)
            out.corner[out.count++] = a;
        if (aIn != bIn && out.count < 9) {
            // The ends lie on different sides of one threshold, so their coordinates on this axis
            // differ and the divisor is not zero.
            const float f = (value - a[axis]) / (b[axis] - a[axis]);
            std::array<float, 3> p;
            for (int k = 0; k < 3; ++k)
                p[k] = a[k] + (b[k] - a[k]) * f;
            // Set outright, so that rounding in the interpolation cannot leave the new corner
            // beside the plane.
            p[axis] = value;
            out.corner[out.count++] = p;
        }
    }
    return out;
}

// A triangle's bounds within a cell.
struct Extent {
    std::array<float, 3> lo, hi;
};

// An axis of -1 means that no plane was found.
struct Plane {
    int axis = -1;
    float value = 0.0f;
};

// State of a single tree build. build decides what a cell becomes and ends in makeLeaf or in
// split, which calls build again for the two halves. Nodes go straight into the spec, while the
// leaves' triangles are held here until buildKDTree has worked out the groups. The mesh, options
// and spec are references and must outlive the builder.
struct Builder {
    const CollisionMeshInput& mesh;
    const KDTreeBuildOptions& options;
    KDTreeImageSpec& spec;
    // The position in this vector is the leaf number stored in the node.
    std::vector<std::vector<uint32_t>> leafTriangles;  // mesh triangle indices per leaf
    // Number of splits on the longest path so far; a tree that is a single leaf keeps 0.
    uint32_t depth = 0;

    // The part of a triangle inside a closed cell (empty when it does not touch it).
    Polygon clipped(uint32_t triangle, const Cell& cell) const
    {
        Polygon p;
        p.count = 3;
        for (int k = 0; k < 3; ++k)
            p.corner[k] = mesh.vertices[mesh.triangles[triangle].vertex[k]].position;
        // Cuts by the low and then the high face of the cell on one axis after another, and stops
        // once nothing is left.
        for (int axis = 0; axis < 3 && p.count; ++axis) {
            p = clipPolygon(p, axis, cell[0][axis], false);
            if (p.count)
                p = clipPolygon(p, axis, cell[1][axis], true);
        }
        return p;
    }

    // The plane of least expected cost of a walk through the cell (one step, then a test
    // of each triangle on the side reached, each side as likely as its surface), among
    // planes just outside the triangles' bounds inside the cell on the allowed axes; none when no plane costs less
    // than testing every triangle or every plane leaves all of them on one side.
    Plane surfaceAreaPlane(const Cell& cell, const std::vector<Extent>& extents) const
    {
        constexpr float kStep = 1.0f, kTest = 1.5f;
        // Half the surface of a box. The missing factor 2 cancels out, as only ratios of areas are
        // used.
        auto area = [](const std::array<float, 3>& size) {
            return size[0] * size[1] + size[1] * size[2] + size[2] * size[0];
        };
        std::array<float, 3> size;
        for (int a = 0; a < 3; ++a)
            size[a] = cell[1][a] - cell[0][a];
        const float whole = area(size);
        const size_t n = extents.size();
        Plane best;
        // Stops the division by whole further down for a cell with no surface. Written as a
        // negation so that NaN ends here too.
        if (!(whole > 0))
            return best;
        // The cost of leaving the cell as a leaf, which a plane has to beat outright.
        float bestCost = kTest * float(n);
        std::vector<float> lows(n), highs(n), candidates;
        for (int a = 0; a < 3; ++a) {
            if (!(options.axes >> a & 1) || !(size[a] > 0))
                continue;
            for (size_t i = 0; i < n; ++i) {
                lows[i] = extents[i].lo[a];
                highs[i] = extents[i].hi[a];
            }
            // Lows and highs are sorted apart from each other, so entry i of one no longer belongs
            // to the same triangle as entry i of the other. Only the counts below are taken from
            // them.
            std::sort(lows.begin(), lows.end());
            std::sort(highs.begin(), highs.end());
            // Just outside each bound, so the triangle lies on one side only.
            candidates.clear();
            for (size_t i = 0; i < n; ++i) {
                // Three slacks, where clipping forgives one, so the triangle that gave the bound
                // is not also kept on the far side.
                candidates.push_back(lows[i] - 3 * clipSlack(lows[i]));
                candidates.push_back(highs[i] + 3 * clipSlack(highs[i]));
            }
            for (const float v : candidates) {
                if (!(v > cell[0][a] && v < cell[1][a]))
                    continue;
                // Counts the triangles starting at or below v and those ending at or above it; one
                // that crosses v counts in both. With lows 0, 1, 4 and highs 2, 3, 5, v = 2.5
                // gives 2 below and 2 above, so one of the three crosses.
                const size_t below = size_t(std::upper_bound(lows.begin(), lows.end(), v) - lows.begin());
                const size_t above = n - size_t(std::lower_bound(highs.begin(), highs.end(), v) - highs.begin());
                if (below == n || above == n)
                    continue;
                std::array<float, 3> low = size, high = size;
                low[a] = v - cell[0][a];
                high[a] = cell[1][a] - v;
                // For a 2 x 1 x 1 cell with four triangles, a middle plane on x with two on each
                // side costs 1 + 1.5 * (3 * 2 + 3 * 2) / 5 = 4.6. A leaf would cost 6, so the
                // split wins.
                const float cost = kStep + kTest * (area(low) * float(below) + area(high) * float(above)) / whole;
                if (cost < bestCost) {
                    bestCost = cost;
                    best = {a, v};
                }
            }
        }
        return best;
    }

    // The leaf number is taken before the push, so it equals the index the triangles get. The
    // node's slot must already exist.
    void makeLeaf(uint32_t node, std::vector<uint32_t> triangles)
    {
        spec.nodes[node] = KDTreeImageSpec::leafNode(uint32_t(leafTriangles.size()));
        leafTriangles.push_back(std::move(triangles));
    }

    // Takes two neighbouring slots for the children, low side first, since a split node stores
    // only the first child's index. Nodes are addressed by index throughout because the resize,
    // here or deeper in the recursion, can move the vector.
    void split(uint32_t node, const Cell& cell, int axis, float value, std::vector<uint32_t> below,
               std::vector<uint32_t> above, uint32_t level)
    {
        const uint32_t first = uint32_t(spec.nodes.size());
        spec.nodes.resize(spec.nodes.size() + 2);
        spec.nodes[node] = KDTreeImageSpec::splitNode(axis, value, first);
        depth = std::max(depth, level + 1);
        // The two cells share the plane, so no space between them is lost.
        Cell low = cell, high = cell;
        low[1][axis] = value;
        high[0][axis] = value;
        build(first, low, std::move(below), level + 1);
        build(first + 1, high, std::move(above), level + 1);
    }

    // Tries the outcomes in a fixed order: a leaf when the cell holds few triangles or lies too
    // deep, a cut that removes empty space, then a dividing plane, and a leaf again if that plane
    // does not help. Cuts of empty space also add a level, so depthLimit bounds the recursion
    // whichever way it goes.
    void build(uint32_t node, const Cell& cell, std::vector<uint32_t> triangles, uint32_t level)
    {
        if (triangles.size() <= options.leafSize || level >= options.depthLimit) {
            makeLeaf(node, std::move(triangles));
            return;
        }
        // What the triangles cover of the cell, and each one's middle there.
        std::array<float, 3> lo{}, hi{};
        // Starts inside out, low at the cell's top and high at its bottom, so that the first
        // triangle pulls both into place.
        for (int a = 0; a < 3; ++a) {
            lo[a] = cell[1][a];
            hi[a] = cell[0][a];
        }
        std::vector<std::array<float, 3>> middles;
        std::vector<Extent> extents;
        for (uint32_t t : triangles) {
            const Polygon p = clipped(t, cell);
            // Needs a polygon with at least one corner, which holds as long as only triangles
            // touching the cell are passed in.
            std::array<float, 3> pLo = p.corner[0], pHi = p.corner[0];
            for (int i = 1; i < p.count; ++i)
                for (int a = 0; a < 3; ++a) {
                    pLo[a] = std::min(pLo[a], p.corner[i][a]);
                    pHi[a] = std::max(pHi[a], p.corner[i][a]);
                }
            std::array<float, 3> middle;
            for (int a = 0; a < 3; ++a) {
                lo[a] = std::min(lo[a], pLo[a]);
                hi[a] = std::max(hi[a], pHi[a]);
                middle[a] = 0.5f * (pLo[a] + pHi[a]);
            }
            middles.push_back(middle);
            extents.push_back({pLo, pHi});
        }
        // Empty space first: a side of the cell that holds nothing over a sixth of the
        // cell's extent is cut off by a split outside the triangles, far enough that no
        // triangle touches the empty side even within the clipping slack.
        int cutAxis = -1;
        float cutValue = 0.0f, cutGap = 0.0f;
        for (int a = 0; a < 3; ++a) {
            if (!(options.axes >> a & 1))
                continue;
            const float extent = cell[1][a] - cell[0][a];
            const float gapBelow = lo[a] - cell[0][a], gapAbove = cell[1][a] - hi[a];
            // In a cell from 0 to 12 with triangles from 5 up, the gap of 5 exceeds 12 / 6 = 2 and
            // the cut falls at 5 - 0.005 = 4.995. The margin is a thousandth of the gap, or three
            // slacks if that is more. The longest gap over both sides of the allowed axes wins.
            const float below = lo[a] - std::max(1e-3f * gapBelow, 3 * clipSlack(lo[a]));
            const float above = hi[a] + std::max(1e-3f * gapAbove, 3 * clipSlack(hi[a]));
            if (extent > 0 && gapBelow > extent / 6 && gapBelow > cutGap && below > cell[0][a]) {
                cutAxis = a;
                cutValue = below;
                cutGap = gapBelow;
            }
            if (extent > 0 && gapAbove > extent / 6 && gapAbove > cutGap && above < cell[1][a]) {
                cutAxis = a;
                cutValue = above;
                cutGap = gapAbove;
            }
        }
        if (cutAxis >= 0) {
            // A cut under the triangles leaves the low side empty, otherwise the high side is. The
            // empty list becomes a leaf at the next level.
            if (cutValue < lo[cutAxis])
                split(node, cell, cutAxis, cutValue, {}, std::move(triangles), level);
            else
                split(node, cell, cutAxis, cutValue, std::move(triangles), {}, level);
            return;
        }

        int axis = -1;
        float value = 0.0f;
        if (options.surfaceArea) {
            const Plane plane = surfaceAreaPlane(cell, extents);
            // No plane pays for itself, so the leaf may hold more than leafSize triangles.
            if (plane.axis < 0) {
                makeLeaf(node, std::move(triangles));
                return;
            }
            axis = plane.axis;
            value = plane.value;
        } else {
            // Picks the allowed axis on which the triangles spread widest; on a tie the lower axis
            // stays.
            for (int a = 0; a < 3; ++a)
                if ((options.axes >> a & 1) && (axis < 0 || hi[a] - lo[a] > hi[axis] - lo[axis]))
                    axis = a;
            std::vector<float> centres;
            for (const auto& m : middles)
                centres.push_back(m[axis]);
            std::sort(centres.begin(), centres.end());
            // With four sorted centres, half is 2 and the plane goes midway between the second and
            // third.
            const size_t half = centres.size() / 2;
            value = 0.5f * (centres[half - 1] + centres[half]);
        }
        Cell low = cell, high = cell;
        low[1][axis] = value;
        high[0][axis] = value;
        std::vector<uint32_t> below, above;
        // The sides are tested separately, so a triangle that crosses or touches the plane goes to
        // both. This is how leaves come to share triangles.
        for (uint32_t t : triangles) {
            if (clipped(t, low).count)
                below.push_back(t);
            if (clipped(t, high).count)
                above.push_back(t);
        }
        // A side keeping every triangle makes no progress.
        if (below.size() == triangles.size() || above.size() == triangles.size()) {
            makeLeaf(node, std::move(triangles));
            return;
        }
        split(node, cell, axis, value, std::move(below), std::move(above), level);
    }
};

// Finds the representative of a set, the entry that is its own parent, and shortens the path by
// pointing visited entries at their grandparents. In the chain 3, 2, 1, 0 a search from 3 sets
// parent[3] to 1 and then reaches 0.
uint32_t findRoot(std::vector<uint32_t>& parent, uint32_t i)
{
    while (parent[i] != i)
        i = parent[i] = parent[parent[i]];
    return i;
}

} // namespace

// Works in passes that depend on one another: the box, the tree, the joining of leaves, the
// numbering of groups and triangles, and last the vertex arrays. Groups can be numbered only after
// the joining is complete, since a late leaf may still merge two sets.
KDTreeImageSpec buildKDTree(const CollisionMeshInput& mesh, const KDTreeBuildOptions& options)
{
    KDTreeImageSpec spec;
    spec.grazing = options.grazing;
    spec.materialFlags = mesh.materialFlags;
    std::array<float, 3> lo{}, hi{};
    for (int a = 0; a < 3; ++a) {
        lo[a] = 1.7014117e38f;
        hi[a] = -1.7014117e38f;
    }
    // Only vertices used by a triangle widen the box. Without triangles it stays inside out,
    // minimum above maximum, and the tree is one empty leaf.
    for (const auto& triangle : mesh.triangles)
        for (uint32_t v : triangle.vertex)
            for (int a = 0; a < 3; ++a) {
                lo[a] = std::min(lo[a], mesh.vertices[v].position[a]);
                hi[a] = std::max(hi[a], mesh.vertices[v].position[a]);
            }
    for (int a = 0; a < 3; ++a) {
        spec.boxMin[a] = lo[a];
        spec.boxMax[a] = hi[a];
    }

    Builder builder{mesh, options, spec, {}, 0};
    std::vector<uint32_t> all(mesh.triangles.size());
    std::iota(all.begin(), all.end(), 0u);
    // The root's slot has to exist before build, which fills in a node but does not create it.
    spec.nodes.resize(1);
    builder.build(0, Cell{lo, hi}, std::move(all), 0);
    spec.maxDepth = builder.depth;

    // Leaves that share a triangle share a group.
    const uint32_t leafCount = uint32_t(builder.leafTriangles.size());
    std::vector<uint32_t> parent(leafCount);
    std::iota(parent.begin(), parent.end(), 0u);
    std::vector<int64_t> firstLeafOf(mesh.triangles.size(), -1);
    // A leaf names one group and indexes triangles within it, so leaves listing the same triangle
    // must end up together. If leaf 0 has triangles 5 and 7, leaf 1 has 7 and leaf 2 has 9, leaves
    // 0 and 1 form one group and leaf 2 another.
    for (uint32_t leaf = 0; leaf < leafCount; ++leaf)
        for (uint32_t t : builder.leafTriangles[leaf]) {
            if (firstLeafOf[t] < 0)
                firstLeafOf[t] = leaf;
            else
                parent[findRoot(parent, leaf)] = findRoot(parent, uint32_t(firstLeafOf[t]));
        }
    std::vector<int64_t> groupOfRoot(leafCount, -1);
    std::vector<int64_t> indexInGroup(mesh.triangles.size(), -1);
    spec.leaves.resize(leafCount);
    for (uint32_t leaf = 0; leaf < leafCount; ++leaf) {
        if (builder.leafTriangles[leaf].empty())
            continue;  // group 0, named by no triangle
        const uint32_t root = findRoot(parent, leaf);
        if (groupOfRoot[root] < 0) {
            groupOfRoot[root] = int64_t(spec.groups.size());
            spec.groups.emplace_back();
        }
        auto& group = spec.groups[size_t(groupOfRoot[root])];
        spec.leaves[leaf].group = uint16_t(groupOfRoot[root]);
        for (uint32_t t : builder.leafTriangles[leaf]) {
            // The first leaf to name a triangle adds its record to the group; later leaves reuse
            // the index.
            if (indexInGroup[t] < 0) {
                // Checked before the push, so the largest index is 65535 and the 16-bit cast loses
                // nothing.
                if (group.triangles.size() >= 65536)
                    throw std::runtime_error("a KD-tree group would hold more than 65536 triangles");
                indexInGroup[t] = int64_t(group.triangles.size());
                KDTreeImageSpec::Triangle record;
                for (int k = 0; k < 3; ++k)
                    record.vertex[k] = mesh.firstVertexId + mesh.triangles[t].vertex[k];
                record.surface = mesh.triangles[t].surface;
                group.triangles.push_back(record);
            }
            spec.leaves[leaf].triangles.push_back(uint16_t(indexInGroup[t]));
        }
    }
    if (spec.groups.size() > 65536)
        throw std::runtime_error("a KD-tree would have more than 65536 groups");

    // The entries before firstVertexId are filler, so that a vertex id indexes these arrays
    // directly. A first id of 65533 with 9 vertices gives 65542 entries.
    spec.positions.assign(mesh.firstVertexId + mesh.vertices.size(), {0.0f, 0.0f, 0.0f});
    spec.normals.assign(mesh.firstVertexId + mesh.vertices.size(), packNormal(0.0f, 0.0f, 1.0f));
    for (size_t v = 0; v < mesh.vertices.size(); ++v) {
        spec.positions[mesh.firstVertexId + v] = mesh.vertices[v].position;
        const auto& n = mesh.vertices[v].normal;
        spec.normals[mesh.firstVertexId + v] = packNormal(n[0], n[1], n[2]);
    }
    return spec;
}

namespace {

// Collects a mesh while drawing from one random state. The mesh depends on the order of the draws,
// and triangle draws too, for its surface, so an added or moved call changes what comes after it.
struct MeshMaker {
    CollisionMeshInput mesh;
    uint32_t state;

    // A linear congruential step that relies on unsigned wrap-around. The top 24 bits divided by
    // 2^24 fit a float exactly, so the result is at least 0 and stays below 1.
    float random01()
    {
        state = state * 1664525u + 1013904223u;
        return float(state >> 8) / 16777216.0f;
    }
    uint8_t surface()
    {
        const uint32_t r = uint32_t(random01() * 64.0f);
        // Keeps bits 0 and 1 of r and moves bits 2 to 4 up to 5 to 7: r = 29 gives 1 + 224 = 225.
        // Bits 2 to 4 of the result are always clear.
        return uint8_t((r & 3u) | (r & 0x1Cu) << 3);
    }
    uint32_t vertex(float x, float y, float z, std::array<float, 3> n)
    {
        mesh.vertices.push_back({{x, y, z}, n});
        return uint32_t(mesh.vertices.size() - 1);
    }
    void triangle(uint32_t a, uint32_t b, uint32_t c)
    {
        CollisionMeshInput::Triangle t;
        t.vertex[0] = a;
        t.vertex[1] = b;
        t.vertex[2] = c;
        t.surface = surface();
        mesh.triangles.push_back(t);
    }
    // A quad a, b, c, d (counter-clockwise seen from outside) as two triangles.
    void quad(std::array<float, 3> a, std::array<float, 3> b, std::array<float, 3> c, std::array<float, 3> d,
              std::array<float, 3> n)
    {
        // The quad gets four vertices of its own, so faces meeting at an edge keep their separate
        // flat normals.
        const uint32_t va = vertex(a[0], a[1], a[2], n), vb = vertex(b[0], b[1], b[2], n),
                       vc = vertex(c[0], c[1], c[2], n), vd = vertex(d[0], d[1], d[2], n);
        triangle(va, vb, vc);
        triangle(va, vc, vd);
    }
    // Six quads, 24 vertices and 12 triangles. The first corner must be the lower one on each
    // axis, or the winding no longer agrees with the normals.
    void box(float x0, float y0, float z0, float x1, float y1, float z1)
    {
        quad({x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}, {0, 0, 1});
        quad({x0, y0, z0}, {x0, y1, z0}, {x1, y1, z0}, {x1, y0, z0}, {0, 0, -1});
        quad({x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1}, {0, -1, 0});
        quad({x1, y1, z0}, {x0, y1, z0}, {x0, y1, z1}, {x1, y1, z1}, {0, 1, 0});
        quad({x0, y1, z0}, {x0, y0, z0}, {x0, y0, z1}, {x0, y1, z1}, {-1, 0, 0});
        quad({x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1}, {x1, y0, z1}, {1, 0, 0});
    }
};

} // namespace

// The same arguments give the same mesh, since the seed is the sole source of the random state.
CollisionMeshInput makeTerrainMesh(int tilesX, int tilesY, int cells, int boxes, uint32_t seed)
{
    MeshMaker maker{{}, seed * 2654435761u + 1u};
    maker.mesh.materialFlags = {1, 2, 4, 8};
    const float tile = float(cells);
    for (int ty = 0; ty < tilesY; ++ty)
        for (int tx = 0; tx < tilesX; ++tx) {
            // Tiles are one unit further apart than they are wide: with 3 cells the first spans 0
            // to 3 and the second starts at 4.
            const float ox = float(tx) * (tile + 1.0f);
            const float oy = float(ty) * (tile + 1.0f);
            // Taken from the current size because the boxes of earlier tiles have added vertices
            // as well.
            const uint32_t base = uint32_t(maker.mesh.vertices.size());
            for (int j = 0; j <= cells; ++j)
                for (int i = 0; i <= cells; ++i)
                    maker.vertex(ox + float(i), oy + float(j), maker.random01() * 0.8f, {0, 0, 1});
            const uint32_t row = uint32_t(cells) + 1;
            for (int j = 0; j < cells; ++j)
                for (int i = 0; i < cells; ++i) {
                    // With 3 cells a row has 4 vertices, so for base 0, j = 1 and i = 2, v is 6
                    // and the cell's triangles are 6, 7, 11 and 6, 11, 10.
                    const uint32_t v = base + uint32_t(j) * row + uint32_t(i);
                    maker.triangle(v, v + 1, v + row + 1);
                    maker.triangle(v, v + row + 1, v + row);
                }
            for (int b = 0; b < boxes; ++b) {
                const float w = 0.3f + maker.random01() * 2.0f, d = 0.3f + maker.random01() * 2.0f;
                // About a quarter of the boxes are towers 4 to 10 high, the others 0.5 to 1.5. The
                // choice takes a draw of its own before the height.
                const float h = maker.random01() < 0.25f ? 4.0f + maker.random01() * 6.0f : 0.5f + maker.random01();
                // Widths stay below 2.3, so with 3 or more cells the box lies within its tile.
                const float x = ox + maker.random01() * (tile - w), y = oy + maker.random01() * (tile - d);
                const float z = maker.random01() * 0.5f;
                maker.box(x, y, z, x + w, y + d, z + h);
            }
        }
    return maker.mesh;
}

// Lays out five arrays behind a 112-byte header whose last five words, from 92 on, are their
// offsets. Array 3 is the record table: it is sized from the record count, and its entry in
// spec.arrays is ignored.
Bytes writeTriSoupImage(const TriSoupSpec& spec, TriSoupLayout* layout)
{
    TriSoupLayout where;
    Bytes out(112, 0);
    put32(out, 80, uint32_t(spec.signWord));
    put32(out, 88, uint32_t(spec.records.size()));
    for (int i = 0; i < 5; ++i) {
        alignTo4(out);
        const size_t length = i == 3 ? 12 * spec.records.size() : spec.arrays[i].size();
        where.arrays[i] = uint32_t(grow(out, length));
        if (i != 3 && length)
            std::memcpy(out.data() + where.arrays[i], spec.arrays[i].data(), length);
        put32(out, 92 + 4 * i, where.arrays[i]);
    }
    // Filled in a second pass because a record may point into array 4, whose offset is known only
    // after the loop above. An array at 112 with atA = 12 gives 124; the offsets are not checked
    // against the array's length.
    for (size_t r = 0; r < spec.records.size(); ++r) {
        const auto& record = spec.records[r];
        const size_t at = where.arrays[3] + 12 * r;
        put32(out, at, where.arrays[record.arrayA] + record.atA);
        put32(out, at + 4, where.arrays[record.arrayB] + record.atB);
        put32(out, at + 8, record.word);
    }
    where.size = uint32_t(out.size());
    if (layout)
        *layout = where;
    return out;
}

} // namespace testsupport
