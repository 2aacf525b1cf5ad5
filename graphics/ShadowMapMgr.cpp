/*
 * Renders the shadow maps and publishes them to the shared effect parameters. init loads the
 * effects, builds the materials, then creates the targets and registers for device loss, which
 * replaces the targets but keeps effects and materials. For each frame renderShadowMaps fits both
 * light views, which also yields the shadow matrices, then draws each split's casters into the one
 * colour and depth target and copies the result out. applyShaderConstants sends what the last
 * render left, so it comes after it, and clearShaderConstants switches the effect's shadow flag
 * off again.
 */
#include "graphics/ShadowMapMgr.h"

#include "Framework/XForm3.h"
#include "graphics/GrConfig.h"
#include "graphics/GrFrustum.h"
#include "graphics/Texture.h"
#include "graphics/dx9/DX9Device.h"
#include "graphics/dx9/DX9EffectManager.h"
#include "graphics/dx9/DX9Shader.h"
#include "graphics/dx9/DX9ShaderMaterial.h"
#include "graphics/dx9/DX9ShaderParmBlock.h"
#include "graphics/dx9/DX9Surface.h"

#include <algorithm>
#include <cmath>

namespace gpu = platform::gpu;

ShadowMapMgr gShadowMapMgr;

namespace {

constexpr uint32_t kClearAll = gpu::clearFlags::Target | gpu::clearFlags::ZBuffer | gpu::clearFlags::Stencil;

ShaderParmBlockBase* blockOf(const ResourceRef& material)
{
    const auto* m = material.as<DX9ShaderMaterial>();
    return m ? m->parmBlock() : nullptr;
}

// A shader material over a new block of the effect; the material belongs to ref.
void makeMaterial(const ResourceRef& effect, ResourceRef& ref)
{
    auto block = gDX9Device.createShaderParmBlock();
    // The shader goes in first, because the material takes its own from the block it is given.
    block->setShader(effect.get());
    gDX9Device.createShaderMaterial(&ref)->setParmBlock(std::move(block));
}

// The eight corners of the slice from nearZ to farZ: near plane then far plane, each
// (-right, -up), (-right, +up), (+right, +up), (+right, -up).
void frustumCorners(const GrView& view, float nearZ, float farZ, Point3 corners[8])
{
    const XForm3& camera = view.cameraMatrix();
    const Point3& right = camera.row[0];
    const Point3& up = camera.row[1];
    const Point3& forward = camera.row[2];
    const Point3& eye = camera.row[3];
    // Half the slice's height at distance 1. Dividing by aspect() gives the half width, so aspect
    // is height over width here: for 90 degrees, an aspect of 0.75 and d = 10, h is 10 and w about
    // 13.33.
    const float slope = std::tan(view.fieldOfView() * 0.5f);
    const float ratio = 1.0f / view.aspect();
    const float distances[2] = {nearZ, farZ};
    static constexpr float kSigns[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
    for (int plane = 0; plane < 2; ++plane) {
        const float d = distances[plane];
        const float h = slope * d;
        const float w = h * ratio;
        const Point3 centre = eye + forward * d;
        for (int k = 0; k < 4; ++k)
            corners[plane * 4 + k] = centre + right * (kSigns[k][0] * w) + up * (kSigns[k][1] * h);
    }
}

} // namespace

ShadowMapMgr::ShadowMapMgr()
{
    for (auto& row : bias_.m)
        std::fill(std::begin(row), std::end(row), 0.0f);
    for (auto& m : shadowMatrices_)
        for (auto& row : m.m)
            std::fill(std::begin(row), std::end(row), 0.0f);
    lightDirection_.w = 0.0f;
}

// Only shutdown removes the lost callback and empties the shared parameters, so after a successful
// init it must run before destruction.
ShadowMapMgr::~ShadowMapMgr()
{
    splitTextures_[0].release();
    splitTextures_[1].release();
    lightViews_[0].deactivate();
    lightViews_[1].deactivate();
    releaseEffects();
}

Material* ShadowMapMgr::shadowMaterial() const { return asMaterial(shadowMaterial_); }
Material* ShadowMapMgr::blurMaterial() const { return asMaterial(blurMaterial_); }

bool ShadowMapMgr::init(int size)
{
    // A second init keeps the first size, whatever it is given.
    if (initialised_)
        return true;
    // Half a texel of a map of size 0 is no offset, and no target can be empty.
    if (size < 1)
        return false;
    if (!loadShaderEffect(kShadowEffectName, shadowEffect_) || !loadShaderEffect(kBlurEffectName, blurEffect_)) {
        releaseEffects();
        return false;
    }
    makeMaterial(shadowEffect_, shadowMaterial_);
    makeMaterial(blurEffect_, blurMaterial_);
    shadowMaterial()->setPerDrawHook(&ShadowMapMgr::skinningHook);

    auto* shadowShader = shadowEffect_.as<DX9Shader>();
    auto* blurShader = blurEffect_.as<DX9Shader>();
    skinningIdx_ = shadowShader->getParameterHandle("SkinningIdx");
    gaussianIdx_ = blurShader->getParameterHandle("GaussianIdx");
    gaussianTarget_ = blurShader->getParameterHandle("gGaussianTarget");
    texelSize_ = blurShader->getParameterHandle("gTexelSize");

    shadowMaterial()->renderState.setStateFlags(GrRenderState::AlphaWrite, true);
    blurMaterial()->renderState.setStateFlags(
        GrRenderState::ZWriteDisable | GrRenderState::CullNone | GrRenderState::ZCompNever | GrRenderState::AlphaWrite,
        true);

    setup(size);
    // renderCasters skips a caster that shares any bit with this mask; without a configuration
    // none is skipped by group.
    excludedGroups_ = gGrConfig ? gGrConfig->groupMaskFromNames("rg_Shadowless rg_Invisible") : 0;
    initialised_ = true;
    return true;
}

void ShadowMapMgr::setup(int size)
{
    size_ = size;
    viewport_ = GrViewport{0, 0, static_cast<uint32_t>(size), static_cast<uint32_t>(size), 0.0f, 1.0f};
    // The bias takes clip x from -1..1 to 0..1 and flips y, since texture rows run downwards. The
    // extra half texel is Direct3D 9's offset between pixel and texel centres: size 512 gives 0.5
    // + 0.5 / 512 = 0.5009765625.
    const float offset = 0.5f + 0.5f / static_cast<float>(size);
    bias_ = Matrix44{{{0.5f, 0.0f, 0.0f, 0.0f}, {0.0f, -0.5f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f},
                      {offset, offset, 0.0f, 1.0f}}};
    lightViews_[0].setViewport(viewport_);
    lightViews_[1].setViewport(viewport_);
    createTargets();
    gDX9Device.addLostCallback(&ShadowMapMgr::onDeviceEvent, this);
    callbackRegistered_ = true;
}

// Runs from setup and again after a device reset, with the size taken from size_. One colour and
// one depth surface serve both splits; each split keeps a texture of its own.
void ShadowMapMgr::createTargets()
{
    const auto side = static_cast<uint32_t>(size_);
    gDX9Device.createSurface(side, side, gpu::Format::A8R8G8B8, 0, colourTarget_);
    gDX9Device.createSurface(side, side, gpu::Format::D24S8, DX9Surface::kFlagDepth, depthTarget_);
    for (ResourceRef& texture : splitTextures_)
        gDX9Device.createTexture(side, side, 1, gpu::Format::A8R8G8B8, &texture, DX9Device::kTextureRenderTarget,
                                 nullptr);
}

void ShadowMapMgr::releaseTargets()
{
    if (ShaderParmBlockBase* block = blockOf(blurMaterial_)) {
        block->beginChanges();
        block->remove(gaussianTarget_);
        block->commit();
    }
    // The shared parameters hold the split textures too: a device reset is refused while
    // any effect holds a render-target texture.
    gDX9EffectManager.setShared(DX9EffectManager::kShadowMapSplit0, nullptr, 1);
    gDX9EffectManager.setShared(DX9EffectManager::kShadowMapSplit1, nullptr, 1);
    colourTarget_.reset();
    depthTarget_.reset();
    splitTextures_[0].release();
    splitTextures_[1].release();
}

void ShadowMapMgr::onDeviceEvent(void* context, int phase)
{
    auto* self = static_cast<ShadowMapMgr*>(context);
    if (phase == 0)
        self->releaseTargets();
    else if (phase == 1)
        self->createTargets();
}

void ShadowMapMgr::releaseEffects()
{
    shadowMaterial_.release();
    blurMaterial_.release();
    shadowEffect_.release();
    blurEffect_.release();
}

void ShadowMapMgr::shutdown()
{
    if (!initialised_)
        return;
    initialised_ = false;
    // This needs the blur material's block, so it comes before releaseEffects.
    releaseTargets();
    if (callbackRegistered_)
        gDX9Device.removeLostCallback(&ShadowMapMgr::onDeviceEvent, this);
    callbackRegistered_ = false;
    lightViews_[0].deactivate();
    lightViews_[1].deactivate();
    releaseEffects();
}

void ShadowMapMgr::setLightDirection(float x, float y, float z, float w)
{
    // Nothing here normalises the direction: its length scales how far fitSplit moves the eye
    // back. w is stored but takes no part in the fit.
    lightDirection_.set(x, y, z);
    lightDirection_.w = w;
}

void ShadowMapMgr::setSkinningIdx(int32_t value)
{
    if (ShaderParmBlockBase* block = blockOf(shadowMaterial_)) {
        block->beginChanges();
        block->setInt(skinningIdx_, value);
        block->commit();
    }
}

void ShadowMapMgr::skinningHook(Material& material, Material*, bool skinned)
{
    auto* shader = material.isShaderMaterial() ? static_cast<DX9ShaderMaterial*>(&material) : nullptr;
    ShaderParmBlockBase* block = shader ? shader->parmBlock() : nullptr;
    if (!block)
        return;
    const int32_t value = skinned ? 1 : 0;
    const uint32_t key = gShadowMapMgr.skinningIdx_;
    // getInt answers 0 for an absent key too; without the getKind test a first value of 0 would
    // never be stored.
    if (block->getKind(key) >= 0 && block->getInt(key) == value)
        return;
    block->beginChanges();
    block->setInt(key, value);
    block->commit();
}

void ShadowMapMgr::renderShadowMaps(GrView& cameraView)
{
    if (!initialised_ || !shadowsOn_)
        return;
    GrView* previousView = gDX9Device.currentView();
    DX9Surface* previousColour = gDX9Device.setRenderTarget(colourTarget_.get());
    DX9Surface* previousDepth = gDX9Device.setDepthSurface(depthTarget_.get());

    fitSplit(0, cameraView);
    fitSplit(1, cameraView);

    Material* previousMaterial = gDX9Device.currentMaterial();
    shadowMaterial()->makeCurrent();
    const gpu::Viewport viewport{viewport_.x, viewport_.y, viewport_.width, viewport_.height, viewport_.minZ,
                                 viewport_.maxZ};
    for (int i = 0; i < 2; ++i) {
        gDX9Device.setView(&lightViews_[i]);
        gDX9Device.setViewport(viewport);
        // Both splits share these surfaces, so each pass first wipes what was left there, and its
        // result is copied out before the next pass begins.
        gDX9Device.clear(nullptr, kClearAll, 0xFFFFFFFFu, 1.0f, 0x80);
        renderCasters(i);
        if (Texture* texture = asTexture(splitTextures_[i]); texture && colourTarget_)
            colourTarget_->copyToTexture(*texture, false, Color());
    }

    if (previousMaterial)
        previousMaterial->makeCurrent();
    else {
        // With no material to return to, the shadow material is unbound so that it does not stay
        // current.
        shadowMaterial()->clearBound();
        gDX9Device.unbindCurrentMaterial();
    }
    gDX9Device.setRenderTarget(previousColour);
    gDX9Device.setDepthSurface(previousDepth);
    gDX9Device.setView(previousView);
    // By now the caller's target is back, so this clears that one: scene drawing must come after
    // renderShadowMaps.
    gDX9Device.clear(nullptr, kClearAll, 0, 1.0f, 0x80);
}

void ShadowMapMgr::sceneBounds(Bounds3& out) const
{
    // The box stays empty when nothing is added, and fitSplit recognises that by min.x above
    // max.x.
    setEmptyBounds(out);
    if (!source_)
        return;
    Bounds3 boxes[2];
    // The clamp keeps the loop inside the two boxes, whatever count the source answers.
    const int count = std::clamp(source_->staticGeometryBoxes(boxes), 0, 2);
    for (int i = 0; i < count; ++i) {
        out.addPoint(boxes[i].min);
        out.addPoint(boxes[i].max);
    }
    Bounds3 world;
    if (source_->worldBounds(world)) {
        out.addPoint(world.min);
        out.addPoint(world.max);
    }
}

void ShadowMapMgr::fitSplit(int i, const GrView& cameraView)
{
    // With the default distances split 0 ends at 15 and split 1 begins at 14, so the slices
    // overlap by one unit.
    const float sliceNear = i == 0 ? cameraView.nearZ() : split1Near;
    const float sliceFar = i == 0 ? split0Far : cameraView.farZ();
    Point3 corners[8];
    frustumCorners(cameraView, sliceNear, sliceFar, corners);
    Point3 centre;
    for (const Point3& c : corners)
        centre = centre + c;
    centre = centre * 0.125f;
    const Point3 direction(lightDirection_.x, lightDirection_.y, lightDirection_.z);
    const Point3 eye = centre - direction * cameraView.farZ();
    XForm3 lightView;
    makeLookAtXForm(eye, centre, Point3(0.0f, 0.0f, 1.0f), lightView);
    lightViews_[i].setViewMatrix(lightView);

    Bounds3 slice;
    setEmptyBounds(slice);
    for (const Point3& c : corners) {
        Point3 p;
        lightView.transformPoint(c, p);
        slice.addPoint(p);
    }
    Bounds3 scene;
    sceneBounds(scene);
    float left = slice.min.x, right = slice.max.x, bottom = slice.min.y, top = slice.max.y;
    float farZ = slice.max.z, nearZ = slice.min.z;
    if (scene.min.x <= scene.max.x) {
        // The box goes through the whole light view, position row included, as the
        // corners do: the clamps compare boxes in one space.
        Bounds3 light;
        lightView.transformBounds(scene, light);
        light.min = light.min + lightView.row[3];
        light.max = light.max + lightView.row[3];
        // Narrowing the sides to the scene keeps the map off empty space: slice -50..50 and scene
        // -20..80 give -20..50.
        left = std::max(left, light.min.x);
        right = std::min(right, light.max.x);
        bottom = std::max(bottom, light.min.y);
        top = std::min(top, light.max.y);
        // Near comes from the scene, not the slice, so casters between the light and the slice are
        // kept: slice depths 100..160 and scene 40..140 give 40..140. If the scene begins beyond
        // the far limit, as with 200..300, far is 160 and near 159, which keeps the range from
        // being empty.
        farZ = std::min(slice.max.z, light.max.z);
        nearZ = light.min.z < farZ ? light.min.z : farZ - 1.0f;
    }
    lightViews_[i].setOrthoRect(Point2(left, top), Point2(right, bottom), nearZ, farZ);
    Matrix44 viewProjection;
    // Points are row vectors, as the offsets in the last row of bias_ show, so the product reads
    // left to right: world to light view, to clip space, to map coordinates.
    mulXForm3Matrix44(lightView, lightViews_[i].projection(), viewProjection);
    mulMatrix44(viewProjection, bias_, shadowMatrices_[i]);
}

// Unskinned casters are drawn as they are met and skinned ones put off to a second pass, so one
// setSkinningIdx call ahead of each pass is enough. Casters in excluded groups or outside the
// light's frustum reach neither pass.
void ShadowMapMgr::renderCasters(int i)
{
    GrFrustum frustum;
    frustum.build(lightViews_[i], lightViews_[i].nearZ(), lightViews_[i].farZ());
    deferred_.clear();
    setSkinningIdx(0);
    if (source_) {
        const uint32_t skinnedGroups = gGrConfig ? gGrConfig->defaultSkinned() : 0;
        const size_t count = source_->casterCount();
        for (size_t k = 0; k < count; ++k) {
            const uint32_t groups = source_->casterGroups(k);
            if (groups & excludedGroups_)
                continue;
            Point3 centre;
            float radius = 0.0f;
            source_->casterBoundingSphere(k, &centre, &radius);
            if (frustum.classifySphere(centre, radius) == GrFrustum::kOutside)
                continue;
            if (groups & skinnedGroups)
                deferred_.push_back(k);
            else
                source_->drawShadowCaster(k);
        }
    }
    setSkinningIdx(1);
    // deferred_ gets entries only when source_ is set, so the pointer is not null inside this
    // loop.
    for (const size_t k : deferred_) {
        source_->preDrawCaster(k);
        source_->drawShadowCaster(k);
    }
}

void ShadowMapMgr::applyShaderConstants()
{
    if (!initialised_ || !shadowsOn_)
        return;
    const int32_t on = 1;
    gDX9EffectManager.setShared(DX9EffectManager::kShadowMapping, &on, 1);
    for (int i = 0; i < 2; ++i) {
        Texture* texture = asTexture(splitTextures_[i]);
        gDX9EffectManager.setShared(i == 0 ? DX9EffectManager::kShadowMapSplit0 : DX9EffectManager::kShadowMapSplit1,
                                    texture ? texture->getDeviceTexture() : nullptr, 1);
    }
    const float f = split0Far, n = split1Near, b = bleedingReduction;
    // Two offset and scale pairs. With 14 and 15 the first is -14 and 1, taking 14 to 0 and 15 to
    // 1; a bleedingReduction of 0.3 gives about -0.43 and 1.43, taking 0.3 to 0 and 1 to 1.
    // split0Far must differ from split1Near and bleedingReduction from 1, or a division by zero
    // follows.
    const float constants[4] = {-n / (f - n), 1.0f / (f - n), -b / (1.0f - b), 1.0f / (1.0f - b)};
    gDX9EffectManager.setShared(DX9EffectManager::kShadowConst, constants, 1);
    gDX9EffectManager.setShared(DX9EffectManager::kShadowMatrixArray, shadowMatrices_, 2);
}

// Only the flag changes; textures and matrices stay in the shared parameters. Nothing is sent
// while shadows are off, so this has to run before setShadowsOn(false).
void ShadowMapMgr::clearShaderConstants()
{
    if (!initialised_ || !shadowsOn_)
        return;
    const int32_t off = 0;
    gDX9EffectManager.setShared(DX9EffectManager::kShadowMapping, &off, 1);
}
