/*
 * Runs the path helpers against the real file system and compares their backslash output with
 * paths that std::filesystem works out independently. The search tests make folders above the
 * running executable, because that is where findRelativePath looks, so those places must be
 * writable. The creation tests work in a fresh temporary folder instead. Both fixtures delete what
 * they made in TearDown. Buffer sizes are tested right at the edge, since the helpers report a
 * result that does not fit by returning false, except for the build text, which is cut short.
 */
#include "Framework/PathUtils.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string engineForm(const fs::path& host)
{
    // Only the separators change, so an absolute host path starts with a backslash and has no
    // drive letter: /a/b becomes \a\b.
    std::string name = host.string();
    std::replace(name.begin(), name.end(), '/', '\\');
    return name;
}

fs::path executableFolder()
{
    // The link names the running binary itself, so the answer does not depend on the working
    // folder.
    return fs::read_symlink("/proc/self/exe").parent_path();
}

// A unique name for folders made beside the executable's ancestors.
std::string uniqueName(const char* stem)
{
    // The process id keeps simultaneous runs apart and the test name keeps tests apart, so a
    // lookup cannot hit a folder made by another one.
    return std::string(stem) + "_" + std::to_string(getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

TEST(GetExecutableDir, GivesTheFolderWithOneTrailingBackslash)
{
    const std::string expected = engineForm(executableFolder()) + "\\";
    char buffer[4096];
    ASSERT_TRUE(getExecutableDir(buffer, sizeof buffer));
    EXPECT_EQ(buffer, expected);
    EXPECT_EQ(buffer[0], '\\');

    // The extra byte is for the terminator. One byte less, as in tooSmall below, must be refused
    // rather than cut short.
    std::string exact(expected.size() + 1, '#');
    EXPECT_TRUE(getExecutableDir(exact.data(), exact.size())) << "size - 1 characters fit";
    std::string tooSmall(expected.size(), '#');
    EXPECT_FALSE(getExecutableDir(tooSmall.data(), tooSmall.size()));
}

// Folders made at the executable's ancestors, removed again afterwards.
class FindRelativePath : public ::testing::Test {
protected:
    void TearDown() override
    {
        for (const fs::path& p : made)
            fs::remove_all(p);
    }
    // Makes the folder and remembers the highest one it had to create.
    fs::path make(const fs::path& folder)
    {
        // This has to run before create_directories, after which no parent would be missing. For
        // name/dx9 with name absent, top climbs to name, so TearDown removes the whole branch and
        // not just dx9. A folder that already exists would be recorded and deleted too, so callers
        // pass unique names.
        fs::path top = folder;
        while (!fs::exists(top.parent_path()))
            top = top.parent_path();
        fs::create_directories(folder);
        made.push_back(top);
        return folder;
    }
    std::vector<fs::path> made;
    const fs::path bin = executableFolder();
};

TEST_F(FindRelativePath, WalksUpToTheFirstFolderThatHasIt)
{
    const std::string name = uniqueName("Scripts");
    // Two levels above the executable's folder, so the search has to pass two folders without a
    // match before it succeeds.
    make(bin.parent_path().parent_path() / name);
    char buffer[4096];
    ASSERT_TRUE(findRelativePath(("\\" + name).c_str(), buffer, sizeof buffer));
    EXPECT_EQ(buffer, engineForm(bin.parent_path().parent_path() / name));

    // A nearer one wins.
    make(bin.parent_path() / name);
    ASSERT_TRUE(findRelativePath(("\\" + name).c_str(), buffer, sizeof buffer));
    EXPECT_EQ(buffer, engineForm(bin.parent_path() / name));
}

TEST_F(FindRelativePath, FindsNestedNamesWithoutLeadingBackslashInAnyCase)
{
    const std::string name = uniqueName("Data");
    make(bin.parent_path() / name / "dx9");
    std::string upper = name;
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    const std::string relative = upper + "\\DX9";
    char buffer[4096];
    ASSERT_TRUE(findRelativePath(relative.c_str(), buffer, sizeof buffer));
    // The part found by walking up has its real spelling, while the requested part comes back in
    // the caller's upper case, although the folder on disk is spelled differently.
    EXPECT_EQ(buffer, engineForm(bin.parent_path()) + "\\" + relative) << "the name as asked for";

    // A file counts as well as a folder.
    std::ofstream(bin.parent_path() / name / "dx9" / "File.txt") << "x";
    ASSERT_TRUE(findRelativePath((upper + "\\dx9\\file.TXT").c_str(), buffer, sizeof buffer));
}

TEST_F(FindRelativePath, FailsWhenNothingIsFoundOrItCannotFit)
{
    const std::string name = uniqueName("Nowhere");
    char buffer[4096];
    EXPECT_FALSE(findRelativePath(("\\" + name).c_str(), buffer, sizeof buffer));

    // The executable's own folder is the first place searched, before any parent.
    make(bin / name);
    ASSERT_TRUE(findRelativePath(("\\" + name).c_str(), buffer, sizeof buffer));
    // Folder, one backslash, name and terminator. A buffer of exactly this size works and one byte
    // less fails.
    const size_t needed = engineForm(bin).size() + 1 + name.size() + 1;
    std::string exact(needed, '#');
    EXPECT_TRUE(findRelativePath(("\\" + name).c_str(), exact.data(), exact.size()));
    std::string small(needed - 1, '#');
    EXPECT_FALSE(findRelativePath(("\\" + name).c_str(), small.data(), small.size()));
    EXPECT_FALSE(findRelativePath(name.c_str(), buffer, 4)) << "not even the folder fits";
}

TEST(SplitPath, SplitsDriveFolderNameAndExtension)
{
    struct Case {
        const char* path;
        const char* folder;
        const char* name;
        const char* ext;
    };
    // The folder keeps its last separator and the extension keeps its dot, so the parts can be
    // joined again. Only the last dot counts: FrontEndHub.ifc.prd splits into FrontEndHub.ifc and
    // .prd. A drive without a separator gains one, so C:file.ext yields the folder C:\, while
    // forward slashes stay as they are.
    const Case cases[] = {
        {"C:\\dir\\sub\\file.txt", "C:\\dir\\sub\\", "file", ".txt"},
        {"\\Gui\\Shell\\FrontEndHub.ifc.prd", "\\Gui\\Shell\\", "FrontEndHub.ifc", ".prd"},
        {"file", "", "file", ""},
        {"C:file.ext", "C:\\", "file", ".ext"},
        {"a/b/c.d", "a/b/", "c", ".d"},
        {"dir\\", "dir\\", "", ""},
        {".\\Bundles\\Shared.bd9", ".\\Bundles\\", "Shared", ".bd9"},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        // The # filler shows that an empty part is really written as an empty string and not just
        // left untouched.
        char folder[256] = "#", name[256] = "#", ext[256] = "#";
        ASSERT_TRUE(splitPath(c.path, folder, name, ext)) << c.path;
        EXPECT_STREQ(folder, c.folder) << c.path;
        EXPECT_STREQ(name, c.name) << c.path;
        EXPECT_STREQ(ext, c.ext) << c.path;
    }
    char folder[256];
    // A null output means the caller does not want that part; the others are still filled.
    EXPECT_TRUE(splitPath("x\\y.z", folder, nullptr, nullptr));
    EXPECT_STREQ(folder, "x\\");
    EXPECT_TRUE(splitPath("x\\y.z", nullptr, nullptr, nullptr));
}

TEST(SplitPath, RefusesPartsThatDoNotFit)
{
    char folder[256], name[256], ext[256];
    const std::string fits = std::string(253, 'd') + "\\";   // 254 characters
    EXPECT_TRUE(splitPath((fits + "f.e").c_str(), folder, name, ext));
    EXPECT_EQ(std::strlen(folder), 254u);
    // With its terminator this would take exactly 256 bytes, yet it is refused: 254 characters is
    // the longest folder accepted.
    const std::string full = std::string(254, 'd') + "\\";   // 255 characters
    EXPECT_FALSE(splitPath((full + "f.e").c_str(), folder, name, ext));
    // The folder alone passes at 254 characters, but the two of the drive bring it to 256, so the
    // check must cover the sum.
    EXPECT_FALSE(splitPath(("C:" + fits + "f.e").c_str(), folder, name, ext))
        << "drive and folder together would overrun the buffer";
    EXPECT_FALSE(splitPath(("d\\" + std::string(256, 'n')).c_str(), folder, name, ext));
    EXPECT_FALSE(splitPath(("d\\n." + std::string(256, 'e')).c_str(), folder, name, ext));
    EXPECT_FALSE(splitPath(nullptr, folder, name, ext));
}

class CreateDirectoryPath : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/core_paths_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        rootName = engineForm(root);
    }
    void TearDown() override { fs::remove_all(root); }
    fs::path root;
    std::string rootName;
};

