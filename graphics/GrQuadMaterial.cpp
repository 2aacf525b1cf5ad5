/*
 * Keeps one private standard material per handle, made on demand, and turns colours, textures and
 * drawing options into its state. The modifying calls first make sure that the material exists,
 * while the const getters answer null or 0 without one. A draw runs as beginDraw, beginPass for
 * each pass, then endDraw; the current pass index remembers what is open between these calls. The
 * colour is held beside the material, so it survives while no material exists.
 */
#include "graphics/GrQuadMaterial.h"

#include "Framework/ResourceManager.h"
#include "graphics/GrScreenView.h"
#include "graphics/Texture.h"
#include "graphics/dx9/DX9Device.h"
#include "graphics/dx9/DX9StdMaterial.h"

#include <bit>
#include <cmath>

namespace {

using F = StdMaterialFeatures;
using RS = GrRenderState;

constexpr uint32_t kSamplerSlots[2] = {_StdMaterial::TexMain, _StdMaterial::TexMask};
constexpr uint32_t kClampBits = _StdMaterial::kUClamp | _StdMaterial::kVClamp;

// x truncated towards zero as the x86 conversion gives it: out of range (and NaN) is
// 0x80000000.
int32_t truncateToInt32(float x)
{
    // The test is negated so that NaN, for which each comparison is false, also takes this branch.
    // Casting such a value to an integer would be undefined.
    if (!(std::fabs(x) < 2147483648.0f))
        return INT32_MIN;
    return static_cast<int32_t>(x);
}

uint8_t lowByteOfScaled(float x)
{
    // Wraps instead of clamping: 0.5 gives 127, but 1.5 gives 382, whose low byte is 126. Negative
    // input goes through uint32_t, so -0.1 gives -25 and then 231.
    return static_cast<uint8_t>(static_cast<uint32_t>(truncateToInt32(x * 255.0f)) & 0xFF);
}

} // namespace

Color argbToColor(uint32_t argb)
{
    // Alpha is the word's top byte but the last argument: 0x80FF0000 becomes red 1, green 0, blue
    // 0, alpha 128/255.
    constexpr float k = 1.0f / 255.0f;
    return Color(float((argb >> 16) & 0xFF) * k, float((argb >> 8) & 0xFF) * k, float(argb & 0xFF) * k,
                 float(argb >> 24) * k);
}

DX9StdMaterial* GrQuadMaterial::material() const
{
    return material_.as<DX9StdMaterial>();
}

void GrQuadMaterial::ensureMaterial()
{
    // This early return lets every operation call ensureMaterial freely; later calls do not reset
    // states that were changed since.
    if (material_)
        return;
    gDX9Device.createStdMaterial(&material_);
    DX9StdMaterial* m = material();
    RS& state = m->renderState;
    // Defaults come first, since they would overwrite the states chosen below; the masks are then
    // emptied so that the block selects just what is set from here on.
    state.setDefaults();
    state.clearMasks();
    state.setStateFlags(RS::AlphaBlend | RS::ZWriteDisable | RS::ATest | RS::CullNone, true);
    state.AlphaTestValue = std::bit_cast<float>(kAlphaTestValueBits);
    state.groupMask |= RS::GroupAlphaTestValue;
    // The colour need not be white here: copyFrom can take over a colour from a source without a
    // material, and this is where it reaches the new one.
    applyColor();
    for (uint32_t slot : kSamplerSlots)
        m->setSamplerFlags(int(slot), m->getSamplerFlags(int(slot)) | kClampBits);
}

void GrQuadMaterial::applyColor()
{
    material()->setDiffuse(argbToColor(color_));
}

void GrQuadMaterial::setColor(uint32_t argb)
{
    // Comes before the comparison, so the material exists afterwards even if the colour is
    // unchanged.
    ensureMaterial();
    if (argb == color_)
        return;
    color_ = argb;
    applyColor();
}

void GrQuadMaterial::setAlpha(float a)
{
    ensureMaterial();
    // Red, green and blue stay as they are; an alpha of 0.5 puts 0x7F in the top byte.
    const uint32_t argb = (color_ & 0x00FFFFFF) | (uint32_t(lowByteOfScaled(a)) << 24);
    if (argb == color_)
        return;
    color_ = argb;
    applyColor();
}

