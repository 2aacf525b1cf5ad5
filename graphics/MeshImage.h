// The image of a static mesh, as the "Mesh" kind loads it. All words are 32-bit
// little-endian:
//   0x00 bounding sphere: centre x, y, z, radius squared, radius; 12 bytes reserved
//   0x20 bounding box: min x, y, z, w, max x, y, z, w
//   0x40 material resource id      0x44 light part index (-1 none)
//   0x48 vertex format (FVF bits)  0x4C vertex count
//   0x50 vertex stride in bytes    0x54 index count
//   0x58 bits per index (16, 32)   0x5C reserved
//   0x60 vertex data (count x stride bytes), then index data (count x bits / 8 bytes)
// The image is read into the mesh and freed; nothing keeps pointing into it.
#pragma once

#include "Framework/BundleFormat.h"
#include "Framework/Bounds3.h"
#include "Framework/Sphere.h"

#include <cstdint>

struct MeshImage {
    static constexpr uint32_t kHeaderSize = 0x60;

    BoundSphere sphere;
    Bounds3 bounds;
    ResourceId materialId = 0;
    int32_t lightPart = -1;
    uint32_t vertexFormat = 0;
    uint32_t vertexCount = 0;
    uint32_t stride = 0;
    uint32_t indexCount = 0;
    uint32_t bitsPerIndex = 16;
    const uint8_t* vertices = nullptr;  // into the checked image
    const uint8_t* indices = nullptr;
};

// Reads and checks a mesh image before anything is made from it: the header inside the
// image, 16 or 32 bits per index, the vertex and index data inside it (sums in 64 bits),
// a stride of at least the format's vertex layout at the pixel-shader level, and every
// index below the vertex count. False when any check fails.
bool readMeshImage(const uint8_t* data, uint32_t size, int pixelShaderLevel, MeshImage& out);

// The checks of readMeshImage for images that share the mesh's first 0x44 bytes: the six
// words from the light part index to the bits per index at `fieldsAt`, the vertex data at
// `dataAt` (the skin image's layout).
bool readMeshFields(const uint8_t* data, uint32_t size, uint32_t fieldsAt, uint32_t dataAt, int pixelShaderLevel,
                    MeshImage& out);
// The largest of `count` indices from index `first` of a checked image (0 for none); the
// range must lie inside its index data.
uint32_t largestMeshIndex(const MeshImage& image, uint32_t first, uint32_t count);
