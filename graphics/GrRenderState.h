// The render-state block: the colours, values and state flags that materials carry
// and drawing code pushes on the device's render-state stack (DX9Device). A block sets
// only what its masks name; everything else is inherited from the blocks below it.
#pragma once

#include "Framework/Color.h"

#include <cstddef>
#include <cstdint>

struct GrRenderState {
    // State flag bits, named as in the system's table of render-state names.
    enum StateFlag : uint32_t {
        InDevice = 1u << 0,          // set only in the device's own base block
        CullNone = 1u << 1,
        CullCCW = 1u << 2,           // otherwise clockwise faces are culled
        FogModeExp = 1u << 3,
        FogModeExp2 = 1u << 4,
        FogModeLinear = 1u << 5,
        ZCompNever = 1u << 6,
        ZCompLess = 1u << 7,
        ZCompEqual = 1u << 8,
        ZCompGreater = 1u << 9,
        ZCompNotEqual = 1u << 10,
        ZCompGreaterEqual = 1u << 11,
        ZCompAlways = 1u << 12,      // none of the ZComp bits: less-or-equal
        ATest = 1u << 13,
        ColorWriteDisable = 1u << 14,
        AlphaWrite = 1u << 15,
        ZWriteDisable = 1u << 16,
        AlphaBlend = 1u << 17,
        AdditiveBlending = 1u << 18, // ignored while AlphaBlend is on
        WireFrame = 1u << 19,
    };
    static constexpr uint32_t kAllStateFlags = (1u << 20) - 1;
    static constexpr uint32_t kCullFlags = CullNone | CullCCW;
    static constexpr uint32_t kFogFlags = FogModeExp | FogModeExp2 | FogModeLinear;
    static constexpr uint32_t kZCompFlags = ZCompNever | ZCompLess | ZCompEqual | ZCompGreater | ZCompNotEqual |
                                            ZCompGreaterEqual | ZCompAlways;
    static constexpr uint32_t kBlendFlags = kFogFlags | AlphaBlend | AdditiveBlending;

    // Value groups of the group mask.
    enum Group : uint32_t {
        GroupFogColor = 1u << 0,
        GroupFinalMultiply = 1u << 1,
        GroupFinalAdd = 1u << 2,
        GroupFogStart = 1u << 3,
        GroupFogEnd = 1u << 4,
        GroupPointSize = 1u << 5,
        GroupAlphaTestValue = 1u << 6,
        GroupBloomValue = 1u << 7,
        GroupZBias = 1u << 8,
    };
    static constexpr uint32_t kAllGroups = (1u << 9) - 1;
    static constexpr int kColorCount = 3;
    static constexpr int kValueCount = 6;
    static constexpr int kFirstValueGroup = 3; // the group bit of value 0 (FogStart)

    Color FogColor;
    Color FinalMultiply;
    Color FinalAdd;
    float FogStart = 0.0f;
    float FogEnd = 0.0f;
    float PointSize = 0.0f;        // carried and saved, sent nowhere
    float AlphaTestValue = 0.0f;   // 0..1
    float BloomValue = 0.0f;       // carried and saved, sent nowhere
    float ZBias = 0.0f;            // added to the projection's depth translation
    uint32_t stateFlags = 0;
    uint32_t flagMask = 0;         // the state flags this block sets
    uint32_t groupMask = 0;        // the value groups this block sets

    // A block that sets nothing until the caller sets bits in flags and masks.
    GrRenderState() = default;

    // FogColor (0, 0, 0, 1), FinalMultiply (1, 1, 1, 1), FinalAdd 0, the six values 0,
    // no state flags; the flag mask names every flag but InDevice, the group mask all groups.
    void setDefaults();
    // Both masks 0: pushing the block changes nothing.
    void clearMasks();

    // Sets (on) or clears the state flags and adds them to the flag mask.
    void setStateFlags(uint32_t flags, bool on);

    // The colours (0 FogColor, 1 FinalMultiply, 2 FinalAdd) and values (0 FogStart ..
    // 5 ZBias) by index, in the order of the group mask.
    Color& color(int index) { return this->*kColors[index]; }
    const Color& color(int index) const { return this->*kColors[index]; }
    float& value(int index) { return this->*kValues[index]; }
    float value(int index) const { return this->*kValues[index]; }

    // Reads the packed form from `length` bytes (little-endian): flags and flag mask
    // (each only when 4 bytes remain; otherwise both keep their values), a byte of colour
    // bits, one Color per set bit, two bytes of value bits, one float per set bit; each
    // item only while it fits. The group mask becomes colour bits | value bits << 3 (bits
    // the form does not define are dropped). Returns the bytes consumed.
    size_t readPacked(const uint8_t* data, size_t length);
    // The length of the whole packed form at `data` (its bits say how many items follow),
    // or 0 when `length` bytes end inside it.
    static size_t packedSize(const uint8_t* data, size_t length);

private:
    static constexpr Color GrRenderState::*kColors[kColorCount] = {&GrRenderState::FogColor,
                                                                   &GrRenderState::FinalMultiply,
                                                                   &GrRenderState::FinalAdd};
    static constexpr float GrRenderState::*kValues[kValueCount] = {
        &GrRenderState::FogStart,       &GrRenderState::FogEnd,     &GrRenderState::PointSize,
        &GrRenderState::AlphaTestValue, &GrRenderState::BloomValue, &GrRenderState::ZBias};
};
