// The test seam of the KD-tree collision mesh: what tests and benches read of a decoded
// tree that its users never need (graphics/KDTree.h names this struct its friend).
#pragma once

#include "graphics/KDTree.h"

#include <cstdint>

namespace testsupport {

struct KDTreeProbe {
    // Split nodes on the longest path.
    static uint32_t depth(const KDTree& tree) { return tree.depth_; }
    // Distinct triangles.
    static uint32_t triangleCount(const KDTree& tree) { return static_cast<uint32_t>(tree.triangles_.size()); }
    // The stamp a triangle last received (0: never tested).
    static uint32_t triangleStamp(const KDTree& tree, uint32_t triangle) { return tree.stamps_[triangle]; }
};

} // namespace testsupport
