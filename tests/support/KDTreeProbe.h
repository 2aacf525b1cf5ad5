// The test seam of the KD-tree collision mesh: what tests and benches read of a decoded
// tree that its users never need (graphics/KDTree.h names this struct its friend).
#pragma once

#include "graphics/KDTree.h"

#include <cstdint>
#include <utility>

namespace testsupport {

struct KDTreeProbe {
    // Split nodes on the longest path.
    static uint32_t depth(const KDTree& tree) { return tree.depth_; }
    // Distinct triangles.
    static uint32_t triangleCount(const KDTree& tree) { return static_cast<uint32_t>(tree.triangles_.size()); }
    // The stamp a triangle last received (0: never tested).
    static uint32_t triangleStamp(const KDTree& tree, uint32_t triangle) { return tree.stamps_[triangle]; }
    // Whether the hierarchies derived at load are there (rays over the triangles, spheres
    // over the cells).
    static bool hasRayHierarchy(const KDTree& tree) { return !tree.rayHierarchy_.empty(); }
    static bool hasCellHierarchy(const KDTree& tree) { return !tree.cellHierarchy_.empty(); }
    // Whether the ray hierarchy decides this ray itself (else the tree walk answers it).
    static bool hierarchyDecides(const KDTree& tree, const Point3& origin, const Point3& dir, float maxDistance,
                                 uint32_t include, uint32_t exclude, bool anyHit)
    {
        float t, u, v;
        return tree.fastRay(origin, dir, maxDistance, include, exclude, anyHit, t, u, v) != KDTree::kRayWalk;
    }
    // The queries as the tree walks answer them, the hierarchies left aside.
    static bool walkRayCast(KDTree& tree, const Point3& origin, const Point3& dir, float maxDistance,
                            uint32_t include, uint32_t exclude, float& outDistance, Point3* outNormal,
                            uint32_t* outSurface, bool anyHit, uint32_t* outVertexIds)
    {
        return tree.walkRay(origin, dir, maxDistance, include, exclude, outDistance, outNormal, outSurface, anyHit,
                            outVertexIds);
    }
    static int walkQuerySphere(KDTree& tree, const Point3& centre, float radius, uint32_t include,
                               uint32_t* outTriangles, uint32_t* outSurfaces, int maxCount, int* outTotal)
    {
        CollisionBVH cells;
        std::swap(cells, tree.cellHierarchy_);
        const int found = tree.querySphere(centre, radius, include, outTriangles, outSurfaces, maxCount, outTotal);
        std::swap(cells, tree.cellHierarchy_);
        return found;
    }
};

} // namespace testsupport
