// The device with effects: the shared standard parameters the render state sends, the
// declaration cache, the "Shader" resource kind and the picture-adjustment pass.
#include "graphics/GrResourceTypes.h"
#include "graphics/dx9/DX9Device.h"
#include "graphics/dx9/DX9EffectManager.h"
#include "graphics/dx9/DX9Shader.h"
#include "graphics/dx9/DX9VertexLayout.h"
#include "platform/gpu/Effect.h"
#include "platform/system/System.h"
#include "tests/graphics/dx9/DX9DeviceTestSupport.h"
#include "tests/support/BundleWriter.h"
#include "tests/support/DataFiles.h"
#include "tests/support/RomBundle.h"
#include "tests/support/SharedShaderBundle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

using namespace dx9test;
using RS = GrRenderState;
using testsupport::Bytes;

namespace {

// Tail shared by the effect texts below: the caller puts its parameter declarations in front. The
// fog terms are multiplied by 0.0, so the shader refers to those parameters while the colour stays
// vFinalColorMul. It must be defined ahead of the strings that append it, because they are built
// in file order at start-up.
const std::string kStages = R"(
glsl vs { void main() { gl_Position = d3dPosition(vec4(d3d_Position.xyz, 1.0)); } }
glsl fs {
    layout(location = 0) out vec4 colour;
    void main() { colour = vFinalColorMul + vFogColor * 0.0 + vec4(fFogStart + fFogFactor) * 0.0; d3dAlphaTest(colour.a); }
}
technique Main { pass { vertex = vs; fragment = fs; } }
)";

// An effect that declares the standard parameters the render state sends, and the matrices.
const std::string kStandardEffect = R"(
shared float4 vFogColor;
shared float4 vFinalColorMul;
shared float4 vFinalColorAdd;
shared float fFogStart;
shared float fFogFactor;
shared float4x4 mWorld;
shared float4x4 mOTP;
)" + kStages;

// A small effect of its own parameters only.
const std::string kPlainEffect = R"(
float4 vFinalColorMul;
float4 vFogColor;
float fFogStart;
float fFogFactor;
)" + kStages;

// The text-to-screen effect with the standard-material effect the shared resources need.
Bytes textToScreenBundle()
{
    return testsupport::sharedShaderBundle(true);
}

// A render-target texture of the back buffer's size, as the after-effects manager keeps.
class SceneTexture : public DX9SceneTextureSource {
public:
    // Null until makeSceneTexture fills it and again after TearDown resets it. The device holds a
    // pointer to this object, not to the texture, so a change here shows at its next call.
    platform::gpu::Texture* sceneTexture() override { return texture.get(); }
    Ref<platform::gpu::Texture> texture;
};

// Fixture that starts each test with the device open, its calls being logged and the graphics
// resource types registered. The device and both managers are globals, so whatever a test pushes
// or sets has to be undone before the next one.
class EffectDeviceTest : public DeviceTest {
protected:
    void SetUp() override
    {
        // The base has to run first: it makes the window and installs the Direct3D factory that
        // open() needs. Since open() attaches the log after creation, the counts in the tests
        // leave out the calls made while creating the device.
        DeviceTest::SetUp();
        provideGraphicsResourceTypes();
        open();
    }
    void TearDown() override
    {
        // Undoes what a test may have left, including one that stopped early at a failed ASSERT.
        // The effect is unset first, then the stack is popped down to its bottom block, which
        // stays, and an open frame is ended while the scene texture still exists.
        gDX9Device.setCurrentEffect(nullptr);
        while (gDX9Device.renderStateDepth() > 1)
            gDX9Device.popRenderState();
        if (gDX9Device.isInScene())
            gDX9Device.endFrame();
        // The texture lives in the default pool of the device that the base shuts down next, so
        // its reference is dropped before that. The source stays registered until the base clears
        // it and returns null in between.
        scene.texture.reset();
        DeviceTest::TearDown();
    }

    Ref<Effect> make(const std::string& text)
    {
        Ref<Effect> effect = gDX9EffectManager.createEffect(text.data(), text.size());
        EXPECT_TRUE(effect);
        return effect;
    }

