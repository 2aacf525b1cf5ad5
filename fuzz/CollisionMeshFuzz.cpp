// Loads arbitrary bytes as a KD-tree and as a triangle soup, then runs every kind of query
// on a tree that loads: rays, sweeps, sphere and circle overlaps and vertex reads, aimed at
// its box, with ids taken from the results and from the input.
#include "graphics/KDTree.h"
#include "graphics/TriSoup.h"
#include "fuzz/FuzzReach.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

// Copies the input into a buffer that the returned image takes over, so each loader gets its own
// bytes and the fuzzer's input stays untouched. An empty input skips the copy, as its data pointer
// may be null.
ResourceImage imageOf(const uint8_t* data, size_t size)
{
    PartBuffer buffer(allocPartBuffer(uint32_t(size)));
    if (size)
        std::memcpy(buffer.get(), data, size);
    return ResourceImage(std::move(buffer), uint32_t(size));
}

void query(KDTree& tree, const uint8_t* data, size_t size)
{
    Bounds3 box;
    tree.getBounds(box);
    BoundSphere sphere;
    tree.getBoundSphere(sphere);
    const Point3 centre = box.getCentre();
    // A radius of zero, below zero, NaN or 1e6 and above falls back to 1, which keeps the ray
    // starts and lengths below usable.
    const float reach = sphere.radius > 0.0f && sphere.radius < 1e6f ? sphere.radius : 1.0f;
    const Point3 dirs[] = {{0, 0, -1}, {1, 0, 0}, {0, 1, 0}, {0.6f, 0, -0.8f}, {-0.48f, 0.6f, 0.64f}};
    uint32_t ids[3 * 32], surfaces[32];
    float distance;
    Point3 contact, normal;
    uint32_t surface, vertices[3];
    for (const Point3& d : dirs) {
        // Starts one reach before the centre and travels two: with a reach of 3 the ray begins 3
        // units before it and ends 3 beyond.
        const Point3 from = centre - d * reach;
        tree.rayCast(from, d, 2.0f * reach, ~0u, 0, distance, &normal, &surface, false, vertices);
        tree.rayCast(from, d, 2.0f * reach, 1u, 2u, distance, nullptr, nullptr, true, nullptr);
        tree.sweepSphere(from, d, 0.25f * reach, 2.0f * reach, ~0u, 0, distance, contact, &normal, &surface, false,
                         0.0f);
        // The degenerate sweep: no radius and no length.
        tree.sweepSphere(from, d, 0.0f, 0.0f, ~0u, 0, distance, contact, nullptr, nullptr, true, 0.02f);
    }
    int total = 0;
    const int found = tree.querySphere(centre, reach, ~0u, ids, surfaces, 32, &total);
    tree.querySphere(centre, 0.5f * reach, 1u, ids, nullptr, 3, nullptr);
    tree.queryCircle({centre.x, centre.y}, reach, ~0u, ids, surfaces, 32, &total);
    tree.queryCircle({box.min.x, box.min.y}, 0.5f * reach, 2u, ids, nullptr, 0, nullptr);
    Point3 positions[3 * 32], normals[3 * 32];
    // Three ids per triangle; the count is capped at the 32 triangles the arrays hold, so a result
    // of 40 still reads 96 ids.
    tree.getVertices(ids, 3 * (found < 32 ? found : 32), positions, normals);
    // Zero-filled first, so a 12-byte input gives three ids of its own and five zeros.
    uint32_t raw[8] = {};
    std::memcpy(raw, data, size < sizeof raw ? size : sizeof raw);
    tree.getVertices(raw, 8, positions, nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    fuzzReached();
    std::unique_ptr<KDTree> tree(KDTree::constructInPlace(imageOf(data, size)));
    if (tree) {
        tree->unlinkDynamic();
        query(*tree, data, size);
        // Queries run again after relocation, to exercise the tree in that state too.
        tree->relocate(true);
        query(*tree, data, size);
    }
    std::unique_ptr<TriSoup> soup(TriSoup::constructInPlace(imageOf(data, size)));
    if (soup)
        soup->unlinkDynamic();
    return 0;
}
