// The effect manager, `gDX9EffectManager`: every effect is made through it so that all
// share one effect pool, and the shared standard parameters (matrices, eye, lights, fog,
// final colour, bones, shadow maps) are set once on the pool for every effect. The
// device reports which matrices changed; update brings the parameters up to date just
// before each draw.
#pragma once

#include "Framework/Matrix44.h"
#include "Framework/XForm3.h"
#include "platform/gpu/Effect.h"
#include "platform/gpu/Gpu.h"

#include <cstddef>
#include <cstdint>

class DX9EffectManager {
public:
    // Indices of the standard parameters.
    enum StandardParameter : int {
        kWorld = 0,               // "mWorld", matrix
        kObjectToProjection = 1,  // "mOTP", matrix
        kEyePos = 2,
        kEyeDir = 3,
        kMaterialDiffuse = 4,
        kMaterialEmissive = 5,    // "vMaterialEmmissive"
        kMaterialSpecular = 6,
        kFinalColorMul = 7,       // "vFinalColorMul", vector
        kFinalColorAdd = 8,       // "vFinalColorAdd", vector
        kTC0Offset = 9,
        kLightPos = 10,
        kLightDir = 11,
        kLightAtten = 12,
        kLightCol = 13,
        kAmbientCol = 14,
        kBone = 15,
        kShadowMapping = 16,
        kShadowMatrixArray = 17,
        kShadowMapSplit0 = 18,
        kShadowMapSplit1 = 19,
        kShadowConst = 20,
        kFogColor = 21,           // "vFogColor", vector
        kFogStart = 22,           // "fFogStart", float
        kFogFactor = 23,          // "fFogFactor", float
        kStandardCount = 24,
    };
    enum Kind : uint8_t {
        kInteger,
        kFloat,
        kFloatArray,
        kVector,
        kTwoFloats,
        kVectorArray,
        kMatrix,
        kMatrixArray,
        kTexture,
    };
    // Changed bits, set by the device's transform and matrix operations.
    static constexpr uint32_t kChangedWorld = 1;
    static constexpr uint32_t kChangedView = 2;
    static constexpr uint32_t kChangedProjection = 4;
    static constexpr uint32_t kInverseWorldStale = 8;

    struct Standard {
        Kind kind;
        const char* name;
    };
    static const Standard kStandard[kStandardCount];

    DX9EffectManager();
    ~DX9EffectManager();
    DX9EffectManager(const DX9EffectManager&) = delete;
    DX9EffectManager& operator=(const DX9EffectManager&) = delete;

    // Creates the pool once (device creation).
    void createPool();
    // Releases the pool and the effects holding the standard parameters (device shutdown).
    void release();
    // A new effect of the pool from effect text (one reference for the caller), or null
    // without a device or pool, or when the text does not make an effect (the reasons go
    // to the debugger output). The first effect made is the reference effect. A standard
    // parameter is looked up in the first effect that declares it: a first effect without
    // the standard parameters (a small data shader) does not leave them unset for good.
    platform::gpu::Ref<platform::gpu::Effect> createEffect(const void* data, size_t size);
    // Sets a standard parameter through the effect that declares it; nothing while no
    // effect declares it. `data` holds the kind's value: an int32 for integers, floats
    // for the numeric kinds (count elements for the arrays); for textures `data` is the
    // platform::gpu::BaseTexture itself (or null).
    void setShared(int index, const void* data, uint32_t count);
    // Brings the standard parameters up to date just before a draw. Matrices go only when
    // the world, view or projection changed; the eye position (in object space, through
    // the inverse world) goes every time there is a current view. With lighting also the
    // eye direction, the positions and directions of the current light state's four
    // lights (every time), and their colours when the current light state is not the
    // selection uploaded last.
    void update(bool lighting);
    const XForm3& inverseWorld() const { return inverseWorld_; }

    void markChanged(uint32_t bits) { changedBits_ |= bits; }
    uint32_t changedBits() const { return changedBits_; }
    bool poolCreated() const { return poolCreated_; }
    platform::gpu::EffectPool* pool() const { return pool_.get(); }
    platform::gpu::Effect* referenceEffect() const { return referenceEffect_.get(); }
    // The effect and handle a standard parameter is set through (null, 0: none yet).
    platform::gpu::Effect* effectOf(int index) const { return entries_[index].effect.get(); }
    platform::gpu::EffectHandle handleOf(int index) const { return entries_[index].handle; }

private:
    struct Entry {
        platform::gpu::Ref<platform::gpu::Effect> effect;
        platform::gpu::EffectHandle handle = 0;
    };
    void resolve(platform::gpu::Effect* effect);
    void updateInverseWorld();
    void sendEye(bool lighting);
    void sendLightPositions();
    void sendLightColors();

    Matrix44 viewProjection_;
    XForm3 inverseWorld_;
    Entry entries_[kStandardCount];
    bool poolCreated_ = false;
    uint32_t changedBits_ = 0;
    platform::gpu::Ref<platform::gpu::EffectPool> pool_;
    platform::gpu::Ref<platform::gpu::Effect> referenceEffect_;
};

extern DX9EffectManager gDX9EffectManager;
