/*
 * Exercises the character shader on a graphics device: its handles are bound at initialisation,
 * its first technique draws the diffuse colour, and initialisation fails without its effect. A
 * test first mounts a bundle built in memory, which also loads the device's shared resources, and
 * only then initialises the game graphics. The fixture opens the device beforehand and releases
 * graphics, shared resources and bundle in that order afterwards.
 */
#include "game/CharacterShader.h"

#include "graphics/GrResourceTypes.h"
#include "graphics/dx9/DX9Device.h"
#include "platform/gpu/Effect.h"
#include "tests/graphics/dx9/DX9DeviceTestSupport.h"
#include "tests/support/BundleWriter.h"
#include "tests/support/DataFiles.h"
#include "tests/support/RomBundle.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using dx9test::DeviceTest;

// The shared effects the device needs and, when asked, the character material of
// data/Shared/Shaders, under their "[SHARED]" names.
std::vector<uint8_t> shaderBundle(bool character)
{
    testsupport::BundleWriter writer;
    writer.addType("Shader", 1);
    const auto add = [&](uint32_t id, const char* name) {
        testsupport::BundleResource r;
        r.id = id;
        r.type = "Shader";
        r.parts.emplace_back().unpacked = testsupport::readDataFile(std::string("Shared/Shaders/") + name + ".fx");
        r.folder = "shaders";
        r.name = name;
        r.extension = "fx";
        writer.addResource(r);
    };
    // This effect goes into both kinds of bundle because mount asserts that the shared resources
    // load. Only the character material is optional, so a test can take away just that one.
    add(0x7003, "stdmaterial");
    if (character)
        add(0x7010, "CharMaterial");
    return writer.build();
}

// Mounting is left to the test bodies, since the content of the bundle is what differs between
// them.
class CharacterShaderDeviceTest : public DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        provideGraphicsResourceTypes();
        open();
    }
    void TearDown() override
    {
        // The game graphics go first, while the device and the mounted bundle still exist. The
        // bundle is dropped only after the shared resources have been released.
        releaseGameGraphics();
        gDX9Device.setCurrentEffect(nullptr);
        // A failed assertion between beginFrame and endFrame leaves the test with the frame still
        // open, so it is closed here before the device goes away.
        if (gDX9Device.isInScene())
            gDX9Device.endFrame();
        gDX9Device.releaseSharedResources();
        bundle.reset();
        DeviceTest::TearDown();
    }
    void mount(bool character)
    {
        bundle = std::make_unique<testsupport::RomBundle>(shaderBundle(character));
        ASSERT_TRUE(*bundle);
        ASSERT_TRUE(gDX9Device.loadSharedResources());
    }

    // Declared before the bundle, so it is destroyed after it.
    testsupport::ResourceTestScope resources;
    std::unique_ptr<testsupport::RomBundle> bundle;
};

TEST_F(CharacterShaderDeviceTest, TheEffectsTechniquesSamplersAndColoursAreBound)
{
    mount(true);
    ASSERT_TRUE(initGameGraphics());
    ASSERT_NE(gCharacterShader, nullptr);
    platform::gpu::Effect* effect = gCharacterShader->effect();
    ASSERT_NE(effect, nullptr);
    for (int i = 0; i < CharacterShader::kTechniqueCount; ++i) {
        EXPECT_NE(gCharacterShader->technique(i), 0u) << i;
        // The stored handles must follow the effect's own order, so that one index means the same
        // technique in both.
        EXPECT_EQ(gCharacterShader->technique(i), effect->getTechnique(uint32_t(i))) << "by index: " << i;
    }
    for (int s = 0; s < CharacterShader::kSamplerCount; ++s) {
        const auto& sampler = gCharacterShader->sampler(CharacterShader::Sampler(s));
        EXPECT_NE(sampler.handle, 0u) << CharacterShader::kSamplerNames[s];
        EXPECT_EQ(sampler.state, 0u);
    }
    for (int v = 0; v < CharacterShader::kValueCount; ++v)
        EXPECT_NE(gCharacterShader->value(CharacterShader::Value(v)), 0u) << CharacterShader::kValueNames[v];
    EXPECT_FALSE(gCharacterShader->projectedLightOn);
    releaseGameGraphics();
    EXPECT_EQ(gCharacterShader, nullptr);
}

