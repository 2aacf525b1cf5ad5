/*
 * Turns the image of one particle emitter into a definition that effect instances share, then
 * fetches what it draws with. EffectDef::load has EffectDefData::read walk the image front to back
 * through an ImageCursor, and only a complete read goes on to prepare, where the draw kind decides
 * between createMaterial and loadMesh. Each item begins where the one before it ended, so the
 * order of the reads is the format. A texture or mesh that is not found leaves its reference empty
 * and does not fail the load.
 */
#include "graphics/EffectDef.h"

#include "Framework/BundleManager.h"
#include "Framework/ResourceManager.h"
#include "graphics/GrRenderState.h"
#include "graphics/GrResourceTypes.h"
#include "graphics/Mesh.h"
#include "graphics/StdMaterial.h"
#include "graphics/Texture.h"
#include "graphics/dx9/DX9Device.h"
#include "graphics/dx9/DX9StdMaterial.h"

#include <cstring>

namespace {

// A read position over the image that refuses anything not wholly inside it.
class ImageCursor {
public:
    ImageCursor(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    // Cannot wrap below zero: pos_ moves only after a check that the step fits, so it never passes
    // size_.
    uint64_t left() const { return size_ - pos_; }

    template <class T>
    bool fixed(T& out)
    {
        // A failed read leaves the output and the position as they were. T has to be a plain
        // record laid out as in the image, since its bytes are copied unconverted.
        if (left() < sizeof(T))
            return false;
        std::memcpy(static_cast<void*>(&out), data_ + pos_, sizeof(T));
        pos_ += sizeof(T);
        return true;
    }

    // A count of records no smaller than `recordSize` that the bytes left could hold.
    bool count(uint64_t recordSize, int32_t& out)
    {
        // The sign test comes before the cast, which would turn -1 into a huge number. A count of
        // 3 with 16-byte records needs 48 bytes after the count itself, so a damaged count fails
        // before a list is sized by it.
        return fixed(out) && out >= 0 && uint64_t(out) * recordSize <= left();
    }

    // The NUL must lie inside the image, and so must the padding after it.
    bool string(String& out)
    {
        if (left() == 0)
            return false;
        const void* nul = std::memchr(data_ + pos_, 0, size_ - pos_);
        if (!nul)
            return false;
        const uint64_t length = uint64_t(static_cast<const uint8_t*>(nul) - (data_ + pos_));
        // Room for the text and its NUL in multiples of 4: lengths 0 and 3 take 4 bytes, length 4
        // takes 8.
        const uint64_t padded = (length + 4) & ~uint64_t(3);
        if (padded > left())
            return false;
        out.assignText(reinterpret_cast<const char*>(data_ + pos_));
        pos_ += padded;
        return true;
    }

private:
    const uint8_t* data_;
    uint64_t size_;
    uint64_t pos_ = 0;
};

bool readSubEffectRef(ImageCursor& cursor, SubEffectRef& ref)
{
    // Read through a plain array because Point3 has a fourth component that the image lacks.
    float offset[3];
    if (!cursor.fixed(offset) || !cursor.string(ref.name))
        return false;
    ref.offset.set(offset[0], offset[1], offset[2]);
    return true;
}

bool readSubEffectSet(ImageCursor& cursor, SubEffectSet& set)
{
    if (!cursor.fixed(set.mode) || !cursor.fixed(set.threshold1) || !cursor.fixed(set.threshold2))
        return false;
    for (std::vector<SubEffectRef>& list : set.lists) {
        int32_t count = 0;
        if (!cursor.count(EffectDefData::kMinSubEffectRefSize, count))
            return false;
        // Emptying the list first makes resize construct each entry anew, so no cachedId from an
        // earlier read stays beside a new name.
        list.clear();
        list.reserve((size_t(count) + 3) & ~size_t(3));
        list.resize(size_t(count));
        for (SubEffectRef& ref : list)
            if (!readSubEffectRef(cursor, ref))
                return false;
    }
    return true;
}

bool readCurve(ImageCursor& cursor, EffectCurve& curve)
{
    int32_t count = 0;
    if (!cursor.count(EffectDefData::kCurveKeySize, count))
        return false;
    curve.keys.clear();
    curve.keys.reserve((size_t(count) + 3) & ~size_t(3));
    curve.keys.resize(size_t(count));
    for (CurveKey& key : curve.keys)
        if (!cursor.fixed(key.time) || !cursor.fixed(key.value))
            return false;
    return true;
}

} // namespace

void EmitterParams::setDefaults()
{
    *this = EmitterParams{};
    startColour = 0xFFFFFFFF;
    rate = 1.0f;
    width = 0.1f;
    height = 0.1f;
    duration = 100;
    lifetime = 100;
    timeScale = 100;
    maxParticles = 110;
    reserved8C = 20;
    burstCount = 1;
}

void EffectDefData::setDefaults()
{
    emitterFlags = 0;
    motionFlags = 0;
    emissionFlags = 1;
    spaceFlags = 0;
    params.setDefaults();
    renderStateFlags = GrRenderState::AlphaBlend;
    alphaTestValue = 1.0f / 255.0f;
    zBias = 0.0f;
    stripTextureSpan = 1;
    textureName.clear();
    secondName.clear();
    meshName.clear();
    motion = EffectMotionBlock{};
    childEffectName.clear();
    cachedChildId = kInvalidResourceId;
    emission = EffectEmissionBlock{};
    soundEvent.clear();
    spin = EffectSpinBlock{};
    // Elements 0, 5, 10 and 15 are the diagonal, which turns the zeroed matrix into an identity.
    for (int i = 0; i < 4; ++i)
        spin.emitterMatrix[i * 5] = 1.0f;
    for (SubEffectSet& set : subEffectSets)
        set = SubEffectSet{};
    for (EffectCurve& curve : curves)
        curve.keys.clear();
    shape = EffectShapeBlock{};
    shape.shapeRadius = 1.0f;
    for (float& extent : shape.shapeExtent)
        extent = 1.0f;
}

bool EffectDefData::read(const uint8_t* data, size_t size)
{
    ImageCursor cursor(data, size);
    // The operands run left to right and stop at the first failure, so their order must stay that
    // of the image.
    if (!cursor.fixed(emitterFlags) || !cursor.fixed(motionFlags) || !cursor.fixed(emissionFlags) ||
        !cursor.fixed(spaceFlags) || !cursor.fixed(params) || !cursor.fixed(renderStateFlags) ||
        !cursor.fixed(alphaTestValue) || !cursor.fixed(zBias) || !cursor.fixed(stripTextureSpan))
        return false;
    if (!cursor.string(textureName) || !cursor.string(secondName) || !cursor.string(meshName) ||
        !cursor.fixed(motion) || !cursor.string(childEffectName) || !cursor.fixed(emission) ||
        !cursor.string(soundEvent) || !cursor.fixed(spin))
        return false;
    // All six sets are read although usedSubEffects returns one, because the items behind them can
    // only be reached by passing them.
    for (SubEffectSet& set : subEffectSets)
        if (!readSubEffectSet(cursor, set))
            return false;
    for (EffectCurve& curve : curves)
        if (!readCurve(cursor, curve))
            return false;
    return cursor.fixed(shape);
}

const char* EffectDefData::soundEventName() const
{
    const char* text = soundEvent.c_str();
    const char* bar = std::strrchr(text, '|');
    // The text "a|b|c" gives "c", and a text ending in a bar gives an empty one. The result points
    // into soundEvent and lasts only until that string changes.
    return bar ? bar + 1 : text;
}

EffectDef::~EffectDef()
{
    dependencies.clear();
    mesh.release();
    texture.release();
    material.release();
}

ResourceType* EffectDef::getType() const
{
    return &gRTEMF;
}

void EffectDef::onLoaded()
{
    const BundleDependency* first = nullptr;
    const int count = gResourceManager.getDependencies(getId(), first);
    // Starting from empty keeps a second call from adding the same references twice.
    dependencies.clear();
    dependencies.reserve(count);
    for (int i = 0; i < count; ++i)
        if (ResourceBase* loaded = gResourceManager.findResource(first[i].needs))
            dependencies.append(loaded);
}

bool EffectDef::load(const uint8_t* image, size_t size)
{
    if (!data.read(image, size))
        return false;
    prepare();
    return true;
}

void EffectDef::prepare()
{
    const uint8_t drawKind = data.params.drawKind;
    if (drawKind != 3 && drawKind != 4)
        createMaterial();
    if (drawKind == 4)
        loadMesh();
}

void EffectDef::createMaterial()
{
    DX9StdMaterial* made = gDX9Device.createStdMaterial(&material);
    uint32_t features = StdMaterialFeatures::VertexColor;
    if (!data.textureName.empty()) {
        const ResourceId id = gBundleManager.nameToId(data.textureName.c_str());
        if (isValidResourceId(id) && gResourceManager.getResource(id, texture) && asTexture(texture)) {
            made->setTexture(_StdMaterial::TexMain, texture.get());
            features = StdMaterialFeatures::Tex | StdMaterialFeatures::VertexColor | StdMaterialFeatures::TexAlpha;
        } else {
            texture.release();  // another kind counts as not found
        }
    }
    made->setFeatureFlags(features);
    GrRenderState& state = made->renderState;
    // The bits are ORed in, so the definition cannot turn off a flag the new material already
    // carries. Each value set below is paired with its bit in groupMask.
    state.stateFlags |= data.renderStateFlags;
    state.flagMask |= data.renderStateFlags;
    if (data.renderStateFlags & GrRenderState::ATest) {
        state.AlphaTestValue = data.alphaTestValue;
        state.groupMask |= GrRenderState::GroupAlphaTestValue;
    }
    state.ZBias = data.zBias;
    state.groupMask |= GrRenderState::GroupZBias;
}

void EffectDef::loadMesh()
{
    if (data.meshName.empty())
        return;
    const ResourceId id = gBundleManager.nameToId(data.meshName.c_str());
    if (!isValidResourceId(id) || !gResourceManager.getResource(id, mesh))
        return;
    // From here on a non-empty mesh reference is known to hold a gRTMesh resource.
    if (mesh->getType() != &gRTMesh)
        mesh.release();
}

const EffectDef* asEffectDef(const ResourceRef& ref)
{
    const ResourceBase* r = ref.get();
    return r && r->getType() == &gRTEMF ? static_cast<const EffectDef*>(r) : nullptr;
}
