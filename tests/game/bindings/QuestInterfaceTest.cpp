/*
 * Exercises the quest table through its script bindings in two ways: an assembled module calls
 * gQuest as a script does, and direct calls by method code reach single methods with presets that
 * reveal what was written. The fixture writes the module to disk, and loadProbe registers the
 * quest types before loading it, since the module refers to them. The tests share the global quest
 * table and the working profile. Setting a record's field directly does not rebuild the lists, so
 * a test that does so calls refreshQuests before looking at them. The last test reads the quests
 * from a mounted bundle and reloads them.
 */
#include "game/bindings/QuestInterface.h"

#include "Framework/LocalizerTable.h"
#include "Framework/PropertyBook.h"
#include "Framework/ResourceManager.h"
#include "Framework/ResourceType.h"
#include "World/WorldScript.h"
#include "game/QVCommonState.h"
#include "game/Quests.h"
#include "game/bindings/QuestInstanceInterface.h"
#include "parser/PInt.h"
#include "parser/PInvoke.h"
#include "parser/POperator.h"
#include "parser/PScript.h"
#include "parser/PString.h"
#include "parser/PSymbol.h"
#include "parser/PSymbolTable.h"
#include "tests/game/QuestTestSupport.h"
#include "tests/support/QuestDataWriter.h"
#include "tests/support/RomBundle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

using questtest::QuestTest;
using testsupport::PVMAssembler;
using Calls = std::vector<std::string>;
using I = QuestInstanceInterface;

// Ids of the fixture's quests, which run from 0 to 5; they double as the digits seen in the list
// probes' results.
constexpr int kA = 0, kB = 1, kPin = 2, kD = 3, kF = 5;

