// Writes "Skin" images (graphics/SkinImage.h) for tests, field by field from the format,
// and the seeds of the skin-image fuzz target (fuzz/corpus/SkinImage).
#pragma once

#include "tests/support/BundleWriter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct SkinSubsetSpec {
    uint32_t baseVertex = 0;
    uint32_t triangleCount = 0;
    std::vector<uint32_t> bones;
};

struct SkinImageSpec {
    float centre[3] = {0, 0, 0};
    float radius = 1.0f;
    float boundsMin[3] = {-1, -1, -1};
    float boundsMax[3] = {1, 1, 1};
    uint32_t materialId = 0;
    uint32_t nodeTreeId = 0;
    int32_t lightPart = -1;
    uint32_t vertexFormat = 0xC;  // position, three weights and a bone index word
    uint32_t vertexCount = 0;
    uint32_t stride = 28;
    uint32_t bitsPerIndex = 16;
    Bytes vertices;                 // written as they are
    std::vector<uint32_t> indices;  // written at bitsPerIndex bits each
    std::vector<SkinSubsetSpec> subsets;
    // When set, written instead of the count the subsets give.
    bool overrideSubsetCount = false;
    uint32_t subsetCount = 0;
};

Bytes skinImage(const SkinImageSpec& spec);

// One vertex of format 0xC at level 20: position, weights w0..w2, four bone index bytes.
void putSkinVertex(Bytes& out, float x, float y, float z, const float weights[3], const uint8_t bones[4]);

// A screen-covering quad in the z = 0.5 plane as a triangle list of one subset over bones
// {0, 1} of the tree: the vertices at x = -1 follow bone 0 alone, those at x = +1 bone 1.
SkinImageSpec twoBoneQuadSkinSpec(uint32_t materialId, uint32_t nodeTreeId);

struct SkinImageSeed {
    std::string fileName;
    Bytes bytes;
    bool reads;  // passes the image check at pixel-shader level 20
};

std::vector<SkinImageSeed> skinImageFuzzSeeds();

} // namespace testsupport
