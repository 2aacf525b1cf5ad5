// The standard-material library and the standard material on the device: techniques,
// what a bound material sets into the effect, drawing through our standard-material
// effect on llvmpipe, and the texture level copies.
#include "Framework/ResourceManager.h"
#include "graphics/GrResourceTypes.h"
#include "graphics/GrView.h"
#include "graphics/LightState.h"
#include "graphics/MaterialModifier.h"
#include "graphics/ManagedLight.h"
#include "graphics/dx9/DX9Device.h"
#include "graphics/dx9/DX9EffectManager.h"
#include "graphics/dx9/DX9ImmediateBatch.h"
#include "graphics/dx9/DX9StdMaterial.h"
#include "graphics/dx9/DX9StdMaterialLib.h"
#include "graphics/dx9/DX9Texture.h"
#include "graphics/dx9/DX9VertexLayout.h"
#include "tests/graphics/TextureTestKind.h"
#include "tests/graphics/dx9/DX9DeviceTestSupport.h"
#include "tests/support/BundleWriter.h"
#include "tests/support/ImageFileWriter.h"
#include "tests/support/RomBundle.h"
#include "tests/support/SharedShaderBundle.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace dx9test;
using F = StdMaterialFeatures;

// A standard-material effect of our own text, in the bundle under the library's name.
testsupport::Bytes stdMaterialBundle(const std::string& text)
{
    testsupport::BundleWriter writer;
    writer.addType("Shader", 1);
    testsupport::BundleResource r;
    r.id = 0x7003;
    r.type = "Shader";
    testsupport::BundlePart part;
    part.unpacked.assign(text.begin(), text.end());
    r.parts.push_back(part);
    r.folder = "shaders";
    r.name = "stdmaterial";
    r.extension = "fx";
    writer.addResource(r);
    return writer.build();
}

// Gives three techniques in this order: T41 and T10041 from the list, then X41. The key is read
// from the hex digits after the first letter, so T41 and X41 share the key 0x41. None has key 0,
// so a lookup that fails shows that the fallback is the first technique, whatever its key.
const char* const kTwoTechniques = R"(
float4 vMaterialDiffuse;
glsl vs { void main() { gl_Position = d3dPosition(vec4(d3d_Position.xyz, 1.0)); } }
glsl fs {
    layout(location = 0) out vec4 colour;
    void main() { colour = vMaterialDiffuse; d3dAlphaTest(colour.a); }
}
techniques T (0x41, 0x10041) { pass { vertex = vs; fragment = fs; } }
technique X41 { pass { vertex = vs; fragment = fs; } }
)";

// Runs the standard-material library on a real device. The device, the library and its projected
// light are globals that outlive a test, so what a test changes in them has to be undone in
// TearDown. The helpers read values back out of the library's effect, make textures and draw a
// quad through the whole begin, pass and end sequence.
class StdMaterialDeviceTest : public DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        provideGraphicsResourceTypes();
        gResourceTypeRegistry.addType(texturetest::gTestTextureKind);
        open();
    }
    void TearDown() override
    {
        // A test may leave its own light state set, and that object is gone by now, so the
        // device's pointer to it is dropped before anything else runs.
        gDX9Device.setCurrentLightState(nullptr);
        gDX9Device.setCurrentEffect(nullptr);
        // The bottom entry stays. What lies above it was left by a begin without its end, as after
        // a failed assertion.
        while (gDX9Device.renderStateDepth() > 1)
            gDX9Device.popRenderState();
        // Several tests return with their frame still open, so it is closed here before the shared
        // resources are released.
        if (gDX9Device.isInScene())
            gDX9Device.endFrame();
        gDX9Device.releaseSharedResources();
        gStdMaterialLib.projectedLight().disable();
        DeviceTest::TearDown();
    }

    // The eye 10 before the wall plane y = 0, looking along +y with z up, over the whole
    // back buffer.
    static void aimAtWall(GrView& view)
    {
        view.setViewport(GrViewport{0, 0, kWidth, kHeight, 0.0f, 1.0f});
        view.setPerspective(1.0f, 1.0f, 100.0f, 0.0f);
        // From (0, -10, 0) the centre of the screen meets the wall at a distance of 10; the
        // distance, fog and shadow tests take their expected values from it.
        view.lookAt(Point3(0, -10, 0), Point3(0, 0, 0), Point3(0, 0, 1));
    }

    // Not part of SetUp, since some tests bring a bundle of their own or make a material before
    // the library is loaded. The bundle is kept in a member so that it stays until the test is
    // over.
    void loadShared()
    {
        shaders_ = std::make_unique<testsupport::RomBundle>(testsupport::sharedShaderBundle(false));
        ASSERT_TRUE(gDX9Device.loadSharedResources());
        ASSERT_TRUE(gStdMaterialLib.isLoaded());
    }

    std::string techniqueName(platform::gpu::EffectHandle technique)
    {
        TechniqueDesc desc;
        if (!gStdMaterialLib.effect() || gStdMaterialLib.effect()->getTechniqueDesc(technique, desc) != Result::Ok)
            return "?";
        return desc.name;
    }

    int intOf(const char* name)
    {
        Effect* e = gStdMaterialLib.effect();
        int32_t v = -1;
        EXPECT_EQ(e->getInt(e->getParameterByName(0, name), v), Result::Ok) << name;
        return v;
    }
    std::vector<float> vectorOf(const char* name)
    {
        Effect* e = gStdMaterialLib.effect();
        float v[4] = {-1, -1, -1, -1};
        EXPECT_EQ(e->getVector(e->getParameterByName(0, name), v), Result::Ok) << name;
        return {v[0], v[1], v[2], v[3]};
    }
    bool boolOf(const char* name)
    {
        Effect* e = gStdMaterialLib.effect();
        bool v = true;
        EXPECT_EQ(e->getBool(e->getParameterByName(0, name), v), Result::Ok) << name;
        return v;
    }

    // A texture of the device, its level 0 filled from 0xAARRGGBB pixels.
    DX9Texture* makeTexture(uint32_t width, uint32_t height, const std::vector<uint32_t>& pixels,
                            uint32_t usageFlags = 0, Pool pool = Pool::Managed)
    {
        Ref<platform::gpu::Texture> t;
        EXPECT_EQ(gDX9Device.d3dDevice()->createTexture(width, height, 1, usageFlags, Format::A8R8G8B8, pool, t),
                  Result::Ok);
        // The caller owns the returned texture; the tests put it into a unique_ptr.
        auto* texture = new DX9Texture;
        texture->init(TextureDescription{}, std::move(t));
        if (!pixels.empty()) {
            LockedRect locked;
            EXPECT_EQ(texture->texture()->lockRect(0, locked, nullptr, 0), Result::Ok);
            // Copied row by row because the locked pitch can be larger than width x 4 bytes. With
            // no pixels given, the level is left as it was created.
            for (uint32_t y = 0; y < height; ++y)
                std::memcpy(static_cast<uint8_t*>(locked.bits) + y * locked.pitch, &pixels[y * width], width * 4);
            texture->texture()->unlockRect(0);
        }
        return texture;
    }

    // Draws a screen-covering quad (clip space, identity matrices) with the material,
    // every vertex with the colour, normal and texture coordinates given, in the format
    // of the material's vertex components. Both texture-coordinate sets are the same; the
    // tangent (with components 0x10000) is dP/dt, the direction in which t grows: -y.
    void drawQuad(DX9StdMaterial& m, uint32_t argb = 0xFFFFFFFF, const float normal[3] = nullptr)
    {
        // The mask says which flags the material decides and stateFlags gives their values, so
        // both are needed to turn culling off. The change stays in the material after the call.
        m.renderState.flagMask |= GrRenderState::kCullFlags;
        m.renderState.stateFlags |= GrRenderState::CullNone;
        const uint32_t format = m.getVertexComponents();
        DX9VertexLayout layout;
        // The offsets follow from the format, and those of the normal and the diffuse colour are
        // negative where the format has none. The checks below keep such a component from being
        // written over another one.
        layout.compute(format);
        const float corners[6][2] = {{-1, -1}, {-1, 1}, {1, 1}, {-1, -1}, {1, 1}, {1, -1}};
        const float up[3] = {0, 0, -1};
        const float tangent[3] = {0, -1, 0};
        const uint32_t stride = static_cast<uint32_t>(layout.stride);
        std::vector<uint8_t> vertices(6 * stride);
        for (int i = 0; i < 6; ++i) {
            uint8_t* v = vertices.data() + i * stride;
            const float position[3] = {corners[i][0], corners[i][1], 0.5f};
            std::memcpy(v, position, 12);
            if (layout.normalOffset >= 0)
                std::memcpy(v + layout.normalOffset, normal ? normal : up, 12);
            // The tangent goes one three-float vector (12 bytes) past the tangent offset, not at
            // the offset itself.
            if (format & DX9VertexLayout::kNormalTangent)
                std::memcpy(v + layout.tangentOffset + 12, tangent, 12);
            if (layout.diffuseOffset >= 0)
                std::memcpy(v + layout.diffuseOffset, &argb, 4);
            // Turns clip space into texture coordinates with t growing downwards: the top left
            // corner (-1, 1) gives (0, 0) and the bottom right (1, -1) gives (1, 1). This is also
            // why the tangent above is -y.
            const float uv[2] = {(corners[i][0] + 1) / 2, (1 - corners[i][1]) / 2};
            for (int set = 0; set < layout.texCoordCount; ++set)
                std::memcpy(v + layout.texCoordOffsets[set], uv, 8);
        }
        ASSERT_TRUE(gDX9Device.beginFrame());
        const Rect whole{0, 0, kWidth, kHeight};
        gDX9Device.clear(&whole, clearFlags::Target | clearFlags::ZBuffer, 0xFF000000u, 1.0f, 0);
        const uint32_t passes = m.begin();
        // The helper draws pass 0 alone, so a technique with another number of passes would not be
        // drawn whole and is refused.
        ASSERT_EQ(passes, 1u);
        m.beginPass(0);
        EXPECT_EQ(gDX9Device.drawUP(kPrimTriangleList, 2, format, vertices.data(), stride), Result::Ok);
        m.endPass();
        m.end();
        ASSERT_TRUE(gDX9Device.endFrame());
    }

    testsupport::ResourceTestScope resources;

