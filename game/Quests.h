// The quest table: the game's objectives, read from the quest data book
// "\Common\QuestData.prx.prd" with their texts from the common string table
// "\Common\Common.loc.prd" into one fixed table of 512 records.
//
// Every change of a quest's state rebuilds the active, completed and reward lists and
// writes each quest's state word into the working profile (gCommonState): story quests
// (reward kind 0) into its story block, the others (kinds 1 and 2) into its reward block,
// each in table order. A quest word holds bit 0 assigned, bit 1 complete and, in bits 8 to
// 31, the low 24 objective bits. Assigning and completing quests tells the HUD through the
// GUI manager's script calls "Hud::questAssigned", "Hud::questCompleted" and
// "Hud::setActiveQuestTitle", skipped when there is no manager or no such function.
//
// Titles, descriptions and found keys point into the string table, which the table holds
// while its records do. Indexes that come from scripts or data are checked: an objective
// outside 0 to 31 and a museum outside 0 to 20 name nothing.
//
// Main thread only.
#pragma once

#include "Framework/ResourceBase.h"
#include "Framework/String.h"

#include <cstdint>

class PropertyBook;

struct QuestRecord {
    enum Type : int32_t {
        kBase = 0,
        kCollectObjects,
        kDeliverObjects,
        kSetSwitches,
        kFindLocation,
        kDefeatEnemy,
        kCountFound,
    };
    enum RewardKind : int32_t { kRequired = 0, kOptional = 1, kReward = 2 };

    int32_t id = 0;
    const char* nameKey = nullptr;  // the string table's copy of the key, or "NotInLocFile"
    int32_t parent = 0;
    int32_t type = kBase;
    int32_t museum = 0;
    uint32_t museumMask = 0;
    int32_t specificLevel = 0;
    const char* title = nullptr;
    const char* description = nullptr;
    uint8_t assigned = 0;
    uint8_t complete = 0;
    int32_t objectiveCount = 0;
    uint32_t objectiveBits = 0;
    int32_t locationId = 0;
    int32_t rewardKind = kRequired;
};

struct QuestTable {
    static constexpr int kMaxQuests = 512;
    static constexpr int kMuseumCount = 21;
    static constexpr int kMaxObjectives = 32;

    QuestRecord quests[kMaxQuests];
    int32_t parentMuseum[kMuseumCount] = {};
    PtrArray activeQuests;
    PtrArray completedQuests;
    PtrArray rewardQuests;
    int32_t museumQuestCount[kMuseumCount] = {};
    int32_t questCount = 0;

    // The string table the records' texts point into.
    ResourceRef strings;
    // Each overflow is told once a load.
    bool toldStoryOverflow = false;
    bool toldRewardOverflow = false;
};

extern QuestTable gQuestTable;

// The key given to quests the string table does not hold, and their title and description.
inline constexpr char kQuestNotInLocFile[] = "NotInLocFile";
// The quest that completes itself once all but one reward are complete.
inline constexpr char kQuestBeenThereDoneThat[] = "RWD_BeenThereDoneThat";

// Start-up and "resetQuests": loads the quest data book and the common string table by
// name and fills the table from them (a missing book leaves it without quests).
void initQuests();
// The same from a book and a string table already at hand (either may be empty); the table
// keeps a reference to the string table.
void initQuests(const PropertyBook* book, const ResourceRef& strings);
// Row 20's stop: empties the table and releases its lists and the string table.
void releaseQuests();

// Rebuilds the three lists; with `writeWords` also writes the quest words into the working
// profile. Allocates nothing once the lists hold 512.
void refreshQuests(bool writeWords);
// Id of the first quest whose key equals `key` exactly; questCount when none.
int findQuestByName(const char* key);
// The record of an id in use, or null.
QuestRecord* getQuestRecord(int id);
// The quest's state word as the profile keeps it.
uint32_t questWord(const QuestRecord& quest);

// Sets objective `objective` and, once every objective is done, completes the quest with
// its notice; false (nothing changed) when the objective is not one of the quest's or is
// already done.
bool completeObjective(QuestRecord& quest, int objective);
// At least objectiveCount objective bits are set (all 32 counted).
bool areObjectivesComplete(const QuestRecord& quest);
// After a quest was assigned: refresh with words; unless quiet or a reward quest, the notice.
void onQuestAssigned(QuestRecord& quest, bool quiet);
// After a quest was completed: refresh with words, clear it as the active quest, pay a
// reward quest out (and complete "RWD_BeenThereDoneThat" when it is due), or give the
// notice unless quiet.
void onQuestCompleted(QuestRecord& quest, bool quiet);
