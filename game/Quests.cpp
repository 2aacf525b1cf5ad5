/*
 * Builds the quest table from the quest data and keeps the quest lists and the profile's saved
 * words in step with it. Loading clears the table, reads each entry into the record whose index is
 * its id, then links parents by key and counts the quests of each museum. Later changes go into a
 * record first, and refreshQuests then rebuilds the three lists from the records. The functions
 * share gQuestTable, whose records point at texts of the string table it holds, so the strings may
 * be let go only after the records are cleared.
 */
#include "game/Quests.h"

#include "Framework/BundleManager.h"
#include "Framework/LocalizerTable.h"
#include "Framework/PackageApp.h"
#include "Framework/PropertyBook.h"
#include "Framework/ResourceManager.h"
#include "game/QVCommonState.h"
#include "gui/GuiManager.h"

#include <bit>
#include <cstdio>
#include <cstring>

// Initialised at compile time, so it can be used before any dynamic initialiser has run.
constinit QuestTable gQuestTable;

namespace {

constexpr char kQuestDataName[] = "\\Common\\QuestData.prx.prd";
constexpr char kCommonStringsName[] = "\\Common\\Common.loc.prd";
// Used when an entry has no "Museum"; it counts as no museum as long as no level bears this name.
constexpr char kNoMuseum[] = "NegativeOne";
constexpr char kAllMuseums[] = "All";
// "Museum2" to "Museum14" follow "Museum".
constexpr int kFirstExtraMuseum = 2;
constexpr int kLastExtraMuseum = 14;
// A description key: the quest key and "Desc", cut to this many characters.
constexpr int kDescriptionKeyLength = 99;

// Type names in type order; anything else is "Base".
constexpr const char* kTypeNames[] = {"Base",        "CollectObjects", "DeliverObjects", "SetSwitches",
                                      "FindLocation", "DefeatEnemy",    "CountFound"};

// Without a GUI manager the call is dropped, so quests can still change while no HUD exists.
void callHud(const char* function, int a, int b)
{
    if (gGuiMgr)
        gGuiMgr->vCallScriptI(function, a, b);
}

// The position in kTypeNames is the type, so the table must keep the order of the type values:
// "SetSwitches" gives 3.
int typeOf(const char* name)
{
    if (name) {
        for (int type = 0; type < int(std::size(kTypeNames)); ++type) {
            if (std::strcmp(name, kTypeNames[type]) == 0)
                return type;
        }
    }
    return QuestRecord::kBase;
}

int currentLanguage()
{
    return gApp ? gApp->getLanguage() : 0;
}

const char* textOr(const char* text, const char* fallback)
{
    return text ? text : fallback;
}

// The key, title and description from the string table, or "NotInLocFile" for each.
void readTexts(QuestRecord& quest, const char* key, const LocalizerTable* strings, int language)
{
    // The record keeps the key that the string table returns, not the entry's own name. A quest
    // whose key is missing there cannot be found by that key later.
    const char* stored = strings && key ? strings->findKey(key) : nullptr;
    if (!stored) {
        quest.nameKey = quest.title = quest.description = kQuestNotInLocFile;
        return;
    }
    char descriptionKey[kDescriptionKeyLength + 1];
    // A key "Q1" looks up "Q1Desc". Title and description fall back separately, so a missing
    // description leaves the title as it is.
    formatToBuffer(descriptionKey, sizeof descriptionKey, "%sDesc", stored);
    quest.nameKey = stored;
    quest.title = textOr(strings->lookup(stored, language, nullptr), kQuestNotInLocFile);
    quest.description = textOr(strings->lookup(descriptionKey, language, nullptr), kQuestNotInLocFile);
}

// "Museum" names the quest's museum; "Museum2" onwards add further museums until the first
// missing one, or all of them at "All". Names that are no level add nothing.
void readMuseums(QuestRecord& quest, const PropertySet& data)
{
    const int museum = gCommonState.findLevel(data.getStringProp("Museum", kNoMuseum));
    // When the name is no level, museum stays 0 but no bit is set, so the mask and not the number
    // tells whether the quest belongs to museum 0. Museum 3 sets bit 3, the value 8.
    if (museum >= 0) {
        quest.museum = museum;
        quest.museumMask |= 1u << museum;
    }
    for (int i = kFirstExtraMuseum; i <= kLastExtraMuseum; ++i) {
        char name[16];
        formatToBuffer(name, sizeof name, "Museum%i", i);
        const char* level = data.getStringProp(name, nullptr);
        // The numbers must run without a gap: with "Museum2" and "Museum4" but no "Museum3", the
        // fourth is not read.
        if (!level)
            break;
        if (std::strcmp(level, kAllMuseums) == 0) {
            quest.museumMask = ~0u;
            break;
        }
        const int extra = gCommonState.findLevel(level);
        if (extra >= 0)
            quest.museumMask |= 1u << extra;
    }
}

// One quest from its entry in "QuestsByMuseum"; returns its "Parent" text, or null.
const char* readQuest(QuestRecord& quest, int id, const PropertyEntry& entry, const LocalizerTable* strings,
                      int language)
{
    quest.id = id;
    // A quest is its own parent until linkParents finds another, which has to wait until all keys
    // are known.
    quest.parent = id;
    readTexts(quest, entry.getName(), strings, language);
    quest.museum = 0;
    quest.objectiveCount = 1;
    quest.locationId = -1;
    const PropertySet* data = entry.getSet();
    // An entry that holds no set still becomes a quest with the defaults above, since a record's
    // id and its place in the table must agree.
    if (!data) {
        quest.specificLevel = quest.museum;
        return nullptr;
    }
    quest.type = typeOf(data->getStringProp("Type", nullptr));
    readMuseums(quest, *data);
    const char* specific = data->getStringProp("SpecificLevel", nullptr);
    // Only a missing name falls back to the quest's museum; a name that is given keeps findLevel's
    // answer, even when that is no level.
    quest.specificLevel = specific ? gCommonState.findLevel(specific) : quest.museum;
    quest.objectiveCount = data->getIntProp("NumItems", 1);
    quest.locationId = data->getIntProp("ObjLocID", -1);
    quest.rewardKind = data->getIntProp("RewardType", QuestRecord::kRequired);
    // Handed back as text because the quest it names may come later in the data.
    return data->getStringProp("Parent", nullptr);
}

// A parent text naming the quest's own key is the quest itself, else the first other quest
// with that key; no text keeps the quest itself, a text naming none gives 0.
void linkParents(QuestTable& table, const char* const* parentTexts)
{
    for (int k = 0; k < table.questCount; ++k) {
        QuestRecord& quest = table.quests[k];
        const char* text = parentTexts[k];
        // The own key is tested first, so another quest with the same key cannot become the
        // parent.
        if (!text || std::strcmp(text, quest.nameKey) == 0)
            continue;
        quest.parent = 0;
        for (int j = 0; j < table.questCount; ++j) {
            if (j != k && std::strcmp(table.quests[j].nameKey, text) == 0) {
                quest.parent = j;
                break;
            }
        }
    }
}

// Each museum's parent: the entry of "MuseumMappings" named by the museum's level name,
// when it names a level.
void readMuseumMappings(QuestTable& table, const PropertySet& mappings)
{
    for (int m = 0; m < QuestTable::kMuseumCount; ++m) {
        char name[QVCommonState::kLevelNameSize + 1];
        copyString(name, sizeof name, gCommonState.levelTable[m]);
        // A level slot without a name has no mapping to look up.
        if (name[0] == '\0')
            continue;
        const int parent = gCommonState.findLevel(mappings.getStringProp(name, nullptr));
        // Otherwise the museum keeps the 0 that clearTable gave it.
        if (parent >= 0)
            table.parentMuseum[m] = parent;
    }
}

// A quest counts once for each museum in its mask, so the counts may add up to more than
// questCount. A mask of binary 101 counts for museums 0 and 2.
void countMuseumQuests(QuestTable& table)
{
    for (int m = 0; m < QuestTable::kMuseumCount; ++m) {
        table.museumQuestCount[m] = 0;
        for (int k = 0; k < table.questCount; ++k) {
            if ((table.quests[k].museumMask >> m) & 1u)
                ++table.museumQuestCount[m];
        }
    }
}

void clearTable(QuestTable& table)
{
    for (QuestRecord& quest : table.quests)
        quest = QuestRecord{};
    table.questCount = 0;
    for (int m = 0; m < QuestTable::kMuseumCount; ++m) {
        table.parentMuseum[m] = 0;
        table.museumQuestCount[m] = 0;
    }
    // Only the counts go to 0; the arrays stay for the next load and are given up in
    // releaseQuests.
    table.activeQuests.count = 0;
    table.completedQuests.count = 0;
    table.rewardQuests.count = 0;
    table.toldStoryOverflow = false;
    table.toldRewardOverflow = false;
}

// Positions past a block's end are dropped (they would overwrite the fields after it),
// told once a load.
void tellOverflow(bool& told, const char* which, int capacity)
{
    if (!told)
        std::fprintf(stderr, "Quests: more %s quests than the profile's %d places; the rest are not saved.\n", which,
                     capacity);
    told = true;
}

} // namespace

