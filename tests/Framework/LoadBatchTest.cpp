// Load batches over bundle files read in short, odd-sized pieces: merged, aligned reads
// through the one read buffer, reads shared between batches, the urgent batch's take-over,
// cancelling, and the failures that must fail only what they touch.
#include "Framework/BundleManager.h"
#include "Framework/FileManager.h"
#include "Framework/LoadBatch.h"
#include "Framework/ReadRequestQueue.h"
#include "Framework/ResourceManager.h"
#include "tests/support/BundleWriter.h"
#include "tests/support/PieceReader.h"
#include "tests/support/RomBundle.h"
#include "tests/support/TempTree.h"
#include "tests/support/TestResourceKinds.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <string>
#include <vector>

using namespace testsupport;

namespace {

// Makes test data in which misplaced bytes show. The term i * 31 alone repeats every 256 bytes, so
// a shift by whole 2048-byte blocks would go unnoticed; i >> 9 changes the pattern every 512 bytes
// and keeps it from repeating within 128 KB, more than the largest part used here. With salt 1 the
// bytes at 0, 1 and 512 are 1, 32 and 0.
Bytes patterned(size_t n, uint8_t salt)
{
    Bytes out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = uint8_t((i * 31 + salt) ^ (i >> 9));
    return out;
}

Bytes emptyLinked()
{
    return Bytes(36, 0);  // reserved header and a count of 0
}

// The managers under test are globals, so the fixture zeroes the counters before a test and drops
// batches, resources and notifier after it. The destructor body runs before the members go, so
// this happens while the bundles still exist, and also after a test that stopped at a failed
// ASSERT.
class LoadBatchTest : public ::testing::Test {
protected:
    LoadBatchTest()
    {
        startFileManager();
        // mount() passes on a bare file name, which is looked up below this root.
        EXPECT_NE(gFileManager.addSearchRoot(tree.enginePath("").c_str()), nullptr);
        gTestBlobKind.counters = {};
        gTestLinkedKind.counters = {};
    }
    ~LoadBatchTest() override
    {
        gResourceManager.freeLoadBatches();
        gResourceManager.flush();
        // A notifier set by a test is a local of that test and no longer exists here.
        gFileManager.notifier = nullptr;
    }

    PieceBundle* mount(const BundleWriter& w, const char* name = "data.bd9")
    {
        const Bytes bytes = w.build();
        tree.write(name, std::string(bytes.begin(), bytes.end()));
        return bundles.mount(name);
    }

    // Gives the file offset of the entry's data, on the same scale as the streamer's spans. An
    // unknown id fails the test and gives 0 instead of following a null entry.
    static uint32_t offsetOf(BMountedBundleBase* bundle, ResourceId id)
    {
        const BundleDirEntry* first = nullptr;
        EXPECT_TRUE(bundle->findEntry(id, first));
        return first ? first->offset : 0;
    }

    // Pumps the manager and the read queue, as the main loop does, until the batch is done.
    // The reader works on its own thread, so the wait goes by the clock.
    static void pumpUntilDone(LoadBatch* batch)
    {
        const bool done = waitUntil(
            [batch] {
                // The manager's pump starts the next request and the queue's pump completes it, so
                // a batch that needs several requests depends on both.
                gResourceManager.pump();
                gReadRequestQueue.pump();
                return gResourceManager.isBatchDone(batch);
            },
            std::chrono::microseconds(0));
        // On a timeout this leaves only the helper; the calling test runs on with an unfinished
        // batch.
        ASSERT_TRUE(done);
    }

    // Pumps only the read queue until the read in flight has completed.
    static void completeReadInFlight()
    {
        const bool done = waitUntil(
            [] {
                // Without the manager's pump no further request starts, which stops a batch at a
                // known point between two requests.
                gReadRequestQueue.pump();
                return !gResourceManager.isReadInFlight();
            },
            std::chrono::microseconds(0));
        ASSERT_TRUE(done);
    }

