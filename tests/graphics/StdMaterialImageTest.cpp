// Standard materials made from their images by the "StdMaterial" kind: a hand-checked
// image, texture slots by id, the UV animator, and images cut short at every byte.
#include "Framework/ResourceManager.h"
#include "graphics/GrResourceTypes.h"
#include "graphics/MaterialModifier.h"
#include "graphics/dx9/DX9StdMaterial.h"
#include "tests/graphics/TextureTestKind.h"
#include "tests/support/BundleWriter.h"
#include "tests/support/MaterialImageWriter.h"
#include "tests/support/RomBundle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using testsupport::Bytes;
using testsupport::StdMaterialSlot;
using testsupport::StdMaterialSpec;

// The textures and the blob take ids below 0x100, so tests can number materials upward from
// kFirstMaterial without a clash. The longest run is one material per cut of the 80-byte image,
// ids 0x100 to 0x150.
constexpr ResourceId kTextureA = 0x10;
constexpr ResourceId kTextureB = 0x11;
constexpr ResourceId kBlob = 0x12;
constexpr ResourceId kFirstMaterial = 0x100;

// Render state: CullNone set (flags 2, mask 2), no colours, the alpha-test value 0.5;
// groups 5; diffuse (1, 0.5, 0.25, 1); specular (0, 0, 0, 1); features 0x41; slot mask
// 0x81; slot 0 {texture 0x10, flags 3, bias -0.5}; slot 7 {texture 0x11, flags 6, bias 1}.
const Bytes kHandChecked = {
    0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x3F,  // 0x00
    0x05, 0x00, 0x00, 0x00,                                                                      // 0x0F
    0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x80, 0x3E, 0x00, 0x00, 0x80, 0x3F,  // 0x13
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x3F,  // 0x23
    0x41, 0x00, 0x00, 0x00,                                                                      // 0x33
    0x81,                                                                                        // 0x37
    0x10, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xBF,                      // 0x38
    0x11, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x3F,                      // 0x44
};

// Describes the same material as kHandChecked through the writer's fields, so a change to one
// needs the matching change in the other. Filling slots 0 and 7 is what gives the slot mask 0x81
// (1 << 0 | 1 << 7); the slots and render state values left unset take no room in the image.
StdMaterialSpec handCheckedSpec()
{
    StdMaterialSpec spec;
    spec.renderState.flags = 2;
    spec.renderState.flagMask = 2;
    // Index 3 becomes bit 3 of the value mask, the 0x08 at offset 0x09, and the float itself
    // follows at 0x0B.
    spec.renderState.values[3] = 0.5f;
    spec.renderGroups = 5;
    const float diffuse[4] = {1.0f, 0.5f, 0.25f, 1.0f};
    const float specular[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    std::copy(diffuse, diffuse + 4, spec.diffuse);
    std::copy(specular, specular + 4, spec.specular);
    spec.features = 0x41;
    spec.slots[0] = StdMaterialSlot{kTextureA, 3, -0.5f};
    spec.slots[7] = StdMaterialSlot{kTextureB, 6, 1.0f};
    return spec;
}

// Features Tex | TextureAnimation, one slot, and the animator's rates and period.
StdMaterialSpec animatedSpec()
{
    StdMaterialSpec spec;
    spec.features = 0x40001;
    spec.slots[0] = StdMaterialSlot{kTextureA, 1, 0.0f};
    // The three numbers differ from each other, so reading them in the wrong order would show in
    // the animator's fields.
    spec.uRate = 0.25f;
    spec.vRate = -0.5f;
    spec.period = 4.0f;
    return spec;
}

// Fixture that loads materials through the resource manager. A test adds its images to writer,
// calls mount, then fetches materials with get. The order matters: mount passes on what
// writer.build() returns at that moment, so a resource added later is not in the bundle.
class StdMaterialImageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        provideGraphicsResourceTypes();
        // A material finds its textures by loading the ids in its slots, so a texture kind has to
        // be registered before the first material is fetched.
        gResourceTypeRegistry.addType(texturetest::gTestTextureKind);
        writer.addType("TestTexture", 1);
        writer.addType("TestBlob", 1);
        writer.addType("StdMaterial", 6);
        writer.addResource(kTextureA, "TestTexture", texturetest::testTextureImage(21, 16, 8, 0, 1));
        writer.addResource(kTextureB, "TestTexture", texturetest::testTextureImage(21, 32, 8, 0, 1));
        // A resource that exists but is not a texture, for the slot that names the wrong kind.
        writer.addResource(kBlob, "TestBlob", {1, 2, 3, 4});
    }
    void mount()
    {
        // The bundle is held by pointer because it can be built only after the test has added its
        // own resources, which is later than the fixture's construction.
        bundle = std::make_unique<testsupport::RomBundle>(writer.build());
        ASSERT_TRUE(*bundle);
    }
    // Loads a material and returns the pointer that ref holds. The caller supplies ref so that the
    // reference lasts as long as the raw pointer is used. A failed load gives nullptr, which the
    // tests stop on with ASSERT_TRUE(m).
    DX9StdMaterial* get(ResourceId id, ResourceRef& ref)
    {
        if (!gResourceManager.getResource(id, ref))
            return nullptr;
        EXPECT_EQ(ref->getType(), &gRTStdMaterial);
        return static_cast<DX9StdMaterial*>(ref.get());
    }

    // Members are destroyed in reverse order, so the bundle goes first and the scope last. Moving
    // resources below bundle would end the scope while the bundle still exists.
    testsupport::ResourceTestScope resources;
    testsupport::BundleWriter writer;
    std::unique_ptr<testsupport::RomBundle> bundle;
};