private:
    std::unique_ptr<testsupport::RomBundle> shaders_;
};

std::string hex(uint32_t key)
{
    // Upper case and without a prefix, as the technique names are written: 0xC020 gives "C020" for
    // TC020.
    char text[16];
    std::snprintf(text, sizeof text, "%X", key);
    return text;
}

void expectPixel(uint32_t pixel, uint32_t expected, int tolerance = 2)
{
    // Compares red, green and blue and leaves the alpha out. The tolerance covers rounding, such
    // as 0.5 coming out as 0x7F or 0x80.
    for (int shift : {16, 8, 0}) {
        const int got = static_cast<int>((pixel >> shift) & 0xFF);
        const int want = static_cast<int>((expected >> shift) & 0xFF);
        EXPECT_NEAR(got, want, tolerance) << std::hex << "pixel " << pixel << " expected " << expected << " shift "
                                          << std::dec << shift;
    }
}

TEST_F(StdMaterialDeviceTest, TheLibraryListsOurTechniquesWithKeyZeroFirst)
{
    loadShared();
    const auto& techniques = gStdMaterialLib.techniques();
    ASSERT_FALSE(techniques.empty());
    EXPECT_EQ(techniques.front().key, 0u);
    for (uint32_t key : {0x0u, 0x1u, 0x40u, 0x41u, 0x10001u, 0x10041u, 0x20000u, 0x20u, 0x21u, 0x61u, 0x4021u}) {
        SCOPED_TRACE(testing::Message() << std::hex << key);
        // A key without a technique would get the first one, T0, so the key parsed back from the
        // name must match: that tells a real hit from the fallback.
        const std::string name = techniqueName(gStdMaterialLib.findTechnique(key));
        EXPECT_EQ(techniqueKey(name.c_str()), key) << name;
    }
    for (int slot = 0; slot < DX9StdMaterialLib::kSlotCount; ++slot)
        for (int h = 0; h < DX9StdMaterialLib::kSlotHandleCount; ++h)
            EXPECT_NE(gStdMaterialLib.slotHandle(slot, h), 0u) << DX9StdMaterialLib::kSlotNames[slot] << " " << h;
    // A handle of 0 would mean that the effect lacks a parameter the library looks up, so this
    // keeps the library's names and the effect's text in step.
    for (int h = 0; h < DX9StdMaterialLib::kValueHandleCount; ++h)
        EXPECT_NE(gStdMaterialLib.valueHandle(h), 0u) << h;
    EXPECT_TRUE(gStdMaterialLib.load()); // once
    gDX9Device.releaseSharedResources();
    EXPECT_FALSE(gStdMaterialLib.isLoaded());
    EXPECT_TRUE(gStdMaterialLib.techniques().empty());
    EXPECT_EQ(gStdMaterialLib.valueHandle(DX9StdMaterialLib::kDiffuse), 0u);
}

TEST_F(StdMaterialDeviceTest, AKeyWithoutATechniqueFallsBackToTheFirst)
{
    testsupport::RomBundle bundle(stdMaterialBundle(kTwoTechniques));
    ASSERT_TRUE(gStdMaterialLib.load());
    ASSERT_EQ(gStdMaterialLib.techniques().size(), 3u);
    EXPECT_EQ(techniqueName(gStdMaterialLib.findTechnique(0x41)), "T41");   // the first of two with 0x41
    EXPECT_EQ(techniqueName(gStdMaterialLib.findTechnique(0x10041)), "T10041");
    // 0x7 has no technique, so the first in the list is taken, here T41 although its key is 0x41.
    EXPECT_EQ(techniqueName(gStdMaterialLib.findTechnique(0x7)), "T41");
    EXPECT_EQ(gStdMaterialLib.techniques()[2].key, 0x41u);
    // Released here because the bundle is a local and is gone before TearDown runs.
    gStdMaterialLib.release();
}

