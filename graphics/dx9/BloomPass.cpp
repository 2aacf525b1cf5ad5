/*
 * Adds a glow around bright areas in five passes: extract at half size, shrink to an eighth, blur
 * across, blur down, composite. Each intermediate size has a surface to draw into and a texture to
 * sample, and every pass but the last copies its surface to the texture so that a later one can
 * read it. run creates what is missing; the device callback releases and recreates the targets
 * until shutdown removes it.
 */
#include "graphics/dx9/BloomPass.h"

#include "graphics/dx9/DX9Device.h"
#include "graphics/dx9/DX9Surface.h"
#include "graphics/dx9/DX9Texture.h"

#include <cmath>

using namespace platform::gpu;

BloomPass gBloomPass;

namespace {

// 2 pi as the kernel has always taken it, in single precision.
constexpr float kKernelTwoPi = 6.2831855f;

DX9Texture* textureOf(const ResourceRef& ref)
{
    return ref.as<DX9Texture>();
}

// createTarget can leave a record with no surface in it, so the pointer alone proves nothing.
bool hasSurface(const std::unique_ptr<DX9Surface>& s)
{
    return s && s->surface;
}

} // namespace

// At exit the device may already be gone: only what the pass holds is released here;
// the callback goes with shutdown.
BloomPass::~BloomPass()
{
    releaseTargets();
    releaseShader();
}

DX9Texture* BloomPass::halfTexture() const
{
    return textureOf(halfTexture_);
}

DX9Texture* BloomPass::eighthTexture() const
{
    return textureOf(eighthTexture_);
}

bool BloomPass::init()
{
    if (!loadShader(kShaderName))
        return false;
    technique = effect->getTechniqueByName("Bloom");
    if (!technique)
        return false;
    sceneTextureHandle_ = effect->getParameterByName(0, "gSceneTexture");
    bloomTextureHandle_ = effect->getParameterByName(0, "gBloomTexture");
    thresholdHandle_ = effect->getParameterByName(0, "fBrightPassThreshold");
    intensityHandle_ = effect->getParameterByName(0, "fIntensity");
    luminanceMixHandle_ = effect->getParameterByName(0, "fLuminanceMix");
    weightHandles_[0] = effect->getParameterByName(0, "HBloomWeights");
    weightHandles_[1] = effect->getParameterByName(0, "VBloomWeights");
    offsetHandles_[0] = effect->getParameterByName(0, "HBloomOffsets");
    offsetHandles_[1] = effect->getParameterByName(0, "VBloomOffsets");

    // Missing targets do not fail init: run checks hasTargets and tries to create them again.
    createTargets();
    if (!callbackAdded_) {
        gDX9Device.addLostCallback(&BloomPass::onDeviceEvent, this);
        callbackAdded_ = true;
    }
    setOffsets(gDX9Device.targetWidth(), gDX9Device.targetHeight());
    initialised_ = true;
    return true;
}

void BloomPass::createTargets()
{
    // The shifts below round down: 1366 x 768 gives 683 x 384 and 170 x 96. One depth surface
    // serves both sizes, since Direct3D 9 lets it be larger than the colour target but not
    // smaller.
    const uint32_t w = static_cast<uint32_t>(gDX9Device.targetWidth());
    const uint32_t h = static_cast<uint32_t>(gDX9Device.targetHeight());
    releaseTargets();
    createTarget(w >> 1, h >> 1, halfTexture_, &halfSurface_);
    createTarget(w >> 3, h >> 3, eighthTexture_, &eighthSurface_);
    gDX9Device.createSurface(w >> 1, h >> 1, Format::D24S8, DX9Surface::kFlagDepth, halfDepthSurface_);
}

void BloomPass::releaseTargets()
{
    halfTexture_.release();
    eighthTexture_.release();
    halfSurface_.reset();
    eighthSurface_.reset();
    halfDepthSurface_.reset();
}

bool BloomPass::hasTargets() const
{
    return halfTexture() && eighthTexture() && hasSurface(halfSurface_) && hasSurface(eighthSurface_) &&
           hasSurface(halfDepthSurface_);
}

void BloomPass::setOffsets(int32_t w, int32_t h)
{
    if (!effect || w <= 0 || h <= 0)
        return;
    const float fw = static_cast<float>(w);
    const float fh = static_cast<float>(h);
    // Steps from the corner shared by four scene texels to their centres. At w = 640, pixel 0 of
    // the 320-wide target sits at 0.5/320 = 1/640; plus or minus 0.5/640 gives the centres 0.5/640
    // and 1.5/640.
    const float brightPass[4][4] = {
        {-0.5f / fw, 0.5f / fh, 0.0f, 0.0f},
        {0.5f / fw, 0.5f / fh, 0.0f, 0.0f},
        {-0.5f / fw, -0.5f / fh, 0.0f, 0.0f},
        {0.5f / fw, -0.5f / fh, 0.0f, 0.0f},
    };
    effect->setVectorArray(effect->getParameterByName(0, "tcBrightPassOffsets"), &brightPass[0][0], 4);

    // The same for the 4 x 4 half-size texels under one eighth-size pixel: at w = 640, 0.5/80 is
    // 2/320, and the steps reach 0.5, 1.5, 2.5 and 3.5 over 320.
    static constexpr float kSteps[4] = {-1.5f, -0.5f, 0.5f, 1.5f};
    const float hw = static_cast<float>(w >> 1);
    const float hh = static_cast<float>(h >> 1);
    float downSample[16][4] = {};
    for (int x = 0; x < 4; ++x) {
        for (int y = 0; y < 4; ++y) {
            downSample[x * 4 + y][0] = kSteps[x] / hw;
            downSample[x * 4 + y][1] = kSteps[y] / hh;
        }
    }
    effect->setVectorArray(effect->getParameterByName(0, "tcDownSampleOffsets"), &downSample[0][0], 16);

    const float texelSize[2] = {1.0f / static_cast<float>(w >> 3), 1.0f / static_cast<float>(h >> 3)};
    effect->setFloatArray(effect->getParameterByName(0, "tcBloomTexelSize"), texelSize, 2);
}

