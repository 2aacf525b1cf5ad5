/*
 * Turns a cloth description into the bytes of a cloth image, and supplies a small square cloth and
 * a set of good and broken images based on it. The image is appended front to back: fixed header,
 * particles, bone and vertex lists, colliders, constraints, then the render mesh. Counts come from
 * the sizes of the lists, apart from two that a caller can override to make the image contradict
 * itself.
 */
#include "tests/support/ClothImageWriter.h"

#include <cstring>

namespace testsupport {

namespace {

// The low byte goes first whatever the host's byte order: 0x10102 becomes 02 01 01 00.
void putWord(Bytes& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void putFloat(Bytes& out, float f)
{
    // Copies the bit pattern, so 1.0 is stored as 0x3F800000 and not converted to the integer 1.
    uint32_t v;
    std::memcpy(&v, &f, 4);
    putWord(out, v);
}

// A 16-byte point: x, y, z, then w.
void putPoint(Bytes& out, const std::array<float, 3>& p, float w = 0.0f)
{
    for (float f : p)
        putFloat(out, f);
    putFloat(out, w);
}

void putZeros(Bytes& out, size_t count)
{
    out.insert(out.end(), count, 0);
}

} // namespace

Bytes clothImage(const ClothImageSpec& spec)
{
    Bytes out;
    putPoint(out, spec.centre, spec.radius * spec.radius);
    putFloat(out, spec.radius);
    putZeros(out, 12);
    putPoint(out, spec.boundsMin);
    putPoint(out, spec.boundsMax);
    putWord(out, spec.materialId);
    putWord(out, spec.treeId);
    putWord(out, spec.settingsId);
    putWord(out, spec.flags);
    putWord(out, spec.anchored);
    // The particle count is stored as two parts: four particles with two anchored give 2 and 2.
    // The subtraction is unsigned, so anchored must not exceed the number of particles.
    putWord(out, static_cast<uint32_t>(spec.particles.size()) - spec.anchored);
    // An override changes this word alone; the bone nodes below are still written by their real
    // number.
    putWord(out, spec.boneCount.value_or(static_cast<uint32_t>(spec.boneNodes.size())));
    putWord(out, static_cast<uint32_t>(spec.fixedNormalVertices.size()));
    // The counts run capsules, boxes, planes, but the records below run boxes, capsules, planes.
    // Keep both orders as they are.
    putWord(out, static_cast<uint32_t>(spec.capsules.size()));
    putWord(out, static_cast<uint32_t>(spec.boxes.size()));
    putWord(out, static_cast<uint32_t>(spec.planes.size()));
    putWord(out, static_cast<uint32_t>(spec.constraints.size()));
    for (const ClothParticleSpec& p : spec.particles) {
        putPoint(out, {p.x, p.y, p.z});
        putFloat(out, p.u);
        putFloat(out, p.v);
        putWord(out, static_cast<uint32_t>(p.influenceCount));
        for (float w : p.weight)
            putFloat(out, w);
        out.insert(out.end(), p.bone.begin(), p.bone.end());
    }
    for (uint32_t node : spec.boneNodes)
        putWord(out, node);
    for (uint32_t vertex : spec.fixedNormalVertices)
        putWord(out, vertex);
    // Pads to the next multiple of 16: from 20 bytes it adds 12. The outer modulo gives 0 and not
    // 16 when the size already fits.
    putZeros(out, (16 - out.size() % 16) % 16);
    for (const ClothBoxSpec& b : spec.boxes) {
        putPoint(out, b.centre);
        for (const auto& axis : b.axis)
            putPoint(out, axis);
        putPoint(out, b.half);
        putWord(out, b.bone);
        // Fills the row that the bone word began. The box, capsule, plane and constraint records
        // all come to multiples of 16 bytes, so the alignment made above lasts through them.
        putZeros(out, 12);
    }
    for (const ClothCapsuleSpec& c : spec.capsules) {
        putPoint(out, c.a);
        putPoint(out, c.b);
        putFloat(out, c.radius);
        putWord(out, c.bone);
        putZeros(out, 8);
    }
    for (const ClothPlaneSpec& p : spec.planes) {
        for (float f : p.plane)
            putFloat(out, f);
        putWord(out, p.bone);
        putZeros(out, 12);
    }
    for (const ClothConstraintSpec& c : spec.constraints) {
        putWord(out, c.i);
        putWord(out, c.j);
        putFloat(out, c.rest);
        putZeros(out, 4);
    }
    putWord(out, spec.vertexFormat);
    putWord(out, static_cast<uint32_t>(spec.vertexParticles.size()));
    putWord(out, spec.stride);
    putWord(out, spec.indexCount.value_or(static_cast<uint32_t>(spec.indices.size())));
    // No count is written for the normals or tangents, so the caller must keep these lists in step
    // with the rest; the full seed has one of each for its one fixed-normal vertex.
    for (const auto& n : spec.storedNormals)
        putPoint(out, n);
    for (const auto& t : spec.storedTangents)
        putPoint(out, t);
    // Copied as raw bytes, so the caller must supply stride bytes for each entry of
    // vertexParticles.
    out.insert(out.end(), spec.vertices.begin(), spec.vertices.end());
    for (uint32_t particle : spec.vertexParticles)
        putWord(out, particle);
    for (uint16_t index : spec.indices) {
        out.push_back(static_cast<uint8_t>(index));
        out.push_back(static_cast<uint8_t>(index >> 8));
    }
    return out;
}

// Each vertex takes 20 bytes: the position, then x and y again as texture coordinates. Vertex i
// belongs to particle i.
Bytes clothVerticesAtParticles(const std::vector<ClothParticleSpec>& particles)
{
    Bytes out;
    for (const ClothParticleSpec& p : particles) {
        for (float f : {p.x, p.y, p.z, p.x, p.y})
            putFloat(out, f);
    }
    return out;
}

ClothImageSpec fourParticleClothSpec(uint32_t materialId, uint32_t settingsId)
{
    ClothImageSpec spec;
    spec.materialId = materialId;
    spec.settingsId = settingsId;
    spec.anchored = 2;
    // With x as the inner loop, the particles are (0,0), (1,0), (0,1) and (1,1), so the y = 0 pair
    // comes first. The constraint length of 1 and the two triangles below rely on this numbering.
    for (float y : {0.0f, 1.0f}) {
        for (float x : {0.0f, 1.0f}) {
            ClothParticleSpec p;
            p.x = x;
            p.y = y;
            p.u = x;
            p.v = y;
            spec.particles.push_back(p);
        }
    }
    spec.boneNodes = {0};
    spec.planes.push_back({{0, 0, 1, 10}, 0});
    spec.constraints.push_back({0, 1, 1.0f});
    spec.vertices = clothVerticesAtParticles(spec.particles);
    spec.vertexParticles = {0, 1, 2, 3};
    spec.indices = {0, 1, 2, 2, 1, 3};
    return spec;
}

std::vector<ClothImageSeed> clothImageFuzzSeeds()
{
    std::vector<ClothImageSeed> seeds;
    const ClothImageSpec square = fourParticleClothSpec(0x100, 0x200);
    seeds.push_back({"square", clothImage(square), true});

    ClothImageSpec full = square;
    full.boxes.push_back({});
    full.capsules.push_back({{0, 0, 0}, {0, 0, 1}, 0.5f, 0});
    full.particles[2].influenceCount = 1;
    full.particles[2].weight = {1, 0, 0, 0};
    full.vertexFormat = 0x10102;  // position, one texture set, then normal and tangent
    // Position 12, texture coordinates 8, normal 12 and tangent 12 bytes make 44. The vertices
    // below fill the first 20 and leave the rest zero.
    full.stride = 44;
    full.fixedNormalVertices = {3};
    full.storedNormals = {{0, 0, 1}};
    full.storedTangents = {{0, 1, 0}};
    full.vertices.clear();
    for (const ClothParticleSpec& p : full.particles) {
        Bytes v(44, 0);
        const float xyz[3] = {p.x, p.y, p.z};
        const float uv[2] = {p.x, p.y};
        std::memcpy(v.data(), xyz, 12);
        std::memcpy(v.data() + 12, uv, 8);
        full.vertices.insert(full.vertices.end(), v.begin(), v.end());
    }
    seeds.push_back({"normals_tangents_colliders", clothImage(full), true});

    ClothImageSpec badBone = square;
    // The square has one bone, so 0 is the only valid index and 1 is the first one past the end.
    badBone.planes[0].bone = 1;
    seeds.push_back({"collider_bone_past_count", clothImage(badBone), false});

    Bytes truncated = clothImage(square);
    // The image ends with its 16-bit indices, without padding, so losing one byte cuts the last
    // index in half.
    truncated.resize(truncated.size() - 1);
    seeds.push_back({"truncated_indices", truncated, false});

    ClothImageSpec huge = square;
    // At 4 bytes a bone this makes 2 to the power of 32, which becomes 0 in 32-bit arithmetic, so
    // a size check done in 32 bits would not notice it.
    huge.boneCount = 0x40000000u;
    seeds.push_back({"bone_count_past_the_image", clothImage(huge), false});
    return seeds;
}

} // namespace testsupport