TEST_F(StdMaterialDeviceTest, TheSameFlagsSetTwiceLookNothingUpAndALateLibraryIsTakenAtBegin)
{
    DX9StdMaterial early; // made before the library: no technique yet
    early.setFeatureFlags(F::Tex | F::VertexColor);
    EXPECT_EQ(early.technique(), 0u);

    loadShared();
    DX9StdMaterial m;
    EXPECT_EQ(techniqueName(m.technique()), "T0");
    m.setFeatureFlags(F::Tex | F::VertexColor);
    const platform::gpu::EffectHandle chosen = m.technique();
    EXPECT_EQ(techniqueName(chosen), "T41");
    gStdMaterialLib.release(); // a lookup now would find nothing
    // Keeping the handle shows that setting equal flags returns before the lookup.
    m.setFeatureFlags(F::Tex | F::VertexColor);
    EXPECT_EQ(m.technique(), chosen);
    ASSERT_TRUE(gStdMaterialLib.load());

    ASSERT_TRUE(gDX9Device.beginFrame());
    // The flags were set while there was no library, so the material still has no technique. begin
    // looks it up now from the stored flags, 0x41.
    EXPECT_EQ(early.begin(), 1u);
    EXPECT_EQ(techniqueName(early.technique()), "T41");
    EXPECT_EQ(gStdMaterialLib.effect()->getCurrentTechnique(), early.technique());
    early.end();
}

TEST_F(StdMaterialDeviceTest, ABoundMaterialSetsItsSlotsColoursAndTheProjectedLight)
{
    loadShared();
    std::unique_ptr<DX9Texture> texture(makeTexture(2, 2, {}));
    DX9StdMaterial m;
    m.setFeatureFlags(F::Tex);
    m.setTexture(_StdMaterial::TexMain, texture.get());
    m.setSamplerFlags(_StdMaterial::TexMain, _StdMaterial::kUClamp);
    m.setMipBias(_StdMaterial::TexMain, -1.5f);
    m.setDiffuse(Color(0.25f, 0.5f, 0.75f, 1.0f));
    m.renderState.flagMask = GrRenderState::AlphaBlend;
    m.renderState.stateFlags = GrRenderState::AlphaBlend;
    Matrix44 lightProjection{};
    gStdMaterialLib.projectedLight().set(lightProjection, Point3(0, 0, 1), 1.0f, 10.0f, Color(1, 1, 1, 1));

    Effect* e = gStdMaterialLib.effect();
    // Values that begin must overwrite. Without them the checks could pass on what the effect held
    // from the start.
    const float stale[4] = {9, 9, 9, 9};
    e->setVector(e->getParameterByName(0, "vMaterialEmmissive"), stale);
    e->setBool(e->getParameterByName(0, "b_projected_light"), true);

    ASSERT_TRUE(gDX9Device.beginFrame());
    const size_t depth = gDX9Device.renderStateDepth();
    EXPECT_EQ(m.begin(), 1u);
    EXPECT_TRUE(m.isBound());
    EXPECT_EQ(gDX9Device.currentMaterial(), &m);
    EXPECT_EQ(gDX9Device.currentEffect(), e);
    EXPECT_EQ(gDX9Device.renderStateDepth(), depth + 1);
    EXPECT_NE(gDX9Device.currentStateFlags() & GrRenderState::AlphaBlend, 0u);
    EXPECT_EQ(intOf("TexMainMinFilter"), 1);  // point without Filter
    EXPECT_EQ(intOf("TexMainMagFilter"), 1);
    EXPECT_EQ(intOf("TexMainAddressU"), 3);   // clamp
    EXPECT_EQ(intOf("TexMainAddressV"), 1);   // wrap
    EXPECT_EQ(vectorOf("vMaterialEmmissive"), (std::vector<float>{0, 0, 0, 0}));
    EXPECT_EQ(vectorOf("vMaterialDiffuse"), (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f}));
    EXPECT_FALSE(boolOf("b_projected_light")); // orthographic (identity) projection
    m.end();
    EXPECT_EQ(gDX9Device.renderStateDepth(), depth);
    EXPECT_EQ(gDX9Device.currentEffect(), nullptr);
    EXPECT_TRUE(m.isBound()); // until the next material begins

    Matrix44 perspective{};
    perspective.m[0][0] = perspective.m[1][1] = perspective.m[2][2] = 1.0f;
    // m[2][3] = 1 with m[3][3] = 0 makes w follow the depth, which is what a perspective
    // projection does. The light set above has not changed; the projection decides between off and
    // on here.
    perspective.m[2][3] = 1.0f;
    gDX9Device.setMatrix(DX9Device::kProjection, perspective);
    DX9StdMaterial other;
    EXPECT_EQ(other.begin(), 1u);
    EXPECT_TRUE(boolOf("b_projected_light"));
    EXPECT_FALSE(m.isBound());
    EXPECT_TRUE(other.isBound());
    EXPECT_EQ(intOf("TexMainMinFilter"), 1); // slots without a texture keep their samplers
    other.end();

    {
        DX9StdMaterial bound;
        // The device keeps a pointer to the current material after end, so destroying the material
        // has to clear it, or the device would point to a dead object.
        bound.begin();
        bound.end();
        EXPECT_EQ(gDX9Device.currentMaterial(), &bound);
    }
    EXPECT_EQ(gDX9Device.currentMaterial(), nullptr); // destroyed while bound
}

TEST_F(StdMaterialDeviceTest, TexCoordOffsetGoesOnlyUnderTextureAnimation)
{
    loadShared();
    Effect* e = gStdMaterialLib.effect();
    const float stale[4] = {0.5f, 0.5f, 0, 0};
    e->setVector(e->getParameterByName(0, "vTC0Offset"), stale);
    DX9StdMaterial m;
    m.setFeatureFlags(F::Tex);
    static_cast<SimpleUVAnimator*>(m.addUVAnimator(0))->init(1.0f, 0.0f, 0.0f, 0.25f, 0.0f);
    m.findUVAnimator(0)->update(0.0f);
    ASSERT_TRUE(gDX9Device.beginFrame());
    m.begin();
    m.end();
    EXPECT_EQ(m.getUOffset(), 0.25f); // applied to the material
    EXPECT_EQ(vectorOf("vTC0Offset")[0], 0.5f); // but not sent
    m.setFeatureFlags(F::Tex | F::TextureAnimation);
    // The animator moved the material's offset in the first run as well. The feature flag decides
    // just whether the offset is sent to the effect.
    m.begin();
    m.end();
    EXPECT_EQ(vectorOf("vTC0Offset")[0], 0.25f);
}

TEST_F(StdMaterialDeviceTest, AMaterialWithoutLightingSendsNoEyeDirection)
{
    loadShared();
    GrView view;
    aimAtWall(view);
    ASSERT_TRUE(gDX9Device.setView(&view));
    Effect* e = gStdMaterialLib.effect();
    const float marker[4] = {7, 7, 7, 7};
    // The marker must survive the unlit draw. Both materials go through the full begin, pass, draw
    // and end, so a write at whichever of these steps would be noticed.
    e->setVector(e->getParameterByName(0, "vEyeDir"), marker);
    const float v[3][3] = {{-1, -1, 0.5f}, {0, 1, 0.5f}, {1, -1, 0.5f}};

    ASSERT_TRUE(gDX9Device.beginFrame());
    DX9StdMaterial unlit;
    unlit.begin();
    unlit.beginPass(0);
    gDX9Device.drawUP(kPrimTriangleList, 1, 0x2, v, 12);
    unlit.endPass();
    unlit.end();
    EXPECT_EQ(vectorOf("vEyeDir")[0], 7.0f);

    DX9StdMaterial lit;
    lit.setFeatureFlags(F::Lighting);
    lit.begin();
    lit.beginPass(0);
    const float n[3][6] = {{-1, -1, 0.5f, 0, 0, -1}, {0, 1, 0.5f, 0, 0, -1}, {1, -1, 0.5f, 0, 0, -1}};
    gDX9Device.drawUP(kPrimTriangleList, 1, 0x12, n, 24);
    lit.endPass();
    lit.end();
    EXPECT_NEAR(vectorOf("vEyeDir")[1], 1.0f, 1e-5f); // looking along +y
    gDX9Device.endFrame();
    gDX9Device.setView(nullptr);
    view.deactivate();
}

