// Standard materials without a device: feature normalisation, settings, copies, the
// texture slots and the UV animators with their controller.
#include "Framework/PEventManager.h"
#include "graphics/MaterialModifier.h"
#include "graphics/dx9/DX9StdMaterial.h"
#include "graphics/dx9/DX9StdMaterialLib.h"
#include "graphics/dx9/DX9Texture.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using F = StdMaterialFeatures;

// Feeds raw feature flags to normalize and compares both results: the flags that survive and the
// vertex components they need. Dropping one flag can take others with it, as in the gloss map
// case, where nothing is left.
TEST(StdMaterialFeaturesTest, NormalisationDropsWhatIsNotSupportedAndNamesTheComponents)
{
    // in and mode are the arguments; flags and components are the expected result.
    struct Case {
        const char* name;
        uint32_t in;
        int mode;
        uint32_t flags;
        uint32_t components;
    };
    // The component numbers are sums of bits. Nothing gives 0x2; a texture adds 0x100, lighting
    // 0x10 and vertex colour 0x40, so Tex with Lighting is 0x112. A light map or a kept secondary
    // texture blend has 0x200 in place of 0x100. With a bump map, Lighting gives 0x10000 and not
    // 0x10, and skinning replaces 0x2 by 0xC, hence 0x1010C for the skinned bump case.
    const Case cases[] = {
        {"nothing", 0, 2, 0, 0x2},
        {"secondary alone", F::SecondaryTex, 2, 0, 0x2},
        {"secondary without a blend", F::Tex | F::SecondaryTex, 2, F::Tex, 0x102},
        {"secondary with a texture blend", F::Tex | F::SecondaryTex | F::SecondaryBlendTex, 2,
         F::Tex | F::SecondaryTex | F::SecondaryBlendTex, 0x202},
        {"texture blend beats the others", F::Tex | F::SecondaryTex | F::SecondaryBlendTex |
                                               F::SecondaryBlendVertexAlpha | F::SecondaryBlendMaterialAlpha,
         2, F::Tex | F::SecondaryTex | F::SecondaryBlendTex, 0x202},
        {"vertex alpha blend", F::Tex | F::SecondaryTex | F::SecondaryBlendVertexAlpha, 2,
         F::Tex | F::SecondaryTex | F::SecondaryBlendVertexAlpha, 0x142},
        {"gloss map without lighting", F::SpecularGlossMap | F::SpecularLighting, 2, 0, 0x2},
        {"tex alpha beats mask", F::TexAlpha | F::MaskTex, 2, F::TexAlpha, 0x102},
        {"vertex colour beats ambient", F::VertexColor | F::VertexAmbient, 2, F::VertexColor, 0x42},
        {"lighting", F::Lighting, 2, F::Lighting, 0x12},
        {"tex lighting", F::Tex | F::Lighting, 2, F::Tex | F::Lighting, 0x112},
        {"skinned bump", F::Skinning | F::BumpMap | F::Lighting | F::Tex, 2,
         F::Skinning | F::BumpMap | F::Lighting | F::Tex, 0x1010C},
        {"bump without light or reflection", F::BumpMap | F::Tex, 2, F::Tex, 0x102},
        {"reflection without a kind", F::ReflectionTex, 2, 0, 0x2},
        {"full reflection beats the others", F::Tex | F::ReflectionTex | F::ReflectionFull |
                                                 F::ReflectionMainIntensity | F::ReflectionGlossIntensity,
         2, F::Tex | F::ReflectionTex | F::ReflectionFull, 0x112},
        {"main intensity needs tex", F::ReflectionTex | F::ReflectionMainIntensity, 2, 0, 0x2},
        {"animation without a texture", F::TextureAnimation | F::Lighting, 2, F::Lighting, 0x12},
        {"animation of a mask", F::TextureAnimation | F::MaskTex, 2, F::TextureAnimation | F::MaskTex, 0x102},
        {"light map", F::LightMap | F::Tex, 2, F::LightMap | F::Tex, 0x202},
        {"mode 1 drops bump, specular, skin", F::Skinning | F::BumpMap | F::SpecularLighting | F::Lighting, 1,
         F::Lighting, 0x12},
        {"mode 0 drops specular without bump", F::SpecularLighting | F::Lighting, 0, F::Lighting, 0x12},
        {"mode 0 keeps specular with bump", F::SpecularLighting | F::Lighting | F::BumpMap, 0,
         F::SpecularLighting | F::Lighting | F::BumpMap, 0x10102}, // a bump map reads the first set
        {"mode 2 keeps specular", F::SpecularLighting | F::Lighting, 2, F::SpecularLighting | F::Lighting, 0x12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const StdMaterialFeatures n = StdMaterialFeatures::normalize(c.in, c.mode);
        // The failure message repeats the value in hexadecimal, which is easier to match against
        // the table than the decimal that EXPECT_EQ prints.
        EXPECT_EQ(n.featureFlags, c.flags) << std::hex << n.featureFlags;
        EXPECT_EQ(n.vertexComponents, c.components) << std::hex << n.vertexComponents;
    }
}

// These defaults are also what a material read from a cut image keeps for its missing fields, so
// changing one affects StdMaterialImageTest as well.
TEST(StdMaterialTest, ConstructionGivesTheDocumentedDefaults)
{
    DX9StdMaterial m;
    EXPECT_EQ(m.getFeatureFlags(), 0u);
    EXPECT_EQ(m.getVertexComponents(), 0x2u);
    // Masks out three flags and expects exactly one of them, so other bits in getFlags may change
    // without breaking this.
    EXPECT_EQ(m.getFlags() & (Material::kStdMaterialFlag | Material::kShaderMaterialFlag | Material::kBoundFlag),
              Material::kStdMaterialFlag);
    EXPECT_EQ(m.renderGroups, 0xFFFFFFFFu);
    EXPECT_EQ(m.renderState.flagMask, 0u);
    EXPECT_EQ(m.renderState.groupMask, 0u);
    EXPECT_EQ(m.getDiffuse().a, 1.0f);
    EXPECT_EQ(m.getSpecular().r, 1.0f);
    for (int slot = 0; slot < _StdMaterial::kSlotCount; ++slot) {
        EXPECT_EQ(m.getSamplerFlags(slot), _StdMaterial::kFilter);
        EXPECT_EQ(m.getMipBias(slot), 0.0f);
        EXPECT_EQ(m.getTexture(slot), nullptr);
    }
    EXPECT_TRUE(m.isStdMaterial());
    EXPECT_FALSE(m.isBound());
}

// Makes a texture from a default description and no data, enough to be referenced by a slot. The
// caller owns the result and has to delete it; the tests put it in a unique_ptr.
DX9Texture* plainTexture()
{
    auto* t = new DX9Texture;
    t->init(TextureDescription{}, {});
    return t;
}

TEST(StdMaterialTest, SlotsReferenceAndReplaceTextures)
{
    // The textures are declared outside the inner block so that they outlive the material that
    // refers to them.
    std::unique_ptr<DX9Texture> a(plainTexture()), b(plainTexture()), c(plainTexture());
    {
        DX9StdMaterial m;
        m.setTexture(_StdMaterial::TexMain, a.get());
        // The same texture goes into two slots so that the replacement below has more than one
        // place to change.
        m.setTexture(_StdMaterial::TexMask, a.get());
        m.setTexture(_StdMaterial::TexBump, b.get());
        // Indexes on both sides of the valid range 0 to 7 are ignored. The check that c is not
        // referenced further down relies on this.
        m.setTexture(8, c.get()); // no such slot
        m.setTexture(-1, c.get());
        EXPECT_TRUE(m.referencesResource(a.get()));
        EXPECT_TRUE(m.referencesResource(b.get()));
        EXPECT_FALSE(m.referencesResource(c.get()));
        // Several slots are empty at this point, and an empty slot must not count as a reference
        // to null.
        EXPECT_FALSE(m.referencesResource(nullptr));
        // Both slots that hold a change to c, while b in the bump slot is left alone. Stopping at
        // the first match would leave a referenced from the mask slot.
        m.replaceResource(a.get(), c.get());
        EXPECT_EQ(m.getTexture(_StdMaterial::TexMain), c.get());
        EXPECT_EQ(m.getTexture(_StdMaterial::TexMask), c.get());
        EXPECT_EQ(m.getTexture(_StdMaterial::TexBump), b.get());
        EXPECT_FALSE(m.referencesResource(a.get()));
    }
    EXPECT_FALSE(c->isReferenced()); // the material's references went with it
}

// Gives the source values that differ from the defaults, so that a field copyFrom missed would
// show up as a default in the copy.
TEST(StdMaterialTest, CopyTakesEverythingButTheOffsetAndKeepsTheTechniqueForAllOnes)
{
    // Declared before both materials and so destroyed after them, which keeps the texture alive
    // while either still refers to it.
    std::unique_ptr<DX9Texture> t(plainTexture());
    DX9StdMaterial source;
    source.setFeatureFlags(F::Tex | F::Lighting);
    source.setDiffuse(Color(0.5f, 0.25f, 0.125f, 1.0f));
    source.setSpecular(Color(0.1f, 0.2f, 0.3f, 0.4f));
    source.setTexture(_StdMaterial::TexGloss, t.get());
    source.setSamplerFlags(_StdMaterial::TexGloss, _StdMaterial::kUClamp);
    source.setMipBias(_StdMaterial::TexGloss, -0.5f);
    // Not zero, so that the copy's offset of 0 proves the offset was left behind and not merely
    // equal.
    source.setTexCoordOffset(0.3f, 0.7f);
    source.renderGroups = 0x6;
    source.renderState.flagMask = GrRenderState::AlphaBlend;
    source.renderState.stateFlags = GrRenderState::AlphaBlend;

    DX9StdMaterial copy;
    copy.copyFrom(source);
    EXPECT_EQ(copy.getFeatureFlags(), F::Tex | F::Lighting);
    // The copy never calls setFeatureFlags itself; its components have to arrive with the flags.
    // 0x112 is the value the table above gives for Tex with Lighting.
    EXPECT_EQ(copy.getVertexComponents(), 0x112u);
    EXPECT_EQ(copy.getDiffuse().g, 0.25f);
    EXPECT_EQ(copy.getSpecular().a, 0.4f);
    EXPECT_EQ(copy.getTexture(_StdMaterial::TexGloss), t.get());
    EXPECT_EQ(copy.getSamplerFlags(_StdMaterial::TexGloss), _StdMaterial::kUClamp);
    EXPECT_EQ(copy.getMipBias(_StdMaterial::TexGloss), -0.5f);
    EXPECT_EQ(copy.getUOffset(), 0.0f);
    EXPECT_EQ(copy.renderGroups, 0x6u);
    EXPECT_EQ(copy.renderState.flagMask, GrRenderState::AlphaBlend);
}

// With a period the time runs up to its end and then back, so the offset is base + rate * folded
// time. For period 1 and rate 1, three steps of 0.5 make 1.5 s, which folds to 0.5. Without a
// period the offset grows and keeps only its fraction with its sign: -0.5 per second for 3 s is
// -1.5, which gives -0.5.
TEST(UVAnimatorTest, RunsForwardAndBackOverItsPeriod)
{
    // The update is called steps times with step seconds, because the result depends on the time
    // gathered over the calls and not only on the last one.
    struct Case {
        float period, uRate, vRate, uBase, vBase;
        float step;
        int steps;
        float u, v;
    };
    const Case cases[] = {
        {1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.5f, 1, 0.5f, 0.0f},    // 0.5 s
        {1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.5f, 3, 0.5f, 0.0f},    // 1.5 s: on the way back
        {1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.5f, 4, 0.0f, 0.0f},    // 2.0 s: back at the start
        {1.0f, 0.5f, 0.0f, 0.0f, 0.0f, 3.0f, 1, 0.5f, 0.0f},    // a step is at most one period
        {0.0f, 0.25f, -0.5f, 0.0f, 0.0f, 1.0f, 3, 0.75f, -0.5f}, // no period; negative stays negative
        {0.0f, 1.0f, 1.0f, 0.25f, -0.25f, 0.5f, 1, 0.75f, 0.25f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "period " << c.period << " step " << c.step << " x " << c.steps);
        // A new animator for each case, so no time is carried over from the case before.
        SimpleUVAnimator a;
        a.init(c.uRate, c.vRate, c.period, c.uBase, c.vBase);
        for (int i = 0; i < c.steps; ++i)
            a.update(c.step);
        EXPECT_NEAR(a.currentU, c.u, 1e-6f);
        EXPECT_NEAR(a.currentV, c.v, 1e-6f);
    }
}

// Follows one animator through its ownership: the material creates it, the controller counts and
// updates it, and either the material or whoever removed it deletes it.
TEST(UVAnimatorTest, AMaterialHoldsOneAnimatorOfKeyZeroAndDeletesIt)
{
    // The controller is global, so the counts below are taken relative to this one.
    const size_t before = gMaterialModifierController.modifierCount();
    {
        DX9StdMaterial m;
        // A key other than 0 is refused and creates nothing, which the count of before + 1 further
        // down confirms.
        EXPECT_EQ(m.addUVAnimator(1), nullptr);
        MaterialModifier* a = m.addUVAnimator(0);
        ASSERT_NE(a, nullptr);
        // Asking again for key 0 returns the animator that is already there, so callers need not
        // look for it first.
        EXPECT_EQ(m.addUVAnimator(0), a);
        EXPECT_EQ(m.findUVAnimator(0), a);
        EXPECT_EQ(m.findUVAnimator(1), nullptr);
        EXPECT_EQ(gMaterialModifierController.modifierCount(), before + 1);
        EXPECT_TRUE(gMaterialModifierController.isRegistered());

        auto* animator = static_cast<SimpleUVAnimator*>(a);
        // A period of 0 lets the offset run on without turning back, so one second gives the rates
        // themselves.
        animator->init(0.5f, 0.25f, 0.0f, 0.0f, 0.0f);
        gEventManager->post(PEvent::update(1.0f)); // the controller updates it
        // The update changes only the animator. This call carries its current values into the
        // material's offset, so it has to come after the event.
        m.applyUVAnimators();
        EXPECT_FLOAT_EQ(m.getUOffset(), 0.5f);
        EXPECT_FLOAT_EQ(m.getVOffset(), 0.25f);

        // Removal hands the animator to the caller, who must delete it. The controller still
        // counts it until then, because leaving the controller is part of its destruction and not
        // of the removal.
        EXPECT_EQ(m.removeUVAnimator(0), a); // unlinked, not deleted
        EXPECT_EQ(m.findUVAnimator(0), nullptr);
        EXPECT_EQ(gMaterialModifierController.modifierCount(), before + 1);
        delete a;
        EXPECT_EQ(gMaterialModifierController.modifierCount(), before);

        m.addUVAnimator(0); // this one the material deletes
        EXPECT_EQ(gMaterialModifierController.modifierCount(), before + 1);
    }
    EXPECT_EQ(gMaterialModifierController.modifierCount(), before);
    // The controller gives up its registration when the last modifier is gone, so this holds only
    // if no modifier was alive when the test began.
    EXPECT_FALSE(gMaterialModifierController.isRegistered());
}

// The first character is skipped whatever it is, and the rest is read as hexadecimal up to the
// first character that is not a digit: T12g4 stops at g and gives 0x12. Either letter case and a
// 0x prefix are accepted. A name with no digits gives 0.
TEST(StdMaterialLibTest, TechniqueNamesReadAsBaseSixteenAfterTheirFirstCharacter)
{
    struct Case {
        const char* name;
        uint32_t key;
    };
    const Case cases[] = {
        {"T41", 0x41},           {"T10041", 0x10041},    {"Tabc", 0xABC},       {"T", 0},
        {"Tzz", 0},              {"T12g4", 0x12},        {"TFFFFFFFF", 0xFFFFFFFF},
        {"T123456789", 0xFFFFFFFF}, // saturates
        {"", 0},                 {"X0x20", 0x20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(techniqueKey(c.name), c.key);
    }
    // Null is outside the table because SCOPED_TRACE is given the name of each case; it gives 0,
    // like a name without digits.
    EXPECT_EQ(techniqueKey(nullptr), 0u);
}

// Drawing calls must be harmless while no effect is loaded, so that code using materials can run
// without a device.
TEST(StdMaterialLibTest, WithoutAnEffectAMaterialBeginsNoPass)
{
    // The rest of the test depends on this state, so it stops here if something has already loaded
    // the library.
    ASSERT_FALSE(gStdMaterialLib.isLoaded());
    EXPECT_EQ(gStdMaterialLib.findTechnique(0), 0u);
    DX9StdMaterial m;
    // Zero is the number of passes to draw. A caller that loops over the passes then does nothing,
    // and the material stays unbound.
    EXPECT_EQ(m.begin(), 0u);
    EXPECT_FALSE(m.isBound());
    // The pass calls are made although begin returned 0, to show that they tolerate a material
    // that is not bound.
    m.beginPass(0);
    m.endPass();
    m.end(); // nothing was begun: nothing is popped
}

} // namespace
