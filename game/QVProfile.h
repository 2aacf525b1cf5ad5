// One player profile: a 6416-byte little-endian image, the form the save file stores it
// in. Fields are read and written by their offsets in the image, never through a cast
// pointer, so the working profile and the three stored ones are byte for byte what the
// file holds. Numbers that come from scripts or files are checked against their field:
// outside it, reads give 0, false or the unset position and writes do nothing.
#pragma once

#include "Framework/Point3.h"
#include "Framework/XForm3.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

class QVProfile {
public:
    static constexpr uint32_t kSize = 6416;

    // Where the fields lie.
    static constexpr uint32_t kEmpty = 0x0000;               // byte: non-zero = no profile
    static constexpr uint32_t kTokenPoints = 0x0010;
    static constexpr uint32_t kLifetimeTokenPoints = 0x0014;
    static constexpr uint32_t kGalleryItems = 0x0018;        // 48 bytes of bits
    static constexpr uint32_t kRewardQuestWords = 0x0048;    // one word per quest of a kind other than 0
    static constexpr int kRewardQuestCapacity = 150;
    static constexpr uint32_t kRepairedObjects = 0x02a0;     // 40 bytes of bits
    static constexpr uint32_t kAudioTours = 0x02c8;          // 8
    static constexpr uint32_t kQuarters = 0x02d0;            // 8
    static constexpr uint32_t kPennies = 0x02dc;             // 4
    static constexpr uint32_t kKind11Items = 0x02e0;         // 8
    static constexpr uint32_t kQuartersInInventory = 0x0308;
    static constexpr uint32_t kPenniesInInventory = 0x030c;
    static constexpr uint32_t kVideosWatched = 0x0310;       // 12
    static constexpr uint32_t kFirstPickups = 0x031c;        // 4
    static constexpr uint32_t kTriviaCompleted = 0x0320;     // 40
    static constexpr uint32_t kTriviaAsked = 0x0348;         // 40
    static constexpr uint32_t kMapMarkers = 0x0370;          // 21 x 3 positions of 16 bytes
    static constexpr uint32_t kMinigameConfigs = 0x0760;     // 3 words of bits
    static constexpr uint32_t kMinigameBonus = 0x076c;       // 4 bytes
    static constexpr uint32_t kStoryQuestWords = 0x0770;     // one word per quest of kind 0
    static constexpr int kStoryQuestCapacity = 512;
    static constexpr uint32_t kCheckpointTransform = 0x0f70; // 16 floats
    static constexpr uint32_t kLevelPath = 0x0fb0;
    static constexpr uint32_t kLevelPathSize = 128;
    static constexpr uint32_t kStateVariables = 0x1030;      // 512 signed words
    static constexpr int kStateVariableCount = 512;
    static constexpr uint32_t kActiveQuest = 0x1830;
    static constexpr uint32_t kIngotPositions = 0x1840;      // 10 positions of 16 bytes
    static constexpr uint32_t kMuseumsRevealed = 0x18e0;
    static constexpr uint32_t kMuseumsCompleted = 0x18e4;
    static constexpr uint32_t kIngots = 0x18e8;
    static constexpr uint32_t kSoundVolume = 0x18f0;
    static constexpr uint32_t kVoicesVolume = 0x18f4;
    static constexpr uint32_t kMusicVolume = 0x18f8;
    static constexpr uint32_t kBrightness = 0x18fc;
    static constexpr uint32_t kGamma = 0x1900;
    static constexpr uint32_t kRumble = 0x1904;              // four option bytes
    static constexpr uint32_t kSubtitles = 0x1905;
    static constexpr uint32_t kInvertX = 0x1906;
    static constexpr uint32_t kInvertY = 0x1907;

    // The two blocks the checkpoint and backtracking work on.
    static constexpr uint32_t kCollectibles = 0x0010;
    static constexpr uint32_t kCollectiblesSize = 1888;
    static constexpr uint32_t kProgress = 0x0770;
    static constexpr uint32_t kProgressSize = 4480;

    static constexpr int kLevelCount = 21;
    static constexpr int kMarkersPerLevel = 3;
    static constexpr int kIngotCount = 10;
    static constexpr int kMinigameCount = 3;
    static constexpr int kMinigameBonusCount = 4;
    static constexpr float kUnsetPosition = -10000.0f;

