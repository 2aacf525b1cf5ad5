// Writers of material images, from their byte layouts: the standard material (read from
// its first byte, fields unaligned) and the shader material.
#pragma once

#include "tests/support/RenderStateWriter.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace testsupport {

struct StdMaterialSlot {
    uint32_t texture = 0;       // resource id
    uint32_t samplerFlags = 1;
    float mipBias = 0.0f;
};

struct StdMaterialSpec {
    PackedRenderState renderState;
    uint32_t renderGroups = 0xFFFFFFFF;
    float diffuse[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float specular[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    uint32_t features = 0;
    // A set slot sets its bit of the slot mask.
    std::optional<StdMaterialSlot> slots[8];
    // Written when the features have bit 0x40000.
    float uRate = 0.0f, vRate = 0.0f, period = 0.0f;
};

// The packed render state, the group word, diffuse, specular, the features, the u8 slot
// mask, {id, sampler flags, mip bias} for each set slot in order, then with 0x40000 the
// U rate, V rate and period.
std::vector<uint8_t> stdMaterialImage(const StdMaterialSpec& spec);

struct ShaderMaterialSpec {
    std::vector<uint8_t> parmBlock;  // the parameter block's binary form (writeParmBlock)
    PackedRenderState renderState;
    uint32_t renderGroups = 0xFFFFFFFF;
};

// The parameter block, the packed render state, zero bytes up to the next multiple of 4
// from the image's start, then the group word.
std::vector<uint8_t> shaderMaterialImage(const ShaderMaterialSpec& spec);

} // namespace testsupport
