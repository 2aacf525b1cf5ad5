/*
 * Keeps the material's shader reference in step with the parameter block it owns, and finds or
 * swaps a texture by walking the block's keys.
 */
#include "graphics/ShaderMaterial.h"

_ShaderMaterial::_ShaderMaterial()
{
    setMaterialFlags(kShaderMaterialFlag, 0);
}

_ShaderMaterial::~_ShaderMaterial() = default;

void _ShaderMaterial::takeParmBlock(std::unique_ptr<SimpleParmBlock> block)
{
    // The shader is read before the move empties block; a null block leaves the material without
    // either.
    shader_.set(block ? block->getShader() : nullptr);
    block_ = std::move(block);
}

bool _ShaderMaterial::referencesResource(const ResourceBase* resource) const
{
    if (!resource || !block_)
        return false;
    for (uint32_t i = 0; i < block_->getCount(); ++i) {
        const ShaderParmBlockBase::Key key = block_->getKey(i);
        if (block_->getKind(key) == ShaderParmBlockBase::kTexture && block_->getTexture(key) == resource)
            return true;
    }
    return false;
}

void _ShaderMaterial::replaceResource(ResourceBase* old, ResourceBase* replacement)
{
    // Searching first spares a block without the texture an empty round of changes and commit.
    if (!old || !block_ || !referencesResource(old))
        return;
    block_->beginChanges();
    for (uint32_t i = 0; i < block_->getCount(); ++i) {
        const ShaderParmBlockBase::Key key = block_->getKey(i);
        if (block_->getKind(key) == ShaderParmBlockBase::kTexture && block_->getTexture(key) == old)
            block_->setTexture(key, replacement);
    }
    block_->commit();
}
