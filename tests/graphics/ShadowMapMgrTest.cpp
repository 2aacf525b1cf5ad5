// The shadow-map manager on llvmpipe at size 64: its defaults, the casters drawn per split,
// what the passes leave current, the light rectangle, device resets and a missing effect.
#include "graphics/ShadowMapMgr.h"

#include "Framework/PropertyBook.h"
#include "Framework/ResourceManager.h"
#include "graphics/GrConfig.h"
#include "graphics/GrResourceTypes.h"
#include "graphics/LightState.h"
#include "graphics/ManagedLight.h"
#include "graphics/Material.h"
#include "graphics/ShaderParmBlock.h"
#include "graphics/Texture.h"
#include "graphics/dx9/DX9EffectManager.h"
#include "graphics/dx9/DX9ShaderMaterial.h"
#include "graphics/dx9/DX9ShaderParmBlock.h"
#include "graphics/dx9/DX9StdMaterial.h"
#include "graphics/dx9/DX9Surface.h"
#include "graphics/dx9/DX9ImmediateBatch.h"
#include "graphics/dx9/DX9VertexLayout.h"
#include "tests/graphics/dx9/DX9DeviceTestSupport.h"
#include "tests/graphics/dx9/DX9TestSquare.h"
#include "tests/support/PropertyBookWriter.h"
#include "tests/support/RomBundle.h"
#include "tests/support/SharedShaderBundle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace dx9test;

struct Caster {
    uint32_t groups;
    Point3 centre;
    float radius = 1.0f;
};

struct Draw {
    size_t caster;
    const char* what;   // "pre" or "draw"
    int split;          // the light view current at the draw
    int32_t skinningIdx; // the shadow effect's value at the draw
};

class FakeSource : public ShadowCasterSource {
public:
    size_t casterCount() const override { return casters.size(); }
    uint32_t casterGroups(size_t i) const override { return casters[i].groups; }
    void casterBoundingSphere(size_t i, Point3* centre, float* radius) override
    {
        *centre = casters[i].centre;
        *radius = casters[i].radius;
    }
    void preDrawCaster(size_t i) override { record(i, "pre"); }
    void drawShadowCaster(size_t i) override
    {
        record(i, "draw");
        if (drawSquares)
            drawSquare(*gDX9Device.currentMaterial(), casters[i].radius * 0.7f, casters[i].centre.z);
    }
    int staticGeometryBoxes(Bounds3 out[2]) const override
    {
        for (size_t i = 0; i < boxes.size(); ++i)
            out[i] = boxes[i];
        return static_cast<int>(boxes.size());
    }
    bool worldBounds(Bounds3&) const override { return false; }

    size_t drawsIn(int split, size_t caster) const
    {
        size_t n = 0;
        for (const Draw& d : draws)
            n += d.split == split && d.caster == caster && std::string(d.what) == "draw";
        return n;
    }

    std::vector<Caster> casters;
    std::vector<Bounds3> boxes;
    std::vector<Draw> draws;
    bool drawSquares = false;

private:
    void record(size_t i, const char* what)
    {
        const GrView* view = gDX9Device.currentView();
        const int split = view == &gShadowMapMgr.lightView(0) ? 0 : view == &gShadowMapMgr.lightView(1) ? 1 : -1;
        // The effect's value: what the last commit recorded and set.
        const auto* m = static_cast<DX9ShaderMaterial*>(gDX9Device.currentMaterial());
        int32_t skinningIdx = -1;
        m->effect()->getInt(gShadowMapMgr.skinningHandle(), skinningIdx);
        draws.push_back({i, what, split, skinningIdx});
    }
};

// A white sun shining straight down and a lit material drawn from both sides.
struct SunlitPlane {
    SunlitPlane()
    {
        sun.desc.type = LightDesc::kDirectional;
        sun.desc.direction = Point3(0, 0, -1);
        sun.desc.diffuse = Color(1.0f, 1.0f, 1.0f, 1.0f);
        state.lights[0] = &sun;
        plane.setFeatureFlags(StdMaterialFeatures::Lighting);
        plane.renderState.flagMask |= GrRenderState::kCullFlags;
        plane.renderState.stateFlags |= GrRenderState::CullNone;
    }
    SunlitPlane(const SunlitPlane&) = delete;
    SunlitPlane& operator=(const SunlitPlane&) = delete;

