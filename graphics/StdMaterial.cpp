/*
 * Turns a requested feature set into a consistent one and keeps the textures, colours and
 * animators that go with it. New flags go through takeFeatures, which runs normalize, stores the
 * flags and vertex components and then calls the virtual selectTechnique, so the technique follows
 * what is stored. An image fills a material through FieldCursor and the ordinary setters; copyFrom
 * fills it from another material.
 */
#include "graphics/StdMaterial.h"

#include "Framework/ResourceManager.h"
#include "graphics/MaterialModifier.h"
#include "graphics/Texture.h"

#include <cstring>

using F = StdMaterialFeatures;

namespace {

// Removes `flag` when none of `required` is set.
void require(uint32_t& features, uint32_t flag, uint32_t required)
{
    if (!(features & required))
        features &= ~flag;
}

// With `first` set, removes `second`.
void exclude(uint32_t& features, uint32_t first, uint32_t second)
{
    if (features & first)
        features &= ~second;
}

constexpr uint32_t kSecondaryBlends = F::SecondaryBlendTex | F::SecondaryBlendVertexAlpha | F::SecondaryBlendMaterialAlpha;
constexpr uint32_t kReflectionKinds = F::ReflectionFull | F::ReflectionMainIntensity | F::ReflectionGlossIntensity;
// The features that read a texture through the first coordinate set.
constexpr uint32_t kTextureReaders = F::Tex | F::SecondaryTex | F::ReflectionMainIntensity |
                                     F::ReflectionGlossIntensity | F::BumpMap | F::SpecularGlossMap | F::TexAlpha |
                                     F::MaskTex;

} // namespace

// The rules run once from top to bottom, so a flag must be settled before the rules that depend on
// it. For example SecondaryTex | SecondaryBlendTex (0x6) without Tex first loses SecondaryTex,
// then SecondaryBlendTex for want of it, and ends as 0.
StdMaterialFeatures StdMaterialFeatures::normalize(uint32_t features, int mode)
{
    uint32_t f = features;
    if (mode == 1)
        f &= ~(BumpMap | SpecularLighting | Skinning);
    else if (mode == 0 && !(f & BumpMap))
        f &= ~SpecularLighting;

    require(f, SecondaryTex, Tex);
    require(f, ReflectionMainIntensity, Tex);
    require(f, SpecularLighting, Lighting);
    require(f, SecondaryTex, kSecondaryBlends);
    require(f, SecondaryBlendTex, SecondaryTex);
    require(f, SecondaryBlendVertexAlpha, SecondaryTex);
    require(f, SecondaryBlendMaterialAlpha, SecondaryTex);
    // With the next three lines this ties ReflectionTex to its kinds: neither survives without the
    // other. Main intensity has already gone if Tex is missing, so it cannot keep ReflectionTex
    // alive alone.
    require(f, ReflectionTex, kReflectionKinds);
    require(f, ReflectionFull, ReflectionTex);
    require(f, ReflectionMainIntensity, ReflectionTex);
    require(f, ReflectionGlossIntensity, ReflectionTex);
    require(f, SpecularGlossMap, SpecularLighting);

    // In each pair the first flag wins. Since the winner stays set, a secondary texture still has
    // a blend and a reflection still has a kind afterwards.
    exclude(f, TexAlpha, MaskTex);
    exclude(f, VertexColor, VertexAmbient);
    exclude(f, SecondaryBlendTex, SecondaryBlendVertexAlpha);
    exclude(f, SecondaryBlendTex, SecondaryBlendMaterialAlpha);
    exclude(f, SecondaryBlendVertexAlpha, SecondaryBlendMaterialAlpha);
    exclude(f, ReflectionFull, ReflectionMainIntensity);
    exclude(f, ReflectionFull, ReflectionGlossIntensity);
    exclude(f, ReflectionMainIntensity, ReflectionGlossIntensity);

    require(f, TextureAnimation, kTextureReaders);
    require(f, BumpMap, Lighting | ReflectionTex | SpecularLighting);

    // Derived from the settled flags, not from the request. In mode 2, Tex | Lighting (0x21) gives
    // 0x2 + 0x10 + 0x100 = 0x112; adding BumpMap swaps 0x10 for 0x10000, and adding LightMap swaps
    // 0x100 for 0x200.
    uint32_t components = (f & Skinning) ? 0xC : 0x2;
    if (f & BumpMap)
        components |= 0x10000;
    else if (f & (Lighting | ReflectionTex | SpecularLighting))
        components |= 0x10;
    if (f & (SecondaryBlendVertexAlpha | VertexColor | VertexAmbient))
        components |= 0x40;
    if (f & (SecondaryBlendTex | LightMap))
        components |= 0x200;
    else if (f & kTextureReaders)
        components |= 0x100;
    return {f, components};
}