// Module "QuestProbe":
//   int isQuest(string key)      { return gQuest.getQuest(key).isValid(); }
//   int isQuestId(int id)        { return gQuest.getQuestById(id).isValid(); }
//   string titleOf(string key)   { return gQuest.getQuest(key).getTitle(); }
//   int active(int max), completed(int max), rewards(int max), museum(int m, int max):
//       QuestInstanceInterface[]2 list; int count;
//       gQuest.getActiveQuests(list, max, count) (or the other list methods);
//       return count * 100 + list[0].getId() * 10 + list[1].getId();
PVMAssembler::Module probeModule()
{
    PVMAssembler a;
    const auto intType = a.nativeType("int");
    const auto stringType = a.nativeType("string");
    const auto questType = a.nativeType("Quest", 4);
    const auto instanceType = a.nativeType("QuestInstanceInterface", 8);
    // Two elements are fewer than some of the lists hold, which lets the tests see that filling
    // stops at the array's end.
    const auto listType = a.arrayType(instanceType, 2);
    const auto quest = a.externGlobal("gQuest", questType);
    const auto member = [&](const char* name) { return a.memberRef(questType, name); };
    const auto isValid = a.memberRef(instanceType, "isValid");
    const auto getTitle = a.memberRef(instanceType, "getTitle");
    const auto getId = a.memberRef(instanceType, "getId");
    const auto zero = a.intConstant(0), one = a.intConstant(1), ten = a.intConstant(10), hundred = a.intConstant(100);

    std::vector<std::function<void()>> bodies;
    // Registers the function under a label at once but puts off its code, because the module's own
    // body has to be emitted first. The entry and the body are copied into the stored function, as
    // define's own variables are gone when it runs.
    const auto define = [&](const std::string& name, const PVMAssembler::Signature& signature,
                            std::function<void(PVMAssembler::Label)> body) {
        const auto entry = a.label();
        a.function(name, entry, signature);
        bodies.push_back([entry, body] { body(entry); });
    };
    // Puts getQuest(argument 0) or getQuestById(argument 0) into local 0.
    const auto fetch = [&](PVMAssembler::Frame f, PVMAssembler::MemberRef method) {
        const auto after = a.label();
        // Operands go on in call order: place for the result, return label, argument, argument
        // count, object, method. The instance stays in local 0, so the value left on the stack is
        // dropped.
        a.local(f, 0).code(after).argument(0).word(1).global(quest).call(method).place(after).drop(1);
    };
    const auto validity = [&](PVMAssembler::MemberRef method) {
        // The method is captured by value because it is a parameter of the outer lambda, which has
        // returned by the time the body runs. The rest may be captured by reference, as the bodies
        // run before probeModule returns.
        return [&, method](PVMAssembler::Label entry) {
            const auto f = a.frame({instanceType, intType});
            a.place(entry).enter(f);
            fetch(f, method);
            const auto after = a.label();
            // The result of this second call is not dropped: it is the value that returnValue
            // hands back.
            a.local(f, 1).code(after).word(0).local(f, 0).call(isValid).place(after).returnValue();
        };
    };
    define("isQuest", PVMAssembler::signature(intType, {stringType}), validity(member("getQuest")));
    define("isQuestId", PVMAssembler::signature(intType, {intType}), validity(member("getQuestById")));
    define("titleOf", PVMAssembler::signature(stringType, {stringType}), [&](PVMAssembler::Label entry) {
        const auto f = a.frame({instanceType, stringType});
        a.place(entry).enter(f);
        fetch(f, member("getQuest"));
        const auto after = a.label();
        a.local(f, 1).code(after).word(0).local(f, 0).call(getTitle).place(after).returnValue();
    });
    const auto list = [&](PVMAssembler::MemberRef method, bool museum) {
        return [&, method, museum](PVMAssembler::Label entry) {
            // Local 0 is the array, local 1 the count written by the list method, and locals 2 and
            // 3 take the two ids.
            const auto f = a.frame({listType, intType, intType, intType});
            a.place(entry).enter(f);
            const auto after = a.label();
            a.null().code(after);
            if (museum)
                a.argument(0);
            // The museum variant has its museum number first, which moves the maximum from
            // argument 0 to argument 1 and raises the argument count from 3 to 4. The array and
            // the count are passed as locals that the method writes into.
            a.local(f, 0).argument(museum ? 1 : 0).local(f, 1).word(museum ? 4 : 3).global(quest).call(method);
            a.place(after).drop(1);
            // Both elements are asked for their id whatever the count says. An element the method
            // did not fill is an invalid instance, whose id reads 0.
            for (int i = 0; i < 2; ++i) {
                const auto got = a.label();
                a.local(f, 2 + i).code(got).word(0).local(f, 0).constant(i ? one : zero).element().call(getId);
                a.place(got).drop(1);
            }
            // Packs three numbers into one int by assigning in place: count 2 with ids 1 and 3
            // becomes 200 + 10 + 3 = 213. This stays readable as long as the ids have one digit.
            // The operators leave a value on the stack, hence the drops.
            a.local(f, 1).constant(hundred).op(POperator::kMultiplyAssign, 7, intType).drop(1);
            a.local(f, 2).constant(ten).op(POperator::kMultiplyAssign, 7, intType).drop(1);
            a.local(f, 1).local(f, 2).op(POperator::kAddAssign, 7, intType).drop(1);
            a.local(f, 1).local(f, 3).op(POperator::kAddAssign, 7, intType).drop(1);
            a.local(f, 1).returnValue();
        };
    };
    define("active", PVMAssembler::signature(intType, {intType}), list(member("getActiveQuests"), false));
    define("completed", PVMAssembler::signature(intType, {intType}), list(member("getCompletedQuests"), false));
    define("rewards", PVMAssembler::signature(intType, {intType}), list(member("getRewardsQuests"), false));
    define("museum", PVMAssembler::signature(intType, {intType, intType}), list(member("getQuestsForMuseum"), true));
    // The module's own body, an empty frame that returns; it comes ahead of the function bodies,
    // which are emitted by the loop below.
    a.enter(a.frame({})).ret();
    for (const auto& body : bodies)
        body();
    return a.finish();
}

// A script with the quest types and the probe module.
class QuestScriptTest : public QuestTest {
protected:
    void SetUp() override
    {
        QuestTest::SetUp();
        const PVMAssembler::Module module = probeModule();
        tree.write("QuestProbe.pvm", std::string(module.bytes.begin(), module.bytes.end()));
    }

