/*
 * Turns a mesh description into image bytes and derives a set of good and bad images from one
 * quad. meshImage writes the fixed fields first, then the vertex bytes as given, then the packed
 * indices. Each seed copies the quad and changes as little as it can, so a rejected seed fails for
 * one known reason.
 */
#include "tests/support/MeshImageWriter.h"

#include <cstring>

namespace testsupport {

namespace {

void putWord(Bytes& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void putFloat(Bytes& out, float f)
{
    uint32_t v;
    std::memcpy(&v, &f, 4);
    putWord(out, v);
}

void putVertex(Bytes& out, float x, float y, float u, float v)
{
    for (float f : {x, y, 0.5f, u, v})
        putFloat(out, f);
}

} // namespace

// The fields before the vertices take 96 bytes, so the 16-bit quad is 96 + 80 + 8 = 184 bytes.
// vertexCount and stride are written as given, without a check against the vertex bytes; only the
// index count is derived.
Bytes meshImage(const MeshImageSpec& spec)
{
    Bytes out;
    for (float f : spec.centre)
        putFloat(out, f);
    putFloat(out, spec.radius * spec.radius);
    putFloat(out, spec.radius);
    for (int i = 0; i < 3; ++i)
        putWord(out, 0);
    for (float f : spec.boundsMin)
        putFloat(out, f);
    putFloat(out, 0.0f);
    for (float f : spec.boundsMax)
        putFloat(out, f);
    putFloat(out, 0.0f);
    putWord(out, spec.materialId);
    putWord(out, static_cast<uint32_t>(spec.lightPart));
    putWord(out, spec.vertexFormat);
    putWord(out, spec.vertexCount);
    putWord(out, spec.stride);
    putWord(out, spec.overrideIndexCount ? spec.indexCount : static_cast<uint32_t>(spec.indices.size()));
    putWord(out, spec.bitsPerIndex);
    putWord(out, 0);
    out.insert(out.end(), spec.vertices.begin(), spec.vertices.end());
    // Low byte first; index bits above bitsPerIndex are dropped.
    for (uint32_t index : spec.indices) {
        for (uint32_t b = 0; b < spec.bitsPerIndex / 8; ++b)
            out.push_back(static_cast<uint8_t>(index >> (8 * b)));
    }
    return out;
}

MeshImageSpec quadMeshSpec(uint32_t materialId)
{
    MeshImageSpec spec;
    spec.materialId = materialId;
    spec.centre[2] = 0.5f;
    spec.boundsMin[2] = 0.5f;
    spec.boundsMax[2] = 0.5f;
    // The corners lie sqrt(2), about 1.414, from the centre, so 1.5 encloses them.
    spec.radius = 1.5f;
    spec.vertexCount = 4;
    putVertex(spec.vertices, -1, 1, 0, 0);
    putVertex(spec.vertices, 1, 1, 1, 0);
    putVertex(spec.vertices, -1, -1, 0, 1);
    putVertex(spec.vertices, 1, -1, 1, 1);
    spec.indices = {0, 1, 2, 3};
    return spec;
}

std::vector<MeshImageSeed> meshImageFuzzSeeds()
{
    std::vector<MeshImageSeed> seeds;
    const MeshImageSpec quad = quadMeshSpec(0x5001);
    seeds.push_back({"quad16.mesh", meshImage(quad), true});
    MeshImageSpec wide = quad;
    wide.bitsPerIndex = 32;
    seeds.push_back({"quad32.mesh", meshImage(wide), true});
    MeshImageSpec empty = quad;
    empty.indices.clear();
    seeds.push_back({"no_indices.mesh", meshImage(empty), true});
    MeshImageSpec bits8 = quad;
    bits8.bitsPerIndex = 8;
    seeds.push_back({"bits8.mesh", meshImage(bits8), false});
    MeshImageSpec pastEnd = quad;
    // Four vertices allow indices 0 to 3, so 4 is the first one out of range.
    pastEnd.indices[3] = 4;
    seeds.push_back({"index_past_end.mesh", meshImage(pastEnd), false});
    MeshImageSpec narrow = quad;
    narrow.stride = 16;
    seeds.push_back({"narrow_stride.mesh", meshImage(narrow), false});
    MeshImageSpec huge = quad;
    // 0x10000 * 0x10000 is 2^32, which wraps to 0 in 32-bit arithmetic; a size check has to
    // multiply in a wider type to reject this image.
    huge.vertexCount = 0x10000;
    huge.stride = 0x10000;
    seeds.push_back({"product_past_32_bits.mesh", meshImage(huge), false});
    Bytes cut = meshImage(quad);
    cut.pop_back();
    seeds.push_back({"truncated.mesh", cut, false});
    return seeds;
}

} // namespace testsupport