void initQuests()
{
    ResourceRef book;
    ResourceRef strings;
    // The results are not tested because the overload copes with what is missing: no book means no
    // quests, no string table means "NotInLocFile" texts.
    gResourceManager.getResource(gBundleManager.nameToId(kQuestDataName), book);
    gResourceManager.getResource(gBundleManager.nameToId(kCommonStringsName), strings);
    initQuests(asPropertyBook(book), strings);
}

void initQuests(const PropertyBook* book, const ResourceRef& strings)
{
    QuestTable& table = gQuestTable;
    clearTable(table);
    // The records are cleared first: none points into the table this drops.
    table.strings = strings;
    const LocalizerTable* stringTable = asLocalizerTable(table.strings);

    if (const PropertySet* mappings = book ? book->findSet("MuseumMappings") : nullptr)
        readMuseumMappings(table, *mappings);

    // Holds the parent texts until each record has its key; null leaves a quest its own parent.
    // They are needed only during this call.
    const char* parentTexts[QuestTable::kMaxQuests] = {};
    if (const PropertySet* quests = book ? book->findSet("QuestsByMuseum") : nullptr) {
        int count = quests->getNumEntries();
        if (count > QuestTable::kMaxQuests) {
            std::fprintf(stderr, "Quests: the quest data holds %d quests; the first %d are kept.\n", count,
                         QuestTable::kMaxQuests);
            // Entries beyond the limit are left out altogether, so a parent text naming one of
            // them finds no quest.
            count = QuestTable::kMaxQuests;
        }
        const int language = currentLanguage();
        for (int k = 0; k < count; ++k) {
            table.questCount = k + 1;
            parentTexts[k] = readQuest(table.quests[k], k, *quests->getEntry(k), stringTable, language);
        }
        linkParents(table, parentTexts);
    }

    // Reserved for the largest table, so the reserves in refreshQuests do not ask for more than is
    // already there.
    reservePointers(table.activeQuests, QuestTable::kMaxQuests);
    reservePointers(table.completedQuests, QuestTable::kMaxQuests);
    reservePointers(table.rewardQuests, QuestTable::kMaxQuests);
    // Needs the finished masks, so it follows the reading; without quests it sets each count to 0.
    countMuseumQuests(table);
}