    // Takes the script as a parameter so that a WorldScript can be loaded as well as the fixture's
    // own. The types go into the table first, or the module's references to gQuest would have
    // nothing to link to. On failure the module's disassembly is printed.
    static void loadProbe(PScript& script)
    {
        registerQuestTypes(script.table());
        ASSERT_NE(script.loadModule("QuestProbe"), nullptr) << testsupport::disassembleModule(probeModule().bytes);
    }
    // Missing arguments are filled with 0, but the count passed on is the real one, so the fillers
    // are just spare values.
    int probe(const char* function, std::vector<int> arguments)
    {
        PInt first(arguments.empty() ? 0 : arguments[0]), second(arguments.size() < 2 ? 0 : arguments[1]);
        return script.callFunctionInt(script.findFunction(function), int(arguments.size()), &first, &second);
    }
    int probe(const char* function, const char* key)
    {
        PString text(key);
        return script.callFunctionInt(script.findFunction(function), 1, &text);
    }
    // The result starts as "unchanged", so an empty title from an invalid instance can be told
    // from a result that was not written.
    std::string title(const char* key)
    {
        PString text(key), result("unchanged");
        script.callFunctionInto(script.findFunction("titleOf"), &result, 1, &text);
        return result.text();
    }

    // A method of an instance called through its dispatcher; results preset to -99 or
    // "unchanged" show what was written.
    int32_t callInt(PVariable& object, int index, std::vector<PVariable*> arguments = {})
    {
        PInt result(-99);
        EXPECT_TRUE(pvCallMethod(&object, index, script.context(), &result, int(arguments.size()), arguments.data()));
        return result.value;
    }
    std::string callText(PVariable& object, int index)
    {
        PString result("unchanged");
        EXPECT_TRUE(pvCallMethod(&object, index, script.context(), &result, 0, nullptr));
        return result.text();
    }
    void callNone(PVariable& object, int index)
    {
        EXPECT_TRUE(pvCallMethod(&object, index, script.context(), nullptr, 0, nullptr));
    }

    PScript script;
};

TEST(QuestScriptTypes, NamesCodesAndRegistration)
{
    const char* questMethods[] = {"getQuest",           "getQuestById",      "getActiveQuests",
                                  "getActiveQuestCount", "getCompletedQuests", "getCompletedQuestCount",
                                  "getRewardsQuests",    "getQuestsForMuseum", "getMuseumQuestCount",
                                  "resetQuests",         "getParentMuseum"};
    // Codes are 0x100 plus the position in the list, for both types, so the order of the names
    // matters as much as the names.
    for (int i = 0; i < int(std::size(questMethods)); ++i) {
        const PMethodDescriptor* d = gTypeQuestInterface.findMethod(questMethods[i]);
        ASSERT_NE(d, nullptr) << questMethods[i];
        EXPECT_EQ(d->index, 0x100 + i) << questMethods[i];
    }
    const char* instanceMethods[] = {
        "isValid",          "setAssigned",           "setAssignedQuietly",     "isAssigned",
        "setComplete",      "setCompleteQuietly",    "isComplete",             "isActive",
        "isObjectiveComplete", "completeObjective",  "areObjectivesComplete",  "getNumObjectivesComplete",
        "getNumObjectives", "getId",                 "getParentId",            "getTitle",
        "getDescription",   "getMuseumId",           "isMuseumAssociated",     "getSpecificLevel",
        "getLocationId",    "getType",               "getAssignedEffectName",  "getCompletedEffectName",
        "isRequired",       "checkReward",           "reset"};
    ASSERT_EQ(std::size(instanceMethods), 27u);
    for (int i = 0; i < 27; ++i) {
        const PMethodDescriptor* d = gTypeQuestInstanceInterface.findMethod(instanceMethods[i]);
        ASSERT_NE(d, nullptr) << instanceMethods[i];
        EXPECT_EQ(d->index, 0x100 + i) << instanceMethods[i];
    }
    EXPECT_EQ(gTypeQuestInterface.findMethod("getQuest")->resultType, &gTypeQuestInstanceInterface);
    EXPECT_EQ(gTypeQuestInstanceInterface.findMethod("getTitle")->resultType, &gTypePString);
    // Methods of the base type must be the very same descriptors, not copies: the pointers are
    // compared.
    EXPECT_EQ(gTypeQuestInterface.findMethod("getIntVar"), gTypePVariable.findMethod("getIntVar"));
    EXPECT_EQ(gTypeQuestInstanceInterface.findMethod("bindVar"), gTypePVariable.findMethod("bindVar"));
    EXPECT_STREQ(gTypeQuestInterface.getName(), "Quest");
    EXPECT_STREQ(gTypeQuestInstanceInterface.getName(), "QuestInstanceInterface");
    // Instances have no global of their own; scripts get them from gQuest's methods.
    EXPECT_EQ(gTypeQuestInstanceInterface.getGlobalName(), nullptr);

    PSymbolTable table;
    registerQuestTypes(table);
    EXPECT_NE(table.find("Quest"), nullptr);
    EXPECT_NE(table.find("QuestInstanceInterface"), nullptr);
    PSymbol* global = table.find("gQuest");
    ASSERT_NE(global, nullptr);
    EXPECT_EQ(global->getValue()->getScriptType(), &gTypeQuestInterface);
}

