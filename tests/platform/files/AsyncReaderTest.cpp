/*
 * Runs an asynchronous file reader against real files in a temporary tree. A test starts a read
 * into its own buffer, polls until the reader leaves Reading, then compares the bytes with a
 * pattern that depends on the file offset. Collecting a Done or Failed result through poll returns
 * the reader to Idle, and until that happens a second start is refused. The later tests cover
 * cancel, destruction during a read, and the file the reader keeps open between reads, which they
 * observe by counting the descriptors of the process.
 */
#include "platform/files/Files.h"

#include "tests/support/TempTree.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using platform::AsyncReader;
using testsupport::TempTree;

namespace {

// Polls until the reader leaves Reading (bounded by the clock, so a hung worker fails the test).
AsyncReader::State waitForResult(AsyncReader& reader)
{
    // Captured by reference so that the state which ended the wait is the one returned. It has to
    // be kept here: poll hands out a result once, and another poll after the wait would already
    // give Idle.
    AsyncReader::State state = AsyncReader::State::Reading;
    testsupport::waitUntil(
        [&] {
            state = reader.poll();
            return state != AsyncReader::State::Reading;
        },
        std::chrono::milliseconds(1));
    return state;
}

} // namespace

TEST(AsyncReads, ReadInChunksAndReportDoneOnce)
{
    TempTree tree;
    // Reading from offset 100 leaves two whole chunks plus 900 bytes to transfer, so the result
    // cannot come from a single chunk.
    const size_t size = AsyncReader::ChunkBytes * 2 + 1000;
    tree.writeSized("big.bin", size);
    std::vector<uint8_t> out(size - 100, 0);
    // Declared after the buffer, so it is destroyed before it. If an assertion leaves the test
    // early, the read is stopped while its destination still exists.
    AsyncReader reader;
    EXPECT_EQ(reader.poll(), AsyncReader::State::Idle);
    ASSERT_TRUE(reader.start(tree.path("big.bin"), 100, out.data(), uint32_t(out.size())));
    EXPECT_FALSE(reader.start(tree.path("big.bin"), 0, out.data(), 1)); // one at a time
    EXPECT_TRUE(reader.isBusy());
    EXPECT_EQ(waitForResult(reader), AsyncReader::State::Done);
    EXPECT_FALSE(reader.isBusy());
    // The poll that returned Done also collected the result, so this one finds the reader Idle.
    // The byte count stays readable after that.
    EXPECT_EQ(reader.poll(), AsyncReader::State::Idle);
    EXPECT_EQ(reader.bytesRead(), out.size());
    // Buffer index i holds file offset i + 100. The step is 3 more than 4096, so the samples drift
    // through the page instead of landing on the same place in each one.
    for (size_t i = 0; i < out.size(); i += 4099)
        ASSERT_EQ(out[i], TempTree::patternByte(i + 100)) << i;
    // The last buffer index is size - 101, which is file offset size - 1. The stepped loop can
    // miss it, so it is checked on its own.
    EXPECT_EQ(out.back(), TempTree::patternByte(size - 1));
    EXPECT_FALSE(reader.cancel()); // nothing left to cancel

    // A result stays until collected, and the reader refuses a new read until then.
    ASSERT_TRUE(reader.start(tree.path("big.bin"), 0, out.data(), 0));
    // A read of zero bytes has ample time to finish here, yet the reader must stay busy: finishing
    // does not free it, collecting the result does.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(reader.isBusy());
    EXPECT_FALSE(reader.start(tree.path("big.bin"), 0, out.data(), 1));
    EXPECT_EQ(waitForResult(reader), AsyncReader::State::Done);
    EXPECT_FALSE(reader.isBusy());
}

