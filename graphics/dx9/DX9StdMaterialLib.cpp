/*
 * Loads the standard-material effect once and keeps the handles that materials need to fill it:
 * techniques by key, texture slots with their sampler settings, colour values and the projected
 * light. The light's own part sets its parameters for each draw from the current transforms.
 * Loading registers a device callback that empties the texture parameters before a reset, and
 * release undoes the load in reverse: callback and textures first, then the shader, then the
 * handles. A later load raises the generation, which tells materials to look up their technique
 * again.
 */
#include "graphics/dx9/DX9StdMaterialLib.h"

#include "graphics/Texture.h"
#include "graphics/dx9/DX9Device.h"
#include "graphics/dx9/DX9Shader.h"

#include <cstdio>
#include <cstdlib>

namespace gpu = platform::gpu;

DX9StdMaterialLib gStdMaterialLib;

const char* const DX9StdMaterialLib::kSlotNames[kSlotCount] = {
    "TexMain", "TexSecondary", "TexBlend", "TexReflection", "TexGloss", "TexBump", "TexLightMap", "TexMask",
};

namespace {

// The position of a name is the index of its handle, so the order must agree with the value
// constants used by the material.
const char* const kValueNames[DX9StdMaterialLib::kValueHandleCount] = {
    "vMaterialDiffuse", "vMaterialEmmissive", "vMaterialSpecular", "vTC0Offset",
};

// Same rule for the suffixes: load stores the handle of suffix h at index h of the slot.
const char* const kSlotSuffixes[DX9StdMaterialLib::kSlotHandleCount] = {
    "", "MinFilter", "MagFilter", "MipBias", "AddressU", "AddressV",
};

// The light uses these by number: 0 to 2 are textures, 3 the on switch, 4 the matrix, 5 the
// direction, 6 and 7 the near and far distances, 8 the colour.
const char* const kProjectedLightNames[9] = {
    "projectedlight", "shadowmap", "falloff", "b_projected_light", "mProjectedLight",
    "vProjectedLightDir", "fProjLightNear", "fProjLightFar", "vProjectedLightClr",
};

gpu::BaseTexture* deviceTextureOf(const ResourceRef& ref)
{
    Texture* texture = asTexture(ref);
    return texture ? texture->getDeviceTexture() : nullptr;
}

} // namespace

// Skips the first character and reads the rest as hexadecimal, so "T1A" gives 26. No digits give
// 0, and a value beyond 32 bits becomes 0xFFFFFFFF.
uint32_t techniqueKey(const char* name)
{
    if (!name || !name[0])
        return 0;
    const unsigned long long key = std::strtoull(name + 1, nullptr, 16);
    return key > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(key);
}

// ---------------------------------------------------------------------------
// DX9ProjectedLight

void DX9ProjectedLight::set(const Matrix44& projection, const Point3& direction, float nearPlane, float farPlane,
                            const Color& color)
{
    projection_ = projection;
    direction_[0] = direction.x;
    direction_[1] = direction.y;
    direction_[2] = direction.z;
    direction_[3] = 0.0f;
    near_ = nearPlane;
    far_ = farPlane;
    color_ = color;
    enabled_ = true;
}

void DX9ProjectedLight::setTextures(ResourceBase* image, ResourceBase* shadowMap, ResourceBase* fallOff)
{
    textures_[0].set(image);
    textures_[1].set(shadowMap);
    textures_[2].set(fallOff);
}

void DX9ProjectedLight::lookUpHandles(gpu::Effect& effect)
{
    for (int i = 0; i < 9; ++i)
        handles_[i] = effect.getParameterByName(0, kProjectedLightNames[i]);
}

void DX9ProjectedLight::clearHandles()
{
    for (gpu::EffectHandle& h : handles_)
        h = 0;
}

void DX9ProjectedLight::apply(gpu::Effect& effect) const
{
    Matrix44 projection;
    gDX9Device.getMatrix(DX9Device::kProjection, projection);
    // A perspective projection has 0 in this corner and an orthographic one has 1, so the light is
    // switched off for flat drawing.
    const bool used = enabled_ && projection.m[3][3] == 0.0f;
    effect.setBool(handles_[3], used);
    if (!used) {
        // An unused light must not leave its shadow map or other textures held by the shared
        // effect.
        releaseTextures(effect);
        return;
    }
    for (int i = 0; i < 3; ++i)
        effect.setTexture(handles_[i], deviceTextureOf(textures_[i]));
    Matrix44 light;
    // The world transform on top of the stack is part of the product, so the matrix is right only
    // for the object about to be drawn.
    mulMatrix44(gDX9Device.topTransform().world, projection_, light);
    effect.setMatrix(handles_[4], &light.m[0][0]);
    effect.setVector(handles_[5], direction_);
    effect.setFloat(handles_[6], near_);
    effect.setFloat(handles_[7], far_);
    const float color[4] = {color_.r, color_.g, color_.b, color_.a};
    effect.setVector(handles_[8], color);
}

