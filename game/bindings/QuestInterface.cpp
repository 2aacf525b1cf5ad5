/*
 * Gives scripts access to the global quest table: single quests by name or id, the active,
 * completed and reward lists, the quests of a museum, and a reload of the table. callMethod picks
 * the work by method index, and the helpers above it check the script's arguments and write the
 * answers. Quests reach the script as instances pointing at the table's own records, so changes
 * made through them act on the table itself. The list methods share one pattern: check the array,
 * work out how many fit, place the records, then report the number through the count argument.
 */
#include "game/bindings/QuestInterface.h"

#include "Framework/String.h"
#include "game/Quests.h"
#include "game/bindings/QuestInstanceInterface.h"
#include "parser/PInt.h"
#include "parser/PString.h"
#include "parser/PSymbolTable.h"
#include "parser/PUserArray.h"
#include "parser/PVMCallBlock.h"

namespace {

using namespace PMethodTable;
using Q = QuestInterface;

// The arrays a script passes are typed by its own table; any value is taken and checked.
constexpr ParserType* const kText[] = {&gTypePString, &gTypeInvalid};
constexpr ParserType* const kInt[] = {&gTypePInt, &gTypeInvalid};
// The three types stand for the array, max and count. The count is an argument the call writes to,
// not a result, which is why the list methods have the result type kNone.
constexpr ParserType* const kList[] = {&gTypePVariable, &gTypePInt, &gTypePInt, &gTypeInvalid};
constexpr ParserType* const kMuseumList[] = {&gTypePInt, &gTypePVariable, &gTypePInt, &gTypePInt, &gTypeInvalid};
constexpr ParserType* kInstance = &gTypeQuestInstanceInterface;
constexpr ParserType* kNone = &gTypeInvalid;

constexpr PMethodEntry kMethods[] = {
    {"getQuest", method(Q::kGetQuest, kInstance, kText, kOne)},
    {"getQuestById", method(Q::kGetQuestById, kInstance, kInt, kOne)},
    {"getActiveQuests", method(Q::kGetActiveQuests, kNone, kList, kThree)},
    {"getActiveQuestCount", method(Q::kGetActiveQuestCount, &gTypePInt)},
    {"getCompletedQuests", method(Q::kGetCompletedQuests, kNone, kList, kThree)},
    {"getCompletedQuestCount", method(Q::kGetCompletedQuestCount, &gTypePInt)},
    {"getRewardsQuests", method(Q::kGetRewardsQuests, kNone, kList, kThree)},
    {"getQuestsForMuseum", method(Q::kGetQuestsForMuseum, kNone, kMuseumList, kFour)},
    {"getMuseumQuestCount", method(Q::kGetMuseumQuestCount, &gTypePInt, kInt, kOne)},
    {"resetQuests", method(Q::kResetQuests, kNone)},
    {"getParentMuseum", method(Q::kGetParentMuseum, &gTypePInt, kInt, kOne)},
};
// Ties the table to the enum: a method added to one without the other, or in a different position,
// stops the build.
static_assert(pvRowsRunInOrder(kMethods, Q::kGetQuest) && std::size(kMethods) == Q::kMethodEnd - Q::kGetQuest);

int intArg(const PVMCallBlock& call, int i, int fallback)
{
    const int32_t* value = call.argInt(i);
    return value ? *value : fallback;
}

// Guards the indexing of parentMuseum and museumQuestCount. A missing museum argument becomes -1
// and is refused here.
bool isMuseum(int museum)
{
    return museum >= 0 && museum < QuestTable::kMuseumCount;
}

// The writable destination of a quest list: an array of quest instances, or null.
PUserArrayVariable* questArray(const PVMCallBlock& call, int i)
{
    auto* array = call.argAs<PUserArrayVariable>(i);
    // Type objects are single globals, so comparing addresses is enough to tell the element type.
    if (!array || array->getScriptType()->getElementType() != &gTypeQuestInstanceInterface)
        return nullptr;
    return array;
}

// How many of `available` quests a call may write: max (all for 0 or less), at most
// kMaxListed, never more than the array's elements.
int listLimit(const PUserArrayVariable& array, int available, int max)
{
    // The smallest bound wins. With 300 available, max 0 and an array of 500 the limit is 256;
    // with 10 available, max 4 and an array of 3 it is 3.
    int limit = available;
    if (max > 0 && max < limit)
        limit = max;
    if (limit > QuestInterface::kMaxListed)
        limit = QuestInterface::kMaxListed;
    return limit < array.count() ? limit : array.count();
}

// Stores the record's address in the existing script element; an element of another type is left
// as it was.
void place(PUserArrayVariable& array, int i, QuestRecord* quest)
{
    if (auto* element = dynamic_cast<QuestInstanceInterface*>(array.element(i)))
        element->setRecord(quest);
}

// Writes through the argument itself, so the script's own variable changes. An argument that is
// missing or holds no integer is skipped.
void setCount(const PVMCallBlock& call, int i, int count)
{
    if (PVariable* out = call.arg(i)) {
        if (int32_t* value = out->intValue())
            *value = count;
    }
}

// getActiveQuests, getCompletedQuests, getRewardsQuests: (array, max, count).
void copyList(const PVMCallBlock& call, const PtrArray& list)
{
    // Stays 0 when the array is refused, and is still reported below, so the script's count never
    // keeps an old value. Elements from this number onwards keep what they held before.
    int written = 0;
    if (PUserArrayVariable* array = questArray(call, 0)) {
        written = listLimit(*array, list.count, intArg(call, 1, 0));
        for (int i = 0; i < written; ++i)
            place(*array, i, list.at<QuestRecord>(i));
    }
    setCount(call, 2, written);
}

// getQuestsForMuseum: (museum, array, max, count). The non-reward quests whose mask has the
// bit of the museum's parent, in table order; after each non-reward quest the walk stops
// once the number found equals max, so max 0 stops at the first one that does not match.
void copyMuseumQuests(const PVMCallBlock& call)
{
    const QuestTable& table = gQuestTable;
    const int museum = intArg(call, 0, -1);
    PUserArrayVariable* array = questArray(call, 1);
    const int max = intArg(call, 2, 0);
    int found = 0;
    if (array && isMuseum(museum)) {
        const int parent = table.parentMuseum[museum];
        // The number of matches is unknown before the walk, so the table's capacity stands in for
        // it. The script's max is left out here, as the loop applies it separately; an empty array
        // gives room 0 and the loop does not start.
        const int room = listLimit(*array, QuestTable::kMaxQuests, 0);
        for (int k = 0; k < table.questCount && found < room; ++k) {
            // Taken from gQuestTable and not from the const reference above, because place needs a
            // record that scripts can change.
            QuestRecord& quest = gQuestTable.quests[k];
            if (quest.rewardKind == QuestRecord::kReward)
                continue;
            if ((quest.museumMask >> parent) & 1u)
                place(*array, found++, &quest);
            // With max 2 and matches at quests 1, 4 and 7, the walk ends after quest 4 and reports
            // 2. A negative max never equals found, so only the room and the end of the table stop
            // the walk.
            if (found == max)
                break;
        }
    }
    setCount(call, 3, found);
}

// A null record still sets the result, making it an invalid instance that the script can test with
// isValid.
void setResultQuest(const PVMCallBlock& call, QuestRecord* quest)
{
    if (auto* result = call.resultAs<QuestInstanceInterface>())
        result->setRecord(quest);
}

} // namespace