// Compares without a tolerance. That works because the expected components (0, 0.25, 0.5 and 1)
// are exact in binary and are read from the image, not computed.
void expectColor(const Color& c, float r, float g, float b, float a)
{
    EXPECT_EQ(c.r, r);
    EXPECT_EQ(c.g, g);
    EXPECT_EQ(c.b, b);
    EXPECT_EQ(c.a, a);
}

TEST_F(StdMaterialImageTest, TheWriterAgreesWithTheHandCheckedImage)
{
    // Ties the writer to bytes laid out by hand. The other tests build images with the writer, so
    // this comparison keeps a shared mistake in writer and reader from going unnoticed.
    EXPECT_EQ(testsupport::stdMaterialImage(handCheckedSpec()), kHandChecked);
}

TEST_F(StdMaterialImageTest, SlotMaskEightyOneSetsTheFirstAndLastSlot)
{
    // Uses the literal bytes, not the writer's output, so the result depends on the reader alone.
    writer.addResource(kFirstMaterial, "StdMaterial", kHandChecked);
    mount();
    ResourceRef ref;
    DX9StdMaterial* m = get(kFirstMaterial, ref);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->renderState.stateFlags, 2u);
    EXPECT_EQ(m->renderState.flagMask, 2u);
    EXPECT_EQ(m->renderState.AlphaTestValue, 0.5f);
    EXPECT_EQ(m->renderGroups, 5u);
    expectColor(m->getDiffuse(), 1.0f, 0.5f, 0.25f, 1.0f);
    expectColor(m->getSpecular(), 0.0f, 0.0f, 0.0f, 1.0f);
    EXPECT_EQ(m->getFeatureFlags(), 0x41u);
    // Feature 0x1 alone gives the components 0x102; the feature bit 0x40 adds component bit 0x40,
    // which makes 0x142.
    EXPECT_EQ(m->getVertexComponents(), 0x142u);
    EXPECT_EQ(m->getTexture(0), gResourceManager.findResource(kTextureA));
    EXPECT_EQ(m->getTexture(7), gResourceManager.findResource(kTextureB));
    // The two comparisons above would also hold if both sides were null, so the textures are
    // checked for presence as well.
    EXPECT_NE(m->getTexture(0), nullptr);
    EXPECT_NE(m->getTexture(7), nullptr);
    EXPECT_EQ(m->getSamplerFlags(0), 3u);
    EXPECT_EQ(m->getSamplerFlags(7), 6u);
    EXPECT_EQ(m->getMipBias(0), -0.5f);
    EXPECT_EQ(m->getMipBias(7), 1.0f);
    // Slots whose mask bit is clear have no bytes in the image. Slot 7's record follows slot 0's
    // directly, and slots 1 to 6 keep sampler flags 1 and bias 0.
    for (int slot = 1; slot <= 6; ++slot) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(m->getTexture(slot), nullptr);
        EXPECT_EQ(m->getSamplerFlags(slot), 1u);
        EXPECT_EQ(m->getMipBias(slot), 0.0f);
    }
    EXPECT_EQ(m->findUVAnimator(0), nullptr);
    EXPECT_TRUE(m->isStdMaterial());
}