bool GrQuadMaterial::setTexture(Texture* texture)
{
    ensureMaterial();
    material()->setTexture(_StdMaterial::TexMain, texture);
    if (texture)
        setFeatureFlags(F::Tex | F::TexAlpha);
    else
        clearFeatureFlags(F::Tex | F::TexAlpha);
    return texture != nullptr;
}

bool GrQuadMaterial::setTextureById(ResourceId id)
{
    ensureMaterial();
    // Clearing goes through setTexture so that the Tex and TexAlpha features go with the texture.
    if (!isValidResourceId(id)) {
        setTexture(nullptr);
        return false;
    }
    ResourceRef loaded;
    // Leaves before setTexture, so the previous texture and its features stay in use.
    if (!gResourceManager.getResource(id, loaded))
        return false;
    return setTexture(asTexture(loaded));
}

void GrQuadMaterial::setMaskTexture(Texture* texture)
{
    ensureMaterial();
    material()->setTexture(_StdMaterial::TexMask, texture);
    if (texture)
        setFeatureFlags(F::MaskTex);
    else
        clearFeatureFlags(F::MaskTex);
}

Texture* GrQuadMaterial::getTexture() const
{
    const DX9StdMaterial* m = material();
    return m ? asTexture(m->getTexture(_StdMaterial::TexMain)) : nullptr;
}

Texture* GrQuadMaterial::getMaskTexture() const
{
    const DX9StdMaterial* m = material();
    return m ? asTexture(m->getTexture(_StdMaterial::TexMask)) : nullptr;
}

uint32_t GrQuadMaterial::getTextureWidth() const
{
    const Texture* t = getTexture();
    return t ? t->getWidth() : 0;
}

uint32_t GrQuadMaterial::getTextureHeight() const
{
    const Texture* t = getTexture();
    return t ? t->getHeight() : 0;
}

uint32_t GrQuadMaterial::getFeatureFlags() const
{
    const DX9StdMaterial* m = material();
    return m ? m->getFeatureFlags() : 0;
}

uint8_t GrQuadMaterial::getAlphaRef() const
{
    const DX9StdMaterial* m = material();
    // The same truncation as setAlpha: the value of a new material, 1/255, reads back as 1.
    return m ? lowByteOfScaled(m->renderState.AlphaTestValue) : 0;
}

void GrQuadMaterial::setFeatureFlags(uint32_t bits)
{
    ensureMaterial();
    DX9StdMaterial* m = material();
    const uint32_t features = m->getFeatureFlags() | bits;
    if (features != m->getFeatureFlags())
        m->setFeatureFlags(features);
}

void GrQuadMaterial::clearFeatureFlags(uint32_t bits)
{
    ensureMaterial();
    DX9StdMaterial* m = material();
    const uint32_t features = m->getFeatureFlags() & ~bits;
    if (features != m->getFeatureFlags())
        m->setFeatureFlags(features);
}

void GrQuadMaterial::setSamplerFlags(uint32_t bits)
{
    ensureMaterial();
    DX9StdMaterial* m = material();
    for (uint32_t slot : kSamplerSlots) {
        // Worked out for each slot separately, since the two slots may differ in their other
        // sampler bits.
        const uint32_t flags = m->getSamplerFlags(int(slot)) | bits;
        if (flags != m->getSamplerFlags(int(slot)))
            m->setSamplerFlags(int(slot), flags);
    }
}

void GrQuadMaterial::clearSamplerFlags(uint32_t bits)
{
    ensureMaterial();
    DX9StdMaterial* m = material();
    for (uint32_t slot : kSamplerSlots) {
        const uint32_t flags = m->getSamplerFlags(int(slot)) & ~bits;
        if (flags != m->getSamplerFlags(int(slot)))
            m->setSamplerFlags(int(slot), flags);
    }
}