    float floatOf(Effect& effect, const char* name)
    {
        // -1 is a value no test expects, so a read that fails and writes nothing cannot pass for a
        // result.
        float f = -1.0f;
        EXPECT_EQ(effect.getFloat(effect.getParameterByName(0, name), f), Result::Ok) << name;
        return f;
    }
    Color vectorOf(Effect& effect, const char* name)
    {
        float v[4] = {-1, -1, -1, -1};
        EXPECT_EQ(effect.getVector(effect.getParameterByName(0, name), v), Result::Ok) << name;
        return Color(v[0], v[1], v[2], v[3]);
    }

    // Pushing and applying are separate steps; the values reach the effect on apply. The block's
    // groupMask tells which groups it changes, and the others keep what lies beneath it on the
    // stack. The caller pops the block, or TearDown does.
    void pushAndApply(GrRenderState& block)
    {
        gDX9Device.pushRenderState(block);
        gDX9Device.applyRenderState();
    }

    void makeSceneTexture()
    {
        // Same size as the back buffer, and a render target so that the device can copy into it.
        // The ASSERT leaves this helper but not the calling test, and then no source is
        // registered.
        ASSERT_EQ(gDX9Device.d3dDevice()->createTexture(kWidth, kHeight, 1, usage::RenderTarget, Format::A8R8G8B8,
                                                        Pool::Default, scene.texture),
                  Result::Ok);
        gDX9Device.setSceneTextureSource(&scene);
    }

    // Built with the fixture, hence in place before SetUp registers the resource types, and
    // destroyed after scene, because members go in reverse order.
    testsupport::ResourceTestScope resources;
    SceneTexture scene;
};

} // namespace

TEST_F(EffectDeviceTest, TwoEffectsShareTheStandardParametersOfThePool)
{
    Ref<Effect> first = make(kStandardEffect);
    Ref<Effect> second = make(kStandardEffect);
    EXPECT_EQ(gDX9EffectManager.referenceEffect(), first.get());
    const float fog = 7.5f;
    // One write through the manager, then a read through both effects: equal values show that the
    // parameter is one shared value and not a copy per effect.
    gDX9EffectManager.setShared(DX9EffectManager::kFogStart, &fog, 1);
    EXPECT_EQ(floatOf(*first, "fFogStart"), 7.5f);
    EXPECT_EQ(floatOf(*second, "fFogStart"), 7.5f);
}

TEST_F(EffectDeviceTest, AFirstEffectWithoutTheStandardParametersLeavesThemForLaterEffects)
{
    Ref<Effect> plain = make(R"(
glsl vs { void main() { gl_Position = d3dPosition(vec4(d3d_Position.xyz, 1.0)); } }
glsl fs { layout(location = 0) out vec4 colour; void main() { colour = vec4(1.0); d3dAlphaTest(1.0); } }
technique Main { pass { vertex = vs; fragment = fs; } }
)");
    Ref<Effect> standard = make(kStandardEffect);
    EXPECT_EQ(gDX9EffectManager.referenceEffect(), plain.get());
    // The reference effect is still the first one created, but it lacks fFogFactor, so the manager
    // looks for each standard parameter separately and takes it from the later effect that
    // declares it.
    EXPECT_EQ(gDX9EffectManager.effectOf(DX9EffectManager::kFogFactor), standard.get());
    const float factor = 0.25f;
    gDX9EffectManager.setShared(DX9EffectManager::kFogFactor, &factor, 1);
    EXPECT_EQ(floatOf(*standard, "fFogFactor"), 0.25f);
}

TEST_F(EffectDeviceTest, FogValuesAndFinalColours)
{
    Ref<Effect> effect = make(kStandardEffect);
    GrRenderState block;
    block.clearMasks();
    block.FogStart = 10.0f;
    block.FogEnd = 20.0f;
    block.FinalMultiply = Color(0.5f, 0.25f, 1.0f, 1.0f);
    block.FinalAdd = Color(0.1f, 0.0f, 0.0f, 0.0f);
    block.groupMask = RS::GroupFogStart | RS::GroupFogEnd | RS::GroupFinalMultiply | RS::GroupFinalAdd;
    pushAndApply(block);
    EXPECT_EQ(floatOf(*effect, "fFogStart"), 10.0f);
    // The factor is 1 / (FogEnd - FogStart), here 1 / (20 - 10) = 0.1.
    EXPECT_FLOAT_EQ(floatOf(*effect, "fFogFactor"), 0.1f);
    EXPECT_EQ(vectorOf(*effect, "vFinalColorMul").g, 0.25f);
    EXPECT_EQ(vectorOf(*effect, "vFinalColorAdd").r, 0.1f);

    // Masks FogEnd alone, so FogStart stays 10 from the block below. The range is then 10 - 10 =
    // 0, and the factor becomes 10000 instead of a division by zero.
    GrRenderState same;
    same.clearMasks();
    same.FogEnd = 10.0f;
    same.groupMask = RS::GroupFogEnd;
    pushAndApply(same);
    EXPECT_EQ(floatOf(*effect, "fFogFactor"), 10000.0f);
    // Popping brings back FogEnd 20, but the effect sees it after the next apply, which computes
    // 0.1 again.
    gDX9Device.popRenderState();
    gDX9Device.applyRenderState();
    EXPECT_FLOAT_EQ(floatOf(*effect, "fFogFactor"), 0.1f);
}

