/*
 * Runs the working-folder choice over a table of paths, with a callback in place of the disk. The
 * rows fix the priority: a current folder with Scripts is kept, next comes an executable's folder
 * that has them, then the data folder of a development build, and last the executable's folder as
 * it is.
 */
#include "game/WorkingFolder.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(WorkingFolder, FixUpFollowsWhereTheScriptsFolderIs)
{
    const struct {
        const char* name;
        const char* current;
        const char* executable;
        std::set<std::string> withScripts;
        const char* expected;  // "" stays
    } cases[] = {
        {"the current folder has Scripts", "\\play", "\\opt\\game\\", {"\\play"}, ""},
        {"the executable's folder has them", "\\home\\me", "\\opt\\game\\", {"\\opt\\game\\"}, "\\opt\\game\\"},
        {"neither, no development path", "\\home\\me", "\\opt\\game\\", {}, "\\opt\\game\\"},
        {"a development build", "\\home\\me", "\\src\\TivraDX9\\Release\\", {},
         "\\src\\TivraDX9\\Tivra\\data\\dx9"},
        {"the pattern in another case", "\\x", "\\src\\tivradx9\\bin\\x64\\", {}, "\\src\\tivradx9\\Tivra\\data\\dx9"},
        {"the pattern's folder itself", "\\x", "\\src\\TivraDX9\\", {}, "\\src\\TivraDX9\\Tivra\\data\\dx9"},
        {"a folder only starting with the name", "\\x", "\\src\\TivraDX9Old\\", {}, "\\src\\TivraDX9Old\\"},
        {"Scripts beside a development build win", "\\x", "\\src\\TivraDX9\\Release\\",
         {"\\src\\TivraDX9\\Release\\"}, "\\src\\TivraDX9\\Release\\"},
    };
    for (const auto& c : cases) {
        // Folders match as exact strings, so the executable's folder must be asked about with its
        // closing backslash to be found in the set.
        const auto hasScripts = [&](const std::string& folder) { return c.withScripts.count(folder) != 0; };
        EXPECT_EQ(chooseWorkingFolder(c.current, c.executable, hasScripts), c.expected) << c.name;
    }
}

} // namespace
