#include "tests/support/RenderStateWriter.h"

#include <cstring>

namespace testsupport {

namespace {

void put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void putFloat(std::vector<uint8_t>& out, float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    put32(out, bits);
}

} // namespace

std::vector<uint8_t> writePackedRenderState(const PackedRenderState& state)
{
    std::vector<uint8_t> out;
    put32(out, state.flags);
    put32(out, state.flagMask);
    uint8_t colorBits = 0;
    for (int i = 0; i < 3; ++i)
        if (state.colors[i])
            colorBits |= static_cast<uint8_t>(1u << i);
    out.push_back(colorBits);
    for (const auto& color : state.colors)
        if (color)
            for (int c = 0; c < 4; ++c)
                putFloat(out, c < static_cast<int>(color->size()) ? (*color)[c] : 0.0f);
    uint16_t valueBits = 0;
    for (int i = 0; i < 6; ++i)
        if (state.values[i])
            valueBits |= static_cast<uint16_t>(1u << i);
    out.push_back(static_cast<uint8_t>(valueBits));
    out.push_back(static_cast<uint8_t>(valueBits >> 8));
    for (const auto& value : state.values)
        if (value)
            putFloat(out, *value);
    return out;
}

} // namespace testsupport