TEST_F(StdMaterialImageTest, TextureAnimationAddsAnAnimatorOfKeyZeroWithBasesZero)
{
    writer.addResource(kFirstMaterial, "StdMaterial", testsupport::stdMaterialImage(animatedSpec()));
    mount();
    ResourceRef ref;
    DX9StdMaterial* m = get(kFirstMaterial, ref);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->getFeatureFlags(), 0x40001u);
    // The lookup returns the base type. A null result stays null through the cast, so the check
    // can come after it.
    auto* animator = static_cast<SimpleUVAnimator*>(m->findUVAnimator(0));
    ASSERT_NE(animator, nullptr);
    EXPECT_EQ(animator->getKey(), 0u);
    EXPECT_EQ(animator->uRate, 0.25f);
    EXPECT_EQ(animator->vRate, -0.5f);
    EXPECT_EQ(animator->period, 4.0f);
    EXPECT_EQ(animator->uBase, 0.0f);
    EXPECT_EQ(animator->vBase, 0.0f);
    EXPECT_EQ(animator->time, 0.0f);
}

// Ids 0 and 0xFFFFFFFF, one no bundle holds and one of another kind leave their slots
// empty; the material loads with the rest.
TEST_F(StdMaterialImageTest, ASlotWhoseIdDoesNotLoadAsATextureStaysEmpty)
{
    StdMaterialSpec spec;
    // The one good id comes last, so slot 4 fills only if the reader still steps over the whole
    // record of each slot that failed before it.
    const ResourceId ids[] = {0, 0xFFFFFFFF, 0x99, kBlob, kTextureA};
    for (int i = 0; i < 5; ++i)
        spec.slots[i] = StdMaterialSlot{ids[i], uint32_t(8 + i), float(i)};
    writer.addResource(kFirstMaterial, "StdMaterial", testsupport::stdMaterialImage(spec));
    mount();
    ResourceRef ref;
    DX9StdMaterial* m = get(kFirstMaterial, ref);
    ASSERT_TRUE(m);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(m->getTexture(i) != nullptr, i == 4);
        // The flags 8 to 12 all differ from the default 1, which shows that a slot without its
        // texture still takes its sampler flags from the image.
        EXPECT_EQ(m->getSamplerFlags(i), uint32_t(8 + i));
        EXPECT_EQ(m->getMipBias(i), float(i));
    }
}

