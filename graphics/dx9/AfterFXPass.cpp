/*
 * Draws the full-target quad that after-effects are built from, and sets up and restores the
 * device state around it. A derived pass loads its effect, picks a technique and calls beginFrame,
 * then setTarget, setTexture and drawPass for each pass, and finally endFrame. The effect,
 * technique, quad and remembered colour target are members shared by these calls, so the order
 * matters.
 */
#include "graphics/dx9/AfterFXPass.h"

#include "graphics/GrScreenView.h"
#include "graphics/dx9/DX9Device.h"
#include "graphics/dx9/DX9ImmediateBatch.h"
#include "graphics/dx9/DX9Shader.h"
#include "graphics/dx9/DX9Texture.h"

using namespace platform::gpu;

namespace {

// Position plus one set of texture coordinates, 20 bytes a vertex.
constexpr uint32_t kQuadFormat = fvf::Xyz | fvf::tex(1);
constexpr uint32_t kQuadStride = 5 * sizeof(float);

} // namespace

AfterFXPass::AfterFXPass()
    : quad_{
          {-1.0f, 1.0f, 0.0f, 0.0f, 0.0f},
          {1.0f, 1.0f, 0.0f, 1.0f, 0.0f},
          {-1.0f, -1.0f, 0.0f, 0.0f, 1.0f},
          {1.0f, -1.0f, 0.0f, 1.0f, 1.0f},
      }
{
}

void AfterFXPass::setTexture(EffectHandle handle, DX9Texture* texture)
{
    if (!effect)
        return;
    effect->setTexture(handle, texture ? texture->texture() : nullptr);
    if (Device* device = gDX9Device.d3dDevice()) {
        device->setSamplerState(0, SamplerStateType::MagFilter, TextureFilter::Linear);
        device->setSamplerState(0, SamplerStateType::MinFilter, TextureFilter::Linear);
    }
}

bool AfterFXPass::createTarget(uint32_t width, uint32_t height, ResourceRef& texture,
                               std::unique_ptr<DX9Surface>* surface)
{
    Device* device = gDX9Device.d3dDevice();
    if (!device)
        return false;
    gDX9Device.createTexture(width, height, 1, Format::A8R8G8B8, &texture, DX9Device::kTextureRenderTarget, nullptr);
    // The record is made even if the surface is not, so callers must test the surface inside it as
    // well as the pointer.
    if (surface) {
        Ref<Surface> created;
        device->createRenderTarget(width, height, Format::A8R8G8B8, MultisampleType::None, 0, false, created);
        *surface = std::make_unique<DX9Surface>();
        (*surface)->initFromSurface(std::move(created), DX9Surface::kFlagDevice);
        // A failed creation leaves the record without a surface but with the size asked.
        if (!(*surface)->surface) {
            (*surface)->width = static_cast<uint16_t>(width);
            (*surface)->height = static_cast<uint16_t>(height);
            (*surface)->format = Format::A8R8G8B8;
        }
    }
    return true;
}

void AfterFXPass::setTarget(DX9Surface* surface, int32_t w, int32_t h)
{
    gDX9Device.setRenderTarget(surface);
    // Direct3D 9 puts pixel centres on whole coordinates and texel centres on halves. For w = 640
    // the shift is 0.5/640, so pixel 0 samples at the centre of texel 0.
    const float du = 0.5f / static_cast<float>(w);
    const float dv = 0.5f / static_cast<float>(h);
    quad_[0][3] = du;
    quad_[0][4] = dv;
    quad_[1][3] = 1.0f + du;
    quad_[1][4] = dv;
    quad_[2][3] = du;
    quad_[2][4] = 1.0f + dv;
    quad_[3][3] = 1.0f + du;
    quad_[3][4] = 1.0f + dv;
}

void AfterFXPass::drawPass(uint32_t pass)
{
    if (!effect)
        return;
    gDX9Device.setCurrentEffect(effect);
    uint32_t passes = 0;
    // begin and beginPass are each closed only if they succeeded, and the current effect is
    // cleared either way. Parameters must be set before this call, as beginPass applies them.
    if (succeeded(effect->setTechnique(technique)) && succeeded(effect->begin(&passes, 0))) {
        if (pass < passes && succeeded(effect->beginPass(pass))) {
            gDX9Device.drawUP(kPrimTriangleStrip, 2, kQuadFormat, quad_, kQuadStride);
            effect->endPass();
        }
        effect->end();
    }
    gDX9Device.setCurrentEffect(nullptr);
}

bool AfterFXPass::loadShader(const char* name)
{
    if (shader && effect)
        return true;
    effect = loadShaderEffect(name, shader);
    return effect != nullptr;
}

void AfterFXPass::releaseShader()
{
    // effect is a bare pointer that came with the shader, so it and the technique handle are
    // dropped before the reference.
    effect = nullptr;
    technique = 0;
    shader.release();
}

void AfterFXPass::beginFrame(DX9Texture& scene)
{
    gDX9Device.unbindCurrentMaterial();
    pushScreenView();
    frameBlock_.clearMasks();
    frameBlock_.setStateFlags(GrRenderState::ZWriteDisable | GrRenderState::CullNone, true);
    gDX9Device.pushRenderState(frameBlock_);
    // Remembered before setTarget replaces it; the target must not be null here. The copy gives
    // the passes an image to sample while colour_ itself is drawn to.
    colour_ = gDX9Device.currentColorTarget();
    width_ = gDX9Device.targetWidth();
    height_ = gDX9Device.targetHeight();
    colour_->copyToTexture(scene, false, Color{});
}

void AfterFXPass::endFrame()
{
    // Undoes beginFrame's two pushes in reverse order.
    gDX9Device.popRenderState();
    popScreenView();
}
