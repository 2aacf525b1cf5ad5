/*
 * Turns raw bytes into a checked description of a skinned mesh. readMeshFields handles the mesh
 * part, then a loop walks the variable-length subset records, with one position in the bytes and
 * another in the index data. The bone lists stay in the caller's buffer, and skinBonesFitTree
 * checks them against a tree's node count afterwards.
 */
#include "graphics/SkinImage.h"

#include <cstring>

namespace {

uint32_t wordAt(const uint8_t* data, uint64_t offset)
{
    uint32_t v;
    std::memcpy(&v, data + offset, 4);
    return v;
}

constexpr uint32_t kSubsetHeader = 12;

} // namespace

uint32_t SkinSubsetImage::bone(uint32_t i) const
{
    return wordAt(bones, uint64_t{i} * 4);
}

bool readSkinImage(const uint8_t* data, uint32_t size, int pixelShaderLevel, SkinImage& out)
{
    SkinImage s;
    if (!readMeshFields(data, size, 0x48, SkinImage::kHeaderSize, pixelShaderLevel, s.mesh))
        return false;
    s.nodeTreeId = wordAt(data, 0x44);
    const uint32_t subsetCount = wordAt(data, 0x60);
    const uint8_t* subsetData = s.mesh.indices + uint64_t{s.mesh.indexCount} * (s.mesh.bitsPerIndex / 8);
    const uint64_t end = size;
    uint64_t at = static_cast<uint64_t>(subsetData - data);
    // Limits the count before resize allocates: 100 bytes left allow at most 8 records of 12. Bone
    // lists use up bytes too, so each record is tested again in the loop.
    if (subsetCount > (end - at) / kSubsetHeader)
        return false;
    s.subsets.resize(subsetCount);
    uint64_t firstIndex = 0;
    for (SkinSubsetImage& subset : s.subsets) {
        if (end - at < kSubsetHeader)
            return false;
        subset.baseVertex = wordAt(data, at);
        subset.triangleCount = wordAt(data, at + 4);
        subset.boneCount = wordAt(data, at + 8);
        at += kSubsetHeader;
        if (subset.boneCount > SkinImage::kMaxBones || uint64_t{subset.boneCount} * 4 > end - at)
            return false;
        subset.bones = data + at;
        at += uint64_t{subset.boneCount} * 4;
        const uint64_t indexCount = uint64_t{subset.triangleCount} * 3;
        if (subset.baseVertex >= s.mesh.vertexCount || indexCount > s.mesh.indexCount - firstIndex)
            return false;
        const uint64_t largest =
            largestMeshIndex(s.mesh, static_cast<uint32_t>(firstIndex), static_cast<uint32_t>(indexCount));
        // Summed in 64 bits so it cannot wrap. With 100 vertices and base vertex 40, a largest
        // index of 59 passes and 60 fails.
        if (indexCount && largest + subset.baseVertex >= s.mesh.vertexCount)
            return false;
        firstIndex += indexCount;
    }
    out = std::move(s);
    return true;
}

bool skinBonesFitTree(const SkinImage& image, int nodeCount)
{
    for (const SkinSubsetImage& subset : image.subsets) {
        for (uint32_t i = 0; i < subset.boneCount; ++i) {
            // The sign test comes first because a count of -1 cast to unsigned would admit almost
            // any bone.
            if (nodeCount < 0 || subset.bone(i) >= static_cast<uint32_t>(nodeCount))
                return false;
        }
    }
    return true;
}
