// Writes "Cloth" images (graphics/ClothImage.h) for tests, field by field from the
// format, and the seeds of the cloth-image fuzz target (fuzz/corpus/ClothImage).
#pragma once

#include "tests/support/BundleWriter.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

struct ClothParticleSpec {
    float x = 0, y = 0, z = 0;
    float u = 0, v = 0;
    int32_t influenceCount = 0;
    std::array<float, 4> weight{};
    std::array<uint8_t, 4> bone{};
};

struct ClothBoxSpec {
    std::array<float, 3> centre{};
    std::array<std::array<float, 3>, 3> axis{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    std::array<float, 3> half{1, 1, 1};
    uint32_t bone = 0;
};

struct ClothCapsuleSpec {
    std::array<float, 3> a{}, b{};
    float radius = 0;
    uint32_t bone = 0;
};

struct ClothPlaneSpec {
    std::array<float, 4> plane{};
    uint32_t bone = 0;
};

struct ClothConstraintSpec {
    uint32_t i = 0, j = 0;
    float rest = 0;
};

struct ClothImageSpec {
    std::array<float, 3> centre{0, 0, 0};
    float radius = 2.0f;
    std::array<float, 3> boundsMin{-2, -2, -2};
    std::array<float, 3> boundsMax{2, 2, 2};
    uint32_t materialId = 0;
    uint32_t treeId = 0;
    uint32_t settingsId = 0;
    uint32_t flags = 0;
    uint32_t anchored = 0;  // the first particles are the anchored ones
    std::vector<ClothParticleSpec> particles;
    std::vector<uint32_t> boneNodes;
    std::vector<uint32_t> fixedNormalVertices;
    std::vector<ClothBoxSpec> boxes;
    std::vector<ClothCapsuleSpec> capsules;
    std::vector<ClothPlaneSpec> planes;
    std::vector<ClothConstraintSpec> constraints;
    uint32_t vertexFormat = 0x102;
    uint32_t stride = 20;
    std::vector<std::array<float, 3>> storedNormals;   // one per fixed-normal vertex
    std::vector<std::array<float, 3>> storedTangents;
    Bytes vertices;                      // written as they are
    std::vector<uint32_t> vertexParticles;  // its size is the vertex count
    std::vector<uint16_t> indices;
    // Written instead of what the data gives.
    std::optional<uint32_t> boneCount;
    std::optional<uint32_t> indexCount;
};

Bytes clothImage(const ClothImageSpec& spec);

// Vertices of format 0x102 (position, one texture set) at the particles' rest positions,
// texture coordinates (x, y): one per particle, in order.
Bytes clothVerticesAtParticles(const std::vector<ClothParticleSpec>& particles);

// The small cloth of the fixtures: a unit square of four particles in the z = 0 plane,
// (0,0) and (1,0) anchored, (0,1) and (1,1) free (texture coordinates = x, y), one bone
// (node 0), one plane z = -10 on it, one constraint between the anchored pair of rest
// length 1, and a mesh of the four vertices as two triangles.
ClothImageSpec fourParticleClothSpec(uint32_t materialId, uint32_t settingsId);

struct ClothImageSeed {
    std::string fileName;
    Bytes bytes;
    bool reads;  // passes the image check at pixel-shader level 20
};

std::vector<ClothImageSeed> clothImageFuzzSeeds();

} // namespace testsupport
