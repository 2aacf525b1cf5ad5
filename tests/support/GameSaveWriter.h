// Writes the game's save file "QVSave.dat" for tests and the fuzz seeds, from its layout:
// 19312 bytes little-endian, the 48-byte container header (format word 13 at 0, size 19312
// at 4, zlib's CRC-32 of bytes 48 to the end at 40), saving allowed at 48, the active
// profile index at 52 and three 6416-byte profiles from 64. Each profile starts as the game
// makes an empty slot: the empty flag 1, the level path "\Levels\<first level>.lvl.prd",
// no active quest, every map and ingot position (-10000, -10000, -10000), the five option
// values 1.0, rumble and subtitles on. Fields are set by their profile offsets.
#pragma once

#include "tests/support/BundleWriter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

class GameSaveWriter {
public:
    static constexpr uint32_t kSize = 19312;
    static constexpr uint32_t kProfileSize = 6416;
    static constexpr uint32_t kFirstProfile = 64;

    explicit GameSaveWriter(const std::string& firstLevel = "Level00");

    // Bytes of the file at an offset.
    GameSaveWriter& fileWord(uint32_t offset, uint32_t value);
    GameSaveWriter& fileByte(uint32_t offset, uint8_t value);
    // Profile fields by their offsets in the profile.
    GameSaveWriter& word(int profile, uint32_t offset, uint32_t value);
    GameSaveWriter& real(int profile, uint32_t offset, float value);
    GameSaveWriter& byte(int profile, uint32_t offset, uint8_t value);
    // Written without its end when it fills the field.
    GameSaveWriter& levelPath(int profile, const std::string& path);
    GameSaveWriter& inUse(int profile) { return byte(profile, 0, 0); }

    // With the CRC of bytes 48 to the end (or the stored word as it stands).
    Bytes build(bool fixCrc = true) const;

    static uint32_t profileOffset(int profile) { return kFirstProfile + uint32_t(profile) * kProfileSize; }

private:
    Bytes bytes_;
};

// Seeds of the game-save fuzz target: good files (fresh, in use, odd values the format
// allows), damaged ones (CRC, length, size word) and hostile fields.
struct GameSaveSeed {
    std::string fileName;
    Bytes bytes;
};
std::vector<GameSaveSeed> gameSaveFuzzSeeds();

} // namespace testsupport
