// The character material binding, `gCharacterShader`: the effect
// "[SHARED]\Shaders\CharMaterial.fx.prd" with its five techniques, the handles of its
// samplers, material colours and rim colour, and the projected light the flashlight
// gives characters. The game's start-up makes it (initGameGraphics) and deletes it at
// shutdown.
//
// Main thread only.
#pragma once

#include "Framework/ResourceBase.h"
#include "graphics/dx9/DX9StdMaterialLib.h"
#include "platform/gpu/Effect.h"

#include <cstdint>

class CharacterShader {
public:
    static constexpr const char* kEffectName = "[SHARED]\\Shaders\\CharMaterial.fx.prd";
    static constexpr int kTechniqueCount = 5;
    enum Sampler { kTexMain, kTexReflection, kTexGloss, kTexBump, kTexLightMap, kSamplerCount };
    enum Value { kDiffuse, kEmissive, kSpecular, kRimLight, kValueCount };
    static const char* const kSamplerNames[kSamplerCount];
    static const char* const kValueNames[kValueCount];

    struct SamplerBinding {
        platform::gpu::EffectHandle handle = 0;
        uint32_t state = 0;
    };

    CharacterShader() = default;
    ~CharacterShader();
    CharacterShader(const CharacterShader&) = delete;
    CharacterShader& operator=(const CharacterShader&) = delete;

    // Loads the effect (blocking) and takes techniques 0 to 4 by index, then the sampler,
    // colour and projected-light handles by name; the projected light starts off. False
    // when the effect does not load.
    bool bind();
    // Forgets every handle and releases the effect.
    void release();

    platform::gpu::Effect* effect() const { return effect_; }
    platform::gpu::EffectHandle technique(int i) const { return techniques_[i]; }
    const SamplerBinding& sampler(Sampler s) const { return samplers_[s]; }
    platform::gpu::EffectHandle value(Value v) const { return values_[v]; }
    DX9ProjectedLight& projectedLight() { return projectedLight_; }

    bool projectedLightOn = false;

private:
    ResourceRef shader_;
    platform::gpu::Effect* effect_ = nullptr;
    platform::gpu::EffectHandle techniques_[kTechniqueCount] = {};
    SamplerBinding samplers_[kSamplerCount];
    platform::gpu::EffectHandle values_[kValueCount] = {};
    DX9ProjectedLight projectedLight_;
};

extern CharacterShader* gCharacterShader;

// Makes gCharacterShader and binds it; false (no shader) when the effect does not load.
bool initGameGraphics();
// Deletes gCharacterShader.
void releaseGameGraphics();