TEST(AsyncReads, AShortFileFailsInsteadOfLooping)
{
    TempTree tree;
    tree.writeSized("short.bin", 3000);
    std::vector<uint8_t> out(4096, 0);
    AsyncReader reader;
    // From offset 1000 a file of 3000 bytes has 2000 left, fewer than the 4096 asked for. The read
    // must end with the end-of-file code, and bytesRead then tells how much did arrive.
    ASSERT_TRUE(reader.start(tree.path("short.bin"), 1000, out.data(), 4096));
    EXPECT_EQ(waitForResult(reader), AsyncReader::State::Failed);
    EXPECT_EQ(reader.error(), platform::win32::HandleEof);
    EXPECT_EQ(reader.bytesRead(), 2000u);
    EXPECT_EQ(reader.poll(), AsyncReader::State::Idle);

    // A failed open is known at start.
    EXPECT_FALSE(reader.start(tree.path("none.bin"), 0, out.data(), 10));
    EXPECT_EQ(platform::lastError(), 2u);
    // A start that returned false leaves no Failed result behind to collect, unlike a read that
    // fails on its way.
    EXPECT_EQ(reader.poll(), AsyncReader::State::Idle);
}

TEST(AsyncReads, BytesInMemoryAreCopiedByStart)
{
    TempTree tree;
    tree.writeSized("warm.bin", 20000);
    std::vector<uint8_t> out(10000, 0);
    AsyncReader reader;
    ASSERT_TRUE(reader.start(tree.path("warm.bin"), 5000, out.data(), uint32_t(out.size())));
    // Just written, so in the page cache: the read is over when start returns.
    const AsyncReader::State first = reader.poll();
    // Whether cached bytes can be copied at once depends on the file system, so a read still under
    // way here skips the test instead of failing it.
    if (first == AsyncReader::State::Reading)
        GTEST_SKIP() << "this file system does not copy cached bytes without waiting";
    EXPECT_EQ(first, AsyncReader::State::Done);
    EXPECT_EQ(reader.bytesRead(), out.size());
    EXPECT_EQ(reader.error(), 0u);
    // Index i of the buffer is file offset i + 5000, so the last of the 10000 bytes comes from
    // offset 14999.
    for (size_t i = 0; i < out.size(); i += 997)
        ASSERT_EQ(out[i], TempTree::patternByte(i + 5000)) << i;
    EXPECT_EQ(out.back(), TempTree::patternByte(5000 + out.size() - 1));
    EXPECT_EQ(reader.poll(), AsyncReader::State::Idle);
    EXPECT_FALSE(reader.cancel());
}

TEST(AsyncReads, NothingLandsInTheDestinationAfterCancel)
{
    TempTree tree;
    // 32 MiB makes it likely that the read is still running when cancel comes.
    const size_t size = 32u << 20;
    tree.writeSized("huge.bin", size);
    std::vector<uint8_t> out(size, 0);
    AsyncReader reader;
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(reader.start(tree.path("huge.bin"), 0, out.data(), uint32_t(size)));
        // The rounds wait 0, 1 and 2 ms, so cancel meets the read at different stages. It must
        // return true at whichever stage, since no poll has collected the result yet.
        std::this_thread::sleep_for(std::chrono::milliseconds(round));
        EXPECT_TRUE(reader.cancel());
        EXPECT_EQ(reader.poll(), AsyncReader::State::Idle);
        // Overwrites the destination as soon as cancel has returned. A late write would replace
        // the marker, and the sleep below gives it time to show up before the samples are taken.
        std::fill(out.begin(), out.end(), uint8_t(0xEE));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        for (size_t i = 0; i < size; i += 65536)
            ASSERT_EQ(out[i], 0xEE) << "written after cancel at " << i;
    }
    // The reader is free again at once.
    ASSERT_TRUE(reader.start(tree.path("huge.bin"), size - 10, out.data(), 10));
    EXPECT_EQ(waitForResult(reader), AsyncReader::State::Done);
    // The read covers the last 10 bytes of the file, so index 9 is file offset size - 1.
    EXPECT_EQ(out[9], TempTree::patternByte(size - 1));
}

TEST(AsyncReads, DestroyingTheReaderStopsItsRead)
{
    TempTree tree;
    const size_t size = 8u << 20;
    tree.writeSized("huge.bin", size);
    std::vector<uint8_t> out(size);
    {
        // The scope ends without a poll or a cancel, so the destructor has to deal with the read
        // while the buffer is still alive.
        AsyncReader reader;
        ASSERT_TRUE(reader.start(tree.path("huge.bin"), 0, out.data(), uint32_t(size)));
    }
    // There is no value to compare: the test passes by getting here without a crash or a hang.
    SUCCEED();
}