void releaseQuests()
{
    QuestTable& table = gQuestTable;
    // The records let go of their texts before the string table that holds them is released.
    clearTable(table);
    table.activeQuests.release();
    table.completedQuests.release();
    table.rewardQuests.release();
    table.strings.release();
}

// Bit 0 is assigned, bit 1 complete, and bits 8 to 31 take the lower 24 objective bits. An
// assigned, unfinished quest with objectives 0 and 2 done gives 1 | 5 << 8, which is 0x501.
uint32_t questWord(const QuestRecord& quest)
{
    return (quest.assigned ? 1u : 0u) | (quest.complete ? 2u : 0u) | (quest.objectiveBits & 0xFFFFFFu) << 8;
}

// To be called after a change to a record's flags or objectives, since the lists and saved words
// do not follow by themselves. With writeWords false the lists are rebuilt and the profile is left
// alone.
void refreshQuests(bool writeWords)
{
    QuestTable& table = gQuestTable;
    QVProfile& profile = gCommonState.workingProfile;
    const int count = table.questCount;
    // Each list gets at most every quest: with room for all, the walk appends without checks.
    // The counts live in locals, since the profile's byte writes may alias any field.
    reservePointers(table.activeQuests, count);
    reservePointers(table.completedQuests, count);
    reservePointers(table.rewardQuests, count);
    // Fetched after the reserves, which may move the arrays.
    void** const active = table.activeQuests.data;
    void** const completed = table.completedQuests.data;
    void** const rewards = table.rewardQuests.data;
    int activeCount = 0, completedCount = 0, rewardCount = 0;
    // These count places within each block of the profile, not table indexes: kinds required,
    // optional, required go to story 0, reward 0 and story 1. The order of the quest data thus
    // decides where a quest is saved.
    int storyPosition = 0, rewardPosition = 0;
    bool storyOverflow = false, rewardOverflow = false;
    for (int k = 0; k < count; ++k) {
        QuestRecord& quest = table.quests[k];
        const int kind = quest.rewardKind;
        if (kind == QuestRecord::kRequired || kind == QuestRecord::kOptional) {
            // An unassigned quest is in neither list but still gets its word below, so the places
            // of later quests do not shift when it is assigned.
            if (quest.assigned) {
                if (quest.complete)
                    completed[completedCount++] = &quest;
                else
                    active[activeCount++] = &quest;
            }
        } else if (kind == QuestRecord::kReward) {
            // Reward quests are listed whether or not they are assigned or complete.
            rewards[rewardCount++] = &quest;
        } else {
            // Another kind is neither listed nor saved, and takes up no place in a block.
            continue;
        }
        if (!writeWords)
            continue;
        if (kind == QuestRecord::kRequired) {
            if (storyPosition < QVProfile::kStoryQuestCapacity)
                profile.setStoryQuestWord(storyPosition++, questWord(quest));
            else
                storyOverflow = true;
        } else {
            // Optional and reward quests share this block, in table order.
            if (rewardPosition < QVProfile::kRewardQuestCapacity)
                profile.setRewardQuestWord(rewardPosition++, questWord(quest));
            else
                rewardOverflow = true;
        }
    }
    table.activeQuests.count = activeCount;
    table.completedQuests.count = completedCount;
    table.rewardQuests.count = rewardCount;
    if (storyOverflow)
        tellOverflow(table.toldStoryOverflow, "story", QVProfile::kStoryQuestCapacity);
    if (rewardOverflow)
        tellOverflow(table.toldRewardOverflow, "optional and reward", QVProfile::kRewardQuestCapacity);
}

