/*
 * Checks where the data and configuration folders are looked for and how subfolders are created
 * below a base. Environment variables are replaced for the length of a scope, and the folders are
 * made in temporary places. A refused or failed creation is reported as an empty string.
 */
#include "platform/paths/Paths.h"

#include "tests/support/PlatformTestEnv.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using testsupport::ScopedEnv;
using testsupport::TempFolder;

namespace {

// Returns 0 for a missing path or one that is not a folder, so a comparison with 0700 fails for
// these too. The mask keeps the set-id and sticky bits, so a stray one would also show.
mode_t folderMode(const std::string& path)
{
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return 0;
    return info.st_mode & 07777;
}

} // namespace

TEST(Paths, FoldersFollowXdgVariablesAndFallBackToHome)
{
    TempFolder temp;
    ScopedEnv home("HOME", temp.path().c_str());
    {
        ScopedEnv data("XDG_DATA_HOME", "/custom/data");
        ScopedEnv config("XDG_CONFIG_HOME", "/custom/config");
        EXPECT_EQ(platform::dataFolder(), "/custom/data");
        EXPECT_EQ(platform::configFolder(), "/custom/config");
    }
    // Unset, empty or relative values are ignored, as the XDG rules say.
    for (const char* value : {static_cast<const char*>(nullptr), "", "relative/dir"}) {
        ScopedEnv data("XDG_DATA_HOME", value);
        ScopedEnv config("XDG_CONFIG_HOME", value);
        EXPECT_EQ(platform::dataFolder(), temp / ".local/share") << (value ? value : "(unset)");
        EXPECT_EQ(platform::configFolder(), temp / ".config") << (value ? value : "(unset)");
    }
}

// With HOME gone as well, the answer has to come from the account's own entry.
TEST(Paths, HomeFromPasswordDatabaseWhenUnset)
{
    ScopedEnv home("HOME", nullptr);
    ScopedEnv data("XDG_DATA_HOME", nullptr);
    const std::string folder = platform::dataFolder();
    // Every account this runs under has a home entry; what matters is an absolute answer.
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.front(), '/');
    EXPECT_NE(folder.find("/.local/share"), std::string::npos);
}

TEST(Paths, CreateSubfolderMakesTheWholeChainPrivate)
{
    TempFolder temp;
    // Neither "fresh" nor anything below it exists yet, so the base itself has to be created, and
    // just as private.
    const std::string base = temp / "fresh/.local/share";
    // Both kinds of slash separate folders, even when mixed in one name.
    const std::string made = platform::createSubfolder(base, "Tarnwell\\Glasshollow 2/Saves");
    EXPECT_EQ(made, base + "/Tarnwell/Glasshollow 2/Saves");
    EXPECT_EQ(folderMode(made), 0700u);
    EXPECT_EQ(folderMode(temp / "fresh"), 0700u);
    // Asking again for an existing folder succeeds and changes nothing.
    EXPECT_EQ(platform::createSubfolder(base, "Tarnwell/Glasshollow 2/Saves"), made);
    EXPECT_EQ(platform::createSubfolder(base + "/", "Tarnwell"), base + "/Tarnwell");
}

TEST(Paths, CreateSubfolderRefusesNamesThatLeaveTheBase)
{
    TempFolder temp;
    // Refused are empty and absolute names, dot parts, and empty parts in the middle or at the
    // end, with either slash.
    for (const char* name : {"", "/etc", "\\abs", "a/../b", "..", ".", "a//b", "a/", "a\\.\\b"}) {
        EXPECT_EQ(platform::createSubfolder(temp.path(), name), "") << name;
    }
    EXPECT_EQ(platform::createSubfolder("relative/base", "x"), "");
    EXPECT_EQ(platform::createSubfolder("", "x"), "");
    // The explicit length keeps the zero byte inside the name; a C call would stop there and
    // create "a" instead.
    EXPECT_EQ(platform::createSubfolder(temp.path(), std::string_view("a\0b", 3)), "");
}

TEST(Paths, CreateSubfolderFailsOnAFileInTheWay)
{
    TempFolder temp;
    ASSERT_TRUE(testsupport::writeFile(temp / "blocker", "x"));
    // The file stands in turn as the last part, as a middle part and as the base.
    EXPECT_EQ(platform::createSubfolder(temp.path(), "blocker"), "");
    EXPECT_EQ(platform::createSubfolder(temp.path(), "blocker/below"), "");
    EXPECT_EQ(platform::createSubfolder(temp / "blocker", "below"), "");
}

TEST(Paths, CreateSubfolderFailsWhereNothingMayBeWritten)
{
    // Root may write despite the mode set below, so the creation would succeed.
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind root";
    TempFolder temp;
    // The owner may still list and enter the folder, but not create anything in it.
    ASSERT_EQ(chmod(temp.path().c_str(), 0500), 0);
    EXPECT_EQ(platform::createSubfolder(temp.path(), "x"), "");
}
