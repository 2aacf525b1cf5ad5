// The bloom: the bright parts of the image extracted at half size, reduced to an eighth,
// blurred with a 9-tap Gaussian in both directions and added back. Effect
// "[SHARED]\SHADERS\BLOOM.FX.PRD", technique "Bloom" with passes 0 (bright pass) to 4
// (composite). `gBloomPass` initialises on its first run.
#pragma once

#include "graphics/dx9/AfterFXPass.h"

class BloomPass final : public AfterFXPass {
public:
    static constexpr const char* kShaderName = "[SHARED]\\SHADERS\\BLOOM.FX.PRD";

    struct Values {
        float threshold = 1.0f;
        float intensity = 0.5f;
        float deviation = 0.5f;
        float scale = 0.5f;
        float luminanceMix = 1.0f;
    };

    BloomPass() = default;
    ~BloomPass();

    // The shader, the technique and handles, the targets at the device's target size,
    // the lost callback and the sampling offsets; false (nothing kept but the shader)
    // when the shader or technique is missing.
    bool init();
    // Initialises on first use, then draws the five passes into the current colour
    // target over the scene texture, which receives a copy of it first. Nothing is
    // drawn, and the next run tries again, when the shader or a target is missing.
    void run(DX9Texture* scene);
    // Releases everything; the next run initialises again.
    void shutdown();
    // The kernel of direction 0 (horizontal) or 1 (vertical) over a size of `size`
    // texels.
    void setGaussian(int direction, int32_t size);

    bool isInitialised() const { return initialised_; }
    DX9Surface* halfSurface() const { return halfSurface_.get(); }
    DX9Surface* eighthSurface() const { return eighthSurface_.get(); }
    DX9Surface* halfDepthSurface() const { return halfDepthSurface_.get(); }
    DX9Texture* halfTexture() const;
    DX9Texture* eighthTexture() const;

    Values values;

private:
    static void onDeviceEvent(void* context, int phase);
    void createTargets();
    void releaseTargets();
    bool hasTargets() const;
    // The offsets of the bright pass, the downsample and the composite for a W x H target.
    void setOffsets(int32_t w, int32_t h);

    std::unique_ptr<DX9Surface> halfSurface_;
    std::unique_ptr<DX9Surface> eighthSurface_;
    std::unique_ptr<DX9Surface> halfDepthSurface_;
    ResourceRef halfTexture_;
    ResourceRef eighthTexture_;
    platform::gpu::EffectHandle sceneTextureHandle_ = 0;
    platform::gpu::EffectHandle bloomTextureHandle_ = 0;
    platform::gpu::EffectHandle thresholdHandle_ = 0;
    platform::gpu::EffectHandle intensityHandle_ = 0;
    platform::gpu::EffectHandle luminanceMixHandle_ = 0;
    platform::gpu::EffectHandle weightHandles_[2] = {0, 0};   // "HBloomWeights", "VBloomWeights"
    platform::gpu::EffectHandle offsetHandles_[2] = {0, 0};   // "HBloomOffsets", "VBloomOffsets"
    bool initialised_ = false;
    bool callbackAdded_ = false;
};

extern BloomPass gBloomPass;
