/*
 * Checks a buffered file writer against real files in a scratch directory. Opened to replace, it
 * leaves the old file untouched until close; opened to keep, it writes into the existing file from
 * the start. Failures are held in the writer and reported once by close. The two tests that need a
 * dying process or a file-size limit run the writer in a forked child and read the outcome from
 * its exit code and the files left behind.
 */
#include "Framework/PC/FileWriteCtx.h"

#include "tests/support/TempTree.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>

using testsupport::TempTree;

namespace {

// Counts flushes by overriding the virtual method, so those the writer starts by itself are
// included.
struct CountingWriteCtx : FileWriteCtx {
    bool flush() override
    {
        ++flushes;
        return FileWriteCtx::flush();
    }
    int flushes = 0;
};

} // namespace

TEST(FileWriteCtxTest, AFullBufferFlushesOnceAndTheFileAppearsAtClose)
{
    TempTree tree;
    tree.write("save.dat", "old contents");
    CountingWriteCtx writer;
    // The file on disk is in lower case: the name is matched without regard to case, and the
    // replacement keeps the old spelling.
    ASSERT_TRUE(writer.open(tree.enginePath("SAVE.DAT").c_str(), false));
    const std::string block(FileWriteCtx::kBufferSize, 'b');
    // Exactly one buffer's worth is flushed within this write, not at the next one.
    writer.write(block.data(), uint32_t(block.size()));
    EXPECT_EQ(writer.flushes, 1);
    uint32_t position = 0;
    ASSERT_TRUE(writer.tell(position));
    EXPECT_EQ(position, FileWriteCtx::kBufferSize);
    writer.write("tail", 4);
    EXPECT_EQ(writer.flushes, 1);
    // The position includes bytes still in the buffer: four more than were flushed, with the flush
    // count still 1.
    ASSERT_TRUE(writer.tell(position));
    EXPECT_EQ(position, FileWriteCtx::kBufferSize + 4);
    EXPECT_EQ(tree.read("save.dat"), "old contents"); // replaced only at close
    EXPECT_TRUE(writer.isOpen());
    EXPECT_TRUE(writer.close());
    EXPECT_FALSE(writer.isOpen());
    EXPECT_EQ(tree.read("save.dat"), block + "tail");
    EXPECT_EQ(tree.list(""), std::vector<std::string>{"save.dat"}); // no temporary file left
}

TEST(FileWriteCtxTest, AnUnwritablePathFailsOpenAndCloseOnce)
{
    TempTree tree;
    tree.write("file", "x");
    // One path goes through a directory that does not exist, the other through a regular file used
    // as a directory.
    for (const std::string& path : {tree.enginePath("none\\x.sav"), tree.enginePath("file\\x.sav")}) {
        FileWriteCtx writer;
        EXPECT_FALSE(writer.open(path.c_str(), false)) << path;
        EXPECT_TRUE(writer.isOpen()); // the failure waits for close
        writer.write("abc", 3);
        EXPECT_FALSE(writer.close());
        // The first close reported the failure and cleared it, so a second has nothing left to
        // report and the writer can be opened again.
        EXPECT_TRUE(writer.close());
        EXPECT_FALSE(writer.open(path.c_str(), true));
        EXPECT_FALSE(writer.close());
    }
}

TEST(FileWriteCtxTest, KeepExistingWritesInPlaceFromTheStart)
{
    TempTree tree;
    tree.write("f.bin", "0123456789");
    FileWriteCtx writer;
    ASSERT_TRUE(writer.open(tree.enginePath("F.BIN").c_str(), true));
    writer.write("ab", 2);
    uint32_t size = 0;
    // The size is read from the file, so the buffered "ab" has to be written out first. It
    // replaces two of the ten bytes, and the size stays 10.
    ASSERT_TRUE(writer.getSize(size));
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(tree.read("f.bin"), "ab23456789"); // getSize flushed
    // Three bytes from offset 8 overwrite the last two and add one, so the file grows to 11.
    ASSERT_TRUE(writer.seek(8));
    writer.write("YZ!", 3);
    EXPECT_TRUE(writer.close());
    EXPECT_EQ(tree.read("f.bin"), "ab234567YZ!");

    // A missing file is created.
    ASSERT_TRUE(writer.open(tree.enginePath("new.bin").c_str(), true));
    writer.write("n", 1);
    EXPECT_TRUE(writer.close());
    EXPECT_EQ(tree.read("new.bin"), "n");
}

TEST(FileWriteCtxTest, TheDestructorFinishesAnOpenFile)
{
    // The inner scope ends the writer's life before the file is read; no close is called.
    TempTree tree;
    {
        FileWriteCtx writer;
        ASSERT_TRUE(writer.open(tree.enginePath("d.txt").c_str(), false));
        writer.write("done", 4);
    }
    EXPECT_EQ(tree.read("d.txt"), "done");
}

TEST(FileWriteCtxTest, ASaveInterruptedBeforeCloseLeavesTheOldFile)
{
    TempTree tree;
    tree.write("QVSave.dat", "the old save");
    const std::string path = tree.enginePath("QVSave.dat");
    // The child leaves through _exit, which runs no destructors, so the writer cannot finish the
    // file on its way out. It reports by exit code because a failed check there would not reach
    // the parent's results.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The process dies in the middle of the save.
        FileWriteCtx writer;
        if (!writer.open(path.c_str(), false))
            ::_exit(2);
        const std::string block(40000, 'n');
        writer.write(block.data(), uint32_t(block.size()));
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(tree.read("QVSave.dat"), "the old save");
}

TEST(FileWriteCtxTest, AFailedWriteRemovesTheTemporaryFileAndKeepsTheOld)
{
    TempTree tree;
    tree.write("s.dat", "old");
    const std::string path = tree.enginePath("s.dat");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A file-size limit makes the first flush come short, as a full disk would.
        ::signal(SIGXFSZ, SIG_IGN);
        // Set in the child only, so the parent keeps its own limit. With SIGXFSZ ignored, a write
        // past 1000 bytes returns short or with an error instead of killing the process.
        const rlimit limit{1000, 1000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        FileWriteCtx writer;
        if (!writer.open(path.c_str(), false))
            ::_exit(2);
        const std::string block(20000, 'n');
        writer.write(block.data(), uint32_t(block.size()));
        // The failure must already show after the write. Exit code 0 also needs the first close to
        // report it and the second to succeed; 3 means one of these did not hold.
        const bool failedBeforeClose = writer.hasFailed();
        const bool closed = writer.close();
        ::_exit(failedBeforeClose && !closed && writer.close() ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(tree.read("s.dat"), "old");
    EXPECT_EQ(tree.list(""), std::vector<std::string>{"s.dat"});
}
