#include "graphics/dx9/DX9Shader.h"

#include "Framework/BundleManager.h"
#include "Framework/ResourceManager.h"
#include "graphics/GrResourceTypes.h"
#include "graphics/dx9/DX9Device.h"

using platform::gpu::Effect;
using platform::gpu::EffectHandle;
using platform::gpu::Ref;

DX9Shader::DX9Shader(Ref<Effect> effect) : effect_(std::move(effect))
{
    gDX9Device.addLostCallback(&DX9Shader::onDeviceEvent, this);
}

DX9Shader::~DX9Shader()
{
    gDX9Device.removeLostCallback(&DX9Shader::onDeviceEvent, this);
}

ResourceType* DX9Shader::getType() const
{
    return &gRTShader;
}

EffectHandle DX9Shader::getParameterHandle(const char* name)
{
    return effect_ ? effect_->getParameterByName(0, name) : 0;
}

void DX9Shader::onDeviceEvent(void* context, int phase)
{
    auto* self = static_cast<DX9Shader*>(context);
    if (!self->effect_)
        return;
    if (phase == 0)
        self->effect_->onLostDevice();
    else
        self->effect_->onResetDevice();
}

Effect* loadShaderEffect(const char* name, ResourceRef& ref)
{
    ref.release();
    const ResourceId id = gBundleManager.nameToId(name);
    if (!isValidResourceId(id) || !gResourceManager.getResource(id, ref))
        return nullptr;
    if (ref->getType() != &gRTShader) {
        ref.release();
        return nullptr;
    }
    return ref.as<DX9Shader>()->effect();
}
