// The graphics kinds that need no device: flip books from bundles, the kinds that keep
// their buffer, and the instance kinds that are never linked.
#include "Framework/ResourceManager.h"
#include "graphics/BinaryResource.h"
#include "graphics/GrResourceTypes.h"
#include "graphics/IflTexture.h"
#include "tests/graphics/TextureTestKind.h"
#include "tests/support/RomBundle.h"
#include "tests/support/TextureImageWriter.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using testsupport::Bytes;

// SetUp makes this frame 16 wide and kFrameB 32 wide, so the width a flip book reports tells which
// of the two frames it shows.
constexpr ResourceId kFrameA = 0x10;
constexpr ResourceId kFrameB = 0x11;

// Each test first adds its entries to the writer, then calls mount() to build the bundle, then
// asks the global resource manager for ids. Members are destroyed in reverse order, so the mounted
// bundle goes before the resource scope it was mounted in.
class GrResourceTypesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        provideGraphicsResourceTypes();
        // The texture kind of the tests is registered by hand and stands in for real textures, so
        // that flip books find loadable frames without a device.
        gResourceTypeRegistry.addType(texturetest::gTestTextureKind);
        writer.addType("TestTexture", 1);
        writer.addType("IflTexture", 4099);
        writer.addType("Ifc", 4100);
        writer.addType("Binary", 4096);
        writer.addResource(kFrameA, "TestTexture", texturetest::testTextureImage(21, 16, 8, 0, 1));
        writer.addResource(kFrameB, "TestTexture", texturetest::testTextureImage(21, 32, 8, 0, 1));
    }
    // Call this after the last resource is added, because build() works from what the writer holds
    // at that moment. The ASSERT leaves only this helper when it fails; the test body that called
    // it goes on.
    void mount()
    {
        bundle = std::make_unique<testsupport::RomBundle>(writer.build());
        ASSERT_TRUE(*bundle);
    }
    // Rate and duration are the same for all books here, whatever frames they get: 10 a second for
    // 0.5 seconds makes 5 steps.
    void addBook(ResourceId id, std::vector<testsupport::FlipBookFrame> frames)
    {
        testsupport::FlipBookSpec spec;
        spec.framesPerSecond = 10;
        spec.totalDuration = 0.5f;
        spec.frames = std::move(frames);
        writer.addResource(id, "IflTexture", testsupport::flipBookImage(spec));
    }

    testsupport::ResourceTestScope resources;
    testsupport::BundleWriter writer;
    std::unique_ptr<testsupport::RomBundle> bundle;
};

TEST_F(GrResourceTypesTest, AFlipBookLoadsItsFramesByIdAndHoldsThem)
{
    // The leading numbers 2 and 3 add up to the 5 steps that addBook's rate and duration give.
    addBook(0x100, {{2, kFrameA}, {3, kFrameB}});
    mount();
    ResourceRef ref;
    ASSERT_TRUE(gResourceManager.getResource(0x100, ref));
    ASSERT_EQ(ref->getType(), &gRTIflTexture);
    auto* book = ref.as<IflTexture>();
    EXPECT_EQ(book->frameCount(), 2u);
    EXPECT_EQ(book->framesPerSecond, 10u);
    EXPECT_EQ(book->totalDuration, 0.5f);
    EXPECT_EQ(book->getWidth(), 16u); // the first frame shows
    // The test holds a reference to the book alone, so a referenced frame can only be held through
    // the book.
    EXPECT_TRUE(gResourceManager.findResource(kFrameA)->isReferenced());
    EXPECT_TRUE(gResourceManager.findResource(kFrameB)->isReferenced());
}

// Loading stops at the missing frame: the frame before it is let go again and the one
// after it is never asked for.
TEST_F(GrResourceTypesTest, AFlipBookWithAMissingFrameFailsAndReleasesTheFramesItLoaded)
{
    addBook(0x100, {{1, kFrameA}, {1, 0x99}, {1, kFrameB}});
    addBook(0x101, {});
    mount();
    ResourceRef ref;
    EXPECT_FALSE(gResourceManager.getResource(0x100, ref));
    // The released frame can still be found by id: letting go drops the reference but does not
    // remove the resource at once.
    ASSERT_NE(gResourceManager.findResource(kFrameA), nullptr);
    EXPECT_FALSE(gResourceManager.findResource(kFrameA)->isReferenced());
    EXPECT_EQ(gResourceManager.findResource(kFrameB), nullptr);
    EXPECT_FALSE(gResourceManager.getResource(0x101, ref)); // no frames to select
    // Neither failed book may leave an entry with the animation controller, which would then point
    // at a texture that was never finished.
    EXPECT_EQ(gAnimTextureController.textureCount(), 0u);
}

