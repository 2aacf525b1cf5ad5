/*
 * Loads quest books made by the test writers and follows their records through the quest
 * functions. Assigning and completing quests changes three things together: the lists in
 * gQuestTable, the words in the working profile and the notices sent to the HUD. Each quest's word
 * goes to the story or the reward block, at a position given by table order. The tests cover the
 * fixture's six quests, the reward that completes itself, the limits of the blocks, and entries
 * that are missing or of the wrong kind.
 */
#include "game/Quests.h"

#include "Framework/PackageApp.h"
#include "Framework/PropertyBook.h"
#include "game/QVCommonState.h"
#include "tests/game/QuestTestSupport.h"
#include "tests/support/PlatformTestEnv.h"
#include "tests/support/PropertyBookWriter.h"
#include "tests/support/QuestDataWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using questtest::QuestTest;
using testsupport::PropertyBookWriter;
using testsupport::questLevelName;
using Calls = std::vector<std::string>;

// Ids are positions in the fixture book, so these constants hold only as long as its order does.
constexpr int kA = 0, kB = 1, kPin = 2, kD = 3, kE = 4, kF = 5;

// An unknown id fails the test but still returns a reference, to the first record, so the test can
// go on without a null pointer.
QuestRecord& quest(int id)
{
    QuestRecord* record = getQuestRecord(id);
    EXPECT_NE(record, nullptr) << id;
    return record ? *record : gQuestTable.quests[0];
}

// Keeps the list's own order, so the comparisons below check order as well as content.
std::vector<int> ids(const PtrArray& list)
{
    std::vector<int> result;
    for (int i = 0; i < list.count; ++i)
        result.push_back(list.at<QuestRecord>(i)->id);
    return result;
}

const QVProfile& profile()
{
    return gCommonState.workingProfile;
}

// The flag is set before the call: onQuestAssigned reports a change already made to the record.
void assign(QuestRecord& record)
{
    record.assigned = 1;
    onQuestAssigned(record, false);
}

// Sets the flag first, like assign. With quiet set, the words and lists are still updated but the
// HUD hears nothing.
void complete(QuestRecord& record, bool quiet = false)
{
    record.complete = 1;
    onQuestCompleted(record, quiet);
}

