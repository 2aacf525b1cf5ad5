// The "Shader" resource: one effect of the shared pool, made from the resource image
// through the effect manager. It follows the device's lost/reset protocol.
#pragma once

#include "Framework/ResourceBase.h"
#include "platform/gpu/Effect.h"

class _Shader : public ResourceBase {
public:
    // The effect parameter of that name; 0 when the effect has none or a parameter block
    // cannot hold its type.
    virtual platform::gpu::EffectHandle getParameterHandle(const char* name) = 0;  // 3
};

class DX9Shader : public _Shader {
public:
    // Keeps a reference to the effect and registers with the device's lost callbacks.
    explicit DX9Shader(platform::gpu::Ref<platform::gpu::Effect> effect);
    ~DX9Shader() override;

    ResourceType* getType() const override;
    platform::gpu::EffectHandle getParameterHandle(const char* name) override;

    platform::gpu::Effect* effect() const { return effect_.get(); }

private:
    static void onDeviceEvent(void* context, int phase);

    platform::gpu::Ref<platform::gpu::Effect> effect_;
};

// The effect of the shader resource of that name, loaded synchronously through the bundle
// manager and the resource manager and held in `ref`; null (and `ref` empty) when it
// cannot be loaded or is no shader.
platform::gpu::Effect* loadShaderEffect(const char* name, ResourceRef& ref);
