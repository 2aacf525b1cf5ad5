/*
 * Exercises the synchronous file layer on real files: handles, temporaries and replacement,
 * deletion, status, folder listing and mapped views. Calls report success as a bool, and after a
 * failure the tests read the reason from platform::lastError as a Win32 code. Handles opened as
 * Exclusive compete for a lock on the file, while shared opens ignore it. The save-file tests
 * build on that lock, which has to follow the file through a replacement and hold off a delete.
 */
#include "platform/files/Files.h"

#include "tests/support/TempTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using platform::FileHandle;
using platform::OpenMode;
using platform::Share;
using testsupport::TempTree;

TEST(FileHandles, OpenFailuresCarryWin32Codes)
{
    TempTree tree;
    tree.write("f.txt", "abc");
    FileHandle file;
    EXPECT_FALSE(file.open(tree.path("none.txt"), OpenMode::Read));
    EXPECT_EQ(platform::lastError(), 2u);
    // CreateKeep may create the file but not the folder above it. The host reports a missing
    // parent the same way as a missing file, so the code is 2 here too, whereas toHostPath tells
    // the two apart with 3.
    EXPECT_FALSE(file.open(tree.path("none/x.txt"), OpenMode::CreateKeep));
    EXPECT_EQ(platform::lastError(), 2u);
    // Linux itself lets a folder be opened for reading, so this refusal has to come from the file
    // layer. Code 5 is access denied.
    EXPECT_FALSE(file.open(tree.root(), OpenMode::Read));
    EXPECT_EQ(platform::lastError(), 5u);
    // CreateNew insists on a name that is not taken, and 80 is the Win32 code for a file that
    // exists.
    EXPECT_FALSE(file.open(tree.path("f.txt"), OpenMode::CreateNew));
    EXPECT_EQ(platform::lastError(), 80u);
    EXPECT_FALSE(file.isOpen());
}

TEST(FileHandles, SequentialAndPositionedTransfer)
{
    TempTree tree;
    FileHandle file;
    ASSERT_TRUE(file.open(tree.path("f.bin"), OpenMode::CreateTruncate));
    ASSERT_TRUE(file.write("hello world", 11));
    uint64_t at = 0, size = 0;
    ASSERT_TRUE(file.tell(at));
    EXPECT_EQ(at, 11u);
    // Offset 6 is the 'w' of "hello world". The seek that follows puts the sequential position at
    // the start, so the next read returns the whole text.
    ASSERT_TRUE(file.writeAt("W", 1, 6));
    ASSERT_TRUE(file.seek(0));
    char buffer[32] = {};
    size_t got = 0;
    // Asking for 32 bytes of an 11-byte file succeeds and sets got to 11. A short read is no error
    // here, unlike in AsyncReader.
    ASSERT_TRUE(file.read(buffer, sizeof buffer, got));
    EXPECT_EQ(std::string(buffer, got), "hello World");
    ASSERT_TRUE(file.readAt(buffer, 5, 6, got));
    EXPECT_EQ(std::string(buffer, got), "World");
    // A read that starts beyond the end succeeds with zero bytes, so a caller has to look at got
    // to notice the end of the file.
    ASSERT_TRUE(file.readAt(buffer, 5, 100, got));
    EXPECT_EQ(got, 0u);
    ASSERT_TRUE(file.setSize(5));
    ASSERT_TRUE(file.getSize(size));
    EXPECT_EQ(size, 5u);
    ASSERT_TRUE(file.sync());
    EXPECT_TRUE(file.close());
    EXPECT_EQ(tree.read("f.bin"), "hello");

    // CreateKeep leaves the contents; CreateTruncate empties them.
    ASSERT_TRUE(file.open(tree.path("f.bin"), OpenMode::CreateKeep));
    ASSERT_TRUE(file.getSize(size));
    EXPECT_EQ(size, 5u);
    // The handle is still open from the CreateKeep case above, and open is expected to work on it
    // without a close first.
    ASSERT_TRUE(file.open(tree.path("f.bin"), OpenMode::CreateTruncate));
    ASSERT_TRUE(file.getSize(size));
    EXPECT_EQ(size, 0u);
}

