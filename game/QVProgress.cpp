// The game state's progress operations on the working profile: token points, rewards,
// collectibles, audio tours, the per-level counts and the bit sets scripts read by number.
#include "game/QVCommonState.h"

#include "Framework/PropertyBook.h"
#include "Framework/String.h"
#include "game/HudMessage.h"
#include "game/Quests.h"
#include "gui/GuiManager.h"

#include <algorithm>
#include <bit>
#include <initializer_list>
#include <cstdlib>
#include <cstring>

namespace {

// The profile comes from the global game state, not from this, so the methods below act on that
// one profile whichever object they are called on.
QVProfile& profile()
{
    return gCommonState.workingProfile;
}

// Each level-select entry i (0 to 10) holds the numbers T(i) to T(i + 1) - 1.
constexpr int kPennyRanges[12] = {0, 1, 2, 3, 4, 5, 5, 6, 7, 8, 8, 9};
// Equal neighbours make an empty entry: T(5) and T(6) are both 20, so entry 5 holds no quarters,
// while entry 6 holds 20 to 23.
constexpr int kQuarterRanges[12] = {0, 4, 8, 12, 16, 20, 20, 24, 28, 32, 32, 36};
// Numbering starts at 1 here, in step with setRepairableObject, which ignores number 0. Entry 2 is
// empty (4 to 4) and entry 8 holds the twenty numbers 27 to 46.
constexpr int kRepairableRanges[12] = {1, 3, 4, 4, 5, 6, 7, 8, 27, 47, 47, 48};
constexpr int kAudioTourRanges[12] = {0, 8, 9, 10, 15, 26, 32, 33, 42, 46, 46, 46};
constexpr int kRangedEntries = 11;

// Sizes of the bit sets in bits.
constexpr int kGalleryBits = 48 * 8;
constexpr int kRepairableBits = 40 * 8;
constexpr int kAudioTourBits = 64;
constexpr int kQuarterBits = 64;
constexpr int kPennyBits = 32;
constexpr int kPlainBits = 64;
constexpr int kVideoBits = 12 * 8;
constexpr int kPickupBits = 32;
constexpr int kTriviaBits = 40 * 8;
constexpr int kWordBits = 32;

// With collectedOnly off the result is the width of the range and the profile is not read; with it
// on, the bits in the range are tested one by one. For quarters, entry 2 spans 8 to 11: the total
// is 12 - 8 = 4, and with bits 8 and 11 set the collected count is 2.
int countRange(const int (&ranges)[12], int levelSelect, bool collectedOnly, uint32_t field, int bits)
{
    // This also takes the -1 of a level with no entry, and it keeps levelSelect + 1 within the
    // twelve values.
    if (levelSelect < 0 || levelSelect >= kRangedEntries)
        return 0;
    if (!collectedOnly)
        return ranges[levelSelect + 1] - ranges[levelSelect];
    int count = 0;
    for (int k = ranges[levelSelect]; k < ranges[levelSelect + 1]; ++k)
        count += profile().bit(field, bits, k) ? 1 : 0;
    return count;
}

// The current level's level-select entry, -1.
int currentLevelSelect()
{
    return gCommonState.getMappedLevelSelect(gCommonState.getCurrentLevelIndex());
}

// The item kind's message, formatted with its arguments, through the HUD.
void showItemMessage(int kind, std::initializer_list<int> counts)
{
    const char* format = localizedText(gCommonState.itemTable[kind]);
    if (!format)
        return;
    // There is room for two arguments and the loop does not check, so counts may hold two values
    // at most.
    PFormatArgument arguments[2];
    int count = 0;
    for (int value : counts) {
        arguments[count].kind = PFormatArgument::kInt;
        arguments[count].i = value;
        ++count;
    }
    char text[128];
    showHudMessage(formatLocalized(text, sizeof text, format, {arguments, size_t(count)}));
}

QuestRecord* questOfKind(int kind)
{
    // An empty name means the kind has no quest. The pointer is read without a null test, so
    // getCollectibleQuest has to return a string.
    const char* name = gCommonState.getCollectibleQuest(kind);
    return *name ? getQuestRecord(findQuestByName(name)) : nullptr;
}

// Every non-empty row of the reward table names an existing, complete quest.
bool allRewardsComplete()
{
    for (int kind = 0; kind < QVCommonState::kItemKindCount; ++kind) {
        if (!gCommonState.rewardTable[kind][0])
            continue;
        const QuestRecord* quest = questOfKind(kind);
        if (!quest || !quest->complete)
            return false;
    }
    return true;
}

// Adds in unsigned arithmetic, where overflow wraps round and is not undefined as it is for signed
// int. A negative n still subtracts: 5 + uint32_t(-3) wraps to 2.
void addTo(uint32_t offset, int n)
{
    profile().setInteger(offset, int32_t(uint32_t(profile().integer(offset)) + uint32_t(n)));
}

} // namespace

