/*
 * Keeps the one character material binding alive and fills it with handles from its effect.
 * initGameGraphics creates the object, publishes it through gCharacterShader and binds it, undoing
 * both when the load fails. Binding and destruction both pass through release(), so handles taken
 * from one effect are never mixed with those of the next.
 */
#include "game/CharacterShader.h"

#include "graphics/dx9/DX9Shader.h"

#include <memory>

CharacterShader* gCharacterShader = nullptr;

namespace {

std::unique_ptr<CharacterShader> gShaderStorage;

} // namespace

const char* const CharacterShader::kSamplerNames[kSamplerCount] = {
    "sampler_TexMain", "sampler_TexReflection", "sampler_TexGloss", "sampler_TexBump", "sampler_TexLightMap",
};
const char* const CharacterShader::kValueNames[kValueCount] = {
    "vMaterialDiffuse", "vMaterialEmmissive", "vMaterialSpecular", "vRimLightCol",
};

CharacterShader::~CharacterShader()
{
    release();
}

bool CharacterShader::bind()
{
    // Clearing first means a failed load leaves zero handles and a null effect, not values from an
    // earlier bind.
    release();
    effect_ = loadShaderEffect(kEffectName, shader_);
    if (!effect_)
        return false;
    for (int i = 0; i < kTechniqueCount; ++i)
        techniques_[i] = effect_->getTechnique(uint32_t(i));
    for (int i = 0; i < kSamplerCount; ++i)
        samplers_[i] = SamplerBinding{effect_->getParameterByName(0, kSamplerNames[i]), 0};
    for (int i = 0; i < kValueCount; ++i)
        values_[i] = effect_->getParameterByName(0, kValueNames[i]);
    projectedLight_.lookUpHandles(*effect_);
    projectedLightOn = false;
    return true;
}

void CharacterShader::release()
{
    // The light's textures are released through the effect, so this must come before effect_ is
    // cleared and shader_ is released.
    if (effect_)
        projectedLight_.releaseTextures(*effect_);
    projectedLight_.setTextures(nullptr, nullptr, nullptr);
    projectedLight_.clearHandles();
    projectedLight_.disable();
    effect_ = nullptr;
    for (platform::gpu::EffectHandle& t : techniques_)
        t = 0;
    for (SamplerBinding& s : samplers_)
        s = SamplerBinding{};
    for (platform::gpu::EffectHandle& v : values_)
        v = 0;
    projectedLightOn = false;
    shader_.release();
}

bool initGameGraphics()
{
    releaseGameGraphics();
    gShaderStorage = std::make_unique<CharacterShader>();
    gCharacterShader = gShaderStorage.get();
    if (gCharacterShader->bind())
        return true;
    releaseGameGraphics();
    return false;
}

void releaseGameGraphics()
{
    // The pointer goes null before the object is destroyed, so it never refers to a dead binding.
    gCharacterShader = nullptr;
    gShaderStorage.reset();
}
