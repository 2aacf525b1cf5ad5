/*
 * Turns the raw bytes of a cloth image into typed vectors and rejects images whose counts and
 * indices do not agree. A cursor copies the sections front to back, so where each one starts
 * follows from the counts before it, and indices that refer to other sections are tested only once
 * all of them are in memory. The result is built in a local and moved out at the very end, so a
 * failed read leaves the caller's ClothImage as it was. The tests that depend on the node tree
 * stand apart in clothFitsTree, which takes an image already read.
 */
#include "graphics/ClothImage.h"

#include "graphics/NodeTree.h"
#include "graphics/dx9/DX9VertexLayout.h"

#include <cstring>

namespace {

// Reads the image front to back; every read is checked against the bytes left.
class ImageCursor {
public:
    ImageCursor(const uint8_t* data, uint32_t size) : data_(data), size_(size) {}

    uint64_t offset() const { return offset_; }
    // Dividing the bytes left, rather than multiplying the count, cannot overflow: with 100 bytes
    // left and 48-byte records, two fit and three do not. It relies on offset_ staying at or below
    // size_, which take and skipTo both keep.
    bool fits(uint64_t count, uint64_t recordSize) const
    {
        return count <= (size_ - offset_) / recordSize;
    }
    // count records of T copied out; false (nothing read) when they do not fit.
    template <class T>
    bool take(uint64_t count, std::vector<T>& out)
    {
        if (!fits(count, sizeof(T)))
            return false;
        out.resize(count);
        // An empty vector's data() may be null, and memcpy must not get a null pointer even for
        // zero bytes.
        if (count)
            std::memcpy(out.data(), data_ + offset_, count * sizeof(T));
        offset_ += count * sizeof(T);
        return true;
    }
    bool skipTo(uint64_t offset)
    {
        // An offset equal to the size is allowed; after it, take succeeds only for a count of
        // zero.
        if (offset > size_)
            return false;
        offset_ = offset;
        return true;
    }

private:
    const uint8_t* data_;
    uint64_t size_;
    uint64_t offset_ = 0;
};

uint32_t wordAt(const uint8_t* data, uint32_t offset)
{
    uint32_t v;
    // Copying the bytes works at any alignment, where a cast pointer would not.
    std::memcpy(&v, data + offset, 4);
    return v;
}

float floatAt(const uint8_t* data, uint32_t offset)
{
    float v;
    std::memcpy(&v, data + offset, 4);
    return v;
}

Point3 pointAt(const uint8_t* data, uint32_t offset)
{
    Point3 p(floatAt(data, offset), floatAt(data, offset + 4), floatAt(data, offset + 8));
    p.w = floatAt(data, offset + 12);
    return p;
}

bool particlesValid(const ClothImage& m)
{
    for (const ClothParticle& p : m.particles) {
        // The count is signed, so negatives are rejected along with values above the four slots.
        // Bone slots past the count are not looked at.
        if (p.influenceCount < 0 || p.influenceCount > 4)
            return false;
        for (int k = 0; k < p.influenceCount; ++k) {
            if (p.bone[k] >= m.bones)
                return false;
        }
    }
    return true;
}

template <class Collider>
bool collidersValid(const std::vector<Collider>& colliders, uint32_t bones)
{
    for (const Collider& c : colliders) {
        if (c.bone >= bones)
            return false;
    }
    return true;
}

bool indicesBelow(const uint32_t* values, size_t count, uint64_t limit)
{
    for (size_t i = 0; i < count; ++i) {
        if (values[i] >= limit)
            return false;
    }
    return true;
}

bool meshValid(const ClothImage& m, int pixelShaderLevel)
{
    // Widened before adding, so two large 32-bit counts cannot wrap round to a small limit.
    const uint64_t particleCount = uint64_t{m.anchored} + m.free;
    if (m.mesh.indexCount % 3 != 0)
        return false;
    DX9VertexLayout layout;
    layout.compute(m.mesh.vertexFormat, pixelShaderLevel);
    // The layout's stride must be positive before it is cast to unsigned. An image stride larger
    // than the layout is accepted.
    if (!(m.mesh.vertexFormat & 2) || layout.stride <= 0 || m.mesh.stride < static_cast<uint32_t>(layout.stride))
        return false;
    if ((m.mesh.vertexFormat & DX9VertexLayout::kNormalTangent) && layout.texCoordCount < 1)
        return false;
    for (uint16_t index : m.indices) {
        if (index >= m.mesh.vertexCount)
            return false;
    }
    return indicesBelow(m.fixedNormalVertices.data(), m.fixedNormalVertices.size(), m.mesh.vertexCount) &&
           indicesBelow(m.vertexParticles.data(), m.vertexParticles.size(), particleCount);
}

} // namespace

