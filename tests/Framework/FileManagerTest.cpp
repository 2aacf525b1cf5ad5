/*
 * Runs FileManager over real files in a temporary tree. A name goes from the manager through its
 * search roots to the disk volume, which keeps one counted entry for each open file under its
 * upper-case full path. The tests follow that entry through open, close and reopen, and check the
 * limits on name length, the stricter entry points for names from data, and how roots are stored.
 * The manager needs init before roots can be added, and a root before relative names can be found.
 */
#include "Framework/FileManager.h"

#include "Framework/PC/Win32FileSystemVolume.h"
#include "Framework/PC/Win32ResourceVolume.h"
#include "tests/support/TempTree.h"

#include <gtest/gtest.h>

#include <cstring>

using testsupport::ScopedWorkingFolder;
using testsupport::TempTree;

namespace {

std::string upper(std::string text)
{
    // toupper is undefined for negative values other than EOF, so a char above 127 has to pass
    // through unsigned char first.
    for (char& c : text)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The members are destroyed in reverse order, so the manager goes before the tree whose files it
// may still have open.
struct FileManagerTest : ::testing::Test {
    FileManagerTest() { files.init(); }

    TempTree tree;
    FileManager files;
};

} // namespace

TEST_F(FileManagerTest, OneOpenEntryForNamesThatDifferInCase)
{
    tree.write("Scripts/main.pvm", "module bytes");
    ASSERT_NE(files.addSearchRoot(tree.enginePath("").c_str()), nullptr);

    OpenFile a, b;
    ASSERT_TRUE(files.open("SCRIPTS\\MAIN.PVM", a));
    ASSERT_TRUE(files.open("scripts\\main.pvm", b));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(a.data), a.size), "module bytes");
    EXPECT_EQ(a.data, b.data);
    EXPECT_EQ(a.handle, b.handle);

    // Entries are looked up by this upper-case full path, not by the name passed to open. That is
    // why two spellings of a name meet in one entry.
    const std::string resolved = upper(tree.enginePath("")) + "\\SCRIPTS\\MAIN.PVM";
    const OpenFileEntry* entry = files.diskVolume()->findOpenEntry(resolved.c_str());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->useCount, 2);
    EXPECT_STREQ(entry->path.c_str(), resolved.c_str());
    a.close();
    // The entry pointer can be read here only because b still holds the entry. Closing b removes
    // it, so the last check looks it up again instead of using the pointer.
    EXPECT_EQ(entry->useCount, 1);
    EXPECT_EQ(a.data, nullptr);
    EXPECT_EQ(a.volume, nullptr);
    b.close();
    EXPECT_EQ(files.diskVolume()->findOpenEntry(resolved.c_str()), nullptr);
}

TEST_F(FileManagerTest, OpeningIntoAHeldFileClosesItFirst)
{
    tree.write("a.txt", "A");
    tree.write("b.txt", "B");
    files.addSearchRoot(tree.enginePath("").c_str());
    OpenFile file;
    ASSERT_TRUE(files.open("a.txt", file));
    const std::string a = upper(tree.enginePath("")) + "\\A.TXT";
    ASSERT_NE(files.diskVolume()->findOpenEntry(a.c_str()), nullptr);
    ASSERT_TRUE(files.open("b.txt", file));
    // The file was the only user of a.txt, so reusing it for b.txt must drop the old entry
    // entirely.
    EXPECT_EQ(files.diskVolume()->findOpenEntry(a.c_str()), nullptr);
    EXPECT_EQ(file.data[0], 'B');
    // A failed open releases the held file as well, so the caller is left with a closed file and
    // not with the old contents.
    EXPECT_FALSE(files.open("none.txt", file));
    EXPECT_FALSE(file.isOpen());
}

TEST_F(FileManagerTest, SmallFilesAreReadLargeOnesMappedEmptyOnesZeroLength)
{
    tree.writeSized("r/below.bin", 8191);
    tree.writeSized("r/exact.bin", 8192);
    tree.write("r/empty.bin", "");
    files.addSearchRoot(tree.enginePath("r").c_str());
    struct Case {
        const char* name;
        uint32_t size;
        uint8_t ownsBuffer;
    };
    // The limit is 8192 bytes: 8191 are read into a buffer the entry owns, while 8192 are mapped
    // and no buffer is owned. An empty file takes the read path and still gets a pointer that is
    // not null.
    for (const Case& c : {Case{"below.bin", 8191, 1}, Case{"exact.bin", 8192, 0}, Case{"empty.bin", 0, 1}}) {
        OpenFile file;
        ASSERT_TRUE(files.open(c.name, file)) << c.name;
        EXPECT_EQ(file.size, c.size);
        EXPECT_NE(file.data, nullptr);
        const auto* entry = static_cast<const OpenFileEntry*>(file.handle);
        EXPECT_EQ(entry->data.ownsBuffer, c.ownsBuffer) << c.name;
        // For the empty file c.size - 1 would wrap to 4294967295 and index far outside the data.
        if (c.size) {
            EXPECT_EQ(file.data[c.size - 1], TempTree::patternByte(c.size - 1));
        }
    }
}

