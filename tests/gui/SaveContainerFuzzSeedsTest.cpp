// The save-container fuzz target's seeds load as they should with a block of the file's own
// length; with SAVE_FUZZ_SEED_DIR naming the corpus folder (fuzz/corpus) they are written into
// its "SaveContainer" folder.
#include "Framework/FileManager.h"
#include "gui/SaveGame.h"
#include "tests/support/PlatformTestEnv.h"
#include "tests/support/SaveContainerWriter.h"
#include "tests/support/TempTree.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Loads seeds one by one through a save popup and checks the outcome, optionally exporting them as
// corpus files. A seed is written to a temporary tree, a block of matching length is prepared, and
// updates run the load to its end. The callback takes only an int, so the result lands in this
// global, which is reset to 0 before a load: 0 means no callback came.
int gResult = 0;

void record(int result)
{
    gResult = result;
}

class GivingUp : public SaveGame {
public:
    void showDialog(const char*, const char*, float, bool, const char*, const char*, const char*) override
    {
        // Answering inside the call keeps a damaged seed from waiting at its dialog; the load then
        // gives 3.
        setDialogAnswer(2);
    }
};

TEST(SaveContainerFuzzSeeds, GoodSeedsLoadAndDamagedOnesDoNot)
{
    startFileManager();
    testsupport::TempTree tree;
    const char* folder = std::getenv("SAVE_FUZZ_SEED_DIR");
    if (folder)
        std::filesystem::create_directories(std::string(folder) + "/SaveContainer");
    for (const testsupport::SaveContainerSeed& seed : testsupport::saveContainerFuzzSeeds()) {
        SCOPED_TRACE(seed.fileName);
        tree.write(seed.fileName, std::string(seed.bytes.begin(), seed.bytes.end()));
        GivingUp popup;
        SaveDescription description;
        std::snprintf(description.path, sizeof description.path, "%s", tree.enginePath(seed.fileName).c_str());
        popup.setSaveDescription(13, description, nullptr);
        // A seed shorter than 48 bytes gets a 64-byte block, so a 10-byte seed is still loaded
        // instead of refused for its size.
        std::vector<uint8_t> block(seed.bytes.size() < 48 ? 64 : seed.bytes.size());
        testsupport::writeU32(block, 4, uint32_t(block.size()));
        gResult = 0;
        popup.load(block.data(), record, 0);
        // The bound ends the loop even if a load stays busy.
        for (int i = 0; i < 64 && popup.isBusy(); ++i)
            popup.update(1.0f / 60.0f);
        EXPECT_EQ(gResult, seed.good ? 1 : 3);
        if (folder) {
            EXPECT_TRUE(testsupport::writeFile(std::string(folder) + "/SaveContainer/" + seed.fileName,
                                               std::string(seed.bytes.begin(), seed.bytes.end())));
        }
    }
    stopFileManager();
}

} // namespace
