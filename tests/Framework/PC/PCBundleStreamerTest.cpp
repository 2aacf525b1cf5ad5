// Bundle files on disk: mounting through the file manager and loading through the
// asynchronous read queue.
#include "Framework/BundleManager.h"
#include "Framework/FileManager.h"
#include "Framework/LoadBatch.h"
#include "Framework/PC/PCBundleStreamer.h"
#include "Framework/ReadRequestQueue.h"
#include "Framework/ResourceManager.h"
#include "tests/support/BundleWriter.h"
#include "tests/support/RomBundle.h"
#include "tests/support/TempTree.h"
#include "tests/support/TestResourceKinds.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <string>

using namespace testsupport;

namespace {

// Gives repeatable test bytes, with the salt telling resources apart. i * 13 alone repeats every
// 256 bytes, and the shifted index breaks that: with salt 1, byte 0 is 1 but byte 256 is 3. A
// block loaded to the wrong place therefore shows.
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
        root = gFileManager.addSearchRoot(tree.enginePath("").c_str());
        // A constructor cannot use the ASSERT macros, since they return from the function.
        EXPECT_NE(root, nullptr);
    }
    // Bundles go before the file manager that serves them. The members are destroyed after this
    // body, so the directory tree is still there during the shutdown.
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
    SearchRoot* root = nullptr;
    ResourceTestScope scope;
};

// Three resources that take different paths through loading: one stored and large, one compressed,
// and one with a stored and a compressed part. Only the last has a folder and name, so it alone is
// looked up by name in these tests.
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
    // Found on disk as Bundles/Main.bd9: case and slash direction do not matter for the lookup,
    // while getName gives back the text as it was passed.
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
    // The last of the 100000 bytes, so the data was unpacked to its full length.
    EXPECT_EQ(ref.as<TestBlob>()->parts[0].data()[99999], 'z');
    // A finished load leaves neither a queued request nor a read marked as running.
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
    // A single missing byte at the end is enough to refuse the bundle.
    writeBundle("cut.bd9", Bytes(bytes.begin(), bytes.end() - 1));
    EXPECT_EQ(gBundleManager.mountBundle("cut.bd9"), nullptr);
    // The same image at full length with one byte changed, so only the contents can be the reason
    // to refuse it.
    bytes[40] = 1;
    writeBundle("format.bd9", bytes);
    EXPECT_EQ(gBundleManager.mountBundle("format.bd9"), nullptr);
    // Refused bundles must not stay behind in the manager's list.
    EXPECT_EQ(gBundleManager.getBundleCount(), 0);
}

TEST_F(PCBundleStreamerTest, FileCutAfterMountingFailsItsResourcesCleanly)
{
    const Bytes bytes = mixedBundle();
    writeBundle("main.bd9", bytes);
    ASSERT_NE(gBundleManager.mountBundle("main.bd9"), nullptr);
    // The mounted bundle still has its directory from the whole file, so both lookups below find
    // an entry and fail only when the data is read.
    writeBundle("main.bd9", Bytes(bytes.begin(), bytes.begin() + 1000));
    ResourceRef ref;
    EXPECT_FALSE(gResourceManager.getResource(0x11, ref));
    EXPECT_FALSE(gResourceManager.getResource(0x12, ref));
    EXPECT_EQ(gResourceManager.getBatchCount(), 0);
    EXPECT_FALSE(gResourceManager.isReadInFlight());
    gResourceManager.flush();
    // The failed loads have given back each buffer they were handed.
    EXPECT_EQ(gTestBlobKind.counters.buffersHeld, 0);
}