TEST_F(EffectDeviceTest, TheFogColourFollowsTheBlendAndFogModes)
{
    Ref<Effect> effect = make(kStandardEffect);
    struct Case {
        const char* what;
        uint32_t flags;
        Color sent;
    };
    const Color fog(0.2f, 0.4f, 0.6f, 0.8f);
    // The expected rule: additive blending without alpha blend sends a zero colour, so fog adds
    // nothing to the target. Otherwise red, green and blue pass unchanged, and alpha survives
    // under linear fog unless exponential fog is set too.
    const Case cases[] = {
        {"no blending", 0, Color(0.2f, 0.4f, 0.6f, 0.0f)},
        {"linear fog keeps the alpha", RS::FogModeLinear, fog},
        {"exponential fog wins over linear", RS::FogModeExp | RS::FogModeLinear, Color(0.2f, 0.4f, 0.6f, 0.0f)},
        {"alpha blend", RS::AlphaBlend | RS::FogModeLinear, fog},
        {"additive sends none", RS::AdditiveBlending | RS::FogModeLinear, Color(0, 0, 0, 0)},
        {"alpha blend wins over additive", RS::AlphaBlend | RS::AdditiveBlending | RS::FogModeLinear, fog},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GrRenderState block;
        // No mask is set by hand here, so the case relies on setDefaults marking the state flags
        // and the fog colour as given by this block.
        block.setDefaults();
        block.stateFlags = c.flags;
        block.FogColor = fog;
        pushAndApply(block);
        const Color sent = vectorOf(*effect, "vFogColor");
        EXPECT_EQ(sent.r, c.sent.r);
        EXPECT_EQ(sent.b, c.sent.b);
        EXPECT_EQ(sent.a, c.sent.a);

        // A fog colour change alone is sent again, except under additive blending.
        GrRenderState colour;
        // The flags are not in this block, so the blend mode that decides what is sent comes from
        // the block beneath.
        colour.clearMasks();
        colour.FogColor = Color(1, 1, 1, 1);
        colour.groupMask = RS::GroupFogColor;
        pushAndApply(colour);
        // Same precedence as in the table: alpha blend cancels additive, so the last case expects
        // the new red of 1 and the plain additive case expects 0.
        const bool additive = (c.flags & RS::AdditiveBlending) && !(c.flags & RS::AlphaBlend);
        EXPECT_EQ(vectorOf(*effect, "vFogColor").r, additive ? 0.0f : 1.0f);
        // Two pushes per case, two pops, so that no case inherits the flags of the one before.
        gDX9Device.popRenderState();
        gDX9Device.popRenderState();
    }
}

