/*
 * Lets scripts read and change one quest: the method table gives the script-side names and
 * signatures, and callMethod turns a method index into work on the quest record the instance
 * points at. Calls that change the quest are handled directly in callMethod's switch, while the
 * queries go through textResult and intResult, which only read. Since an instance holds a pointer
 * and no copy of the quest, a change made through one instance shows in the others that refer to
 * the same record.
 */
#include "game/bindings/QuestInstanceInterface.h"

#include "game/Quests.h"
#include "parser/PInt.h"
#include "parser/PString.h"
#include "parser/PVMCallBlock.h"

#include <bit>

namespace {

using namespace PMethodTable;
using Q = QuestInstanceInterface;

// gTypeInvalid closes an argument list, and the count given beside the list in a row covers the
// types before it. Used as a result type, it marks a method that returns nothing.
constexpr ParserType* const kInt[] = {&gTypePInt, &gTypeInvalid};
constexpr ParserType* kNone = &gTypeInvalid;
constexpr ParserType* kIntResult = &gTypePInt;
constexpr ParserType* kText = &gTypePString;

constexpr PMethodEntry kMethods[] = {
    {"isValid", method(Q::kIsValid, kIntResult)},
    {"setAssigned", method(Q::kSetAssigned, kNone)},
    {"setAssignedQuietly", method(Q::kSetAssignedQuietly, kNone)},
    {"isAssigned", method(Q::kIsAssigned, kIntResult)},
    {"setComplete", method(Q::kSetComplete, kNone)},
    {"setCompleteQuietly", method(Q::kSetCompleteQuietly, kNone)},
    {"isComplete", method(Q::kIsComplete, kIntResult)},
    {"isActive", method(Q::kIsActive, kIntResult)},
    {"isObjectiveComplete", method(Q::kIsObjectiveComplete, kIntResult, kInt, kOne)},
    {"completeObjective", method(Q::kCompleteObjective, kIntResult, kInt, kOne)},
    {"areObjectivesComplete", method(Q::kAreObjectivesComplete, kIntResult)},
    {"getNumObjectivesComplete", method(Q::kGetNumObjectivesComplete, kIntResult)},
    {"getNumObjectives", method(Q::kGetNumObjectives, kIntResult)},
    {"getId", method(Q::kGetId, kIntResult)},
    {"getParentId", method(Q::kGetParentId, kIntResult)},
    {"getTitle", method(Q::kGetTitle, kText)},
    {"getDescription", method(Q::kGetDescription, kText)},
    {"getMuseumId", method(Q::kGetMuseumId, kIntResult)},
    {"isMuseumAssociated", method(Q::kIsMuseumAssociated, kIntResult, kInt, kOne)},
    {"getSpecificLevel", method(Q::kGetSpecificLevel, kIntResult)},
    {"getLocationId", method(Q::kGetLocationId, kIntResult)},
    {"getType", method(Q::kGetType, kIntResult)},
    {"getAssignedEffectName", method(Q::kGetAssignedEffectName, kText)},
    {"getCompletedEffectName", method(Q::kGetCompletedEffectName, kText)},
    {"isRequired", method(Q::kIsRequired, kIntResult)},
    {"checkReward", method(Q::kCheckReward, kIntResult)},
    {"reset", method(Q::kReset, kNone)},
};
// The build stops unless the rows match the enumerators from kIsValid up to kMethodEnd in number
// and order, so a new method needs its row at the same position as its enumerator.
static_assert(pvRowsRunInOrder(kMethods, Q::kIsValid) && std::size(kMethods) == Q::kMethodEnd - Q::kIsValid);

// The range test must come before the shift, because shifting by a negative amount or by the full
// width is undefined. With objectiveBits 0b101, objective 2 gives true, while 1 and -1 give false.
bool hasObjective(const QuestRecord& quest, int objective)
{
    return objective >= 0 && objective < QuestTable::kMaxObjectives && ((quest.objectiveBits >> objective) & 1u);
}

// Done objectives among the quest's own (at most 32).
int objectivesDone(const QuestRecord& quest)
{
    if (quest.objectiveCount <= 0)
        return 0;
    // A full set needs its own branch, as 1u << 32 is undefined. Otherwise the mask drops bits
    // past the quest's own objectives: objectiveCount 3 gives 0b111, so objectiveBits 0b1101
    // counts as 2.
    const uint32_t own = quest.objectiveCount >= QuestTable::kMaxObjectives
                             ? ~0u
                             : (1u << quest.objectiveCount) - 1u;
    return std::popcount(quest.objectiveBits & own);
}

bool isMuseumAssociated(const QuestRecord& quest, int museum)
{
    return museum >= 0 && museum < QuestTable::kMuseumCount && ((quest.museumMask >> museum) & 1u);
}

// The queries pass -1 as the fallback, so a call without a usable integer fails their range tests
// and answers 0.
int intArg(const PVMCallBlock& call, int i, int fallback)
{
    const int32_t* value = call.argInt(i);
    return value ? *value : fallback;
}

// The text results; an invalid instance gives "".
const char* textResult(const QuestRecord* quest, int index)
{
    if (!quest)
        return "";
    const char* text = index == Q::kGetDescription ? quest->description : quest->title;
    // A record without a text also gives "", so the caller never hands a null pointer to
    // setResultText.
    return text ? text : "";
}

// The int results; an invalid instance gives 0.
int32_t intResult(const QuestRecord& quest, int index, const PVMCallBlock& call)
{
    switch (index) {
    case Q::kIsValid:
        return 1;
    case Q::kIsAssigned:
        return quest.assigned;
    case Q::kIsComplete:
        return quest.complete;
    case Q::kIsActive:
        // A quest that is both assigned and complete is no longer active, and one completed
        // without being assigned never counts as active.
        return quest.assigned && !quest.complete;
    case Q::kIsObjectiveComplete:
        return hasObjective(quest, intArg(call, 0, -1));
    case Q::kAreObjectivesComplete:
        return areObjectivesComplete(quest);
    case Q::kGetNumObjectivesComplete:
        return objectivesDone(quest);
    case Q::kGetNumObjectives:
        return quest.objectiveCount;
    case Q::kGetId:
        return quest.id;
    case Q::kGetParentId:
        return quest.parent;
    case Q::kGetMuseumId:
        return quest.museum;
    case Q::kIsMuseumAssociated:
        return isMuseumAssociated(quest, intArg(call, 0, -1));
    case Q::kGetSpecificLevel:
        return quest.specificLevel;
    case Q::kGetLocationId:
        return quest.locationId;
    case Q::kGetType:
        return quest.type;
    case Q::kIsRequired:
        return quest.rewardKind == QuestRecord::kRequired;
    case Q::kCheckReward:
        return quest.rewardKind;
    default:
        return 0;
    }
}

} // namespace

