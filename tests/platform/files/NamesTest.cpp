/*
 * Fixes the rules for turning engine names, with backslashes and letters in any case, into paths
 * on a host that tells case apart. Many tests build a small tree, make it the working folder and
 * resolve names with hostOf, which puts either the path or the error code into one string. Others
 * cover names below a given folder, the way back to engine form and changing the working folder.
 * The last two check tables for name patterns and for the mapping from errno to Win32 codes.
 */
#include "platform/files/Files.h"

#include "tests/support/TempTree.h"

#include <gtest/gtest.h>

#include <cerrno>

using platform::PathMode;
using testsupport::ScopedWorkingFolder;
using testsupport::TempTree;

namespace {

std::string hostOf(std::string_view name, PathMode mode = PathMode::Existing)
{
    std::string host;
    // A failure becomes the code in angle brackets, for example <2>, so one string comparison
    // covers both outcomes. No host path produced here can look like that, as they begin with a
    // slash.
    return platform::toHostPath(name, host, mode) ? host : "<" + std::to_string(platform::lastError()) + ">";
}

} // namespace

TEST(HostNames, ComponentsMatchIgnoringCaseAndSeparatorsBecomeSlashes)
{
    TempTree tree;
    tree.write("Scripts/main.pvm", "x");
    EXPECT_EQ(hostOf(tree.enginePath("") + "\\SCRIPTS\\MAIN.PVM"), tree.path("Scripts/main.pvm"));
    EXPECT_EQ(hostOf(tree.path("") + "/scripts/Main.Pvm"), tree.path("Scripts/main.pvm"));

    ScopedWorkingFolder cwd(tree.root());
    EXPECT_EQ(hostOf("scripts\\MAIN.pvm"), tree.path("Scripts/main.pvm"));
    EXPECT_EQ(hostOf(".\\Scripts\\.\\main.pvm"), tree.path("Scripts/main.pvm"));
    // An empty name resolves to the working folder itself.
    EXPECT_EQ(hostOf(""), tree.root());
}

TEST(HostNames, ExactSpellingWinsAndCaseVariantsChooseTheSmallest)
{
    TempTree tree;
    // Three folders that differ only in case, so the test needs a file system that keeps them
    // apart. Byte order puts "Data" first because 'D' is 0x44 and 'd' is 0x64.
    tree.write("Data/a.txt", "upper");
    tree.write("data/a.txt", "lower");
    tree.write("dAta/a.txt", "mixed");
    ScopedWorkingFolder cwd(tree.root());
    EXPECT_EQ(hostOf("data\\a.txt"), tree.path("data/a.txt"));
    EXPECT_EQ(hostOf("dAta\\a.txt"), tree.path("dAta/a.txt"));
    // No exact match: the byte-wise smallest of the three ("Data").
    EXPECT_EQ(hostOf("DATA\\A.TXT"), tree.path("Data/a.txt"));
}

TEST(HostNames, MissingPartsGiveWin32Codes)
{
    TempTree tree;
    tree.write("sub/f.txt", "x");
    ScopedWorkingFolder cwd(tree.root());
    // The code tells which part is missing: 2 for the last component, 3 for a folder on the way to
    // it.
    EXPECT_EQ(hostOf("sub\\none.txt"), "<2>");
    EXPECT_EQ(hostOf("none\\f.txt"), "<3>");
    EXPECT_EQ(hostOf("sub\\f.txt\\g"), "<3>"); // a file used as a folder
    // Names with a drive letter are refused with 123, invalid name, though sub\f.txt does exist in
    // the working folder. The form without a backslash after the colon is treated alike.
    EXPECT_EQ(hostOf("C:\\sub\\f.txt"), "<123>");
    EXPECT_EQ(hostOf("c:sub"), "<123>");
    // Create mode: only the last component may be missing, and it keeps its spelling.
    EXPECT_EQ(hostOf("SUB\\New.Txt", PathMode::Create), tree.path("sub/New.Txt"));
    // Create mode still looks for an existing file first. F.TXT therefore gives f.txt, and a save
    // does not add a second file that differs only in case.
    EXPECT_EQ(hostOf("SUB\\F.TXT", PathMode::Create), tree.path("sub/f.txt"));
    EXPECT_EQ(hostOf("none\\New.txt", PathMode::Create), "<3>");
}

