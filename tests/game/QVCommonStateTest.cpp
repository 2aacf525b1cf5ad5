/*
 * Checks the game's shared state: its content tables and name lookups, the counts of collected
 * things per level, token points, rewards, cheat flags and the start-up and shutdown of its
 * resident data. The plain tests build a state object of their own, while the fixture tests work
 * on the global gCommonState, so that object has to be brought up before each of them.
 * CommonStateTest does this in SetUp, and the tests written straight on GameStateTest call
 * staticReset and then init themselves. Effects outside the state are read with takeCalls, which
 * hands over the recorded calls and empties the list, so each check sees only what happened since
 * the one before.
 */
#include "game/QVCommonState.h"

#include "Framework/LocalizationManager.h"
#include "Framework/PackageApp.h"
#include "Framework/String.h"
#include "game/Quests.h"
#include "tests/game/GameStateTestSupport.h"
#include "tests/support/InterfaceFileWriter.h"
#include "tests/support/LocalizerTableWriter.h"
#include "tests/support/PropertyBookWriter.h"
#include "tests/support/QuestDataWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using gamestatetest::GameStateTest;
using testsupport::LocalizerTableWriter;
using testsupport::PropertyBookWriter;
using testsupport::questLevelName;
using Calls = std::vector<std::string>;

QVCommonState& state()
{
    return gCommonState;
}

