// Feeds arbitrary bytes to the quest table as its quest data book, over a fixed string
// table and level table: loads it, assigns and completes every quest, sets objectives in
// and out of range, refreshes, and calls every list method of "gQuest" with several maxima
// and museums. Every write the table makes to the working profile stays inside its story
// and reward blocks: the target stops at once when any other profile byte changes.
#include "Framework/LocalizerTable.h"
#include "game/QVCommonState.h"
#include "game/Quests.h"
#include "game/bindings/QuestInstanceInterface.h"
#include "game/bindings/QuestInterface.h"
#include "parser/PInt.h"
#include "parser/PInvoke.h"
#include "parser/PScript.h"
#include "parser/PSymbol.h"
#include "parser/PSymbolTable.h"
#include "parser/PUserArray.h"
#include "tests/support/QuestDataWriter.h"
#include "fuzz/FuzzBook.h"
#include "fuzz/FuzzReach.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

struct Setup {
    // Fills the global level table and builds the string table, script types and array type that
    // stay the same for every input.
    Setup()
    {
        for (int row = 0; row < QVCommonState::kLevelCount; ++row)
            copyString(gCommonState.levelTable[row], QVCommonState::kLevelNameSize,
                       testsupport::questLevelName(row).c_str());
        // The image is kept in a member because constructInPlace receives a pointer to its bytes,
        // so they must live as long as strings does.
        stringImage = testsupport::questFixtureStrings();
        strings.set(LocalizerTable::constructInPlace(stringImage.data(), static_cast<uint32_t>(stringImage.size())));
        script.table().linkBuiltIns();
        registerQuestTypes(script.table());
        PTypeSymbol* type = gTypeQuestInstanceInterface.makeArrayType(&script.table(), 0, nullptr);
        arrayType = type ? dynamic_cast<PUserArrayType*>(type->type()) : nullptr;
    }

    testsupport::Bytes stringImage;
    ResourceRef strings;
    PScript script;
    PUserArrayType* arrayType = nullptr;
};

Setup& setup()
{
    // Built on the first call and never deleted, so later inputs share it and no destructor runs
    // at exit.
    static Setup* s = new Setup();
    return *s;
}

// Ranges are half-open and each quest word takes four bytes. Besides the two blocks, the four
// bytes at kActiveQuest may change too.
bool isBlockByte(uint32_t offset)
{
    const uint32_t rewardEnd = QVProfile::kRewardQuestWords + 4 * QVProfile::kRewardQuestCapacity;
    const uint32_t storyEnd = QVProfile::kStoryQuestWords + 4 * QVProfile::kStoryQuestCapacity;
    return (offset >= QVProfile::kRewardQuestWords && offset < rewardEnd) ||
           (offset >= QVProfile::kStoryQuestWords && offset < storyEnd) ||
           (offset >= QVProfile::kActiveQuest && offset < QVProfile::kActiveQuest + 4);
}

// Compares only the bytes outside the permitted ranges; what is written inside them is not judged.
// before must hold at least kSize bytes.
void checkProfile(const std::vector<uint8_t>& before)
{
    const uint8_t* bytes = gCommonState.workingProfile.bytes();
    for (uint32_t i = 0; i < QVProfile::kSize; ++i) {
        if (!isBlockByte(i) && bytes[i] != before[i])
            std::abort();
    }
}

