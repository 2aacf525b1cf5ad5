// The after-effects: a bloom and a depth of field with a radial blur, run over the
// finished image in the current colour target once per world frame.
//
// `gAfterFXMgr` holds the values the world renderer and the GUI write directly, the
// enable flags and the scene texture: a render-target copy of the finished image (the
// device's picture-adjustment pass copies into it too). The passes that draw live in
// graphics/dx9 (BloomPass, DepthOfFieldPass) and initialise on their first run.
// Main thread only.
#pragma once

#include "Framework/ResourceBase.h"
#include "graphics/dx9/DX9SceneTextureSource.h"

#include <cstdint>

class DX9Texture;

// The parameter block and the virtual interface.
class _AfterFXMgr {
public:
    // Enable flags. Only init and shutdown change them.
    static constexpr uint32_t kReady = 0x1;
    static constexpr uint32_t kOn = 0x2;
    static constexpr uint32_t kBloom = 0x4;
    static constexpr uint32_t kDepthOfField = 0x40;

    _AfterFXMgr() = default;
    virtual ~_AfterFXMgr() = default;                 // 0
    _AfterFXMgr(const _AfterFXMgr&) = delete;
    _AfterFXMgr& operator=(const _AfterFXMgr&) = delete;

    // Every enable flag set and every value to its default.
    virtual void init();                              // 1
    // Clears the ready bit.
    virtual void shutdown();                          // 2
    virtual void runBloom() {}                        // 3
    virtual void runDepthOfField() {}                 // 4

    // Needs the ready and on bits. The bloom runs with its bit, a threshold below 1 and
    // an intensity above 0; then the depth of field (on the image with the bloom in it)
    // with its bit and a blur or radial amount above 0.
    void process();
    // Every value to its default; the enable flags stay.
    void resetValues();

    uint32_t enableFlags = ~0u;
    float bloomThreshold = 1.0f;
    float bloomIntensity = 0.5f;
    float gaussianDeviation = 0.5f;
    float gaussianScale = 0.5f;
    float luminanceMix = 1.0f;
    float blurAmount = 0.0f;
    float nearA = 1.0f;
    float nearB = 0.0f;
    float farA = 1.0f;
    float farB = 0.0f;
    float radialAmount = 0.0f;
    float radialA = 0.0f;
    float radialB = 1.0f;
    float radialStretch = 0.2f;
    float radialCenter[2] = {0.0f, 0.0f};
    float radialColor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};

class AfterFXMgr final : public _AfterFXMgr, public DX9SceneTextureSource {
public:
    // The defaults, with every enable bit set but the ready bit.
    AfterFXMgr();
    ~AfterFXMgr() override;

    // Defaults, the scene texture (the current colour target's size and format), the
    // device callback, and the device's scene-texture source.
    void init() override;
    // Ready bit cleared, callback and source removed, scene texture released, both passes
    // shut down.
    void shutdown() override;
    // Copy the values into the pass and run it.
    void runBloom() override;
    void runDepthOfField() override;

    platform::gpu::Texture* sceneTexture() override;
    // The scene texture's record; null while there is none.
    DX9Texture* sceneTextureRecord() const;

    // Phase 0 releases the scene texture, phase 1 makes it again.
    static void onDeviceEvent(void* context, int phase);

private:
    void makeSceneTexture();

    ResourceRef sceneTexture_;
};

extern AfterFXMgr gAfterFXMgr;
