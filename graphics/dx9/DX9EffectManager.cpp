#include "graphics/dx9/DX9EffectManager.h"

#include "graphics/dx9/DX9Device.h"

using namespace platform::gpu;

DX9EffectManager gDX9EffectManager;

const DX9EffectManager::Standard DX9EffectManager::kStandard[kStandardCount] = {
    {kMatrix, "mWorld"},
    {kMatrix, "mOTP"},
    {kVector, "vEyePos"},
    {kVector, "vEyeDir"},
    {kVector, "vMaterialDiffuse"},
    {kVector, "vMaterialEmmissive"},
    {kVector, "vMaterialSpecular"},
    {kVector, "vFinalColorMul"},
    {kVector, "vFinalColorAdd"},
    {kTwoFloats, "vTC0Offset"},
    {kVectorArray, "vLightPos"},
    {kVectorArray, "vLightDir"},
    {kVectorArray, "vLightAtten"},
    {kVectorArray, "vLightCol"},
    {kVector, "vAmbientCol"},
    {kMatrixArray, "aBone"},
    {kInteger, "bShadowMapping"},
    {kMatrixArray, "ShadowMatrixArray"},
    {kTexture, "ShadowMapSplit0"},
    {kTexture, "ShadowMapSplit1"},
    {kVector, "vShadowConst"},
    {kVector, "vFogColor"},
    {kFloat, "fFogStart"},
    {kFloat, "fFogFactor"},
};

DX9EffectManager::DX9EffectManager()
{
    viewProjection_ = Matrix44{};
    inverseWorld_.setIdentity();
}

DX9EffectManager::~DX9EffectManager() = default;

void DX9EffectManager::createPool()
{
    if (poolCreated_)
        return;
    poolCreated_ = succeeded(createEffectPool(pool_));
}

void DX9EffectManager::release()
{
    for (Entry& entry : entries_)
        entry = Entry();
    referenceEffect_.reset();
    pool_.reset();
    poolCreated_ = false;
}

Ref<Effect> DX9EffectManager::createEffect(const void* data, size_t size)
{
    Device* device = gDX9Device.d3dDevice();
    if (!device || !pool_ || !data)
        return nullptr;
    Ref<Effect> effect;
    if (failed(platform::gpu::createEffect(device, data, size, pool_.get(), effect)))
        return nullptr;
    if (!referenceEffect_)
        referenceEffect_ = effect;
    resolve(effect.get());
    return effect;
}

void DX9EffectManager::resolve(Effect* effect)
{
    for (int i = 0; i < kStandardCount; ++i) {
        Entry& entry = entries_[i];
        if (entry.handle)
            continue;
        const EffectHandle handle = effect->getParameterByName(0, kStandard[i].name);
        if (handle) {
            entry.effect = Ref<Effect>::share(effect);
            entry.handle = handle;
        }
    }
}

void DX9EffectManager::setShared(int index, const void* data, uint32_t count)
{
    if (index < 0 || index >= kStandardCount)
        return;
    const Entry& entry = entries_[index];
    if (!entry.effect)
        return;
    Effect& e = *entry.effect;
    const auto* floats = static_cast<const float*>(data);
    switch (kStandard[index].kind) {
    case kInteger:
        e.setInt(entry.handle, *static_cast<const int32_t*>(data));
        break;
    case kFloat:
        e.setFloat(entry.handle, *floats);
        break;
    case kFloatArray:
        e.setFloatArray(entry.handle, floats, count);
        break;
    case kVector:
        e.setVector(entry.handle, floats);
        break;
    case kTwoFloats:
        e.setFloatArray(entry.handle, floats, 2);
        break;
    case kVectorArray:
        e.setVectorArray(entry.handle, floats, count);
        break;
    case kMatrix:
        e.setMatrix(entry.handle, floats);
        break;
    case kMatrixArray:
        e.setMatrixArray(entry.handle, floats, count);
        break;
    case kTexture:
        e.setTexture(entry.handle, static_cast<BaseTexture*>(const_cast<void*>(data)));
        break;
    }
}

void DX9EffectManager::update(bool)
{
    if (!pool_ || !referenceEffect_)
        return;
    if (changedBits_ & (kChangedView | kChangedProjection)) {
        Matrix44 view, projection;
        gDX9Device.getMatrix(DX9Device::kView, view);
        gDX9Device.getMatrix(DX9Device::kProjection, projection);
        mulMatrix44(view, projection, viewProjection_);
        changedBits_ |= kChangedWorld;
    }
    if (changedBits_ & kChangedWorld) {
        const Matrix44& world = gDX9Device.topTransform().world;
        setShared(kWorld, &world.m[0][0], 1);
        Matrix44 objectToProjection;
        mulMatrix44(world, viewProjection_, objectToProjection);
        setShared(kObjectToProjection, &objectToProjection.m[0][0], 1);
        changedBits_ |= kInverseWorldStale;
    }
    if (changedBits_ & kInverseWorldStale) {
        const Matrix44& world = gDX9Device.topTransform().world;
        XForm3 w;
        for (int i = 0; i < 4; ++i)
            w.row[i].set(world.m[i][0], world.m[i][1], world.m[i][2]);
        inverseWorld_.setIdentity();
        const Point3& a = w.row[0];
        const Point3& b = w.row[1];
        const Point3& c = w.row[2];
        const float det =
            a.x * (b.y * c.z - b.z * c.y) - a.y * (b.x * c.z - b.z * c.x) + a.z * (b.x * c.y - b.y * c.x);
        if (det != 0.0f) {
            inverseWorld_.setInverseFromDeterminant(w, det);
            Point3 p;
            inverseWorld_.mulVec(w.row[3], p);
            p.negate();
            inverseWorld_.row[3] = p;
        }
        changedBits_ &= ~kInverseWorldStale;
    }
    changedBits_ &= ~(kChangedWorld | kChangedView | kChangedProjection);
}
