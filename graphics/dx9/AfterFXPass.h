// The common head of the after-effect passes: the shader, its effect and technique, the
// pass quad, the helpers both passes use, and the frame every run draws inside.
#pragma once

#include "Framework/ResourceBase.h"
#include "graphics/GrRenderState.h"
#include "platform/gpu/Effect.h"

#include <cstdint>
#include <memory>

class DX9Surface;
class DX9Texture;

class AfterFXPass {
public:
    AfterFXPass();
    AfterFXPass(const AfterFXPass&) = delete;
    AfterFXPass& operator=(const AfterFXPass&) = delete;

    // The texture into the effect parameter (null: none); then sampler 0 filters
    // linearly, set straight on the device, outside the render-state stack. On our device
    // sampler 0 is the effect's first declared sampler, so each effect declares the
    // source sampler of its passes first and names no filter on it.
    void setTexture(platform::gpu::EffectHandle handle, DX9Texture* texture);
    // A one-level A8R8G8B8 render-target texture into the reference and, when asked, a
    // render-target surface of the same size in a record with flags 4. False only
    // without a device; the caller checks what was made.
    static bool createTarget(uint32_t width, uint32_t height, ResourceRef& texture,
                             std::unique_ptr<DX9Surface>* surface);
    // The surface becomes the colour target and the quad's coordinates run from
    // (0.5/w, 0.5/h) to (1 + 0.5/w, 1 + 0.5/h), so each pixel samples the texel under it
    // in a source of w x h.
    void setTarget(DX9Surface* surface, int32_t w, int32_t h);
    // The technique's pass over the whole target: the effect is the device's current
    // effect while the quad is drawn.
    void drawPass(uint32_t pass);

    // The vertices {x, y, z, u, v} of the pass quad.
    const float (&quad() const)[4][5] { return quad_; }

    ResourceRef shader;
    platform::gpu::Effect* effect = nullptr;
    platform::gpu::EffectHandle technique = 0;

protected:
    // Loads the shader unless the reference holds it; false when it cannot be loaded.
    bool loadShader(const char* name);
    void releaseShader();
    // Before the first pass: no material, the screen view, the frame's render-state
    // block, C, W and H remembered, and C copied into the scene texture.
    void beginFrame(DX9Texture& scene);
    // After the last pass.
    void endFrame();

    DX9Surface* colour_ = nullptr;  // C
    int32_t width_ = 0;              // W
    int32_t height_ = 0;             // H

private:
    float quad_[4][5];
    GrRenderState frameBlock_;
};
