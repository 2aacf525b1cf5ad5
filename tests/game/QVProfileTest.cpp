/*
 * Pins the byte layout of a profile, of the save image around three profiles and of a checkpoint,
 * since these bytes go to disk as they are. Values are written through the setters and read back
 * from raw offsets, or the other way round. Buffers are often filled with junk first, so that a
 * byte a reset forgets stands out. The tests also fix the rule for bad indexes: writes change
 * nothing and reads give a default.
 */
#include "game/QVProfile.h"

#include "game/QVCheckpoint.h"
#include "game/QVSaveImage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Story words start at 0x0770, so word 1 is at 0x0774; reward words start at 0x0048, and 149 is
// the last of 150. Checking single bytes shows the order as well as the place.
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
    // A word here would need one byte beyond the image, so it is refused whole and not written in
    // part; kSize - 4 is the last offset that fits.
    profile.setWord(QVProfile::kSize - 3, 0xFFFFFFFFu);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + QVProfile::kSize), before);
    EXPECT_EQ(profile.rewardQuestWord(150), 0u);
    EXPECT_EQ(profile.storyQuestWord(512), 0u);
    EXPECT_EQ(profile.word(QVProfile::kSize - 3), 0u);
    EXPECT_EQ(profile.word(QVProfile::kSize - 4), 0u);
}

// Copies the bytes because an offset need not be aligned for a direct read; the value comes out in
// the host's byte order.
uint32_t wordAt(const uint8_t* bytes, uint32_t offset)
{
    uint32_t value = 0;
    std::memcpy(&value, bytes + offset, 4);
    return value;
}

TEST(QVProfile, ResetGivesTheDefaultsAtTheirOffsets)
{
    QVProfile profile;
    // A nonzero fill, so that a field reset does not write keeps 0xAB and fails the checks for
    // zero.
    std::memset(profile.bytes(), 0xAB, QVProfile::kSize);
    profile.reset("Arrival");
    const uint8_t* bytes = profile.bytes();
    EXPECT_EQ(bytes[0], 0) << "in use";
    EXPECT_FALSE(profile.isEmpty());
    // Map marker 2 of level 20 is the last of the 63.
    for (const uint32_t position : {0x0370u, 0x0750u, 0x1840u, 0x18d0u}) {
        SCOPED_TRACE(position);
        for (uint32_t c = 0; c < 3; ++c)
            EXPECT_EQ(wordAt(bytes, position + 4 * c), 0xC61C4000u);
        EXPECT_EQ(wordAt(bytes, position + 12), 0u) << "the fourth float";
    }
    EXPECT_EQ(profile.mapMarker(20, 2).x, -10000.0f);
    EXPECT_EQ(wordAt(bytes, 0x1830), 0xFFFFFFFFu);
    EXPECT_EQ(profile.levelPath(), "\\Levels\\Arrival.lvl.prd");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes + 0x0fb0)), "\\Levels\\Arrival.lvl.prd");
    // The five float options all start at 1.0f, which is 0x3F800000.
    for (uint32_t option = 0x18f0; option <= 0x1900; option += 4)
        EXPECT_EQ(wordAt(bytes, option), 0x3F800000u) << option;
    EXPECT_EQ(std::vector<uint8_t>(bytes + 0x1904, bytes + 0x1908), (std::vector<uint8_t>{1, 1, 0, 0}));
    // Everything else is zero.
    for (uint32_t offset : {0x0010u, 0x0014u, 0x0048u, 0x02d0u, 0x0770u, 0x1030u, 0x18e8u, 0x1908u, 0x190cu})
        EXPECT_EQ(wordAt(bytes, offset), 0u) << offset;
}

// Each call goes one step past an end of its range: 64 quarters, 512 variables, 21 levels with 3
// markers, 10 ingots. The path of 128 characters has no room for its terminator, while 127 fit.
TEST(QVProfile, NumbersOutsideTheirFieldTouchNothing)
{
    QVProfile profile;
    profile.reset("Arrival");
    const std::vector<uint8_t> before(profile.bytes(), profile.bytes() + QVProfile::kSize);
    profile.setBit(QVProfile::kQuarters, 64, 64, true);
    profile.setBit(QVProfile::kQuarters, 64, -1, true);
    profile.setStateVariable(512, 7);
    profile.setStateVariable(-1, 7);
    profile.setMapMarker(21, 0, Point3(1, 2, 3));
    profile.setMapMarker(0, 3, Point3(1, 2, 3));
    profile.setIngotPosition(10, Point3(1, 2, 3));
    profile.setIngotPosition(-1, Point3(1, 2, 3));
    EXPECT_FALSE(profile.setLevelPath(std::string(128, 'x').c_str()));
    EXPECT_EQ(std::vector<uint8_t>(profile.bytes(), profile.bytes() + QVProfile::kSize), before);
    EXPECT_FALSE(profile.bit(QVProfile::kQuarters, 64, 64));
    EXPECT_EQ(profile.stateVariable(512), 0);
    // Reads out of range give the same -10000 as an unset position, so callers need no separate
    // check.
    EXPECT_EQ(profile.mapMarker(-1, 0).y, -10000.0f);
    EXPECT_EQ(profile.ingotPosition(10).z, -10000.0f);
    EXPECT_TRUE(profile.setLevelPath(std::string(127, 'x').c_str()));
    // A file's path that fills its field is read within it.
    std::memset(profile.bytes() + QVProfile::kLevelPath, 'y', QVProfile::kLevelPathSize);
    EXPECT_EQ(profile.levelPath().size(), 128u);
    // Any empty flag but 0 means empty.
    for (const uint8_t flag : {1, 2, 0x80, 0xFF}) {
        profile.bytes()[0] = flag;
        EXPECT_TRUE(profile.isEmpty()) << int(flag);
    }
}