    ManagedLight sun;
    LightState state;  // points at sun
    DX9StdMaterial plane;
};

class ShadowMapTest : public DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        provideGraphicsResourceTypes();
        open();
        mount(true);
        ASSERT_TRUE(gDX9Device.loadSharedResources());
        camera.setViewport(GrViewport{0, 0, 64, 64, 0.0f, 1.0f});
        camera.setPerspective(1.0f, 1.0f, 30.0f, 1.0f);
        // At (0, 0, 10) looking along +y.
        camera.lookAt(Point3(0, 0, 10), Point3(0, 1, 10), Point3(0, 0, 1));
    }
    void TearDown() override
    {
        gShadowMapMgr.setCasterSource(nullptr);
        gShadowMapMgr.shutdown();
        gShadowMapMgr.setShadowsOn(true);
        gShadowMapMgr.setLightDirection(0, 0, -1, 0);
        gDX9Device.setView(nullptr);
        camera.deactivate();
        gDX9Device.unbindCurrentMaterial();
        gDX9Device.releaseSharedResources();
        shaders_.reset();
        DeviceTest::TearDown();
        gResourceManager.flush();
        resources_.reset();
    }
    void mount(bool withShadowEffects)
    {
        shaders_ = std::make_unique<testsupport::RomBundle>(
            testsupport::sharedShaderBundle(false, true, false, withShadowEffects));
        ASSERT_TRUE(*shaders_);
    }
    // The game's kind of groups: opaque 2, skinned 8 (the default), shadowless 32,
    // invisible 64, read into the device's configuration.
    void useGameGroups()
    {
        testsupport::PropertyBookWriter w;
        auto& groups = w.addSet("EnumList").addSet("RenderGroups");
        groups.addSet("Opaque").addInt("Value", 2);
        groups.addSet("Skinned").addInt("Value", 8).addSet("properties").addInt("DefaultSkinned", 1);
        groups.addSet("rg_Shadowless").addInt("Value", 32);
        groups.addSet("rg_Invisible").addInt("Value", 64);
        bookBytes_ = w.build();
        const auto size = static_cast<uint32_t>(bookBytes_.size());
        PropertyBookTables tables;
        ASSERT_TRUE(PropertyBook::locateTables(bookBytes_.data(), size, tables));
        std::unique_ptr<PropertyBook> book(PropertyBook::constructInPlace(bookBytes_.data(), size, 0, tables));
        ASSERT_TRUE(book);
        book->unlinkDynamic();
        ASSERT_TRUE(gGrConfig->readBook(*book));
    }
    uint32_t group(const char* name) const { return gGrConfig->groupMaskFromNames(name); }
    platform::gpu::Effect* sharedEffect(int index) const { return gDX9EffectManager.effectOf(index); }
    std::vector<float> sharedFloats(int index, size_t n) const
    {
        std::vector<float> v(n, -99.0f);
        platform::gpu::Effect* e = sharedEffect(index);
        EXPECT_NE(e, nullptr);
        if (e)
            e->getFloatArray(gDX9EffectManager.handleOf(index), v.data(), static_cast<uint32_t>(n));
        return v;
    }
    int32_t shadowMapping() const
    {
        int32_t v = -1;
        if (platform::gpu::Effect* e = sharedEffect(DX9EffectManager::kShadowMapping))
            e->getInt(gDX9EffectManager.handleOf(DX9EffectManager::kShadowMapping), v);
        return v;
    }

    GrView camera;
    FakeSource source;

private:
    std::vector<uint8_t> bookBytes_;
    std::unique_ptr<testsupport::ResourceTestScope> resources_ = std::make_unique<testsupport::ResourceTestScope>();
    std::unique_ptr<testsupport::RomBundle> shaders_;
};