TEST_F(QuestTest, TheFixtureReadsIntoRecordsInTableOrder)
{
    loadFixture();
    ASSERT_EQ(gQuestTable.questCount, 6);
    struct Row {
        const char* key;
        // The parent is a quest id, and a quest without one holds its own, as D does with 3. The 0
        // of B and F therefore makes A their parent.
        int parent, type, museum, specificLevel, rewardKind, objectives;
        uint32_t mask;
    };
    const Row rows[] = {
        {"A", 0, 0, 2, 2, 0, 3, 1u << 2},
        {"B", 0, 0, 0, 0, 1, 1, 1u << 5},
        {"RWD_Pin", 2, 0, 0, 0, 2, 1, 0},
        {"D", 3, 1, 0, 0, 0, 1, ~0u},
        {"NotInLocFile", 4, 0, 0, 0, 0, 1, 0},
        {"F", 0, 0, 0, 0, 0, 1, 0},
    };
    for (int id = 0; id < 6; ++id) {
        SCOPED_TRACE(id);
        const QuestRecord& q = quest(id);
        const Row& row = rows[id];
        EXPECT_EQ(q.id, id);
        EXPECT_STREQ(q.nameKey, row.key);
        EXPECT_EQ(q.parent, row.parent);
        EXPECT_EQ(q.type, row.type);
        EXPECT_EQ(q.museum, row.museum);
        EXPECT_EQ(q.museumMask, row.mask);
        EXPECT_EQ(q.specificLevel, row.specificLevel);
        EXPECT_EQ(q.rewardKind, row.rewardKind);
        EXPECT_EQ(q.objectiveCount, row.objectives);
        EXPECT_EQ(q.locationId, -1);
        EXPECT_FALSE(q.assigned || q.complete || q.objectiveBits);
    }
    EXPECT_STREQ(quest(kE).title, "NotInLocFile");
    // Without a string for the key, the missing text is replaced by the key "NotInLocFile", and
    // the quest's name key is that as well.
    EXPECT_STREQ(quest(kE).description, "NotInLocFile");
    EXPECT_STREQ(quest(kB).description, "NotInLocFile") << "the table has no \"BDesc\"";
    EXPECT_EQ(findQuestByName("NotInLocFile"), kE);
    // A failed search returns the quest count, here 6, and not -1.
    EXPECT_EQ(findQuestByName("a"), 6) << "keys compare exactly";
    EXPECT_EQ(findQuestByName("RWD_Pin"), kPin);
    EXPECT_EQ(getQuestRecord(6), nullptr);
    EXPECT_EQ(getQuestRecord(-1), nullptr);

    EXPECT_EQ(gQuestTable.parentMuseum[5], 2);
    for (int m = 0; m < QuestTable::kMuseumCount; ++m) {
        // D counts once in every museum. A adds one to museum 2 and B one to museum 5, so those
        // two have 2 and the others 1.
        EXPECT_EQ(gQuestTable.museumQuestCount[m], m == 2 || m == 5 ? 2 : 1) << m;
        EXPECT_EQ(gQuestTable.parentMuseum[m], m == 5 ? 2 : 0) << m;
    }
    EXPECT_GE(gQuestTable.activeQuests.capacity, 512);
    EXPECT_GE(gQuestTable.completedQuests.capacity, 512);
    EXPECT_GE(gQuestTable.rewardQuests.capacity, 512);

    // Loading again gives the same counts, not twice them.
    loadFixture();
    loadFixture();
    EXPECT_EQ(gQuestTable.museumQuestCount[2], 2);
    EXPECT_EQ(gQuestTable.museumQuestCount[5], 2);
    EXPECT_EQ(gQuestTable.museumQuestCount[0], 1);
    EXPECT_EQ(gQuestTable.questCount, 6);
}

TEST_F(QuestTest, TitlesComeInTheApplicationsLanguage)
{
    // The folder is declared first, so it outlives the environment settings and the application
    // that uses them.
    testsupport::TempFolder folders;
    testsupport::ScopedEnv config{"XDG_CONFIG_HOME", folders.path().c_str()};
    testsupport::ScopedEnv runtime{"XDG_RUNTIME_DIR", folders.path().c_str()};
    PackageApp app;
    // The language is set before the load whose titles it should decide, and after the change to 4
    // the fixture is loaded again.
    app.setLanguage(3);  // French
    loadFixture();
    EXPECT_STREQ(quest(kA).title, "Alpha");
    EXPECT_STREQ(quest(kA).description, "First");
    app.setLanguage(4);
    loadFixture();
    EXPECT_STREQ(quest(kA).title, "Alpha-4");
}

TEST_F(QuestTest, ObjectivesFillTheStoryWordAndTheLastCompletesTheQuestOnce)
{
    loadFixture();
    QuestRecord& a = quest(kA);
    assign(a);
    EXPECT_EQ(takeHud(), Calls{"questAssigned 0 0"});
    EXPECT_TRUE(completeObjective(a, 0));
    EXPECT_TRUE(completeObjective(a, 2));
    EXPECT_FALSE(completeObjective(a, 2)) << "already done";
    // Bit 0 means assigned, bit 1 complete, and the objectives start at bit 8. Objectives 0 and 2
    // give 5, so the word is 0x500 + 1 = 0x501.
    EXPECT_EQ(profile().storyQuestWord(0), 0x501u);
    EXPECT_EQ(ids(gQuestTable.activeQuests), std::vector<int>{kA});
    EXPECT_TRUE(takeHud().empty());

    EXPECT_TRUE(completeObjective(a, 1));
    // The third objective makes the bits 7 and completes the quest without a separate call: 0x700
    // + 2 + 1 = 0x703. The quest also moves from the active to the completed list.
    EXPECT_EQ(profile().storyQuestWord(0), 0x703u);
    EXPECT_TRUE(ids(gQuestTable.activeQuests).empty());
    EXPECT_EQ(ids(gQuestTable.completedQuests), std::vector<int>{kA});
    EXPECT_EQ(takeHud(), Calls{"questCompleted 0 0"});

    EXPECT_FALSE(completeObjective(a, 3)) << "the index equal to the objective count";
    EXPECT_EQ(a.objectiveBits, 0x7u);
    EXPECT_EQ(profile().storyQuestWord(0), 0x703u);
    EXPECT_TRUE(takeHud().empty());
}

