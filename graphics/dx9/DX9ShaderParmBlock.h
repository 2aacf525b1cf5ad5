// The parameter block of shader materials on the device: a SimpleParmBlock that records
// its parameters into an effect parameter block at every commit, which the material
// applies each time it begins.
//
// A recording belongs to the effect that made it: it is deleted there before the block's
// shader changes or the block goes (another effect may hold a recording of the same
// handle number). The effect holds each texture set into it, in its recordings and in
// its current value, so a default-pool texture must leave the block (remove, commit)
// before a device reset: removing it, or destroying the block, also takes it out of the
// effect's current value.
#pragma once

#include "graphics/ShaderParmBlock.h"
#include "platform/gpu/Effect.h"

class DX9ShaderParmBlock : public SimpleParmBlock {
public:
    DX9ShaderParmBlock() = default;
    // Deletes the recording; the parameters release their textures and the shader.
    ~DX9ShaderParmBlock() override;

    // Begins changes, stores the shader and commits.
    void setShader(ResourceBase* shader) override;
    // Also clears the effect's current value when it is the removed texture.
    void remove(Key key) override;
    // With a shader: replaces the recording by one of every parameter, in order. Kinds
    // above 4 are not set. Without a shader nothing happens.
    void commit() override;

    // The current recording, 0 for none.
    platform::gpu::EffectHandle recording() const { return recording_; }
    // The shader's effect, null without one.
    platform::gpu::Effect* effect() const;

protected:
    void storeShader(ResourceBase* shader) override;

private:
    void deleteRecording();
    // Clears the effect's texture parameter of the key while it holds this texture.
    void releaseFromEffect(Key key, ResourceBase* texture);

    platform::gpu::EffectHandle recording_ = 0;
};