TEST_F(ShadowMapTest, DefaultsGiveTheConstantsAndTheBiasOfTheSize)
{
    EXPECT_EQ(gShadowMapMgr.lightDirection().z, -1.0f);
    EXPECT_EQ(gShadowMapMgr.split0Far, 15.0f);
    EXPECT_EQ(gShadowMapMgr.split1Near, 14.0f);
    EXPECT_FLOAT_EQ(gShadowMapMgr.bleedingReduction, 0.3f);
    ASSERT_TRUE(gShadowMapMgr.init(64));
    EXPECT_EQ(gShadowMapMgr.excludedGroups(), group("rg_Shadowless") | group("rg_Invisible"));
    const Matrix44& bias = gShadowMapMgr.biasMatrix();
    EXPECT_EQ(bias.m[3][0], 0.5078125f);
    EXPECT_EQ(bias.m[3][1], 0.5078125f);
    EXPECT_EQ(bias.m[3][3], 1.0f);
    EXPECT_EQ(bias.m[1][1], -0.5f);

    gShadowMapMgr.renderShadowMaps(camera);
    gShadowMapMgr.applyShaderConstants();
    const std::vector<float> c = sharedFloats(DX9EffectManager::kShadowConst, 4);
    EXPECT_NEAR(c[0], -14.0f, 1e-4f);
    EXPECT_NEAR(c[1], 1.0f, 1e-5f);
    EXPECT_NEAR(c[2], -0.428571f, 1e-5f);
    EXPECT_NEAR(c[3], 1.428571f, 1e-5f);
    EXPECT_EQ(shadowMapping(), 1);
    gShadowMapMgr.clearShaderConstants();
    EXPECT_EQ(shadowMapping(), 0);
}

TEST_F(ShadowMapTest, TheDefaultLightDirectionGivesAnOrthonormalLightView)
{
    ASSERT_TRUE(gShadowMapMgr.init(64));
    gShadowMapMgr.renderShadowMaps(camera);
    const XForm3& v = gShadowMapMgr.lightView(0).viewMatrix();
    for (int a = 0; a < 3; ++a) {
        EXPECT_NEAR(v.row[a].length(), 1.0f, 1e-5f) << a;
        for (int b = a + 1; b < 3; ++b)
            EXPECT_NEAR(dotVectors(v.row[a], v.row[b]), 0.0f, 1e-5f) << a << b;
    }
    // The light looks down: world -z is the view's forward.
    Point3 down;
    v.mulVec(Point3(0, 0, -1), down);
    EXPECT_NEAR(down.z, 1.0f, 1e-5f);
}

TEST_F(ShadowMapTest, CastersAreCulledPerSplitAndSkinnedOnesComeLastAfterTheirPreDraw)
{
    useGameGroups();
    ASSERT_TRUE(gShadowMapMgr.init(64));
    EXPECT_EQ(gShadowMapMgr.excludedGroups(), 96u);
    const uint32_t skinned = gGrConfig->defaultSkinned();
    source.casters = {
        {group("Opaque"), Point3(0, 2, 10), 0.5f},       // 0: near slice only
        {skinned, Point3(0, 2.5f, 10), 0.5f},             // 1: skinned, near slice
        {group("rg_Shadowless") | group("Opaque"), Point3(0, 2, 10), 0.5f}, // 2: never
        {group("Opaque"), Point3(0, 25, 10)},            // 3: far slice only
        {group("Opaque"), Point3(500, 5, 10)},           // 4: outside both
    };
    gShadowMapMgr.setCasterSource(&source);
    gShadowMapMgr.renderShadowMaps(camera);

    EXPECT_EQ(source.drawsIn(0, 0), 1u);
    EXPECT_EQ(source.drawsIn(1, 0), 0u);
    EXPECT_EQ(source.drawsIn(0, 1), 1u);
    EXPECT_EQ(source.drawsIn(0, 2) + source.drawsIn(1, 2), 0u);
    EXPECT_EQ(source.draws.size(), 4u); // 0, 1 (pre and draw), 3
    EXPECT_EQ(std::string(source.draws[1].what), "pre");
    EXPECT_EQ(source.drawsIn(0, 3), 0u);
    EXPECT_EQ(source.drawsIn(1, 3), 1u);
    EXPECT_EQ(source.drawsIn(0, 4) + source.drawsIn(1, 4), 0u);
    for (size_t k = 0; k < source.draws.size(); ++k) {
        const Draw& d = source.draws[k];
        EXPECT_EQ(d.skinningIdx, d.caster == 1 ? 1 : 0) << k;
        if (d.caster == 1 && std::string(d.what) == "draw") {
            ASSERT_GT(k, 0u);
            EXPECT_EQ(std::string(source.draws[k - 1].what), "pre");
            EXPECT_EQ(source.draws[k - 1].caster, 1u);
        }
    }
    // The skinned caster comes after the rigid one of its split.
    ASSERT_GE(source.draws.size(), 3u);
    EXPECT_EQ(source.draws[0].caster, 0u);
}

