/*
 * Runs the bloom and depth-of-field passes over the rendered scene and owns the scene texture they
 * read. The base class holds the switches and effect values and decides in process which passes
 * run; the derived class copies the values into the pass objects and runs them. init must come
 * before process has any effect, and a device callback releases and remakes the texture in
 * between.
 */
#include "graphics/AfterFXMgr.h"

#include "graphics/dx9/BloomPass.h"
#include "graphics/dx9/DX9Device.h"
#include "graphics/dx9/DX9Surface.h"
#include "graphics/dx9/DX9Texture.h"
#include "graphics/dx9/DepthOfFieldPass.h"

AfterFXMgr gAfterFXMgr;

// ---------------------------------------------------------------------------
// _AfterFXMgr

void _AfterFXMgr::init()
{
    enableFlags = ~0u;
    resetValues();
}

// Only kReady is cleared, which is enough to stop process; the next init sets all the switches
// again.
void _AfterFXMgr::shutdown()
{
    enableFlags &= ~kReady;
}

void _AfterFXMgr::process()
{
    if ((enableFlags & (kReady | kOn)) != (kReady | kOn))
        return;
    // The reset values leave bloom off, since a threshold of 1.0 fails this test even with
    // intensity 0.5. Bloom runs before depth of field when both are on.
    if ((enableFlags & kBloom) && bloomThreshold < 1.0f && bloomIntensity > 0.0f)
        runBloom();
    if ((enableFlags & kDepthOfField) && (blurAmount > 0.0f || radialAmount > 0.0f))
        runDepthOfField();
}

void _AfterFXMgr::resetValues()
{
    bloomThreshold = 1.0f;
    bloomIntensity = 0.5f;
    gaussianDeviation = 0.5f;
    gaussianScale = 0.5f;
    luminanceMix = 1.0f;
    blurAmount = 0.0f;
    nearA = 1.0f;
    nearB = 0.0f;
    farA = 1.0f;
    farB = 0.0f;
    radialAmount = 0.0f;
    radialA = 0.0f;
    radialB = 1.0f;
    radialStretch = 0.2f;
    radialCenter[0] = radialCenter[1] = 0.0f;
    for (float& c : radialColor)
        c = 0.0f;
}

// ---------------------------------------------------------------------------
// AfterFXMgr

AfterFXMgr::AfterFXMgr()
{
    // All switches but kReady start on, so process does nothing until init has run.
    enableFlags = ~kReady;
}

AfterFXMgr::~AfterFXMgr() = default;

void AfterFXMgr::init()
{
    _AfterFXMgr::init();
    makeSceneTexture();
    // Removing first keeps a repeated init from registering the callback twice.
    gDX9Device.removeLostCallback(&AfterFXMgr::onDeviceEvent, this);
    gDX9Device.addLostCallback(&AfterFXMgr::onDeviceEvent, this);
    gDX9Device.setSceneTextureSource(this);
}

void AfterFXMgr::shutdown()
{
    _AfterFXMgr::shutdown();
    gDX9Device.removeLostCallback(&AfterFXMgr::onDeviceEvent, this);
    // The device lets go of this source before the texture is released.
    gDX9Device.setSceneTextureSource(nullptr);
    sceneTexture_.release();
    gBloomPass.shutdown();
    gDepthOfFieldPass.shutdown();
}

void AfterFXMgr::runBloom()
{
    BloomPass::Values& v = gBloomPass.values;
    v.threshold = bloomThreshold;
    v.intensity = bloomIntensity;
    v.deviation = gaussianDeviation;
    v.scale = gaussianScale;
    v.luminanceMix = luminanceMix;
    gBloomPass.run(sceneTextureRecord());
}

void AfterFXMgr::runDepthOfField()
{
    DepthOfFieldPass::Values& v = gDepthOfFieldPass.values;
    v.blurAmount = blurAmount;
    v.nearA = nearA;
    v.nearB = nearB;
    v.farA = farA;
    v.farB = farB;
    v.radialAmount = radialAmount;
    v.radialA = radialA;
    v.radialB = radialB;
    v.radialStretch = radialStretch;
    v.radialCenter[0] = radialCenter[0];
    v.radialCenter[1] = radialCenter[1];
    for (int i = 0; i < 4; ++i)
        v.radialColor[i] = radialColor[i];
    gDepthOfFieldPass.run(sceneTextureRecord());
}

platform::gpu::Texture* AfterFXMgr::sceneTexture()
{
    DX9Texture* record = sceneTextureRecord();
    return record ? record->texture() : nullptr;
}

DX9Texture* AfterFXMgr::sceneTextureRecord() const
{
    return sceneTexture_.as<DX9Texture>();
}

void AfterFXMgr::makeSceneTexture()
{
    sceneTexture_.release();
    const DX9Surface* target = gDX9Device.currentColorTarget();
    // Without a colour target the handle stays empty, and sceneTexture then returns null.
    if (!target)
        return;
    gDX9Device.createTexture(target->width, target->height, 1, target->format, &sceneTexture_,
                             DX9Device::kTextureRenderTarget, nullptr);
}

// The context is the manager registered in init. Phase 0 drops the texture, and phase 1 makes it
// anew from the colour target current at that time, so a changed size or format is picked up.
void AfterFXMgr::onDeviceEvent(void* context, int phase)
{
    auto* manager = static_cast<AfterFXMgr*>(context);
    if (phase == 0)
        manager->sceneTexture_.release();
    else if (phase == 1)
        manager->makeSceneTexture();
}