    static void expectBlob(const ResourceRef& ref, const Bytes& expected)
    {
        ASSERT_TRUE(ref);
        const auto* blob = ref.as<TestBlob>();
        ASSERT_EQ(blob->parts.size(), 1u);
        // The sizes must match first, since the copy below takes expected.size() bytes and would
        // run past a shorter blob.
        ASSERT_EQ(blob->parts[0].size(), expected.size());
        EXPECT_EQ(Bytes(blob->parts[0].data(), blob->parts[0].data() + expected.size()), expected);
    }

    // Members are destroyed in reverse order: the bundles first, then the resource scope, and last
    // the tree that holds the files.
    TempTree tree;
    ResourceTestScope scope;
    PieceBundles bundles;
};

} // namespace

TEST_F(LoadBatchTest, DependenciesAreCreatedBeforeTheirDependants)
{
    BundleWriter w;
    w.addType("TestLinked", 1);
    w.addResource(0xA, "TestLinked", emptyLinked());
    w.addResource(0xB, "TestLinked", emptyLinked(), true);
    w.addResource(0xC, "TestLinked", emptyLinked());
    // Only 0xA is asked for. 0xB and 0xC come in through this chain, so the expected creation
    // order is the reverse of the order in which they were added.
    w.addDependency(0xA, 0xB);
    w.addDependency(0xB, 0xC);
    ASSERT_NE(mount(w), nullptr);
    const ResourceId id = 0xA;
    LoadBatch* batch = gResourceManager.createLoadBatch(&id, 1, false);
    pumpUntilDone(batch);
    ResourceRef ref;
    ASSERT_TRUE(gResourceManager.finishLoadBatch(batch, &ref));
    EXPECT_EQ(gTestLinkedKind.counters.created, (std::vector<ResourceId>{0xC, 0xB, 0xA}));
    EXPECT_EQ(ref->getId(), 0xAu);
}

TEST_F(LoadBatchTest, NeighboursShareOneAlignedRequestAndALargePartTakesFour)
{
    BundleWriter w;
    w.addType("TestBlob", 1);
    const Bytes small1 = patterned(300, 1), small2 = patterned(901, 2), large = patterned(100 * 1024, 3);
    const Bytes packed = patterned(20000, 4);
    w.addResource(1, "TestBlob", small1);
    w.addResource(2, "TestBlob", small2);
    w.addResource(3, "TestBlob", large);
    w.addResource(4, "TestBlob", packed, true);
    PieceBundle* bundle = mount(w);
    ASSERT_NE(bundle, nullptr);
    FileInfo info;
    ASSERT_TRUE(bundle->getFileInfo(info));

    // The ids are given against their order in the file, to show that the references come back in
    // the order of the request and not in that of the data.
    const ResourceId smallIds[] = {2, 1};
    LoadBatch* batch = gResourceManager.createLoadBatch(smallIds, 2, false);
    pumpUntilDone(batch);
    ResourceRef refs[2];
    ASSERT_TRUE(gResourceManager.finishLoadBatch(batch, refs));
    expectBlob(refs[0], small2);
    expectBlob(refs[1], small1);
    ASSERT_EQ(bundle->streamer.requests.size(), 1u) << "two neighbours, one request";
    const PieceStreamer::Span shared = bundle->streamer.requests[0];
    // Clearing the low 11 bits rounds down to a multiple of 2048; an entry at 5000 would be read
    // from 4096.
    EXPECT_EQ(shared.offset, offsetOf(bundle, 1) & ~2047u);
    // The end is rounded up to a whole block as well, except where the file ends first.
    EXPECT_TRUE(shared.size % 2048 == 0 || shared.offset + shared.size == info.size);
    EXPECT_LE(shared.size, 32768u);
    EXPECT_GE(shared.offset + shared.size, offsetOf(bundle, 2) + small2.size());
    EXPECT_GT(bundle->streamer.pieces, 2) << "each request came in pieces";

    // Forget the first request, so that the count below belongs to the large part alone.
    bundle->streamer.requests.clear();
    ResourceRef big;
    ASSERT_TRUE(gResourceManager.getResource(3, big));
    expectBlob(big, large);
    // The part has 102400 bytes. Three full requests of 32768 bring 98304, which leaves 4096 for a
    // fourth; the up to 2047 bytes added by aligning the start still fit into it.
    ASSERT_EQ(bundle->streamer.requests.size(), 4u);
    for (const PieceStreamer::Span& span : bundle->streamer.requests) {
        EXPECT_LE(span.size, 32768u);
        EXPECT_EQ(span.offset % 2048, 0u);
        EXPECT_TRUE(span.size % 2048 == 0 || span.offset + span.size == info.size);
    }

    ResourceRef inflated;
    ASSERT_TRUE(gResourceManager.getResource(4, inflated));
    // The blob must hold the unpacked bytes, although the bundle stores them compressed.
    expectBlob(inflated, packed);
}

