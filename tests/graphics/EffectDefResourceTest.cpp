// "WispenFile" entries on the headless device: the private particle material, the mesh of
// draw kind 4, the dependencies held while the definition lives, and failing entries.
#include "Framework/ResourceManager.h"
#include "graphics/EffectDef.h"
#include "graphics/GrResourceTypes.h"
#include "graphics/Mesh.h"
#include "graphics/Texture.h"
#include "graphics/dx9/DX9StdMaterial.h"
#include "tests/graphics/dx9/DX9DeviceTestSupport.h"
#include "tests/support/EffectImageWriter.h"
#include "tests/support/ImageFileWriter.h"
#include "tests/support/MaterialImageWriter.h"
#include "tests/support/MeshImageWriter.h"
#include "tests/support/RomBundle.h"
#include "tests/support/TextureImageWriter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using namespace dx9test;
using testsupport::Bytes;
using testsupport::EffectImageSpec;

// Loads effect entries from a bundle built in memory and checks what the finished EffectDef holds:
// its material, texture, mesh and dependencies. Each call of load writes the same named neighbours
// beside an effect made from the test's spec, mounts the bundle and asks the resource manager for
// the effect. Tests that loop over cases reuse the same ids, so each round ends by releasing the
// reference, dropping the bundle and flushing, in that order. Otherwise the next round could be
// handed the previous round's resources.
constexpr ResourceId kEffect = 0x300;
constexpr ResourceId kTexture = 0x301;
constexpr ResourceId kMaterial = 0x302;
constexpr ResourceId kMesh = 0x303;
constexpr ResourceId kBlob = 0x304;
// No entry with this id is written by load, so it stands for a dependency that cannot be found.
constexpr ResourceId kMissing = 0x399;
// These paths have to match the folder, stem and extension that load gives its entries. If they
// drift apart, the cases that expect a resource fail, while those that expect none still pass for
// the wrong reason.
constexpr const char* kTextureName = "\\fx\\spark.tex.prd";
constexpr const char* kMeshName = "\\fx\\rock.msh.prd";
constexpr const char* kBlobName = "\\fx\\blob.bin.prd";

class EffectDefResourceTest : public DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        provideGraphicsResourceTypes();
        ASSERT_TRUE(createWindowed());
    }
    // Goes from the user of the device back to the device: the bundle is dropped, unreferenced
    // resources are flushed, the shared ones are released, and only then does the base class tear
    // down what they were made on.
    void TearDown() override
    {
        bundle.reset();
        gResourceManager.flush();
        gDX9Device.releaseSharedResources();
        DeviceTest::TearDown();
    }

    // A bundle of a named texture, mesh (with its material) and blob beside the effect.
    bool load(const EffectImageSpec& spec, ResourceRef& ref, const std::vector<ResourceId>& dependencies = {})
    {
        testsupport::BundleWriter writer;
        writer.addType("Texture", 13);
        writer.addType("StdMaterial", 6);
        writer.addType("Mesh", 4100);
        writer.addType("Binary", 4096);
        writer.addType("WispenFile", 17);
        const uint32_t argb = static_cast<uint32_t>(Format::A8R8G8B8);
        testsupport::BundleResource texture = testsupport::textureEntry(
            kTexture, "Texture", testsupport::textureDescription(argb, 4, 4, 0, 1),
            testsupport::writePng(4, 4, testsupport::solidRgba(4, 4, 0x336699FF)));
        name(texture, "spark", "tex");
        writer.addResource(texture);
        writer.addResource(kMaterial, "StdMaterial", testsupport::stdMaterialImage(testsupport::StdMaterialSpec{}));
        name(writer.addResource(kMesh, "Mesh", testsupport::meshImage(testsupport::quadMeshSpec(kMaterial))),
             "rock", "msh");
        // The mesh names this material by id in its own image, so the dependency is declared for
        // it too.
        writer.addDependency(kMesh, kMaterial);
        name(writer.addResource(kBlob, "Binary", {1, 2, 3, 4}), "blob", "bin");
        writer.addResource(kEffect, "WispenFile", testsupport::effectImage(spec));
        // Added in the caller's order, which the dependency test compares with the order in the
        // loaded definition.
        for (ResourceId needs : dependencies)
            writer.addDependency(kEffect, needs);
        bundle = std::make_unique<testsupport::RomBundle>(writer.build());
        // EXPECT and not ASSERT, since a fatal assertion returns without a value and cannot be
        // used in a function that returns bool.
        EXPECT_TRUE(*bundle);
        return gResourceManager.getResource(kEffect, ref);
    }
    static void name(testsupport::BundleResource& r, const char* stem, const char* extension)
    {
        r.folder = "fx";
        r.name = stem;
        r.extension = extension;
    }

    // Declared before the bundle, so it is destroyed after it.
    testsupport::ResourceTestScope resources;
    std::unique_ptr<testsupport::RomBundle> bundle;
};