// ---- Token points ----------------------------------------------------------------------

void QVCommonState::awardTokenPoints(int n, bool message)
{
    if (n < 0)
        return;
    // Both totals rise together, but spendTokenPoints lowers just the first, so the lifetime total
    // keeps what has been spent.
    addTo(QVProfile::kTokenPoints, n);
    addTo(QVProfile::kLifetimeTokenPoints, n);
    const char* format = message ? localizedText("TokenPoints") : nullptr;
    if (!format)
        return;
    const PFormatArgument argument{PFormatArgument::kInt, {.i = n}};
    char text[128];
    showHudMessage(formatLocalized(text, sizeof text, format, {&argument, 1}));
}

void QVCommonState::spendTokenPoints(int n)
{
    if (n >= 0)
        addTo(QVProfile::kTokenPoints, -n);
}

// Lowers the inventory count and leaves the collected bits alone, so a spent quarter still counts
// as collected and picking it up again adds nothing.
void QVCommonState::spendQuarters(int n)
{
    if (n >= 0)
        addTo(QVProfile::kQuartersInInventory, -n);
}

void QVCommonState::spendPennies(int n)
{
    if (n >= 0)
        addTo(QVProfile::kPenniesInInventory, -n);
}

// ---- Rewards --------------------------------------------------------------------------

const PropertySet* QVCommonState::rewardsSet() const
{
    const PropertyBook* book = asPropertyBook(commonProperties);
    return book ? book->findSet("Rewards") : nullptr;
}

// Pays out the reward row named after the quest. It neither tests nor changes the quest's
// completion, so a second call pays again.
void QVCommonState::awardReward(const char* questName)
{
    const PropertySet* rewards = rewardsSet();
    const PropertyEntry* entry = rewards && questName ? rewards->find(questName) : nullptr;
    const PropertySet* reward = entry ? entry->getSet() : nullptr;
    // -1 stands for no row or no Token value and adds nothing, while a Token of 0 still passes the
    // test below.
    const int points = reward ? reward->getIntProp("Token", -1) : -1;
    if (points >= 0) {
        addTo(QVProfile::kTokenPoints, points);
        addTo(QVProfile::kLifetimeTokenPoints, points);
    }
    if (const char* format = localizedText("RewardComplete")) {
        const char* title = localizedText(questName);
        const PFormatArgument arguments[2] = {{PFormatArgument::kText, {.text = title ? title : ""}},
                                              {PFormatArgument::kInt, {.i = points}}};
        char text[200];
        showHudMessage(formatLocalized(text, sizeof text, format, arguments));
    }
    if (gGuiMgr)
        gGuiMgr->vCallScriptV("Hud::updatePresenceProgress");
}

int QVCommonState::countCompletedRewards() const
{
    const PropertySet* rewards = rewardsSet();
    if (!rewards)
        return 0;
    int completed = 0;
    for (int i = 0; i < rewards->getNumEntries(); ++i) {
        const char* name = rewards->getEntry(i)->getName();
        const QuestRecord* quest = name ? getQuestRecord(findQuestByName(name)) : nullptr;
        if (quest && quest->complete)
            ++completed;
    }
    return completed;
}