// Follows which block and position each word takes. B and RWD_Pin have a reward kind and use
// reward words 0 and 1; the quests of kind 0 use the story block, each block counting on its own.
TEST_F(QuestTest, WordsGoToTheirBlocksInTableOrder)
{
    loadFixture();
    assign(quest(kB));
    EXPECT_EQ(profile().rewardQuestWord(0), 0x1u);
    EXPECT_EQ(takeHud(), Calls{"questAssigned 1 0"});
    assign(quest(kPin));
    EXPECT_TRUE(takeHud().empty()) << "a reward quest is assigned without a notice";
    EXPECT_EQ(profile().rewardQuestWord(1), 0x1u);
    EXPECT_EQ(ids(gQuestTable.rewardQuests), std::vector<int>{kPin});
    // Story quests A, D, E, F take story words 0 to 3.
    quest(kF).assigned = 1;
    // Setting a flag alone updates nothing; the refresh rebuilds the lists and, with true, writes
    // the words.
    refreshQuests(true);
    EXPECT_EQ(profile().storyQuestWord(3), 0x1u);
    EXPECT_EQ(profile().storyQuestWord(2), 0x0u);
    EXPECT_EQ(ids(gQuestTable.activeQuests), (std::vector<int>{kB, kF}));

    // Bits 24 to 31 of the objectives are not kept in the word.
    QuestRecord& d = quest(kD);
    // Raising the count lets objective 30 be accepted. Objectives start at bit 8, so number 30
    // would need bit 38 and is lost, while number 3 gives 0x800, and with the assigned bit 0x801.
    d.objectiveCount = 40;
    d.assigned = 1;
    EXPECT_TRUE(completeObjective(d, 30));
    EXPECT_TRUE(completeObjective(d, 3));
    EXPECT_EQ(profile().storyQuestWord(1), 0x801u);
    EXPECT_EQ(questWord(d), 0x801u);

    // Without words only the lists change.
    quest(kE).assigned = 1;
    refreshQuests(false);
    EXPECT_EQ(profile().storyQuestWord(2), 0x0u);
    EXPECT_EQ(ids(gQuestTable.activeQuests), (std::vector<int>{kB, kD, kE, kF}));

    // A quest completed without being assigned sits in no list but keeps its bit.
    quest(kA).complete = 1;
    refreshQuests(true);
    EXPECT_EQ(profile().storyQuestWord(0), 0x2u);
    EXPECT_TRUE(ids(gQuestTable.completedQuests).empty());
}

TEST_F(QuestTest, CompletingTheActiveQuestClearsItBeforeTheNotice)
{
    loadFixture();
    assign(quest(kA));
    // Empties the log of the assignment notice, so that the comparison below sees only what
    // completing the quest sends.
    takeHud();
    gCommonState.workingProfile.setActiveQuest(kA);
    complete(quest(kA));
    EXPECT_EQ(profile().activeQuest(), -1);
    // The order of the two lines is part of the check: the title is cleared with -1 before the
    // completion is announced.
    EXPECT_EQ(takeHud(), (Calls{"setActiveQuestTitle -1 1", "questCompleted 0 0"}));

    gCommonState.workingProfile.setActiveQuest(kD);
    complete(quest(kF), true);
    EXPECT_EQ(profile().activeQuest(), kD) << "another quest stays active";
    EXPECT_TRUE(takeHud().empty()) << "quiet";
}