TEST_F(QuestScriptTest, ScriptsFindQuestsByExactKeyAndById)
{
    loadFixture();
    loadProbe(script);
    EXPECT_EQ(probe("isQuest", "A"), 1);
    EXPECT_EQ(probe("isQuest", "a"), 0);
    EXPECT_EQ(probe("isQuest", "Nope"), 0);
    struct Case {
        int id, valid;
    };
    // The rows stand on both sides of the table's ends: 0 and 5 are its first and last id, -1 and
    // 6 the nearest ones outside.
    for (const Case c : {Case{-1, 0}, Case{0, 1}, Case{5, 1}, Case{6, 0}, Case{512, 0}})
        EXPECT_EQ(probe("isQuestId", {c.id}), c.valid) << c.id;
    EXPECT_EQ(title("RWD_Pin"), "RWD_Pin title");
    EXPECT_EQ(title("E"), "") << "an invalid instance's title";
}

TEST_F(QuestScriptTest, ListsFillTheScriptsArrayNeverPastItsElements)
{
    loadFixture();
    loadProbe(script);
    // Three quests are assigned so that the list is longer than the script's array of two. The
    // fields are set directly, so the lists are rebuilt by hand afterwards.
    for (int id : {kB, kD, kF})
        getQuestRecord(id)->assigned = 1;
    refreshQuests(false);
    ASSERT_EQ(gQuestTable.activeQuests.count, 3);
    // count * 100 + first id * 10 + second id; an unwritten element gives 0.
    EXPECT_EQ(probe("active", {2}), 213);
    EXPECT_EQ(probe("active", {0}), 213) << "max 0: the whole list, capped by the array";
    // A negative maximum sets no limit of its own, which leaves the array's size as the cap.
    EXPECT_EQ(probe("active", {-4}), 213);
    // With a maximum of 1 just quest 1 is written: 100 + 10, and the second element reads 0.
    EXPECT_EQ(probe("active", {1}), 110);
    EXPECT_EQ(probe("completed", {0}), 0);
    // One quest with id 2 gives 100 + 20, without any quest having been completed here.
    EXPECT_EQ(probe("rewards", {0}), 120) << "RWD_Pin, always listed";

    // The quests of museum 5's parent, museum 2, without reward quests.
    EXPECT_EQ(probe("museum", {5, 10}), 203) << "A then D";
    EXPECT_EQ(probe("museum", {5, 1}), 100) << "max 1: A";
    EXPECT_EQ(probe("museum", {2, 10}), 130) << "museum 2's parent is museum 0: D alone";
    EXPECT_EQ(probe("museum", {3, 0}), 0) << "max 0 stops at the first quest that does not match";
    EXPECT_EQ(probe("museum", {0, 0}), 0);
    // Museum numbers past either end of the table give an empty list rather than a failure.
    EXPECT_EQ(probe("museum", {21, 5}), 0);
    EXPECT_EQ(probe("museum", {-1, 5}), 0);
}

TEST_F(QuestScriptTest, AnArgumentThatIsNoQuestArrayGetsNothing)
{
    loadFixture();
    getQuestRecord(kA)->assigned = 1;
    refreshQuests(false);
    QuestInterface quests;
    // The count starts at 9 so that the zero expected later is known to be written. The call still
    // reports success; the wrong kind of argument shows in the empty count alone.
    PInt notAnArray(7), max(0), count(9);
    EXPECT_TRUE(pvCallMethod(&quests, QuestInterface::kGetActiveQuests, script.context(), nullptr, 3,
                             std::vector<PVariable*>{&notAnArray, &max, &count}.data()));
    EXPECT_EQ(count.value, 0);
    EXPECT_EQ(notAnArray.value, 7);
    PInt museum(2);
    // The call before has already set the count to 0, so it needs a fresh preset to prove anything
    // again.
    count.value = 9;
    EXPECT_TRUE(pvCallMethod(&quests, QuestInterface::kGetQuestsForMuseum, script.context(), nullptr, 4,
                             std::vector<PVariable*>{&museum, &notAnArray, &max, &count}.data()));
    EXPECT_EQ(count.value, 0);
}

