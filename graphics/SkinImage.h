// The image of a skinned mesh, as the "Skin" kind loads it. Words are 32-bit little-endian:
//   0x00 bounding sphere and 0x20 bounding box, as in the mesh image
//   0x40 material resource id      0x44 node tree resource id
//   0x48 light part index (-1 none) 0x4C vertex format (FVF bits)
//   0x50 vertex count              0x54 vertex stride in bytes
//   0x58 index count               0x5C bits per index (16, 32)
//   0x60 subset count              0x64 12 bytes reserved
//   0x70 vertex data, index data (count x bits / 8 bytes), then the subsets one after
//        another: {base vertex, triangle count, bone count, bone node index x bone count}
// The image is read into the skin and freed; nothing keeps pointing into it.
#pragma once

#include "graphics/MeshImage.h"

#include <cstdint>
#include <vector>

struct SkinSubsetImage {
    uint32_t baseVertex = 0;
    uint32_t triangleCount = 0;
    uint32_t boneCount = 0;
    const uint8_t* bones = nullptr;  // boneCount 32-bit node indices, into the image

    uint32_t bone(uint32_t i) const;
};

struct SkinImage {
    static constexpr uint32_t kHeaderSize = 0x70;
    // The bone palette of the standard-material effect ("aBone") holds 64 matrices.
    static constexpr uint32_t kMaxBones = 64;

    MeshImage mesh;  // bounds, material, light part, vertex and index data
    ResourceId nodeTreeId = 0;
    std::vector<SkinSubsetImage> subsets;
};

// Reads and checks a skin image before anything is made from it: the mesh image's checks
// on the header and data at 0x70; the subset count bounded by the bytes left; each subset
// whole inside the image with at most kMaxBones bones, its base vertex below the vertex
// count and each of its indices plus the base vertex below it; the subsets' triangles
// x 3 at most the index count. False when any check fails.
bool readSkinImage(const uint8_t* data, uint32_t size, int pixelShaderLevel, SkinImage& out);
// Every bone of every subset names a node of a tree of `nodeCount` nodes.
bool skinBonesFitTree(const SkinImage& image, int nodeCount);