// ---------------------------------------------------------------------------
// Pixels

TEST_F(StdMaterialDeviceTest, TheSecondOutputHoldsTheDistanceFromTheEyeInWorldUnits)
{
    loadShared();
    GrView view;
    aimAtWall(view);
    ASSERT_TRUE(gDX9Device.setView(&view));
    // The extra target takes the effect's second output. It is R32F, so the distance is stored as
    // a plain float and not squeezed into 0 to 1.
    DX9TargetSlot& slot = gDX9Device.extraTarget(0);
    DX9Surface* depth = slot.create(1, Format::R32F);
    ASSERT_NE(depth, nullptr);

    // A wall through the origin, facing the eye, covering the screen; the world
    // transform scales it by 2 about the origin, which leaves the wall where it is.
    const float wall[6][3] = {{-10, 0, -10}, {-10, 0, 10}, {10, 0, 10}, {-10, 0, -10}, {10, 0, 10}, {10, 0, -10}};
    XForm3 scale;
    scale.setIdentity();
    // With a scale of 2 the eye is 5 from the wall in the object's own coordinates and 10 in the
    // world, so a shader that left out the scale would give about 5 at the centre.
    scale.scale(2.0f);
    ASSERT_TRUE(gDX9Device.beginFrame());
    const Rect whole{0, 0, kWidth, kHeight};
    gDX9Device.clear(&whole, clearFlags::Target | clearFlags::ZBuffer, 0xFF000000u, 1.0f, 0);
    gDX9Device.pushTransform(scale, 0, 2.0f);
    DX9StdMaterial m;
    m.renderState.flagMask |= GrRenderState::kCullFlags;
    m.renderState.stateFlags |= GrRenderState::CullNone;
    m.begin();
    m.beginPass(0);
    EXPECT_EQ(gDX9Device.drawUP(kPrimTriangleList, 2, 0x2, wall, 12), Result::Ok);
    m.endPass();
    m.end();
    gDX9Device.popTransform();
    ASSERT_TRUE(gDX9Device.endFrame());

    Device& d = *gDX9Device.d3dDevice();
    Ref<Surface> copy;
    // An ordinary render target cannot be locked, so the contents are copied to one created as
    // lockable, of the same size and format, and read from there.
    ASSERT_EQ(d.createRenderTarget(kWidth, kHeight, Format::R32F, MultisampleType::None, 0, true, copy), Result::Ok);
    ASSERT_EQ(d.stretchRect(depth->surface.get(), nullptr, copy.get(), nullptr, TextureFilter::Point), Result::Ok);
    LockedRect locked;
    ASSERT_EQ(copy->lockRect(locked, nullptr, lockFlags::ReadOnly), Result::Ok);
    auto at = [&locked](int x, int y) {
        float v = 0.0f;
        std::memcpy(&v, static_cast<uint8_t*>(locked.bits) + y * locked.pitch + x * 4, 4);
        return v;
    };
    const float centre = at(kWidth / 2, kHeight / 2);
    const float corner = at(0, 0);
    copy->unlockRect();
    EXPECT_NEAR(centre, 10.0f, 0.1f);
    // The wall faces the eye squarely, so its depth along the view axis is 10 at the corner too. A
    // corner value above 11 shows that the output is the distance along the ray.
    EXPECT_GT(corner, centre + 1.0f);
    slot.release();
    gDX9Device.setView(nullptr);
    view.deactivate();
}

// Fog counts the eye distance in world units. The left half of a wall 10 from the eye is
// drawn as it is, the right half as an object turned half round and scaled by 4: both
// halves fog alike, a quarter of the way (fog from 0 to 40).
TEST_F(StdMaterialDeviceTest, AScaledObjectFogsAsAnUnscaledOneAtTheSameEyeDistance)
{
    loadShared();
    GrView view;
    aimAtWall(view);
    ASSERT_TRUE(gDX9Device.setView(&view));

    DX9StdMaterial m;
    m.renderState.flagMask |= GrRenderState::kCullFlags | GrRenderState::kFogFlags;
    m.renderState.stateFlags |= GrRenderState::CullNone | GrRenderState::FogModeLinear;
    m.renderState.groupMask |= GrRenderState::GroupFogColor | GrRenderState::GroupFogStart | GrRenderState::GroupFogEnd;
    // Fog from 0 to 40 at a distance of 10 takes 10 / 40 = 0.25 of red: white keeps 0.75 x 255 =
    // 191 = 0xBF in green and blue, and red stays 0xFF. Counted in the scaled object's own units
    // the distance would be 2.5 and the share 1/16.
    m.renderState.FogColor = Color(1, 0, 0, 1);
    m.renderState.FogStart = 0.0f;
    m.renderState.FogEnd = 40.0f;
    const float left[6][3] = {{-10, 0, -10}, {-10, 0, 10}, {0, 0, 10}, {-10, 0, -10}, {0, 0, 10}, {0, 0, -10}};
    // The right half, x 0 to 10, in the turned and scaled object's own coordinates.
    const float right[6][3] = {{0, 0, 2.5f}, {0, 0, -2.5f}, {-2.5f, 0, -2.5f},
                               {0, 0, 2.5f}, {-2.5f, 0, -2.5f}, {-2.5f, 0, 2.5f}};
    XForm3 turnedAndScaled;
    turnedAndScaled.setIdentity();
    // Half a turn about y together with a scale of 4: the corner (-2.5, 0, -2.5) goes to (10, 0,
    // 10). The 4.0 given to pushTransform below is the same scale.
    turnedAndScaled.row[0] = Point3(-4, 0, 0);
    turnedAndScaled.row[1] = Point3(0, 4, 0);
    turnedAndScaled.row[2] = Point3(0, 0, -4);

    ASSERT_TRUE(gDX9Device.beginFrame());
    const Rect whole{0, 0, kWidth, kHeight};
    gDX9Device.clear(&whole, clearFlags::Target | clearFlags::ZBuffer, 0xFF000000u, 1.0f, 0);
    m.begin();
    m.beginPass(0);
    EXPECT_EQ(gDX9Device.drawUP(kPrimTriangleList, 2, 0x2, left, 12), Result::Ok);
    m.endPass();
    m.end();
    gDX9Device.pushTransform(turnedAndScaled, 0, 4.0f);
    m.begin();
    m.beginPass(0);
    EXPECT_EQ(gDX9Device.drawUP(kPrimTriangleList, 2, 0x2, right, 12), Result::Ok);
    m.endPass();
    m.end();
    gDX9Device.popTransform();
    ASSERT_TRUE(gDX9Device.endFrame());

    // Beside the centre, one pixel on either half: white fogged a quarter towards red.
    expectPixel(backBufferPixel(kWidth / 2 - 1, kHeight / 2), 0xFFBFBF);
    expectPixel(backBufferPixel(kWidth / 2, kHeight / 2), 0xFFBFBF);
    // Pixels the same distance off the centre on either side match.
    for (int dx : {4, 12, 24})
        expectPixel(backBufferPixel(kWidth / 2 + dx, kHeight / 2), backBufferPixel(kWidth / 2 - 1 - dx, kHeight / 2), 1);
    gDX9Device.setView(nullptr);
    view.deactivate();
}