TEST_F(QuestScriptTest, MuseumIndexesOutsideTheTableReadZero)
{
    loadFixture();
    QuestInterface quests;
    struct Case {
        int museum, count, parent;
    };
    // The count and the parent are read for the same museum, and numbers outside the table give 0
    // for both. A parent of 0 therefore does not tell a real museum from an unknown one.
    for (const Case c : {Case{5, 2, 2}, Case{2, 2, 0}, Case{0, 1, 0}, Case{21, 0, 0}, Case{-1, 0, 0}, Case{1000, 0, 0}}) {
        PInt museum(c.museum);
        EXPECT_EQ(callInt(quests, QuestInterface::kGetMuseumQuestCount, {&museum}), c.count) << c.museum;
        EXPECT_EQ(callInt(quests, QuestInterface::kGetParentMuseum, {&museum}), c.parent) << c.museum;
    }
    QuestInstanceInterface d(getQuestRecord(kD));
    // 20 is the last museum number that is accepted; 21 and up, and -1, answer 0 although the
    // quest is associated with the valid ones tried.
    for (int museum : {0, 20, 21, 31, 32, -1}) {
        PInt m(museum);
        EXPECT_EQ(callInt(d, I::kIsMuseumAssociated, {&m}), museum >= 0 && museum <= 20 ? 1 : 0) << museum;
    }
    EXPECT_EQ(callInt(quests, QuestInterface::kGetActiveQuestCount), 0);
}

TEST_F(QuestScriptTest, AnInvalidInstanceWritesZeroOrAnEmptyTextAndChangesNothing)
{
    loadFixture();
    QuestInstanceInterface invalid;
    EXPECT_FALSE(invalid.isValid());
    // The loop goes by the code range, so a method added before kMethodEnd is covered without a
    // change here, provided that its descriptor has one of the result types handled below.
    for (int index = I::kIsValid; index < I::kMethodEnd; ++index) {
        const PMethodDescriptor* d = gTypeQuestInstanceInterface.findMethodByIndex(index);
        ASSERT_NE(d, nullptr) << index;
        SCOPED_TRACE(index);
        PInt argument(1);
        std::vector<PVariable*> arguments;
        // At most one argument is supplied, an int. A method that takes more, or another kind,
        // would need its own case.
        if (d->argTypes)
            arguments.push_back(&argument);
        if (d->resultType == &gTypePInt) {
            EXPECT_EQ(callInt(invalid, index, arguments), 0);
        } else if (d->resultType == &gTypePString) {
            EXPECT_EQ(callText(invalid, index), "");
        } else {
            // This type marks a method without a result, so the call passes null in its place.
            ASSERT_EQ(d->resultType, &gTypeInvalid);
            EXPECT_TRUE(pvCallMethod(&invalid, index, script.context(), nullptr, int(arguments.size()),
                                     arguments.data()));
        }
    }
    // The loop above has also run the setters and the reset, so the records must be untouched and
    // the HUD must have received nothing.
    for (int id = 0; id < gQuestTable.questCount; ++id) {
        const QuestRecord& q = *getQuestRecord(id);
        EXPECT_FALSE(q.assigned || q.complete || q.objectiveBits) << id;
    }
    EXPECT_TRUE(takeHud().empty());
}

