// The sun's variance shadow maps, `gShadowMapMgr`: each frame two orthographic light views
// are fitted to two slices (splits) of the camera frustum, the shadow casters are drawn
// into a square colour target with the shadow effect, and each result is copied into its
// split's texture. applyShaderConstants hands both textures, the shadow matrices and the
// split and bleeding constants to the standard effect's shared parameters.
//
// The world lies above graphics: it installs a ShadowCasterSource that lists its casters
// (objects that cast shadows and have a render object, in list order) and its scene
// bounds. Without a source there are no casters and the scene box is empty.
#pragma once

#include "Framework/Bounds3.h"
#include "Framework/Matrix44.h"
#include "Framework/Point3.h"
#include "Framework/ResourceBase.h"
#include "graphics/GrView.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class DX9Surface;
class Material;

class ShadowCasterSource {
public:
    virtual size_t casterCount() const = 0;
    // The caster's render groups (its render object's group words).
    virtual uint32_t casterGroups(size_t i) const = 0;
    virtual void casterBoundingSphere(size_t i, Point3* centre, float* radius) = 0;
    virtual void preDrawCaster(size_t i) = 0;
    virtual void drawShadowCaster(size_t i) = 0;
    // The level's static geometry boxes (up to two) into boxes; their count.
    virtual int staticGeometryBoxes(Bounds3 boxes[2]) const = 0;
    // The spatial partition's world bounds; false when there are none.
    virtual bool worldBounds(Bounds3& bounds) const = 0;

protected:
    ~ShadowCasterSource() = default;
};

class ShadowMapMgr {
public:
    ShadowMapMgr();
    ~ShadowMapMgr();
    ShadowMapMgr(const ShadowMapMgr&) = delete;
    ShadowMapMgr& operator=(const ShadowMapMgr&) = delete;

    static constexpr const char* kShadowEffectName = "[shared]\\Shaders\\VarianceShadowMap.fx.prd";
    static constexpr const char* kBlurEffectName = "[shared]\\Shaders\\GaussianBlur.fx.prd";

    // Loads both effects, builds the materials, looks up the handles and makes the targets.
    // False (staying uninitialised) when an effect cannot be resolved or loaded, or for a
    // size below 1.
    bool init(int size);
    void shutdown();
    void setLightDirection(float x, float y, float z, float w);
    // Both splits for the camera view; only when initialised and shadows are on.
    void renderShadowMaps(GrView& cameraView);
    void applyShaderConstants();
    void clearShaderConstants();

    // Null removes the source.
    void setCasterSource(ShadowCasterSource* source) { source_ = source; }
    ShadowCasterSource* casterSource() const { return source_; }
    void setShadowsOn(bool on) { shadowsOn_ = on; }
    bool shadowsOn() const { return shadowsOn_; }
    bool isInitialised() const { return initialised_; }

    // The shadow material's per-draw hook: "SkinningIdx" 1 for skinned content, else 0,
    // sent only when it differs from the value the block holds.
    static void skinningHook(Material& material, Material* contentMaterial, bool skinned);

    // The device's lost callback: phase 0 releases the targets, phase 1 makes them again.
    static void onDeviceEvent(void* context, int phase);
    void createTargets();
    void releaseTargets();

    const Point3& lightDirection() const { return lightDirection_; }
    int mapSize() const { return size_; }
    const Matrix44& biasMatrix() const { return bias_; }
    const Matrix44& shadowMatrix(int i) const { return shadowMatrices_[i]; }
    GrView& lightView(int i) { return lightViews_[i]; }
    Material* shadowMaterial() const;
    Material* blurMaterial() const;
    const ResourceRef& splitTexture(int i) const { return splitTextures_[i]; }
    DX9Surface* colourTarget() const { return colourTarget_.get(); }
    DX9Surface* depthTarget() const { return depthTarget_.get(); }
    uint32_t excludedGroups() const { return excludedGroups_; }
    uint32_t skinningHandle() const { return skinningIdx_; }

    float split0Far = 15.0f;
    float split1Near = 14.0f;
    float bleedingReduction = 0.3f;

private:
    void setup(int size);
    void fitSplit(int i, const GrView& cameraView);
    void sceneBounds(Bounds3& out) const;
    void renderCasters(int i);
    void setSkinningIdx(int32_t value);
    void releaseEffects();

    ResourceRef shadowEffect_;
    ResourceRef blurEffect_;
    ResourceRef shadowMaterial_;
    ResourceRef blurMaterial_;
    uint32_t skinningIdx_ = 0;
    uint32_t gaussianIdx_ = 0;
    uint32_t gaussianTarget_ = 0;
    uint32_t texelSize_ = 0;
    Point3 lightDirection_{0.0f, 0.0f, -1.0f};
    int size_ = 0;
    uint32_t excludedGroups_ = 0;
    bool initialised_ = false;
    bool shadowsOn_ = true;
    bool callbackRegistered_ = false;
    Matrix44 shadowMatrices_[2];
    Matrix44 bias_;
    GrViewport viewport_;
    GrView lightViews_[2];
    std::unique_ptr<DX9Surface> colourTarget_;
    std::unique_ptr<DX9Surface> depthTarget_;
    ResourceRef splitTextures_[2];
    std::vector<size_t> deferred_;
    ShadowCasterSource* source_ = nullptr;
};

extern ShadowMapMgr gShadowMapMgr;
