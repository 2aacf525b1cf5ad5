/*
 * Turns a vertex format's bits into byte offsets and a stride. A running offset passes through
 * position, blend weights, normal, colours and texture coordinates in that order, so each
 * element's place depends on those before it. Format 0x112 puts the normal at 12, one two-float
 * coordinate set at 24, and gives stride 32.
 */
#include "graphics/dx9/DX9VertexLayout.h"

#include "graphics/dx9/DX9Device.h"

namespace {

// Bytes of a texture-coordinate set by its two-bit size code.
constexpr int kTexCoordBytes[4] = {8, 12, 16, 4};

} // namespace

void DX9VertexLayout::compute(uint32_t format)
{
    compute(format, gDX9Device.pixelShaderLevel());
}

void DX9VertexLayout::compute(uint32_t format, int pixelShaderLevel)
{
    *this = DX9VertexLayout();
    int at = 0;

    const uint32_t position = format & 0xE;
    int weights = 0;
    switch (position) {
    case 0x4:
        at = 16;
        break;
    case 0x2:
        at = 12;
        break;
    case 0x6:
        weights = 1;
        break;
    case 0x8:
        weights = 2;
        break;
    case 0xA:
    case 0xC:
    case 0xE:
        weights = 3;
        break;
    default:
        break;
    }
    if (weights > 0) {
        at = 12;
        // From level 20 on, a weighted format has three weights and a 16-byte area: 0x6 then ends
        // at 28, but at 16 on lower levels.
        if (pixelShaderLevel >= 20)
            weights = 3;
        blendWeightCount = weights;
        for (int i = 0; i < weights; ++i)
            blendWeightOffsets[i] = at + 4 * i;
        at += pixelShaderLevel >= 20 ? 16 : 4 * weights;
    }

    if (format & 0x10) {
        normalOffset = at;
        at += 12;
    }
    // Takes space without a recorded offset; later elements still move by 4 bytes.
    if (format & 0x20)
        at += 4;
    if (format & 0x40) {
        diffuseOffset = at;
        at += 4;
    }
    if (format & 0x80) {
        specularOffset = at;
        at += 4;
    }

    const bool normalTangent = (format & kNormalTangent) != 0;
    int sets = static_cast<int>((format >> 8) & 0xF);
    if (sets > kMaxTexCoordSets)
        sets = kMaxTexCoordSets;
    texCoordCount = sets;
    for (int i = 0; i < sets; ++i) {
        // Each set has two bits from bit 16 up; code 1 means 12 bytes.
        const uint32_t code = (format >> (16 + 2 * i)) & 3;
        texCoordOffsets[i] = at;
        // Bit 0x10000 is also set 0's size bit; with it, codes without bit 1 mean two floats.
        at += normalTangent && !(code & 2) ? 8 : kTexCoordBytes[code];
    }

    if (normalTangent) {
        normalOffset = at;
        tangentOffset = at;
        at += 24;
    }
    stride = at;
}