TEST_F(QuestScriptTest, AValidInstanceReadsAndChangesItsQuest)
{
    loadFixture();
    QuestInstanceInterface a(getQuestRecord(kA)), d(getQuestRecord(kD)), pin(getQuestRecord(kPin));
    struct Case {
        QuestInstanceInterface* instance;
        int method, expected;
    };
    const Case reads[] = {
        {&a, I::kIsValid, 1},          {&a, I::kGetNumObjectives, 3}, {&a, I::kGetId, 0},
        {&a, I::kGetMuseumId, 2},      {&a, I::kGetSpecificLevel, 2}, {&a, I::kGetLocationId, -1},
        {&a, I::kIsRequired, 1},       {&a, I::kCheckReward, 0},      {&d, I::kGetType, 1},
        {&d, I::kGetParentId, 3},      {&pin, I::kIsRequired, 0},     {&pin, I::kCheckReward, 2},
        {&a, I::kIsActive, 0},         {&a, I::kAreObjectivesComplete, 0},
    };
    for (const Case& c : reads)
        EXPECT_EQ(callInt(*c.instance, c.method), c.expected) << c.method;
    EXPECT_EQ(callText(a, I::kGetTitle), "Alpha-0");
    EXPECT_EQ(callText(a, I::kGetDescription), "First");
    EXPECT_EQ(callText(a, I::kGetAssignedEffectName), "Alpha-0");
    EXPECT_EQ(callText(a, I::kGetCompletedEffectName), "Alpha-0");

    // Assigning also tells the HUD. takeHud hands over the calls gathered since it was last asked,
    // so the order of these checks matters.
    callNone(a, I::kSetAssigned);
    EXPECT_EQ(takeHud(), Calls{"questAssigned 0 0"});
    EXPECT_EQ(callInt(a, I::kIsActive), 1);
    PInt zero(0), two(2), three(3), thirtyFive(35);
    // Quest A has three objectives, numbered 0 to 2. Completing number 2 answers 1 the first time
    // and 0 when repeated; 3 and 35 lie outside and answer 0 without changing the count checked
    // below.
    EXPECT_EQ(callInt(a, I::kCompleteObjective, {&two}), 1);
    EXPECT_EQ(callInt(a, I::kCompleteObjective, {&two}), 0);
    EXPECT_EQ(callInt(a, I::kCompleteObjective, {&three}), 0);
    EXPECT_EQ(callInt(a, I::kCompleteObjective, {&thirtyFive}), 0);
    EXPECT_EQ(callInt(a, I::kIsObjectiveComplete, {&two}), 1);
    EXPECT_EQ(callInt(a, I::kIsObjectiveComplete, {&zero}), 0);
    EXPECT_EQ(callInt(a, I::kIsObjectiveComplete, {&thirtyFive}), 0);
    EXPECT_EQ(callInt(a, I::kGetNumObjectivesComplete), 1);
    // Bit 20 is far above the quest's three objectives, so setting it by hand must not raise the
    // count.
    getQuestRecord(kA)->objectiveBits |= 1u << 20;
    EXPECT_EQ(callInt(a, I::kGetNumObjectivesComplete), 1) << "only the quest's own objectives count";

    callNone(a, I::kSetComplete);
    // The second call finds the quest already complete and sends no further message, which the
    // single HUD entry below confirms.
    callNone(a, I::kSetComplete);
    EXPECT_EQ(takeHud(), Calls{"questCompleted 0 0"}) << "once";
    EXPECT_EQ(callInt(a, I::kIsComplete), 1);
    EXPECT_EQ(gCommonState.workingProfile.storyQuestWord(0), 0x10000403u);
    callNone(a, I::kSetCompleteQuietly);
    EXPECT_TRUE(takeHud().empty());

    // Reset clears the assigned and complete marks and the objective bits, but the completed list
    // keeps its entry of before. Callers that need current lists must refresh them.
    callNone(a, I::kReset);
    EXPECT_EQ(callInt(a, I::kIsAssigned), 0);
    EXPECT_EQ(callInt(a, I::kIsComplete), 0);
    EXPECT_EQ(getQuestRecord(kA)->objectiveBits, 0u);
    EXPECT_EQ(gQuestTable.completedQuests.count, 1) << "reset does not refresh";

    // Quiet means without a HUD message; the profile word is still written and the lists are still
    // rebuilt. The active count is 1 because quest A was reset above, which leaves D alone.
    callNone(d, I::kSetAssignedQuietly);
    EXPECT_TRUE(takeHud().empty());
    EXPECT_EQ(gCommonState.workingProfile.storyQuestWord(1), 0x1u);
    EXPECT_EQ(gQuestTable.activeQuests.count, 1);

    // An instance copied from another refers to the same quest; from anything else, none.
    QuestInstanceInterface copy;
    copy.copyFrom(d);
    EXPECT_EQ(copy.record(), getQuestRecord(kD));
    // The number 3 is also quest D's id, yet an int is not looked up as one: the copy loses its
    // quest and becomes invalid.
    copy.copyFrom(PInt(3));
    EXPECT_FALSE(copy.isValid());
}