// ---------------------------------------------------------------------------
// _StdMaterial

_StdMaterial::_StdMaterial()
{
    setMaterialFlags(kStdMaterialFlag, 0);
}

_StdMaterial::~_StdMaterial()
{
    uvAnimators_.deleteAll();
}

void _StdMaterial::setFeatureFlags(uint32_t features)
{
    // Compares the raw request with normalised flags, so the shortcut applies only to a request
    // already in its stored form.
    if (features == featureFlags_)
        return;
    takeFeatures(features);
}

void _StdMaterial::takeFeatures(uint32_t features)
{
    const StdMaterialFeatures normal = StdMaterialFeatures::normalize(features, 2);
    featureFlags_ = normal.featureFlags;
    vertexComponents_ = normal.vertexComponents;
    selectTechnique();
}

void _StdMaterial::setTexture(int slot, ResourceBase* texture)
{
    if (slot >= 0 && slot < kSlotCount)
        textures_[slot].set(texture);
}

void _StdMaterial::setSamplerFlags(int slot, uint32_t flags)
{
    if (slot >= 0 && slot < kSlotCount)
        samplerFlags_[slot] = flags;
}

void _StdMaterial::setMipBias(int slot, float bias)
{
    if (slot >= 0 && slot < kSlotCount)
        mipBias_[slot] = bias;
}

void _StdMaterial::copyFrom(const _StdMaterial& source)
{
    if (&source == this)
        return;
    renderState = source.renderState;
    // Bypasses the equality shortcut of setFeatureFlags, so the technique is selected again even
    // when both materials have equal flags.
    if (source.featureFlags_ != 0xFFFFFFFF)
        takeFeatures(source.featureFlags_);
    // Replaces what takeFeatures derived, so the source's components are taken even when its flags
    // are not. UV offsets and animators are not copied.
    vertexComponents_ = source.vertexComponents_;
    diffuse_ = source.diffuse_;
    specular_ = source.specular_;
    for (int i = 0; i < kSlotCount; ++i) {
        textures_[i].set(source.textures_[i].get());
        samplerFlags_[i] = source.samplerFlags_[i];
        mipBias_[i] = source.mipBias_[i];
    }
    renderGroups = source.renderGroups;
}

bool _StdMaterial::referencesResource(const ResourceBase* resource) const
{
    if (!resource)
        return false;
    for (const ResourceRef& slot : textures_)
        if (slot.get() == resource)
            return true;
    return false;
}

void _StdMaterial::replaceResource(ResourceBase* old, ResourceBase* replacement)
{
    // Without this test every empty slot would match and receive the replacement.
    if (!old)
        return;
    for (ResourceRef& slot : textures_)
        if (slot.get() == old)
            slot.set(replacement);
}

MaterialModifier* _StdMaterial::addUVAnimator(uint32_t key)
{
    if (key != 0)
        return nullptr;
    // Keeps one animator per key: reading a second image re-initialises it instead of adding
    // another.
    if (MaterialModifier* existing = findUVAnimator(key))
        return existing;
    auto* animator = new SimpleUVAnimator;
    uvAnimators_.insertBefore(animator, uvAnimators_.first);
    return animator;
}

MaterialModifier* _StdMaterial::findUVAnimator(uint32_t key)
{
    for (MaterialModifier* m = uvAnimators_.first; m; m = m->IListNode<MaterialModifier, 1>::next)
        if (m->getKey() == key)
            return m;
    return nullptr;
}