// A lit wall with no lights and no ambient is black but where the projected light falls:
// the beam, narrower than the view, casts its image (green left, blue right), times the
// light's colour and the fall-off; the shadow map's right half holds a caster at half the
// wall's distance, which puts the right of the beam in shadow.
TEST_F(StdMaterialDeviceTest, TheProjectedLightLightsAWallWithItsImageOutsideItsShadow)
{
    loadShared();
    GrView view;
    aimAtWall(view);
    ASSERT_TRUE(gDX9Device.setView(&view));
    LightState dark;
    dark.ambient = Color(0, 0, 0, 1);
    gDX9Device.resetLightUpload();
    gDX9Device.setCurrentLightState(&dark);

    // The light sits at the eye with a beam of 0.5 rad, its matrix its view-projection
    // times the texture bias.
    GrView beam;
    beam.setViewport(GrViewport{0, 0, 512, 512, 0.0f, 1.0f});
    beam.setPerspective(0.5f, 1.0f, 30.0f, 1.0f);
    beam.lookAt(Point3(0, -10, 0), Point3(0, 0, 0), Point3(0, 0, 1));
    // Takes clip space to texture space: x from -1..1 becomes 0..1 and y does the same upside
    // down, because t grows downwards. Depth is multiplied by 0.998, which puts the wall a little
    // nearer to the light than it is. The translation sits in row 3, so vectors multiply from the
    // left and the bias comes second in the product.
    Matrix44 bias{};
    bias.m[0][0] = 0.5f;
    bias.m[1][1] = -0.5f;
    bias.m[2][2] = 0.998f;
    bias.m[3][0] = 0.5f;
    bias.m[3][1] = 0.5f;
    bias.m[3][3] = 1.0f;
    Matrix44 lightMatrix;
    mulMatrix44(beam.getViewProjection(), bias, lightMatrix);

    std::unique_ptr<DX9Texture> image(makeTexture(2, 2, {0xFF00FF00, 0xFF0000FF, 0xFF00FF00, 0xFF0000FF}));
    std::unique_ptr<DX9Texture> falloff(makeTexture(1, 1, {0xFF808080}));
    // 1 - z of a caster 5 from the light: z = 0.998 x 30 / 29 x (1 - 1 / 5) = 0.826.
    std::unique_ptr<DX9Texture> shadow(makeTexture(2, 1, {0xFF000000, 0xFF2C0000}));
    DX9ProjectedLight& light = gStdMaterialLib.projectedLight();
    // The projected light is global and outlives the textures. This guard is declared after them,
    // so it is destroyed first and takes them out of the light however the test ends.
    struct Release {
        DX9ProjectedLight& light;
        ~Release() { light.setTextures(nullptr, nullptr, nullptr); }
    } release{light};
    light.set(lightMatrix, Point3(0, 1, 0), 1.0f, 30.0f, Color(1, 1, 0.5f, 1));

    struct Vertex {
        float position[3], normal[3];
    };
    const Vertex wall[6] = {{{-10, 0, -10}, {0, -1, 0}}, {{-10, 0, 10}, {0, -1, 0}}, {{10, 0, 10}, {0, -1, 0}},
                            {{-10, 0, -10}, {0, -1, 0}}, {{10, 0, 10}, {0, -1, 0}},  {{10, 0, -10}, {0, -1, 0}}};
    DX9StdMaterial m;
    m.setFeatureFlags(F::Lighting);
    m.renderState.flagMask |= GrRenderState::kCullFlags;
    m.renderState.stateFlags |= GrRenderState::CullNone;
    const auto draw = [&] {
        ASSERT_TRUE(gDX9Device.beginFrame());
        const Rect whole{0, 0, kWidth, kHeight};
        gDX9Device.clear(&whole, clearFlags::Target | clearFlags::ZBuffer, 0xFF000000u, 1.0f, 0);
        m.begin();
        m.beginPass(0);
        EXPECT_EQ(gDX9Device.drawUP(kPrimTriangleList, 2, 0x12, wall, sizeof(Vertex)), Result::Ok);
        m.endPass();
        m.end();
        ASSERT_TRUE(gDX9Device.endFrame());
    };
    // The beam spans about pixels 21 to 43 across: 23 sees the image's left texel, 40 its
    // right one.
    light.setTextures(image.get(), nullptr, falloff.get());
    draw();
    // Left: green 1 x light 1 x fall-off 0.5 = 0x80. Right, on the next line: blue 1 x light 0.5 x
    // fall-off 0.5 = 0.25 = 0x40.
    expectPixel(backBufferPixel(23, kHeight / 2), 0x008000);
    expectPixel(backBufferPixel(40, kHeight / 2), 0x000040);
    expectPixel(backBufferPixel(4, kHeight / 2), 0x000000);  // outside the beam
    expectPixel(backBufferPixel(32, 2), 0x000000);

    // The shadow map holds 1 - z in red. The wall, 10 from the light, has z = 0.998 x 30 / 29 x (1
    // - 1 / 10) = 0.93. The left texel, 0, is a depth of 1, behind the wall, so pixel 23 stays
    // lit; the right one, 0x2C, is about 0.83, in front of it, so pixel 40 goes dark.
    light.setTextures(image.get(), shadow.get(), falloff.get());
    draw();
    expectPixel(backBufferPixel(23, kHeight / 2), 0x008000);
    expectPixel(backBufferPixel(40, kHeight / 2), 0x000000);  // in the caster's shadow

    light.disable();
    draw();
    expectPixel(backBufferPixel(23, kHeight / 2), 0x000000);
    gDX9Device.setCurrentLightState(nullptr);
    gDX9Device.setView(nullptr);
    view.deactivate();
}

TEST_F(StdMaterialDeviceTest, ATexturedQuadShowsItsTexels)
{
    loadShared();
    // 2 x 2: red, green / blue, white; point sampling puts one in each quarter.
    std::unique_ptr<DX9Texture> texture(makeTexture(2, 2, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF}));
    DX9StdMaterial m;
    m.setFeatureFlags(F::Tex);
    m.setTexture(_StdMaterial::TexMain, texture.get());
    // Without the Filter flag the sampler takes the nearest texel, so a quarter of the screen
    // shows one flat colour and the pixel in its middle is exact.
    m.setSamplerFlags(_StdMaterial::TexMain, 0);
    drawQuad(m);
    expectPixel(backBufferPixel(kWidth / 4, kHeight / 4), 0xFF0000);
    expectPixel(backBufferPixel(3 * kWidth / 4, kHeight / 4), 0x00FF00);
    expectPixel(backBufferPixel(kWidth / 4, 3 * kHeight / 4), 0x0000FF);
    expectPixel(backBufferPixel(3 * kWidth / 4, 3 * kHeight / 4), 0xFFFFFF);

    // The vertex colour modulates the texels.
    m.setFeatureFlags(F::Tex | F::VertexColor);
    // Over the white texel the vertex colour comes through unchanged; over the red one just its
    // red is left, 0x80.
    drawQuad(m, 0xFF808040);
    expectPixel(backBufferPixel(3 * kWidth / 4, 3 * kHeight / 4), 0x808040);
    expectPixel(backBufferPixel(kWidth / 4, kHeight / 4), 0x800000);

    // The material colour modulates too.
    m.setDiffuse(Color(0.5f, 1.0f, 1.0f, 1.0f));
    m.setFeatureFlags(F::Tex);
    drawQuad(m);
    expectPixel(backBufferPixel(3 * kWidth / 4, 3 * kHeight / 4), 0x80FFFF);
}

