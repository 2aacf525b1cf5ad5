/*
 * Writes a skin image as a fixed header, raw vertex bytes, packed indices and then the subsets
 * with their bone lists. twoBoneQuadSkinSpec() gives a small valid mesh, and the seeds copy it and
 * break one relation at a time between counts, indices and vertices. Header values are written as
 * the spec gives them, apart from the squared radius and the index, subset and bone counts.
 */
#include "tests/support/SkinImageWriter.h"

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

} // namespace

void putSkinVertex(Bytes& out, float x, float y, float z, const float weights[3], const uint8_t bones[4])
{
    // Six floats and four bytes make 28 bytes, the default stride of the spec.
    for (float f : {x, y, z, weights[0], weights[1], weights[2]})
        putFloat(out, f);
    out.insert(out.end(), bones, bones + 4);
}

Bytes skinImage(const SkinImageSpec& spec)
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
    putWord(out, spec.nodeTreeId);
    putWord(out, static_cast<uint32_t>(spec.lightPart));
    putWord(out, spec.vertexFormat);
    // Vertex count and stride are not derived from the vertex bytes, so the caller keeps them in
    // step: the quad has 4 vertices of 28 bytes, 112 in all.
    putWord(out, spec.vertexCount);
    putWord(out, spec.stride);
    putWord(out, static_cast<uint32_t>(spec.indices.size()));
    putWord(out, spec.bitsPerIndex);
    putWord(out, spec.overrideSubsetCount ? spec.subsetCount : static_cast<uint32_t>(spec.subsets.size()));
    for (int i = 0; i < 3; ++i)
        putWord(out, 0);
    out.insert(out.end(), spec.vertices.begin(), spec.vertices.end());
    for (uint32_t index : spec.indices) {
        // Low byte first, and bits above the width are lost: at 16 bits an index of 70000 is
        // stored as 4464.
        for (uint32_t b = 0; b < spec.bitsPerIndex / 8; ++b)
            out.push_back(static_cast<uint8_t>(index >> (8 * b)));
    }
    for (const SkinSubsetSpec& subset : spec.subsets) {
        putWord(out, subset.baseVertex);
        putWord(out, subset.triangleCount);
        putWord(out, static_cast<uint32_t>(subset.bones.size()));
        for (uint32_t bone : subset.bones)
            putWord(out, bone);
    }
    return out;
}

SkinImageSpec twoBoneQuadSkinSpec(uint32_t materialId, uint32_t nodeTreeId)
{
    SkinImageSpec spec;
    spec.materialId = materialId;
    spec.nodeTreeId = nodeTreeId;
    spec.centre[2] = 0.5f;
    // Reaches past the corners, which lie about 1.414 from the centre.
    spec.radius = 1.5f;
    spec.vertexCount = 4;
    const float onBone[3] = {1, 0, 0};
    const uint8_t bone0[4] = {0, 0, 0, 0};
    const uint8_t bone1[4] = {1, 0, 0, 0};
    putSkinVertex(spec.vertices, -1, 1, 0.5f, onBone, bone0);
    putSkinVertex(spec.vertices, 1, 1, 0.5f, onBone, bone1);
    putSkinVertex(spec.vertices, -1, -1, 0.5f, onBone, bone0);
    putSkinVertex(spec.vertices, 1, -1, 0.5f, onBone, bone1);
    // Two triangles that share the edge between vertices 1 and 2.
    spec.indices = {0, 1, 2, 2, 1, 3};
    spec.subsets = {{0, 2, {0, 1}}};
    return spec;
}

std::vector<SkinImageSeed> skinImageFuzzSeeds()
{
    std::vector<SkinImageSeed> seeds;
    const SkinImageSpec quad = twoBoneQuadSkinSpec(0x5001, 0x7001);
    seeds.push_back({"quad.skin", skinImage(quad), true});
    SkinImageSpec two = quad;
    // The second subset adds base vertex 1 to its indices 1, 0, 2, giving vertices 2, 1, 3, the
    // quad's second triangle again.
    two.subsets = {{0, 1, {0}}, {1, 1, {0, 1}}};
    two.indices = {0, 1, 2, 1, 0, 2};
    seeds.push_back({"two_subsets.skin", skinImage(two), true});
    SkinImageSpec bones65 = quad;
    // The list itself grows, so the stored bone count and the bytes after it still agree.
    bones65.subsets[0].bones.assign(65, 0);
    seeds.push_back({"bones65.skin", skinImage(bones65), false});
    SkinImageSpec beyond = quad;
    // Three triangles need 9 indices and the image has 6.
    beyond.subsets[0].triangleCount = 3;
    seeds.push_back({"triangles_beyond_indices.skin", skinImage(beyond), false});
    SkinImageSpec based = quad;
    // The highest index, 3, plus the base 1 is 4, one past the last vertex.
    based.subsets[0].baseVertex = 1;
    seeds.push_back({"index_plus_base.skin", skinImage(based), false});
    SkinImageSpec many = quad;
    many.overrideSubsetCount = true;
    // A subset takes at least 12 bytes, and 0x40000000 times 12 is 0 in 32 bits.
    many.subsetCount = 0x40000000;
    seeds.push_back({"subset_count.skin", skinImage(many), false});
    Bytes cut = skinImage(quad);
    // Takes one byte off the last bone entry.
    cut.pop_back();
    seeds.push_back({"truncated.skin", cut, false});
    return seeds;
}

} // namespace testsupport
