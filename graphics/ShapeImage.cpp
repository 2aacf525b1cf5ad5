/*
 * Decodes a shape image from raw bytes and checks that its parts and light parts fit in the given
 * size. readShapeImage copies the header fields but leaves both tables in place, so partNode and
 * partContent read straight from the caller's buffer, which must outlive the ShapeImage.
 * shapePartsFitTree is a separate step because it needs the node count of a loaded tree.
 */
#include "graphics/ShapeImage.h"

#include <cstring>

namespace {

// memcpy reads at any alignment and in the machine's own byte order, which therefore has to be
// little-endian.
uint32_t wordAt(const uint8_t* data, uint64_t offset)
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

} // namespace

int32_t ShapeImage::partNode(uint32_t i) const
{
    return static_cast<int32_t>(wordAt(parts, uint64_t{i} * kPartSize));
}

ResourceId ShapeImage::partContent(uint32_t i) const
{
    return wordAt(parts, uint64_t{i} * kPartSize + 4);
}

bool readShapeImage(const uint8_t* data, uint32_t size, ShapeImage& out)
{
    if (!data || size < ShapeImage::kHeaderSize)
        return false;
    ShapeImage s;
    s.nodeTreeId = wordAt(data, 0x00);
    s.flags = wordAt(data, 0x04);
    s.partCount = wordAt(data, 0x08);
    s.lightPartCount = wordAt(data, 0x0C);
    s.sphere.x = floatAt(data, 0x10);
    s.sphere.y = floatAt(data, 0x14);
    s.sphere.z = floatAt(data, 0x18);
    s.sphere.radius2 = floatAt(data, 0x1C);
    s.sphere.radius = floatAt(data, 0x20);
    s.bounds.min = pointAt(data, 0x30);
    s.bounds.max = pointAt(data, 0x40);
    const uint64_t partBytes = uint64_t{s.partCount} * ShapeImage::kPartSize;
    const uint64_t lightBytes = uint64_t{s.lightPartCount} * ShapeImage::kLightPartSize;
    // Two parts and one light part need 16 + 32 = 48 bytes, so size must reach 0x80. The header
    // test above keeps the subtraction from wrapping.
    if (partBytes + lightBytes > size - ShapeImage::kHeaderSize)
        return false;
    s.parts = data + ShapeImage::kHeaderSize;
    s.lightParts = s.parts + partBytes;
    out = s;
    return true;
}

bool shapePartsFitTree(const ShapeImage& image, int nodeCount)
{
    for (uint32_t i = 0; i < image.partCount; ++i) {
        const int32_t node = image.partNode(i);
        if (node < -1 || node >= nodeCount)
            return false;
    }
    return true;
}