    static_assert(kCollectibles + kCollectiblesSize == kProgress, "the collectibles end where progress begins");
    static_assert(kProgress + kProgressSize == kSoundVolume, "the options follow the progress block");
    static_assert(kMapMarkers + kLevelCount * kMarkersPerLevel * 16 == kMinigameConfigs, "63 markers");
    static_assert(kStoryQuestWords + 4 * kStoryQuestCapacity == kCheckpointTransform, "512 story words");
    static_assert(kRewardQuestWords + 4 * kRewardQuestCapacity == kRepairedObjects, "150 reward words");
    static_assert(kStateVariables + 4 * kStateVariableCount == kActiveQuest, "512 state variables");
    static_assert(kIngotPositions + 16 * kIngotCount == kMuseumsRevealed, "ten ingot positions");
    static_assert(kInvertY + 9 == kSize, "eight zero bytes end the profile");

    // All zero but the active quest, which is -1 (none).
    QVProfile();

    // The collectibles and progress blocks zero, the level path "\Levels\<first level>.lvl.prd"
    // (the path is left empty when it would not fit), no active quest, every map and ingot
    // position unset.
    void resetProgress(const char* firstLevel);
    // The whole profile cleared, resetProgress, the default options, in use.
    void reset(const char* firstLevel);
    // Five option values 1.0, rumble and subtitles on, both inverts off.
    void setDefaultOptions();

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
    int32_t integer(uint32_t offset) const { return static_cast<int32_t>(word(offset)); }
    void setInteger(uint32_t offset, int32_t value) { setWord(offset, static_cast<uint32_t>(value)); }
    float real(uint32_t offset) const { return std::bit_cast<float>(word(offset)); }
    void setReal(uint32_t offset, float value) { setWord(offset, std::bit_cast<uint32_t>(value)); }
    uint8_t byte(uint32_t offset) const { return offset < kSize ? bytes_[offset] : 0; }
    void setByte(uint32_t offset, uint8_t value)
    {
        if (offset < kSize)
            bytes_[offset] = value;
    }

    // Bit n of the bit set of `bits` bits at `offset` (word n / 32, bit n mod 32).
    bool bit(uint32_t offset, int bits, int n) const
    {
        return n >= 0 && n < bits && (word(offset + 4 * uint32_t(n / 32)) >> (n % 32) & 1u) != 0;
    }
    void setBit(uint32_t offset, int bits, int n, bool on)
    {
        if (n < 0 || n >= bits)
            return;
        const uint32_t at = offset + 4 * uint32_t(n / 32);
        const uint32_t mask = 1u << (n % 32);
        setWord(at, on ? word(at) | mask : word(at) & ~mask);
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

    // State variable 0 to 511; 0 outside.
    int32_t stateVariable(int index) const
    {
        return index >= 0 && index < kStateVariableCount ? integer(kStateVariables + 4 * uint32_t(index)) : 0;
    }
    void setStateVariable(int index, int32_t value)
    {
        if (index >= 0 && index < kStateVariableCount)
            setInteger(kStateVariables + 4 * uint32_t(index), value);
    }

    // The quest the player follows, -1 for none.
    int32_t activeQuest() const { return integer(kActiveQuest); }
    void setActiveQuest(int32_t id) { setInteger(kActiveQuest, id); }

    // Any value but 0 is empty.
    bool isEmpty() const { return bytes_[kEmpty] != 0; }
    void setEmpty(bool empty) { bytes_[kEmpty] = empty ? 1 : 0; }

    // Marker 0-2 of level 0-20 and ingot position 0-9; outside, the unset position and
    // no write.
    Point3 mapMarker(int level, int marker) const;
    void setMapMarker(int level, int marker, const Point3& position);
    Point3 ingotPosition(int ingot) const;
    void setIngotPosition(int ingot, const Point3& position);

    XForm3 checkpointTransform() const;
    void setCheckpointTransform(const XForm3& transform);
    // The level path, read within its field (a file's path may lack its end).
    std::string_view levelPath() const
    {
        const char* text = reinterpret_cast<const char*>(bytes_ + kLevelPath);
        return {text, strnlen(text, kLevelPathSize)};
    }
    // False (the path unchanged) when it does not fit the field with its end.
    bool setLevelPath(const char* path);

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
    Point3 position(uint32_t offset) const;
    void setPosition(uint32_t offset, const Point3& position);

    uint8_t bytes_[kSize];
};

static_assert(sizeof(QVProfile) == QVProfile::kSize, "a profile is its image");