int QVCommonState::getMaxRewards() const
{
    const PropertySet* rewards = rewardsSet();
    // Without the table, countCompletedRewards gives 0 and this gives 1, so the pair reads 0 of 1.
    // A table with no rows gives 0 here.
    return rewards ? rewards->getNumEntries() : 1;
}

// ---- Collectibles ---------------------------------------------------------------------

bool QVCommonState::isCollected(int kind, int number) const
{
    if (kind == kItemQuarter && number < kQuarterCount)
        return profile().bit(QVProfile::kQuarters, kQuarterBits, number);
    if (kind == kItemPenny && number < kPennyCount)
        return profile().bit(QVProfile::kPennies, kPennyBits, number);
    if (kind == kItemPlain && number < kPlainItemCount)
        return profile().bit(QVProfile::kKind11Items, kPlainBits, number);
    const QuestRecord* quest = questOfKind(kind);
    // The objective bits fill one 32-bit word. The range test comes first because a shift by a
    // negative number, or by 32 or more, is undefined.
    return quest && number >= 0 && number < kWordBits && (quest->objectiveBits >> number & 1u) != 0;
}

void QVCommonState::collect(int kind, int number)
{
    if (kind == kItemQuarter || kind == kItemPenny) {
        const bool quarter = kind == kItemQuarter;
        const uint32_t field = quarter ? QVProfile::kQuarters : QVProfile::kPennies;
        const int bits = quarter ? kQuarterBits : kPennyBits;
        // The inventory grows only when the bit goes from clear to set, so collecting the same
        // number twice does not add two.
        if (number >= 0 && number < (quarter ? kQuarterCount : kPennyCount) && !profile().bit(field, bits, number)) {
            profile().setBit(field, bits, number, true);
            addTo(quarter ? QVProfile::kQuartersInInventory : QVProfile::kPenniesInInventory, 1);
        }
        // Read after the bit is set, so the new item is included. The count covers the current
        // level's entry alone: with entry 2 current and quarters 8 and 9 held, collecting 10 shows
        // 3.
        const int count = quarter ? getNumQuarters(currentLevelSelect(), true) : getNumPennies(currentLevelSelect(), true);
        showItemMessage(kind, {count});
        return;
    }
    if (kind == kItemPlain) {
        // A number at or past kPlainItemCount is replaced with -1, so that number's own bit is not
        // set even where the 64-bit field has room for it.
        profile().setBit(QVProfile::kKind11Items, kPlainBits, number < kPlainItemCount ? number : -1, true);
        return;
    }
    if (kind == kItemNone) {
        showHudMessage("Missing Item Type");
        return;
    }
    QuestRecord* quest = questOfKind(kind);
    if (!quest)
        return;
    completeObjective(*quest, number);
    if (quest->complete && allRewardsComplete()) {
        QuestRecord* all = getQuestRecord(findQuestByName("RWD_WhosGotItAll"));
        // The flag is tested and set before onQuestCompleted runs, so collecting again later does
        // not complete this quest a second time.
        if (all && !all->complete) {
            all->complete = 1;
            onQuestCompleted(*all, false);
        }
    }
    const int objects = std::min(quest->objectiveCount, kWordBits);
    // Keeps the bits of real objectives: with 5 objectives the mask is (1 << 5) - 1 = 31. A shift
    // by 32 is undefined, so 32 or more takes the full mask.
    const uint32_t mask = objects >= kWordBits ? 0xFFFFFFFFu : (1u << objects) - 1u;
    showItemMessage(kind, {std::popcount(quest->objectiveBits & mask), quest->objectiveCount});
}

// Does what collect does for quarters, but without a message. It accepts the whole field, 0 to 63,
// where collect stops at kQuarterCount.
void QVCommonState::collectQuarter(int number)
{
    if (number >= 0 && number < kQuarterBits && !profile().bit(QVProfile::kQuarters, kQuarterBits, number)) {
        profile().setBit(QVProfile::kQuarters, kQuarterBits, number, true);
        addTo(QVProfile::kQuartersInInventory, 1);
    }
}

