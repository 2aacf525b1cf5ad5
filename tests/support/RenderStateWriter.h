// Writes the packed form of a render-state block, as material images carry it: flags,
// flag mask, a byte of colour bits with one colour per bit, two bytes of value bits
// with one float per bit. Written from the format description, independently of the
// reader.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace testsupport {

struct PackedRenderState {
    uint32_t flags = 0;
    uint32_t flagMask = 0;
    // In order: fog colour, final multiply, final add; each {r, g, b, a}.
    std::optional<std::vector<float>> colors[3];
    // In order: fog start, fog end, point size, alpha-test value, bloom value, depth bias.
    std::optional<float> values[6];
};

std::vector<uint8_t> writePackedRenderState(const PackedRenderState& state);

} // namespace testsupport