TEST_F(ShadowMapTest, ThePassesLeaveTargetsViewAndMaterialAsTheyWere)
{
    ASSERT_TRUE(gShadowMapMgr.init(64));
    ResourceRef ref;
    DX9StdMaterial* material = gDX9Device.createStdMaterial(&ref);
    material->makeCurrent();
    ASSERT_TRUE(gDX9Device.setView(&camera));
    DX9Surface* colour = gDX9Device.currentColorTarget();
    DX9Surface* depth = gDX9Device.currentDepthTarget();
    log.clear();
    gShadowMapMgr.renderShadowMaps(camera);
    EXPECT_EQ(gDX9Device.currentColorTarget(), colour);
    EXPECT_EQ(gDX9Device.currentDepthTarget(), depth);
    EXPECT_EQ(gDX9Device.currentView(), &camera);
    EXPECT_EQ(gDX9Device.currentMaterial(), material);
    EXPECT_TRUE(material->isBound());
    EXPECT_FALSE(gShadowMapMgr.shadowMaterial()->isBound());
    EXPECT_EQ(log.count("clear(0, 0x7, 0xffffffff, 1, 128)"), 2u);
    ASSERT_FALSE(log.calls().empty());
    size_t last = 0;
    for (size_t i = 0; i < log.calls().size(); ++i)
        if (log.calls()[i].rfind("clear(", 0) == 0)
            last = i;
    EXPECT_EQ(log.calls()[last], "clear(0, 0x7, 0x00000000, 1, 128)");
    gDX9Device.unbindCurrentMaterial();
}

TEST_F(ShadowMapTest, WithShadowsOffNothingIsTouched)
{
    ASSERT_TRUE(gShadowMapMgr.init(64));
    gShadowMapMgr.clearShaderConstants();
    gShadowMapMgr.setShadowsOn(false);
    const std::vector<float> before = sharedFloats(DX9EffectManager::kShadowConst, 4);
    const std::vector<float> matricesBefore = sharedFloats(DX9EffectManager::kShadowMatrixArray, 32);
    log.clear();
    gShadowMapMgr.renderShadowMaps(camera);
    gShadowMapMgr.applyShaderConstants();
    EXPECT_EQ(log.count("setRenderTarget"), 0u);
    EXPECT_EQ(log.count("setDepthStencilSurface"), 0u);
    EXPECT_EQ(log.count("clear"), 0u);
    EXPECT_EQ(shadowMapping(), 0);
    EXPECT_EQ(sharedFloats(DX9EffectManager::kShadowConst, 4), before);
    EXPECT_EQ(sharedFloats(DX9EffectManager::kShadowMatrixArray, 32), matricesBefore);
    for (const int split : {DX9EffectManager::kShadowMapSplit0, DX9EffectManager::kShadowMapSplit1}) {
        platform::gpu::Ref<platform::gpu::BaseTexture> texture;
        sharedEffect(split)->getTexture(gDX9EffectManager.handleOf(split), texture);
        EXPECT_EQ(texture.get(), nullptr) << split;
    }
    // Off, clearing does not set it either.
    const int32_t on = 1;
    gDX9EffectManager.setShared(DX9EffectManager::kShadowMapping, &on, 1);
    gShadowMapMgr.clearShaderConstants();
    EXPECT_EQ(shadowMapping(), 1);
}

