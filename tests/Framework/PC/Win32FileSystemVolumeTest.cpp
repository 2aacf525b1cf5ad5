/*
 * Checks how file names become host paths, both in a volume that indexes its roots as they are
 * added and in a plain one. Trees with the same name in two roots show which root wins, and
 * removing roots or files shows what the index still answers. Root order matters: the first root
 * added is preferred, and an index entry carries a root pointer and a count that must follow each
 * removal.
 */
#include "Framework/PC/Win32FileSystemVolume.h"

#include "tests/support/TempTree.h"

#include <gtest/gtest.h>

using testsupport::TempTree;

namespace {

struct ResolveResult {
    bool found;
    std::string resolved;
    std::string host;
};

// Gathers what resolvePath gives into one value. The buffer is read only on success, since nothing
// fills it before the call.
ResolveResult resolve(Win32FileSystemVolume& volume, const char* name)
{
    char out[kResolvedPathSize];
    std::string host;
    const bool found = volume.resolvePath(out, sizeof out, name, host);
    return {found, found ? out : "", host};
}

std::string upper(std::string text)
{
    // toupper is undefined for negative values other than EOF, so each char goes through unsigned
    // char first.
    for (char& c : text)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

TEST(FileNameHash, TakesBytesUnsignedAndFoldsCase)
{
    EXPECT_EQ(fileNameHash(""), 0u);
    EXPECT_EQ(fileNameHash("a"), 97u);
    // Each step multiplies by 131 and adds the lower-case byte: 97 * 131 + 98 = 12805.
    EXPECT_EQ(fileNameHash("AB"), 97u * 131u + 98u);
    EXPECT_EQ(fileNameHash("main.pvm"), fileNameHash("MAIN.PVM"));
    // 0xE9 counts as 233, not -23.
    EXPECT_EQ(fileNameHash("\xE9"), 233u);
    // 12707 + 233 = 12940; a signed char would give 12684 instead.
    EXPECT_EQ(fileNameHash("a\xE9"), 97u * 131u + 233u);
}

TEST(PreEnumVolume, ABareNameInTwoRootsFollowsTheFirstThenTheSecond)
{
    TempTree tree;
    tree.write("one/name.txt", "first");
    tree.write("two/NAME.TXT", "second");
    Win32PreEnumFileSystemVolume volume;
    SearchRoot* one = volume.addSearchRoot(tree.enginePath("one").c_str());
    SearchRoot* two = volume.addSearchRoot(tree.enginePath("two").c_str());
    ASSERT_TRUE(one && two);

    const NameIndexNode* node = volume.findIndexed("Name.Txt");
    ASSERT_NE(node, nullptr);
    // Both spellings share one node: count is the number of roots that hold the name, and root is
    // the first of them.
    EXPECT_EQ(node->entry.count, 2);
    EXPECT_EQ(node->entry.root, one);
    ResolveResult r = resolve(volume, "name.txt");
    EXPECT_TRUE(r.found);
    // The resolved name is upper case throughout, while host keeps the spelling on disk, which a
    // case-sensitive file system needs.
    EXPECT_EQ(r.resolved, upper(tree.enginePath("one")) + "\\NAME.TXT");
    EXPECT_EQ(r.host, tree.path("one/name.txt"));

    // The entry must pass to the second root here instead of vanishing, because one of its two
    // holders is left.
    volume.removeSearchRoot(one);
    node = volume.findIndexed("name.txt");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->entry.count, 1);
    EXPECT_EQ(node->entry.root, two);
    r = resolve(volume, "name.txt");
    EXPECT_EQ(r.resolved, upper(tree.enginePath("two")) + "\\NAME.TXT");
    // The index now carries the second root's spelling, so the file opens on a case-sensitive disk.
    OpenFile file;
    ASSERT_TRUE(volume.open("name.txt", file));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.data), file.size), "second");
    file.close();

    volume.removeSearchRoot(two);
    EXPECT_EQ(volume.findIndexed("name.txt"), nullptr);
    EXPECT_FALSE(resolve(volume, "name.txt").found);
    volume.removeSearchRoot(two); // not listed any more: ignored
}

