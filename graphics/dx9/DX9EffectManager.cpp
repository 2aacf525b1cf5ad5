#include "graphics/dx9/DX9EffectManager.h"

#include "graphics/dx9/DX9Device.h"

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
    poolCreated_ = true;
}

void DX9EffectManager::release()
{
    poolCreated_ = false;
}

void DX9EffectManager::setShared(int, const void*, uint32_t) {}

void DX9EffectManager::update(bool)
{
    changedBits_ &= ~(kChangedWorld | kChangedView | kChangedProjection);
}