// "Rewards" of the common properties: RWD_Pin, RWD_Cup and RWD_BeenThereDoneThat.
class QuestRewardTest : public QuestTest {
protected:
    // Builds the book again with two more rewards after the fixture's six quests. Loading it
    // replaces whatever quests were there.
    void SetUp() override
    {
        QuestTest::SetUp();
        PropertyBookWriter writer;
        PropertyBookWriter::Set& quests = testsupport::addQuestFixture(writer);
        quests.addSet("RWD_Cup").addInt("RewardType", 2);
        quests.addSet("RWD_BeenThereDoneThat").addInt("RewardType", 1);
        load(writer.build(), testsupport::questFixtureStrings());
    }
    // Puts the first count names into the "Rewards" set, whose size is what getMaxRewards reports.
    void giveRewards(int count)
    {
        PropertyBookWriter common;
        PropertyBookWriter::Set& rewards = common.addSet("Rewards");
        const char* names[] = {"RWD_Pin", "RWD_Cup", "RWD_BeenThereDoneThat"};
        for (int i = 0; i < count; ++i)
            rewards.addSet(names[i]).addInt("Token", 10);
        gCommonState.commonProperties = book(common.build());
        ASSERT_TRUE(gCommonState.commonProperties);
    }
    // The ids that follow the fixture's 0 to 5, in the order SetUp adds the sets.
    static constexpr int kCup = 6, kDone = 7;
};

TEST_F(QuestRewardTest, AllButOneRewardCompletesBeenThereDoneThatOnce)
{
    giveRewards(3);
    EXPECT_EQ(gCommonState.getMaxRewards(), 3);
    complete(quest(kPin));
    EXPECT_TRUE(takeHud().empty()) << "reward quests complete without a notice";
    EXPECT_EQ(gCommonState.countCompletedRewards(), 1);
    EXPECT_FALSE(quest(kDone).complete);

    // Two of three are now complete, one short of the maximum, and that completes the last reward
    // by itself. Its reward type is 1, so unlike the pin and the cup it sends a notice.
    complete(quest(kCup));
    EXPECT_TRUE(quest(kDone).complete);
    EXPECT_EQ(takeHud(), Calls{"questCompleted 7 0"});
    EXPECT_EQ(gCommonState.countCompletedRewards(), 3);
    // Only the complete bit is set, because this quest was never assigned.
    EXPECT_EQ(profile().rewardQuestWord(3), 0x2u) << "B, RWD_Pin, RWD_Cup, then its word";

    complete(quest(kCup));
    complete(quest(kPin), true);
    EXPECT_TRUE(takeHud().empty()) << "already complete: nothing more";
}

TEST_F(QuestRewardTest, WithoutARewardsSetTheFirstRewardIsEnough)
{
    EXPECT_EQ(gCommonState.getMaxRewards(), 1);
    EXPECT_EQ(gCommonState.countCompletedRewards(), 0);
    // The maximum of 1 less one leaves 0 to reach, so the check passes at the first completed
    // reward even though no set lists it.
    complete(quest(kPin));
    EXPECT_TRUE(quest(kDone).complete) << "no set counts as one entry: none need be complete";
    EXPECT_EQ(takeHud(), Calls{"questCompleted 7 0"});
}

TEST_F(QuestTest, ObjectiveIndexesPastThirtyTwoAreRefused)
{
    PropertyBookWriter writer;
    PropertyBookWriter::Set& quests = writer.addSet("QuestsByMuseum");
    quests.addSet("Long").addInt("NumItems", 40);
    load(writer.build());
    QuestRecord& q = quest(0);
    q.assigned = 1;
    // 35 and 32 are below the quest's 40 objectives but don't fit the 32-bit field; -1 and 40 lie
    // outside the count itself.
    for (int objective : {35, 32, -1, 40})
        EXPECT_FALSE(completeObjective(q, objective)) << objective;
    EXPECT_EQ(q.objectiveBits, 0u);
    // Index 31 is the last that fits and sets the top bit, 0x80000000.
    EXPECT_TRUE(completeObjective(q, 31));
    EXPECT_EQ(q.objectiveBits, 0x80000000u);
    for (int i = 0; i < 31; ++i)
        completeObjective(q, i);
    EXPECT_FALSE(areObjectivesComplete(q)) << "32 bits never reach 40";
    EXPECT_FALSE(q.complete);
}

