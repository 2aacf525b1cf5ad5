// Shader materials on the device: the block they are given, techniques, begin and end,
// the textures they hold, clones, and the per-draw hook of materials.
#include "graphics/Texture.h"
#include "graphics/dx9/DX9ShaderMaterial.h"
#include "graphics/dx9/DX9StdMaterial.h"
#include "tests/graphics/dx9/ShaderBlockTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace shaderblocktest;

// Adds two helpers to the block tests' fixture: one builds a material over a filled block of
// shader A, the other gives the handle of a technique of shader A's effect by its index. The
// materials are created into a ResourceRef that the test holds, and the raw pointer returned is
// the resource in that ref.
class ShaderMaterialTest : public BlockTest {
protected:
    // A material over a block of shader A holding the texture in two parameters and a float.
    DX9ShaderMaterial* makeMaterial(ResourceRef& ref, ResourceBase* texture)
    {
        auto block = gDX9Device.createShaderParmBlock();
        block->beginChanges();
        // The same texture goes under two keys, so a test can tell a replacement that reaches both
        // entries from one that stops at the first. The keys are handles from shader A, which is
        // why the block also gets shader A.
        block->setTexture(handleA("TexMain"), texture);
        block->setTexture(handleA("TexOther"), texture);
        block->setFloat(handleA("fScale"), 3.0f);
        block->setShader(shaderA.get());
        DX9ShaderMaterial* m = gDX9Device.createShaderMaterial(&ref);
        // The block moves into the material, so from here on it is reached through parmBlock().
        m->setParmBlock(std::move(block));
        return m;
    }
    platform::gpu::EffectHandle technique(uint32_t index) const { return effectA()->getTechnique(index); }
};

TEST_F(ShaderMaterialTest, EveryShaderMaterialAsksForPositionAndOneTextureSet)
{
    ResourceRef a, b;
    DX9ShaderMaterial* empty = gDX9Device.createShaderMaterial(&a);
    DX9ShaderMaterial* withBlock = makeMaterial(b, texture1.get());
    for (Material* m : {static_cast<Material*>(empty), static_cast<Material*>(withBlock)}) {
        // 0x102 is the position (0x2) with one set of texture coordinates (0x100). A material with
        // no block gives the same value as one with a block, so the answer does not depend on the
        // effect.
        EXPECT_EQ(m->getVertexComponents(), 0x102u);
        EXPECT_TRUE(m->isShaderMaterial());
        EXPECT_FALSE(m->isStdMaterial());
        EXPECT_EQ(asMaterial(a), empty);
    }
}

TEST_F(ShaderMaterialTest, AGivenBlockBringsItsShaderAndTheFirstTechnique)
{
    ResourceRef ref;
    DX9ShaderMaterial* m = makeMaterial(ref, texture1.get());
    EXPECT_EQ(m->shader(), shaderA.get());
    EXPECT_EQ(m->effect(), effectA());
    EXPECT_EQ(m->technique(), technique(0));
    m->selectTechnique(1);
    EXPECT_EQ(m->technique(), technique(1));
    // Index 2 is past the end, since the valid ones are 0 and 1. The call is ignored and technique
    // 1 stays selected, rather than going back to the first.
    m->selectTechnique(2); // the effect has two
    EXPECT_EQ(m->technique(), technique(1));
}

