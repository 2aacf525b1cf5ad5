#include "graphics/dx9/DepthOfFieldPass.h"

#include "graphics/dx9/DX9Device.h"
#include "graphics/dx9/DX9Surface.h"
#include "graphics/dx9/DX9Texture.h"

#include <cmath>

using namespace platform::gpu;

DepthOfFieldPass gDepthOfFieldPass;

namespace {

// The first extra target slot, render-target index 1, holds the scene depth.
constexpr int32_t kDepthIndex = 1;
constexpr Format kDepthFormat = Format::R32F;

DX9TargetSlot& depthSlot()
{
    return gDX9Device.extraTarget(kDepthIndex - 1);
}

// The slot's surface, made when the slot is empty (a reset empties it); null when the
// device cannot have it.
DX9Surface* makeDepthSlot()
{
    return depthSlot().create(kDepthIndex, kDepthFormat);
}

float reciprocalFalloff(float b)
{
    return std::fabs(b) <= DepthOfFieldPass::kSmallFalloff ? DepthOfFieldPass::kNoFalloff : 1.0f / b;
}

} // namespace

// At exit the device may already be gone: only what the pass holds is released here;
// the callback goes with shutdown.
DepthOfFieldPass::~DepthOfFieldPass()
{
    releaseTarget();
    releaseShader();
}

DX9Texture* DepthOfFieldPass::quarterTexture() const
{
    return quarterTexture_.as<DX9Texture>();
}

bool DepthOfFieldPass::init()
{
    if (!makeDepthSlot())
        return false;
    if (!loadShader(kShaderName))
        return false;
    technique = effect->getTechniqueByName("DepthOfField");
    if (!technique)
        return false;
    sceneTextureHandle_ = effect->getParameterByName(0, "gSceneTexture");
    blurTextureHandle_ = effect->getParameterByName(0, "gBlurTexture");
    depthTextureHandle_ = effect->getParameterByName(0, "gDepthTexture");
    createTarget();
    setOffsets(gDX9Device.targetWidth(), gDX9Device.targetHeight());

    blurAmountHandle_ = effect->getParameterByName(0, "fBlurAmount");
    farAHandle_ = effect->getParameterByName(0, "fFarA");
    farBHandle_ = effect->getParameterByName(0, "fFarB");
    nearAHandle_ = effect->getParameterByName(0, "fNearA");
    nearBHandle_ = effect->getParameterByName(0, "fNearB");
    radialAmountHandle_ = effect->getParameterByName(0, "fRadialAmount");
    radialCenterHandle_ = effect->getParameterByName(0, "fRadialCenter");
    radialAspectHandle_ = effect->getParameterByName(0, "fRadialAspect");
    radialAHandle_ = effect->getParameterByName(0, "fRadialA");
    radialBHandle_ = effect->getParameterByName(0, "fRadialB");
    radialColorHandle_ = effect->getParameterByName(0, "vRadialColor");
    radialStretchHandle_ = effect->getParameterByName(0, "fRadialStretch");

    if (!callbackAdded_) {
        gDX9Device.addLostCallback(&DepthOfFieldPass::onDeviceEvent, this);
        callbackAdded_ = true;
    }
    initialised_ = true;
    return true;
}

void DepthOfFieldPass::createTarget()
{
    releaseTarget();
    AfterFXPass::createTarget(static_cast<uint32_t>(gDX9Device.targetWidth()) >> 2,
                              static_cast<uint32_t>(gDX9Device.targetHeight()) >> 2, quarterTexture_,
                              &quarterSurface_);
}

void DepthOfFieldPass::releaseTarget()
{
    quarterSurface_.reset();
    quarterTexture_.release();
}

void DepthOfFieldPass::setOffsets(int32_t w, int32_t h)
{
    if (!effect || w <= 0 || h <= 0)
        return;
    const float fw = static_cast<float>(w);
    const float fh = static_cast<float>(h);
    float downSample[32];
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            downSample[(i * 4 + j) * 2] = static_cast<float>(i) / fw;
            downSample[(i * 4 + j) * 2 + 1] = static_cast<float>(j) / fh;
        }
    }
    effect->setFloatArray(effect->getParameterByName(0, "tcDownSampleOffsets"), downSample, 32);
    setBlurOffsets(w, h);
    const float blurOffset[2] = {0.5f / fw, 0.5f / fh};
    effect->setFloatArray(effect->getParameterByName(0, "tcBlurOffset"), blurOffset, 2);
}