TEST_F(EffectDeviceTest, AFormatUnderAnEffectBuildsItsDeclarationOnce)
{
    Ref<Effect> effect = make(kStandardEffect);
    gDX9Device.setCurrentEffect(effect.get());
    gDX9Device.setVertexFormat(0x10102);
    ASSERT_EQ(gDX9Device.declarationCount(), 1u);
    const std::vector<VertexElement>& e = gDX9Device.declaration(0)->elements();
    // Four elements and the end marker. The offsets run without gaps: position 12 bytes, texture
    // coordinate 8, normal 12 and tangent 12, which gives the stride of 44 checked below.
    ASSERT_EQ(e.size(), 5u);
    EXPECT_EQ(e[0], (VertexElement{0, 0, DeclType::Float3, DeclMethod::Default, DeclUsage::Position, 0}));
    EXPECT_EQ(e[1], (VertexElement{0, 12, DeclType::Float2, DeclMethod::Default, DeclUsage::TexCoord, 0}));
    EXPECT_EQ(e[2], (VertexElement{0, 20, DeclType::Float3, DeclMethod::Default, DeclUsage::Normal, 0}));
    EXPECT_EQ(e[3], (VertexElement{0, 32, DeclType::Float3, DeclMethod::Default, DeclUsage::Tangent, 0}));
    EXPECT_TRUE(isDeclEnd(e[4]));
    DX9VertexLayout layout;
    layout.compute(0x10102);
    EXPECT_EQ(layout.stride, 44);

    // The same format again, another one, and back: one declaration per format.
    gDX9Device.setVertexFormat(0x10102);
    gDX9Device.setVertexFormat(0x1010C);
    gDX9Device.setVertexFormat(0x10102);
    // Four accepted setVertexFormat calls so far, counting the first one above, so four sets, even
    // for the repeated format. Creation happened twice, once per distinct format. Declarations are
    // indexed in the order of creation, so index 1 is the skinned format.
    EXPECT_EQ(gDX9Device.declarationCount(), 2u);
    EXPECT_EQ(log.count("createVertexDeclaration()"), 2u);
    EXPECT_EQ(log.count("setVertexDeclaration(declaration)"), 4u);
    // Skinned: four weights with byte indices, then normal and tangent at 28 + 8.
    const std::vector<VertexElement>& s = gDX9Device.declaration(1)->elements();
    ASSERT_EQ(s.size(), 7u);
    EXPECT_EQ(s[1].usage, DeclUsage::BlendWeight);
    EXPECT_EQ(s[2].usage, DeclUsage::BlendIndices);
    EXPECT_EQ(s[2].type, DeclType::UByte4);
    EXPECT_EQ(s[4].offset, 36);
    EXPECT_EQ(s[5].offset, 48);

    // A format the declarator refuses leaves the previous declaration set.
    gDX9Device.setVertexFormat(0x0);
    // The refused format adds no entry to the cache.
    EXPECT_EQ(gDX9Device.declarationCount(), 2u);
}

TEST_F(EffectDeviceTest, DrawsUnderAnEffectSendTheWorldAndCommit)
{
    Ref<Effect> effect = make(kStandardEffect);
    ASSERT_TRUE(gDX9Device.beginFrame());
    gDX9Device.setCurrentEffect(effect.get());
    uint32_t passes = 0;
    ASSERT_EQ(effect->begin(&passes, 0), Result::Ok);
    ASSERT_EQ(effect->beginPass(0), Result::Ok);
    XForm3 x;
    x.setIdentity();
    // Row 3 holds the translation, which lands in elements 12 to 14 of the matrix read back below.
    x.row[3].set(3, 4, 5);
    // Pushed after beginPass on purpose: values changed inside an open pass need a commit before
    // they take effect, and the draw has to do that itself.
    gDX9Device.pushTransform(x, 0, 1.0f);
    const float v[3][3] = {{-1, -1, 0}, {0, 1, 0}, {1, -1, 0}};
    // The draw is what sends mWorld, so the matrix is read after it. The stride of 12 is three
    // floats per vertex.
    EXPECT_EQ(gDX9Device.drawUP(kPrimTriangleList, 1, 0x2, v, 12), Result::Ok);
    float world[16] = {};
    effect->getMatrix(effect->getParameterByName(0, "mWorld"), world);
    EXPECT_EQ(world[12], 3.0f);
    EXPECT_EQ(world[14], 5.0f);
    effect->endPass();
    effect->end();
    gDX9Device.popTransform();
    // The frame is left open here; TearDown ends it.
    gDX9Device.setCurrentEffect(nullptr);
}

TEST_F(EffectDeviceTest, TheShaderKindLoadsTheTextToScreenEffect)
{
    testsupport::RomBundle bundle(textToScreenBundle());
    ASSERT_TRUE(bundle);
    ResourceRef ref;
    // The bundle must outlive the load, and ref keeps the resource that owns the returned effect.
    Effect* effect = loadShaderEffect(DX9Device::kTextToScreenEffect, ref);
    ASSERT_NE(effect, nullptr);
    EXPECT_NE(effect->getTechniqueByName("ContrastBrightnessGamma"), 0u);
    for (const char* name : {"TexMain", "contrast", "brightness", "gamma"})
        EXPECT_NE(ref.as<DX9Shader>()->getParameterHandle(name), 0u) << name;
    // A missing path gives null and leaves the reference empty, so callers can test either one.
    ResourceRef none;
    EXPECT_EQ(loadShaderEffect("[Shared]\\Shaders\\missing.fx.prd", none), nullptr);
    EXPECT_FALSE(none);
}

