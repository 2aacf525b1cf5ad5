// Writes collision-mesh images for tests: KD-trees ("KDTree") and triangle soups
// ("TriSoup"). Written from the format description alone, independently of the reader, so
// each checks the other.
//
// writeKDTreeImage lays out a tree described field by field (nodes, leaves, groups,
// materials, vertices), so tests can also write trees no builder would; buildKDTree makes
// that description from a triangle mesh with median splits.
#pragma once

#include "tests/support/BundleWriter.h"

#include <array>
#include <cstdint>
#include <vector>

namespace testsupport {

struct KDTreeImageSpec {
    struct Node {
        float split = 0.0f;
        uint32_t info = 0;  // bits 0-1 kind (0 leaf, 1-3 x, y, z), bits 2-31 leaf or first child
    };
    struct Leaf {
        uint16_t group = 0;
        std::vector<uint16_t> triangles;  // indices within the group
    };
    struct Triangle {
        uint32_t vertex[3] = {0, 0, 0};  // vertex ids, written as page x 65535 + index
        uint8_t surface = 0;             // bits 0-4 the material
        uint32_t stamp = 0;
    };
    struct Group {
        std::vector<Triangle> triangles;
    };

    int32_t signWord = 1;
    uint32_t maxDepth = 0;
    float grazing = 1e-4f;
    std::array<float, 4> boxMin{};
    std::array<float, 4> boxMax{};
    std::vector<Node> nodes;
    std::vector<Leaf> leaves;
    std::vector<Group> groups;
    std::vector<uint32_t> materialFlags;
    Bytes further;  // the array at 152, carried through
    std::vector<std::array<float, 3>> positions;
    std::vector<std::array<uint8_t, 4>> normals;

    static Node leafNode(uint32_t leaf) { return {0.0f, leaf << 2}; }
    // axis 0, 1, 2 for x, y, z.
    static Node splitNode(int axis, float split, uint32_t firstChild)
    {
        return {split, uint32_t(axis + 1) | firstChild << 2};
    }
};

// Where writeKDTreeImage put things.
struct KDTreeLayout {
    uint32_t nodes = 0, leafTable = 0, groupTriangleTable = 0, groupSurfaceTable = 0, materials = 0, further = 0,
             normals = 0, positions = 0, size = 0;
    std::vector<uint32_t> leafRecords;     // per leaf
    std::vector<uint32_t> indexArrays;     // per leaf
    std::vector<uint32_t> triangleArrays;  // per group
    std::vector<uint32_t> surfaceArrays;   // per group
};

// The image: the 164-byte header, then the nodes, the leaf table, the leaf records, their
// index arrays, the two group tables, each group's triangle records, each group's surface
// bytes, the material table, the further array, the normals and the positions, each section
// starting on a 4-byte boundary. Offsets of the sections go where the format puts them.
Bytes writeKDTreeImage(const KDTreeImageSpec& spec, KDTreeLayout* layout = nullptr);

// Byte x 2/255 - 1 = value, rounded: the inverse of the reader's unpacking.
uint8_t packNormalComponent(float value);
std::array<uint8_t, 4> packNormal(float x, float y, float z);

struct CollisionMeshInput {
    struct Vertex {
        std::array<float, 3> position{};
        std::array<float, 3> normal{0.0f, 0.0f, 1.0f};
    };
    struct Triangle {
        uint32_t vertex[3] = {0, 0, 0};  // indices into vertices
        uint8_t surface = 0;
    };
    std::vector<Vertex> vertices;
    std::vector<Triangle> triangles;
    std::vector<uint32_t> materialFlags{1};
    // Vertex i gets id firstVertexId + i (lower ids are written as zero vertices).
    uint32_t firstVertexId = 0;
};

struct KDTreeBuildOptions {
    uint32_t leafSize = 4;     // a cell with at most this many triangles stays a leaf
    uint32_t depthLimit = 56;  // no split below this depth
    float grazing = 1e-4f;
    uint32_t axes = 7;         // bit a: splits on axis a allowed
    bool surfaceArea = false;  // split by the surface area heuristic instead of at the median
};

// A tree over the mesh: a cell whose triangles leave over a sixth of it empty on one side is
// first cut there (just outside the triangles); otherwise it is split at the median of its
// triangles' middles on the axis they extend furthest along, or with `surfaceArea` at the
// plane of least expected walk cost (a cell no plane improves stays a leaf). Each triangle is in every
// leaf whose closed cell it touches. Leaves sharing a triangle share a group, so each triangle is one record; a group
// of more than 65536 triangles throws std::runtime_error. The stored maximum depth is the
// tree's depth.
KDTreeImageSpec buildKDTree(const CollisionMeshInput& mesh, const KDTreeBuildOptions& options = {});

// A test scene: tilesX x tilesY square tiles of a noisy height field (cells x cells quads,
// each two triangles), one unit apart, each with `boxes` boxes of random size standing on it
// (12 triangles each, some tall). Triangles take surface bytes 0-3 (four materials, flags
// 1, 2, 4, 8) and a few high bits; normals point along each face. The same seed gives the
// same mesh. Tiles share no triangle, so a tree over them can group them by tile.
CollisionMeshInput makeTerrainMesh(int tilesX, int tilesY, int cells, int boxes, uint32_t seed);

// A triangle soup: five arrays (the words at 92 to 108), array 3 made of the records.
struct TriSoupSpec {
    struct Record {
        int arrayA = 0;      // offset = start of array arrayA + atA
        uint32_t atA = 0;
        int arrayB = 0;
        uint32_t atB = 0;
        uint32_t word = 0;   // the third word, carried through
    };
    int32_t signWord = 1;
    std::array<Bytes, 5> arrays;  // arrays[3] is ignored: the records are written there
    std::vector<Record> records;
};

struct TriSoupLayout {
    std::array<uint32_t, 5> arrays{};
    uint32_t size = 0;
};

// The 112-byte header (sign at 80, count at 88, offsets at 92-108), then the arrays in order.
Bytes writeTriSoupImage(const TriSoupSpec& spec, TriSoupLayout* layout = nullptr);

} // namespace testsupport
