// The shader material drawn through its own effect: begin applies the block's recording,
// sets the selected technique and begins the effect.
#pragma once

#include "graphics/ShaderMaterial.h"
#include "platform/gpu/Effect.h"

class DX9ShaderParmBlock;

class DX9ShaderMaterial : public _ShaderMaterial {
public:
    DX9ShaderMaterial() = default;
    ~DX9ShaderMaterial() override;

    ResourceType* getType() const override;

    // The technique becomes the effect's first. Only a DX9ShaderParmBlock has a recording
    // to apply; another block's values never reach the effect.
    void setParmBlock(std::unique_ptr<SimpleParmBlock> block) override;
    // The effect's technique of the index; an index the effect lacks keeps the current one.
    void selectTechnique(uint32_t index);

    // Binds the material, applies the block's recording, sets the technique, begins the
    // effect (flags 3), makes it the device's current effect and pushes the render state.
    // Without a block or an effect: 0 passes, changing nothing.
    uint32_t begin() override;
    void beginPass(uint32_t pass) override;
    void endPass() override;
    // Ends the effect, leaves the device without an effect and pops the render state.
    void end() override;

    platform::gpu::EffectHandle technique() const { return technique_; }
    // The shader's effect, null without one.
    platform::gpu::Effect* effect() const;

private:
    DX9ShaderParmBlock* recordedBlock_ = nullptr;  // the block, when it records
    platform::gpu::EffectHandle technique_ = 0;
    platform::gpu::Effect* begunEffect_ = nullptr;  // while begun
};
