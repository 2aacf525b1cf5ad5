/*
 * Fills, edits and decodes render-state blocks. Both packed-form functions walk the same layout,
 * where set bits tell which items follow, but packedSize only measures and returns 0 for a cut-off
 * form, while readPacked stores whatever fits. Fields whose bits are clear keep their earlier
 * values, so the block's contents before readPacked matter.
 */
#include "graphics/GrRenderState.h"

#include <bit>
#include <cstring>

namespace {

uint32_t readU32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

float readFloat(const uint8_t* p)
{
    const uint32_t bits = readU32(p);
    float f;
    // Copying the bits avoids the undefined behaviour of reading an integer through a float
    // pointer.
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

constexpr uint32_t kColorBits = (1u << GrRenderState::kColorCount) - 1;
constexpr uint32_t kValueBits = (1u << GrRenderState::kValueCount) - 1;

} // namespace

void GrRenderState::setDefaults()
{
    FogColor = Color(0.0f, 0.0f, 0.0f, 1.0f);
    FinalMultiply = Color(1.0f, 1.0f, 1.0f, 1.0f);
    FinalAdd = Color(0.0f, 0.0f, 0.0f, 0.0f);
    for (int i = 0; i < kValueCount; ++i)
        value(i) = 0.0f;
    stateFlags = 0;
    flagMask = kAllStateFlags & ~InDevice;
    groupMask = kAllGroups;
}

void GrRenderState::clearMasks()
{
    flagMask = 0;
    groupMask = 0;
}

void GrRenderState::setStateFlags(uint32_t flags, bool on)
{
    if (on)
        stateFlags |= flags;
    else
        stateFlags &= ~flags;
    // The mask grows when clearing too, so that "off" overrides the blocks below instead of being
    // inherited.
    flagMask |= flags;
}

size_t GrRenderState::packedSize(const uint8_t* data, size_t length)
{
    constexpr size_t kFlagBytes = 8;
    if (!data || length < kFlagBytes + 1)
        return 0;
    // Colour bits 0b101 mean two colours, so the value bits start at 8 + 1 + 32 = 41; one value
    // bit then gives a size of 47.
    const size_t valueBitsAt = kFlagBytes + 1 + 16 * size_t(std::popcount(data[kFlagBytes] & kColorBits));
    if (length < valueBitsAt + 2)
        return 0;
    const uint32_t valueBits = (uint32_t(data[valueBitsAt]) | uint32_t(data[valueBitsAt + 1]) << 8) & kValueBits;
    const size_t size = valueBitsAt + 2 + 4 * size_t(std::popcount(valueBits));
    return size <= length ? size : 0;
}

size_t GrRenderState::readPacked(const uint8_t* data, size_t length)
{
    size_t at = 0;
    // Cannot wrap below zero, because each advance of the position follows a check that the bytes
    // are there.
    auto remaining = [&] { return length - at; };

    if (remaining() >= 4) {
        stateFlags = readU32(data + at);
        at += 4;
        if (remaining() >= 4) {
            flagMask = readU32(data + at);
            at += 4;
        }
    }

    uint32_t colorBits = 0;
    if (remaining() >= 1)
        colorBits = data[at++] & kColorBits;
    for (int i = 0; i < kColorCount; ++i) {
        if (!(colorBits & (1u << i)) || remaining() < 16)
            continue;
        Color& c = color(i);
        c.r = readFloat(data + at);
        c.g = readFloat(data + at + 4);
        c.b = readFloat(data + at + 8);
        c.a = readFloat(data + at + 12);
        at += 16;
    }

    uint32_t valueBits = 0;
    if (remaining() >= 2) {
        valueBits = (uint32_t(data[at]) | uint32_t(data[at + 1]) << 8) & kValueBits;
        at += 2;
    }
    for (int i = 0; i < kValueCount; ++i) {
        if (!(valueBits & (1u << i)) || remaining() < 4)
            continue;
        value(i) = readFloat(data + at);
        at += 4;
    }

    // Colour bits 0b001 with value bits 0b100000 give 1 | 32 << 3 = 257, GroupFogColor and
    // GroupZBias.
    groupMask = colorBits | valueBits << kFirstValueGroup;
    return at;
}