void DepthOfFieldPass::setBlurOffsets(int32_t w, int32_t h)
{
    // Nine taps from -4.5 to 3.5 texels, not about 0.
    const float hw = static_cast<float>(w >> 1);
    const float hh = static_cast<float>(h >> 1);
    float horizontal[9];
    float vertical[9];
    for (int i = 0; i < 9; ++i) {
        const float step = static_cast<float>(i) - 4.5f;
        horizontal[i] = step / hw;
        vertical[i] = step / hh;
    }
    effect->setFloatArray(effect->getParameterByName(0, "HBlurOffsets"), horizontal, 9);
    effect->setFloatArray(effect->getParameterByName(0, "VBlurOffsets"), vertical, 9);
}

void DepthOfFieldPass::sendValues()
{
    effect->setFloat(blurAmountHandle_, values.blurAmount);
    effect->setFloat(farAHandle_, values.farA - values.farB);
    effect->setFloat(farBHandle_, reciprocalFalloff(values.farB));
    effect->setFloat(nearAHandle_, values.nearA - values.nearB);
    effect->setFloat(nearBHandle_, reciprocalFalloff(values.nearB));
    effect->setFloat(radialAmountHandle_, values.radialAmount);
    const float centre[2] = {values.radialCenter[0] * 0.5f, values.radialCenter[1] * 0.5f};
    effect->setFloatArray(radialCenterHandle_, centre, 2);
    effect->setFloat(radialAspectHandle_,
                     static_cast<float>(gDX9Device.targetHeight()) / static_cast<float>(gDX9Device.targetWidth()));
    effect->setFloat(radialAHandle_, values.radialA);
    // Unguarded: radial A equal to radial B gives an infinity, which the effect reads
    // as a hard edge at radial A.
    effect->setFloat(radialBHandle_, 1.0f / (values.radialB - values.radialA));
    effect->setFloat(radialStretchHandle_, values.radialStretch * 0.1f);
    effect->setVector(radialColorHandle_, values.radialColor);
}

void DepthOfFieldPass::drawPass(uint32_t pass)
{
    // The depth texture is read by the passes: it must never be a target while one draws.
    DX9TargetSlot& slot = depthSlot();
    DX9Surface* previous = slot.setSurface(nullptr);
    AfterFXPass::drawPass(pass);
    slot.setSurface(previous);
}

void DepthOfFieldPass::run(DX9Texture* scene)
{
    if (!initialised_ && !init())
        return;
    if (!quarterTexture() || !quarterSurface_ || !quarterSurface_->surface)
        createTarget();
    makeDepthSlot();
    DX9Texture* depth = depthSlot().texture.as<DX9Texture>();
    DX9Surface* target = gDX9Device.currentColorTarget();
    if (!effect || !technique || !quarterTexture() || !quarterSurface_->surface || !depth || !scene || !target ||
        !target->surface || gDX9Device.targetWidth() <= 0)
        return;

    sendValues();
    beginFrame(*scene);
    const int32_t w = width_;
    const int32_t h = height_;

    // Down to a quarter, sampled with the half-texel shift of the full-size source.
    setTarget(quarterSurface_.get(), w, h);
    setTexture(sceneTextureHandle_, scene);
    drawPass(0);
    quarterSurface_->copyToTexture(*quarterTexture(), false, Color{});

    // Blurred across, then down.
    for (uint32_t pass = 1; pass <= 2; ++pass) {
        setTarget(quarterSurface_.get(), w >> 2, h >> 2);
        setTexture(sceneTextureHandle_, quarterTexture());
        drawPass(pass);
        quarterSurface_->copyToTexture(*quarterTexture(), false, Color{});
    }

    // Blended back into C by depth and by distance from the centre.
    setTarget(colour_, w, h);
    setTexture(sceneTextureHandle_, scene);
    setTexture(blurTextureHandle_, quarterTexture());
    setTexture(depthTextureHandle_, depth);
    drawPass(3);

    // The effect must not keep render-target textures past the run: a device reset
    // is refused while anything holds them.
    effect->setTexture(sceneTextureHandle_, nullptr);
    effect->setTexture(blurTextureHandle_, nullptr);
    effect->setTexture(depthTextureHandle_, nullptr);
    endFrame();
}

void DepthOfFieldPass::shutdown()
{
    initialised_ = false;
    if (callbackAdded_) {
        gDX9Device.removeLostCallback(&DepthOfFieldPass::onDeviceEvent, this);
        callbackAdded_ = false;
    }
    releaseTarget();
    releaseShader();
}

void DepthOfFieldPass::onDeviceEvent(void* context, int phase)
{
    auto* pass = static_cast<DepthOfFieldPass*>(context);
    if (phase == 0) {
        pass->releaseTarget();
    } else if (phase == 1) {
        pass->createTarget();
        // The reset emptied the depth slot, and the back buffer may have another size.
        makeDepthSlot();
        pass->setOffsets(gDX9Device.targetWidth(), gDX9Device.targetHeight());
    }
}
