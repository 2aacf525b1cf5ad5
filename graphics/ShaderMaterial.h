// The shader material: content that needs its own effect draws with one. It holds a
// shader resource and owns a parameter block (graphics/ShaderParmBlock.h) that carries
// the effect's values; DX9ShaderMaterial (graphics/dx9/DX9ShaderMaterial.h) draws it.
#pragma once

#include "graphics/Material.h"
#include "graphics/ShaderParmBlock.h"

#include <memory>

class _ShaderMaterial : public Material {
public:
    // Position and one set of texture coordinates, whatever the effect expects.
    static constexpr uint32_t kVertexComponents = 0x102;

    ~_ShaderMaterial() override;

    uint32_t getVertexComponents() const override { return kVertexComponents; }
    // True when a texture parameter of the block holds the resource.
    bool referencesResource(const ResourceBase* resource) const override;
    // Every texture parameter holding `old` is given the replacement, then the block is
    // committed so that what the material draws with follows.
    void replaceResource(ResourceBase* old, ResourceBase* replacement) override;

    // The material's shader becomes the block's; the old block is destroyed.
    virtual void setParmBlock(std::unique_ptr<SimpleParmBlock> block) = 0;  // 10

    SimpleParmBlock* parmBlock() const { return block_.get(); }
    ResourceBase* shader() const { return shader_.get(); }

protected:
    _ShaderMaterial();
    void takeParmBlock(std::unique_ptr<SimpleParmBlock> block);

private:
    ResourceRef shader_;
    std::unique_ptr<SimpleParmBlock> block_;
};
