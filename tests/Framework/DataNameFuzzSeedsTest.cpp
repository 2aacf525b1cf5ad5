// The fuzz corpus in fuzz/corpus/DataName is written by this test when
// DATA_NAME_FUZZ_SEED_DIR names a folder; every run checks each name against the checked
// entry for names from data, in a tree laid out as the fuzz target lays out its own: a
// search root "game" and a file beside it.
#include "Framework/FileManager.h"

#include "tests/support/PlatformTestEnv.h"
#include "tests/support/TempTree.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Seed {
    std::string fileName;
    std::string name;
    bool dataName;
    bool opens;  // through openDataFile
};

std::vector<Seed> seeds()
{
    return {
        {"plain.txt", "readme.txt", true, true},
        {"nested.txt", "Data\\Levels\\Cave.lvl", true, true},
        {"other_case.txt", "DATA/levels/cave.LVL", true, true},
        {"dot.txt", ".\\data\\.\\levels\\cave.lvl", true, true},
        {"dots_in_name.txt", "data\\levels\\cave.lvl.bak", true, true},
        {"missing.txt", "data\\levels\\none.lvl", true, false},
        {"parent.txt", "..\\secret.txt", false, false},
        {"parent_inside.txt", "data\\..\\..\\secret.txt", false, false},
        {"parent_slash.txt", "data/../readme.txt", false, false},
        {"rooted.txt", "\\secret.txt", false, false},
        {"drive.txt", "C:\\secret.txt", false, false},
        {"drive_relative.txt", "c:secret.txt", false, false},
        {"wildcards.txt", "data\\*\\c?ve.*", true, false},
        {"long.txt", std::string(255, 'a'), true, false},
        {"too_long.txt", std::string(256, 'a'), false, false},
        {"separators.txt", "data\\\\levels//cave.lvl", true, true},
        {"trailing_separator.txt", "data\\levels\\", true, false},
    };
}

} // namespace

TEST(DataNameFuzzSeeds, CheckedAsExpectedAndCanBeWritten)
{
    testsupport::TempTree tree;
    tree.write("game/Data/Levels/Cave.lvl", "inside");
    tree.write("game/Data/Levels/CAVE.LVL.bak", "inside");
    tree.write("game/readme.txt", "inside");
    tree.write("secret.txt", "beside");
    FileManager files;
    files.init();
    ASSERT_NE(files.addSearchRoot(tree.enginePath("game").c_str()), nullptr);
    const char* folder = std::getenv("DATA_NAME_FUZZ_SEED_DIR");
    for (const Seed& seed : seeds()) {
        SCOPED_TRACE(seed.fileName);
        EXPECT_EQ(FileManager::isDataName(seed.name.c_str()), seed.dataName);
        OpenFile file;
        EXPECT_EQ(files.openDataFile(seed.name.c_str(), file), seed.opens);
        if (file.isOpen()) {
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.data), file.size), "inside");
        }
        if (folder) {
            EXPECT_TRUE(testsupport::writeFile(std::string(folder) + "/" + seed.fileName, seed.name));
        }
    }
}