// The cast is unchecked: use it only on a definition whose material is a standard one. The first
// test below verifies the type before calling it.
const _StdMaterial* materialOf(const EffectDef& def)
{
    return static_cast<const _StdMaterial*>(def.material.get());
}

TEST_F(EffectDefResourceTest, TheTextureDecidesTheMaterialsFeatures)
{
    // The entry loads in all five cases; a texture that cannot be used only leaves the material
    // untextured. The feature values differ by 0x10001, which appears only when a texture was
    // really found.
    const struct {
        const char* textureName;
        uint32_t features;
        bool textured;
    } cases[] = {
        {"", 0x40, false},
        {kTextureName, 0x10041, true},
        {"\\fx\\nothing.tex.prd", 0x40, false},
        {kMeshName, 0x40, false},  // a name of another kind counts as not found
        {kBlobName, 0x40, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.textureName);
        EffectImageSpec spec;
        spec.textureName = c.textureName;
        ResourceRef ref;
        ASSERT_TRUE(load(spec, ref));
        const EffectDef* def = asEffectDef(ref);
        ASSERT_NE(def, nullptr);
        ASSERT_TRUE(def->material);
        EXPECT_EQ(def->material->getType(), &gRTStdMaterial);
        const _StdMaterial* material = materialOf(*def);
        EXPECT_EQ(material->getFeatureFlags(), c.features);
        EXPECT_EQ(bool(def->texture), c.textured);
        if (c.textured) {
            // Definition, material and manager must share one texture object, so the pointers are
            // compared and not the contents.
            EXPECT_EQ(def->texture.get(), gResourceManager.findResource(kTexture));
            EXPECT_EQ(material->getTexture(_StdMaterial::TexMain), def->texture.get());
        } else {
            EXPECT_EQ(material->getTexture(_StdMaterial::TexMain), nullptr);
        }
        EXPECT_FALSE(def->mesh);
        ref.release();
        bundle.reset();
        gResourceManager.flush();
    }
}

