// Shader materials made from their images by the "ShaderMaterial" kind, over the effects
// and textures of the parameter-block tests.
#include "tests/graphics/dx9/ShaderBlockTestSupport.h"
#include "graphics/dx9/DX9ShaderMaterial.h"
#include "tests/support/MaterialImageWriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace shaderblocktest;
using testsupport::Bytes;
using testsupport::ShaderMaterialSpec;

constexpr ResourceId kFirstMaterial = 0x300;

// A block of 18 bytes (shader A, fScale = 2.5) and a render state of 11 bytes (CullNone
// set, no colours or values): the group word sits after three bytes of padding, at 32.
ShaderMaterialSpec paddedSpec()
{
    ShaderMaterialSpec spec;
    ParmBlockImage block;
    block.shaderId = kShaderA;
    block.records = {ParmRecord::floatValue("fScale", 2.5f)};
    spec.parmBlock = testsupport::writeParmBlock(block);
    spec.renderState.flags = 2;
    spec.renderState.flagMask = 2;
    spec.renderGroups = 0x21;
    return spec;
}

// The block of every kind (texture 1 among them), a render state with a colour and a
// value, and groups 0x84.
ShaderMaterialSpec everyKindSpec()
{
    ShaderMaterialSpec spec;
    spec.parmBlock = testsupport::parmBlockFixture();
    spec.renderState.colors[1] = std::vector<float>{0.5f, 0.25f, 1.0f, 1.0f};
    spec.renderState.values[4] = 0.75f;
    spec.renderGroups = 0x84;
    return spec;
}

class ShaderMaterialResourceTest : public BlockTest {
protected:
    void SetUp() override
    {
        BlockTest::SetUp();
        writer.addType("ShaderMaterial", 4100);
    }
    void TearDown() override
    {
        materials.reset();
        BlockTest::TearDown();
    }
    ResourceId add(const Bytes& image)
    {
        const ResourceId id = kFirstMaterial + added_++;
        writer.addResource(id, "ShaderMaterial", image);
        return id;
    }
    void mount()
    {
        materials = std::make_unique<testsupport::RomBundle>(writer.build());
        ASSERT_TRUE(*materials);
    }
    DX9ShaderMaterial* get(ResourceId id, ResourceRef& ref)
    {
        if (!gResourceManager.getResource(id, ref))
            return nullptr;
        EXPECT_EQ(ref->getType(), &gRTShaderMaterial);
        return ref.as<DX9ShaderMaterial>();
    }

    testsupport::BundleWriter writer;
    std::unique_ptr<testsupport::RomBundle> materials;

private:
    uint32_t added_ = 0;
};

TEST_F(ShaderMaterialResourceTest, TheWriterPadsToTheGroupWordsBoundary)
{
    const Bytes image = testsupport::shaderMaterialImage(paddedSpec());
    ASSERT_EQ(image.size(), 36u);
    EXPECT_EQ(testsupport::readU32(image, 32), 0x21u);
    EXPECT_EQ(image[29], 0);
    EXPECT_EQ(image[30], 0);
    EXPECT_EQ(image[31], 0);
}

TEST_F(ShaderMaterialResourceTest, AnImageGivesItsBlockRenderStateAndGroups)
{
    const ResourceId padded = add(testsupport::shaderMaterialImage(paddedSpec()));
    const ResourceId everyKind = add(testsupport::shaderMaterialImage(everyKindSpec()));
    mount();
    {
        ResourceRef ref;
        DX9ShaderMaterial* m = get(padded, ref);
        ASSERT_TRUE(m);
        EXPECT_TRUE(m->isShaderMaterial());
        EXPECT_EQ(m->shader(), shaderA.get());
        ASSERT_NE(m->parmBlock(), nullptr);
        EXPECT_EQ(m->parmBlock()->getCount(), 1u);
        EXPECT_EQ(m->parmBlock()->getFloat(handleA("fScale")), 2.5f);
        EXPECT_EQ(m->technique(), effectA()->getTechnique(0));
        EXPECT_EQ(m->renderState.stateFlags, 2u);
        EXPECT_EQ(m->renderState.flagMask, 2u);
        EXPECT_EQ(m->renderGroups, 0x21u);
    }
    ResourceRef ref;
    DX9ShaderMaterial* m = get(everyKind, ref);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->parmBlock()->getCount(), 6u);
    EXPECT_TRUE(m->referencesResource(texture1.get()));
    EXPECT_EQ(m->renderState.FinalMultiply.g, 0.25f);
    EXPECT_EQ(m->renderState.BloomValue, 0.75f);
    EXPECT_EQ(m->renderState.groupMask, (1u << 1) | (1u << 7));
    EXPECT_EQ(m->renderGroups, 0x84u);
}

