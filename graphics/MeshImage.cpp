/*
 * Reads a mesh from a block of bytes and checks it before any buffer is built from it. The fixed
 * header comes first, then the vertices, then the indices directly behind them. The resulting
 * image points into the caller's bytes instead of copying them, so they must outlive it.
 */
#include "graphics/MeshImage.h"

#include "graphics/dx9/DX9VertexLayout.h"

#include <cstring>

namespace {

uint32_t wordAt(const uint8_t* data, uint32_t offset)
{
    uint32_t v;
    // Copying the bytes avoids a misaligned read, as data may start at any address.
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

// The largest of `count` indices of `bits` bits.
uint32_t largestIndex(const uint8_t* indices, uint32_t count, uint32_t bits)
{
    uint32_t largest = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t index = 0;
        if (bits == 16) {
            uint16_t v;
            std::memcpy(&v, indices + 2 * i, 2);
            index = v;
        } else {
            std::memcpy(&index, indices + 4 * i, 4);
        }
        if (index > largest)
            largest = index;
    }
    return largest;
}

} // namespace

bool readMeshFields(const uint8_t* data, uint32_t size, uint32_t fieldsAt, uint32_t dataAt, int pixelShaderLevel,
                    MeshImage& out)
{
    // Ensures that size - dataAt below cannot wrap. The header reads rely on the caller passing a
    // dataAt of at least fieldsAt + 0x18, the end of the field block.
    if (!data || size < dataAt)
        return false;
    MeshImage m;
    m.sphere.x = floatAt(data, 0x00);
    m.sphere.y = floatAt(data, 0x04);
    m.sphere.z = floatAt(data, 0x08);
    m.sphere.radius2 = floatAt(data, 0x0C);
    m.sphere.radius = floatAt(data, 0x10);
    m.bounds.min = pointAt(data, 0x20);
    m.bounds.max = pointAt(data, 0x30);
    m.materialId = wordAt(data, 0x40);
    m.lightPart = static_cast<int32_t>(wordAt(data, fieldsAt));
    m.vertexFormat = wordAt(data, fieldsAt + 0x04);
    m.vertexCount = wordAt(data, fieldsAt + 0x08);
    m.stride = wordAt(data, fieldsAt + 0x0C);
    m.indexCount = wordAt(data, fieldsAt + 0x10);
    m.bitsPerIndex = wordAt(data, fieldsAt + 0x14);
    if (m.bitsPerIndex != 16 && m.bitsPerIndex != 32)
        return false;
    // Computed in 64 bits: 65536 vertices of 65536 bytes would come to 0 in 32 bits and pass the
    // size check.
    const uint64_t vertexBytes = uint64_t{m.vertexCount} * m.stride;
    const uint64_t indexBytes = uint64_t{m.indexCount} * (m.bitsPerIndex / 8);
    if (vertexBytes + indexBytes > size - dataAt)
        return false;
    DX9VertexLayout layout;
    layout.compute(m.vertexFormat, pixelShaderLevel);
    // A stride may exceed what the format needs, but a smaller one would make neighbouring
    // vertices overlap.
    if (layout.stride <= 0 || m.stride < static_cast<uint32_t>(layout.stride))
        return false;
    m.vertices = data + dataAt;
    m.indices = m.vertices + vertexBytes;
    // With 4 vertices the indices may run from 0 to 3. An empty index list skips the test, which
    // would otherwise reject a mesh without vertices.
    if (m.indexCount && largestIndex(m.indices, m.indexCount, m.bitsPerIndex) >= m.vertexCount)
        return false;
    out = m;
    return true;
}

uint32_t largestMeshIndex(const MeshImage& image, uint32_t first, uint32_t count)
{
    // The caller keeps first + count within indexCount. For 16-bit indices, first = 10 starts 20
    // bytes in.
    return count ? largestIndex(image.indices + uint64_t{first} * (image.bitsPerIndex / 8), count, image.bitsPerIndex)
                 : 0;
}

bool readMeshImage(const uint8_t* data, uint32_t size, int pixelShaderLevel, MeshImage& out)
{
    return readMeshFields(data, size, 0x44, MeshImage::kHeaderSize, pixelShaderLevel, out);
}
