// Writes "Mesh" images (graphics/MeshImage.h) for tests, field by field from the format,
// and the seeds of the mesh-image fuzz target (fuzz/corpus/MeshImage).
#pragma once

#include "tests/support/BundleWriter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct MeshImageSpec {
    float centre[3] = {0, 0, 0};
    float radius = 1.0f;
    float boundsMin[3] = {-1, -1, -1};
    float boundsMax[3] = {1, 1, 1};
    uint32_t materialId = 0;
    int32_t lightPart = -1;
    uint32_t vertexFormat = 0x102;  // position and one texture-coordinate set
    uint32_t vertexCount = 0;
    uint32_t stride = 20;
    uint32_t bitsPerIndex = 16;
    Bytes vertices;                 // written as they are
    std::vector<uint32_t> indices;  // written at bitsPerIndex bits each
    // When set, written instead of the counts that the data gives.
    bool overrideIndexCount = false;
    uint32_t indexCount = 0;
};

Bytes meshImage(const MeshImageSpec& spec);

// A quad in the z = 0.5 plane (x, y in -1..1, so it covers the screen in clip space) as a 4-vertex strip of format 0x102:
// texture coordinates (0, 0) at (-1, 1), (1, 1) at (1, -1).
MeshImageSpec quadMeshSpec(uint32_t materialId);

struct MeshImageSeed {
    std::string fileName;
    Bytes bytes;
    bool reads;  // passes the image check at pixel-shader level 20
};

std::vector<MeshImageSeed> meshImageFuzzSeeds();

} // namespace testsupport
