#include "game/QVProfile.h"

QVProfile::QVProfile() : bytes_{}
{
    setActiveQuest(-1);
}

uint32_t QVProfile::word(uint32_t offset) const
{
    if (offset > kSize - 4)
        return 0;
    const uint8_t* p = bytes_ + offset;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void QVProfile::setWord(uint32_t offset, uint32_t value)
{
    if (offset > kSize - 4)
        return;
    uint8_t* p = bytes_ + offset;
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
    p[2] = uint8_t(value >> 16);
    p[3] = uint8_t(value >> 24);
}

uint32_t QVProfile::storyQuestWord(int index) const
{
    return index >= 0 && index < kStoryQuestCapacity ? word(kStoryQuestWords + 4 * uint32_t(index)) : 0;
}

void QVProfile::setStoryQuestWord(int index, uint32_t value)
{
    if (index >= 0 && index < kStoryQuestCapacity)
        setWord(kStoryQuestWords + 4 * uint32_t(index), value);
}

uint32_t QVProfile::rewardQuestWord(int index) const
{
    return index >= 0 && index < kRewardQuestCapacity ? word(kRewardQuestWords + 4 * uint32_t(index)) : 0;
}

void QVProfile::setRewardQuestWord(int index, uint32_t value)
{
    if (index >= 0 && index < kRewardQuestCapacity)
        setWord(kRewardQuestWords + 4 * uint32_t(index), value);
}