TEST_F(ShadowMapTest, ASceneBoxClampsTheRectangleAndAnEmptyOneLeavesTheSlice)
{
    ASSERT_TRUE(gShadowMapMgr.init(64));
    auto bounds = [](int i) {
        float l, r, t, b;
        getOrthographicBounds(gShadowMapMgr.lightView(i).projection(), l, r, t, b);
        return std::vector<float>{l, r, t, b};
    };
    gShadowMapMgr.renderShadowMaps(camera);
    const std::vector<float> slice = bounds(0);
    // No box: the rectangle, near and far enclose split 0's slice of the camera (1 to 15
    // along +y from (0, 0, 10), half-extents d tan 0.5 both ways) seen from the light.
    const XForm3& v = gShadowMapMgr.lightView(0).viewMatrix();
    Bounds3 corners;
    setEmptyBounds(corners);
    for (const float d : {1.0f, 15.0f})
        for (const float sx : {-1.0f, 1.0f})
            for (const float sz : {-1.0f, 1.0f}) {
                const float half = d * std::tan(0.5f);
                Point3 p;
                v.transformPoint(Point3(sx * half, d, 10.0f + sz * half), p);
                corners.addPoint(p);
            }
    EXPECT_NEAR(slice[0], corners.min.x, 1e-3f);
    EXPECT_NEAR(slice[1], corners.max.x, 1e-3f);
    EXPECT_NEAR(std::max(slice[2], slice[3]), corners.max.y, 1e-3f);
    EXPECT_NEAR(std::min(slice[2], slice[3]), corners.min.y, 1e-3f);
    EXPECT_NEAR(gShadowMapMgr.lightView(0).nearZ(), corners.min.z, 1e-3f);
    EXPECT_NEAR(gShadowMapMgr.lightView(0).farZ(), corners.max.z, 1e-3f);

    // A box away from the origin covering the slice's part with world y below 8.
    Bounds3 box;
    box.min = Point3(-100, -100, -5);
    box.max = Point3(100, 8, 2);
    source.boxes = {box};
    gShadowMapMgr.setCasterSource(&source);
    gShadowMapMgr.renderShadowMaps(camera);
    const std::vector<float> clamped = bounds(0);
    // The box through the whole light view, position included.
    Bounds3 light;
    setEmptyBounds(light);
    for (int k = 0; k < 8; ++k) {
        Point3 p;
        v.transformPoint(Point3(k & 1 ? box.max.x : box.min.x, k & 2 ? box.max.y : box.min.y,
                                k & 4 ? box.max.z : box.min.z), p);
        light.addPoint(p);
    }
    EXPECT_NEAR(clamped[0], std::max(slice[0], light.min.x), 1e-3f);
    EXPECT_NEAR(clamped[1], std::min(slice[1], light.max.x), 1e-3f);
    EXPECT_LT(clamped[1] - clamped[0] + std::fabs(clamped[3] - clamped[2]),
              slice[1] - slice[0] + std::fabs(slice[3] - slice[2]) - 1.0f);
    // Near from the box's top (z 2, nearest the light).
    EXPECT_NEAR(gShadowMapMgr.lightView(0).nearZ(), light.min.z, 1e-3f);
}

TEST_F(ShadowMapTest, AResetAfterAFrameWithShadowsMakesTheTargetsAgain)
{
    ASSERT_TRUE(gShadowMapMgr.init(64));
    gShadowMapMgr.renderShadowMaps(camera);
    gShadowMapMgr.applyShaderConstants();
    ASSERT_TRUE(gDX9Device.reset());
    ASSERT_NE(gShadowMapMgr.colourTarget(), nullptr);
    EXPECT_EQ(gShadowMapMgr.colourTarget()->width, 64);
    EXPECT_EQ(gShadowMapMgr.depthTarget()->height, 64);
    EXPECT_TRUE(gShadowMapMgr.depthTarget()->isDepth());
    EXPECT_TRUE(gShadowMapMgr.splitTexture(0));
    EXPECT_TRUE(gShadowMapMgr.splitTexture(1));
    gShadowMapMgr.renderShadowMaps(camera);
    gShadowMapMgr.applyShaderConstants();
    EXPECT_TRUE(gDX9Device.reset());
}