TEST_F(StdMaterialDeviceTest, AKeyWithoutATechniqueDrawsInTheMaterialColour)
{
    loadShared();
    std::unique_ptr<DX9Texture> texture(makeTexture(1, 1, {0xFF00FF00}));
    DX9StdMaterial m;
    m.setFeatureFlags(F::Tex | F::MaskTex | F::TextureAnimation); // none of ours: key 0
    ASSERT_EQ(m.getVertexComponents(), 0x102u);
    // The fallback technique does not show the texture. Had the green texel been used, the pixel
    // would not be the material's (0.25, 0.5, 1) = 0x4080FF.
    EXPECT_EQ(techniqueName(m.technique()), "T0");
    m.setTexture(_StdMaterial::TexMain, texture.get());
    m.setDiffuse(Color(0.25f, 0.5f, 1.0f, 1.0f));
    drawQuad(m);
    expectPixel(backBufferPixel(kWidth / 2, kHeight / 2), 0x4080FF);
}

TEST_F(StdMaterialDeviceTest, OneDirectionalLightGivesTheDocumentedShading)
{
    loadShared();
    ManagedLight sun;
    sun.desc.type = LightDesc::kDirectional;
    // The direction is the way the light travels and has length 1 (0.36 + 0.64). N.L is the
    // normal's dot product with the reversed direction: 0.8 for the normal (0, 0, -1), and -0.8,
    // which counts as 0, for (0, 0, 1).
    sun.desc.direction = Point3(0.0f, 0.6f, 0.8f);
    sun.desc.diffuse = Color(1.0f, 0.5f, 0.25f, 1.0f);
    LightState state;
    state.ambient = Color(0.1f, 0.1f, 0.1f, 1.0f);
    state.lights[0] = &sun;
    gDX9Device.setCurrentLightState(&state);
    gDX9Device.resetLightUpload();
    gDX9Device.setCurrentLightState(&state);

    DX9StdMaterial m;
    m.setFeatureFlags(F::Lighting);
    const float facing[3] = {0, 0, -1};
    drawQuad(m, 0xFFFFFFFF, facing);
    // ambient + N.L x colour: 0.1 + 0.8 x (1, 0.5, 0.25) = (0.9, 0.5, 0.3)
    expectPixel(backBufferPixel(kWidth / 2, kHeight / 2), 0xE6804D);

    const float away[3] = {0, 0, 1}; // facing away: the ambient alone
    drawQuad(m, 0xFFFFFFFF, away);
    expectPixel(backBufferPixel(kWidth / 2, kHeight / 2), 0x1A1A1A);
}

// Texels are given as 0xAARRGGBB; expected pixels as 0xRRGGBB.
TEST_F(StdMaterialDeviceTest, SecondaryTexturesBlendByTexVertexOrMaterialAlpha)
{
    loadShared();
    std::unique_ptr<DX9Texture> red(makeTexture(1, 1, {0xFFFF0000}));
    std::unique_ptr<DX9Texture> blue(makeTexture(1, 1, {0xFF0000FF}));
    std::unique_ptr<DX9Texture> blend(makeTexture(1, 1, {0xC0000000}));
    struct Case {
        uint32_t blendFlag;
        float materialAlpha;
        uint32_t vertex;
        uint32_t expected;
    };
    const Case cases[] = {
        {F::SecondaryBlendMaterialAlpha, 0.25f, 0xFFFFFFFF, 0xBF0040}, // mix by 0.25
        {F::SecondaryBlendVertexAlpha, 1.0f, 0x80FFFFFF, 0x7F0080},    // by 0x80
        {F::SecondaryBlendTex, 1.0f, 0xFFFFFFFF, 0x3F00C0},            // by 0xC0 from TexBlend
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blendFlag);
        DX9StdMaterial m;
        m.setFeatureFlags(F::Tex | F::SecondaryTex | c.blendFlag);
        // If the effect lacked this combination, the fallback would draw without the textures;
        // this check names the cause before the pixel does.
        ASSERT_EQ(techniqueName(m.technique()), "T" + hex(m.getFeatureFlags()));
        // The three textures are bound in each case, so the flag decides which alpha is used. The
        // result is red x (1 - a) + blue x a: for a = 0.25 that is 0xBF red and 0x40 blue.
        m.setTexture(_StdMaterial::TexMain, red.get());
        m.setTexture(_StdMaterial::TexSecondary, blue.get());
        m.setTexture(_StdMaterial::TexBlend, blend.get());
        m.setDiffuse(Color(1.0f, 1.0f, 1.0f, c.materialAlpha));
        drawQuad(m, c.vertex);
        expectPixel(backBufferPixel(kWidth / 2, kHeight / 2), c.expected);
    }
}

TEST_F(StdMaterialDeviceTest, ALightMapLightsFromTheSecondSet)
{
    loadShared();
    std::unique_ptr<DX9Texture> main(makeTexture(1, 1, {0xFFFFFF80}));
    std::unique_ptr<DX9Texture> lightMap(makeTexture(1, 1, {0xFF8040FF}));
    DX9StdMaterial m;
    m.setFeatureFlags(F::Tex | F::LightMap);
    // 0x202 is the position with two sets of texture coordinates, one for the main texture and one
    // for the light map. T101 is Tex (0x1) with LightMap (0x100).
    ASSERT_EQ(m.getVertexComponents(), 0x202u);
    ASSERT_EQ(techniqueName(m.technique()), "T101");
    m.setTexture(_StdMaterial::TexMain, main.get());
    m.setTexture(_StdMaterial::TexLightMap, lightMap.get());
    drawQuad(m);
    // (1, 1, 0.5) x (0.5, 0.25, 1)
    expectPixel(backBufferPixel(kWidth / 2, kHeight / 2), 0x804080);
}