// Cut anywhere after the block: the material loads; the group word that does not fit
// whole keeps all groups.
TEST_F(ShaderMaterialResourceTest, AGroupWordPastTheEndKeepsAllGroups)
{
    const Bytes whole = testsupport::shaderMaterialImage(paddedSpec());
    std::vector<ResourceId> ids;
    for (size_t cut = 18; cut < whole.size(); ++cut)
        ids.push_back(add(Bytes(whole.begin(), whole.begin() + long(cut))));
    mount();
    for (size_t i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "cut at " << 18 + i);
        ResourceRef ref;
        DX9ShaderMaterial* m = get(ids[i], ref);
        ASSERT_TRUE(m);
        EXPECT_EQ(m->renderGroups, 0xFFFFFFFFu);
        EXPECT_EQ(m->parmBlock()->getCount(), 1u);
    }
}

// A block that does not read fails the entry and is destroyed: what it had loaded (the
// shader, a texture) is let go again.
TEST_F(ShaderMaterialResourceTest, AMaterialWhoseBlockFailsIsNullAndTheBlockIsDestroyed)
{
    ParmBlockImage textureThenUnknown;
    textureThenUnknown.shaderId = kShaderB;
    textureThenUnknown.records = {ParmRecord::texture("TexMain", kTexture2), ParmRecord::floatValue("fMissing", 1)};
    ParmBlockImage noShader;
    noShader.shaderId = kTexture1;
    ParmBlockImage cutValue;
    cutValue.shaderId = kShaderB;
    cutValue.records = {ParmRecord::vector("vTint", 1, 2, 3, 4)};
    Bytes cut = testsupport::writeParmBlock(cutValue);
    cut.resize(cut.size() - 12);
    const Bytes malformed[] = {
        testsupport::writeParmBlock(textureThenUnknown),
        testsupport::writeParmBlock(noShader),
        cut,
        Bytes{0x00, 0x71, 0x00},
    };
    std::vector<ResourceId> ids;
    for (const Bytes& image : malformed) // the block is the whole image: nothing behind it to read on into
        ids.push_back(add(image));
    mount();
    texture2.release();
    shaderB.release();
    for (size_t i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE(i);
        ResourceRef ref;
        EXPECT_FALSE(gResourceManager.getResource(ids[i], ref));
        ASSERT_NE(gResourceManager.findResource(kShaderB), nullptr);
        EXPECT_FALSE(gResourceManager.findResource(kShaderB)->isReferenced());
        ASSERT_NE(gResourceManager.findResource(kTexture2), nullptr);
        EXPECT_FALSE(gResourceManager.findResource(kTexture2)->isReferenced());
    }
}

// The fuzz corpus in fuzz/corpus/ShaderMaterial is written by this test when
// SHADER_MATERIAL_FUZZ_SEED_DIR names that folder: each parameter-block seed as a
// material image, and the padded image.
TEST_F(ShaderMaterialResourceTest, FuzzSeedsLoadAsExpected)
{
    std::vector<std::pair<std::string, Bytes>> seeds;
    for (const auto& [name, block] : testsupport::parmBlockSeeds()) {
        ShaderMaterialSpec spec = everyKindSpec();
        spec.parmBlock = block;
        seeds.emplace_back(name, testsupport::shaderMaterialImage(spec));
    }
    seeds.emplace_back("padded", testsupport::shaderMaterialImage(paddedSpec()));
    std::vector<ResourceId> ids;
    for (const auto& seed : seeds)
        ids.push_back(add(seed.second));
    mount();
    const char* folder = std::getenv("SHADER_MATERIAL_FUZZ_SEED_DIR");
    for (size_t i = 0; i < seeds.size(); ++i) {
        const std::string& name = seeds[i].first;
        SCOPED_TRACE(name);
        // The render state behind a cut block is read as the block's rest: only the whole
        // blocks and the unresolvable name have a fixed outcome.
        ResourceRef ref;
        const bool loaded = gResourceManager.getResource(ids[i], ref);
        if (name == "missing_name") {
            EXPECT_FALSE(loaded);
        } else if (name != "cut_in_a_value" && name != "four_bytes" && name != "unknown_kind") {
            EXPECT_TRUE(loaded);
        }
        if (folder) {
            std::ofstream out(std::string(folder) + "/" + name, std::ios::binary);
            out.write(reinterpret_cast<const char*>(seeds[i].second.data()), std::streamsize(seeds[i].second.size()));
            EXPECT_TRUE(out.good());
        }
    }
}

} // namespace