TEST_F(ShaderMaterialTest, BeginAppliesTheRecordingAndEndUndoesWhatBeginDid)
{
    ResourceRef ref;
    DX9ShaderMaterial* m = makeMaterial(ref, texture1.get());
    m->selectTechnique(1);
    m->renderState.setStateFlags(GrRenderState::CullNone, true);
    // The values may already be in the effect from when the block was set up. Both are cleared
    // here, so what is read after begin must have come from begin itself.
    effectA()->setFloat(handleA("fScale"), 0.0f);
    effectA()->setTexture(handleA("TexMain"), nullptr);
    const size_t depth = gDX9Device.renderStateDepth();

    ResourceRef otherRef;
    DX9StdMaterial* other = gDX9Device.createStdMaterial(&otherRef);
    gDX9Device.setCurrentMaterial(other);
    ASSERT_TRUE(gDX9Device.beginFrame());
    // The return value is the number of passes, 2 for technique 1, which is what makes
    // beginPass(1) below valid. begin also replaces the other material as the current one and
    // pushes one render state, which end pops again.
    EXPECT_EQ(m->begin(), 2u);
    EXPECT_EQ(effectFloat(effectA(), "fScale"), 3.0f);
    EXPECT_EQ(effectTexture(effectA(), "TexMain"), deviceTexture(texture1));
    EXPECT_EQ(effectA()->getCurrentTechnique(), technique(1));
    EXPECT_EQ(gDX9Device.currentEffect(), effectA());
    EXPECT_EQ(gDX9Device.currentMaterial(), m);
    EXPECT_TRUE(m->isBound());
    EXPECT_EQ(gDX9Device.renderStateDepth(), depth + 1);
    m->beginPass(1);
    m->endPass();
    m->end();
    EXPECT_EQ(gDX9Device.currentEffect(), nullptr);
    EXPECT_EQ(gDX9Device.renderStateDepth(), depth);
    gDX9Device.endFrame();
}

TEST_F(ShaderMaterialTest, WithoutABlockOrShaderBeginChangesNothing)
{
    ResourceRef a, b;
    DX9ShaderMaterial* noBlock = gDX9Device.createShaderMaterial(&a);
    DX9ShaderMaterial* noShader = gDX9Device.createShaderMaterial(&b);
    noShader->setParmBlock(gDX9Device.createShaderParmBlock());
    const size_t depth = gDX9Device.renderStateDepth();
    // The pass calls and end run even though begin gave 0 passes: on such a material they must do
    // nothing, or end would pop a render state that begin had not pushed and the depth would no
    // longer match.
    for (DX9ShaderMaterial* m : {noBlock, noShader}) {
        EXPECT_EQ(m->begin(), 0u);
        m->beginPass(0);
        m->endPass();
        m->end();
        EXPECT_EQ(gDX9Device.currentMaterial(), nullptr);
        EXPECT_EQ(gDX9Device.currentEffect(), nullptr);
        EXPECT_EQ(gDX9Device.renderStateDepth(), depth);
        EXPECT_FALSE(m->isBound());
    }
}

TEST_F(ShaderMaterialTest, ReplacingATextureReachesEveryParameterHoldingIt)
{
    ResourceRef ref, otherRef;
    DX9ShaderMaterial* m = makeMaterial(ref, texture1.get());
    DX9ShaderMaterial* other = makeMaterial(otherRef, texture2.get());
    EXPECT_TRUE(m->referencesResource(texture1.get()));
    EXPECT_FALSE(m->referencesResource(texture2.get()));
    // The shader in the block does not count as a referenced resource; the textures do.
    EXPECT_FALSE(m->referencesResource(shaderA.get()));

    m->replaceResource(texture1.get(), texture2.get());
    // This material holds texture2 and not texture1, so the call finds nothing to replace and the
    // shader given as the new resource goes nowhere.
    other->replaceResource(texture1.get(), shaderA.get());
    SimpleParmBlock& block = *m->parmBlock();
    EXPECT_EQ(block.getTexture(handleA("TexMain")), texture2.get());
    EXPECT_EQ(block.getTexture(handleA("TexOther")), texture2.get());
    EXPECT_FALSE(m->referencesResource(texture1.get()));
    EXPECT_EQ(other->parmBlock()->getTexture(handleA("TexMain")), texture2.get());
    EXPECT_EQ(other->parmBlock()->getTexture(handleA("TexOther")), texture2.get());

    // What the material draws with follows.
    effectA()->setTexture(handleA("TexMain"), nullptr);
    ASSERT_TRUE(gDX9Device.beginFrame());
    m->begin();
    EXPECT_EQ(effectTexture(effectA(), "TexMain"), deviceTexture(texture2));
    m->end();
    gDX9Device.endFrame();
}

