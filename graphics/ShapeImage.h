// The image of a shape, as the "Shape" kind loads it. Words are 32-bit little-endian:
//   0x00 node tree resource id (0 or 0xFFFFFFFF: none)
//   0x04 flag bits for the shape's flag word     0x08 part count
//   0x0C light part count                        0x10 bounding sphere (32 bytes)
//   0x30 bounding box                            0x50 parts, 8 bytes each:
//        {s32 node index (-1 the shape's own frame), u32 content resource id}
//   then the light parts, 32 bytes each (LightPart)
#pragma once

#include "Framework/BundleFormat.h"
#include "Framework/Bounds3.h"
#include "Framework/Sphere.h"

#include <cstdint>

struct ShapeImage {
    static constexpr uint32_t kHeaderSize = 0x50;
    static constexpr uint32_t kPartSize = 8;
    static constexpr uint32_t kLightPartSize = 32;

    ResourceId nodeTreeId = 0;
    uint32_t flags = 0;
    uint32_t partCount = 0;
    uint32_t lightPartCount = 0;
    BoundSphere sphere;
    Bounds3 bounds;
    const uint8_t* parts = nullptr;       // into the checked image
    const uint8_t* lightParts = nullptr;

    bool hasNodeTree() const { return nodeTreeId != 0 && nodeTreeId != 0xFFFFFFFFu; }
    int32_t partNode(uint32_t i) const;
    ResourceId partContent(uint32_t i) const;
};

// Reads and checks a shape image: the header, the parts and the light parts inside it
// (sums in 64 bits). False when a check fails.
bool readShapeImage(const uint8_t* data, uint32_t size, ShapeImage& out);
// Every part's node index is -1 or names a node of a tree of `nodeCount` nodes.
bool shapePartsFitTree(const ShapeImage& image, int nodeCount);