TEST_F(ShadowMapTest, AMissingEffectOrSizeFailsInitAndEverythingElseDoesNothing)
{
    EXPECT_FALSE(gShadowMapMgr.init(0));
    gDX9Device.releaseSharedResources();
    mount(false);
    ASSERT_TRUE(gDX9Device.loadSharedResources());
    EXPECT_FALSE(gShadowMapMgr.init(64));
    EXPECT_FALSE(gShadowMapMgr.isInitialised());
    const int32_t on = 1;
    gDX9EffectManager.setShared(DX9EffectManager::kShadowMapping, &on, 1);
    log.clear();
    gShadowMapMgr.renderShadowMaps(camera);
    gShadowMapMgr.applyShaderConstants();
    gShadowMapMgr.clearShaderConstants();
    gShadowMapMgr.shutdown();
    EXPECT_EQ(log.count("setRenderTarget"), 0u);
    EXPECT_EQ(log.count("clear"), 0u);
    EXPECT_EQ(shadowMapping(), 1);
}

// A square at height 5 above a lit plane at height 0, the sun straight down: the plane is
// dark under the square and lit beside it.
TEST_F(ShadowMapTest, ASquareAboveALitPlaneDarkensThePlaneUnderIt)
{
    ASSERT_TRUE(gShadowMapMgr.init(64));
    source.casters = {{group("Opaque"), Point3(0, 0, 5), 1.5f}};
    source.drawSquares = true;
    gShadowMapMgr.setCasterSource(&source);
    GrView above;
    above.setViewport(GrViewport{0, 0, static_cast<uint32_t>(kWidth), static_cast<uint32_t>(kHeight), 0, 1});
    above.setPerspective(1.0f, 1.0f, 30.0f, 0.0f);
    above.lookAt(Point3(0, 0, 10), Point3(0, 0, 0), Point3(0, 1, 0));

    SunlitPlane lit;

    ASSERT_TRUE(gDX9Device.beginFrame());
    gShadowMapMgr.renderShadowMaps(above);
    ASSERT_TRUE(gDX9Device.setView(&above));
    gShadowMapMgr.applyShaderConstants();
    gDX9Device.resetLightUpload();
    gDX9Device.setCurrentLightState(&lit.state);
    drawSquare(lit.plane, 20.0f, 0.0f);
    gShadowMapMgr.clearShaderConstants();
    ASSERT_TRUE(gDX9Device.endFrame());
    gDX9Device.setCurrentLightState(nullptr);
    gDX9Device.setView(nullptr);
    above.deactivate();

    EXPECT_EQ(source.drawsIn(0, 0), 1u);
    auto green = [](uint32_t argb) { return static_cast<int>((argb >> 8) & 0xFF); };
    const int under = green(backBufferPixel(kWidth / 2, kHeight / 2));
    const int left = green(backBufferPixel(4, kHeight / 2));
    const int right = green(backBufferPixel(kWidth - 5, kHeight / 2));
    EXPECT_LT(under, 40);
    EXPECT_GT(left, 200);
    EXPECT_GT(right, 200);
}

} // namespace