TEST(HostNames, DotDotFoldsLexically)
{
    TempTree tree;
    tree.write("a/f.txt", "x");
    tree.makeFolder("b");
    ScopedWorkingFolder cwd(tree.root());
    EXPECT_EQ(hostOf("B\\..\\A\\F.TXT"), tree.path("a/f.txt"));
    // A ".." at the root has nothing left to remove, so the surplus ones are dropped.
    EXPECT_EQ(hostOf("\\..\\.."), "/");
}

TEST(HostNames, BelowAFolderOnlyTheNameIsMatched)
{
    TempTree tree;
    tree.write("Root/Sub/f.txt", "x");
    std::string host;
    ASSERT_TRUE(platform::toHostPathBelow(tree.path("Root"), "SUB\\F.TXT", host));
    EXPECT_EQ(host, tree.path("Root/Sub/f.txt"));
    // The slash at the end of the folder must not show up twice in the result. "sub\.." folds
    // away, which leaves SUB to be matched as Sub.
    ASSERT_TRUE(platform::toHostPathBelow(tree.path("Root") + "/", "sub\\..\\SUB", host));
    EXPECT_EQ(host, tree.path("Root/Sub"));
    EXPECT_FALSE(platform::toHostPathBelow(tree.path("Root"), "D:\\x", host));
}

TEST(HostNames, EngineFormKeepsSpelling)
{
    EXPECT_EQ(platform::toEngineForm("/tmp/Ab/c.txt"), "\\tmp\\Ab\\c.txt");
    TempTree tree;
    ScopedWorkingFolder cwd(tree.root());
    std::string folder;
    ASSERT_TRUE(platform::currentFolderEngineForm(folder));
    EXPECT_EQ(folder, tree.enginePath(""));
}

TEST(HostNames, TheWorkingFolderIsSetByEngineNameInAnyCase)
{
    TempTree tree;
    tree.write("Data/Dx9/x.txt", "x");
    ScopedWorkingFolder cwd(tree.root());
    ASSERT_TRUE(platform::setCurrentFolder(tree.enginePath("DATA\\dx9")));
    std::string folder;
    ASSERT_TRUE(platform::currentFolderEngineForm(folder));
    // The folder reads back as it is spelled on disk, not as it was spelled in the call.
    EXPECT_EQ(folder, tree.enginePath("Data\\Dx9"));
    EXPECT_FALSE(platform::setCurrentFolder(tree.enginePath("missing")));
    EXPECT_FALSE(platform::setCurrentFolder(tree.enginePath("Data\\Dx9\\x.txt"))) << "a file";
}

TEST(Win32Patterns, MatchLikeFindFirstFile)
{
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    };
    // Some rows follow Win32 habits: "*.*" matches a name without a dot, and "readme.*" matches
    // README. "*a" against banana needs backtracking, because the star has to pass over the first
    // two a's to reach the last one.
    const Case cases[] = {
        {"*.*", "README", true},      {"*.*", "a.b.c", true},       {"*", "x", true},
        {"*.sav", "GAME.SAV", true},  {"*.sav", "game.sav.tmp1", false}, {"*.sav", "sav", false},
        {"readme.*", "README", true}, {"readme.*", "readme.txt", true}, {"read?e.*", "ReadMe", true},
        {"a*b*c", "aXXbYYc", true},   {"a*b*c", "aXXbYY", false},   {"?", "", false},
        {"*.txt", "a.txt.bak", false}, {"*a", "banana", true},      {"x?z", "xyz", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::matchPattern(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
}

TEST(Win32Errors, MappedFromErrno)
{
    struct Case {
        int error;
        uint32_t code;
    };
    // Several errors share a code, such as EACCES and EPERM with 5. EWOULDBLOCK is what a lock
    // attempt that does not wait returns when the lock is taken, hence 32, a sharing violation.
    const Case cases[] = {
        {0, 0},         {ENOENT, 2},   {ENOTDIR, 3},  {EACCES, 5},    {EPERM, 5},
        {EEXIST, 80},   {ENOSPC, 112}, {EDQUOT, 112}, {EWOULDBLOCK, 32}, {ENODEV, 1167},
        {EMEDIUMTYPE, 1005}, {EIO, 1117},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::win32ErrorFromErrno(c.error), c.code) << c.error;
}