// constinit makes the compiler insist on constant initialization, so the type object is ready
// before any dynamic initializer runs.
constinit TypeQuestInstanceInterface gTypeQuestInstanceInterface{"QuestInstanceInterface", &gTypePVariable, kMethods,
                                                                 8};

ParserType* QuestInstanceInterface::getScriptType() const
{
    return &gTypeQuestInstanceInterface;
}

void QuestInstanceInterface::copyFrom(const PVariable& other)
{
    // The pointer form of dynamic_cast yields null for another type instead of throwing, and that
    // null is what makes this instance invalid.
    const auto* source = dynamic_cast<const QuestInstanceInterface*>(&other);
    record_ = source ? source->record_ : nullptr;
}

void QuestInstanceInterface::callMethod(int index, PVMContext& context)
{
    // Indices outside this type's range go to the base class before a call block is built over the
    // context.
    if (index < kIsValid || index >= kMethodEnd) {
        PVariable::callMethod(index, context);
        return;
    }
    PVMCallBlock call(context);
    QuestRecord* const quest = record_;
    switch (index) {
    case kSetAssigned:
        // There is no test for an earlier assignment, so each call on a valid instance runs
        // onQuestAssigned again.
        if (quest) {
            quest->assigned = 1;
            onQuestAssigned(*quest, false);
        }
        break;
    case kSetAssignedQuietly:
        if (quest) {
            quest->assigned = 1;
            refreshQuests(true);
        }
        break;
    case kSetComplete:
        // The test of complete keeps a repeated call from running onQuestCompleted twice. The flag
        // is set before the call, so the handler already finds the quest complete.
        if (quest && !quest->complete) {
            quest->complete = 1;
            onQuestCompleted(*quest, false);
        }
        break;
    case kSetCompleteQuietly:
        // Unlike setComplete, this runs onQuestCompleted even if the quest was complete before;
        // the true argument is the other difference.
        if (quest) {
            quest->complete = 1;
            onQuestCompleted(*quest, true);
        }
        break;
    case kCompleteObjective:
        call.setResultInt(quest && completeObjective(*quest, intArg(call, 0, -1)) ? 1 : 0);
        break;
    case kReset:
        if (quest) {
            quest->assigned = 0;
            // With complete cleared, a later setComplete passes its test and runs onQuestCompleted
            // again.
            quest->complete = 0;
            quest->objectiveBits = 0;
        }
        break;
    case kGetTitle:
    case kGetDescription:
    case kGetAssignedEffectName:
    case kGetCompletedEffectName:
        call.setResultText(textResult(quest, index));
        break;
    default:
        // isValid arrives here too: a null record gives 0 without entering intResult, and a real
        // one gets 1 from its case there.
        call.setResultInt(quest ? intResult(*quest, index, call) : 0);
        break;
    }
    call.finish();
}