TEST_F(QuestTest, BlocksAreNeverWrittenPastTheirEnds)
{
    // 200 optional quests: the first 150 words fill the reward block, the rest are dropped.
    load(testsupport::questBookOf(200, 1));
    ASSERT_EQ(gQuestTable.questCount, 200);
    uint8_t* bytes = gCommonState.workingProfile.bytes();
    // Fills the profile with a pattern that changes from byte to byte (5, 18, 31 and so on), so a
    // stray write almost anywhere shows in the comparison.
    for (uint32_t i = 0; i < QVProfile::kSize; ++i)
        bytes[i] = uint8_t(i * 13 + 5);
    const std::vector<uint8_t> before(bytes, bytes + QVProfile::kSize);
    for (int id = 0; id < 200; ++id)
        quest(id).assigned = 1;
    testing::internal::CaptureStderr();
    refreshQuests(true);
    // The second refresh drops the same 50 words again, yet the log below must hold a single line,
    // so the message is given once and not per quest or per refresh.
    refreshQuests(true);
    const std::string told = testing::internal::GetCapturedStderr();
    for (int i = 0; i < QVProfile::kRewardQuestCapacity; ++i)
        EXPECT_EQ(profile().rewardQuestWord(i), 0x1u) << i;
    EXPECT_TRUE(std::equal(before.begin() + QVProfile::kRepairedObjects, before.end(),
                           bytes + QVProfile::kRepairedObjects))
        << "the bytes from 0x02a0 on are not the reward block's";
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + QVProfile::kRewardQuestWords, bytes));
    EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 1) << told;

    // 600 story quests: the first 512 are kept, and their words fill the story block.
    testing::internal::CaptureStderr();
    load(testsupport::questBookOf(600, 0));
    const std::string kept = testing::internal::GetCapturedStderr();
    EXPECT_EQ(gQuestTable.questCount, 512);
    EXPECT_STREQ(quest(511).nameKey, "NotInLocFile");
    EXPECT_EQ(findQuestByName("NotInLocFile"), 0) << "every quest missing from the strings has that key: the first";
    EXPECT_EQ(std::count(kept.begin(), kept.end(), '\n'), 1) << kept;
    for (int id = 0; id < 512; ++id)
        quest(id).assigned = 1;
    // A fresh copy is taken before the refresh, so only what this refresh writes can differ.
    const std::vector<uint8_t> again(bytes, bytes + QVProfile::kSize);
    refreshQuests(true);
    EXPECT_EQ(profile().storyQuestWord(511), 0x1u);
    // Each word takes 4 bytes, so 512 words end 2048 bytes after the start of the story block, and
    // nothing from there on may change.
    const uint32_t end = QVProfile::kStoryQuestWords + 4 * QVProfile::kStoryQuestCapacity;
    EXPECT_TRUE(std::equal(again.begin() + end, again.end(), bytes + end));
    EXPECT_EQ(gQuestTable.activeQuests.count, 512);
    EXPECT_GE(gQuestTable.activeQuests.capacity, 512);
}

