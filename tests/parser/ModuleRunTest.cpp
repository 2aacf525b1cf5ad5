// Assembled programs linked and run end to end on the interpreter, and the linked form the
// linker builds from them.
#include "parser/PBinding.h"
#include "parser/PFloat.h"
#include "parser/PInt.h"
#include "parser/PModule.h"
#include "parser/PVMCallBlock.h"
#include "parser/PVMCode.h"
#include "parser/PVMContext.h"
#include "parser/PVMFramePool.h"
#include "parser/PVMStackPool.h"
#include "parser/PYieldResult.h"
#include "ModuleSamples.h"
#include "ModuleTestSupport.h"

#include <gtest/gtest.h>

using namespace moduletest;

namespace {

// A native counter: "add" (int) adds to the total and gives the new total.
class Counter final : public PVariable {
public:
    enum Method { kAdd = PMethodIndex::kBindingBase, kMethodEnd };
    ParserType* getScriptType() const override;
    void callMethod(int index, PVMContext& context) override
    {
        lastIndex = index;
        ++calls;
        if (index != kAdd) {
            PVariable::callMethod(index, context);
            return;
        }
        PVMCallBlock call(context);
        if (const int32_t* k = call.argInt(0))
            total += *k;
        call.setResultInt(total);
        call.finish();
    }
    int32_t total = 0;
    int lastIndex = -1;
    int calls = 0;
};

ParserType* const kIntArgument[] = {&gTypePInt, &gTypeInvalid};
const uint8_t kOneFlag[] = {1, 0};
const PMethodEntry kCounterMethods[] = {
    {"add", {Counter::kAdd, 0, &gTypePInt, kIntArgument, kOneFlag}},
};
class TypeCounter final : public TypePBinding<Counter> {
public:
    using TypePBinding::TypePBinding;
};
TypeCounter gTypeCounter{"Counter", &gTypePVariable, kCounterMethods, 8};
ParserType* Counter::getScriptType() const
{
    return &gTypeCounter;
}

// A native whose "fill" (floats) and "count" (ints) write their arguments, as a getter of
// out-arguments does: each notes the value it found in each, then writes 7.5 or 7.
class Filler final : public PVariable {
public:
    enum Method { kFill = PMethodIndex::kBindingBase, kCount, kMethodEnd };
    ParserType* getScriptType() const override;
    void callMethod(int index, PVMContext& context) override
    {
        if (index != kFill && index != kCount) {
            PVariable::callMethod(index, context);
            return;
        }
        {
            // A block given up unfinished leaves the argument readable for the next.
            PVMCallBlock peek(context);
            if (PVariable* argument = peek.arg(0))
                argument->isTrue();
        }
        PVMCallBlock call(context);
        for (int k = 0; k < call.count(); ++k) {
            PVariable* argument = call.arg(k);
            if (float* f = argument && index == kFill ? argument->floatValue() : nullptr) {
                seen.push_back(*f);
                *f = 7.5f;
            }
            if (int32_t* i = argument && index == kCount ? argument->intValue() : nullptr) {
                seen.push_back(float(*i));
                *i = 7;
            }
        }
        call.finish();
    }
    std::vector<float> seen;
};

ParserType* const kFloatArgument[] = {&gTypePFloat, &gTypeInvalid};
const PMethodEntry kFillerMethods[] = {
    {"fill", {Filler::kFill, 0, &gTypeInvalid, kFloatArgument, kOneFlag}},
    {"count", {Filler::kCount, 0, &gTypeInvalid, kIntArgument, kOneFlag}},
};
class TypeFiller final : public TypePBinding<Filler> {
public:
    using TypePBinding::TypePBinding;
};
TypeFiller gTypeFiller{"Filler", &gTypePVariable, kFillerMethods, 8};
ParserType* Filler::getScriptType() const
{
    return &gTypeFiller;
}

class ModuleRun : public LinkedModules {
protected:
    PModule* load(const PVMAssembler::Module& file) { return LinkedModules::load(file, true); }

    PFuncSymbol* function(const char* name) { return dynamic_cast<PFuncSymbol*>(table.find(name)); }