TEST_F(QuestScriptTest, ResetQuestsReloadsTheTableFromTheBundles)
{
    loadFixture();
    QuestInterface quests;
    // The fixture's quests were not loaded from a bundle, so the reload drops them and finds
    // nothing to put in their place.
    callNone(quests, QuestInterface::kResetQuests);
    EXPECT_EQ(gQuestTable.questCount, 0) << "no bundle holds quest data here";
}

// The quest data and the common strings in a mounted bundle, loaded by the resource
// manager; a world script's module reaches "gQuest".
class QuestBundleTest : public QuestScriptTest {
protected:
    void SetUp() override
    {
        QuestScriptTest::SetUp();
        // The two resource types are made known before the bundle that contains resources of these
        // kinds is built and mounted.
        gResourceTypeRegistry.provideType(gRTPropertyBook);
        gResourceTypeRegistry.provideType(gRTLocalizerTable);
        testsupport::BundleWriter bundle;
        bundle.addType("PropertyBook", PropertyBook::kVersion);
        bundle.addType("LocalizerTable", LocalizerTable::kVersion);
        add(bundle, 0x5101, "PropertyBook", "questdata", "prx", testsupport::questFixtureBook());
        add(bundle, 0x5102, "LocalizerTable", "common", "loc", testsupport::questFixtureStrings());
        rom = std::make_unique<testsupport::RomBundle>(bundle.build());
        ASSERT_TRUE(*rom);
    }
    void TearDown() override
    {
        // The quests let go of their resources while the bundle is still mounted; the bundle goes
        // next and the base fixture last, the reverse of SetUp.
        releaseQuests();
        rom.reset();
        QuestScriptTest::TearDown();
    }
    static void add(testsupport::BundleWriter& bundle, uint32_t id, const char* type, const char* name,
                    const char* extension, const testsupport::Bytes& image)
    {
        testsupport::BundleResource& r = bundle.addResource(id, type, image);
        r.folder = "common";
        r.name = name;
        r.extension = extension;
    }

    std::unique_ptr<testsupport::RomBundle> rom;
};

TEST_F(QuestBundleTest, AWorldScriptReadsQuestsLoadedFromTheBundle)
{
    initQuests();
    ASSERT_EQ(gQuestTable.questCount, 6);
    // Nothing but the quest table holds the string table now: its texts must stay.
    gResourceManager.flush();
    gResourceManager.flush();
    // The same probe module runs in a world's script here, and its museum result of 203 matches
    // the one from the directly loaded fixture.
    WorldScript world;
    loadProbe(world);
    PString key("A"), result;
    world.callFunctionInto(world.findFunction("titleOf"), &result, 1, &key);
    EXPECT_STREQ(result.text(), "Alpha-0");
    PInt five(5), ten(10);
    EXPECT_EQ(world.callFunctionInt(world.findFunction("museum"), 2, &five, &ten), 203);

    // "resetQuests" from the script loads them again; the old texts are dropped with it.
    QuestInterface quests;
    // A mark set by hand, to show that the reload replaces the record's state: it must read 0
    // afterwards.
    getQuestRecord(kA)->assigned = 1;
    EXPECT_TRUE(pvCallMethod(&quests, QuestInterface::kResetQuests, world.context(), nullptr, 0, nullptr));
    // Flushing after the reload evicts resources that nothing holds any more, so the texts
    // compared next must belong to what the table holds now.
    gResourceManager.flush();
    EXPECT_EQ(getQuestRecord(kA)->assigned, 0);
    EXPECT_STREQ(getQuestRecord(kA)->title, "Alpha-0");
    EXPECT_STREQ(getQuestRecord(kA)->description, "First");

    // Twice more: every museum's count stays what one load gives.
    int counts[QuestTable::kMuseumCount];
    // The counts are compared as a whole after two more loads. Were they added to instead of
    // started afresh, museum 2 would go from 2 to 4 and then to 6.
    std::copy(std::begin(gQuestTable.museumQuestCount), std::end(gQuestTable.museumQuestCount), counts);
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(pvCallMethod(&quests, QuestInterface::kResetQuests, world.context(), nullptr, 0, nullptr));
    EXPECT_TRUE(std::equal(std::begin(counts), std::end(counts), std::begin(gQuestTable.museumQuestCount)));
    EXPECT_EQ(counts[2], 2);
    EXPECT_EQ(counts[5], 2);
    EXPECT_EQ(counts[0], 1);
}

} // namespace
