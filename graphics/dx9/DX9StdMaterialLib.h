// The standard-material library, `gStdMaterialLib`: the shared standard-material effect,
// its handles and technique table, and the projected light that every standard
// material passes to the effect.
#pragma once

#include "Framework/Color.h"
#include "Framework/Matrix44.h"
#include "Framework/Point3.h"
#include "Framework/ResourceBase.h"
#include "platform/gpu/Effect.h"

#include <cstdint>
#include <vector>

class DX9ProjectedLight {
public:
    // Enables the light.
    void set(const Matrix44& projection, const Point3& direction, float nearPlane, float farPlane, const Color& color);
    void disable() { enabled_ = false; }
    // The light's textures: projected image, shadow map, fall-off.
    void setTextures(ResourceBase* image, ResourceBase* shadowMap, ResourceBase* fallOff);

    void lookUpHandles(platform::gpu::Effect& effect);
    void clearHandles();
    // Used while enabled under a perspective projection (element (3, 3) 0); the
    // effect's "b_projected_light" tells which, the textures go null when not used.
    void apply(platform::gpu::Effect& effect) const;
    // Null into the three textures (before a reset).
    void releaseTextures(platform::gpu::Effect& effect) const;

    bool isEnabled() const { return enabled_; }

private:
    ResourceRef textures_[3];
    bool enabled_ = false;
    Matrix44 projection_{};
    float direction_[4] = {};
    float near_ = 0.0f;
    float far_ = 0.0f;
    Color color_;
    // Handles: the three textures, then the flag, matrix, direction, near, far, colour.
    platform::gpu::EffectHandle handles_[9] = {};
};

class DX9StdMaterialLib {
public:
    static constexpr const char* kEffectName = "[SHARED]\\SHADERS\\STDMATERIAL.FX.PRD";
    static constexpr int kSlotCount = 8;
    // Handles of a texture slot.
    enum SlotHandle : int { kTexture, kMinFilter, kMagFilter, kMipBias, kAddressU, kAddressV, kSlotHandleCount };
    // Colour and offset handles.
    enum ValueHandle : int { kDiffuse, kEmissive, kSpecular, kTC0Offset, kValueHandleCount };

    struct TechniqueEntry {
        uint32_t key = 0;
        platform::gpu::EffectHandle technique = 0;
    };

    DX9StdMaterialLib() = default;
    ~DX9StdMaterialLib();
    DX9StdMaterialLib(const DX9StdMaterialLib&) = delete;
    DX9StdMaterialLib& operator=(const DX9StdMaterialLib&) = delete;

    // Once; false when the effect cannot be loaded. Every technique is listed with
    // the key its name holds after the first character (hexadecimal as strtoul reads
    // it, 0 without digits, at most 0xFFFFFFFF).
    bool load();
    // Releases the effect, clears every handle and empties the table.
    void release();
    // The technique of the first entry with the key, else the first technique (0 while
    // there is none).
    platform::gpu::EffectHandle findTechnique(uint32_t key) const;

    bool isLoaded() const { return effect_ != nullptr; }
    platform::gpu::Effect* effect() const { return effect_; }
    ResourceBase* shader() const { return shader_.get(); }
    // Counts loads, so a technique chosen before the current load is chosen again.
    uint32_t generation() const { return generation_; }
    platform::gpu::EffectHandle slotHandle(int slot, int which) const { return slotHandles_[slot][which]; }
    platform::gpu::EffectHandle valueHandle(int which) const { return valueHandles_[which]; }
    const std::vector<TechniqueEntry>& techniques() const { return techniques_; }
    DX9ProjectedLight& projectedLight() { return projectedLight_; }

    // The texture-slot names.
    static const char* const kSlotNames[kSlotCount];

private:
    static void onDeviceEvent(void* context, int phase);
    void releaseTextures();

    ResourceRef shader_;
    platform::gpu::Effect* effect_ = nullptr;
    platform::gpu::EffectHandle slotHandles_[kSlotCount][kSlotHandleCount] = {};
    platform::gpu::EffectHandle valueHandles_[kValueHandleCount] = {};
    DX9ProjectedLight projectedLight_;
    std::vector<TechniqueEntry> techniques_;
    uint32_t generation_ = 0;
};

extern DX9StdMaterialLib gStdMaterialLib;

// A technique name's feature key: the text after its first character read as strtoul
// reads base 16, saturated at 0xFFFFFFFF.
uint32_t techniqueKey(const char* name);
