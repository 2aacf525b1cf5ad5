// The game-wide state that outlives a level, `gCommonState`: the content tables through
// which scripts and the save data name levels, the common property book and the working
// profile the game plays on. The quest table reads and writes parts of it directly.
//
// Main thread only.
#pragma once

#include "Framework/ResourceBase.h"
#include "game/QVProfile.h"

#include <cstdint>

class PropertySet;

// The current level and its transient state ("GameStatus" to scripts).
struct QVGameStatus {
    static constexpr int kNameSize = 64;

    uint32_t seedA = 0xA0A0A0A0u;  // the world's seed word
    uint32_t seedB = 0x1111u;      // the world's additive generator's seed
    char levelName[kNameSize] = {};  // the resource name of the level the world package loads
    char levelTransformName[kNameSize] = {};
    uint8_t didDive = 0;
    uint8_t backtracking = 0;
    int32_t puzzleState = 0;
};

// One player's flags and points ("Player" to scripts).
struct QVPlayerRecord {
    static constexpr int kLevelValueCount = 5;

    // The five per-level values, cleared whenever the world package enters a level.
    void clearLevelValues()
    {
        for (int32_t& value : levelValues)
            value = 0;
    }

    uint32_t flags = 0;
    int32_t levelValues[kLevelValueCount] = {};
    uint8_t shellByte = 0;  // cleared by the shell
    int32_t points = 0;
};

class QVCommonState {
public:
    static constexpr int kLevelCount = 21;
    static constexpr int kLevelNameSize = 50;
    static constexpr int kPlayerCount = 8;
    static constexpr int kStateVariableCount = 512;
    static constexpr uint32_t kStateVariables = 0x1030;  // in the profile image: 512 signed words

    // Row of the level table whose name equals `name` exactly (case counts), the first
    // such row; -1 when none or when `name` is null.
    int findLevel(const char* name) const;

    // The common properties' top-level set "Rewards", or null.
    const PropertySet* rewardsSet() const;
    // Pays out a completed reward quest; nothing yet.
    void awardReward(const char* questName);
    // Entries of "Rewards" whose names name a complete quest of the quest table; 0 without
    // the set.
    int countCompletedRewards() const;
    // The entry count of "Rewards"; 1 without the set.
    int getMaxRewards() const;

    // The working profile starts with the default options (until start-up sets them).
    QVCommonState() { setDefaultOptions(); }

    // The working profile's options: the five values 1.0, rumble and subtitles on, both
    // inverts off.
    void setDefaultOptions();

    // Row of the level table that the game status's level name names (the part after its
    // last backslash, cut at the first '.'), or -1.
    int getCurrentLevelIndex() const;

    // The working profile's state variable 0 to 511; 0 outside.
    int32_t stateVariable(int index) const
    {
        return index >= 0 && index < kStateVariableCount
                   ? static_cast<int32_t>(workingProfile.word(kStateVariables + 4 * uint32_t(index)))
                   : 0;
    }
    void setStateVariable(int index, int32_t value)
    {
        if (index >= 0 && index < kStateVariableCount)
            workingProfile.setWord(kStateVariables + 4 * uint32_t(index), static_cast<uint32_t>(value));
    }

    // Pops the level subtitle tables still pushed, then pushes the current level's two
    // tables named by "LevelSubLocs" of the common properties (none when the level is not
    // in the level table or the entry is missing, not a string or empty).
    void pushLevelSubtitles();
    // Pops each of the two level subtitle tables whose id is valid and forgets it.
    void popLevelSubtitles();
    // The working profile's options applied to the sound categories.
    void applyOptions();
    // The resident data of the game state; nothing is resident yet.
    void releaseResidentData() {}

    // Row i is level index i; rows are NUL-terminated within their 50 characters.
    char levelTable[kLevelCount][kLevelNameSize] = {};
    // "\Common\CommonProps.prx.prd", loaded by the start-up.
    ResourceRef commonProperties;
    QVProfile workingProfile;
    uint32_t levelSubtitleVoiceTable = 0;  // 0 when none is pushed
    uint32_t levelSubtitleTable = 0;
    QVGameStatus gameStatus;
    QVPlayerRecord players[kPlayerCount];
};

extern QVCommonState gCommonState;