TEST_F(CreateDirectoryPath, CreatesEveryMissingFolderButNotTheFile)
{
    EXPECT_TRUE(createDirectoryPath((rootName + "\\A\\B\\save.sav").c_str()));
    EXPECT_TRUE(fs::is_directory(root / "A" / "B"));
    EXPECT_FALSE(fs::exists(root / "A" / "B" / "save.sav"));
    EXPECT_TRUE(createDirectoryPath((rootName + "\\A\\B\\other.sav").c_str())) << "already there";
    EXPECT_TRUE(createDirectoryPath((rootName + "\\A\\C\\").c_str())) << "a trailing separator names a folder";
    EXPECT_TRUE(fs::is_directory(root / "A" / "C"));
    // X and the .. after it cancel out before anything is created, which is why X must not appear
    // on disk.
    EXPECT_TRUE(createDirectoryPath((rootName + "\\A\\.\\X\\..\\D\\f").c_str()));
    EXPECT_TRUE(fs::is_directory(root / "A" / "D"));
    EXPECT_FALSE(fs::exists(root / "A" / "X"));
}

TEST_F(CreateDirectoryPath, ReusesExistingFoldersInAnyCase)
{
    fs::create_directories(root / "Glasshollow");
    // Matching ignores case, so Sub lands in the existing folder and no second one with the
    // upper-case spelling appears beside it.
    EXPECT_TRUE(createDirectoryPath((rootName + "\\GLASSHOLLOW\\Sub\\QVSave.dat").c_str()));
    EXPECT_TRUE(fs::is_directory(root / "Glasshollow" / "Sub"));
    EXPECT_FALSE(fs::exists(root / "GLASSHOLLOW"));
}