TEST(FileHandles, ExclusiveOpensExcludeEachOtherWithoutTruncating)
{
    TempTree tree;
    tree.write("save.sav", "precious");
    FileHandle holder, other;
    ASSERT_TRUE(holder.open(tree.path("save.sav"), OpenMode::ReadWrite, Share::Exclusive));
    // The lock has to be won before the file is emptied. If the open truncated first, it would
    // fail with 32, a sharing violation, and still have destroyed the contents.
    EXPECT_FALSE(other.open(tree.path("save.sav"), OpenMode::CreateTruncate, Share::Exclusive));
    EXPECT_EQ(platform::lastError(), 32u);
    EXPECT_EQ(tree.read("save.sav"), "precious");
    // Shared opens are not locked out (only exclusive ones compete).
    EXPECT_TRUE(other.open(tree.path("save.sav"), OpenMode::Read));
    other.close();
    holder.close();
    EXPECT_TRUE(other.open(tree.path("save.sav"), OpenMode::ReadWrite, Share::Exclusive));
}

TEST(FileHandles, TemporaryBesideThenReplaceKeepsTheHandleAndLock)
{
    TempTree tree;
    tree.write("dir/game.sav", "old");
    std::string temporary;
    FileHandle file;
    ASSERT_TRUE(file.createTemporaryBeside(tree.path("dir/game.sav"), temporary, Share::Exclusive));
    // rfind with position 0 can match only at the start, so this tests a prefix: the temporary
    // lies in the same folder and its name begins with the target's name.
    EXPECT_EQ(temporary.rfind(tree.path("dir/game.sav"), 0), 0u);
    // A listing of *.sav must not pick up a save that is still being written. The pattern is given
    // the part after the last slash, since it describes a name and not a path.
    EXPECT_FALSE(platform::matchPattern("*.sav", temporary.substr(temporary.rfind('/') + 1)));
    ASSERT_TRUE(file.write("new", 3));
    // The data is synced before the rename. In the other order, a crash could leave the final name
    // on a file whose contents never reached the disk.
    ASSERT_TRUE(file.sync());
    EXPECT_EQ(tree.read("dir/game.sav"), "old");
    ASSERT_TRUE(platform::replaceFile(temporary, tree.path("dir/game.sav")));
    EXPECT_EQ(tree.read("dir/game.sav"), "new");
    EXPECT_EQ(tree.list("dir"), std::vector<std::string>{"game.sav"});

    // The handle now names the replaced file, and its lock went with it.
    FileHandle other;
    EXPECT_FALSE(other.open(tree.path("dir/game.sav"), OpenMode::ReadWrite, Share::Exclusive));
    // The handle refers to the file and not to its name, so the write made after the replacement
    // turns "new" into "New" under game.sav.
    ASSERT_TRUE(file.writeAt("N", 1, 0));
    file.close();
    EXPECT_EQ(tree.read("dir/game.sav"), "New");

    EXPECT_TRUE(platform::removeFile(tree.path("dir/game.sav")));
    EXPECT_FALSE(platform::removeFile(tree.path("dir/game.sav")));
    EXPECT_EQ(platform::lastError(), 2u);
    // The temporary goes into the target's own folder, so a missing folder makes the call fail.
    EXPECT_FALSE(file.createTemporaryBeside(tree.path("none/x"), temporary));
}

TEST(FileHandles, DeleteRefusesAFileHeldExclusivelyAndFolders)
{
    TempTree tree;
    tree.write("held.sav", "kept");
    tree.write("free.sav", "gone");
    tree.write("dir/x", "");
    FileHandle holder;
    ASSERT_TRUE(holder.open(tree.path("held.sav"), OpenMode::ReadWrite, Share::Exclusive));
    // A bare unlink would ignore the lock and remove the name, so deleteFile has to find out
    // whether the file is held and report 32.
    EXPECT_FALSE(platform::deleteFile(tree.path("held.sav")));
    EXPECT_EQ(platform::lastError(), 32u);
    EXPECT_EQ(tree.read("held.sav"), "kept");
    holder.close();
    EXPECT_TRUE(platform::deleteFile(tree.path("held.sav")));
    // A shared reader does not hold the file against a delete.
    FileHandle reader;
    ASSERT_TRUE(reader.open(tree.path("free.sav"), OpenMode::Read));
    EXPECT_TRUE(platform::deleteFile(tree.path("free.sav")));
    EXPECT_EQ(tree.list(""), std::vector<std::string>{"dir"});
    EXPECT_FALSE(platform::deleteFile(tree.path("free.sav")));
    EXPECT_EQ(platform::lastError(), 2u);
    // Folders are refused with 5, access denied, and dir stays in place.
    EXPECT_FALSE(platform::deleteFile(tree.path("dir")));
    EXPECT_EQ(platform::lastError(), 5u);
}