namespace {

// The hook sends only changes: a commit sets the effect's value, so a value put into the
// effect behind the block's back stays until the hook sees a different one.
TEST_F(ShadowMapTest, TheSkinningHookSendsOnlyChanges)
{
    ASSERT_TRUE(gShadowMapMgr.init(64));
    auto* m = static_cast<DX9ShaderMaterial*>(gShadowMapMgr.shadowMaterial());
    platform::gpu::Effect* e = m->effect();
    const uint32_t key = gShadowMapMgr.skinningHandle();
    auto effectValue = [&] {
        int32_t v = -1;
        e->getInt(key, v);
        return v;
    };
    ShadowMapMgr::skinningHook(*m, nullptr, true);
    EXPECT_EQ(m->parmBlock()->getInt(key), 1);
    EXPECT_EQ(effectValue(), 1);
    e->setInt(key, 5);
    ShadowMapMgr::skinningHook(*m, nullptr, true);
    EXPECT_EQ(effectValue(), 5);
    ShadowMapMgr::skinningHook(*m, nullptr, false);
    EXPECT_EQ(m->parmBlock()->getInt(key), 0);
    EXPECT_EQ(effectValue(), 0);
}

// Skinned casters are drawn with the bone palette the device uploads for the standard
// effect: the shadow effect shares "aBone" with it.
TEST_F(ShadowMapTest, TheShadowEffectSeesTheUploadedBonePalette)
{
    ASSERT_TRUE(gShadowMapMgr.init(64));
    Matrix44 bone;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            bone.m[r][c] = static_cast<float>(1 + r * 4 + c);
    gDX9EffectManager.setShared(DX9EffectManager::kBone, &bone.m[0][0], 1);
    platform::gpu::Effect* e = static_cast<DX9ShaderMaterial*>(gShadowMapMgr.shadowMaterial())->effect();
    ASSERT_NE(e, nullptr);
    float seen[12] = {};
    ASSERT_EQ(e->getFloatArray(e->getParameterByName(0, "aBone"), seen, 12), Result::Ok);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(seen[r * 3 + c], bone.m[r][c]) << r << c;
}

// The standard effect's shadow lookup, fed maps of chosen moments: a lit plane under a
// camera at height `distance`, the sun straight down, and a shadow matrix that sends every
// point to the maps' centre at light depth 0.5. The centre pixel's green over 255 is the
// shadow factor s there (the plane's whole light is the sun's).
class ShadowLookupTest : public ShadowMapTest {
protected:
    static constexpr float kDepth = 0.5f;

    // A managed 4 x 4 map holding the moments everywhere, as the shadow effect writes them:
    // 16-bit fixed point, m1 in red (high) and green (low), m2 in blue and alpha.
    ResourceRef momentMap(float m1, float m2)
    {
        const auto fixed16 = [](float v) { return static_cast<uint32_t>(std::lround(v * 65535.0f)); };
        const uint32_t q1 = fixed16(m1), q2 = fixed16(m2);
        const uint32_t texel = (q2 & 0xFF) << 24 | (q1 >> 8) << 16 | (q1 & 0xFF) << 8 | q2 >> 8;
        const std::vector<uint32_t> pixels(16, texel);
        ResourceRef ref;
        EXPECT_NE(gDX9Device.createTexture(4, 4, 1, Format::A8R8G8B8, &ref, 0, pixels.data()), nullptr);
        return ref;
    }

