// The image of a cloth, as the "Cloth" kind loads it. All words are 32-bit little-endian:
//   0x00 bounding sphere (as in the mesh image)   0x20 bounding box
//   0x40 material id   0x44 node tree id (0 or 0xFFFFFFFF none)   0x48 settings book id
//   0x4C flag word: bit 0 anchored particles are skinned to bones (the other bits unused)
//   0x50 anchored particles A, free particles F, bones B, fixed-normal vertices N,
//        capsules, boxes, planes, constraints (eight counts)
//   0x70 (A + F) particles of 48 bytes (the anchored first), B u32 bone node indices,
//        N u32 fixed-normal vertex indices, padding to a multiple of 16, boxes (96 bytes),
//        capsules (48), planes (32), distance constraints (16), then the render mesh:
//        a 16-byte header {format, vertex count V, stride, index count}, N stored normals
//        (format bit 0x10 or 0x10000), N stored tangents (0x10000), V x stride bytes of
//        vertex data, V u32 particle indices, the u16 triangle-list indices.
#pragma once

#include "Framework/BundleFormat.h"
#include "Framework/Bounds3.h"
#include "Framework/Point3.h"
#include "Framework/Sphere.h"

#include <cstdint>
#include <vector>

class NodeTree;

struct ClothParticle {
    float x, y, z;  // rest position in the object's frame
    float reserved;
    float u, v;     // texture position used for wind
    int32_t influenceCount;
    float weight[4];
    uint8_t bone[4];
};
static_assert(sizeof(ClothParticle) == 48);

// The half extents take 16 bytes (x, y, z and an unused float): the only reading of the
// record's 96 bytes that leaves the bone index at 80 and 12 reserved bytes after it.
struct ClothBoxCollider {
    Point3 centre;
    Point3 axis[3];
    float halfExtent[4];
    uint32_t bone;
    uint32_t reserved[3];
};
static_assert(sizeof(ClothBoxCollider) == 96);

struct ClothCapsuleCollider {
    Point3 endA;
    Point3 endB;
    float radius;
    uint32_t bone;
    uint32_t reserved[2];
};
static_assert(sizeof(ClothCapsuleCollider) == 48);

// Points with a x + b y + c z + d < 0 are inside.
struct ClothPlaneCollider {
    float a, b, c, d;
    uint32_t bone;
    uint32_t reserved[3];
};
static_assert(sizeof(ClothPlaneCollider) == 32);

struct ClothDistanceConstraint {
    uint32_t i, j;
    float restLength;
    uint32_t reserved;
};
static_assert(sizeof(ClothDistanceConstraint) == 16);

struct ClothMeshHeader {
    uint32_t vertexFormat = 0;
    uint32_t vertexCount = 0;
    uint32_t stride = 0;
    uint32_t indexCount = 0;
};

// The image read into native arrays, every count, offset and index checked.
struct ClothImage {
    static constexpr uint32_t kHeaderSize = 0x70;
    static constexpr uint32_t kSkinnedAnchors = 1;

    BoundSphere sphere;
    Bounds3 bounds;
    ResourceId materialId = 0;
    ResourceId treeId = 0;
    ResourceId settingsId = 0;
    uint32_t flags = 0;  // bit 0 only
    uint32_t anchored = 0, free = 0, bones = 0, fixedNormals = 0;

    std::vector<ClothParticle> particles;
    std::vector<uint32_t> boneNodes;
    std::vector<uint32_t> fixedNormalVertices;
    std::vector<ClothBoxCollider> boxes;
    std::vector<ClothCapsuleCollider> capsules;
    std::vector<ClothPlaneCollider> planes;
    std::vector<ClothDistanceConstraint> constraints;
    ClothMeshHeader mesh;
    std::vector<Point3> storedNormals;
    std::vector<Point3> storedTangents;
    std::vector<uint8_t> vertices;
    std::vector<uint32_t> vertexParticles;
    std::vector<uint16_t> indices;

    bool hasTree() const { return treeId != 0 && treeId != 0xFFFFFFFFu; }
    bool skinned() const { return flags & kSkinnedAnchors; }
};

// Reads and checks a cloth image: every section inside it (sums in 64 bits), influence
// counts 0-4 with bones below B, collider bones below B, constraint and per-vertex
// particles below A + F, fixed-normal vertices and triangle indices below V, an index
// count that is a multiple of 3, a stride of at least the format's layout at the
// pixel-shader level, and bit 0x10000 only with a texture-coordinate set.
bool readClothImage(const uint8_t* data, uint32_t size, int pixelShaderLevel, ClothImage& out);

// The checks that need the loaded tree: bone node indices below its node count, and
// skinned anchors only with a tree that has inverse binds. tree may be null.
bool clothFitsTree(const ClothImage& image, const NodeTree* tree);
