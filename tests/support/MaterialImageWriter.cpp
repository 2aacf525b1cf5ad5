/*
 * Both writers append fields in order, low byte first, behind a block that is already in binary
 * form. The standard image is never padded, while the shader image is padded once, before its
 * group word.
 */
#include "tests/support/MaterialImageWriter.h"

#include <cstring>

namespace testsupport {

namespace {

void putU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void putFloat(std::vector<uint8_t>& out, float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    putU32(out, bits);
}

} // namespace

std::vector<uint8_t> stdMaterialImage(const StdMaterialSpec& spec)
{
    std::vector<uint8_t> out = writePackedRenderState(spec.renderState);
    putU32(out, spec.renderGroups);
    for (float c : spec.diffuse)
        putFloat(out, c);
    for (float c : spec.specular)
        putFloat(out, c);
    putU32(out, spec.features);
    uint8_t mask = 0;
    // Bit i stands for slot i, so slots 0 and 2 give mask 5. Empty slots write no record, so the
    // mask alone tells which slot a record belongs to.
    for (int i = 0; i < 8; ++i)
        if (spec.slots[i])
            mask = static_cast<uint8_t>(mask | (1u << i));
    out.push_back(mask);
    for (const auto& slot : spec.slots) {
        if (!slot)
            continue;
        putU32(out, slot->texture);
        putU32(out, slot->samplerFlags);
        putFloat(out, slot->mipBias);
    }
    if (spec.features & 0x40000) {
        putFloat(out, spec.uRate);
        putFloat(out, spec.vRate);
        putFloat(out, spec.period);
    }
    return out;
}

std::vector<uint8_t> shaderMaterialImage(const ShaderMaterialSpec& spec)
{
    std::vector<uint8_t> out = spec.parmBlock;
    const std::vector<uint8_t> state = writePackedRenderState(spec.renderState);
    out.insert(out.end(), state.begin(), state.end());
    // The padding depends on both blocks together: 30 bytes so far get two zeros.
    while (out.size() % 4 != 0)
        out.push_back(0);
    putU32(out, spec.renderGroups);
    return out;
}

} // namespace testsupport
