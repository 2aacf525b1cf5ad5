/*
 * Draws through one effect that the library shares among the standard materials. Since another
 * material may have used it last, begin writes this one's textures, samplers, colours and light
 * again each time before it starts the technique. The passes follow, and end gives the device its
 * previous render state back. Techniques are looked up by feature flags and remembered together
 * with the library load they came from.
 */
#include "graphics/dx9/DX9StdMaterial.h"

#include "graphics/GrResourceTypes.h"
#include "graphics/Texture.h"
#include "graphics/dx9/DX9Device.h"
#include "graphics/dx9/DX9StdMaterialLib.h"

namespace gpu = platform::gpu;
using Lib = DX9StdMaterialLib;

namespace {

// Sampler settings reach the effect as plain ints, hence the casts.
constexpr int32_t kPoint = static_cast<int32_t>(gpu::TextureFilter::Point);
constexpr int32_t kLinear = static_cast<int32_t>(gpu::TextureFilter::Linear);
constexpr int32_t kWrap = static_cast<int32_t>(gpu::TextureAddress::Wrap);
constexpr int32_t kClamp = static_cast<int32_t>(gpu::TextureAddress::Clamp);

} // namespace

DX9StdMaterial::DX9StdMaterial()
{
    takeFeatures(0);
}

DX9StdMaterial::~DX9StdMaterial() = default;

ResourceType* DX9StdMaterial::getType() const
{
    return &gRTStdMaterial;
}

void DX9StdMaterial::selectTechnique()
{
    // Flags without a technique of their own get the library's first one.
    technique_ = gStdMaterialLib.findTechnique(featureFlags_);
    techniqueGeneration_ = gStdMaterialLib.generation();
}

uint32_t DX9StdMaterial::begin()
{
    gpu::Effect* effect = gStdMaterialLib.effect();
    if (!effect)
        return 0;
    // The reference keeps the shader, and with it the effect, alive between begin and end even if
    // the library releases its own.
    if (shader_.get() != gStdMaterialLib.shader())
        shader_.set(gStdMaterialLib.shader());
    // Handles from an earlier load do not belong to the present effect, so the technique is looked
    // up again.
    if (techniqueGeneration_ != gStdMaterialLib.generation())
        selectTechnique();
    bind();

    for (int slot = 0; slot < kSlotCount; ++slot) {
        const Texture* texture = asTexture(textures_[slot]);
        if (!texture) {
            // An empty slot is cleared explicitly, or the texture of the material drawn before
            // would still be there.
            effect->setTexture(gStdMaterialLib.slotHandle(slot, Lib::kTexture), nullptr);
            continue;
        }
        const uint32_t flags = samplerFlags_[slot];
        // One flag sets both the minifying and magnifying filter, while clamping is chosen for U
        // and V separately.
        const int32_t filter = (flags & kFilter) ? kLinear : kPoint;
        effect->setTexture(gStdMaterialLib.slotHandle(slot, Lib::kTexture),
                           const_cast<Texture*>(texture)->getDeviceTexture());
        effect->setInt(gStdMaterialLib.slotHandle(slot, Lib::kMinFilter), filter);
        effect->setInt(gStdMaterialLib.slotHandle(slot, Lib::kMagFilter), filter);
        effect->setInt(gStdMaterialLib.slotHandle(slot, Lib::kAddressU), (flags & kUClamp) ? kClamp : kWrap);
        effect->setInt(gStdMaterialLib.slotHandle(slot, Lib::kAddressV), (flags & kVClamp) ? kClamp : kWrap);
        effect->setFloat(gStdMaterialLib.slotHandle(slot, Lib::kMipBias), mipBias_[slot]);
    }

    const float diffuse[4] = {diffuse_.r, diffuse_.g, diffuse_.b, diffuse_.a};
    const float emissive[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const float specular[4] = {specular_.r, specular_.g, specular_.b, specular_.a};
    effect->setVector(gStdMaterialLib.valueHandle(Lib::kDiffuse), diffuse);
    effect->setVector(gStdMaterialLib.valueHandle(Lib::kEmissive), emissive);
    effect->setVector(gStdMaterialLib.valueHandle(Lib::kSpecular), specular);

    applyUVAnimators();
    // Only materials with this feature send an offset; for others the parameter keeps its last
    // value.
    if (featureFlags_ & StdMaterialFeatures::TextureAnimation) {
        const float offset[4] = {uOffset_, vOffset_, 0.0f, 0.0f};
        effect->setVector(gStdMaterialLib.valueHandle(Lib::kTC0Offset), offset);
    }

    // Done at every begin because the light depends on the device's current projection and world
    // transform.
    gStdMaterialLib.projectedLight().apply(*effect);

    effect->setTechnique(technique_);
    uint32_t passes = 0;
    // With these flags the effect neither saves nor restores device state, so what its passes set
    // remains after end.
    if (effect->begin(&passes, gpu::effectBegin::DoNotSaveState | gpu::effectBegin::DoNotSaveShaderState) != gpu::Result::Ok)
        passes = 0;
    // Recorded even with 0 passes after a failure, so a call of end is still due to balance the
    // push below.
    effect_ = effect;
    begun_ = true;
    gDX9Device.setCurrentEffect(effect);
    gDX9Device.pushRenderState(renderState);
    return passes;
}

void DX9StdMaterial::beginPass(uint32_t pass)
{
    if (begun_)
        effect_->beginPass(pass);
}

void DX9StdMaterial::endPass()
{
    if (begun_)
        effect_->endPass();
}

void DX9StdMaterial::end()
{
    // A second end does nothing, which keeps pops and pushes of the render state in step.
    if (!begun_)
        return;
    effect_->end();
    begun_ = false;
    effect_ = nullptr;
    gDX9Device.setCurrentEffect(nullptr);
    gDX9Device.popRenderState();
}