bool readClothImage(const uint8_t* data, uint32_t size, int pixelShaderLevel, ClothImage& out)
{
    if (!data || size < ClothImage::kHeaderSize)
        return false;
    ClothImage m;
    m.sphere.x = floatAt(data, 0x00);
    m.sphere.y = floatAt(data, 0x04);
    m.sphere.z = floatAt(data, 0x08);
    m.sphere.radius2 = floatAt(data, 0x0C);
    m.sphere.radius = floatAt(data, 0x10);
    m.bounds.min = pointAt(data, 0x20);
    m.bounds.max = pointAt(data, 0x30);
    m.materialId = wordAt(data, 0x40);
    m.treeId = wordAt(data, 0x44);
    m.settingsId = wordAt(data, 0x48);
    m.flags = wordAt(data, 0x4C) & ClothImage::kSkinnedAnchors;
    m.anchored = wordAt(data, 0x50);
    m.free = wordAt(data, 0x54);
    m.bones = wordAt(data, 0x58);
    m.fixedNormals = wordAt(data, 0x5C);
    // The header counts capsules before boxes, but the sections store the boxes first.
    const uint32_t capsules = wordAt(data, 0x60);
    const uint32_t boxes = wordAt(data, 0x64);
    const uint32_t planes = wordAt(data, 0x68);
    const uint32_t constraints = wordAt(data, 0x6C);

    ImageCursor cursor(data, size);
    cursor.skipTo(ClothImage::kHeaderSize);
    const uint64_t particleCount = uint64_t{m.anchored} + m.free;
    // The order of these calls is the order of the sections, and || stops at the first that does
    // not fit. The rounding counts from the start of the image: one particle, one bone and no
    // fixed normals end at 112 + 48 + 4 = 164, so the boxes start at 176.
    if (!cursor.take(particleCount, m.particles) || !cursor.take(m.bones, m.boneNodes) ||
        !cursor.take(m.fixedNormals, m.fixedNormalVertices) || !cursor.skipTo((cursor.offset() + 15) & ~uint64_t{15}) ||
        !cursor.take(boxes, m.boxes) || !cursor.take(capsules, m.capsules) || !cursor.take(planes, m.planes) ||
        !cursor.take(constraints, m.constraints))
        return false;
    std::vector<ClothMeshHeader> header;
    if (!cursor.take(1, header))
        return false;
    m.mesh = header[0];
    const bool normalTangent = m.mesh.vertexFormat & DX9VertexLayout::kNormalTangent;
    // Either format bit brings stored normals, but only kNormalTangent brings tangents; the
    // vectors otherwise stay empty even when fixedNormals is not zero.
    if ((m.mesh.vertexFormat & 0x10) || normalTangent) {
        if (!cursor.take(m.fixedNormals, m.storedNormals))
            return false;
    }
    if (normalTangent && !cursor.take(m.fixedNormals, m.storedTangents))
        return false;
    if (!cursor.take(uint64_t{m.mesh.vertexCount} * m.mesh.stride, m.vertices) ||
        !cursor.take(m.mesh.vertexCount, m.vertexParticles) || !cursor.take(m.mesh.indexCount, m.indices))
        return false;

    if (!particlesValid(m) || !collidersValid(m.boxes, m.bones) || !collidersValid(m.capsules, m.bones) ||
        !collidersValid(m.planes, m.bones) || !meshValid(m, pixelShaderLevel))
        return false;
    for (const ClothDistanceConstraint& c : m.constraints) {
        if (c.i >= particleCount || c.j >= particleCount)
            return false;
    }
    out = std::move(m);
    return true;
}

bool clothFitsTree(const ClothImage& image, const NodeTree* tree)
{
    // Without a tree an unskinned cloth passes, and its bone node indices are not compared with
    // anything.
    if (image.skinned() && (!tree || !tree->getInverseBinds()))
        return false;
    return !tree || indicesBelow(image.boneNodes.data(), image.boneNodes.size(), uint64_t(tree->getNodeCount()));
}