TEST_F(EffectDefResourceTest, RenderStateFlagsAlphaTestAndZBiasGoIntoTheMaterial)
{
    // Bit 0x2000 alone decides whether the alpha test value is taken over: 0x22000 and 0x2000
    // carry it, 0x20000 and 0 do not. The z bias is applied in all four cases.
    const struct {
        uint32_t flags;
        bool alphaTest;
    } cases[] = {{0x00020000, false}, {0x00022000, true}, {0x00002000, true}, {0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        EffectImageSpec spec;
        spec.renderStateFlags = c.flags;
        spec.alphaTestValue = 0.25f;
        spec.zBias = -0.5f;
        ResourceRef ref;
        ASSERT_TRUE(load(spec, ref));
        const GrRenderState& state = materialOf(*asEffectDef(ref))->renderState;
        ResourceRef freshRef;
        // A new material from the same device supplies the defaults, so the expectations hold
        // whatever those are. The effect's flags must be added to them, in the mask as well as in
        // the state.
        const DX9StdMaterial& fresh = *gDX9Device.createStdMaterial(&freshRef);
        EXPECT_EQ(state.stateFlags, fresh.renderState.stateFlags | c.flags);
        EXPECT_EQ(state.flagMask, fresh.renderState.flagMask | c.flags);
        EXPECT_EQ(bool(state.groupMask & GrRenderState::GroupAlphaTestValue), c.alphaTest);
        // Without the bit, the 0.25 in the image is ignored and the material keeps its default.
        EXPECT_EQ(state.AlphaTestValue, c.alphaTest ? 0.25f : fresh.renderState.AlphaTestValue);
        EXPECT_TRUE(state.groupMask & GrRenderState::GroupZBias);
        EXPECT_EQ(state.ZBias, -0.5f);
        ref.release();
        bundle.reset();
        gResourceManager.flush();
    }
}

// Draw kinds 3 and 4 have no material; only 4 loads a mesh, and only one that is a mesh.
// A draw kind above 4 is loaded as it stands and gets its material.
TEST_F(EffectDefResourceTest, DrawKindsDecideMaterialAndMesh)
{
    const struct {
        uint8_t drawKind;
        const char* meshName;
        bool material;
        bool mesh;
    } cases[] = {
        {0, kMeshName, true, false},  {2, kMeshName, true, false},      {3, kMeshName, false, false},
        {4, kMeshName, false, true},  {4, "\\fx\\none.msh.prd", false, false}, {4, "", false, false},
        {4, kTextureName, false, false}, {7, kMeshName, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.drawKind) + " " + c.meshName);
        EffectImageSpec spec;
        spec.textureName = kTextureName;
        spec.meshName = c.meshName;
        // The parameters are a raw byte block in the spec, so the draw kind is poked in at its
        // offset.
        testsupport::storeU8(spec.params, testsupport::emitterParams::kDrawKind, c.drawKind);
        ResourceRef ref;
        ASSERT_TRUE(load(spec, ref));
        const EffectDef* def = asEffectDef(ref);
        ASSERT_NE(def, nullptr);
        EXPECT_EQ(bool(def->material), c.material);
        // The texture name is valid in every case, so a null texture shows that kinds 3 and 4 do
        // not look it up, not that the lookup failed.
        EXPECT_EQ(bool(def->texture), c.material);
        EXPECT_EQ(bool(def->mesh), c.mesh);
        if (c.mesh) {
            EXPECT_EQ(def->mesh->getType(), &gRTMesh);
        }
        ref.release();
        bundle.reset();
        gResourceManager.flush();
    }
}

TEST_F(EffectDefResourceTest, LoadedDependenciesAreHeldUntilTheDefinitionGoes)
{
    // The spec names no texture, so the dependency list is the only thing that can keep kTexture
    // loaded here.
    EffectImageSpec spec;
    ResourceRef ref;
    ASSERT_TRUE(load(spec, ref, {kBlob, kMissing, kTexture}));
    const EffectDef* def = asEffectDef(ref);
    ASSERT_NE(def, nullptr);
    // The one that names nothing is skipped; the order is the bundle's.
    ASSERT_EQ(def->dependencies.count(), 2);
    EXPECT_EQ(def->dependencies.capacity(), 4);
    EXPECT_EQ(def->dependencies[0].get(), gResourceManager.findResource(kBlob));
    EXPECT_EQ(def->dependencies[1].get(), gResourceManager.findResource(kTexture));

    gResourceManager.flush();
    // A flush drops what nobody references; the blob survives because the definition holds it.
    EXPECT_NE(gResourceManager.findResource(kBlob), nullptr);
    ref.release();
    gResourceManager.flush();
    // The bundle is still mounted, so null here means the resource was unloaded: findResource does
    // not load it again. One flush takes the effect and the dependencies it held.
    EXPECT_EQ(gResourceManager.findResource(kEffect), nullptr);
    EXPECT_EQ(gResourceManager.findResource(kBlob), nullptr);
    EXPECT_EQ(gResourceManager.findResource(kTexture), nullptr);
}

// A curve count of -1 makes the image unreadable although its texture name is good. The caller's
// reference stays empty and nothing is left registered under the effect's id.
TEST_F(EffectDefResourceTest, AnImageThatDoesNotReadFailsTheEntry)
{
    EffectImageSpec spec;
    spec.textureName = kTextureName;
    spec.curves[3].countOverride = -1;
    ResourceRef ref;
    EXPECT_FALSE(load(spec, ref));
    EXPECT_FALSE(ref);
    EXPECT_EQ(gResourceManager.findResource(kEffect), nullptr);
}

} // namespace
