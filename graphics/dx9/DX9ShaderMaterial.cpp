/*
 * Draws with the effect of the material's own shader. The caller runs begin, then beginPass and
 * endPass for each pass it returned, then end. The begun effect is remembered in between, and
 * without it the pass calls and end do nothing.
 */
#include "graphics/dx9/DX9ShaderMaterial.h"

#include "graphics/GrResourceTypes.h"
#include "graphics/dx9/DX9Device.h"
#include "graphics/dx9/DX9Shader.h"
#include "graphics/dx9/DX9ShaderParmBlock.h"

namespace gpu = platform::gpu;

DX9ShaderMaterial::~DX9ShaderMaterial() = default;

ResourceType* DX9ShaderMaterial::getType() const
{
    return &gRTShaderMaterial;
}

gpu::Effect* DX9ShaderMaterial::effect() const
{
    ResourceBase* s = shader();
    // The exact type is compared first, since the static cast checks nothing itself.
    return s && s->getType() == &gRTShader ? static_cast<DX9Shader*>(s)->effect() : nullptr;
}

void DX9ShaderMaterial::setParmBlock(std::unique_ptr<SimpleParmBlock> block)
{
    // Looked up before the block is moved away; another class of block gives null.
    recordedBlock_ = dynamic_cast<DX9ShaderParmBlock*>(block.get());
    takeParmBlock(std::move(block));
    gpu::Effect* e = effect();
    technique_ = e ? e->getTechnique(0) : 0;
}

void DX9ShaderMaterial::selectTechnique(uint32_t index)
{
    gpu::Effect* e = effect();
    if (const gpu::EffectHandle t = e ? e->getTechnique(index) : 0)
        technique_ = t;
}

uint32_t DX9ShaderMaterial::begin()
{
    gpu::Effect* e = effect();
    if (!e || !parmBlock())
        return 0;
    bind();
    // A recording handle means something only to the effect that made it, so a block set up for
    // another shader is not applied.
    if (recordedBlock_ && recordedBlock_->recording() && recordedBlock_->effect() == e)
        e->applyParameterBlock(recordedBlock_->recording());
    e->setTechnique(technique_);
    uint32_t passes = 0;
    if (e->begin(&passes, gpu::effectBegin::DoNotSaveState | gpu::effectBegin::DoNotSaveShaderState) != gpu::Result::Ok)
        passes = 0;
    // Kept even when the effect failed to begin, so that end still pops the render state pushed
    // below.
    begunEffect_ = e;
    gDX9Device.setCurrentEffect(e);
    gDX9Device.pushRenderState(renderState);
    return passes;
}

void DX9ShaderMaterial::beginPass(uint32_t pass)
{
    if (begunEffect_)
        begunEffect_->beginPass(pass);
}

void DX9ShaderMaterial::endPass()
{
    if (begunEffect_)
        begunEffect_->endPass();
}

void DX9ShaderMaterial::end()
{
    if (!begunEffect_)
        return;
    begunEffect_->end();
    begunEffect_ = nullptr;
    gDX9Device.setCurrentEffect(nullptr);
    gDX9Device.popRenderState();
}