constinit TypeQuestInterface gTypeQuestInterface{"Quest", &gTypePVariable, kMethods, 4, "gQuest"};

ParserType* QuestInterface::getScriptType() const
{
    return &gTypeQuestInterface;
}

void QuestInterface::callMethod(int index, PVMContext& context)
{
    if (index < kGetQuest || index >= kMethodEnd) {
        PVariable::callMethod(index, context);
        return;
    }
    PVMCallBlock call(context);
    const QuestTable& table = gQuestTable;
    switch (index) {
    case kGetQuest: {
        const char* key = call.argText(0);
        // A call without a text skips the lookup and returns an invalid instance.
        setResultQuest(call, key ? getQuestRecord(findQuestByName(key)) : nullptr);
        break;
    }
    case kGetQuestById:
        setResultQuest(call, getQuestRecord(intArg(call, 0, -1)));
        break;
    case kGetActiveQuests:
        copyList(call, table.activeQuests);
        break;
    case kGetActiveQuestCount:
        // This is the full length of the list, without the cap of kMaxListed, so it can be larger
        // than the count one getActiveQuests call reports.
        call.setResultInt(table.activeQuests.count);
        break;
    case kGetCompletedQuests:
        copyList(call, table.completedQuests);
        break;
    case kGetCompletedQuestCount:
        call.setResultInt(table.completedQuests.count);
        break;
    case kGetRewardsQuests:
        copyList(call, table.rewardQuests);
        break;
    case kGetQuestsForMuseum:
        copyMuseumQuests(call);
        break;
    case kGetMuseumQuestCount: {
        const int museum = intArg(call, 0, -1);
        call.setResultInt(isMuseum(museum) ? table.museumQuestCount[museum] : 0);
        break;
    }
    case kResetQuests:
        initQuests();
        break;
    case kGetParentMuseum: {
        const int museum = intArg(call, 0, -1);
        // 0 is also a valid museum number, so the result alone does not tell a refused argument
        // from a parent numbered 0.
        call.setResultInt(isMuseum(museum) ? table.parentMuseum[museum] : 0);
        break;
    }
    default:
        break;
    }
    call.finish();
}

void registerQuestTypes(PSymbolTable& table)
{
    table.addType(&gTypeQuestInterface);
    table.addType(&gTypeQuestInstanceInterface);
}
