// The standard material drawn through the shared standard-material effect of
// gStdMaterialLib.
#pragma once

#include "graphics/StdMaterial.h"
#include "platform/gpu/Effect.h"

class DX9StdMaterial : public _StdMaterial {
public:
    // Selects the technique of no features (key 0).
    DX9StdMaterial();
    ~DX9StdMaterial() override;

    ResourceType* getType() const override;

    // Binds the material, sets its textures, samplers, colours, UV offset and the
    // projected light into the effect, begins it (flags 3) and pushes the render state.
    // 0 passes, changing nothing, while the library has no effect.
    uint32_t begin() override;
    void beginPass(uint32_t pass) override;
    void endPass() override;
    // Ends the effect, leaves the device without an effect and pops the render state.
    void end() override;

    platform::gpu::EffectHandle technique() const { return technique_; }
    ResourceBase* shader() const { return shader_.get(); }

protected:
    void selectTechnique() override;

private:
    ResourceRef shader_;
    platform::gpu::Effect* effect_ = nullptr;  // the shader's effect while begun
    platform::gpu::EffectHandle technique_ = 0;
    uint32_t techniqueGeneration_ = 0;  // the library load the technique was chosen in
    bool begun_ = false;
};