// Each cut of an image loads; every field that ends past the cut, and every field after
// it, keeps the construction default. The flags, once read, are still applied.
TEST_F(StdMaterialImageTest, AnImageCutAtAnyByteLoadsWithTheDefaultsForWhatIsMissing)
{
    const Bytes& whole = kHandChecked;
    // Runs from 0, an empty image, up to and including the full size of 80 bytes, which makes 81
    // materials. Each has its own id, so all of them fit in one bundle.
    for (size_t cut = 0; cut <= whole.size(); ++cut)
        writer.addResource(kFirstMaterial + uint32_t(cut), "StdMaterial", Bytes(whole.begin(), whole.begin() + long(cut)));
    mount();
    for (size_t cut = 0; cut <= whole.size(); ++cut) {
        SCOPED_TRACE(testing::Message() << "cut at " << cut);
        ResourceRef ref;
        DX9StdMaterial* m = get(kFirstMaterial + uint32_t(cut), ref);
        ASSERT_TRUE(m);
        // Takes the offset just past a field and tells whether the cut image still holds that
        // field whole. The id of slot 0 lies at 0x38 to 0x3B, so have(0x3C) is false at cut 0x3B
        // and true at 0x3C.
        auto have = [cut](size_t end) { return cut >= end; };
        // The render state is taken whole or not at all. At cut 0x0E the flags and their mask are
        // complete, but the alpha-test float lacks its last byte, so both masks stay 0.
        EXPECT_EQ(m->renderState.flagMask, have(0x0F) ? 2u : 0u);
        EXPECT_EQ(m->renderState.groupMask, have(0x0F) ? 0x40u : 0u);
        EXPECT_EQ(m->renderGroups, have(0x13) ? 5u : 0xFFFFFFFFu);
        if (have(0x23))
            expectColor(m->getDiffuse(), 1.0f, 0.5f, 0.25f, 1.0f);
        else
            expectColor(m->getDiffuse(), 1.0f, 1.0f, 1.0f, 1.0f);
        if (have(0x33))
            expectColor(m->getSpecular(), 0.0f, 0.0f, 0.0f, 1.0f);
        else
            expectColor(m->getSpecular(), 1.0f, 1.0f, 1.0f, 1.0f);
        // From cut 0x37 on the features hold even when the slot mask or the slots are missing, so
        // a material can ask for a texture it does not have.
        EXPECT_EQ(m->getFeatureFlags(), have(0x37) ? 0x41u : 0u);
        // Within a slot the id, sampler flags and bias are separate fields. At cut 0x42 slot 0 has
        // its texture and flags 3, but its bias is still 0 because only two of the four bytes are
        // there.
        EXPECT_EQ(m->getTexture(0) != nullptr, have(0x3C));
        EXPECT_EQ(m->getSamplerFlags(0), have(0x40) ? 3u : 1u);
        EXPECT_EQ(m->getMipBias(0), have(0x44) ? -0.5f : 0.0f);
        EXPECT_EQ(m->getTexture(7) != nullptr, have(0x48));
        EXPECT_EQ(m->getSamplerFlags(7), have(0x4C) ? 6u : 1u);
        EXPECT_EQ(m->getMipBias(7), have(0x50) ? 1.0f : 0.0f);
        for (int slot = 1; slot <= 6; ++slot)
            EXPECT_EQ(m->getTexture(slot), nullptr);
        EXPECT_EQ(m->findUVAnimator(0), nullptr);
    }
}

// The animator is one field: cut anywhere inside its twelve bytes, there is none, and the
// features still apply.
TEST_F(StdMaterialImageTest, ACutAnimatorIsLeftOutAndTheFlagsStillApply)
{
    const Bytes whole = testsupport::stdMaterialImage(animatedSpec());
    // Each image loses between 1 and 12 bytes from its end, where the two rates and the period
    // lie. With 12 lost nothing of the animator is left; with 1 lost only the period is
    // incomplete.
    for (size_t lost = 1; lost <= 12; ++lost)
        writer.addResource(kFirstMaterial + uint32_t(lost), "StdMaterial",
                           Bytes(whole.begin(), whole.end() - long(lost)));
    mount();
    for (size_t lost = 1; lost <= 12; ++lost) {
        SCOPED_TRACE(lost);
        ResourceRef ref;
        DX9StdMaterial* m = get(kFirstMaterial + uint32_t(lost), ref);
        ASSERT_TRUE(m);
        EXPECT_EQ(m->findUVAnimator(0), nullptr);
        EXPECT_EQ(m->getFeatureFlags(), 0x40001u);
    }
}

