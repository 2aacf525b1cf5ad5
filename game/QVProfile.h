// One player profile: a 6416-byte little-endian image, the form the save file stores it
// in. Fields are read and written by their offsets in the image, never through a cast
// pointer, so the working profile and the three stored ones are byte for byte what the
// file holds.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

class QVProfile {
public:
    static constexpr uint32_t kSize = 6416;

    // Where the fields lie.
    static constexpr uint32_t kRewardQuestWords = 0x0048;  // one word per quest of a kind other than 0
    static constexpr int kRewardQuestCapacity = 150;
    static constexpr uint32_t kRepairedObjects = 0x02a0;   // the field after the reward words
    static constexpr uint32_t kStoryQuestWords = 0x0770;   // one word per quest of kind 0
    static constexpr int kStoryQuestCapacity = 512;
    static constexpr uint32_t kActiveQuest = 0x1830;

    // All zero but the active quest, which is -1 (none).
    QVProfile();

    // The little-endian word at `offset`; offsets past the image read 0 and write nothing.
    uint32_t word(uint32_t offset) const
    {
        uint32_t value = 0;
        if (offset <= kSize - 4)
            std::memcpy(&value, bytes_ + offset, 4);
        return fromLittleEndian(value);
    }
    void setWord(uint32_t offset, uint32_t value)
    {
        if (offset > kSize - 4)
            return;
        value = fromLittleEndian(value);
        std::memcpy(bytes_ + offset, &value, 4);
    }

    // Quest word i of a block; an index outside the block reads 0 and writes nothing.
    uint32_t storyQuestWord(int index) const
    {
        return index >= 0 && index < kStoryQuestCapacity ? word(kStoryQuestWords + 4 * uint32_t(index)) : 0;
    }
    void setStoryQuestWord(int index, uint32_t value)
    {
        if (index >= 0 && index < kStoryQuestCapacity)
            setWord(kStoryQuestWords + 4 * uint32_t(index), value);
    }
    uint32_t rewardQuestWord(int index) const
    {
        return index >= 0 && index < kRewardQuestCapacity ? word(kRewardQuestWords + 4 * uint32_t(index)) : 0;
    }
    void setRewardQuestWord(int index, uint32_t value)
    {
        if (index >= 0 && index < kRewardQuestCapacity)
            setWord(kRewardQuestWords + 4 * uint32_t(index), value);
    }

    // The quest the player follows, -1 for none.
    int32_t activeQuest() const { return static_cast<int32_t>(word(kActiveQuest)); }
    void setActiveQuest(int32_t id) { setWord(kActiveQuest, static_cast<uint32_t>(id)); }

    const uint8_t* bytes() const { return bytes_; }
    uint8_t* bytes() { return bytes_; }

private:
    // The same swap both ways: nothing on a little-endian host.
    static uint32_t fromLittleEndian(uint32_t value)
    {
        if constexpr (std::endian::native == std::endian::big)
            return __builtin_bswap32(value);
        return value;
    }

    uint8_t bytes_[kSize];
};

static_assert(sizeof(QVProfile) == QVProfile::kSize, "a profile is its image");
