// Checks arbitrary bytes as a skin image at the pixel-shader levels of both vertex
// layouts, and reads every byte and bone an accepted image points at.
#include "graphics/SkinImage.h"
#include "fuzz/FuzzReach.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    fuzzReached();
    // A copy of exactly the input's size, so a read past it is caught.
    std::vector<uint8_t> image(data, data + size);
    for (int level : {-1, 11, 20}) {
        SkinImage skin;
        if (!readSkinImage(image.data(), static_cast<uint32_t>(size), level, skin))
            continue;
        const MeshImage& mesh = skin.mesh;
        uint32_t sum = 0;
        const uint64_t bytes = uint64_t{mesh.vertexCount} * mesh.stride + uint64_t{mesh.indexCount} * (mesh.bitsPerIndex / 8);
        for (uint64_t i = 0; i < bytes; ++i)
            sum += mesh.vertices[i];
        for (const SkinSubsetImage& subset : skin.subsets) {
            for (uint32_t b = 0; b < subset.boneCount; ++b)
                sum += subset.bone(b);
        }
        sum += skinBonesFitTree(skin, 2) ? 1 : 0;
        volatile uint32_t keep = sum;
        (void)keep;
    }
    return 0;
}