TEST_F(EffectDeviceTest, AShaderWhoseTextIsNoEffectFailsItsEntry)
{
    testsupport::BundleWriter writer;
    writer.addType("Shader", 1);
    // The type is registered and the entry is found; it is the text that fails to compile, and
    // that must fail the whole lookup rather than give a shader without an effect.
    writer.addResource(0x7002, "Shader", Bytes{'n', 'o', 't', ' ', 'a', 'n', ' ', 'e', 'f', 'f', 'e', 'c', 't'});
    testsupport::RomBundle bundle(writer.build());
    ASSERT_TRUE(bundle);
    // An empty sink keeps the expected error text out of the test output. The previous one is put
    // back, as the sink is global.
    const platform::DebugSink previous = platform::setDebugSink([](std::string_view) {});
    ResourceRef ref;
    EXPECT_FALSE(gResourceManager.getResource(0x7002, ref));
    platform::setDebugSink(previous);
}

TEST_F(EffectDeviceTest, NeutralPictureSettingsDrawNoPass)
{
    testsupport::RomBundle bundle(textToScreenBundle());
    ASSERT_TRUE(gDX9Device.loadSharedResources());
    ASSERT_TRUE(gDX9Device.hasPictureEffect());
    // With both the effect and a scene texture present, the neutral settings are the one reason
    // left for the pass not to run. They are the values the base TearDown restores: 0, 0 and 1.
    makeSceneTexture();
    ASSERT_TRUE(gDX9Device.beginFrame());
    ASSERT_TRUE(gDX9Device.endFrame());
    EXPECT_EQ(log.count("stretchRect"), 0u);
    EXPECT_EQ(log.count("drawPrimitiveUP"), 0u);
}

TEST_F(EffectDeviceTest, ABrightnessOffsetRunsThePass)
{
    testsupport::RomBundle bundle(textToScreenBundle());
    ASSERT_TRUE(gDX9Device.loadSharedResources());
    makeSceneTexture();
    gDX9Device.setPictureAdjustment(-0.9f, 0.0f, 0.0f); // gamma 0 counts as 1
    ASSERT_TRUE(gDX9Device.beginFrame());
    const size_t depth = gDX9Device.renderStateDepth();
    // The pass runs inside endFrame. It has to leave the render-state stack at its former depth
    // and no effect current, or the next frame would draw with its state.
    ASSERT_TRUE(gDX9Device.endFrame());
    EXPECT_EQ(gDX9Device.renderStateDepth(), depth);
    EXPECT_EQ(gDX9Device.currentEffect(), nullptr);
    EXPECT_EQ(log.count("stretchRect(filter 1)"), 1u);
    // One draw of two primitives with 20-byte vertices.
    EXPECT_EQ(log.count("drawPrimitiveUP(5, 2, 20)"), 1u);
    EXPECT_EQ(log.count("setFVF(0x102)"), 0u); // drawn through a declaration, under the effect

    ResourceRef ref;
    Effect* effect = loadShaderEffect(DX9Device::kTextToScreenEffect, ref);
    ASSERT_NE(effect, nullptr);
    // The effect gets the offset plus one: -0.9 + 1 = 0.1. Contrast is sent as it is, and the
    // gamma of 0 arrives as 1, which avoids dividing by zero in the exponent 1 / gamma.
    EXPECT_FLOAT_EQ(floatOf(*effect, "brightness"), 0.1f);
    EXPECT_EQ(floatOf(*effect, "contrast"), 0.0f);
    EXPECT_EQ(floatOf(*effect, "gamma"), 1.0f);
}