// The eye at the origin looks along +z at the quad (normal -z): at its centre the ray
// reflects straight back, into the cube's -z face.
TEST_F(StdMaterialDeviceTest, ReflectionsAddTheCubeFaceTheEyeRayReflectsInto)
{
    loadShared();
    Ref<platform::gpu::CubeTexture> cube;
    ASSERT_EQ(gDX9Device.d3dDevice()->createCubeTexture(1, 1, 0, Format::A8R8G8B8, Pool::Managed, cube), Result::Ok);
    auto faces = std::make_unique<DX9CubeTexture>();
    faces->init(TextureDescription{}, std::move(cube));
    for (uint32_t face = 0; face < 6; ++face) {
        // Face 5 is -z, the one the centre ray must hit. The other five are red, so a wrong
        // reflection direction shows at once.
        const uint32_t texel = face == 5 ? 0xFF00FF00 : 0xFFFF0000;
        ASSERT_TRUE(faces->setFaceLevelData(0, face, &texel));
    }
    std::unique_ptr<DX9Texture> main(makeTexture(1, 1, {0x40202020}));
    std::unique_ptr<DX9Texture> gloss(makeTexture(1, 1, {0x80000000}));
    Effect* e = gStdMaterialLib.effect();
    const float eye[4] = {0, 0, 0, 1};
    e->setVector(e->getParameterByName(0, "vEyePos"), eye);
    struct Case {
        uint32_t features;
        uint32_t expected;
    };
    // The main texture's alpha, 0x40, is 0.25: green becomes 0x20 + 0.25 x 255 = 0x60. The gloss
    // texture's alpha, 0x80, halves full green to 0x80.
    const Case cases[] = {
        {F::ReflectionTex | F::ReflectionFull, 0x00FF00},
        {F::Tex | F::ReflectionTex | F::ReflectionMainIntensity, 0x206020}, // 0x20 + 0.25 x green
        {F::ReflectionTex | F::ReflectionGlossIntensity, 0x008000},         // half from the gloss alpha
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.features);
        DX9StdMaterial m;
        m.setFeatureFlags(c.features);
        ASSERT_EQ(techniqueName(m.technique()), "T" + hex(m.getFeatureFlags()));
        // Without Tex the material colour is black, so the reflection is all that reaches the
        // pixel. With Tex it is white, so the main texel comes through unchanged and the
        // reflection adds to it.
        m.setDiffuse(Color(c.features & F::Tex ? 1.0f : 0.0f, c.features & F::Tex ? 1.0f : 0.0f,
                           c.features & F::Tex ? 1.0f : 0.0f, 1.0f));
        m.setTexture(_StdMaterial::TexMain, main.get());
        m.setTexture(_StdMaterial::TexReflection, faces.get());
        m.setTexture(_StdMaterial::TexGloss, gloss.get());
        drawQuad(m);
        expectPixel(backBufferPixel(kWidth / 2, kHeight / 2), c.expected);
    }
}

// A light along the view ray: N.L = N.H = 1, so the specular term is the light's colour,
// times the gloss map's colour.
TEST_F(StdMaterialDeviceTest, AGlossMapScalesTheSpecularTerm)
{
    loadShared();
    ManagedLight sun;
    sun.desc.type = LightDesc::kDirectional;
    sun.desc.direction = Point3(0.0f, 0.0f, 1.0f);
    sun.desc.diffuse = Color(1.0f, 0.5f, 0.25f, 1.0f);
    LightState state;
    state.lights[0] = &sun;
    gDX9Device.resetLightUpload();
    gDX9Device.setCurrentLightState(&state);
    Effect* e = gStdMaterialLib.effect();
    const float eye[4] = {0, 0, 0, 1};
    e->setVector(e->getParameterByName(0, "vEyePos"), eye);
    std::unique_ptr<DX9Texture> gloss(makeTexture(1, 1, {0xFF80FFFF}));

    DX9StdMaterial m;
    m.setFeatureFlags(F::Lighting | F::SpecularLighting | F::SpecularGlossMap);
    ASSERT_EQ(techniqueName(m.technique()), "TC020");
    // A black material colour takes the diffuse term away and leaves the specular one: light (1,
    // 0.5, 0.25) x gloss (0.5, 1, 1) = (0.5, 0.5, 0.25) = 0x808040.
    m.setDiffuse(Color(0.0f, 0.0f, 0.0f, 1.0f));
    m.setTexture(_StdMaterial::TexGloss, gloss.get());
    drawQuad(m);
    expectPixel(backBufferPixel(kWidth / 2, kHeight / 2), 0x808040);

    m.setFeatureFlags(F::Lighting | F::SpecularLighting); // the whole light colour
    drawQuad(m);
    expectPixel(backBufferPixel(kWidth / 2, kHeight / 2), 0xFF8040);
}

// The bump map's x turns the normal towards S = T x N (+x here, where s grows), its y
// towards the tangent T = dP/dt (-y). A light that the turned normal faces lights fully;
// the flat normal sees it at 0.8.
TEST_F(StdMaterialDeviceTest, ABumpMapTurnsTheNormalInTheTangentFrame)
{
    loadShared();
    struct Case {
        const char* what;
        uint32_t bumpTexel;
        Point3 lightTravel; // the light's direction
        uint32_t expected;
    };
    // A texel channel c stands for 2c / 255 - 1. 0xCC80E6 is thus about (0.6, 0, 0.8), and with S
    // = +x and N = -z the normal is (0.6, 0, -0.8). Light travelling along (-0.6, 0, 0.8) meets it
    // head on, N.L = 1. From the other side N.L = -0.36 + 0.64 = 0.28, and 0.28 x 255 = 71 = 0x47.
    // For +t the normal is (0, -0.6, -0.8).
    const Case cases[] = {
        {"towards +s", 0xFFCC80E6, Point3(-0.6f, 0.0f, 0.8f), 0xFF8040},
        {"towards +t", 0xFF80CCE6, Point3(0.0f, 0.6f, 0.8f), 0xFF8040},
        {"flat", 0xFF8080FF, Point3(-0.6f, 0.0f, 0.8f), 0xCC6633},
        {"towards +s, lit from -s", 0xFFCC80E6, Point3(0.6f, 0.0f, 0.8f), 0x472412},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ManagedLight sun;
        sun.desc.type = LightDesc::kDirectional;
        sun.desc.direction = c.lightTravel;
        sun.desc.diffuse = Color(1.0f, 0.5f, 0.25f, 1.0f);
        LightState state;
        state.lights[0] = &sun;
        gDX9Device.resetLightUpload();
        gDX9Device.setCurrentLightState(&state);
        std::unique_ptr<DX9Texture> bump(makeTexture(1, 1, {c.bumpTexel}));
        DX9StdMaterial m;
        m.setFeatureFlags(F::Lighting | F::BumpMap);
        ASSERT_EQ(m.getVertexComponents(), 0x10102u);
        ASSERT_EQ(techniqueName(m.technique()), "T2020");
        m.setTexture(_StdMaterial::TexBump, bump.get());
        drawQuad(m);
        // A tolerance of 3 instead of 2, since the normal itself is rounded to 8 bits a channel.
        expectPixel(backBufferPixel(kWidth / 2, kHeight / 2), c.expected, 3);
        // The light and its state are made anew in each turn of the loop, so the device must not
        // keep a pointer to them past its end.
        gDX9Device.setCurrentLightState(nullptr);
    }
}

// The library empties its texture parameters before a reset: a render target left in
// the effect would keep the reset from succeeding.
TEST_F(StdMaterialDeviceTest, AResetAfterDrawingARenderTargetTextureSucceeds)
{
    loadShared();
    // Direct3D 9 cannot reset a device while a texture in the default pool is still alive; managed
    // ones may stay. That makes this texture the probe: a single reference left somewhere makes
    // the reset fail.
    auto target = std::unique_ptr<DX9Texture>(makeTexture(4, 4, {}, usage::RenderTarget, Pool::Default));
    {
        // The material has the texture set, so it is destroyed before the reset, which leaves the
        // effect's parameter as the holder under test.
        DX9StdMaterial m;
        m.setFeatureFlags(F::Tex);
        m.setTexture(_StdMaterial::TexMain, target.get());
        drawQuad(m);
    }
    target.reset(); // its owner releases it, as lost callbacks do
    EXPECT_TRUE(gDX9Device.reset());
    EXPECT_TRUE(gDX9Device.isReady());
}

