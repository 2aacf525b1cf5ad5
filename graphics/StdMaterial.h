// The standard material: a set of feature flags selects one technique of the shared
// standard-material effect, eight texture slots and two colours fill it. Almost
// everything draws with it. DX9StdMaterial (graphics/dx9/DX9StdMaterial.h) draws it.
#pragma once

#include "Framework/Color.h"
#include "Framework/String.h"
#include "graphics/Material.h"

#include <cstddef>
#include <cstdint>

class MaterialModifier;

// A normalised feature set and the vertex components it needs.
struct StdMaterialFeatures {
    // Feature flag bits, named as in the system's table of feature names.
    enum Feature : uint32_t {
        Tex = 1u << 0,
        SecondaryTex = 1u << 1,
        SecondaryBlendTex = 1u << 2,
        SecondaryBlendVertexAlpha = 1u << 3,
        SecondaryBlendMaterialAlpha = 1u << 4,
        Lighting = 1u << 5,
        VertexColor = 1u << 6,
        VertexAmbient = 1u << 7,
        LightMap = 1u << 8,
        ReflectionTex = 1u << 9,
        ReflectionFull = 1u << 10,
        ReflectionMainIntensity = 1u << 11,
        ReflectionGlossIntensity = 1u << 12,
        BumpMap = 1u << 13,
        SpecularLighting = 1u << 14,
        SpecularGlossMap = 1u << 15,
        TexAlpha = 1u << 16,
        MaskTex = 1u << 17,
        TextureAnimation = 1u << 18,
        Skinning = 1u << 19,
    };

    uint32_t featureFlags = 0;
    uint32_t vertexComponents = 0;

    // Mode 1 drops bump mapping, specular lighting and skinning, mode 0 specular
    // lighting without bump mapping; then flags whose requirements are missing and
    // flags another excludes go. The materials use mode 2.
    static StdMaterialFeatures normalize(uint32_t features, int mode);
};

class _StdMaterial : public Material {
public:
    // Texture slots.
    enum Slot : int {
        TexMain = 0,
        TexSecondary = 1,
        TexBlend = 2,
        TexReflection = 3,
        TexGloss = 4,
        TexBump = 5,
        TexLightMap = 6,
        TexMask = 7,
    };
    static constexpr int kSlotCount = 8;
    // Sampler flags of a slot.
    static constexpr uint32_t kFilter = 0x1;
    static constexpr uint32_t kUClamp = 0x2;
    static constexpr uint32_t kVClamp = 0x4;

    // Deletes the UV animators it holds.
    ~_StdMaterial() override;

    // Normalises (mode 2); when the flags change, stores them and selects the technique.
    void setFeatureFlags(uint32_t features);
    // Slots 0-7; anything else is ignored.
    void setTexture(int slot, ResourceBase* texture);
    void setSamplerFlags(int slot, uint32_t flags);
    void setMipBias(int slot, float bias);
    void setDiffuse(const Color& color) { diffuse_ = color; }
    void setSpecular(const Color& color) { specular_ = color; }
    void setTexCoordOffset(float u, float v)
    {
        uOffset_ = u;
        vOffset_ = v;
    }
    // Takes the render-state block, the features (unless the source's are -1, which
    // keeps this material's technique), vertex components, colours, textures, sampler
    // flags, mip biases and render groups.
    void copyFrom(const _StdMaterial& source);

    uint32_t getVertexComponents() const override { return vertexComponents_; }
    bool referencesResource(const ResourceBase* resource) const override;
    void replaceResource(ResourceBase* old, ResourceBase* replacement) override;

    // Reads a standard-material image from its first byte (little-endian, fields
    // unaligned): the packed render state, the render-group word, the diffuse and the
    // specular colour (four floats each), the feature flags, a u8 slot mask, for each set
    // slot in order {texture id, sampler flags, float mip bias}, and with TextureAnimation
    // the U rate, V rate and period of a UV animator of key 0 (bases 0). Reading stops at
    // the first field that does not fit (the render state and the animator's three floats
    // count as one field each): it and the rest keep their values. Texture ids are loaded
    // synchronously, so the manager may pump (the caller holds this material in a
    // reference); an id that does not load as a texture leaves its slot empty. The feature
    // flags, when read, are applied last.
    void read(const uint8_t* data, size_t size);

    // Key 0 only: the animator of that key, made and put first when there is none.
    virtual MaterialModifier* addUVAnimator(uint32_t key);    // 10
    virtual MaterialModifier* findUVAnimator(uint32_t key);   // 11
    // Unlinks without deleting.
    virtual MaterialModifier* removeUVAnimator(uint32_t key); // 12
    virtual void applyUVAnimators();                          // 13

    uint32_t getFeatureFlags() const { return featureFlags_; }
    const Color& getDiffuse() const { return diffuse_; }
    const Color& getSpecular() const { return specular_; }
    ResourceBase* getTexture(int slot) const { return textures_[slot].get(); }
    uint32_t getSamplerFlags(int slot) const { return samplerFlags_[slot]; }
    float getMipBias(int slot) const { return mipBias_[slot]; }
    float getUOffset() const { return uOffset_; }
    float getVOffset() const { return vOffset_; }

protected:
    _StdMaterial();
    // The technique of the stored flags.
    virtual void selectTechnique() = 0;
    // Stores normalised flags and their components and selects the technique.
    void takeFeatures(uint32_t features);

    uint32_t featureFlags_ = 0;
    uint32_t vertexComponents_ = 0;
    Color diffuse_{1.0f, 1.0f, 1.0f, 1.0f};
    Color specular_{1.0f, 1.0f, 1.0f, 1.0f};
    ResourceRef textures_[kSlotCount];
    uint32_t samplerFlags_[kSlotCount] = {kFilter, kFilter, kFilter, kFilter, kFilter, kFilter, kFilter, kFilter};
    float mipBias_[kSlotCount] = {};
    float uOffset_ = 0.0f;
    float vOffset_ = 0.0f;
    IList<MaterialModifier, 1> uvAnimators_;
};