TEST_F(CharacterShaderDeviceTest, TechniqueZeroDrawsTheDiffuseColour)
{
    mount(true);
    ASSERT_TRUE(initGameGraphics());
    platform::gpu::Effect* effect = gCharacterShader->effect();
    // With identity view and projection here and an identity transform pushed below, the vertex
    // positions reach the rasteriser as clip space coordinates.
    Matrix44 identity{};
    for (int i = 0; i < 4; ++i)
        identity.m[i][i] = 1.0f;
    gDX9Device.setMatrix(DX9Device::kView, identity);
    gDX9Device.setMatrix(DX9Device::kProjection, identity);
    ASSERT_TRUE(gDX9Device.beginFrame());
    gDX9Device.clear(nullptr, platform::gpu::clearFlags::Target | platform::gpu::clearFlags::ZBuffer, 0xff000000,
                     1.0f, 0);
    gDX9Device.setCurrentEffect(effect);
    ASSERT_EQ(effect->setTechnique(gCharacterShader->technique(0)), platform::gpu::Result::Ok);
    const float red[4] = {1, 0, 0, 1};
    // Emissive and rim light are zeroed so that they add nothing to the red diffuse colour.
    const float none[4] = {0, 0, 0, 0};
    effect->setVector(gCharacterShader->value(CharacterShader::kDiffuse), red);
    effect->setVector(gCharacterShader->value(CharacterShader::kEmissive), none);
    effect->setVector(gCharacterShader->value(CharacterShader::kRimLight), none);
    uint32_t passes = 0;
    ASSERT_EQ(effect->begin(&passes, 0), platform::gpu::Result::Ok);
    ASSERT_GE(passes, 1u);
    ASSERT_EQ(effect->beginPass(0), platform::gpu::Result::Ok);
    XForm3 x;
    x.setIdentity();
    gDX9Device.pushTransform(x, 0, 1.0f);
    // One triangle over the whole target in clip space.
    const float v[3][3] = {{-1, -1, 0.5f}, {3, -1, 0.5f}, {-1, 3, 0.5f}};
    // The long edge follows x + y = 2 and just touches the corner (1, 1), which is how a single
    // triangle covers the target. The stride of 12 bytes is three floats a vertex.
    EXPECT_EQ(gDX9Device.drawUP(kPrimTriangleList, 1, 0x2, v, 12), platform::gpu::Result::Ok);
    effect->endPass();
    effect->end();
    gDX9Device.popTransform();
    gDX9Device.setCurrentEffect(nullptr);
    ASSERT_TRUE(gDX9Device.endFrame());
    // Read after the frame has ended. Red sits in bits 16 to 23, green in 8 to 15 and blue in 0 to
    // 7. The clear colour is black, so a draw that did nothing would fail on red.
    const uint32_t pixel = backBufferPixel(kWidth / 2, kHeight / 2);
    EXPECT_EQ((pixel >> 16) & 0xFF, 255u) << std::hex << pixel;
    EXPECT_EQ((pixel >> 8) & 0xFF, 0u) << std::hex << pixel;
    EXPECT_EQ(pixel & 0xFF, 0u) << std::hex << pixel;
}

TEST_F(CharacterShaderDeviceTest, WithoutTheEffectThereIsNoShader)
{
    mount(false);
    // The mount itself succeeds with stdmaterial alone, which leaves the absent character material
    // as the reason for the failure.
    EXPECT_FALSE(initGameGraphics());
    EXPECT_EQ(gCharacterShader, nullptr);
}

} // namespace