void QVCommonState::collectPenny(int number)
{
    // The number is folded into 0 to 31 and not refused, so 33 means penny 1 and no range test is
    // needed.
    const int bit = number & 31;
    if (!profile().bit(QVProfile::kPennies, kPennyBits, bit)) {
        profile().setBit(QVProfile::kPennies, kPennyBits, bit, true);
        addTo(QVProfile::kPenniesInInventory, 1);
    }
}

bool QVCommonState::isQuarterCollected(int number) const
{
    return profile().bit(QVProfile::kQuarters, kQuarterBits, number);
}

bool QVCommonState::isPennyCollected(int number) const
{
    return profile().bit(QVProfile::kPennies, kPennyBits, number);
}

// Asking changes the answer: the first call for a number from 0 to 31 records it and returns true,
// and later calls return false while the bit stays set. Call it once per pickup and keep the
// result.
bool QVCommonState::isFirstTimePickup(int number)
{
    if (number < 0 || number >= kPickupBits || profile().bit(QVProfile::kFirstPickups, kPickupBits, number))
        return false;
    profile().setBit(QVProfile::kFirstPickups, kPickupBits, number, true);
    return true;
}

void QVCommonState::collectAudioTour(int number)
{
    profile().setBit(QVProfile::kAudioTours, kAudioTourBits, number, true);
    const PropertyBook* book = asPropertyBook(commonProperties);
    const PropertySet* gallery = book ? book->findSet("GalleryItems") : nullptr;
    const PropertySet* tours = gallery ? gallery->getPropertySet("AudioTours") : nullptr;
    // The tour's number gives its gallery name, and the loop looks for the AudioTours entry whose
    // Name is equal. An empty name skips the search; the tour's own bit is set by then.
    const char* wanted = getGalleryName(number);
    for (int i = 0; tours && *wanted && i < tours->getNumEntries(); ++i) {
        const PropertySet* tour = tours->getPropertySetByIndex(i);
        const char* name = tour ? tour->getStringProp("Name", nullptr) : nullptr;
        if (!name || std::strcmp(name, wanted) != 0)
            continue;
        const char* index = tour->getName();
        char* end = nullptr;
        // The entry's own name is the gallery number in decimal. The whole text must parse: "12"
        // gives 12, while "12a" leaves end on the a and unlocks nothing.
        const long n = index ? std::strtol(index, &end, 10) : -1;
        // Clamped before the cast to int, because a long too large for int could otherwise turn
        // into a valid number. -1 and 384 both lie just outside bits 0 to 383.
        if (index && end != index && *end == '\0')
            setGalleryItemUnlocked(int(std::clamp(n, -1L, long(kGalleryBits))), true);
        break;
    }
    if (const char* text = localizedText("UnlockedAudioTour")) {
        char message[200];
        showHudMessage(copyString(message, sizeof message, text));
    }
}

// ---- Counts in a level-select entry ---------------------------------------------------

int QVCommonState::getNumPennies(int levelSelect, bool collectedOnly) const
{
    return countRange(kPennyRanges, levelSelect, collectedOnly, QVProfile::kPennies, kPennyBits);
}

int QVCommonState::getNumQuarters(int levelSelect, bool collectedOnly) const
{
    return countRange(kQuarterRanges, levelSelect, collectedOnly, QVProfile::kQuarters, kQuarterBits);
}

int QVCommonState::getNumAudioTours(int levelSelect, bool collectedOnly) const
{
    return countRange(kAudioTourRanges, levelSelect, collectedOnly, QVProfile::kAudioTours, kAudioTourBits);
}

int QVCommonState::getNumRepairableObjects(int levelSelect, bool collectedOnly) const
{
    return countRange(kRepairableRanges, levelSelect, collectedOnly, QVProfile::kRepairedObjects, kRepairableBits);
}

// ---- Bit sets by number ---------------------------------------------------------------

bool QVCommonState::isGalleryItemUnlocked(int n) const
{
    return profile().bit(QVProfile::kGalleryItems, kGalleryBits, n);
}

void QVCommonState::setGalleryItemUnlocked(int n, bool on)
{
    profile().setBit(QVProfile::kGalleryItems, kGalleryBits, n, on);
}

bool QVCommonState::isRepairableObjectFixed(int n) const
{
    return profile().bit(QVProfile::kRepairedObjects, kRepairableBits, n);
}