namespace {

// Descriptors the process has open.
int openDescriptors()
{
    int count = 0;
    // The iterator holds a descriptor of its own on the folder it lists, so a count includes that
    // one too. This does no harm as long as counts are compared with each other and not with a
    // fixed number.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

} // namespace

// The reader keeps the file of its last read open for the next read of the same path, but
// that read sees what the path names by then, as a fresh open would.
TEST(AsyncReads, TheFileKeptBetweenReadsIsCheckedByName)
{
    struct Row {
        const char* what;
        // The lambdas in the table capture nothing, so they convert to a plain function pointer
        // and get the tree of their row as an argument.
        void (*change)(const TempTree& tree);
        bool opens;
        uint8_t firstByte;  // of the second read, when it opens
    };
    const Row rows[] = {
        {"unchanged", [](const TempTree&) {}, true, TempTree::patternByte(10)},
        {"rewritten in place", [](const TempTree& tree) { tree.write("a.bin", std::string(100, 'w')); }, true, 'w'},
        {"replaced by another file",
         [](const TempTree& tree) {
             // After the rename the old file has lost its name, but a descriptor kept from the
             // first read would still reach it. Getting 'r' shows that the second read followed
             // the name.
             tree.write("b.bin", std::string(100, 'r'));
             std::filesystem::rename(tree.path("b.bin"), tree.path("a.bin"));
         },
         true, 'r'},
        {"removed", [](const TempTree& tree) { tree.remove("a.bin"); }, false, 0},
        {"renamed away", [](const TempTree& tree) { std::filesystem::rename(tree.path("a.bin"), tree.path("c.bin")); },
         false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempTree tree;
        tree.writeSized("a.bin", 100);
        std::vector<uint8_t> out(16, 0);
        AsyncReader reader;
        // This first read is what leaves a.bin open in the reader. Without it the second start
        // would be an ordinary open and the row would prove nothing.
        ASSERT_TRUE(reader.start(tree.path("a.bin"), 0, out.data(), 16));
        ASSERT_EQ(waitForResult(reader), AsyncReader::State::Done);
        row.change(tree);
        if (!row.opens) {
            // The name is gone, so start itself has to refuse, even though a kept descriptor could
            // still deliver the old bytes.
            EXPECT_FALSE(reader.start(tree.path("a.bin"), 10, out.data(), 16));
            EXPECT_EQ(platform::lastError(), platform::win32::FileNotFound);
            EXPECT_EQ(reader.poll(), AsyncReader::State::Idle);
            continue;
        }
        ASSERT_TRUE(reader.start(tree.path("a.bin"), 10, out.data(), 16));
        ASSERT_EQ(waitForResult(reader), AsyncReader::State::Done);
        EXPECT_EQ(out[0], row.firstByte);
    }
}

TEST(AsyncReads, TheKeptFileIsClosedByAnotherPathCancelAndTheEnd)
{
    TempTree tree;
    tree.writeSized("a.bin", 100);
    tree.writeSized("b.bin", 200);
    std::vector<uint8_t> out(16, 0);
    const int before = openDescriptors();
    {
        AsyncReader reader;
        // Taken after construction, so descriptors the reader may need for itself are not mistaken
        // for the kept file.
        const int withReader = openDescriptors();
        // The path changes at each step, so each start has to let go of the file before it. The
        // total stays at one above the idle reader.
        for (const char* name : {"a.bin", "b.bin", "a.bin"}) {
            ASSERT_TRUE(reader.start(tree.path(name), 50, out.data(), 16));
            ASSERT_EQ(waitForResult(reader), AsyncReader::State::Done);
            EXPECT_EQ(out[0], TempTree::patternByte(50));
            EXPECT_EQ(openDescriptors(), withReader + 1) << name << ": one file kept, the one before closed";
        }
        // The last result was already collected, so there is no read to stop and cancel returns
        // false. It must release the kept file all the same.
        EXPECT_FALSE(reader.cancel());
        EXPECT_EQ(openDescriptors(), withReader) << "a cancel lets go of the file";
        // Makes the reader keep a file once more, so that the destructor has one to close.
        ASSERT_TRUE(reader.start(tree.path("b.bin"), 0, out.data(), 16));
        ASSERT_EQ(waitForResult(reader), AsyncReader::State::Done);
    }
    EXPECT_EQ(openDescriptors(), before) << "the reader closes the file it kept";
}