// A render state whose colour runs past the end is not read, nor anything after it,
// though more than a group word's bytes remain.
TEST_F(StdMaterialImageTest, ARenderStateCutInsideAColourReadsNothing)
{
    StdMaterialSpec spec = handCheckedSpec();
    // Adds a colour of 16 bytes to the render state, which the hand-checked image does not have.
    spec.renderState.colors[1] = std::vector<float>{0.5f, 0.5f, 0.5f, 1.0f};
    const Bytes whole = testsupport::stdMaterialImage(spec);
    // Nine bytes hold the flags, their mask and the colour mask; the next 12 are the first three
    // floats of the colour, whose fourth is cut off.
    writer.addResource(kFirstMaterial, "StdMaterial", Bytes(whole.begin(), whole.begin() + 9 + 12));
    mount();
    ResourceRef ref;
    DX9StdMaterial* m = get(kFirstMaterial, ref);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->renderState.flagMask, 0u);
    EXPECT_EQ(m->renderState.groupMask, 0u);
    // Twelve bytes remain after the colour mask, enough for a four-byte group word. A reader that
    // gave up on the colour but carried on would take colour bytes as the render groups.
    EXPECT_EQ(m->renderGroups, 0xFFFFFFFFu);
    EXPECT_EQ(m->getFeatureFlags(), 0u);
}

} // namespace

namespace {

// The fuzz corpus in fuzz/corpus/StdMaterial is written by this test when
// STD_MATERIAL_FUZZ_SEED_DIR names that folder; every seed makes a material.
TEST(StdMaterialImageSeeds, EverySeedMakesAMaterial)
{
    StdMaterialSpec coloured = handCheckedSpec();
    // One colour and one more value lengthen the render state by 16 and 4 bytes, so this seed
    // covers a part of the format that the hand-checked image leaves out.
    coloured.renderState.colors[0] = std::vector<float>{0.1f, 0.2f, 0.3f, 1.0f};
    coloured.renderState.values[5] = 0.01f;
    const Bytes colouredBytes = testsupport::stdMaterialImage(coloured);
    const Bytes animated = testsupport::stdMaterialImage(animatedSpec());
    // The cuts land inside a field. Dropping 5 bytes leaves 7 of the animator's 12, and keeping 20
    // leaves 11 of the 16 colour bytes that start at offset 9.
    const struct {
        const char* name;
        Bytes bytes;
    } seeds[] = {
        {"hand_checked", kHandChecked},
        {"animated", animated},
        {"animator_cut", Bytes(animated.begin(), animated.end() - 5)},
        {"coloured_state", colouredBytes},
        {"state_cut", Bytes(colouredBytes.begin(), colouredBytes.begin() + 20)},
        {"empty", {}},
    };
    // Without the variable getenv returns null and the test only builds the materials, writing no
    // files.
    const char* folder = std::getenv("STD_MATERIAL_FUZZ_SEED_DIR");
    for (const auto& seed : seeds) {
        SCOPED_TRACE(seed.name);
        // Calls the kind directly, without a bundle: allocate the buffer, fill it, create the
        // instance, free the buffer. This test mounts no textures for the ids in the seeds, and a
        // material is expected all the same.
        BundleDirEntry record;
        record.sizeAndType = uint32_t(seed.bytes.size());
        uint8_t* parts[kPartSlots] = {};
        gRTStdMaterial.allocLoadBuffer(&record, parts, 1);
        // The empty seed has to get a buffer too, since a null part stops the test here.
        ASSERT_NE(parts[0], nullptr);
        std::copy(seed.bytes.begin(), seed.bytes.end(), parts[0]);
        std::unique_ptr<ResourceBase> made(gRTStdMaterial.createInstance(&record, parts, 1, nullptr, 0));
        // The buffer is freed while the material is still alive; made owns the material and
        // deletes it at the end of each turn.
        gRTStdMaterial.freeLoadBuffer(&record, parts, 1);
        EXPECT_NE(made, nullptr);
        if (folder) {
            // An ofstream does not create directories, so the folder must exist already; if it
            // does not, the out.good() check fails. Binary mode keeps bytes of value 0x0A from
            // being changed on Windows.
            std::ofstream out(std::string(folder) + "/" + seed.name + ".mat", std::ios::binary);
            out.write(reinterpret_cast<const char*>(seed.bytes.data()), std::streamsize(seed.bytes.size()));
            EXPECT_TRUE(out.good());
        }
    }
}

} // namespace