    // Calls a function of one int argument (or none) and gives its int result.
    int32_t callInt(const char* name, const int32_t* argument = nullptr)
    {
        PInt result(-999);
        PInt arg(argument ? *argument : 0);
        if (argument)
            context.pushFunctionCall(function(name), &result, 1, &arg);
        else
            context.pushFunctionCall(function(name), &result, 0);
        EXPECT_EQ(context.run(), PVMContext::kReturned) << name;
        EXPECT_EQ(context.pop(), &result);
        EXPECT_FALSE(context.hasStack());
        return result.value;
    }

};

TEST_P(ModuleRun, AnIntLoop)
{
    ASSERT_NE(load(modulesample::sumLoop()), nullptr);
    for (int32_t n : {0, 1, 10, 1000}) {
        int64_t expected = int64_t(n) * (n - 1) / 2;
        EXPECT_EQ(callInt("sum", &n), n ? expected : 0) << n;
    }
}

TEST_P(ModuleRun, RecursiveFibThroughCalls)
{
    ASSERT_NE(load(modulesample::fib()), nullptr);
    const int32_t expected[] = {0, 1, 1, 2, 3, 5, 8, 13, 21, 34, 55};
    for (int32_t n = 0; n <= 10; ++n)
        EXPECT_EQ(callInt("fib", &n), expected[n]) << n;
    const int32_t twenty = 20;
    EXPECT_EQ(callInt("fib", &twenty), 6765);
}

TEST_P(ModuleRun, AMethodCallOnABinding)
{
    table.addType(&gTypeCounter);
    Counter counter;
    auto* global = new PGlobalVarSymbol(&counter);
    ASSERT_TRUE(table.insert(global, "gCounter"));
    PModule* module = load(modulesample::counterCalls());
    ASSERT_NE(module, nullptr);

    const int32_t five = 5, two = 2;
    EXPECT_EQ(callInt("bump", &five), 5);
    EXPECT_EQ(callInt("bump", &two), 7);
    EXPECT_EQ(counter.total, 7);
    EXPECT_EQ(counter.lastIndex, Counter::kAdd);

    // A call without a method (0xFFFF) is a call of method index 0.
    PInt ignored;
    context.pushFunctionCall(function("poke"), &ignored, 0);
    EXPECT_EQ(context.run(), PVMContext::kReturned);
    context.pop();
    EXPECT_EQ(counter.lastIndex, 0);
    EXPECT_EQ(counter.calls, 3);
}

TEST_P(ModuleRun, ANativeWritingALiteralArgumentWritesItsOwnCopy)
{
    table.addType(&gTypeFiller);
    Filler filler;
    ASSERT_TRUE(table.insert(new PGlobalVarSymbol(&filler), "gFiller"));
    PModule* module = load(modulesample::argumentWriters());
    ASSERT_NE(module, nullptr);
    auto callFloat = [&](const char* name) {
        PFloat result(-1.0f);
        context.pushFunctionCall(function(name), &result, 0);
        EXPECT_EQ(context.run(), PVMContext::kReturned) << name;
        EXPECT_EQ(context.pop(), &result);
        return result.value;
    };

    // Called twice with the literal, the native finds 0 both times, and the function's
    // own later use of the literal still reads 0; so do the next calls.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        filler.seen.clear();
        EXPECT_EQ(callFloat("twice"), 0.0f);
        EXPECT_EQ(filler.seen, (std::vector<float>{0.0f, 0.0f}));
        filler.seen.clear();
        EXPECT_EQ(callInt("countTwice"), 0);
        EXPECT_EQ(filler.seen, (std::vector<float>{0.0f, 0.0f}));
    }
    // Six times the literal in one call: six copies, two beyond those the block holds.
    filler.seen.clear();
    EXPECT_EQ(callFloat("sixInOne"), 0.0f);
    EXPECT_EQ(filler.seen, std::vector<float>(6, 0.0f));

    // The module's constants themselves are untouched.
    ASSERT_EQ(module->constantCount(), 2);
    EXPECT_TRUE(pvIsModuleConstant(module->firstConstant()));
    int constantsSeen = 0;
    auto* place = reinterpret_cast<unsigned char*>(module->firstConstant());
    for (int i = 0; i < module->constantCount(); ++i) {
        auto* constant = reinterpret_cast<PVariable*>(place);
        if (const float* f = constant->floatValue())
            constantsSeen += *f == 0.0f;
        if (const int32_t* n = constant->intValue())
            constantsSeen += *n == 0;
        place += size_t(constant->getScriptType()->getInstanceSize() + kPVariableAlign - 1) / kPVariableAlign *
                 kPVariableAlign;
    }
    EXPECT_EQ(constantsSeen, 2);

    // A variable passed receives the write.
    filler.seen.clear();
    EXPECT_EQ(callFloat("intoLocal"), 7.5f);
    EXPECT_EQ(callInt("intoIntLocal"), 7);
    EXPECT_EQ(filler.seen, (std::vector<float>{0.0f, 0.0f}));
    PFloat outside(1.0f);
    EXPECT_FALSE(pvIsModuleConstant(&outside));
}

TEST_P(ModuleRun, AYieldChainSuspendsAndResumes)
{
    ASSERT_NE(load(modulesample::yieldChain()), nullptr);
    PYieldResult runner;
    context.pushFunctionCall(function("outer"), &runner, 0);
    ASSERT_EQ(context.run(), PVMContext::kYielded);
    // The yield went past outer's own yield_result into the native runner's.
    EXPECT_FLOAT_EQ(runner.waitTime.value, 0.25f);
    EXPECT_EQ(runner.returnCode.value, 0);
    EXPECT_EQ(context.frameDepth(), 2);

    ASSERT_EQ(context.run(), PVMContext::kReturned);
    EXPECT_EQ(runner.returnCode.value, 7);
    EXPECT_FLOAT_EQ(runner.waitTime.value, 0.25f);
    EXPECT_EQ(context.pop(), &runner);
    EXPECT_EQ(context.frameDepth(), 0);
}

