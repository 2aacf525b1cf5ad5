#include "game/QVCommonState.h"

#include "Framework/PropertyBook.h"
#include "game/Quests.h"

#include <cstring>

QVCommonState gCommonState;

int QVCommonState::findLevel(const char* name) const
{
    // A name that cannot fit a row matches none (rows are compared within their size).
    if (!name || std::strlen(name) >= kLevelNameSize)
        return -1;
    for (int i = 0; i < kLevelCount; ++i) {
        if (std::strncmp(levelTable[i], name, kLevelNameSize) == 0)
            return i;
    }
    return -1;
}

const PropertySet* QVCommonState::rewardsSet() const
{
    const PropertyBook* book = asPropertyBook(commonProperties);
    return book ? book->findSet("Rewards") : nullptr;
}

void QVCommonState::awardReward(const char*)
{
}

int QVCommonState::countCompletedRewards() const
{
    const PropertySet* rewards = rewardsSet();
    if (!rewards)
        return 0;
    int completed = 0;
    for (int i = 0; i < rewards->getNumEntries(); ++i) {
        const char* name = rewards->getEntry(i)->getName();
        const QuestRecord* quest = name ? getQuestRecord(findQuestByName(name)) : nullptr;
        if (quest && quest->complete)
            ++completed;
    }
    return completed;
}

int QVCommonState::getMaxRewards() const
{
    const PropertySet* rewards = rewardsSet();
    return rewards ? rewards->getNumEntries() : 1;
}
