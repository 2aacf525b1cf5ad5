// The KD-tree collision mesh ("KDTree", version 11): a triangle mesh organised as a KD-tree
// over its bounding box, answering ray casts, sphere sweeps and sphere and circle overlaps.
//
// The image (little-endian; offsets from the image's first byte):
//   40  i32 sign word (positive in the file)    44  u32 maximum depth
//   52  u32 leaf count L    56  u32 group count G    64  u32 material count M
//   72  f32 grazing tolerance of ray tests (a squared distance)
//   80  box minimum x, y, z, w    96  box maximum x, y, z, w
//   132 node array (at or past byte 164, the header's end)    136 leaf table (L offsets)
//   140 group triangle table (G offsets)    144 group surface table (G offsets)
//   148 material table (M records)
//   152 a further array nothing reads    156 vertex normals (4 bytes each)
//   160 vertex positions (three f32 each)
// Node (8 bytes): f32 split value, u32 info: bits 0-1 kind (0 leaf, 1-3 a split on x, y,
// z), bits 2-31 the leaf's index in the leaf table or the first child's index (the second
// follows it); the first child holds what lies at or below the split, the second what lies
// at or above it. Node 0 is the root. Leaf record: u16 triangle count, u16 group, u32 offset
// of the u16 triangle indices within the group. Triangle record (12 bytes): u16 vertex pages
// (5 bits each), three u16 vertex indices, a u32 stamp; vertex id = page x 65535 + index.
// One surface byte per triangle: bits 0-4 its material. Material record (12 bytes): two
// offsets nothing reads, the u32 flag word.
//
// Relocation is one validating pass that decodes the tree into native side arrays (nodes,
// leaves, triangles with their vertex ids and surface words, their corners with flags,
// stamps); the image is kept for the vertex positions and normals and is never written. Queries allocate nothing: their
// stacks live on the stack, sized for the deepest tree accepted. Ray casts and sphere queries go through hierarchies
// derived at load (graphics/KDTreeHierarchy.cpp) where these must give the tree walk's answers.
#pragma once

#include "Framework/ResourceImage.h"
#include "Framework/ResourceType.h"
#include "graphics/CollisionBVH.h"
#include "graphics/CollisionMeshBase.h"

#include <cstdint>
#include <vector>

// Advanced at the start of every sphere, circle and sweep query; a triangle stamped with the
// current value has already been tested in the running query. It never takes the value 0.
// Main thread only: queries must not overlap.
extern uint32_t kdQueryStamp;

namespace testsupport {
struct KDTreeProbe;
}

class KDTree final : public CollisionMeshBase {
public:
    static constexpr uint32_t kVersion = 11;
    static constexpr uint32_t kMinImageSize = 164;
    // The deepest tree accepted (split nodes on the longest path).
    static constexpr uint32_t kMaxDepth = 64;

    // The tree over an image it keeps, relocated; null when the image is bad.
    static KDTree* constructInPlace(ResourceImage image);

    // Validates the image and decodes it; false when it is bad. Once done, a second call
    // does nothing unless forced.
    bool relocate(bool force);

    ResourceType* getType() const override;

    bool rayCast(const Point3& origin, const Point3& dir, float maxDistance, uint32_t include, uint32_t exclude,
                 float& outDistance, Point3* outNormal, uint32_t* outSurface, bool anyHit,
                 uint32_t* outVertexIds) override;
    bool sweepSphere(const Point3& start, const Point3& dir, float radius, float distance, uint32_t include,
                     uint32_t exclude, float& outDistance, Point3& outCentre, Point3* outNormal, uint32_t* outSurface,
                     bool anyHit, float minFaceArea) override;
    int querySphere(const Point3& centre, float radius, uint32_t include, uint32_t* outTriangles,
                    uint32_t* outSurfaces, int maxCount, int* outTotal) override;
    int queryCircle(const Point2& centre, float radius, uint32_t include, uint32_t* outTriangles,
                    uint32_t* outSurfaces, int maxCount, int* outTotal) override;
    // Ids beyond the largest any triangle names give zeros.
    void getVertices(const uint32_t* ids, int count, Point3* outPositions, Point3* outNormals) const override;
    // Radius -1 when the box is inverted on any axis.
    void getBoundSphere(BoundSphere& out) const override;
    void getBounds(Bounds3& out) const override;

private:
    // Tests read the decoded tree through it (tests/support/KDTreeProbe.h).
    friend struct testsupport::KDTreeProbe;