void callLists(Setup& s, PUserArrayVariable& array)
{
    QuestInterface quests;
    PVMContext& context = s.script.context();
    for (int max : {-1, 0, 1, 3, 300}) {
        // count starts at -1, which the check below rejects, so the first call for each max must
        // store a count.
        PInt limit(max), count(-1);
        for (int method : {QuestInterface::kGetActiveQuests, QuestInterface::kGetCompletedQuests,
                           QuestInterface::kGetRewardsQuests}) {
            PVariable* arguments[] = {&array, &limit, &count};
            pvCallMethod(&quests, method, context, nullptr, 3, arguments);
            // The bound is the array's size after the call, so a max of 300 cannot excuse a count
            // beyond the elements present.
            if (count.value < 0 || count.value > array.count())
                std::abort();
        }
        for (int museum : {-1, 0, 2, 5, 20, 21}) {
            PInt m(museum);
            PVariable* arguments[] = {&m, &array, &limit, &count};
            pvCallMethod(&quests, QuestInterface::kGetQuestsForMuseum, context, nullptr, 4, arguments);
            if (count.value < 0 || count.value > array.count())
                std::abort();
            PInt result;
            // The temporary vector lives until the end of the full expression, so its data pointer
            // is valid throughout the call.
            pvCallMethod(&quests, QuestInterface::kGetMuseumQuestCount, context, &result, 1,
                         std::vector<PVariable*>{&m}.data());
            pvCallMethod(&quests, QuestInterface::kGetParentMuseum, context, &result, 1,
                         std::vector<PVariable*>{&m}.data());
        }
    }
    // Each listed quest's instance methods, through the dispatcher.
    for (int i = 0; i < array.count(); ++i) {
        // Elements are what the last list call left, and those that are not quest instances are
        // skipped.
        auto* instance = dynamic_cast<QuestInstanceInterface*>(array.element(i));
        if (!instance)
            continue;
        for (int index = QuestInstanceInterface::kIsValid; index < QuestInstanceInterface::kMethodEnd; ++index) {
            if (index == QuestInstanceInterface::kReset)
                continue;
            // Gives a different argument per element, starting below zero: -3, 4, 11, 18 for the
            // first four.
            PInt argument(i * 7 - 3), result;
            PVariable* arguments[] = {&argument};
            pvCallMethod(instance, index, context, &result, 1, arguments);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    Setup& s = setup();
    // Leaving before fuzzReached makes the replay program count a failed set-up as a failure.
    if (!s.arrayType || !s.strings)
        return 0;
    fuzzReached();
    std::vector<uint8_t> image(data, data + size);
    {
        // The book is destroyed at the end of this block, before any quest is used, so the loaded
        // table must not depend on it. A null book is passed on as well.
        std::unique_ptr<PropertyBook> book = fuzzBook(image);
        initQuests(book.get(), s.strings);
    }
    uint8_t* bytes = gCommonState.workingProfile.bytes();
    // Neighbouring bytes differ (1, 30, 59, ...), so a stray fill with one value shows up in the
    // comparison. The snapshot follows initQuests, so only later writes are checked.
    for (uint32_t i = 0; i < QVProfile::kSize; ++i)
        bytes[i] = uint8_t(i * 29 + 1);
    const std::vector<uint8_t> before(bytes, bytes + QVProfile::kSize);

    for (int id = 0; id < gQuestTable.questCount; ++id) {
        QuestRecord& quest = *getQuestRecord(id);
        quest.assigned = 1;
        // Even ids pass true and multiples of three are completed below, so completion follows
        // both cases: ids 0 and 6 with true, 3 and 9 with false.
        onQuestAssigned(quest, id % 2 == 0);
        for (int objective : {-1, 0, 5, 23, 24, 31, 32, 35})
            completeObjective(quest, objective);
        if (id % 3 == 0) {
            quest.complete = 1;
            onQuestCompleted(quest, false);
        }
    }
    refreshQuests(true);
    checkProfile(before);

    alignas(16) unsigned char storage[64];
    // The array is constructed in this local buffer, so a type needing more than 64 bytes skips
    // the list calls.
    if (s.arrayType->getInstanceSize() <= int(sizeof storage)) {
        auto* array = static_cast<PUserArrayVariable*>(s.arrayType->construct(storage));
        if (array && array->resize(4))
            callLists(s, *array);
        // Placed storage needs an explicit destructor call, also when resize failed.
        if (array)
            array->~PUserArrayVariable();
    }
    // The same snapshot serves again, now covering writes made by the list and instance methods.
    checkProfile(before);
    // The quest table is global, so it is released before another input loads its own.
    releaseQuests();
    return 0;
}
