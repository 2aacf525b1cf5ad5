/*
 * Drives a ReadRequestQueue over a real FileManager and temporary files to pin down completion
 * order, status codes, cancelling, failures and calls made from inside callbacks. The fixture
 * writes two patterned files, builds requests and pumps the queue until a condition holds. A
 * finished request reaches recordCompletion, which logs it in the fixture's Seen and then runs an
 * optional hook, where a test can inspect or change the queue in the middle of a pump. Enqueueing
 * may start a read, but callbacks wait for pump().
 */
#include "Framework/ReadRequestQueue.h"

#include "tests/support/TempTree.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <thread>
#include <vector>

using testsupport::TempTree;

namespace {

// What a test's callbacks saw.
struct Seen {
    // completed and failed grow together, so one index describes the same callback in both.
    std::vector<uint32_t> completed;
    std::vector<bool> failed;
    // Runs after the request has been logged; when left empty, the callback only logs.
    std::function<void(ReadRequest&)> during;
};

void recordCompletion(ReadRequest& request)
{
    // user must point to a Seen that outlives the request; request() sets it to the fixture's own.
    auto* seen = static_cast<Seen*>(request.user);
    seen->completed.push_back(request.id);
    seen->failed.push_back(request.failed != 0);
    if (seen->during)
        seen->during(request);
}

struct ReadQueueTest : ::testing::Test {
    // Destinations outlive the queue and the reader, so a read still running at the end of a
    // test never writes into freed memory.
    std::deque<std::vector<uint8_t>> buffers;
    // A deque keeps references to its elements valid while it grows at the end, so a test can hold
    // several buffers at once.
    std::vector<uint8_t>& buffer(size_t size) { return buffers.emplace_back(size, 0); }

    // Members are constructed before this body, so the queue is bound to files before files.init()
    // runs. files must stay declared ahead of queue, which also makes the queue go first on
    // destruction.
    ReadQueueTest() : queue(files)
    {
        files.init();
        // Three blocks of 524288 bytes plus a tail of 77, 1572941 in all, so a read to the end
        // does not stop on a block boundary.
        tree.writeSized("data/bundle.bd9", 3 * 524288 + 77);
        tree.writeSized("data/small.bin", 4096);
        files.addSearchRoot(tree.enginePath("data").c_str());
    }

    // The name is looked up here, not at enqueue, so a test can delete or rename the file between
    // building a request and queueing it.
    ReadRequest request(const char* name, uint32_t offset, uint32_t count, void* destination)
    {
        ReadRequest r;
        EXPECT_TRUE(files.getInfo(name, r.file)) << name;
        // Replaces the real file size with the amount wanted, which lets a test ask for more bytes
        // than the disk holds.
        r.file.size = count;
        r.offset = offset;
        r.destination = destination;
        r.user = &seen;
        r.callback = recordCompletion;
        return r;
    }

    // Pumps until `done` holds (bounded by the clock, so a stuck queue fails the test).
    bool pumpUntil(const std::function<bool()>& done)
    {
        // The condition is tested after a pump, so even one that already holds costs a single
        // pump.
        return testsupport::waitUntil([&] {
            queue.pump();
            return done();
        });
    }

    TempTree tree;
    FileManager files;
    ReadRequestQueue queue;
    Seen seen;
};

} // namespace