TEST_P(ModuleRun, ArraysReferencesAndStringsInFrames)
{
    ASSERT_NE(load(modulesample::arraysAndStrings()), nullptr);
    const int32_t nine = 9, big = -12345;
    EXPECT_EQ(callInt("pick", &nine), 9);
    EXPECT_EQ(callInt("digits", &big), 6);
    // The frame of pick: compiled 12 + 32 + 32, laid out again natively.
    const PVMFrameLayout* layout = function("pick")->entry()->operand.layout;
    EXPECT_EQ(layout->compiledSize, 76u);
    EXPECT_EQ(layout->locals[0].compiledOffset, 12u);
    EXPECT_EQ(layout->locals[1].compiledOffset, 44u);
    EXPECT_EQ(layout->locals[0].offset, kPVMFrameHeaderSize);
}

TEST_P(ModuleRun, TheNewestDefinitionRunsAndAnUnloadedOneDoesNothing)
{
    PModule* first = load(modulesample::returns(5));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(load(modulesample::callsF()), nullptr);
    EXPECT_EQ(callInt("f"), 5);
    EXPECT_EQ(callInt("callF"), 5);

    PModule* second = load(modulesample::returns(6));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(callInt("callF"), 6);
    EXPECT_TRUE(second->owns(function("f")->entry()));

    // Unloading the module that f runs leaves it without an entry: a call through its
    // function value pops its call block and does nothing.
    modules.erase(modules.begin() + 2);
    EXPECT_EQ(function("f")->entry(), nullptr);
    EXPECT_EQ(callInt("callF"), 0);
}

// A link that fails after taking over f leaves f without an entry, as unloading would.
TEST_P(ModuleRun, AFailedLinkLeavesTheFunctionsItTookOverWithoutEntry)
{
    ASSERT_NE(load(modulesample::returns(5)), nullptr);
    ASSERT_NE(load(modulesample::callsF()), nullptr);
    PVMAssembler a;
    a.function("f", a.here(), PVMAssembler::signature(a.nativeType("int")));
    a.memberRef(a.nativeType("int"), "noSuchMethod");
    modulesample::initialiser(a);
    const Linked failed = link(table, a.finish().bytes);
    EXPECT_FALSE(failed);
    EXPECT_EQ(function("f")->entry(), nullptr);
    EXPECT_EQ(callInt("callF"), 0);
}

TEST_P(ModuleRun, LinkedCodeListsAsAssembled)
{
    PModule* module = load(modulesample::sumLoop());
    ASSERT_NE(module, nullptr);
    const std::string listing = testsupport::disassembleLinked(*module);
    EXPECT_EQ(listing,
              "  0  enter 12/24:\n"
              "  1  return\n"
              "  2  enter 36/72: int@12/24 int@20/40 int@28/56\n"
              "  3  local 0 @24\n"
              "  4  constant int 0\n"
              "  5  op 27 kind 3\n"
              "  6  drop 1\n"
              "  7  local 1 @40\n"
              "  8  constant int 0\n"
              "  9  op 27 kind 3\n"
              " 10  drop 1\n"
              " 11  local 2 @56\n"
              " 12  local 1 @40\n"
              " 13  argument 0\n"
              " 14  op 16 kind 4 int\n"
              " 15  jumpIfFalse -> 25\n"
              " 16  local 0 @24\n"
              " 17  local 1 @40\n"
              " 18  op 34 kind 7 int\n"
              " 19  drop 1\n"
              " 20  local 1 @40\n"
              " 21  constant int 1\n"
              " 22  op 34 kind 7 int\n"
              " 23  drop 1\n"
              " 24  jump -> 11\n"
              " 25  local 0 @24\n"
              " 26  returnValue\n"
              " 27  end\n")
        << listing;
}

// Recursion without an end fails the call at the frame bound instead of exhausting memory.
TEST_P(ModuleRun, RunawayRecursionFailsTheCallCleanly)
{
    if (GetParam())
        GTEST_SKIP() << "4096 stack moves add nothing here";
    PVMAssembler a;
    const auto intType = a.nativeType("int");
    const auto entry = a.label();
    a.function("forever", entry, PVMAssembler::signature(intType));
    modulesample::initialiser(a);
    const auto f = a.frame({intType});
    a.place(entry).enter(f);
    PVMAssembler::Label back;
    a.local(f, 0).beginCall(back).endCall(entry, 0, back).returnValue();
    ASSERT_NE(load(a.finish()), nullptr);
    PInt result(3);
    context.pushFunctionCall(function("forever"), &result, 0);
    EXPECT_EQ(context.run(), PVMContext::kReturned);
    context.popTo(-1);
    context.clear();
    EXPECT_EQ(result.value, 3);
}

INSTANTIATE_TEST_SUITE_P(StackMoves, ModuleRun, ::testing::Bool());

} // namespace