TEST_F(FileManagerTest, InfoGivesTheUpperCaseFullPathSizeAndTime)
{
    tree.write("Data/Shared.bd9", "12345");
    files.addSearchRoot(tree.enginePath("Data").c_str());
    FileInfo info;
    ASSERT_TRUE(files.getInfo("shared.BD9", info));
    EXPECT_EQ(std::string(info.name), upper(tree.enginePath("Data")) + "\\SHARED.BD9");
    EXPECT_EQ(info.size, 5u);
    EXPECT_EQ(info.owner, nullptr);
    EXPECT_STREQ(info.sourcePath, "");
    EXPECT_GT(info.modificationTime, 1600000000);
    EXPECT_FALSE(files.getInfo("missing.bd9", info));

    // The resolved name opens again, and gives the host path to hand to other libraries.
    OpenFile file;
    ASSERT_TRUE(files.diskVolume()->openFromInfo(info, file));
    EXPECT_EQ(file.size, 5u);
    std::string host;
    // The resolved name has lost its letter case, which matters on a host with case-sensitive
    // names; toHostPath finds the spelling on disk again.
    ASSERT_TRUE(files.toHostPath(info.name, host));
    EXPECT_EQ(host, tree.path("Data/Shared.bd9"));
}

TEST_F(FileManagerTest, InfoNamesStayWithin254Characters)
{
    // A resolved path of exactly 254 characters is described; one longer is not, though it opens.
    const std::string root = upper(tree.enginePath(""));
    // With a root of 40 characters the fill is 209, and 40 + 1 + 209 + 4 = 254. A root longer than
    // 249 characters would make this unsigned subtraction wrap.
    const size_t fill = 254 - root.size() - 1 - 4; // "\" + name + ".txt"
    const std::string fits(fill, 'f');
    const std::string longer(fill + 1, 'g');
    tree.write(fits + ".txt", "x");
    tree.write(longer + ".txt", "y");
    files.addSearchRoot(tree.enginePath("").c_str());
    FileInfo info;
    ASSERT_TRUE(files.getInfo((fits + ".txt").c_str(), info));
    EXPECT_EQ(std::strlen(info.name), 254u);
    EXPECT_FALSE(files.getInfo((longer + ".txt").c_str(), info));
    OpenFile file;
    EXPECT_TRUE(files.open((longer + ".txt").c_str(), file));
}

TEST_F(FileManagerTest, LongNamesAreRefusedNotCut)
{
    const std::string name(255, 'n');
    tree.write(name, "the 255-character file");
    files.addSearchRoot(tree.enginePath("").c_str());
    OpenFile file;
    FileInfo info;
    EXPECT_TRUE(files.open(name.c_str(), file));
    // Cut to 255 characters this would open the file above.
    EXPECT_FALSE(files.open((name + "x").c_str(), file));
    EXPECT_FALSE(files.getInfo((name + "x").c_str(), info));
}

TEST_F(FileManagerTest, DataNamesStayBelowTheSearchRoots)
{
    tree.write("game/inside.txt", "in");
    tree.write("other/f.txt", "beside");
    files.addSearchRoot(tree.enginePath("game").c_str());
    // This file exists and plain open can reach it, so the refusals below come from the check on
    // the name and not from a missing file.
    const std::string absolute = tree.enginePath("other") + "\\f.txt";

    OpenFile file;
    FileInfo info;
    EXPECT_TRUE(files.openDataFile("inside.txt", file));
    EXPECT_TRUE(files.openDataFile(".\\inside.txt", file));
    EXPECT_FALSE(files.openDataFile("..\\other\\f.txt", file));
    EXPECT_FALSE(file.isOpen());
    EXPECT_FALSE(files.openDataFile("../other/f.txt", file));
    EXPECT_FALSE(files.openDataFile(absolute.c_str(), file));
    EXPECT_FALSE(files.getDataFileInfo("..\\other\\f.txt", info));
    EXPECT_FALSE(files.getDataFileInfo(absolute.c_str(), info));
    // Engine code passes its own absolute names unchanged.
    ASSERT_TRUE(files.open(absolute.c_str(), file));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.data), file.size), "beside");
    EXPECT_TRUE(files.getInfo(absolute.c_str(), info));
}

