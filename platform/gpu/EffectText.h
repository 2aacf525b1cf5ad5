// The effect text format of the GPU stand-in, and its parser. No HLSL
// compiler exists here, so effects are written in a text format of our own:
// parameters with their types, semantics and shared flag, samplers with their
// states, GLSL 330 code blocks, and techniques whose passes name a vertex and
// a fragment stage built from those blocks. The format is described in
// platform/gpu/EffectFormat.md.
//
// Private to platform/gpu (the effect runtime and its tests).
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::gpu {

enum class FxType : uint8_t {
    Bool,
    Int,
    Float,
    Texture, // untyped
    Texture1D,
    Texture2D,
    Texture3D,
    TextureCube,
    Sampler, // untyped
    Sampler1D,
    Sampler2D,
    Sampler3D,
    SamplerCube,
};

constexpr bool isNumeric(FxType t) { return t <= FxType::Float; }
constexpr bool isTexture(FxType t) { return t >= FxType::Texture && t <= FxType::TextureCube; }
constexpr bool isSampler(FxType t) { return t >= FxType::Sampler; }

// One state of a sampler, by Direct3D's sampler-state number (1 AddressU ..
// 10 MaxAnisotropy). Its value is a constant or, evaluated whenever the pass
// is applied, the value of a numeric scalar parameter.
struct FxSamplerState {
    uint32_t state = 0;
    int32_t parameter = -1; // index into FxEffect::parameters, or -1 for the constant
    uint32_t value = 0;     // the constant; for MipMapLodBias a float's bits
};

// A parameter, a texture or a sampler, in declaration order.
struct FxParameter {
    std::string name;
    std::string semantic;
    FxType type = FxType::Float;
    uint8_t rows = 1;        // matrices: rows; otherwise 1
    uint8_t columns = 1;     // vectors and matrices: columns; otherwise 1
    uint32_t elements = 0;   // array size; 0 when not an array
    bool shared = false;
    // One word per component, elements in order and matrices row by row:
    // bool and int as integers, float as its bits. Empty: all zero.
    std::vector<uint32_t> initial;
    // Samplers: the texture parameter and the states.
    int32_t texture = -1;
    std::vector<FxSamplerState> states;
    uint32_t line = 0;

    uint32_t components() const { return uint32_t(rows) * columns * std::max(1u, elements); }
};

struct FxCode {
    std::string name;
    std::string text;
    uint32_t line = 0; // line of the block's first character
};

struct FxPass {
    std::string name; // may be empty
    std::vector<uint32_t> vertex;   // code blocks, concatenated in this order
    std::vector<uint32_t> fragment;
    uint32_t line = 0;
};

struct FxTechnique {
    std::string name;
    std::vector<FxPass> passes;
    // Techniques of a family carry their feature key; their stages are
    // compiled with "#define FEATURES 0x<key in hexadecimal>".
    bool hasFeatureKey = false;
    uint32_t featureKey = 0;
    uint32_t line = 0;
};

struct FxEffect {
    std::vector<FxParameter> parameters;
    std::vector<FxCode> code;
    std::vector<FxTechnique> techniques;

    // Indices, or -1.
    int32_t findParameter(std::string_view name) const;
    int32_t findTechnique(std::string_view name) const;
};

// Limits that keep a malformed text from asking for unbounded memory.
inline constexpr uint32_t MaxFxComponents = 65536; // per parameter
inline constexpr uint32_t MaxFxSamplers = 16;      // texture units
inline constexpr uint32_t MaxFxPasses = 64;        // per technique
inline constexpr uint32_t MaxFxTechniques = 65535;
inline constexpr uint32_t MaxFxParameters = 65535;

// Parses an effect text (a trailing zero byte is allowed). False with
// "line N: reason" in `error` when the text is malformed.
bool parseEffectText(std::string_view text, FxEffect& effect, std::string& error);

// The name a technique family gives the technique of a feature key: the
// prefix character, then the key in upper-case hexadecimal ("T10041").
std::string featureTechniqueName(char prefix, uint32_t key);

} // namespace platform::gpu