TEST_F(LoadBatchTest, RequestAtTheEndOfTheFileIsCutThere)
{
    BundleWriter w;
    w.addType("TestBlob", 1);
    w.addResource(1, "TestBlob", patterned(10, 1));
    PieceBundle* bundle = mount(w);
    ASSERT_NE(bundle, nullptr);
    FileInfo info;
    ASSERT_TRUE(bundle->getFileInfo(info));
    ResourceRef ref;
    ASSERT_TRUE(gResourceManager.getResource(1, ref));
    expectBlob(ref, patterned(10, 1));
    ASSERT_EQ(bundle->streamer.requests.size(), 1u);
    const PieceStreamer::Span span = bundle->streamer.requests[0];
    // Rounding the end of ten bytes up to a whole block can point beyond the file, so the request
    // has to be shortened to what is there, yet still reach the last byte of the entry.
    EXPECT_LE(span.offset + span.size, info.size) << "never past the end of the file";
    EXPECT_GE(span.offset + span.size, offsetOf(bundle, 1) + 10);
}

TEST_F(LoadBatchTest, TwoBatchesNeedingAnIdReadItOnceAndShareTheObject)
{
    BundleWriter w;
    w.addType("TestBlob", 1);
    const Bytes x = patterned(50000, 5);
    w.addResource(0x10, "TestBlob", x);
    w.addResource(0x20, "TestBlob", patterned(40000, 6));
    PieceBundle* bundle = mount(w);
    ASSERT_NE(bundle, nullptr);
    const ResourceId first[] = {0x10};
    const ResourceId second[] = {0x20, 0x10};
    LoadBatch* a = gResourceManager.createLoadBatch(first, 1, false);
    LoadBatch* b = gResourceManager.createLoadBatch(second, 2, false);
    EXPECT_FALSE(gResourceManager.isBatchDone(b));
    pumpUntilDone(a);
    pumpUntilDone(b);
    // Three ids were asked for in the two batches, but only two of them differ.
    EXPECT_EQ(gTestBlobKind.counters.allocs, 2) << "the shared id got buffers once";
    ResourceRef refA, refsB[2];
    ASSERT_TRUE(gResourceManager.finishLoadBatch(a, &refA));
    ASSERT_TRUE(gResourceManager.finishLoadBatch(b, refsB));
    // The second batch listed 0x10 second, so its reference is at index 1.
    EXPECT_EQ(refA.get(), refsB[1].get());
    expectBlob(refA, x);
    const uint32_t xStart = offsetOf(bundle, 0x10);
    int covering = 0;
    // Only the first byte of the shared entry is tested, because requests are block-aligned: the
    // block where one entry ends and the next begins may rightly be read for both. A span covers
    // its offset but not its end.
    for (const PieceStreamer::Span& span : bundle->streamer.requests)
        covering += span.offset <= xStart && xStart < span.offset + span.size;
    EXPECT_EQ(covering, 1) << "the start of the shared id was read once";
    EXPECT_EQ(gTestBlobKind.counters.creates, 2);
}