void GrQuadMaterial::setAlphaRef(uint8_t value)
{
    ensureMaterial();
    RS& state = material()->renderState;
    // Selects the value only; whether the test runs is the AlphaTest option's business.
    state.groupMask |= RS::GroupAlphaTestValue;
    state.AlphaTestValue = float(value) / 255.0f;
}

void GrQuadMaterial::setOptionStates(uint32_t options, bool on)
{
    // Callers make the material first; it is used here unchecked. Options whose bit is 0 in the
    // argument are left alone.
    RS& state = material()->renderState;
    // DepthWrite, and BackFaceCulling below, name the opposite of their state bit, hence the
    // inverted flag.
    if (options & DepthWrite)
        state.setStateFlags(RS::ZWriteDisable, !on);
    if (options & ColorWriteOff)
        state.setStateFlags(RS::ColorWriteDisable, on);
    if (options & DepthTestOff)
        state.setStateFlags(RS::ZCompAlways, on);
    if (options & BackFaceCulling)
        state.setStateFlags(RS::CullNone, !on);
    // The two blend bits are switched as a pair, so that one is set whenever the other is cleared.
    if (options & Additive) {
        state.setStateFlags(RS::AlphaBlend, !on);
        state.setStateFlags(RS::AdditiveBlending, on);
    }
    if (options & TextureWrap) {
        if (on)
            clearSamplerFlags(kClampBits);
        else
            setSamplerFlags(kClampBits);
    }
    if (options & AlphaTest)
        state.setStateFlags(RS::ATest, on);
}

void GrQuadMaterial::enableOptions(uint32_t options)
{
    ensureMaterial();
    setOptionStates(options, true);
}

void GrQuadMaterial::disableOptions(uint32_t options)
{
    ensureMaterial();
    setOptionStates(options, false);
}

void GrQuadMaterial::setOptions(uint32_t options)
{
    ensureMaterial();
    // The two calls cover the seven options without overlap, and bits outside kAllOptions are
    // dropped. Passing AlphaTest alone gives the states of a new material: no depth writes, no
    // culling, alpha blending, clamped textures and the alpha test on.
    setOptionStates(options & kAllOptions, true);
    setOptionStates(~options & kAllOptions, false);
}

uint32_t GrQuadMaterial::getVertexFormat()
{
    ensureMaterial();
    return material()->getVertexComponents();
}

bool GrQuadMaterial::beginDraw(bool useScreenView)
{
    ensureMaterial();
    if (useScreenView)
        pushScreenView();
    // The count stays readable after the draw, until the next beginDraw replaces it.
    passCount_ = static_cast<int16_t>(material()->begin());
    if (passCount_ > 0)
        return true;
    // Nothing to draw: leave neither the material's state nor the screen view behind.
    endDraw();
    return false;
}

void GrQuadMaterial::beginPass(int pass)
{
    ensureMaterial();
    // Asking for the open pass again must not restart it. This relies on endDraw resetting the
    // index, or pass 0 of the next draw would be taken for open.
    if (pass == currentPass_)
        return;
    DX9StdMaterial* m = material();
    if (currentPass_ >= 0)
        m->endPass();
    m->beginPass(uint32_t(pass));
    currentPass_ = static_cast<int16_t>(pass);
}

void GrQuadMaterial::endDraw()
{
    ensureMaterial();
    DX9StdMaterial* m = material();
    // No pass is open when beginDraw found none or no beginPass followed it; then only the
    // material itself is ended.
    if (currentPass_ >= 0) {
        m->endPass();
        currentPass_ = -1;
    }
    m->end();
    // Runs even if beginDraw pushed no screen view; popScreenView acts only on a remembered one.
    popScreenView();
}

void GrQuadMaterial::copyFrom(const GrQuadMaterial& source)
{
    if (&source == this)
        return;
    // Cloned, so later changes to either handle do not show in the other. The pass count and open
    // pass are not copied: copying in the middle of the target's draw would make its endDraw end a
    // different material from the one begun.
    if (const DX9StdMaterial* m = source.material())
        gDX9Device.cloneMaterial(*m, &material_);
    else
        material_.release();
    color_ = source.color_;
}