TEST_F(QuestTest, MuseumEntriesAndDefaults)
{
    PropertyBookWriter writer;
    PropertyBookWriter::Set& quests = writer.addSet("QuestsByMuseum");
    // The checks below use ids 0 to 5, which are right only if the sets stay in the order they are
    // added.
    quests.keepOrder = true;
    // "Museum2" naming no level adds nothing and the list goes on; the list ends at the
    // first missing entry.
    quests.addSet("Gap")
        .addString("Museum", questLevelName(1))
        .addString("Museum2", "Nowhere")
        .addString("Museum3", questLevelName(4))
        .addString("Museum5", questLevelName(6));
    // Level names and type names compare exactly.
    quests.addSet("Case").addString("Museum", "level03").addString("Type", "collectobjects");
    // A wrong kind counts as absent.
    quests.addSet("Kinds").addInt("Museum", 2).addString("NumItems", "4").addString("Museum2", questLevelName(9));
    quests.addSet("Types").addString("Type", "CountFound").addString("SpecificLevel", questLevelName(7));
    quests.addSet("Unknown").addString("SpecificLevel", "Nowhere").addInt("ObjLocID", 12).addInt("RewardType", 5);
    // An entry that isn't a set still becomes a quest, number 5, with default values: one
    // objective and itself as parent.
    quests.addInt("NoSet", 1);
    writer.addSet("MuseumMappings")
        .addString(questLevelName(0), questLevelName(20))
        .addString(questLevelName(3), "Nowhere")
        .addInt(questLevelName(4), 2);
    load(writer.build());
    ASSERT_EQ(gQuestTable.questCount, 6);
    EXPECT_EQ(quest(0).museum, 1);
    EXPECT_EQ(quest(0).museumMask, (1u << 1) | (1u << 4));
    EXPECT_EQ(quest(1).museum, 0);
    EXPECT_EQ(quest(1).museumMask, 0u);
    EXPECT_EQ(quest(1).type, 0);
    EXPECT_EQ(quest(2).museumMask, 1u << 9);
    EXPECT_EQ(quest(2).objectiveCount, 1);
    EXPECT_EQ(quest(3).type, QuestRecord::kCountFound);
    EXPECT_EQ(quest(3).specificLevel, 7);
    // A level name that isn't in the table gives -1, which keeps it apart from level 0.
    EXPECT_EQ(quest(4).specificLevel, -1);
    EXPECT_EQ(quest(4).locationId, 12);
    EXPECT_EQ(quest(4).rewardKind, 5);
    EXPECT_EQ(quest(5).objectiveCount, 1);
    EXPECT_EQ(quest(5).parent, 5);
    EXPECT_EQ(gQuestTable.parentMuseum[0], 20);
    EXPECT_EQ(gQuestTable.parentMuseum[3], 0);
    EXPECT_EQ(gQuestTable.parentMuseum[4], 0);

    // A quest of another reward kind is in no list and writes no word.
    quest(4).assigned = 1;
    refreshQuests(true);
    EXPECT_EQ(gQuestTable.activeQuests.count, 0);
    EXPECT_EQ(profile().rewardQuestWord(0), 0u);
}

TEST_F(QuestTest, NoBookNoQuestsAndTheStopReleasesEverything)
{
    initQuests(nullptr, ResourceRef());
    EXPECT_EQ(gQuestTable.questCount, 0);
    // With no quests the count is 0, so a failed search returns 0 as well. Callers have to compare
    // the result with the count before using it as an id.
    EXPECT_EQ(findQuestByName("A"), 0);
    initQuests();  // nothing mounted names the quest data
    EXPECT_EQ(gQuestTable.questCount, 0);

    loadFixture();
    ASSERT_TRUE(gQuestTable.strings);
    // Assigning a quest and refreshing puts an entry in the active list, so the release below has
    // a filled list to free.
    quest(kA).assigned = 1;
    refreshQuests(false);
    releaseQuests();
    EXPECT_EQ(gQuestTable.questCount, 0);
    EXPECT_FALSE(gQuestTable.strings);
    EXPECT_EQ(gQuestTable.activeQuests.data, nullptr);
    EXPECT_EQ(gQuestTable.activeQuests.capacity, 0);
    // The records are cleared too, so no name pointer into the released book remains.
    EXPECT_EQ(gQuestTable.quests[0].nameKey, nullptr);
}

} // namespace