TEST_F(ReadQueueTest, IdsCountUpAndStatusCodesFollowTheQueue)
{
    auto& a = buffer(4096);
    auto& b = buffer(4096);
    auto& c = buffer(4096);
    // Id 0 asks about the queue as a whole, which is free for that use because request ids start
    // at 1.
    EXPECT_EQ(queue.getStatus(0), ReadRequestQueue::kQueueEmpty);
    const uint32_t first = queue.enqueue(request("small.bin", 0, 4096, a.data()));
    const uint32_t second = queue.enqueue(request("small.bin", 0, 4096, b.data()));
    const uint32_t third = queue.enqueue(request("small.bin", 0, 4096, c.data()));
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(second, 2u);
    EXPECT_EQ(third, 3u);
    // The first request is already reading with no pump so far: enqueue starts a read when nothing
    // else is in the way.
    EXPECT_EQ(queue.getStatus(first), ReadRequestQueue::kReading);
    EXPECT_EQ(queue.getStatus(second), ReadRequestQueue::kWaiting);
    EXPECT_EQ(queue.getStatus(third), ReadRequestQueue::kWaiting);
    EXPECT_EQ(queue.getStatus(0), ReadRequestQueue::kReading);
    EXPECT_EQ(queue.getStatus(99), ReadRequestQueue::kNotQueued);

    ASSERT_TRUE(pumpUntil([&] { return queue.count() == 0; }));
    EXPECT_EQ(seen.completed, (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(seen.failed, (std::vector<bool>{false, false, false}));
    EXPECT_EQ(queue.getStatus(first), ReadRequestQueue::kNotQueued);
    EXPECT_EQ(queue.getStatus(0), ReadRequestQueue::kQueueEmpty);
    for (const auto* out : {&a, &b, &c})
        EXPECT_EQ((*out)[4095], TempTree::patternByte(4095));
    // Ids are never reused.
    EXPECT_EQ(queue.enqueue(request("small.bin", 0, 16, a.data())), 4u);
}

TEST_F(ReadQueueTest, ChunkedReadsArriveWhole)
{
    // From offset 70 this ends exactly at the end of the file: 70 + 1572871 = 1572941. The
    // upper-case name also checks that lookup ignores case.
    const uint32_t count = 3 * 524288 + 7;
    auto& out = buffer(count);
    queue.enqueue(request("BUNDLE.BD9", 70, count, out.data()));
    ASSERT_TRUE(pumpUntil([&] { return !seen.completed.empty(); }));
    EXPECT_FALSE(seen.failed[0]);
    // The stride does not divide the block size, so the samples fall at shifting places within the
    // blocks. The last byte gets its own check.
    for (uint32_t i = 0; i < count; i += 9973)
        ASSERT_EQ(out[i], TempTree::patternByte(i + 70)) << i;
    EXPECT_EQ(out[count - 1], TempTree::patternByte(count - 1 + 70));
}

TEST_F(ReadQueueTest, ASecondRequestWaitsForTheFirstOnesCallback)
{
    auto& a = buffer(4096);
    auto& b = buffer(4096);
    const uint32_t first = queue.enqueue(request("small.bin", 0, 4096, a.data()));
    const uint32_t second = queue.enqueue(request("small.bin", 0, 4096, b.data()));
    // Values that stay behind, and show up in the checks below, if the hook does not run.
    int secondStatusInCallback = 99, queueStatusInCallback = 99, ownStatus = 99;
    seen.during = [&](ReadRequest& r) {
        if (r.id != first)
            return;
        // During its callback the request is still queued and reads as done, while the queue
        // reports idle because no read is in progress.
        ownStatus = queue.getStatus(first);
        secondStatusInCallback = queue.getStatus(second);
        queueStatusInCallback = queue.getStatus(0);
    };
    ASSERT_TRUE(pumpUntil([&] { return !seen.completed.empty(); }));
    EXPECT_EQ(ownStatus, ReadRequestQueue::kDone);
    EXPECT_EQ(secondStatusInCallback, ReadRequestQueue::kWaiting);
    EXPECT_EQ(queueStatusInCallback, ReadRequestQueue::kIdle);
    // The same pump started the second read once the first was dropped.
    EXPECT_EQ(queue.getStatus(first), ReadRequestQueue::kNotQueued);
    EXPECT_EQ(queue.getStatus(second), ReadRequestQueue::kReading);
}

TEST_F(ReadQueueTest, CancellingTheCurrentReadLeavesItAsIdZeroUntilTheNextPump)
{
    auto& big = buffer(3 * 524288);
    auto& small = buffer(4096);
    const uint32_t reading = queue.enqueue(request("bundle.bd9", 0, uint32_t(big.size()), big.data()));
    const uint32_t waiting = queue.enqueue(request("small.bin", 0, 4096, small.data()));
    queue.cancel(reading);
    EXPECT_EQ(queue.getStatus(reading), ReadRequestQueue::kNotQueued);
    // The cancelled entry keeps its place and is still counted, though its old id no longer finds
    // it. The next pump drops it and starts the waiting request.
    EXPECT_EQ(queue.count(), 2);
    EXPECT_EQ(queue.getStatus(0), ReadRequestQueue::kIdle);
    EXPECT_EQ(queue.getStatus(waiting), ReadRequestQueue::kWaiting);
    // Nothing more reaches the cancelled destination.
    std::fill(big.begin(), big.end(), uint8_t(0xEE));
    queue.pump();
    EXPECT_EQ(queue.count(), 1);
    EXPECT_EQ(queue.getStatus(waiting), ReadRequestQueue::kReading);
    ASSERT_TRUE(pumpUntil([&] { return queue.count() == 0; }));
    // The cancelled request gets no callback, so the waiting one is the sole entry.
    EXPECT_EQ(seen.completed, std::vector<uint32_t>{waiting});
    for (size_t i = 0; i < big.size(); i += 4096)
        ASSERT_EQ(big[i], 0xEE) << i;

    // A waiting request leaves at once; unknown ids and 0 are ignored.
    const uint32_t third = queue.enqueue(request("small.bin", 0, 16, small.data()));
    const uint32_t fourth = queue.enqueue(request("small.bin", 0, 16, small.data()));
    queue.cancel(fourth);
    queue.cancel(12345);
    queue.cancel(0);
    EXPECT_EQ(queue.count(), 1);
    EXPECT_EQ(queue.getStatus(third), ReadRequestQueue::kReading);
}

TEST_F(ReadQueueTest, AnEnqueueFromACallbackStartsNoSecondRead)
{
    auto& a = buffer(4096);
    auto& b = buffer(4096);
    auto& c = buffer(4096);
    const uint32_t first = queue.enqueue(request("small.bin", 0, 4096, a.data()));
    const uint32_t second = queue.enqueue(request("small.bin", 0, 4096, b.data()));
    uint32_t added = 0;
    int statusRightAfter = 99;
    seen.during = [&](ReadRequest& r) {
        if (r.id != first)
            return;
        // No read is in progress at this moment, yet the new request must wait: starting it here
        // would overtake the second, which was queued earlier.
        added = queue.enqueue(request("small.bin", 0, 4096, c.data()));
        statusRightAfter = queue.getStatus(added);
        queue.pump(); // nested: only asks the running pump to restart
    };
    ASSERT_TRUE(pumpUntil([&] { return added != 0; }));
    EXPECT_EQ(statusRightAfter, ReadRequestQueue::kWaiting);
    EXPECT_EQ(queue.getStatus(second), ReadRequestQueue::kReading);
    EXPECT_EQ(queue.getStatus(added), ReadRequestQueue::kWaiting);
    ASSERT_TRUE(pumpUntil([&] { return queue.count() == 0; }));
    EXPECT_EQ(seen.completed, (std::vector<uint32_t>{first, second, added}));
}

TEST_F(ReadQueueTest, ACallbackCancellingEarlierRequestsKeepsTheWalkInStep)
{
    auto& out = buffer(4096);
    // Keep the first (never read again once done: its callback cancels it later).
    ReadRequest kept = request("small.bin", 0, 16, out.data());
    // A kept request stays queued as done until it is cancelled. Without a callback it leaves no
    // trace in seen, so its status is polled instead.
    kept.keep = 1;
    kept.callback = nullptr;
    const uint32_t keptId = queue.enqueue(kept);
    ASSERT_TRUE(pumpUntil([&] { return queue.getStatus(keptId) == ReadRequestQueue::kDone; }));
    const uint32_t second = queue.enqueue(request("small.bin", 0, 16, out.data()));
    const uint32_t third = queue.enqueue(request("small.bin", 0, 16, out.data()));
    seen.during = [&](ReadRequest& r) {
        // This removes an entry in front of the one the pump is handling. If the walk did not
        // allow for the shift, it could step past the third request.
        if (r.id == second)
            queue.cancel(keptId);
    };
    ASSERT_TRUE(pumpUntil([&] { return queue.count() == 0; }));
    EXPECT_EQ(seen.completed, (std::vector<uint32_t>{second, third}));
}

TEST_F(ReadQueueTest, ATruncatedFileFailsItsRequest)
{
    auto& out = buffer(8192);
    int statusInCallback = 99;
    seen.during = [&](ReadRequest& r) { statusInCallback = queue.getStatus(r.id); };
    // small.bin holds 4096 bytes; the request wants 8192 from offset 1000.
    queue.enqueue(request("small.bin", 1000, 8192, out.data()));
    ASSERT_TRUE(pumpUntil([&] { return !seen.completed.empty(); }));
    // Only 4096 - 1000 = 3096 bytes exist past the offset, so the read comes up short; those bytes
    // are still delivered, but the request counts as failed.
    EXPECT_TRUE(seen.failed[0]);
    EXPECT_EQ(statusInCallback, ReadRequestQueue::kDone);
    EXPECT_EQ(out[0], TempTree::patternByte(1000)); // what came is there
    EXPECT_EQ(queue.count(), 0);

    // A kept request answers done after its failure too.
    ReadRequest kept = request("small.bin", 4000, 200, out.data());
    kept.keep = 1;
    kept.callback = nullptr;
    const uint32_t id = queue.enqueue(kept);
    ASSERT_TRUE(pumpUntil([&] { return queue.getStatus(id) == ReadRequestQueue::kDone; }));
    queue.cancel(id);
    EXPECT_EQ(queue.count(), 0);
}

TEST_F(ReadQueueTest, AFileThatCannotBeOpenedFailsInsteadOfRetrying)
{
    auto& out = buffer(64);
    // Built while the file still exists, since the lookup in request() would fail after the
    // removal.
    ReadRequest r = request("small.bin", 0, 64, out.data());
    tree.remove("data/small.bin");
    const uint32_t id = queue.enqueue(r);
    EXPECT_TRUE(seen.completed.empty()); // not inside enqueue
    // The failed open marks the request done at once; the callback and the removal from the queue
    // follow in the next pump.
    EXPECT_EQ(queue.getStatus(id), ReadRequestQueue::kDone);
    queue.pump();
    EXPECT_EQ(seen.completed, std::vector<uint32_t>{id});
    EXPECT_TRUE(seen.failed[0]);
    EXPECT_EQ(queue.count(), 0);
}

TEST_F(ReadQueueTest, TheFileManagerReaderIsOneAtATime)
{
    auto& out = buffer(4096);
    ReadRequest r = request("small.bin", 0, 4096, out.data());
    // pollRead answers -2 when no read is active, 1 while one runs and 0 when it has finished.
    // Reporting the end also clears it, so the next poll gives -2 again.
    EXPECT_EQ(files.pollRead(), -2);
    ASSERT_TRUE(files.startRead(out.data(), r, 4096, 0));
    EXPECT_FALSE(files.startRead(out.data(), r, 4096, 0));
    int state = 1;
    // Bounded at 20000 polls of at least 100 microseconds, about two seconds, so a stuck read
    // fails the test.
    for (int i = 0; i < 20000 && state == 1; ++i) {
        state = files.pollRead();
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    EXPECT_EQ(state, 0);
    EXPECT_EQ(files.pollRead(), -2);
    EXPECT_FALSE(files.cancelRead());
    ReadRequest missing = r;
    std::strcpy(missing.file.name, "\\NO\\SUCH\\FILE");
    // A start that fails must leave the reader free, which the poll below confirms.
    EXPECT_FALSE(files.startRead(out.data(), missing, 16, 0));
    EXPECT_EQ(files.pollRead(), -2);
}

TEST_F(ReadQueueTest, ARenamedFileIsFoundAgainBetweenReads)
{
    auto& out = buffer(16);
    queue.enqueue(request("bundle.bd9", 0, 16, out.data()));
    ASSERT_TRUE(pumpUntil([&] { return seen.completed.size() == 1; }));
    // The same resolved name, now spelled differently on disk.
    ReadRequest again = request("bundle.bd9", 5, 16, out.data());
    // The request already carries the name found before the rename, so opening it has to search
    // the directory again.
    std::rename(tree.path("data/bundle.bd9").c_str(), tree.path("data/BUNDLE.BD9").c_str());
    queue.enqueue(again);
    ASSERT_TRUE(pumpUntil([&] { return seen.completed.size() == 2; }));
    EXPECT_FALSE(seen.failed[1]);
    EXPECT_EQ(out[0], TempTree::patternByte(5));
}