    // A decoded node. A split keeps its value and its first child (native numbering); a leaf
    // keeps where its triangles start in leafTriangles_ and how many it has.
    struct Node {
        union {
            float split;
            uint32_t first;
        };
        uint32_t info;  // bits 0-1 kind; bits 2-31 the first child, or the leaf's count
    };
    struct Leaf {
        uint32_t first;  // into leafTriangles_
        uint32_t count;
    };
    struct Triangle {
        uint32_t vertex[3];
        uint32_t flags;    // the material's flag word
        uint32_t surface;  // surface byte << 24 | flags
    };
    // What the tests of a triangle read, in one record a cache line: its corners copied
    // from the image and its flag word.
    struct alignas(64) Corners {
        Point3 a;
        Point3 b;
        Point3 c;
        uint32_t flags;
    };
    template <class Box> struct Entry;
    // What fastRay answers besides a triangle: undecided (the tree walk answers), or a miss.
    static constexpr int kRayWalk = -1;
    static constexpr int kRayMiss = -2;
    static constexpr int kMaxSphereCells = 2048;
    // A triangle as the ray hierarchy's leaves hold it, in their order.
    struct alignas(64) RayTriangle {
        Point3 a;
        Point3 b;
        Point3 c;
        uint32_t flags;
        uint32_t index;      // into triangles_
        uint32_t cellFirst;  // its run in rayCells_
        uint32_t cellCount;
    };
    // A cell whose leaf lists a triangle: where its splits bound it, and the leaf's run in
    // leafTriangles_.
    struct RayCell {
        float lo[3];
        float hi[3];
        uint32_t first;
        uint32_t count;
    };
    // A leaf holding triangles: where its splits bound it (infinite where none does), its run
    // in leafTriangles_ and its number in the order the box walk visits leaves.
    struct Cell {
        float lo[3];
        float hi[3];
        uint32_t first;
        uint32_t count;
        uint32_t number;
    };

    explicit KDTree(ResourceImage image);

    bool decode();
    bool decodeNodes(uint32_t nodeOffset, uint32_t leafCount, uint32_t storedDepth);
    bool decodeLeaves(uint32_t leafCount, std::vector<Leaf>& leaves);
    void layOutNodes();

    Point3 position(uint32_t id) const;
    Point3 normal(uint32_t id) const;
    void beginStampedQuery();
    template <class Query> void walkBoxes(Query& query) const;
    void deriveHierarchies();
    bool walkRay(const Point3& origin, const Point3& dir, float maxDistance, uint32_t include, uint32_t exclude,
                 float& outDistance, Point3* outNormal, uint32_t* outSurface, bool anyHit, uint32_t* outVertexIds);
    int fastRay(const Point3& origin, const Point3& dir, float maxDistance, uint32_t include, uint32_t exclude,
                bool anyHit, float& outT, float& outU, float& outV) const;
    int sphereCells(const Point3& centre, float radius, uint64_t* out, int capacity) const;

    ResourceImage image_;
    bool relocated_ = false;
    uint32_t depth_ = 0;
    float grazing_ = 0.0f;
    Bounds3 bounds_;
    Bounds2 bounds2_{};
    uint32_t positions_ = 0;  // checked offsets of the vertex arrays
    uint32_t normals_ = 0;
    int64_t maxVertexId_ = -1;
    uint32_t stampEra_ = 0;
    std::vector<Node> nodes_;
    std::vector<uint32_t> leafTriangles_;
    std::vector<Triangle> triangles_;
    std::vector<Corners> corners_;  // by triangle
    // By triangle: the stamp of the last stamped query that tested it, apart from the corners
    // so that a triangle met again in a query is passed over without reading them.
    std::vector<uint32_t> stamps_;

    // Derived at load, beside the decoded tree, for the ray and sphere queries; empty when
    // the tree does not allow them (those queries then walk the tree itself).
    CollisionBVH rayHierarchy_;              // over the triangles
    std::vector<RayTriangle> rayTriangles_;  // in its leaf order
    std::vector<Cell> cells_;                // leaves with triangles, in the cell hierarchy's order
    std::vector<RayCell> rayCells_;          // by triangle, the cells listing it
    CollisionBVH cellHierarchy_;             // over the cells' walk boxes, when they nest
    float coordinateScale_ = 0.0f;           // 1 + the largest corner coordinate's size
    float triangleExtent_ = 0.0f;            // the largest sum of a triangle's extents
};

// The "KDTree" resource kind: one part, the tree's image, which the tree keeps.
class RTKDTree final : public ResourceType {
public:
    RTKDTree() : ResourceType("KDTree", KDTree::kVersion, 1) {}
    ResourceBase* createInstance(const BundleDirEntry* records, uint8_t** parts, int partCount,
                                 const BundleDependency* dependencies, int dependencyCount) override;
};

extern RTKDTree gRTKDTree;