TEST_F(CreateDirectoryPath, RelativeNamesStartAtTheWorkingFolder)
{
    const fs::path previous = fs::current_path();
    fs::current_path(root);
    const bool made = createDirectoryPath("rel\\deeper\\file.bin");
    // The working folder belongs to the whole process. It is put back before the checks, and
    // before TearDown deletes the folder it pointed to.
    fs::current_path(previous);
    EXPECT_TRUE(made);
    EXPECT_TRUE(fs::is_directory(root / "rel" / "deeper"));
}

TEST_F(CreateDirectoryPath, FailsOnFilesInTheWayAndOverlongNames)
{
    std::ofstream(root / "plain") << "x";
    EXPECT_FALSE(createDirectoryPath((rootName + "\\plain\\sub\\f").c_str()));
    // The folder part comes to 262 characters whatever the length of rootName: the root, one
    // backslash and the filler. The root has 22 characters, so the filler has 239, short enough
    // for a single Linux file name; the total length is what makes the call fail.
    const std::string longName = rootName + "\\" + std::string(261 - rootName.size(), 'l') + "\\f";
    EXPECT_FALSE(createDirectoryPath(longName.c_str()));
    EXPECT_FALSE(createDirectoryPath(nullptr));
}

TEST(GetBuildInfoText, NamesTheExecutableAndItsTime)
{
    const std::string exe = engineForm(fs::read_symlink("/proc/self/exe"));
    char buffer[1024];
    ASSERT_TRUE(getBuildInfoText(buffer, sizeof buffer));
    const std::string text = buffer;
    const std::string head = exe + "\nBuild time: ";
    ASSERT_EQ(text.substr(0, head.size()), head);
    // asctime form: "Www Mmm dd hh:mm:ss yyyy\n"
    EXPECT_EQ(text.size(), head.size() + 25);
    EXPECT_EQ(text.back(), '\n');

    char small[8];
    // Unlike the path functions, this one succeeds with a short buffer: seven characters are kept
    // and the eighth byte holds the terminator.
    EXPECT_TRUE(getBuildInfoText(small, sizeof small));
    EXPECT_EQ(std::strlen(small), 7u);
}

} // namespace
