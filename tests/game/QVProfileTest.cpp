#include "game/QVProfile.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(QVProfile, QuestFieldsLieLittleEndianAtTheirOffsets)
{
    QVProfile profile;
    const uint8_t* bytes = profile.bytes();
    EXPECT_EQ(profile.activeQuest(), -1);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(bytes[0x1830 + i], 0xFF) << i;

    profile.setStoryQuestWord(1, 0x04030201u);
    profile.setRewardQuestWord(149, 0xA1B2C3D4u);
    profile.setActiveQuest(7);
    const std::vector<uint8_t> story(bytes + 0x0774, bytes + 0x0778);
    EXPECT_EQ(story, (std::vector<uint8_t>{1, 2, 3, 4}));
    const std::vector<uint8_t> reward(bytes + 0x0048 + 4 * 149, bytes + 0x0048 + 4 * 150);
    EXPECT_EQ(reward, (std::vector<uint8_t>{0xD4, 0xC3, 0xB2, 0xA1}));
    EXPECT_EQ(bytes[0x1830], 7);
    EXPECT_EQ(profile.storyQuestWord(1), 0x04030201u);
    EXPECT_EQ(profile.rewardQuestWord(149), 0xA1B2C3D4u);

    // Indexes outside a block, and words past the image, touch nothing.
    const std::vector<uint8_t> before(bytes, bytes + QVProfile::kSize);
    for (int index : {-1, 150, 1000})
        profile.setRewardQuestWord(index, 0xFFFFFFFFu);
    for (int index : {-1, 512})
        profile.setStoryQuestWord(index, 0xFFFFFFFFu);
    profile.setWord(QVProfile::kSize - 3, 0xFFFFFFFFu);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + QVProfile::kSize), before);
    EXPECT_EQ(profile.rewardQuestWord(150), 0u);
    EXPECT_EQ(profile.storyQuestWord(512), 0u);
    EXPECT_EQ(profile.word(QVProfile::kSize - 3), 0u);
    EXPECT_EQ(profile.word(QVProfile::kSize - 4), 0u);
}

} // namespace