TEST_F(LoadBatchTest, FinishingABatchThatIsNotFirstLeavesItPending)
{
    BundleWriter w;
    w.addType("TestBlob", 1);
    w.addResource(1, "TestBlob", patterned(5000, 1));
    w.addResource(2, "TestBlob", patterned(7000, 2));
    ASSERT_NE(mount(w), nullptr);
    const ResourceId one = 1, two = 2, none = 0x777;
    LoadBatch* a = gResourceManager.createLoadBatch(&one, 1, false);
    LoadBatch* b = gResourceManager.createLoadBatch(&two, 1, false);
    LoadBatch* missing = gResourceManager.createLoadBatch(&none, 1, false);
    // An id that no bundle holds leaves the batch without work, so it is done without a single
    // pump. That the id is missing shows only in the result of finishing it.
    EXPECT_TRUE(gResourceManager.isBatchDone(missing)) << "nothing to read";
    EXPECT_FALSE(gResourceManager.finishLoadBatch(b, nullptr)) << "not done and not first";
    pumpUntilDone(b);
    EXPECT_FALSE(gResourceManager.finishLoadBatch(b, nullptr)) << "done but not first";
    // A refused finish keeps the batch in the queue, so all three are still there.
    EXPECT_EQ(gResourceManager.getBatchCount(), 3);
    // The first batch was not waited for by itself; it was served ahead of the second one, so it
    // is done by now.
    ASSERT_TRUE(gResourceManager.finishLoadBatch(a, nullptr));
    ASSERT_TRUE(gResourceManager.finishLoadBatch(b, nullptr));
    ResourceRef ref;
    // Here false means something else than above: the batch was first and done, so it is removed,
    // but it could not deliver its id. The count of 0 below tells the two cases apart.
    EXPECT_FALSE(gResourceManager.finishLoadBatch(missing, &ref)) << "its id did not resolve";
    EXPECT_FALSE(ref);
    EXPECT_EQ(gResourceManager.getBatchCount(), 0);
}

TEST_F(LoadBatchTest, BlockingGetContinuesWhereTheBackgroundBatchStopped)
{
    BundleWriter w;
    w.addType("TestBlob", 1);
    const Bytes large = patterned(100 * 1024, 7);
    w.addResource(5, "TestBlob", large);
    PieceBundle* bundle = mount(w);
    ASSERT_NE(bundle, nullptr);
    const ResourceId id = 5;
    LoadBatch* background = gResourceManager.createLoadBatch(&id, 1, false);
    // Creating the batch already started its first request, so no manager pump is needed before
    // this wait.
    completeReadInFlight();  // the first of four requests is in
    ASSERT_EQ(bundle->streamer.requests.size(), 1u);
    ResourceRef ref;
    ASSERT_TRUE(gResourceManager.getResource(5, ref));
    expectBlob(ref, large);
    // One request by the background batch and three by the blocking one make four. A fifth would
    // mean that the blocking call had started the part over.
    EXPECT_EQ(bundle->streamer.requests.size(), 4u) << "nothing read twice";
    // The blocking call goes on filling the buffer that the background batch had allocated.
    EXPECT_EQ(gTestBlobKind.counters.allocs, 1);
    // The background batch no longer has to read the part, but it still has to be finished, and it
    // then hands out the same object.
    pumpUntilDone(background);
    ResourceRef same;
    ASSERT_TRUE(gResourceManager.finishLoadBatch(background, &same));
    EXPECT_EQ(same.get(), ref.get());
}

TEST_F(LoadBatchTest, BlockingGetWhileTheBackgroundReadOfTheIdIsInFlight)
{
    BundleWriter w;
    w.addType("TestBlob", 1);
    const Bytes small = patterned(700, 8), large = patterned(60000, 9);
    w.addResource(1, "TestBlob", small);
    w.addResource(2, "TestBlob", large);
    w.addResource(3, "TestBlob", patterned(900, 10));
    PieceBundle* bundle = mount(w);
    ASSERT_NE(bundle, nullptr);
    const ResourceId ids[] = {1, 2, 3};
    LoadBatch* background = gResourceManager.createLoadBatch(ids, 3, false);
    ASSERT_TRUE(gResourceManager.isReadInFlight()) << "its first request covers 1 and the start of 2";
    ResourceRef ref;
    // The request in flight also carries resource 1, which the blocking call did not ask for.
    // Those bytes must still reach the background batch, as the check of refs[0] shows.
    ASSERT_TRUE(gResourceManager.getResource(2, ref));
    expectBlob(ref, large);
    pumpUntilDone(background);
    ResourceRef refs[3];
    ASSERT_TRUE(gResourceManager.finishLoadBatch(background, refs));
    expectBlob(refs[0], small);
    EXPECT_EQ(refs[1].get(), ref.get());
    expectBlob(refs[2], patterned(900, 10));
    // One allocation for each id: taking over resource 2 did not allocate it again.
    EXPECT_EQ(gTestBlobKind.counters.allocs, 3);
}

