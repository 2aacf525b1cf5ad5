// The depth of field with a radial blur: the image reduced to a quarter, blurred in both
// directions and blended back by the scene depth in the device's first extra target
// (render-target index 1, R32F) and by the distance from a centre. Effect
// "[SHARED]\SHADERS\DEPTHOFFIELD.FX.PRD", technique "DepthOfField" with passes 0
// (downsample) to 3 (composite). `gDepthOfFieldPass` initialises on its first run; it
// never does on a device with one simultaneous render target.
#pragma once

#include "graphics/dx9/AfterFXPass.h"

class DepthOfFieldPass final : public AfterFXPass {
public:
    static constexpr const char* kShaderName = "[SHARED]\\SHADERS\\DEPTHOFFIELD.FX.PRD";
    // Below this magnitude near B and far B send kNoFalloff as their reciprocal.
    static constexpr float kSmallFalloff = 0.00001f;
    static constexpr float kNoFalloff = 100000.0f;

    struct Values {
        float blurAmount = 0.0f;
        float nearA = 1.0f;
        float nearB = 0.0f;
        float farA = 1.0f;
        float farB = 0.0f;
        float radialAmount = 0.0f;
        float radialA = 0.0f;
        float radialB = 1.0f;
        float radialColor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        float radialCenter[2] = {0.0f, 0.0f};
        float radialStretch = 0.2f;
    };

    DepthOfFieldPass() = default;
    ~DepthOfFieldPass();

    // The depth slot (R32F) first, then the shader, technique and handles, the quarter
    // target, the offsets and the lost callback. False when the slot or the shader is
    // missing. The values are left alone.
    bool init();
    // Initialises on first use, sends the values and draws the four passes into the
    // current colour target. Nothing is drawn, and the next run tries again, when the
    // shader, the quarter target or the depth slot is missing.
    void run(DX9Texture* scene);
    // Releases the quarter target and the shader; the extra target slot is left alone.
    void shutdown();
    // The pass with the first extra slot's request set to none while it draws.
    void drawPass(uint32_t pass);

    bool isInitialised() const { return initialised_; }
    DX9Surface* quarterSurface() const { return quarterSurface_.get(); }
    DX9Texture* quarterTexture() const;

    Values values;

private:
    static void onDeviceEvent(void* context, int phase);
    void createTarget();
    void releaseTarget();
    // The downsample, blur and composite offsets for a W x H target.
    void setOffsets(int32_t w, int32_t h);
    void setBlurOffsets(int32_t w, int32_t h);
    void sendValues();

    platform::gpu::EffectHandle sceneTextureHandle_ = 0;
    platform::gpu::EffectHandle blurTextureHandle_ = 0;
    platform::gpu::EffectHandle depthTextureHandle_ = 0;
    std::unique_ptr<DX9Surface> quarterSurface_;
    ResourceRef quarterTexture_;
    bool initialised_ = false;
    bool callbackAdded_ = false;
    platform::gpu::EffectHandle blurAmountHandle_ = 0;
    platform::gpu::EffectHandle farAHandle_ = 0;
    platform::gpu::EffectHandle farBHandle_ = 0;
    platform::gpu::EffectHandle nearAHandle_ = 0;
    platform::gpu::EffectHandle nearBHandle_ = 0;
    platform::gpu::EffectHandle radialAmountHandle_ = 0;
    platform::gpu::EffectHandle radialCenterHandle_ = 0;
    platform::gpu::EffectHandle radialAspectHandle_ = 0;
    platform::gpu::EffectHandle radialAHandle_ = 0;
    platform::gpu::EffectHandle radialBHandle_ = 0;
    platform::gpu::EffectHandle radialColorHandle_ = 0;
    platform::gpu::EffectHandle radialStretchHandle_ = 0;
};

extern DepthOfFieldPass gDepthOfFieldPass;
