// The last checkpoint: a copy of the working profile's fields that a restart from it
// gives back (where the player stood, the level, the story quests, the state variables,
// the active quest, the ingot positions, museums and ingots). Never written to the file.
#pragma once

#include "game/QVProfile.h"

#include <cstdint>

struct QVCheckpoint {
    uint8_t used = 0;  // set by a restore, cleared once the restore is finished
    uint8_t transform[64] = {};
    uint8_t levelPath[QVProfile::kLevelPathSize] = {};
    uint8_t storyQuestWords[4 * QVProfile::kStoryQuestCapacity] = {};
    uint8_t stateVariables[4 * QVProfile::kStateVariableCount] = {};
    uint8_t activeQuest[4] = {};
    uint8_t ingotPositions[16 * QVProfile::kIngotCount] = {};
    uint8_t museumsRevealed[4] = {};
    uint8_t museumsCompleted[4] = {};
    uint8_t ingots[4] = {};

    // The fields from the profile, or back into it.
    void store(const QVProfile& profile);
    void restore(QVProfile& profile) const;
};
