/*
 * Turns the list of parameters into an effect parameter block that can be applied in one call.
 * Each commit throws the old recording away and makes a new one, and a change of shader deletes it
 * through the old effect first. The recording handle is 0 whenever there is nothing to apply.
 */
#include "graphics/dx9/DX9ShaderParmBlock.h"

#include "graphics/Texture.h"
#include "graphics/dx9/DX9Shader.h"

#include <cstring>

using platform::gpu::Effect;

DX9ShaderParmBlock::~DX9ShaderParmBlock()
{
    // Must happen while the shader is still held, because the effect is reached through it; the
    // base class lets go of it later.
    deleteRecording();
    for (const Parameter& p : parameters())
        if (p.kind == kTexture)
            releaseFromEffect(p.key, p.texture.get());
}

void DX9ShaderParmBlock::releaseFromEffect(Key key, ResourceBase* texture)
{
    Effect* e = effect();
    Texture* t = asTexture(texture);
    platform::gpu::Ref<platform::gpu::BaseTexture> current;
    // The effect may be shared, so its value is cleared only if it is still this texture and not
    // one set by somebody else.
    if (e && t && t->getDeviceTexture() && platform::gpu::succeeded(e->getTexture(key, current)) &&
        current.get() == t->getDeviceTexture())
        e->setTexture(key, nullptr);
}

void DX9ShaderParmBlock::remove(Key key)
{
    ResourceBase* texture = getKind(key) == kTexture ? getTexture(key) : nullptr;
    // Held while the effect lets go of it.
    const ResourceRef held(texture);
    SimpleParmBlock::remove(key);
    releaseFromEffect(key, texture);
}

Effect* DX9ShaderParmBlock::effect() const
{
    _Shader* s = shader();
    return s ? static_cast<DX9Shader*>(s)->effect() : nullptr;
}

void DX9ShaderParmBlock::deleteRecording()
{
    if (recording_ == 0)
        return;
    if (Effect* e = effect())
        e->deleteParameterBlock(recording_);
    recording_ = 0;
}

void DX9ShaderParmBlock::storeShader(ResourceBase* shader)
{
    // After the base class has stored the new shader, effect() would return the new effect, which
    // does not own this recording.
    if (shader != getShader())
        deleteRecording();
    SimpleParmBlock::storeShader(shader);
}

void DX9ShaderParmBlock::setShader(ResourceBase* shader)
{
    beginChanges();
    storeShader(shader);
    commit();
}

void DX9ShaderParmBlock::commit()
{
    Effect* e = effect();
    if (!e)
        return;
    deleteRecording();
    e->beginParameterBlock();
    for (const Parameter& p : parameters()) {
        switch (p.kind) {
        case kTexture: {
            Texture* texture = asTexture(p.texture);
            // A missing texture is recorded as null, so applying the block also clears the
            // parameter.
            e->setTexture(p.key, texture ? texture->getDeviceTexture() : nullptr);
            break;
        }
        case kFloat:
            e->setFloat(p.key, p.values[0]);
            break;
        case kInt: {
            int32_t value = 0;
            // An int lies in the float array as raw bits and is copied, not converted.
            std::memcpy(&value, p.values, sizeof value);
            e->setInt(p.key, value);
            break;
        }
        case kVector:
            e->setVector(p.key, p.values);
            break;
        case kMatrix:
            e->setMatrix(p.key, p.values);
            break;
        default:
            break;
        }
    }
    recording_ = e->endParameterBlock();
}