void QVCommonState::setRepairableObject(int n, bool fixed)
{
    if (n != 0)
        profile().setBit(QVProfile::kRepairedObjects, kRepairableBits, n, fixed);
}

bool QVCommonState::isNIVideoWatched(int n) const
{
    return profile().bit(QVProfile::kVideosWatched, kVideoBits, n);
}

void QVCommonState::setNIVideoWatched(int n, bool on)
{
    profile().setBit(QVProfile::kVideosWatched, kVideoBits, n, on);
}

bool QVCommonState::isTriviaQuestionComplete(int n) const
{
    return profile().bit(QVProfile::kTriviaCompleted, kTriviaBits, n);
}

void QVCommonState::setTriviaQuestionComplete(int n, bool on)
{
    profile().setBit(QVProfile::kTriviaCompleted, kTriviaBits, n, on);
}

bool QVCommonState::isTriviaQuestionAskedThisRound(int n) const
{
    return profile().bit(QVProfile::kTriviaAsked, kTriviaBits, n);
}

void QVCommonState::setTriviaQuestionAskedThisRound(int n, bool on)
{
    profile().setBit(QVProfile::kTriviaAsked, kTriviaBits, n, on);
}

// Clears 320 / 8 = 40 bytes of asked flags. The completed flags are a separate field and stay as
// they are.
void QVCommonState::resetTriviaQuestionsAskedThisRound()
{
    std::memset(profile().bytes() + QVProfile::kTriviaAsked, 0, kTriviaBits / 8);
}

bool QVCommonState::isMuseumRevealed(int level) const
{
    return profile().bit(QVProfile::kMuseumsRevealed, kWordBits, level);
}

void QVCommonState::setMuseumRevealed(int level, bool on)
{
    profile().setBit(QVProfile::kMuseumsRevealed, kWordBits, level, on);
}

bool QVCommonState::isMuseumCompleted(int level) const
{
    return profile().bit(QVProfile::kMuseumsCompleted, kWordBits, level);
}

void QVCommonState::completeMuseum(int level)
{
    profile().setBit(QVProfile::kMuseumsCompleted, kWordBits, level, true);
}

bool QVCommonState::isIngotCollected(int ingot) const
{
    return profile().bit(QVProfile::kIngots, kWordBits, ingot);
}

void QVCommonState::collectIngot(int ingot)
{
    profile().setBit(QVProfile::kIngots, kWordBits, ingot, true);
}

void QVCommonState::clearCollectedIngots()
{
    profile().setWord(QVProfile::kIngots, 0);
}

// Walks up from ingot 1 and stops at the first gap, so with 1, 2 and 4 held the result is 2.
// Without ingot 1 it is 0.
int QVCommonState::getLastIngotReceived() const
{
    int last = 0;
    while (last + 1 < kIngotCount && isIngotCollected(last + 1))
        ++last;
    return last;
}

// Each game has one 32-bit word with a bit per configuration, so game 3 starts 12 bytes in. The
// game is checked first because an index outside the table would read bytes beyond it.
bool QVCommonState::checkMinigameConfigCompleted(int game, int config) const
{
    return game >= 0 && game < QVProfile::kMinigameCount
        && profile().bit(QVProfile::kMinigameConfigs + 4 * uint32_t(game), kWordBits, config);
}

void QVCommonState::setMinigameConfigCompleted(int game, int config)
{
    if (game >= 0 && game < QVProfile::kMinigameCount)
        profile().setBit(QVProfile::kMinigameConfigs + 4 * uint32_t(game), kWordBits, config, true);
}

bool QVCommonState::checkMinigameBonusCollected(int game) const
{
    return game >= 0 && game < QVProfile::kMinigameBonusCount
        && profile().byte(QVProfile::kMinigameBonus + uint32_t(game)) != 0;
}

void QVCommonState::setMinigameBonusCollected(int game)
{
    if (game >= 0 && game < QVProfile::kMinigameBonusCount)
        profile().setByte(QVProfile::kMinigameBonus + uint32_t(game), 1);
}
