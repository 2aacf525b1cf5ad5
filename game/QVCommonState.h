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

class QVCommonState {
public:
    static constexpr int kLevelCount = 21;
    static constexpr int kLevelNameSize = 50;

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

    // Row i is level index i; rows are NUL-terminated within their 50 characters.
    char levelTable[kLevelCount][kLevelNameSize] = {};
    // "\Common\CommonProps.prx.prd", loaded by the start-up.
    ResourceRef commonProperties;
    QVProfile workingProfile;
};

extern QVCommonState gCommonState;