// A batch keeps its bundle's file info between requests; what happens to the file or to
// the search roots while it reads is noticed all the same, at the next request.
TEST_F(PCBundleStreamerTest, ChangesDuringABatchAreNoticedAtTheNextRequest)
{
    BundleWriter w;
    w.addType("TestBlob", 1);
    // Since the first request stops inside this resource, none of the three is complete after one
    // read and a later request is needed in every row.
    w.addResource(0x20, "TestBlob", patterned(40000, 4));  // its first request ends inside it
    w.addResource(0x21, "TestBlob", patterned(1000, 5));
    w.addResource(0x22, "TestBlob", patterned(30000, 6));
    const Bytes bytes = w.build();
    struct Row {
        const char* what;
        // The change, given the file's bytes and where the second resource ends in them.
        void (*change)(const TempTree& tree, SearchRoot*& root, const Bytes& bytes, uint32_t secondEnd);
        // Whether each resource is expected to load, in the order of ids.
        bool loads[3];
    };
    const Row rows[] = {
        {"nothing changes", [](const TempTree&, SearchRoot*&, const Bytes&, uint32_t) {}, {true, true, true}},
        // The next request, sized by the kept info, runs past the new end; the one made with
        // the file looked up again stops there and brings the first two.
        {"the file cut inside the third resource",
         [](const TempTree& tree, SearchRoot*&, const Bytes& b, uint32_t secondEnd) {
             // Keeps the first two resources whole and leaves 100 bytes of the space after the
             // second.
             tree.write("main.bd9", std::string(b.begin(), b.begin() + secondEnd + 100));
         },
         {true, true, false}},
        {"the search root removed",
         [](const TempTree&, SearchRoot*& root, const Bytes&, uint32_t) {
             gFileManager.removeSearchRoot(root);
             // Clearing the fixture's pointer tells the loop to add the root again before another
             // row.
             root = nullptr;
         },
         {false, false, false}},
    };
    const ResourceId ids[] = {0x20, 0x21, 0x22};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (!root)
            root = gFileManager.addSearchRoot(tree.enginePath("").c_str());
        // Written anew for each row, since an earlier one may have cut the file.
        writeBundle("main.bd9", bytes);
        BMountedBundleBase* bundle = gBundleManager.mountBundle("main.bd9");
        ASSERT_NE(bundle, nullptr);
        const BundleDirEntry* second = nullptr;
        ASSERT_TRUE(bundle->findEntry(0x21, second));
        // Offset plus stored size is where the resource's bytes end in the file.
        const uint32_t secondEnd = second->offset + second->storedSize();

        LoadBatch* batch = gResourceManager.createLoadBatch(ids, 3, false);
        // Pumps only the read queue. The resource manager is left alone, so the first read
        // finishes but no second request goes out, and the change lands exactly between the two.
        ASSERT_TRUE(waitUntil([] {
            gReadRequestQueue.pump();
            return !gResourceManager.isReadInFlight();
        }));
        ASSERT_EQ(batch->getReadCount(), 1);
        row.change(tree, root, bytes, secondEnd);
        // Now both are pumped: the resource manager sends the next requests and the queue carries
        // them out.
        ASSERT_TRUE(waitUntil([&] {
            gResourceManager.pump();
            gReadRequestQueue.pump();
            return gResourceManager.isBatchDone(batch);
        }));
        const bool all = row.loads[0] && row.loads[1] && row.loads[2];
        // The batch reports success only when every resource in it loaded; the loop below shows
        // which ones did.
        EXPECT_EQ(gResourceManager.finishLoadBatch(batch, nullptr), all);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(gResourceManager.findResource(ids[i]) != nullptr, row.loads[i]) << i;
        // After the retry the data must also be right, not just present, so the second resource is
        // compared byte by byte.
        if (row.loads[1]) {
            const auto* blob = static_cast<const TestBlob*>(gResourceManager.findResource(0x21));
            ASSERT_NE(blob, nullptr);
            EXPECT_EQ(Bytes(blob->parts[0].data(), blob->parts[0].data() + 1000), patterned(1000, 5));
        }
        EXPECT_FALSE(gResourceManager.isReadInFlight());
        // Unloads everything so that the next row reads from disk again instead of finding the
        // resources in memory.
        gBundleManager.unmountAll();
        gResourceManager.flush();
        EXPECT_EQ(gTestBlobKind.counters.buffersHeld, 0);
    }
}