// Compares only as many characters as the prefix has. A shorter text differs at its terminator, so
// an empty table row never matches a non-empty prefix.
bool startsWith(const char* text, const char* prefix)
{
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

void setLevelName(const std::string& name)
{
    // The whole field is cleared before the copy, so that a short name leaves no tail of a longer
    // one behind it.
    std::memset(state().gameStatus.levelName, 0, sizeof state().gameStatus.levelName);
    copyString(state().gameStatus.levelName, sizeof state().gameStatus.levelName, name.c_str());
}

TEST(QVCommonState, ContentTablesHaveTheirFormsAndCounts)
{
    auto s = std::make_unique<QVCommonState>();
    s->fillContentTables();
    // A row counts as empty when its first character is 0, so looking at that one character is
    // enough.
    for (int i = 0; i < QVCommonState::kLevelCount; ++i)
        EXPECT_NE(s->levelTable[i][0], 0) << i;
    for (int i = 0; i < QVCommonState::kLevelSelectCount; ++i)
        EXPECT_NE(s->levelSelectTable[i][0], 0) << i;
    for (int i = 0; i < QVCommonState::kIngotCount; ++i)
        EXPECT_TRUE(startsWith(s->ingotTable[i], "ingot_")) << i;
    for (int i = 0; i < QVCommonState::kStateVarNameCount; ++i) {
        // Rows 21 and 85 are gaps inside the table. A variable's number is its row, so closing a
        // gap would renumber every variable after it.
        if (i == 21 || i == 85) {
            EXPECT_EQ(s->stateVarTable[i][0], 0) << i;
        } else {
            EXPECT_TRUE(startsWith(s->stateVarTable[i], "statevar_")) << i;
        }
    }
    for (int i = 0; i < QVCommonState::kItemKindCount; ++i) {
        if (i == 0 || i == 11) {
            EXPECT_EQ(s->itemTable[i][0], 0) << i;
        } else {
            EXPECT_TRUE(startsWith(s->itemTable[i], "Collected")) << i;
        }
        // Reward rows are 3 to 7, 9 and 10. Kind 8 has an item text but no reward quest, which is
        // why collecting kind 8 does nothing in a later test.
        const bool reward = i >= 3 && i <= 10 && i != 8;
        EXPECT_EQ(startsWith(s->rewardTable[i], "RWD_"), reward) << i;
        if (!reward) {
            EXPECT_EQ(s->rewardTable[i][0], 0) << i;
        }
    }
    // Kinds 3 to 10 each appear once but not in rising order: entry 4 gives kind 7 and entry 5
    // gives kind 5. Entries 2, 9, 10 and 11 have no kind and hold -1.
    const std::vector<int32_t> items(s->levelSelectItemMap, s->levelSelectItemMap + 12);
    EXPECT_EQ(items, (std::vector<int32_t>{3, 4, -1, 6, 7, 5, 8, 9, 10, -1, -1, -1}));
    // Empty gallery rows are skipped wherever they lie, so the filled ones are counted as well.
    // Without the count an entirely empty table would pass.
    int videos = 0;
    for (const auto& row : s->galleryTable) {
        if (!row[0])
            continue;
        ++videos;
        const std::string name = row;
        EXPECT_TRUE(name.starts_with("gal_vid_") && name.ends_with("_360")) << name;
    }
    EXPECT_EQ(videos, 14);
    // The special levels of backtracking are not levels of the table.
    EXPECT_EQ(s->findLevel(QVCommonState::kPuzzleLevel), -1);
    EXPECT_EQ(s->findLevel(QVCommonState::kAwardsRoom), -1);
}

TEST(QVCommonState, StaticResetValueInitialisesEveryPart)
{
    auto s = std::make_unique<QVCommonState>();
    s->fillContentTables();
    // Each field is first given a value that differs from the one expected after the reset, so a
    // field that the reset forgets shows up.
    s->numPlayers = 4;
    s->playType = 2;
    s->cheatFlags = 0xFF;
    s->firstTimeInShell = 0;
    s->gameStatus.seedA = 7;
    s->gameStatus.didDive = 1;
    // Player 7 lies beyond the four players set above, so the reset has to clear every slot and
    // not just the first numPlayers.
    s->players[7].points = 9;
    s->saveImage.setHeaderWord(0, 13);
    s->loadedThisRun = true;
    copyString(s->shellTargetInterface, sizeof s->shellTargetInterface, "Pause");
    // The reset empties the content tables too, so names can be looked up again only after another
    // fillContentTables.
    s->staticReset();
    EXPECT_EQ(s->levelTable[0][0], 0);
    EXPECT_EQ(s->numPlayers, 1);
    EXPECT_EQ(s->playType, 0);
    EXPECT_EQ(s->cheatFlags, 0u);
    EXPECT_EQ(s->firstTimeInShell, 1);
    EXPECT_STREQ(s->shellTargetInterface, "TitleScreen");
    // The seeds return to fixed values other than zero, so clearing gameStatus to zero bytes would
    // not be a complete reset.
    EXPECT_EQ(s->gameStatus.seedA, 0xA0A0A0A0u);
    EXPECT_EQ(s->gameStatus.seedB, 0x1111u);
    EXPECT_EQ(s->gameStatus.didDive, 0);
    EXPECT_EQ(s->players[7].points, 0);
    EXPECT_EQ(s->saveImage.headerWord(0), 0u) << "zero until init";
    EXPECT_EQ(s->saveImage.activeProfile(), -1);
    EXPECT_FALSE(s->loadedThisRun);
}

TEST(QVCommonState, LookupsAreExactAndIndicesChecked)
{
    auto s = std::make_unique<QVCommonState>();
    // The same name goes into rows 3 and 5 to show that the search runs upwards and stops at the
    // first match.
    copyString(s->levelTable[3], QVCommonState::kLevelNameSize, "Atrium");
    copyString(s->levelTable[5], QVCommonState::kLevelNameSize, "Atrium");
    copyString(s->stateVarTable[90], QVCommonState::kLevelNameSize, "statevar_Last");
    copyString(s->ingotTable[9], QVCommonState::kLevelNameSize, "ingot_glass");
    copyString(s->levelSelectTable[11], QVCommonState::kLevelNameSize, "LS_Overall");
    EXPECT_EQ(s->findLevel("Atrium"), 3) << "the first row";
    EXPECT_EQ(s->findLevel("atrium"), -1);
    EXPECT_EQ(s->findLevel("Atriu"), -1);
    EXPECT_EQ(s->findLevel(nullptr), -1);
    EXPECT_EQ(s->findLevel(std::string(60, 'A').c_str()), -1);
    EXPECT_EQ(s->findStateVar("statevar_Last"), 90);
    // The unused rows are empty strings too, so a plain comparison would report the first of them
    // as a match for an empty name.
    EXPECT_EQ(s->findStateVar(""), -1) << "empty rows name nothing";
    EXPECT_EQ(s->findIngot("ingot_glass"), 9);
    EXPECT_EQ(s->findLevelSelect("LS_Overall"), 11);
    // 21 comes right after 20, the highest level number used in these tests. A bad index gives an
    // empty string or -1 and never a null pointer, so callers can use the returned name without a
    // test.
    for (int bad : {-1, 21, 1000}) {
        EXPECT_STREQ(s->getLevelName(bad), "");
        EXPECT_EQ(s->getMappedLevelSelect(bad), -1);
    }
    // These indices sit one past rows 11 and 9, which the lookups above have just found, so they
    // probe the exact upper bound.
    EXPECT_STREQ(s->getLevelSelectName(12), "");
    EXPECT_STREQ(s->getIngotName(10), "");
    EXPECT_STREQ(s->getCollectibleQuest(12), "");
    EXPECT_EQ(s->getDovricItemFromLevelSelect(12), -1);
    EXPECT_STREQ(s->getLevelName(3), "Atrium");
}

class CommonStateTest : public GameStateTest {
protected:
    // GoogleTest calls only this override, so the base class's setup has to be called by hand. It
    // comes first because startUp belongs to the base and works on what that setup prepared.
    void SetUp() override
    {
        GameStateTest::SetUp();
        startUp();
    }
    // Returns a reference into the global state, so a value written through it is seen by state()
    // at once, and the other way round.
    QVProfile& profile() { return state().workingProfile; }
};

TEST_F(CommonStateTest, CurrentLevelIndexFromTheLevelName)
{
    struct Case {
        std::string name;
        int level;
    };
    // The level's name is what stands between the last backslash and the dot after it, and both
    // have to be there. "\Levels\Name.lvl.prd" gives Name, cut at the first of its two dots.
    // "\Levels.x\Name" gives nothing, because its only dot comes before the last backslash.
    const Case cases[] = {
        {"\\Levels\\" + questLevelName(3) + ".lvl.prd", 3},
        {"\\A\\B\\" + questLevelName(20) + ".x", 20},
        {questLevelName(3) + ".lvl.prd", -1},
        {"\\Levels\\" + questLevelName(3), -1},
        {"\\Levels\\", -1},
        {"\\Levels.x\\" + questLevelName(3), -1},
        {"\\Levels\\Nowhere.lvl.prd", -1},
        {"", -1},
    };
    for (const Case& c : cases) {
        setLevelName(c.name);
        EXPECT_EQ(state().getCurrentLevelIndex(), c.level) << c.name;
    }
    // A name that fills its field without an end is read within it.
    std::memset(state().gameStatus.levelName, '\\', sizeof state().gameStatus.levelName);
    EXPECT_EQ(state().getCurrentLevelIndex(), -1);
}

TEST_F(CommonStateTest, PerLevelCountsOverTheRanges)
{
    struct Case {
        const char* what;
        // The bool chooses what is counted: false gives the size of the entry's whole range, true
        // only the members already collected or repaired.
        int (QVCommonState::*count)(int, bool) const;
        int levelSelect, size;
    };
    const Case cases[] = {
        {"quarters", &QVCommonState::getNumQuarters, 3, 4},
        {"repairables", &QVCommonState::getNumRepairableObjects, 8, 20},
        {"tours", &QVCommonState::getNumAudioTours, 4, 11},
        {"pennies", &QVCommonState::getNumPennies, 5, 0},
        {"pennies", &QVCommonState::getNumPennies, 0, 1},
        {"quarters", &QVCommonState::getNumQuarters, 11, 0},
        {"quarters", &QVCommonState::getNumQuarters, -1, 0},
        {"tours", &QVCommonState::getNumAudioTours, 11, 0},
    };
    // Nothing has been collected at this point, so every count with true must be 0. The loop
    // therefore has to run before the collecting below.
    for (const Case& c : cases) {
        EXPECT_EQ((state().*c.count)(c.levelSelect, false), c.size) << c.what << " " << c.levelSelect;
        EXPECT_EQ((state().*c.count)(c.levelSelect, true), 0) << c.what << " " << c.levelSelect;
    }
    // Quarters 12 to 15 lie in entry 3; 16 lies in entry 4.
    for (int quarter : {11, 12, 15, 16})
        state().collectQuarter(quarter);
    // Each of these entries owns four quarters, so entry 3 starts at 3 * 4 = 12. Quarter 11
    // belongs to entry 2, which leaves 12 and 15, the two ends of the range.
    EXPECT_EQ(state().getNumQuarters(3, true), 2);
    EXPECT_EQ(state().getNumQuarters(4, true), 1);
    // Entry 8 covers 20 numbers in a row, and 26 and 46 are 20 apart, so the range can hold only
    // one of them. With 27 that makes 2, and a range one too long would give 3.
    state().setRepairableObject(26, true);
    state().setRepairableObject(27, true);
    state().setRepairableObject(46, true);
    state().setRepairableObject(0, true);
    EXPECT_EQ(state().getNumRepairableObjects(8, true), 2);
    EXPECT_FALSE(state().isRepairableObjectFixed(0)) << "number 0 is ignored";
}

TEST_F(CommonStateTest, IngotsAndTheLastOneReceived)
{
    struct Case {
        std::vector<int> ingots;
        int last;
    };
    // The last ingot is the end of the unbroken run that starts at 1, not the highest number held.
    // {1, 2, 4} gives 2 because 3 is missing, and {2, 3} gives 0 because the run never starts.
    const Case cases[] = {{{1, 2, 4}, 2}, {{1, 2, 3}, 3}, {{}, 0}, {{2, 3}, 0}, {{1, 2, 3, 4, 5, 6, 7, 8, 9}, 9}};
    for (const Case& c : cases) {
        // Collected ingots add up, so each case starts from none. Left over from the first case,
        // ingot 4 would turn the second case's answer from 3 into 4.
        state().clearCollectedIngots();
        for (int ingot : c.ingots)
            state().collectIngot(ingot);
        EXPECT_EQ(state().getLastIngotReceived(), c.last) << ::testing::PrintToString(c.ingots);
    }
    // Numbers outside the range are dropped without any effect, and asking about one later answers
    // no.
    state().collectIngot(32);
    state().collectIngot(-1);
    EXPECT_FALSE(state().isIngotCollected(32));
}

TEST_F(CommonStateTest, TokenPointsAndTheirMessage)
{
    LocalizerTableWriter texts;
    // Neither conversion fits the single integer that the message passes. Formatting with this
    // text would make printf-style code read an argument as a string pointer and write through
    // another, so the text has to be checked before it is used.
    texts.addAll("TokenPoints", "%s%n");
    pushTexts(texts);
    state().awardTokenPoints(50, true);
    EXPECT_EQ(takeCalls(), (Calls{"hudMessage %s%n"})) << "a mismatched format is shown as it stands";
    // A negative award changes neither total and shows no message, so it cannot serve as a way of
    // spending.
    state().awardTokenPoints(-5, true);
    EXPECT_EQ(takeCalls(), Calls{});
    EXPECT_EQ(profile().integer(QVProfile::kTokenPoints), 50);
    // Spending may push the balance below zero: 50 - 100 = -50. The negative spend is ignored, or
    // the balance would end at -47. The lifetime total counts awards only and stays at 50.
    state().spendTokenPoints(100);
    state().spendTokenPoints(-3);
    EXPECT_EQ(profile().integer(QVProfile::kTokenPoints), -50);
    EXPECT_EQ(profile().integer(QVProfile::kLifetimeTokenPoints), 50);
    state().awardTokenPoints(5, false);
    // The list was last emptied before the two spends, so this one check shows that neither they
    // nor the silent award put up a message.
    EXPECT_EQ(takeCalls(), Calls{});
}

TEST_F(CommonStateTest, FormattedTokenPointsMessage)
{
    LocalizerTableWriter texts;
    // One integer conversion is just what the award supplies, so this text is formatted where the
    // one in the test before was shown raw.
    texts.addAll("TokenPoints", "+%d points");
    pushTexts(texts);
    state().awardTokenPoints(7, true);
    EXPECT_EQ(takeCalls(), (Calls{"hudMessage +7 points"}));
}

TEST_F(CommonStateTest, QuartersAndPenniesAreCollectedOnce)
{
    LocalizerTableWriter texts;
    // The item table's rows are text keys. The number put into these texts is how many of that
    // kind have been collected in the current level, not the inventory count.
    texts.addAll(state().itemTable[1], "%d quarters here");
    texts.addAll(state().itemTable[2], "%d pennies here");
    pushTexts(texts);
    // Level 3 maps to level-select entry 2: pennies 2, quarters 8 to 11.
    state().levelMap[3] = 2;
    setLevelName("\\Levels\\" + questLevelName(3) + ".lvl.prd");
    // The second pickup shows its message again but adds nothing to the inventory, which stays at
    // 1.
    state().collect(QVCommonState::kItemPenny, 2);
    state().collect(QVCommonState::kItemPenny, 2);
    EXPECT_EQ(profile().integer(QVProfile::kPenniesInInventory), 1);
    // Quarter 40 is not recorded at all, so its message still says 0 and the inventory does not
    // move. Quarter 9 lies within 8 to 11 and brings both to 1.
    state().collect(QVCommonState::kItemQuarter, 40);
    state().collect(QVCommonState::kItemQuarter, 9);
    EXPECT_EQ(profile().integer(QVProfile::kQuartersInInventory), 1);
    EXPECT_EQ(takeCalls(), (Calls{"hudMessage 1 pennies here", "hudMessage 1 pennies here",
                                  "hudMessage 0 quarters here", "hudMessage 1 quarters here"}));
    EXPECT_TRUE(state().isCollected(QVCommonState::kItemPenny, 2));
    EXPECT_FALSE(state().isCollected(QVCommonState::kItemQuarter, 40));
    // 50 is still accepted as a plain item and 51 is dropped, which fixes the upper end of their
    // range.
    state().collect(QVCommonState::kItemPlain, 50);
    state().collect(QVCommonState::kItemPlain, 51);
    EXPECT_TRUE(state().isCollected(QVCommonState::kItemPlain, 50));
    EXPECT_FALSE(state().isCollected(QVCommonState::kItemPlain, 51));
    state().collect(QVCommonState::kItemNone, 0);
    EXPECT_EQ(takeCalls(), (Calls{"hudMessage Missing Item Type"}));
    // Kinds without a reward quest and kinds outside the table do nothing.
    for (int kind : {8, 12, -1, 1000})
        state().collect(kind, 0);
    EXPECT_EQ(takeCalls(), Calls{});
    // The question also sets the mark: the first call for 31 answers true and the next one false.
    // 32 is out of range and must answer false, since with no mark to set it would otherwise be a
    // first time for ever.
    EXPECT_FALSE(state().isFirstTimePickup(32));
    EXPECT_TRUE(state().isFirstTimePickup(31));
    EXPECT_FALSE(state().isFirstTimePickup(31));
}

TEST_F(CommonStateTest, CollectingTheLastRewardCompletesWhosGotItAllOnce)
{
    PropertyBookWriter writer;
    PropertyBookWriter::Set& quests = writer.addSet("QuestsByMuseum");
    quests.keepOrder = true;
    quests.addSet("RWD_Fossils").addInt("RewardType", 2).addInt("NumItems", 2);
    quests.addSet("RWD_WhosGotItAll").addInt("RewardType", 2);
    LocalizerTableWriter keys;
    keys.addAll("RWD_Fossils", "Fossils").addAll("RWD_WhosGotItAll", "All");
    load(writer.build(), keys.build());
    // With every reward row emptied and only row 3 filled again, RWD_Fossils is the one reward
    // left to complete. Its two items are then enough to complete RWD_WhosGotItAll as well.
    for (auto& row : state().rewardTable)
        std::memset(row, 0, sizeof row);
    copyString(state().rewardTable[3], QVCommonState::kShortNameSize, "RWD_Fossils");
    LocalizerTableWriter texts;
    // This text takes two integers, the items collected so far and the NumItems of the quest, so
    // the first pickup reads 1 of 2.
    texts.addAll(state().itemTable[3], "%d of %d");
    pushTexts(texts);
    state().collect(3, 0);
    EXPECT_EQ(takeCalls(), (Calls{"hudMessage 1 of 2"}));
    EXPECT_TRUE(state().isCollected(3, 0));
    EXPECT_FALSE(state().isCollected(3, 1));
    state().collect(3, 1);
    // The record is fetched after the second pickup, and the assertion stops the test before a
    // null pointer could be read.
    const QuestRecord* all = getQuestRecord(findQuestByName("RWD_WhosGotItAll"));
    ASSERT_NE(all, nullptr);
    EXPECT_TRUE(all->complete);
    // Taking the calls empties the list, so they are kept in a local that can be examined twice.
    const Calls calls = takeCalls();
    // The second item completes the quest and through it the overall reward. Each payment updates
    // the presence once, and the item's own message comes after both.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "updatePresenceProgress"), 2) << "both rewards paid";
    EXPECT_EQ(calls.back(), "hudMessage 2 of 2");
    state().collect(3, 1);
    EXPECT_EQ(takeCalls(), (Calls{"hudMessage 2 of 2"})) << "not announced again";
}

TEST_F(CommonStateTest, CheatFlagsSwitchTheOverlaysInOrder)
{
    // The flags reach the overlays through the running application and not through an argument, so
    // one has to exist before the first call.
    PackageApp app;
    state().setCheatFlags(0x40000 | 0x8000 | 0x1);
    EXPECT_TRUE(app.overlayFrameRate);
    EXPECT_TRUE(app.overlaySoundMemory);
    EXPECT_FALSE(app.overlayVersion);
    EXPECT_FALSE(app.overlaySoundStats);
    // Setting adds to the bits that are already on, so the earlier three stay set until they are
    // cleared below.
    state().setCheatFlags(0x80000 | 0x400000);
    EXPECT_TRUE(app.overlayVersion);
    EXPECT_TRUE(app.overlaySoundStats);
    // Clearing takes away only the bits named. 0x8000 is not among them, so the sound memory
    // overlay stays on while the frame rate overlay goes off.
    state().clearCheatFlags(0x40000 | 0x1);
    EXPECT_FALSE(app.overlayFrameRate);
    EXPECT_TRUE(app.overlaySoundMemory);
    EXPECT_EQ(state().cheatFlags, 0x8000u | 0x80000u | 0x400000u);
}

TEST_F(CommonStateTest, MapPositionsAndMinigamesStayInTheirFields)
{
    // A marker that was never placed reads -10000 and not 0, so 0 remains usable as a real
    // coordinate.
    EXPECT_EQ(profile().mapMarker(20, 2).x, -10000.0f);
    profile().setMapMarker(20, 2, Point3(1, 2, 3));
    // Marker 2 of level 20 starts at 0x0750 with x, so y is found four bytes further on.
    EXPECT_EQ(profile().real(0x0750 + 4), 2.0f);
    state().setMinigameConfigCompleted(2, 31);
    // Minigame 3 has no completion word. Four bytes past minigame 2's word at 0x0768 the bonus
    // bytes begin, so an unchecked write would mark a bonus instead.
    state().setMinigameConfigCompleted(3, 0);
    state().setMinigameBonusCollected(3);
    state().setMinigameBonusCollected(4);
    EXPECT_TRUE(state().checkMinigameConfigCompleted(2, 31));
    EXPECT_FALSE(state().checkMinigameConfigCompleted(3, 0));
    // Configuration 31 is the top bit of the word: 1 << 31 is 0x80000000. The bonus bytes follow
    // at 0x076c, which puts bonus 3 at 0x076f, and an unchecked bonus 4 would land in the word at
    // 0x0770.
    EXPECT_EQ(profile().word(0x0768), 0x80000000u);
    EXPECT_EQ(profile().byte(0x076f), 1);
    EXPECT_EQ(profile().word(0x0770), 0u) << "the story words after them";
    // The first reset gives a known start, and the second has to reach even a question number as
    // high as 319.
    state().resetTriviaQuestionsAskedThisRound();
    state().setTriviaQuestionAskedThisRound(319, true);
    EXPECT_TRUE(state().isTriviaQuestionAskedThisRound(319));
    state().resetTriviaQuestionsAskedThisRound();
    EXPECT_FALSE(state().isTriviaQuestionAskedThisRound(319));
}

TEST_F(GameStateTest, StartUpPushesTheResidentTablesAndShutdownPopsThemOnce)
{
    LocalizerTableWriter common, trivia, voice, nonVoice;
    common.addAll("TokenPoints", "%d");
    trivia.addAll("Trivia1", "?");
    voice.addAll("VO1", "voice");
    nonVoice.addAll("NI1", "ni");
    PropertyBookWriter properties;
    PropertyBookWriter::Set& mappings = properties.addSet("LevelSelectMappings");
    // Our content's first and second levels, and one entry of the wrong kind.
    mappings.addString("Arrival", "LS_Library").addString("GrandHall", "LS_Nowhere").addInt("Atrium", 3);
    // This set turns a level's name into the stem of its subtitle files: GrandHall gives Hall, and
    // so HallVO.loc and HallNI.loc. Atrium is listed with an empty stem, which has to count as
    // having no subtitles.
    properties.addSet("LevelSubLocs").addString("GrandHall", "Hall").addString("Atrium", "");
    mount({testsupport::namedEntry(0x7201, "LocalizerTable", "Common\\Common.loc", common.build()),
           testsupport::namedEntry(0x7202, "LocalizerTable", "Localization\\Trivia.loc", trivia.build()),
           testsupport::namedEntry(0x7203, "PropertyBook", "Common\\CommonProps.prx", properties.build()),
           testsupport::namedEntry(0x7204, "LocalizerTable", "Localization\\LevelSubtitles\\HallVO.loc", voice.build()),
           testsupport::namedEntry(0x7205, "LocalizerTable", "Localization\\LevelSubtitles\\HallNI.loc", nonVoice.build())});
    // The order matters: the entries are mounted first because init looks them up by name, and the
    // reset comes before init because it would wipe what init has set.
    gCommonState.staticReset();
    gCommonState.init();
    EXPECT_EQ(gCommonState.commonStringsTable, 0x7201u);
    EXPECT_EQ(gCommonState.triviaTable, 0x7202u);
    EXPECT_EQ(gLocalizationManager.getPushCount(0x7201), 1);
    EXPECT_EQ(gLocalizationManager.getPushCount(0x7202), 1);
    ASSERT_TRUE(gCommonState.commonProperties);
    EXPECT_EQ(gCommonState.levelMap[0], 6) << "LS_Library";
    EXPECT_EQ(gCommonState.levelMap[1], -1) << "no such entry";
    EXPECT_EQ(gCommonState.levelMap[2], -1) << "not a string";
    EXPECT_EQ(gCommonState.levelMap[3], -1) << "missing";
    EXPECT_EQ(gCommonState.saveImage.headerWord(0), 13u);
    EXPECT_EQ(gCommonState.saveImage.headerWord(4), 19312u);
    EXPECT_TRUE(gCommonState.deviceReady);
    EXPECT_EQ(std::string(popup.getSaveDescription().path), tree.path("Data") + "\\Glasshollow\\QVSave.dat");
    EXPECT_STREQ(popup.getSaveDescription().shortName, "Tivra");
    EXPECT_STREQ(popup.getSaveDescription().title, "Glasshollow 2");
    EXPECT_STREQ(popup.getSaveDescription().subtitle, "Save Data");
    EXPECT_STREQ(popup.getSaveDescription().code, "BLUS12345");
    EXPECT_EQ(popup.getSaveDescription().word, 0x004B700Du);
    EXPECT_EQ(popup.getSaveKind(), 13);
    EXPECT_NE(popup.getHook(), nullptr);
    EXPECT_NE(popup.getSecondHook(), nullptr);
    // No saved profile is active yet, but the working profile is already usable and points to the
    // first level.
    EXPECT_EQ(gCommonState.saveImage.activeProfile(), -1);
    EXPECT_FALSE(gCommonState.workingProfile.isEmpty());
    EXPECT_EQ(gCommonState.workingProfile.levelPath(), "\\Levels\\Arrival.lvl.prd");

    // Entering levels.
    setLevelName("\\Levels\\GrandHall.lvl.prd");
    // Pushes the voice and the non-voice table of the level named in gameStatus, so the name has
    // to be set before the call.
    gCommonState.pushLevelSubtitles();
    EXPECT_EQ(gCommonState.levelSubtitleVoiceTable, 0x7204u);
    EXPECT_EQ(gCommonState.levelSubtitleTable, 0x7205u);
    EXPECT_STREQ(gLocalizationManager.lookup("VO1", nullptr, 0), "voice");
    // These are three ways of having no subtitles: an empty stem, a level missing from
    // LevelSubLocs and a name that is no level. The tables of the level before must still be
    // popped, or its texts would go on being found.
    for (const char* other : {"\\Levels\\Atrium.lvl.prd", "\\Levels\\Arrival.lvl.prd", "\\Levels\\Nowhere.lvl.prd"}) {
        setLevelName(other);
        gCommonState.pushLevelSubtitles();
        EXPECT_EQ(gCommonState.levelSubtitleVoiceTable, 0u) << other;
        EXPECT_EQ(gCommonState.levelSubtitleTable, 0u) << other;
        EXPECT_EQ(gLocalizationManager.getPushCount(0x7204), 0) << other;
    }

    // The application's shutdown and the world package's both release: one pop.
    gLocalizationManager.pushTable(0x7201);
    // Table 0x7201 has been pushed twice, once by init and once just above. The first release
    // takes the count from 2 to 1, and the second must do nothing, or it would remove a push that
    // belongs to someone else.
    gCommonState.releaseResidentData();
    gCommonState.releaseResidentData();
    EXPECT_EQ(gLocalizationManager.getPushCount(0x7201), 1) << "the other push stays";
    EXPECT_EQ(gLocalizationManager.getPushCount(0x7202), 0);
    EXPECT_FALSE(gCommonState.commonProperties);
}

TEST_F(GameStateTest, ASavePathTooLongTurnsSavingOff)
{
    // The directory alone has 251 characters, and the ending \Glasshollow\QVSave.dat adds 23 more,
    // which makes at least 274. It has to be set before init, where the save path is built.
    testsupport::ScopedEnv longHome("XDG_DATA_HOME", ("/" + std::string(250, 'd')).c_str());
    gCommonState.staticReset();
    gCommonState.init();
    EXPECT_FALSE(gCommonState.deviceReady) << "a path over 259 characters";
    // Loading without a device starts no popup but still makes the callback, with zeros, so a
    // caller waiting for the answer does not wait for ever.
    gCommonState.loadProfileSet();
    EXPECT_FALSE(popup.isBusy());
    EXPECT_EQ(takeCalls(), (Calls{"CB_loadProfileSet 0 0"}));
}

} // namespace