TEST_F(ShaderMaterialTest, AShaderMaterialsCloneHasItsValuesButTheFirstTechniqueAndNoState)
{
    ResourceRef ref;
    DX9ShaderMaterial* m = makeMaterial(ref, texture1.get());
    // Technique 1 and a render state flag are set on the source, so the clone's technique 0 and
    // empty masks show that neither was carried over.
    m->selectTechnique(1);
    m->renderState.setStateFlags(GrRenderState::CullNone, true);
    m->renderGroups = 4;

    ResourceRef cloneRef;
    Material* clone = gDX9Device.cloneMaterial(*m, &cloneRef);
    ASSERT_NE(clone, nullptr);
    ASSERT_EQ(cloneRef.get(), clone);
    ASSERT_TRUE(clone->isShaderMaterial());
    auto* copy = static_cast<DX9ShaderMaterial*>(clone);
    EXPECT_EQ(copy->effect(), effectA());
    EXPECT_EQ(copy->technique(), technique(0));
    EXPECT_EQ(copy->renderState.flagMask, 0u);
    EXPECT_EQ(copy->renderState.groupMask, 0u);
    // The clone has a block of its own with the same three entries in the same order: TexMain,
    // TexOther, fScale.
    ASSERT_NE(copy->parmBlock(), m->parmBlock());
    ASSERT_EQ(copy->parmBlock()->getCount(), 3u);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(copy->parmBlock()->getKey(i), m->parmBlock()->getKey(i));
    EXPECT_EQ(copy->parmBlock()->getTexture(handleA("TexOther")), texture1.get());
    EXPECT_EQ(copy->parmBlock()->getFloat(handleA("fScale")), 3.0f);
}

TEST_F(ShaderMaterialTest, AStandardMaterialsCloneIsAStandardMaterialCopy)
{
    ResourceRef ref;
    DX9StdMaterial* m = gDX9Device.createStdMaterial(&ref);
    m->setTexture(_StdMaterial::TexMain, texture1.get());
    m->setDiffuse(Color{0.5f, 0.25f, 1.0f, 1.0f});
    m->renderState.setStateFlags(GrRenderState::CullNone, true);

    ResourceRef cloneRef;
    Material* clone = gDX9Device.cloneMaterial(*m, &cloneRef);
    ASSERT_NE(clone, nullptr);
    ASSERT_TRUE(clone->isStdMaterial());
    auto* copy = static_cast<DX9StdMaterial*>(clone);
    EXPECT_NE(copy, m);
    EXPECT_EQ(copy->getTexture(_StdMaterial::TexMain), texture1.get());
    EXPECT_EQ(copy->getDiffuse().g, 0.25f);
    // Unlike the clone of a shader material, this one keeps the render state.
    EXPECT_EQ(copy->renderState.flagMask, m->renderState.flagMask);
}

TEST_F(ShaderMaterialTest, APerDrawHookIsCalledWithBothMaterialsAndTheSkinnedFlag)
{
    // The hook is a lambda without captures, so what it sees goes into static locals. Statics keep
    // their values if the test is repeated in one process, so they are reset by hand.
    static Material* seenMaterial;
    static Material* seenContent;
    static bool seenSkinned;
    static int calls;
    seenMaterial = seenContent = nullptr;
    seenSkinned = false;
    calls = 0;
    ResourceRef a, b;
    DX9ShaderMaterial* pass = gDX9Device.createShaderMaterial(&a);
    DX9StdMaterial* own = gDX9Device.createStdMaterial(&b);
    EXPECT_EQ(pass->perDrawHook(), nullptr);
    pass->runPerDrawHook(own, true); // none: nothing
    pass->setPerDrawHook([](Material& m, Material* content, bool skinned) {
        seenMaterial = &m;
        seenContent = content;
        seenSkinned = skinned;
        ++calls;
    });
    pass->runPerDrawHook(own, true);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seenMaterial, pass);
    EXPECT_EQ(seenContent, own);
    EXPECT_TRUE(seenSkinned);
}

} // namespace
