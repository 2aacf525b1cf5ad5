// Bundle files on disk: mounting through the file manager and loading through the
// asynchronous read queue.
#include "Framework/BundleManager.h"
#include "Framework/FileManager.h"
#include "Framework/PC/PCBundleStreamer.h"
#include "Framework/ReadRequestQueue.h"
#include "Framework/ResourceManager.h"
#include "tests/support/BundleWriter.h"
#include "tests/support/RomBundle.h"
#include "tests/support/TempTree.h"
#include "tests/support/TestResourceKinds.h"

#include <gtest/gtest.h>

#include <string>

using namespace testsupport;

namespace {

Bytes patterned(size_t n, uint8_t salt)
{
    Bytes out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = uint8_t((i * 13 + salt) ^ (i >> 7));
    return out;
}

class PCBundleStreamerTest : public ::testing::Test {
protected:
    PCBundleStreamerTest()
    {
        startFileManager();
        EXPECT_NE(gFileManager.addSearchRoot(tree.enginePath("").c_str()), nullptr);
    }
    ~PCBundleStreamerTest() override
    {
        gBundleManager.unmountAll();
        gResourceManager.flush();
        stopFileManager();
    }

    void writeBundle(const std::string& path, const Bytes& bytes) const
    {
        tree.write(path, std::string(bytes.begin(), bytes.end()));
    }

    TempTree tree;
    ResourceTestScope scope;
};

Bytes mixedBundle()
{
    BundleWriter w;
    w.addType("TestBlob", 1);
    w.addResource(0x10, "TestBlob", patterned(70000, 1));          // stored, over two 32 KB spans
    w.addResource(0x11, "TestBlob", Bytes(100000, 'z'), true);     // compressed
    BundleResource two;
    two.id = 0x12;
    two.type = "TestBlob";
    two.parts.push_back({patterned(5, 2), false, {}, 1});
    two.parts.push_back({patterned(9000, 3), true, {}, 1});
    two.folder = "data";
    two.name = "two";
    two.extension = "bin";
    w.addResource(two);
    w.addDependency(0x12, 0x10);
    return w.build();
}

} // namespace

TEST_F(PCBundleStreamerTest, MountsAFileAndLoadsThroughTheReadQueue)
{
    writeBundle("Bundles/Main.bd9", mixedBundle());
    BMountedBundleBase* bundle = gBundleManager.mountBundle("bundles\\main.bd9");
    ASSERT_NE(bundle, nullptr);
    EXPECT_STREQ(bundle->getName(), "bundles\\main.bd9");
    EXPECT_EQ(&bundle->getStreamer(), &gPCBundleStreamer);
    EXPECT_EQ(gBundleManager.nameToId("\\data\\two.bin.prd"), 0x12u);

    ResourceRef ref;
    ASSERT_TRUE(gResourceManager.getResource(0x12, ref));
    const auto* two = ref.as<TestBlob>();
    ASSERT_EQ(two->parts.size(), 2u);
    EXPECT_EQ(Bytes(two->parts[0].data(), two->parts[0].data() + 5), patterned(5, 2));
    EXPECT_EQ(Bytes(two->parts[1].data(), two->parts[1].data() + 9000), patterned(9000, 3));
    ResourceRef stored;
    ASSERT_TRUE(gResourceManager.getResource(0x10, stored));
    EXPECT_EQ(Bytes(stored.as<TestBlob>()->parts[0].data(), stored.as<TestBlob>()->parts[0].data() + 70000),
              patterned(70000, 1));
    ASSERT_TRUE(gResourceManager.getResource(0x11, ref));
    EXPECT_EQ(ref.as<TestBlob>()->parts[0].data()[99999], 'z');
    EXPECT_EQ(gReadRequestQueue.count(), 0);
    EXPECT_FALSE(gResourceManager.isReadInFlight());
}

TEST_F(PCBundleStreamerTest, MissingShortAndBadFilesDoNotMount)
{
    EXPECT_EQ(gBundleManager.mountBundle("bundles\\none.bd9"), nullptr);
    EXPECT_EQ(gBundleManager.mountBundle(nullptr), nullptr);
    Bytes bytes = mixedBundle();
    writeBundle("short.bd9", Bytes(bytes.begin(), bytes.begin() + 60));
    EXPECT_EQ(gBundleManager.mountBundle("short.bd9"), nullptr);
    writeBundle("cut.bd9", Bytes(bytes.begin(), bytes.end() - 1));
    EXPECT_EQ(gBundleManager.mountBundle("cut.bd9"), nullptr);
    bytes[40] = 1;
    writeBundle("format.bd9", bytes);
    EXPECT_EQ(gBundleManager.mountBundle("format.bd9"), nullptr);
    EXPECT_EQ(gBundleManager.getBundleCount(), 0);
}

TEST_F(PCBundleStreamerTest, FileCutAfterMountingFailsItsResourcesCleanly)
{
    const Bytes bytes = mixedBundle();
    writeBundle("main.bd9", bytes);
    ASSERT_NE(gBundleManager.mountBundle("main.bd9"), nullptr);
    writeBundle("main.bd9", Bytes(bytes.begin(), bytes.begin() + 1000));
    ResourceRef ref;
    EXPECT_FALSE(gResourceManager.getResource(0x11, ref));
    EXPECT_FALSE(gResourceManager.getResource(0x12, ref));
    EXPECT_EQ(gResourceManager.getBatchCount(), 0);
    EXPECT_FALSE(gResourceManager.isReadInFlight());
    gResourceManager.flush();
    EXPECT_EQ(gTestBlobKind.counters.buffersHeld, 0);
}