MaterialModifier* _StdMaterial::removeUVAnimator(uint32_t key)
{
    MaterialModifier* m = findUVAnimator(key);
    // Once unlinked, the animator is out of reach of the destructor's deleteAll, so the caller has
    // to dispose of it.
    return m ? uvAnimators_.remove(m) : nullptr;
}

void _StdMaterial::applyUVAnimators()
{
    // The next link is read after apply returns, so an animator must not delete itself there.
    for (MaterialModifier* m = uvAnimators_.first; m; m = m->IListNode<MaterialModifier, 1>::next)
        m->apply(*this);
}

// ---------------------------------------------------------------------------
// The image

namespace {

// Fields taken one after another while they fit; after the first that does not, none.
class FieldCursor {
public:
    FieldCursor(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    // Does no check of its own: bytes must not exceed what is left, because take subtracts at_
    // from size_ unsigned.
    void skip(size_t bytes) { at_ += bytes; }
    template <class T>
    bool take(T& out)
    {
        // The stop is lasting. With 3 bytes left a 4-byte field fails, and a single byte asked for
        // next fails too although it would fit, so no later field is read from the wrong position.
        if (stopped_ || size_ - at_ < sizeof(T)) {
            stopped_ = true;
            return false;
        }
        std::memcpy(&out, data_ + at_, sizeof(T));
        at_ += sizeof(T);
        return true;
    }
    bool take(Color& out)
    {
        // Gathered in locals so that a colour cut after two floats leaves out unchanged.
        float c[4];
        if (!take(c[0]) || !take(c[1]) || !take(c[2]) || !take(c[3]))
            return false;
        out = Color{c[0], c[1], c[2], c[3]};
        return true;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
    bool stopped_ = false;
};

} // namespace

void _StdMaterial::read(const uint8_t* data, size_t size)
{
    // The render state counts as one field: a cut one is not read, nor anything after it.
    const size_t stateSize = GrRenderState::packedSize(data, size);
    if (stateSize == 0)
        return;
    renderState.readPacked(data, stateSize);
    FieldCursor in(data, size);
    in.skip(stateSize);
    uint32_t groups = 0;
    if (in.take(groups))
        renderGroups = groups;
    Color color;
    if (in.take(color))
        setDiffuse(color);
    if (in.take(color))
        setSpecular(color);
    uint32_t features = 0;
    const bool haveFeatures = in.take(features);
    // Stays 0 when the byte is cut off, so the loop visits no slot. A mask of 0x21 reads slots 0
    // and 5, 12 bytes each.
    uint8_t slotMask = 0;
    in.take(slotMask);
    for (int slot = 0; slot < kSlotCount; ++slot) {
        if (!(slotMask & (1u << slot)))
            continue;
        uint32_t id = 0;
        if (in.take(id)) {
            // Holds the loaded resource until the slot takes it. If the load fails or gives
            // another kind, setTexture is skipped, but the flags and bias that follow are still
            // read and applied.
            ResourceRef texture;
            if (gResourceManager.getResource(id, texture) && asTexture(texture))
                setTexture(slot, texture.get());
        }
        uint32_t flags = 0;
        if (in.take(flags))
            setSamplerFlags(slot, flags);
        float bias = 0.0f;
        if (in.take(bias))
            setMipBias(slot, bias);
    }
    float uRate = 0.0f;
    float vRate = 0.0f;
    float period = 0.0f;
    // Tests the flags as read, before normalisation. The && chain takes the floats in order and
    // init runs only when all three fit. The cast relies on addUVAnimator making a
    // SimpleUVAnimator for key 0.
    if ((features & F::TextureAnimation) && in.take(uRate) && in.take(vRate) && in.take(period))
        static_cast<SimpleUVAnimator*>(addUVAnimator(0))->init(uRate, vRate, period, 0.0f, 0.0f);
    // A word that was cut off must not be applied as 0, which would clear the flags already set.
    if (haveFeatures)
        setFeatureFlags(features);
}