TEST(FileManagerDataNames, CheckedEntryRules)
{
    struct Case {
        const char* name;
        bool accepted;
    };
    // The cases keep only pointers into these two strings, so both must outlive the array.
    const std::string longest(255, 'a');
    const std::string tooLong(256, 'a');
    const Case cases[] = {
        {"main.pvm", true},        {"Scripts\\main.pvm", true}, {".\\a.txt", true},
        {"a..b\\c.txt", true},     {"...", true},               {longest.c_str(), true},
        {"", false},               {nullptr, false},            {tooLong.c_str(), false},
        {"..", false},             {"a\\..\\b", false},         {"a/../b", false},
        {"a\\..", false},          {"\\etc\\passwd", false},    {"/etc/passwd", false},
        {"C:\\game\\x", false},    {"c:x", false},
    };
    // Only a whole component of two dots is refused: "a..b" and "..." pass, while "a\\.." fails
    // even though it would not leave the root. The length limit is 255, as for open.
    for (const Case& c : cases)
        EXPECT_EQ(FileManager::isDataName(c.name), c.accepted) << (c.name ? c.name : "(null)");
}

TEST(FileManagerVolumes, ResourceVolumeFirstThenDisk)
{
    FileManager files;
    OpenFile file;
    FileInfo info;
    EXPECT_EQ(files.addSearchRoot("."), nullptr); // no volumes before init
    EXPECT_FALSE(files.open("x", file));
    files.init();
    ASSERT_NE(files.resourceVolume(), nullptr);
    ASSERT_NE(files.diskVolume(), nullptr);
    // The resource volume finds nothing here, so files reach the caller through the disk volume.
    EXPECT_FALSE(files.resourceVolume()->open("anything", file));
    EXPECT_FALSE(files.resourceVolume()->getInfo("anything", info));
    EXPECT_FALSE(files.resourceVolume()->reservedHook());
    files.removeSearchRoot(nullptr);
    files.shutdown();
    EXPECT_EQ(files.diskVolume(), nullptr);
    EXPECT_EQ(files.notifier, nullptr);
}

TEST(FileManagerVolumes, AnOpenFileOutlivingTheManagerIsHarmless)
{
    TempTree tree;
    tree.write("f.txt", "x");
    OpenFile file;
    {
        // The inner scope destroys the manager and its volumes while the file is still open.
        FileManager files;
        files.init();
        files.addSearchRoot(tree.enginePath("").c_str());
        ASSERT_TRUE(files.open("f.txt", file));
    }
    file.close(); // its volume is gone: nothing is called
    EXPECT_FALSE(file.isOpen());
}

TEST_F(FileManagerTest, ChecksumSumsTheWordsOfOpenFiles)
{
    const char a[] = {1, 0, 0, 0, 2, 0, 0, 0, 9};      // two words and a stray byte
    const char b[] = {0, 1, 0, 0};
    tree.write("a.bin", std::string_view(a, sizeof a));
    // The explicit length is needed because the data contains zero bytes, which would end a C
    // string early.
    tree.write("b.bin", std::string_view(b, sizeof b));
    files.addSearchRoot(tree.enginePath("").c_str());
    EXPECT_EQ(files.diskVolume()->checksumOpenFiles(), 0u);
    OpenFile fa, fb, again;
    ASSERT_TRUE(files.open("a.bin", fa));
    ASSERT_TRUE(files.open("b.bin", fb));
    ASSERT_TRUE(files.open("A.BIN", again)); // one entry, counted once
    // Whole words are summed in little-endian order: a.bin gives 1 + 2 and its ninth byte is left
    // out, and b.bin gives 0x100, or 256. The total is 259, and the second open of a.bin adds
    // nothing.
    EXPECT_EQ(files.diskVolume()->checksumOpenFiles(), 1u + 2u + 256u);
}

TEST_F(FileManagerTest, RelativeRootsAreFullPathsFromTheWorkingFolder)
{
    tree.write("Bundles/Shared.bd9", "b");
    // The working folder has to change before the root is added, because the relative root is
    // turned into a full path at that moment.
    ScopedWorkingFolder cwd(tree.root());
    SearchRoot* root = files.addSearchRoot(".\\Bundles");
    ASSERT_NE(root, nullptr);
    // A stored root ends in a backslash whether or not the caller wrote one, so duplicates are
    // recognised in either form.
    EXPECT_EQ(std::string(root->path.c_str()), upper(tree.enginePath("")) + "\\BUNDLES\\");
    EXPECT_EQ(root->length, root->path.length());
    EXPECT_EQ(root->hostPath, tree.path("Bundles"));
    EXPECT_EQ(files.addSearchRoot(".\\BUNDLES\\"), nullptr);   // listed already, in another case
    EXPECT_EQ(files.addSearchRoot(upper(tree.enginePath("Bundles")).c_str()), nullptr);
    EXPECT_EQ(files.addSearchRoot(".\\Missing"), nullptr);
    EXPECT_EQ(files.addSearchRoot(".\\Bundles\\Shared.bd9"), nullptr); // a file, not a folder
    SearchRoot* dot = files.addSearchRoot(".\\");
    ASSERT_NE(dot, nullptr);
    EXPECT_EQ(std::string(dot->path.c_str()), upper(tree.enginePath("")) + "\\");
    OpenFile file;
    // Only the second root can supply this name; under the first it would mean
    // Bundles\Bundles\shared.bd9, which does not exist.
    EXPECT_TRUE(files.open("Bundles\\shared.bd9", file));
}
