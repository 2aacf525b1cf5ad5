/*
 * Checks how script sounds are played, started and stopped through integer handles, on the sound
 * device with its loopback output. A handle packs a record index, taken from 15 downwards, with a
 * token from a counter that successful plays advance, so a handle with another token no longer
 * matches its record. The table is global, so teardown empties it for the next test.
 */
#include "Framework/ScriptSoundTable.h"

#include "SoundDeviceSupport.h"

#include <gtest/gtest.h>

namespace {

class ScriptSoundTableTest : public soundtest::SoundDeviceTest {
protected:
    void TearDown() override
    {
        // Has to run while the device is still up; resetting the counter makes the next test's
        // first handle 15 again.
        gScriptSoundTable.stopAll();
        gScriptSoundTable.playCounter = 0;
        SoundDeviceTest::TearDown();
    }
};

} // namespace

TEST_F(ScriptSoundTableTest, HandlesAreTheRecordFromFifteenDownPlusTheTokenTimesSixteen)
{
    ScriptSoundTable& table = gScriptSoundTable;
    const Point3 position(1, 2, 3);
    const int32_t first = table.play("tone", &position, nullptr, nullptr);
    EXPECT_EQ(first, 15);
    const int32_t second = table.play("tone", nullptr, nullptr, nullptr);
    // Record 14 with token 1: 14 + 1 * 16 = 30.
    EXPECT_EQ(second, 14 + 16);
    EXPECT_EQ(table.records[15].position.y, 2.0f);
    EXPECT_EQ(table.records[14].position.y, 0.0f);
    EXPECT_TRUE(table.isCurrent(first));
    EXPECT_FALSE(table.isCurrent(first + 16)) << "another token";
    EXPECT_FALSE(table.isCurrent(-1));
    EXPECT_FALSE(table.isPlaying(first)) << "created, not started";
    table.start(first);
    EXPECT_TRUE(table.isPlaying(first));

    EXPECT_EQ(table.play("no such event", nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(table.records[13].sound.instance, nullptr);
    EXPECT_EQ(table.playCounter, 2) << "a failed play takes no token";

    table.stop(first + 16);
    EXPECT_TRUE(table.isPlaying(first)) << "a stale token stops nothing";
    table.stop(first);
    EXPECT_FALSE(table.isCurrent(first));
    EXPECT_EQ(table.records[15].sound.instance, nullptr);
}

TEST_F(ScriptSoundTableTest, TheTokenWrapsBeforeTheHandleWouldOverflow)
{
    ScriptSoundTable& table = gScriptSoundTable;
    // The next play takes the last token; the one after it wraps to token 0 in record 14, giving
    // 14 + 0 * 16 = 14.
    table.playCounter = ScriptSoundTable::kTokenLimit - 1;
    const int32_t last = table.play("tone", nullptr, nullptr, nullptr);
    EXPECT_EQ(last, 15 + (ScriptSoundTable::kTokenLimit - 1) * 16);
    EXPECT_GT(last, 0);
    EXPECT_TRUE(table.isCurrent(last));
    EXPECT_EQ(table.play("tone", nullptr, nullptr, nullptr), 14);
    EXPECT_TRUE(table.isCurrent(14));
}
