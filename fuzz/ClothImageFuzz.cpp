// Checks arbitrary bytes as a cloth image at the pixel-shader levels of both vertex
// layouts, and walks every index an accepted image holds, as the simulation would.
#include "graphics/ClothImage.h"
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
        ClothImage cloth;
        if (!readClothImage(image.data(), static_cast<uint32_t>(size), level, cloth))
            continue;
        const std::vector<float> bones(cloth.bones, 1.0f);
        const std::vector<float> particles(cloth.particles.size(), 1.0f);
        const std::vector<float> vertices(cloth.mesh.vertexCount, 1.0f);
        float sum = 0.0f;
        for (const ClothParticle& p : cloth.particles) {
            for (int k = 0; k < p.influenceCount; ++k)
                sum += bones.at(p.bone[k]);
        }
        for (const ClothBoxCollider& b : cloth.boxes)
            sum += bones.at(b.bone);
        for (const ClothCapsuleCollider& c : cloth.capsules)
            sum += bones.at(c.bone);
        for (const ClothPlaneCollider& p : cloth.planes)
            sum += bones.at(p.bone);
        for (const ClothDistanceConstraint& c : cloth.constraints)
            sum += particles.at(c.i) + particles.at(c.j);
        for (uint32_t p : cloth.vertexParticles)
            sum += particles.at(p);
        for (uint32_t v : cloth.fixedNormalVertices)
            sum += vertices.at(v);
        for (uint16_t i : cloth.indices)
            sum += vertices.at(i);
        volatile float keep = sum;
        (void)keep;
    }
    return 0;
}