// Clear zeroes the profiles completely, and a zero flag means in use, so resetProfiles has to
// follow before the three count as empty and hold their defaults.
TEST(QVSaveImage, LayoutClearAndProfileReset)
{
    auto image = std::make_unique<QVSaveImage>();
    std::memset(image->data(), 0x5A, QVSaveImage::kSize);
    image->clear();
    const uint8_t* bytes = image->data();
    // All 48 header bytes, the reserved ones too.
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 48), std::vector<uint8_t>(48, 0));
    EXPECT_EQ(bytes[48], 1) << "saving allowed";
    EXPECT_EQ(wordAt(bytes, 52), 0xFFFFFFFFu);
    EXPECT_EQ(std::vector<uint8_t>(bytes + 64, bytes + QVSaveImage::kSize), std::vector<uint8_t>(QVSaveImage::kSize - 64, 0));

    image->setActiveProfile(2);
    image->resetProfiles("Arrival");
    EXPECT_EQ(image->activeProfile(), -1);
    for (int p = 0; p < 3; ++p) {
        SCOPED_TRACE(p);
        // Profiles follow the 64-byte header without gaps, 6416 bytes each, which puts the third
        // at 64 + 2 * 6416 = 12896.
        const uint32_t at = 64 + 6416 * uint32_t(p);
        // Resetting through the image marks a profile empty, whereas reset on a single profile
        // leaves it in use.
        EXPECT_EQ(bytes[at], 1) << "empty";
        EXPECT_EQ(wordAt(bytes, at + 0x1900), 0x3F800000u);
        EXPECT_EQ(wordAt(bytes, at + 0x1830), 0xFFFFFFFFu);
    }
    EXPECT_EQ(image->profile(3), nullptr);
    EXPECT_EQ(image->profile(-1), nullptr);
    // The profile is a view into the image and no copy, so edits to it go straight into the bytes
    // that are saved.
    EXPECT_EQ(image->profile(2)->bytes(), bytes + 12896);
}

TEST(QVCheckpoint, CopiesItsFieldsBothWaysAndNothingElse)
{
    QVProfile profile;
    profile.reset("Arrival");
    profile.setStateVariable(3, 2);
    profile.setStoryQuestWord(511, 0x303);
    profile.setIngotPosition(9, Point3(1, 2, 3));
    profile.setWord(QVProfile::kIngots, 0x16);
    profile.setWord(QVProfile::kMuseumsRevealed, 4);
    profile.setWord(QVProfile::kMuseumsCompleted, 8);
    profile.setActiveQuest(5);
    profile.setLevelPath("\\Levels\\Atrium.lvl.prd");
    XForm3 transform;
    transform.setIdentity();
    transform.row[3].set(5, 6, 7);
    profile.setCheckpointTransform(transform);
    auto checkpoint = std::make_unique<QVCheckpoint>();
    checkpoint->store(profile);
    // A copy by value, kept as the expected result for the comparison below.
    const QVProfile stored = profile;

    QVProfile changed;
    // Reset with another level name, so that the path and the fields set above differ until the
    // restore brings them back.
    changed.reset("Other");
    changed.setWord(QVProfile::kTokenPoints, 99);
    checkpoint->restore(changed);
    for (uint32_t offset = 0; offset < QVProfile::kSize; offset += 4) {
        // The checkpoint covers two ranges: from the story words at 0x0770 through the active
        // quest at 0x1830, and from the ingot positions at 0x1840 up to 0x18ec.
        const bool inCheckpoint = (offset >= 0x0770 && offset < 0x1834) || (offset >= 0x1840 && offset < 0x18ec);
        if (inCheckpoint) {
            ASSERT_EQ(changed.word(offset), stored.word(offset)) << offset;
        }
    }
    EXPECT_EQ(changed.word(QVProfile::kTokenPoints), 99u) << "not a checkpoint field";
    EXPECT_EQ(changed.checkpointTransform().row[3].y, 6.0f);
}

} // namespace