void DX9ProjectedLight::releaseTextures(gpu::Effect& effect) const
{
    for (int i = 0; i < 3; ++i)
        if (handles_[i])
            effect.setTexture(handles_[i], nullptr);
}

// ---------------------------------------------------------------------------
// DX9StdMaterialLib

DX9StdMaterialLib::~DX9StdMaterialLib()
{
    // The callback carries a pointer to this object and must not outlive it.
    if (effect_)
        gDX9Device.removeLostCallback(&DX9StdMaterialLib::onDeviceEvent, this);
}

bool DX9StdMaterialLib::load()
{
    // Repeated calls are cheap and neither register the callback twice nor raise the generation.
    if (effect_)
        return true;
    effect_ = loadShaderEffect(kEffectName, shader_);
    if (!effect_)
        return false;
    gpu::EffectDesc desc;
    effect_->getDesc(desc);
    techniques_.clear();
    // Rounds up to a multiple of four: 5 techniques reserve 8 entries.
    techniques_.reserve((desc.techniques + 3) / 4 * 4);
    for (uint32_t i = 0; i < desc.techniques; ++i) {
        const gpu::EffectHandle technique = effect_->getTechnique(i);
        gpu::TechniqueDesc td;
        if (!technique || effect_->getTechniqueDesc(technique, td) != gpu::Result::Ok)
            continue;
        techniques_.push_back({techniqueKey(td.name), technique});
    }
    char name[64];
    for (int slot = 0; slot < kSlotCount; ++slot) {
        for (int h = 0; h < kSlotHandleCount; ++h) {
            // Slot name and suffix are joined, for example TexBump and AddressU to
            // TexBumpAddressU.
            std::snprintf(name, sizeof name, "%s%s", kSlotNames[slot], kSlotSuffixes[h]);
            slotHandles_[slot][h] = effect_->getParameterByName(0, name);
        }
    }
    for (int i = 0; i < kValueHandleCount; ++i)
        valueHandles_[i] = effect_->getParameterByName(0, kValueNames[i]);
    projectedLight_.lookUpHandles(*effect_);
    gDX9Device.addLostCallback(&DX9StdMaterialLib::onDeviceEvent, this);
    ++generation_;
    return true;
}

void DX9StdMaterialLib::release()
{
    if (effect_) {
        gDX9Device.removeLostCallback(&DX9StdMaterialLib::onDeviceEvent, this);
        // Needs the effect and its handles, so it comes before both are dropped; releasing the
        // shader may destroy the effect.
        releaseTextures();
    }
    effect_ = nullptr;
    shader_.release();
    for (auto& slot : slotHandles_)
        for (gpu::EffectHandle& h : slot)
            h = 0;
    for (gpu::EffectHandle& h : valueHandles_)
        h = 0;
    projectedLight_.clearHandles();
    techniques_.clear();
}

// The first entry wins when two share a key. An unknown key falls back to the first technique, and
// 0 comes back only when none are loaded.
gpu::EffectHandle DX9StdMaterialLib::findTechnique(uint32_t key) const
{
    for (const TechniqueEntry& entry : techniques_)
        if (entry.key == key)
            return entry.technique;
    return techniques_.empty() ? 0 : techniques_.front().technique;
}

void DX9StdMaterialLib::releaseTextures()
{
    // A handle of 0 means the effect has no such parameter, and the slot is skipped.
    for (auto& slot : slotHandles_)
        if (slot[kTexture])
            effect_->setTexture(slot[kTexture], nullptr);
    projectedLight_.releaseTextures(*effect_);
}

// Before a reset the effect must hold no texture: a render target left in a slot
// would keep the default pool alive.
void DX9StdMaterialLib::onDeviceEvent(void* context, int phase)
{
    auto* lib = static_cast<DX9StdMaterialLib*>(context);
    // Only the loss needs work here: materials set their textures again at the next begin, and the
    // effect's own reset is handled by the shader's callback.
    if (phase == 0 && lib->effect_)
        lib->releaseTextures();
}
