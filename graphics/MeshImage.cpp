#include "graphics/MeshImage.h"

#include "graphics/dx9/DX9VertexLayout.h"

#include <cstring>

namespace {

uint32_t wordAt(const uint8_t* data, uint32_t offset)
{
    uint32_t v;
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

bool readMeshImage(const uint8_t* data, uint32_t size, int pixelShaderLevel, MeshImage& out)
{
    if (!data || size < MeshImage::kHeaderSize)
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
    m.lightPart = static_cast<int32_t>(wordAt(data, 0x44));
    m.vertexFormat = wordAt(data, 0x48);
    m.vertexCount = wordAt(data, 0x4C);
    m.stride = wordAt(data, 0x50);
    m.indexCount = wordAt(data, 0x54);
    m.bitsPerIndex = wordAt(data, 0x58);
    if (m.bitsPerIndex != 16 && m.bitsPerIndex != 32)
        return false;
    const uint64_t vertexBytes = uint64_t{m.vertexCount} * m.stride;
    const uint64_t indexBytes = uint64_t{m.indexCount} * (m.bitsPerIndex / 8);
    if (vertexBytes + indexBytes > size - MeshImage::kHeaderSize)
        return false;
    DX9VertexLayout layout;
    layout.compute(m.vertexFormat, pixelShaderLevel);
    if (layout.stride <= 0 || m.stride < static_cast<uint32_t>(layout.stride))
        return false;
    m.vertices = data + MeshImage::kHeaderSize;
    m.indices = m.vertices + vertexBytes;
    if (m.indexCount && largestIndex(m.indices, m.indexCount, m.bitsPerIndex) >= m.vertexCount)
        return false;
    out = m;
    return true;
}
