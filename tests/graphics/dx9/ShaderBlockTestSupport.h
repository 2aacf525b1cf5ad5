// A bundle of two effects and two textures for the parameter-block and shader-material
// tests, mounted on an open device.
#pragma once

#include "Framework/ResourceManager.h"
#include "graphics/GrResourceTypes.h"
#include "graphics/Texture.h"
#include "graphics/dx9/DX9Shader.h"
#include "graphics/dx9/DX9ShaderParmBlock.h"
#include "tests/graphics/TextureTestKind.h"
#include "tests/graphics/dx9/DX9DeviceTestSupport.h"
#include "tests/support/RomBundle.h"
#include "tests/support/ShaderParmBlockFixtures.h"
#include "tests/support/ShaderParmBlockWriter.h"

#include <memory>

namespace shaderblocktest {

using namespace dx9test;
using testsupport::ParmBlockImage;
using testsupport::ParmRecord;

// Gives each test a device with two shaders and two textures already loaded, and helpers that
// compare what a parameter block was given with what an effect ends up holding. The ids below are
// the ones SetUp fetches from the fixture bundle. A test feeds a block through readInto, then
// reads the effect back by parameter name with effectFloat or effectTexture. TearDown lets go in a
// fixed order: device bindings, resource references, bundle, device, and last the resource scope.
constexpr uint32_t kShaderA = testsupport::kParmShaderA;
constexpr uint32_t kShaderB = testsupport::kParmShaderB;
constexpr uint32_t kTexture1 = testsupport::kParmTexture1;
constexpr uint32_t kTexture2 = testsupport::kParmTexture2;
using testsupport::longParmName;

class BlockTest : public DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        provideGraphicsResourceTypes();
        gResourceTypeRegistry.addType(texturetest::gTestTextureKind);
        // The device is opened and the resource types are registered before the first resource is
        // fetched.
        open();
        bundle_ = std::make_unique<testsupport::RomBundle>(testsupport::parmBlockBundle());
        ASSERT_TRUE(*bundle_);
        ASSERT_TRUE(gResourceManager.getResource(kShaderA, shaderA));
        ASSERT_TRUE(gResourceManager.getResource(kShaderB, shaderB));
        ASSERT_TRUE(gResourceManager.getResource(kTexture1, texture1));
        ASSERT_TRUE(gResourceManager.getResource(kTexture2, texture2));
    }
    void TearDown() override
    {
        // The current effect and material are unbound first, so the device no longer refers to
        // them when the references below are released.
        gDX9Device.setCurrentEffect(nullptr);
        gDX9Device.unbindCurrentMaterial();
        while (gDX9Device.renderStateDepth() > 1)
            gDX9Device.popRenderState();
        texture1.release();
        texture2.release();
        shaderA.release();
        shaderB.release();
        bundle_.reset();
        DeviceTest::TearDown();
        // Flushes what the test and the shutdown (the target slots' textures) let go of.
        resources_.reset();
    }

    // The pointer is borrowed from the loaded shader and holds only until TearDown releases
    // shaderA.
    platform::gpu::Effect* effectA() const { return shaderA.as<DX9Shader>()->effect(); }
    platform::gpu::Effect* effectB() const { return shaderB.as<DX9Shader>()->effect(); }
    uint32_t handleA(const char* name) const { return shaderA.as<DX9Shader>()->getParameterHandle(name); }
    platform::gpu::BaseTexture* deviceTexture(const ResourceRef& t) const
    {
        return asTexture(t)->getDeviceTexture();
    }
    float effectFloat(platform::gpu::Effect* e, const char* name) const
    {
        // Starts at -1 so that a read which writes nothing does not return an indeterminate value.
        float v = -1.0f;
        EXPECT_EQ(e->getFloat(e->getParameterByName(0, name), v), platform::gpu::Result::Ok) << name;
        return v;
    }
    platform::gpu::BaseTexture* effectTexture(platform::gpu::Effect* e, const char* name) const
    {
        platform::gpu::Ref<platform::gpu::BaseTexture> t;
        EXPECT_EQ(e->getTexture(e->getParameterByName(0, name), t), platform::gpu::Result::Ok) << name;
        // The local reference ends here, so the caller gets a pointer it does not own. It is meant
        // for comparing with deviceTexture while something else keeps the texture alive.
        return t.get();
    }
    // Reads the image into the block between beginChanges and commit.
    int32_t readInto(ShaderParmBlockBase& block, const std::vector<uint8_t>& bytes)
    {
        block.beginChanges();
        // The result of read is kept and commit runs whatever it was, so the change bracket is
        // always closed before the test looks at the value.
        const int32_t used = block.read(bytes.data(), bytes.size());
        block.commit();
        return used;
    }

    ResourceRef shaderA, shaderB, texture1, texture2;

private:
    // Held by pointer so that TearDown can end the scope after the base class has shut down; a
    // plain member would last until the fixture is destroyed.
    std::unique_ptr<testsupport::ResourceTestScope> resources_ = std::make_unique<testsupport::ResourceTestScope>();
    std::unique_ptr<testsupport::RomBundle> bundle_;
};

} // namespace shaderblocktest