// ---------------------------------------------------------------------------
// Level copies and sizes

TEST_F(StdMaterialDeviceTest, LevelCopiesMoveTheLevelsRowsAtTheLockedPitch)
{
    struct Case {
        Format format;
        uint32_t width, height, level;
        uint32_t rows, pitch;
    };
    // Level 3 of 64 x 16 is 8 x 2 pixels of 4 bytes, two rows of 32. Compressed formats count in
    // blocks of 4 x 4 pixels, 8 bytes for Dxt1 and 16 for Dxt5: 16 x 16 in Dxt1 is four rows of 4
    // x 8 = 32 bytes.
    const Case cases[] = {
        {Format::A8R8G8B8, 64, 16, 3, 2, 32},  // 8 x 2
        {Format::A8R8G8B8, 64, 16, 5, 1, 8},   // 2 x 1 (0 rows counts as 1)
        {Format::Dxt1, 16, 16, 0, 4, 32},      // four block rows of four blocks
        {Format::Dxt5, 16, 16, 2, 1, 16},      // a 4 x 4 level is one block
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " level " << c.level);
        Ref<platform::gpu::Texture> t;
        ASSERT_EQ(gDX9Device.d3dDevice()->createTexture(c.width, c.height, 0, 0, c.format, Pool::Managed, t),
                  Result::Ok);
        DX9Texture texture;
        texture.init(TextureDescription{}, t);
        // Exactly rows x pitch bytes: a copy of more would read past them (ASan).
        std::vector<uint8_t> data(c.rows * c.pitch);
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<uint8_t>(i * 7 + 1);
        ASSERT_TRUE(texture.setLevelData(c.level, data.data()));
        LockedRect locked;
        ASSERT_EQ(t->lockRect(c.level, locked, nullptr, lockFlags::ReadOnly), Result::Ok);
        // Comparing the level as one run of bytes, as the next line does, is valid because the
        // pitch has no padding.
        EXPECT_EQ(static_cast<uint32_t>(locked.pitch), c.pitch);
        EXPECT_EQ(std::memcmp(locked.bits, data.data(), data.size()), 0);
        t->unlockRect(c.level);
        texture.unlinkDynamic();
    }
}

TEST_F(StdMaterialDeviceTest, CubeLevelsCountWholeBlocksAndCopyByFace)
{
    struct Case {
        Format format;
        uint32_t edge, level, size;
    };
    // Sizes are per face: 4 x 4 x 4 = 64 bytes, and 2 x 2 x 4 = 16 one level down; Dxt5 with edge
    // 8 is 2 x 2 blocks of 16. R5G6B5 gives 0 although its level is not empty, so a caller must
    // allow for a format that has no size here.
    const Case cases[] = {
        {Format::A8R8G8B8, 4, 0, 64}, {Format::A8R8G8B8, 4, 1, 16},
        {Format::Dxt1, 2, 0, 8},      // one block, not 2 x 2 / 2
        {Format::Dxt5, 8, 0, 64},     {Format::R5G6B5, 4, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<uint32_t>(c.format) << " edge " << c.edge);
        Ref<platform::gpu::CubeTexture> t;
        ASSERT_EQ(gDX9Device.d3dDevice()->createCubeTexture(c.edge, 0, 0, c.format, Pool::Managed, t), Result::Ok);
        DX9CubeTexture cube;
        cube.init(TextureDescription{}, t);
        EXPECT_EQ(cube.getLevelSize(c.level), c.size);
        EXPECT_EQ(cube.getWidth(), c.edge);
        EXPECT_EQ(cube.getHeight(), c.edge);
        cube.unlinkDynamic();
    }

    Ref<platform::gpu::CubeTexture> t;
    ASSERT_EQ(gDX9Device.d3dDevice()->createCubeTexture(4, 1, 0, Format::A8R8G8B8, Pool::Managed, t), Result::Ok);
    DX9CubeTexture cube;
    TextureDescription d;
    d.width = 4;
    d.height = 77; // a cube's height is its edge
    cube.init(d, t);
    EXPECT_EQ(cube.getHeight(), 4u);
    EXPECT_EQ(cube.getMipLevels(), 1u);
    std::vector<uint8_t> in(64), out(64, 0);
    // The bytes run from 200 down to 137, so none is 0 and a buffer left at its zeros cannot
    // match.
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<uint8_t>(200 - i);
    ASSERT_TRUE(cube.setFaceLevelData(0, 3, in.data()));
    ASSERT_TRUE(cube.getFaceLevelData(0, 3, out.data()));
    EXPECT_EQ(in, out);
    ASSERT_TRUE(cube.getFaceLevelData(0, 2, out.data()));
    EXPECT_NE(in, out); // another face
    // Faces run from 0 to 5; 6 is refused.
    EXPECT_FALSE(cube.setFaceLevelData(0, 6, in.data()));
    Ref<Surface> surface;
    EXPECT_TRUE(cube.getFaceSurface(0, 5, surface));
    EXPECT_TRUE(surface);
    cube.unlinkDynamic();
}

TEST_F(StdMaterialDeviceTest, ADescriptionOfSizeZeroTakesTheFilesSize)
{
    const std::string png = testsupport::writePng(8, 4, testsupport::solidRgba(8, 4, 0xFF8040FF));
    testsupport::BundleWriter writer;
    writer.addType("TestTexture", 1);
    // A width, height and level count of 0 take the values from the file: 8 x 4 gives four levels,
    // 8 x 4, 4 x 2, 2 x 1 and 1 x 1. The second resource names 16 x 16 and two levels for the same
    // image and keeps them.
    writer.addResource(0x20, "TestTexture", texturetest::testTextureImage(0, 0, 0, 0x01, 0, png));
    writer.addResource(0x21, "TestTexture", texturetest::testTextureImage(21, 16, 16, 0, 2, png));
    testsupport::RomBundle bundle(writer.build());
    ASSERT_TRUE(bundle);

    ResourceRef ref;
    ASSERT_TRUE(gResourceManager.getResource(0x20, ref));
    ::Texture* t = asTexture(ref);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->getWidth(), 8u);
    EXPECT_EQ(t->getHeight(), 4u);
    EXPECT_EQ(t->getMipLevels(), 4u); // a full chain
    EXPECT_EQ(t->getFormat(), static_cast<uint32_t>(Format::A8R8G8B8));
    EXPECT_EQ(t->getUScale(), 4.0f);

    ASSERT_TRUE(gResourceManager.getResource(0x21, ref)); // named values stay
    // The ref now holds the second texture, so the pointer has to be fetched again; the old one
    // belonged to the first.
    t = asTexture(ref);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->getWidth(), 16u);
    EXPECT_EQ(t->getMipLevels(), 2u);
    EXPECT_EQ(t->getUScale(), 1.0f);
    ref.release();
}

} // namespace