// An unknown or null key gives questCount, not -1. getQuestRecord turns that into null, so the two
// calls can be chained.
int findQuestByName(const char* key)
{
    const QuestTable& table = gQuestTable;
    if (key) {
        for (int k = 0; k < table.questCount; ++k) {
            if (std::strcmp(table.quests[k].nameKey, key) == 0)
                return k;
        }
    }
    return table.questCount;
}

QuestRecord* getQuestRecord(int id)
{
    return id >= 0 && id < gQuestTable.questCount ? &gQuestTable.quests[id] : nullptr;
}

// True only when the objective was still open. One that is out of range or already done gives
// false and changes nothing, so repeated calls do no harm to the count.
bool completeObjective(QuestRecord& quest, int objective)
{
    if (objective < 0 || objective >= QuestTable::kMaxObjectives || objective >= quest.objectiveCount)
        return false;
    const uint32_t bit = 1u << objective;
    if (quest.objectiveBits & bit)
        return false;
    quest.objectiveBits |= bit;
    // Saves the new objective bit even when the quest goes on. If this was the last objective,
    // onQuestCompleted refreshes again with the complete flag set.
    refreshQuests(true);
    if (areObjectivesComplete(quest) && !quest.complete) {
        quest.complete = 1;
        onQuestCompleted(quest, false);
    }
    return true;
}

bool areObjectivesComplete(const QuestRecord& quest)
{
    // It counts how many are done, not which: of three objectives, bits 111 pass and bits 101 do
    // not. A count of 0 is complete from the start.
    return std::popcount(quest.objectiveBits) >= quest.objectiveCount;
}

// This does not set the assigned flag; the caller must have set it for the refresh to list and
// save the quest as assigned.
void onQuestAssigned(QuestRecord& quest, bool quiet)
{
    refreshQuests(true);
    if (!quiet && quest.rewardKind != QuestRecord::kReward)
        callHud("Hud::questAssigned", quest.id, 0);
}

// The complete flag must be set before the call, as completeObjective does, or the refresh would
// still list the quest as active.
void onQuestCompleted(QuestRecord& completed, bool quiet)
{
    QuestRecord* quest = &completed;
    // A reward quest may complete "RWD_BeenThereDoneThat", which is then handled as if it
    // had been completed with its notice; it completes once, so this ends.
    while (quest) {
        refreshQuests(true);
        QVProfile& profile = gCommonState.workingProfile;
        // A finished quest does not stay the active one. The HUD title is cleared even when quiet,
        // which holds back only the completion notice.
        if (profile.activeQuest() == quest->id) {
            profile.setActiveQuest(-1);
            callHud("Hud::setActiveQuestTitle", -1, 1);
        }
        if (quest->rewardKind != QuestRecord::kReward) {
            if (!quiet)
                callHud("Hud::questCompleted", quest->id, 0);
            // Required and optional quests end here; only a reward can bring the bonus.
            return;
        }
        gCommonState.awardReward(quest->nameKey);
        QuestRecord* bonus = nullptr;
        // One less than the maximum leaves room for the bonus itself: with 30 rewards it falls due
        // at 29.
        if (gCommonState.countCompletedRewards() >= gCommonState.getMaxRewards() - 1) {
            bonus = getQuestRecord(findQuestByName(kQuestBeenThereDoneThat));
            if (bonus && bonus->complete)
                bonus = nullptr;
        }
        // Set before the next round, so that its refresh saves the bonus as complete and the test
        // above does not choose it again.
        if (bonus)
            bonus->complete = 1;
        quest = bonus;
        quiet = false;
    }
}