// On a uniform frame the pass gives the technique's formula: contrast about 0.5, then
// brightness, then gamma.
TEST_F(EffectDeviceTest, ThePassAppliesTheFormulaToAUniformFrame)
{
    testsupport::RomBundle bundle(textToScreenBundle());
    ASSERT_TRUE(gDX9Device.loadSharedResources());
    makeSceneTexture();
    struct Case {
        float brightnessOffset, contrast, gamma;
    };
    // Brightening with a gamma above 1, darkening alone, and doubled contrast with a gamma below
    // 1. The last one drives the blue 0x20 below zero, so it also tests the clamp.
    const Case cases[] = {{0.5f, 0.5f, 2.0f}, {-0.5f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.brightnessOffset << ", " << c.contrast << ", " << c.gamma);
        gDX9Device.setPictureAdjustment(c.brightnessOffset, c.contrast, c.gamma);
        ASSERT_TRUE(gDX9Device.beginFrame());
        const Rect whole{0, 0, kWidth, kHeight};
        gDX9Device.clear(&whole, clearFlags::Target, 0xFF603020u, 1.0f, 0);
        ASSERT_TRUE(gDX9Device.endFrame());
        // Any pixel would do on a uniform frame; this one lies away from the edges.
        const uint32_t pixel = backBufferPixel(kWidth / 2, kHeight / 3);
        for (int shift : {16, 8, 0}) {
            const float x = static_cast<float>((0xFF603020u >> shift) & 0xFF) / 255.0f;
            // Worked for red 0x60 in the first case: x = 0.3765, contrast gives (0.3765 - 0.5) *
            // 1.5 + 0.5 = 0.3147, brightness * 1.5 = 0.4721, and the power 1 / 2 gives 0.6871,
            // which is 175 of 255.
            float y = (x - 0.5f) * (1.0f + c.contrast) + 0.5f;
            y = std::fmin(std::fmax(y * (c.brightnessOffset + 1.0f), 0.0f), 1.0f);
            y = std::pow(std::fmax(y, 1e-6f), 1.0f / c.gamma);
            const int expected = static_cast<int>(std::lround(std::fmin(y, 1.0f) * 255.0f));
            // Two steps of tolerance for rounding to 8 bits and for the shader's float precision.
            EXPECT_NEAR(static_cast<int>((pixel >> shift) & 0xFF), expected, 2) << "shift " << shift;
        }
    }
}

TEST_F(EffectDeviceTest, WithoutTheEffectOrASceneTextureThePassDoesNothing)
{
    std::string output;
    const platform::DebugSink previous =
        platform::setDebugSink([&output](std::string_view text) { output.append(text); });
    {
        // No bundle holds the standard-material effect: the shared resources fail.
        EXPECT_FALSE(gDX9Device.loadSharedResources());
        // The failure has to name the missing file in the debug output, which is why the sink
        // collects the text.
        EXPECT_NE(output.find("STDMATERIAL.FX.PRD"), std::string::npos);
        gDX9Device.releaseSharedResources();
        // Lives in this inner scope alone. The standard material is required, while a missing
        // picture effect is reported and the load still succeeds.
        testsupport::RomBundle onlyStdMaterial(testsupport::sharedShaderBundle(false));
        EXPECT_TRUE(gDX9Device.loadSharedResources()); // no bundle holds the picture effect
        gDX9Device.releaseSharedResources();
    }
    platform::setDebugSink(previous);
    EXPECT_FALSE(gDX9Device.hasPictureEffect());
    EXPECT_NE(output.find("textoscreen.fx.prd"), std::string::npos);
    testsupport::RomBundle onlyStdMaterial(testsupport::sharedShaderBundle(false));
    ASSERT_TRUE(gDX9Device.loadSharedResources());

    makeSceneTexture();
    // Not neutral, so the pass would run if it could. The setting stays in force for the second
    // half of the test as well.
    gDX9Device.setPictureAdjustment(0.5f, 0.0f, 1.0f);
    ASSERT_TRUE(gDX9Device.beginFrame());
    ASSERT_TRUE(gDX9Device.endFrame());
    EXPECT_EQ(log.count("drawPrimitiveUP"), 0u);

    // The effect, but no scene texture.
    gDX9Device.releaseSharedResources();
    // onlyStdMaterial is still alive, so this load can draw on both bundles.
    testsupport::RomBundle bundle(testsupport::sharedShaderBundle(true, false));
    ASSERT_TRUE(gDX9Device.loadSharedResources());
    ASSERT_TRUE(gDX9Device.hasPictureEffect());
    // Clears the source set by makeSceneTexture; now the effect is there and the texture is what
    // is missing.
    gDX9Device.setSceneTextureSource(nullptr);
    ASSERT_TRUE(gDX9Device.beginFrame());
    ASSERT_TRUE(gDX9Device.endFrame());
    // The log is not cleared between the frames, so these zeros cover both halves of the test.
    EXPECT_EQ(log.count("drawPrimitiveUP"), 0u);
    EXPECT_EQ(log.count("stretchRect"), 0u);
}