TEST_F(GrResourceTypesTest, IfcAndBinaryEntriesKeepTheirBytesAsTheyStand)
{
    // The zero after the closing bracket matters: handling the data as a C string would end it
    // after 5 of the 9 bytes.
    const Bytes ifc = {'<', 'i', 'f', 'c', '>', 0, 1, 2, 3};
    // 300 bytes do not fit a one-byte count, which would come out as 44, and the pattern of period
    // 7 shows bytes that are shifted or out of place.
    Bytes blob(300);
    for (size_t i = 0; i < blob.size(); ++i)
        blob[i] = uint8_t(i % 7);
    writer.addResource(0x200, "Ifc", ifc);
    writer.addResource(0x201, "Binary", blob, true);
    mount();
    ResourceRef a;
    ResourceRef b;
    ASSERT_TRUE(gResourceManager.getResource(0x200, a));
    ASSERT_TRUE(gResourceManager.getResource(0x201, b));
    // The type is asserted before as<>() is used, so the casts below are applied to the kind they
    // name.
    ASSERT_EQ(a->getType(), &gRTIfc);
    ASSERT_EQ(b->getType(), &gRTBinary);
    const auto* def = a.as<IfcDef>();
    const auto* binary = b.as<BinaryResource>();
    ASSERT_EQ(def->getSize(), ifc.size());
    EXPECT_EQ(Bytes(def->getData(), def->getData() + def->getSize()), ifc);
    ASSERT_EQ(binary->getSize(), blob.size());
    EXPECT_EQ(Bytes(binary->getData(), binary->getData() + binary->getSize()), blob);
}

// A one-part kind never takes a second part: the entry fails on its own, its batch-mates
// load, and nothing of it stays behind.
TEST_F(GrResourceTypesTest, AOnePartKindWithTwoPartsFailsAloneInItsBatch)
{
    testsupport::BundleResource twoParts;
    twoParts.id = 0x300;
    twoParts.type = "Binary";
    twoParts.parts.resize(2);
    twoParts.parts[0].unpacked = {1, 2, 3};
    twoParts.parts[1].unpacked = {4, 5};
    writer.addResource(twoParts);
    writer.addResource(0x301, "Binary", Bytes{6, 7});
    writer.addResource(0x302, "Ifc", Bytes{'<', 0});
    mount();
    // The bad entry stands between two good ones, which shows that its failure harms neither the
    // entry before it nor the one after it.
    const ResourceId ids[] = {0x301, 0x300, 0x302};
    LoadBatch* batch = gResourceManager.createLoadBatch(ids, 3, false);
    ASSERT_NE(batch, nullptr);
    // The bound of 100 turns a batch that never finishes into a failed assertion instead of a
    // hanging test.
    for (int i = 0; i < 100 && !gResourceManager.isBatchDone(batch); ++i)
        gResourceManager.pump();  // the memory bundle reads at once
    ASSERT_TRUE(gResourceManager.isBatchDone(batch));
    // One failed entry is enough for a false result, although the other two resources are there
    // afterwards.
    EXPECT_FALSE(gResourceManager.finishLoadBatch(batch, nullptr));
    EXPECT_EQ(gResourceManager.findResource(0x300), nullptr);
    ResourceBase* const one = gResourceManager.findResource(0x301);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(static_cast<BinaryResource*>(one)->getSize(), 2u);
    EXPECT_NE(gResourceManager.findResource(0x302), nullptr);
    ResourceRef ref;
    // Asked for singly the entry fails as well, so the refusal does not depend on batch loading.
    EXPECT_FALSE(gResourceManager.getResource(0x300, ref));
}

TEST(GrResourceInstanceKindsTest, AreNeverLinkedAllocateNothingAndCreateNothing)
{
    provideGraphicsResourceTypes();
    ResourceType* const kinds[] = {&gRTClothInst, &gRTSkinInst, &gRTMeshInst};
    const char* const names[] = {"ClothInst", "SkinInst", "MeshInst"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(names[i]);
        ResourceType& kind = *kinds[i];
        EXPECT_STREQ(kind.getName(), names[i]);
        EXPECT_EQ(kind.getVersion(), 1u);
        // Three views of the same rule: the kind is not linked, its name finds nothing, and
        // offering it to the registry is refused.
        EXPECT_FALSE(gResourceTypeRegistry.isLinked(kind));
        EXPECT_EQ(gResourceTypeRegistry.findType(names[i]), nullptr);
        EXPECT_FALSE(gResourceTypeRegistry.provideType(kind));
        BundleDirEntry record;
        // The record claims a size of 64, so the null results below do not come from an empty
        // entry.
        record.sizeAndType = 64;
        uint8_t* parts[kPartSlots] = {};
        kind.allocLoadBuffer(&record, parts, 1);
        // The slots start as null, so a null here means allocLoadBuffer left the slot alone. The
        // calls that follow therefore get a null part and have to cope with it, freeLoadBuffer
        // included.
        EXPECT_EQ(parts[0], nullptr);
        EXPECT_EQ(kind.createInstance(&record, parts, 1, nullptr, 0), nullptr);
        kind.freeLoadBuffer(&record, parts, 1);
    }
}

} // namespace
