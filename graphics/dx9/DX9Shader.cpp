/*
 * Wraps an effect as a resource, finds its parameters by name and passes device loss and reset on
 * to it. Loading by name goes from the name to an id, then to a resource held in the caller's
 * reference. The effect pointer handed out is borrowed: the caller must keep that reference for as
 * long as it uses the effect.
 */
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
    // The device now holds a plain pointer to this object, so the destructor has to remove the
    // same pair of function and context.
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

namespace {

// Whether a parameter block can hold the parameter: bool and int scalars, float scalars,
// vectors and row matrices, and the untyped texture.
bool isSupported(const platform::gpu::ParameterDesc& desc)
{
    using platform::gpu::ParameterClass;
    using platform::gpu::ParameterType;
    // Classes not listed, and vectors or matrices of another type than float, are turned down.
    switch (desc.parameterClass) {
    case ParameterClass::Scalar:
        return desc.type == ParameterType::Bool || desc.type == ParameterType::Int || desc.type == ParameterType::Float;
    case ParameterClass::Vector:
    case ParameterClass::MatrixRows:
        return desc.type == ParameterType::Float;
    case ParameterClass::Object:
        return desc.type == ParameterType::Texture;
    default:
        return false;
    }
}

} // namespace

EffectHandle DX9Shader::getParameterHandle(const char* name)
{
    if (!effect_ || !name)
        return 0;
    const EffectHandle handle = effect_->getParameterByName(0, name);
    platform::gpu::ParameterDesc desc;
    if (handle == 0 || !platform::gpu::succeeded(effect_->getParameterDesc(handle, desc)))
        return 0;
    return isSupported(desc) ? handle : 0;
}

void DX9Shader::onDeviceEvent(void* context, int phase)
{
    auto* self = static_cast<DX9Shader*>(context);
    if (!self->effect_)
        return;
    // Phase 0 is the loss; any other phase counts as the reset.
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
    // The type is checked before the cast below, and a resource of another type is let go at once.
    if (ref->getType() != &gRTShader) {
        ref.release();
        return nullptr;
    }
    return ref.as<DX9Shader>()->effect();
}
