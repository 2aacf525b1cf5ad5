/*
 * Judges each game-save seed by its length, the length stored at byte 4 and the checksum stored at
 * byte 40, and can write the seeds out as files.
 */
#include "tests/support/GameSaveWriter.h"
#include "tests/support/SaveContainerWriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Copies four bytes in the host's byte order without a bounds check, so the caller must know that
// offset + 4 lies within the data.
uint32_t wordAt(const testsupport::Bytes& bytes, size_t offset)
{
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

// The game-save fuzz target's seeds are what they say; with GAME_SAVE_FUZZ_SEED_DIR naming
// the corpus folder (fuzz/corpus) they are written into its "GameSave" folder.
TEST(GameSaveFuzzSeeds, GoodAndDamagedFiles)
{
    const char* folder = std::getenv("GAME_SAVE_FUZZ_SEED_DIR");
    if (folder)
        std::filesystem::create_directories(std::string(folder) + "/GameSave");
    for (const testsupport::GameSaveSeed& seed : testsupport::gameSaveFuzzSeeds()) {
        SCOPED_TRACE(seed.fileName);
        // "hostile" counts as good here, so its length and checksum must hold like those of the
        // other two.
        const bool good = seed.fileName == "fresh" || seed.fileName == "played" || seed.fileName == "hostile";
        const bool sized = seed.bytes.size() == 19312 && wordAt(seed.bytes, 4) == 19312;
        // The checksum word is read only once the length has held, so a short seed is not read
        // past its end.
        EXPECT_EQ(sized && wordAt(seed.bytes, 40) == testsupport::saveContainerCrc(seed.bytes), good);
        if (!folder)
            continue;
        std::ofstream out(std::string(folder) + "/GameSave/" + seed.fileName, std::ios::binary);
        out.write(reinterpret_cast<const char*>(seed.bytes.data()), static_cast<std::streamsize>(seed.bytes.size()));
        EXPECT_TRUE(out.good());
    }
}

} // namespace
