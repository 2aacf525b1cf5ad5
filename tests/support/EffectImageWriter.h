// Writes "WispenFile" images (graphics/EffectDef.h) for tests, item by item from the
// format: fixed blocks as bytes with their defaults, strings padded by the rule, sub-effect
// sets and curves; and the seeds of the effect-definition fuzz target (fuzz/corpus/EffectDef).
#pragma once

#include "tests/support/BundleWriter.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// Offsets inside EffectImageSpec::params (image offset 0x010 + these).
namespace emitterParams {
constexpr size_t kStartColour = 0x00, kRate = 0x5C, kWidth = 0x60, kHeight = 0x64, kDuration = 0x78,
                 kLifetime = 0x7C, kTimeScale = 0x80, kWiggleWave = 0x85, kMaxParticles = 0x86,
                 kDrawKind = 0x8A, kShape = 0x8B, kReserved8C = 0x8C, kBurstCount = 0x8E, kStripLength = 0x8F;
}

struct EffectSubRefSpec {
    float offset[3] = {0, 0, 0};
    std::string name;
};

struct EffectSetSpec {
    int32_t mode = 0;
    uint32_t threshold1 = 0;
    uint32_t threshold2 = 0;
    std::vector<EffectSubRefSpec> lists[6];
    // When set, written instead of the list's own count.
    std::optional<int32_t> countOverride[6];
};

struct EffectKeySpec {
    int32_t time;
    float value;
};

struct EffectCurveSpec {
    std::vector<EffectKeySpec> keys;
    std::optional<int32_t> countOverride;
};

struct EffectImageSpec {
    uint32_t emitterFlags = 0;
    uint32_t motionFlags = 0;
    uint32_t emissionFlags = 1;
    uint32_t spaceFlags = 0;
    Bytes params = defaultEmitterParams();  // 144 bytes
    uint32_t renderStateFlags = 0x00020000;
    float alphaTestValue = 1.0f / 255.0f;
    float zBias = 0.0f;
    uint32_t stripTextureSpan = 1;
    std::string textureName;
    std::string secondName;
    std::string meshName;
    Bytes motion = Bytes(132, 0);            // spread .. child limits
    std::string childEffectName;
    Bytes emission = Bytes(24, 0);           // reserved, offset jitter, life shrink, fades
    std::string soundEvent;
    Bytes spin = Bytes(56, 0);               // spin block and the 36 reserved bytes
    float emitterMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    EffectSetSpec sets[6];
    EffectCurveSpec curves[27];
    Bytes shape = defaultEffectShape();      // 36 bytes

    static Bytes defaultEmitterParams();
    static Bytes defaultEffectShape();
};

// Little-endian stores into a fixed block.
void storeU8(Bytes& block, size_t offset, uint8_t v);
void storeU16(Bytes& block, size_t offset, uint16_t v);
void storeU32(Bytes& block, size_t offset, uint32_t v);
void storeF32(Bytes& block, size_t offset, float v);

// A string as the image stores it: bytes, NUL, zero padding to (length + 4) & ~3.
void putEffectString(Bytes& out, const std::string& text);

Bytes effectImage(const EffectImageSpec& spec);

struct EffectImageSeed {
    std::string fileName;
    Bytes bytes;
    bool reads;
};

std::vector<EffectImageSeed> effectImageFuzzSeeds();

} // namespace testsupport
