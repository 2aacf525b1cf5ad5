// The byte layout of one vertex of an engine vertex format: a flexible-vertex-format
// code in the low 16 bits plus bit 0x10000, which appends a normal and a tangent at
// the end of the vertex. Vertex arrays size their buffers by it and the cloth code
// writes vertices through it.
#pragma once

#include <cstdint>

struct DX9VertexLayout {
    // The engine's bit that appends a 12-byte normal and a 12-byte tangent.
    static constexpr uint32_t kNormalTangent = 0x10000;
    static constexpr int kMaxTexCoordSets = 8;

    int32_t stride = 0;
    int32_t positionOffset = 0;          // always 0
    int32_t blendWeightOffsets[3] = {-1, -1, -1};
    int32_t specularOffset = -1;
    // With kNormalTangent both hold the start of the 24-byte block: the tangent itself
    // lies 12 bytes after tangentOffset.
    int32_t tangentOffset = -1;
    int32_t normalOffset = -1;
    int32_t blendWeightCount = 0;
    int32_t texCoordCount = 0;
    int32_t texCoordOffsets[kMaxTexCoordSets] = {-1, -1, -1, -1, -1, -1, -1, -1};
    int32_t diffuseOffset = -1;

    // The layout at the device's pixel-shader level.
    void compute(uint32_t format);
    // The layout at a given pixel-shader level (profile level times ten): from level 20
    // a position with blend weights carries three weights and a four-byte index word
    // whatever its code; below it, four bytes per weight of the code.
    void compute(uint32_t format, int pixelShaderLevel);
};
