// Materials: how content is drawn (an effect technique, its textures and colours, and
// the render-state block pushed while drawing). Two families derive from Material: the
// standard material (StdMaterial.h) and the shader material.
#pragma once

#include "Framework/ResourceBase.h"
#include "graphics/GrRenderState.h"

#include <cstdint>

class Material : public ResourceBase {
public:
    // The kinds' resource flag bits.
    static constexpr uint32_t kShaderMaterialFlag = 0x20;
    static constexpr uint32_t kStdMaterialFlag = 0x40;
    // Bound on the device: between this material's begin and the next material's.
    static constexpr uint32_t kBoundFlag = 0x100;

    // Called by content drawn under a material that is not its own (a pass that draws
    // everything with one material): with that material, the content's own material and
    // whether the content is skinned.
    using PerDrawHook = void (*)(Material& material, Material* contentMaterial, bool skinned);

    // A bound material leaves the device without a material.
    ~Material() override;

    virtual uint32_t getVertexComponents() const = 0;                                  // 3
    virtual bool referencesResource(const ResourceBase* resource) const = 0;           // 4
    virtual void replaceResource(ResourceBase* old, ResourceBase* replacement) = 0;    // 5
    // The pass count.
    virtual uint32_t begin() = 0;                                                      // 6
    virtual void beginPass(uint32_t pass) = 0;                                         // 7
    virtual void endPass() {}                                                          // 8
    virtual void end() {}                                                              // 9

    bool isBound() const { return getFlags() & kBoundFlag; }
    // Makes this the device's current material without beginning it (the bound flag moves
    // here from the material bound before).
    void makeCurrent() { bind(); }
    // Drops the bound flag (the device's current material is the caller's business).
    void clearBound() { setMaterialFlags(0, kBoundFlag); }
    bool isStdMaterial() const { return getFlags() & kStdMaterialFlag; }
    bool isShaderMaterial() const { return getFlags() & kShaderMaterialFlag; }

    // None until set.
    void setPerDrawHook(PerDrawHook hook) { perDrawHook_ = hook; }
    PerDrawHook perDrawHook() const { return perDrawHook_; }
    // Calls the hook, when there is one.
    void runPerDrawHook(Material* contentMaterial, bool skinned)
    {
        if (perDrawHook_)
            perDrawHook_(*this, contentMaterial, skinned);
    }

    // Sets nothing until its masks are given bits.
    GrRenderState renderState;
    // The render groups the material's content belongs to; all until set.
    uint32_t renderGroups = 0xFFFFFFFF;

protected:
    Material() = default;
    // Makes this the device's current material, taking the bound flag from the one
    // bound before.
    void bind();
    void setMaterialFlags(uint32_t set, uint32_t clear) { setKindFlags(set, clear); }

private:
    PerDrawHook perDrawHook_ = nullptr;
};

// The material a reference from data holds; null for none or another kind.
Material* asMaterial(const ResourceRef& ref);
Material* asMaterial(ResourceBase* resource);
