#include "Framework/PC/Win32MemoryCardManager.h"

#include "tests/support/PlatformTestEnv.h"
#include "tests/support/SaveFileWriter.h"
#include "tests/support/TempTree.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

// The fuzz corpus in fuzz/corpus/SaveFile is written by this test when SAVE_FUZZ_SEED_DIR
// names a folder; every run checks that each seed opens and reads as it should.
TEST(SaveFileFuzzSeeds, OpenAndReadAsExpectedAndCanBeWritten)
{
    testsupport::TempTree tree;
    testsupport::ScopedEnv dataHome{"XDG_DATA_HOME", tree.root().c_str()};
    Win32MemoryCardManager manager;
    manager.setSaveFolderName("Seeds");
    ASSERT_TRUE(manager.init());
    const char* folder = std::getenv("SAVE_FUZZ_SEED_DIR");
    for (const testsupport::SaveSeed& seed : testsupport::saveFuzzSeeds()) {
        tree.write("Seeds/seed.sav", seed.bytes);
        uint32_t kind = 0;
        if (seed.bytes.size() >= 12)
            std::memcpy(&kind, seed.bytes.data() + 8, 4);
        MemoryCardFile* file = manager.openFile("seed", kind, 0, nullptr, 0);
        EXPECT_EQ(file != nullptr, seed.opens) << seed.fileName;
        if (file) {
            EXPECT_EQ(manager.readFile(file, nullptr), seed.reads) << seed.fileName;
            manager.closeFile(file, nullptr);
        }
        if (folder) {
            EXPECT_TRUE(testsupport::writeFile(std::string(folder) + "/" + seed.fileName, seed.bytes)) << seed.fileName;
        }
    }
}