    // The plane is drawn under a world transform of the scale (the same plane in world).
    float shadowAt(float distance, const ResourceRef& split0, const ResourceRef& split1, float scale = 1.0f)
    {
        GrView view;
        view.setViewport(GrViewport{0, 0, static_cast<uint32_t>(kWidth), static_cast<uint32_t>(kHeight), 0, 1});
        view.setPerspective(1.0f, 1.0f, 40.0f, 0.0f);
        view.lookAt(Point3(0, 0, distance), Point3(0, 0, 0), Point3(0, 1, 0));
        SunlitPlane lit;
        Matrix44 everywhere[2];
        for (Matrix44& m : everywhere) {
            for (auto& row : m.m)
                std::fill(std::begin(row), std::end(row), 0.0f);
            m.m[3][0] = m.m[3][1] = 0.5f;
            m.m[3][2] = kDepth;
            m.m[3][3] = 1.0f;
        }

        EXPECT_TRUE(gDX9Device.beginFrame());
        EXPECT_TRUE(gDX9Device.setView(&view));
        gDX9Device.clear(nullptr, 0x3, 0, 1.0f, 0);
        gShadowMapMgr.applyShaderConstants(); // "bShadowMapping" and "vShadowConst"
        gDX9EffectManager.setShared(DX9EffectManager::kShadowMapSplit0, asTexture(split0)->getDeviceTexture(), 1);
        gDX9EffectManager.setShared(DX9EffectManager::kShadowMapSplit1, asTexture(split1)->getDeviceTexture(), 1);
        gDX9EffectManager.setShared(DX9EffectManager::kShadowMatrixArray, everywhere, 2);
        gDX9Device.resetLightUpload();
        gDX9Device.setCurrentLightState(&lit.state);
        XForm3 world;
        world.setIdentity();
        for (int r = 0; r < 3; ++r)
            world.row[r] = world.row[r] * scale;
        gDX9Device.pushTransform(world, 0, scale);
        drawSquare(lit.plane, 40.0f / scale, 0.0f);
        gDX9Device.popTransform();
        gShadowMapMgr.clearShaderConstants();
        EXPECT_TRUE(gDX9Device.endFrame());
        gDX9EffectManager.setShared(DX9EffectManager::kShadowMapSplit0, nullptr, 1);
        gDX9EffectManager.setShared(DX9EffectManager::kShadowMapSplit1, nullptr, 1);
        gDX9Device.setCurrentLightState(nullptr);
        gDX9Device.setView(nullptr);
        view.deactivate();
        return static_cast<float>((backBufferPixel(kWidth / 2, kHeight / 2) >> 8) & 0xFF) / 255.0f;
    }
};

// The two maps blend over the view distance d in world units: t = saturate(d - 14) with
// the defaults (split 1 from 14, split 0 to 15), s = mix(split 0, split 1, t); an object
// scaled by its world transform blends where the world distance says.
TEST_F(ShadowLookupTest, TheSplitsBlendOverTheViewDistanceFrom14To15)
{
    ASSERT_TRUE(gShadowMapMgr.init(64));
    const ResourceRef dark = momentMap(0.2f, 0.04f); // an occluder at 0.2, well in front
    const ResourceRef lit = momentMap(1.0f, 1.0f);   // the clear: nothing in front
    struct Case {
        float distance;
        bool nearSplitDark;
        float expected;
        float scale = 1.0f;
    };
    const Case cases[] = {
        {12.0f, true, 0.0f},        {14.25f, true, 0.25f}, {14.5f, true, 0.5f},  {14.75f, true, 0.75f},
        {17.0f, true, 1.0f},        {12.0f, false, 1.0f},  {14.5f, false, 0.5f}, {17.0f, false, 0.0f},
        {14.5f, true, 0.5f, 2.0f},  {17.0f, true, 1.0f, 4.0f},
    };
    for (const Case& c : cases) {
        const float s = c.nearSplitDark ? shadowAt(c.distance, dark, lit, c.scale)
                                        : shadowAt(c.distance, lit, dark, c.scale);
        EXPECT_NEAR(s, c.expected, 0.03f) << "distance " << c.distance << (c.nearSplitDark ? ", split 0" : ", split 1")
                                          << " dark, scale " << c.scale;
    }
}

// The variance bound p = var / (var + (z - m1)^2) for z beyond m1 is cut:
// p' = saturate((p - 0.3) / 0.7) with the default bleeding reduction 0.3, so a faint
// bound (light bleeding through behind a second occluder) goes fully dark.
TEST_F(ShadowLookupTest, TheBleedingCutDarkensFaintBoundsAndRescalesTheRest)
{
    ASSERT_TRUE(gShadowMapMgr.init(64));
    struct Case {
        float m1, m2;
        float expected;
    };
    // m1 0.25 against z 0.5: (z - m1)^2 = 0.0625, var = m2 - 0.0625.
    const Case cases[] = {
        {0.25f, 0.078125f, 0.0f},      // p 0.2: below the cut
        {0.25f, 0.125f, 0.2857143f},   // p 0.5
        {0.25f, 0.625f, 0.8571429f},   // p 0.9
        {0.6f, 0.36f, 1.0f},           // z in front of m1: lit
    };
    for (const Case& c : cases) {
        const ResourceRef map = momentMap(c.m1, c.m2);
        EXPECT_NEAR(shadowAt(12.0f, map, map), c.expected, 0.03f) << "m1 " << c.m1 << ", m2 " << c.m2;
    }
}

} // namespace