TEST_F(LoadBatchTest, CancelledBatchHandsItsProgressToABatchWaitingForTheId)
{
    BundleWriter w;
    w.addType("TestBlob", 1);
    const Bytes large = patterned(100 * 1024, 11);
    w.addResource(5, "TestBlob", large);
    PieceBundle* bundle = mount(w);
    ASSERT_NE(bundle, nullptr);
    const ResourceId id = 5;
    LoadBatch* first = gResourceManager.createLoadBatch(&id, 1, false);
    LoadBatch* waiting = gResourceManager.createLoadBatch(&id, 1, false);
    completeReadInFlight();
    gResourceManager.pump();  // the second request is in flight now
    ASSERT_TRUE(gResourceManager.isReadInFlight());
    // Cancelling drops the request in flight at once. What the first request brought stays with
    // the entry, which the waiting batch now has to complete.
    first->cancel();
    EXPECT_FALSE(gResourceManager.isReadInFlight());
    EXPECT_FALSE(gResourceManager.isBatchDone(waiting));
    pumpUntilDone(waiting);
    // One completed request, the cancelled one, and then the second, third and fourth for the
    // waiting batch make five.
    EXPECT_EQ(bundle->streamer.requests.size(), 5u) << "only the cancelled request is read again";
    EXPECT_FALSE(gResourceManager.finishLoadBatch(first, nullptr));
    ResourceRef ref;
    // A batch can be finished only when it is first, so this success also shows that the cancelled
    // one no longer stands ahead of it.
    ASSERT_TRUE(gResourceManager.finishLoadBatch(waiting, &ref));
    expectBlob(ref, large);
    EXPECT_EQ(gTestBlobKind.counters.allocs, 1);
    // The flush removes only unreferenced resources, so the reference has to go before the buffers
    // are counted.
    ref.release();
    gResourceManager.flush();
    EXPECT_EQ(gTestBlobKind.counters.buffersHeld, 0);
}

namespace {

// Answers false from its nth call on.
struct StopAfter : FMReadNotifier {
    // The count is lowered before the test: with n = 3 the calls give 2, 1 and 0, so two answers
    // are true and the third is false. Later calls go below zero and stay false.
    explicit StopAfter(int n) : left(n) {}
    bool onRead() override { return --left > 0; }
    int left;
};

} // namespace

TEST_F(LoadBatchTest, AbandonedBlockingGetHandsItsWorkBackToTheBackgroundBatch)
{
    BundleWriter w;
    w.addType("TestBlob", 1);
    const Bytes large = patterned(100 * 1024, 12);
    w.addResource(5, "TestBlob", large);
    PieceBundle* bundle = mount(w);
    ASSERT_NE(bundle, nullptr);
    const ResourceId id = 5;
    LoadBatch* background = gResourceManager.createLoadBatch(&id, 1, false);
    completeReadInFlight();
    // The stop has to come before the remaining three requests are through, or the blocking call
    // would succeed. A change in the size of the pieces or in how often the notifier is asked may
    // call for another number.
    StopAfter stop(60);
    gFileManager.notifier = &stop;
    ResourceRef ref;
    EXPECT_FALSE(gResourceManager.getResource(5, ref));
    // Cleared before the background batch goes on, since the used-up notifier would answer false
    // to its reads too.
    gFileManager.notifier = nullptr;
    ASSERT_EQ(gResourceManager.getBatchCount(), 1) << "the abandoned batch is gone at once";
    pumpUntilDone(background);
    ASSERT_TRUE(gResourceManager.finishLoadBatch(background, &ref));
    expectBlob(ref, large);
    EXPECT_EQ(gTestBlobKind.counters.allocs, 1);
    // Four requests are enough when the stop falls between two of them; a request cut off midway
    // is read again and makes five.
    EXPECT_LE(bundle->streamer.requests.size(), 5u);
}