void BloomPass::setGaussian(int direction, int32_t size)
{
    if (!effect || direction < 0 || direction > 1)
        return;
    const float sigma = values.deviation;
    const float twoSigmaSquared = 2.0f * sigma * sigma;
    const float norm = values.scale / std::sqrt(kKernelTwoPi * sigma * sigma);
    float weights[9];
    float offsets[9];
    // Nine taps over x = -1 to 1 in steps of 0.25, with offsets of -4 to 4 whole texels. The
    // default values give a centre weight of about 0.399 and outermost ones of 0.054. The weights
    // are not scaled to sum to 1, so deviation and scale also change brightness; deviation must
    // not be 0.
    for (int i = 0; i < 9; ++i) {
        const float x = static_cast<float>(i - 4) / 4.0f;
        offsets[i] = static_cast<float>(i - 4) / static_cast<float>(size);
        weights[i] = norm * std::exp(-(x * x) / twoSigmaSquared);
    }
    effect->setFloatArray(weightHandles_[direction], weights, 9);
    effect->setFloatArray(offsetHandles_[direction], offsets, 9);
}

void BloomPass::run(DX9Texture* scene)
{
    if (!initialised_ && !init())
        return;
    // Targets can be gone after a device event or a failed creation.
    if (!hasTargets())
        createTargets();
    DX9Surface* target = gDX9Device.currentColorTarget();
    // The early returns all lie before beginFrame, so endFrame always pops what it pushed.
    // beginFrame also relies on the target being non-null.
    if (!effect || !technique || !hasTargets() || !scene || !target || !target->surface)
        return;

    beginFrame(*scene);
    const int32_t w = width_;
    const int32_t h = height_;
    DX9Surface* keptDepth = gDX9Device.setDepthSurface(halfDepthSurface_.get());

    // Bright pass at half size.
    setTarget(halfSurface_.get(), w >> 1, h >> 1);
    effect->setFloat(thresholdHandle_, values.threshold);
    effect->setFloat(luminanceMixHandle_, values.luminanceMix);
    setTexture(sceneTextureHandle_, scene);
    drawPass(0);
    halfSurface_->copyToTexture(*halfTexture(), false, Color{});

    // Down to an eighth.
    setTarget(eighthSurface_.get(), w >> 3, h >> 3);
    setTexture(sceneTextureHandle_, halfTexture());
    drawPass(1);
    eighthSurface_->copyToTexture(*eighthTexture(), false, Color{});

    // The two blurs, each reading what the last pass left in the eighth texture.
    for (int direction = 0; direction < 2; ++direction) {
        setTarget(eighthSurface_.get(), w >> 3, h >> 3);
        setTexture(sceneTextureHandle_, eighthTexture());
        // The horizontal kernel steps in texels of the width, the vertical one in texels of the
        // height.
        setGaussian(direction, direction == 0 ? w >> 3 : h >> 3);
        drawPass(2 + static_cast<uint32_t>(direction));
        eighthSurface_->copyToTexture(*eighthTexture(), false, Color{});
    }

    // Added back into C.
    setTarget(colour_, w, h);
    // The half-size depth surface is too small for the full-size target, so the previous one goes
    // back before this draw.
    gDX9Device.setDepthSurface(keptDepth);
    effect->setFloat(intensityHandle_, values.intensity);
    setTexture(bloomTextureHandle_, eighthTexture());
    setTexture(sceneTextureHandle_, scene);
    drawPass(4);

    // The effect must not keep render-target textures past the run: a device reset
    // is refused while anything holds them.
    effect->setTexture(sceneTextureHandle_, nullptr);
    effect->setTexture(bloomTextureHandle_, nullptr);
    endFrame();
}

void BloomPass::shutdown()
{
    // Clearing the flag sends the next run through init. The callback holds a pointer to this
    // pass, so it must be removed while both the pass and the device still exist.
    initialised_ = false;
    if (callbackAdded_) {
        gDX9Device.removeLostCallback(&BloomPass::onDeviceEvent, this);
        callbackAdded_ = false;
    }
    releaseTargets();
    releaseShader();
}

void BloomPass::onDeviceEvent(void* context, int phase)
{
    auto* pass = static_cast<BloomPass*>(context);
    // Direct3D 9 refuses a reset while default-pool render targets exist, so phase 0 drops them
    // and phase 1 makes them anew. The shader and handles stay.
    if (phase == 0) {
        pass->releaseTargets();
    } else if (phase == 1) {
        pass->createTargets();
        // The back buffer may have another size now.
        pass->setOffsets(gDX9Device.targetWidth(), gDX9Device.targetHeight());
    }
}