TEST(PreEnumVolume, RemovingARootNeverLeavesAnEntryPointingAtIt)
{
    TempTree tree;
    tree.write("one/a.txt", "1");
    tree.write("two/a.txt", "2");
    tree.write("one/only.txt", "o");
    Win32PreEnumFileSystemVolume volume;
    SearchRoot* one = volume.addSearchRoot(tree.enginePath("one").c_str());
    ASSERT_NE(one, nullptr);
    // Files that went away after the root was walked are not seen when it is removed.
    tree.remove("one/a.txt");
    tree.remove("one/only.txt");
    ASSERT_NE(volume.addSearchRoot(tree.enginePath("two").c_str()), nullptr);
    // The first root's files are gone from disk, so walking it again could not tell which entries
    // to fix; the removal has to work from the index itself.
    volume.removeSearchRoot(one);
    const NameIndexNode* node = volume.findIndexed("a.txt");
    ASSERT_NE(node, nullptr);
    EXPECT_NE(node->entry.root, one);
    EXPECT_EQ(resolve(volume, "A.TXT").host, tree.path("two/a.txt"));
    EXPECT_EQ(volume.findIndexed("only.txt"), nullptr);
}

TEST(PreEnumVolume, IndexHitsAreNotCheckedButDotNamesSkipTheIndex)
{
    TempTree tree;
    tree.write("r/a.txt", "x");
    Win32PreEnumFileSystemVolume volume;
    ASSERT_NE(volume.addSearchRoot(tree.enginePath("r").c_str()), nullptr);
    tree.remove("r/a.txt");
    // The index still answers, and the open then fails at the file system.
    EXPECT_TRUE(resolve(volume, "a.txt").found);
    OpenFile file;
    FileInfo info;
    EXPECT_FALSE(volume.open("a.txt", file));
    EXPECT_FALSE(volume.getInfo("a.txt", info));
    // A name starting with "." goes straight to the roots.
    EXPECT_FALSE(resolve(volume, ".\\a.txt").found);
    tree.write("r/b.txt", "late");
    // The file was added after the root was walked, so the index does not have it.
    EXPECT_FALSE(volume.findIndexed("b.txt"));
    EXPECT_TRUE(resolve(volume, ".\\B.TXT").found);
    EXPECT_TRUE(resolve(volume, "b.txt").found); // a miss searches the roots
}

TEST(PlainVolume, RootsInOrderAndAbsoluteNames)
{
    TempTree tree;
    tree.write("one/sub/x.txt", "1");
    tree.write("two/Sub/X.txt", "2");
    tree.write("two/y.txt", "y");
    tree.makeFolder("two/folder.txt");
    Win32FileSystemVolume volume;
    volume.addSearchRoot(tree.enginePath("one").c_str());
    volume.addSearchRoot(tree.enginePath("two").c_str());
    EXPECT_EQ(resolve(volume, "SUB\\X.TXT").host, tree.path("one/sub/x.txt"));
    // Only the second root has y.txt, so a miss in the first must not end the search.
    EXPECT_EQ(resolve(volume, "y.txt").host, tree.path("two/y.txt"));
    EXPECT_FALSE(resolve(volume, "folder.txt").found); // folders are not files
    const std::string absolute = upper(tree.enginePath("two")) + "\\SUB\\X.TXT";
    ResolveResult r = resolve(volume, absolute.c_str());
    EXPECT_TRUE(r.found);
    EXPECT_EQ(r.resolved, absolute);
    EXPECT_EQ(r.host, tree.path("two/Sub/X.txt"));
    EXPECT_FALSE(resolve(volume, "C:\\two\\y.txt").found);

    // A result that does not fit the buffer is refused, not cut.
    char small[16];
    std::string host;
    EXPECT_FALSE(volume.resolvePath(small, sizeof small, "y.txt", host));
}