TEST_F(LoadBatchTest, CorruptCompressedPartFailsOnlyItsEntry)
{
    BundleWriter w;
    w.addType("TestBlob", 1);
    w.addResource(1, "TestBlob", patterned(3000, 1), true);
    BundleResource bad;
    bad.id = 2;
    bad.type = "TestBlob";
    Bytes stream = zlibCompress(patterned(4000, 2));
    // The damage lies in the middle of the stream, away from the zlib header and the checksum at
    // its end. XOR with a value other than zero is sure to change both bytes.
    stream[stream.size() / 2] ^= 0x55;
    stream[stream.size() / 2 + 1] ^= 0xAA;
    bad.parts.push_back({patterned(4000, 2), true, stream, 1});
    w.addResource(bad);
    w.addResource(3, "TestBlob", patterned(2000, 3));
    ASSERT_NE(mount(w), nullptr);
    const ResourceId ids[] = {1, 2, 3};
    LoadBatch* batch = gResourceManager.createLoadBatch(ids, 3, false);
    pumpUntilDone(batch);
    ResourceRef refs[3];
    // One failed entry makes the whole finish report false, yet the entries on either side of it
    // are created and can be found.
    EXPECT_FALSE(gResourceManager.finishLoadBatch(batch, refs));
    EXPECT_NE(gResourceManager.findResource(1), nullptr);
    EXPECT_EQ(gResourceManager.findResource(2), nullptr);
    EXPECT_NE(gResourceManager.findResource(3), nullptr);
    EXPECT_EQ(gTestBlobKind.counters.creates, 2);
    // Checked before the flush, so this counts buffers given back for the failed entry and not
    // those of the two good ones.
    EXPECT_GE(gTestBlobKind.counters.frees, 1);
    // The refs array is still in scope, so the count of 0 below also needs the failed finish to
    // have left no references in it.
    gResourceManager.flush();
    EXPECT_EQ(gTestBlobKind.counters.buffersHeld, 0) << "freed through the type";
}

TEST_F(LoadBatchTest, FailedReadFailsOnlyTheEntriesItCovered)
{
    BundleWriter w;
    w.addType("TestBlob", 1);
    w.addResource(1, "TestBlob", patterned(20000, 1));
    w.addResource(2, "TestBlob", patterned(30000, 2));  // ends beyond the first 32 KB
    w.addResource(3, "TestBlob", patterned(500, 3));
    // Data lies in id order; 4 is not asked for and keeps 5 out of the failed request.
    w.addResource(4, "TestBlob", patterned(40000, 4));
    w.addResource(5, "TestBlob", patterned(40000, 5));
    PieceBundle* bundle = mount(w);
    ASSERT_NE(bundle, nullptr);
    // The request that reads most of resource 2 (and 3) fails; the first one may bring 2's
    // first bytes, rounded up to 2048.
    bundle->streamer.failOffset = offsetOf(bundle, 2) + 5000;
    const ResourceId ids[] = {1, 2, 3, 5};
    LoadBatch* batch = gResourceManager.createLoadBatch(ids, 4, false);
    pumpUntilDone(batch);
    EXPECT_FALSE(gResourceManager.finishLoadBatch(batch, nullptr));
    EXPECT_NE(gResourceManager.findResource(1), nullptr);
    EXPECT_EQ(gResourceManager.findResource(2), nullptr);
    EXPECT_EQ(gResourceManager.findResource(3), nullptr);
    ResourceRef five;
    ASSERT_NE(gResourceManager.findResource(5), nullptr);
    // findResource gives a plain pointer, so a reference is taken for the comparison and released
    // again before the flush.
    five.set(gResourceManager.findResource(5));
    expectBlob(five, patterned(40000, 5));
    five.release();
    gResourceManager.flush();
    EXPECT_EQ(gTestBlobKind.counters.buffersHeld, 0);
}