TEST(FileStatusAndSpace, SizesTimesFoldersAndFreeBytes)
{
    TempTree tree;
    tree.writeSized("f.bin", 1234);
    platform::FileStatus status;
    ASSERT_TRUE(platform::getStatus(tree.path("f.bin"), status));
    EXPECT_EQ(status.size, 1234u);
    EXPECT_FALSE(status.isFolder);
    // Just a lower bound, since the exact time depends on when the test runs.
    EXPECT_GT(status.modificationTime, 1600000000);
    ASSERT_TRUE(platform::getStatus(tree.root(), status));
    EXPECT_TRUE(status.isFolder);
    EXPECT_FALSE(platform::getStatus(tree.path("none"), status));
    EXPECT_EQ(platform::lastError(), 2u);

    uint64_t bytes = 0;
    ASSERT_TRUE(platform::getFreeSpace(tree.root(), bytes));
    EXPECT_GT(bytes, 0u);
    EXPECT_FALSE(platform::getFreeSpace(tree.path("none"), bytes));
}

TEST(FolderListing, EntriesWithTheirKindAndNoDots)
{
    TempTree tree;
    tree.write("a.txt", "x");
    tree.makeFolder("Sub");
    platform::FolderReader reader;
    ASSERT_TRUE(reader.open(tree.root()));
    std::vector<std::pair<std::string, bool>> seen;
    platform::FolderReader::Entry entry;
    while (reader.next(entry))
        seen.emplace_back(entry.name, entry.isFolder);
    // next returns false at the end of the folder and also on an error. A last error of 0 tells
    // that the loop stopped at the end.
    EXPECT_EQ(platform::lastError(), 0u);
    // The file system decides the order of the entries, so they are sorted before the comparison.
    // In byte order "Sub" comes before "a.txt".
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, bool>>{{"Sub", true}, {"a.txt", false}}));
    EXPECT_FALSE(reader.open(tree.path("none")));
}

TEST(MappedViews, MapWholeFilesButNotEmptyOnes)
{
    TempTree tree;
    tree.writeSized("big.bin", 8192);
    tree.write("empty.bin", "");
    FileHandle file;
    ASSERT_TRUE(file.open(tree.path("big.bin"), OpenMode::Read));
    platform::MappedView view;
    ASSERT_TRUE(view.map(file, 8192, false));
    file.close(); // the mapping outlives the descriptor
    ASSERT_EQ(view.size(), 8192u);
    // The first byte, the last byte of the first 4 KiB and the last byte of the file, so both
    // halves of the view are touched.
    for (size_t i : {size_t(0), size_t(4095), size_t(8191)})
        EXPECT_EQ(view.data()[i], TempTree::patternByte(i));

    ASSERT_TRUE(file.open(tree.path("empty.bin"), OpenMode::Read));
    // The view still shows big.bin at this point. A failed map has to drop that old mapping as
    // well, which the null data pointer below confirms.
    EXPECT_FALSE(view.map(file, 0, false));
    EXPECT_EQ(platform::lastError(), 87u);
    EXPECT_EQ(view.data(), nullptr);

    // A writable view writes through to the file.
    ASSERT_TRUE(file.open(tree.path("big.bin"), OpenMode::ReadWrite));
    ASSERT_TRUE(view.map(file, 8192, true));
    view.data()[0] = 'Z';
    // The view is released before the file is read back through its name, and the changed byte has
    // to be there.
    view.unmap();
    EXPECT_EQ(tree.read("big.bin")[0], 'Z');
}
