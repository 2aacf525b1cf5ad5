// Script classes made by the linker from assembled modules: member numbering, overrides,
// method resolution by state, state changes with their handlers, data members, copies and
// the value operations of instances.
#include "parser/PBinding.h"
#include "parser/PFloat.h"
#include "parser/PInt.h"
#include "parser/PString.h"
#include "parser/PUserStructType.h"
#include "parser/PVMCallBlock.h"
#include "parser/PVMCode.h"
#include "parser/PVMFramePool.h"
#include "parser/PVMStackPool.h"
#include "ModuleSamples.h"
#include "ModuleTestSupport.h"

#include <gtest/gtest.h>

using namespace moduletest;

namespace {

// The native base: "ping" gives its health, which a new actor starts at 100.
int gActorsBuilt = 0;

class Actor final : public PVariable {
public:
    enum Method { kPing = PMethodIndex::kBindingBase, kMethodEnd };
    Actor() { ++gActorsBuilt; }
    ParserType* getScriptType() const override;
    void callMethod(int index, PVMContext& context) override
    {
        if (index != kPing) {
            PVariable::callMethod(index, context);
            return;
        }
        PVMCallBlock call(context);
        call.setResultInt(health);
        call.finish();
    }
    int32_t health = 100;
};

const PMethodEntry kActorMethods[] = {
    {"ping", {Actor::kPing, 0, &gTypePInt, nullptr, nullptr}},
};
class TypeActor final : public TypePBinding<Actor> {
public:
    using TypePBinding::TypePBinding;
};
TypeActor gTypeActor{"Actor", &gTypePVariable, kActorMethods, 8};
ParserType* Actor::getScriptType() const
{
    return &gTypeActor;
}

// Indices of the sample's members (see modulesample::scriptClasses).
constexpr int kHp = 8192, kOnhit = 8193, kThink = 8194, kBaseSetState = 8446, kBaseGetState = 8447;
constexpr int kMp = 8448, kName = 8449, kBuddy = 8450, kOnHit = 8451, kHeal = 8452, kDerivedThink = 8453;
constexpr int kDerivedSetState = 8702, kDerivedGetState = 8703;

class ScriptClass : public LinkedModules {
protected:
    void SetUp() override
    {
        LinkedModules::SetUp();
        table.addType(&gTypeActor);
        module = load(modulesample::scriptClasses("Actor"));
        ASSERT_NE(module, nullptr);
        base = dynamic_cast<PUserStructType*>(table.type("Base"));
        derived = dynamic_cast<PUserStructType*>(table.type("Derived"));
        loop = dynamic_cast<PUserStructType*>(table.type("Loop"));
        ASSERT_TRUE(base && derived && loop);
    }
    PModule* load(const PVMAssembler::Module& file) { return LinkedModules::load(file, false); }

    // The codes the methods and handlers appended since the last call, oldest first.
    int32_t takeTrace()
    {
        int32_t* trace = table.find("gTrace")->getValue()->intValue();
        const int32_t codes = *trace;
        *trace = 0;
        return codes;
    }

    // Calls a method as compiled code would: a call block {result, return, arguments,
    // count}, then callMethod; the block must be gone afterwards.
    void call(PUserStructVariable& instance, int index, PVariable* result = nullptr, PVariable* argument = nullptr,
              bool direct = false)
    {
        const int top = context.top();
        scripttest::pushCall(context, result, argument ? std::initializer_list<PVariable*>{argument}
                                                       : std::initializer_list<PVariable*>{});
        direct ? instance.callMethodDirect(index, context) : instance.callMethod(index, context);
        EXPECT_EQ(context.top(), top + 1) << "index " << index;
        EXPECT_EQ(context.pop(), result);
        EXPECT_EQ(context.frameDepth(), 0);
    }
    void setState(PUserStructVariable& instance, const char* name)
    {
        PString text(name);
        call(instance, instance.scriptClass()->indexBase() + PMethodIndex::kSetStateOffset, nullptr, &text);
    }
    std::string getState(PUserStructVariable& instance, int index, bool direct = false)
    {
        PString result("unset");
        call(instance, index, &result, nullptr, direct);
        return result.text();
    }
    // Runs a function of the module on the instance.
    void run(const char* name, PUserStructVariable& instance, PVariable* second = nullptr)
    {
        auto* function = dynamic_cast<PFuncSymbol*>(table.find(name));
        ASSERT_NE(function, nullptr) << name;
        if (second)
            context.pushFunctionCall(function, nullptr, 2, &instance, second);
        else
            context.pushFunctionCall(function, nullptr, 1, &instance);
        EXPECT_EQ(context.run(), PVMContext::kReturned) << name;
        EXPECT_EQ(context.pop(), nullptr);
        EXPECT_FALSE(context.hasStack());
    }
    static int32_t intMember(const PUserStructVariable& instance, int index)
    {
        PVariable* member = instance.getMember(index);
        return member && member->intValue() ? *member->intValue() : -1;
    }

    PModule* module = nullptr;
    PUserStructType* base = nullptr;
    PUserStructType* derived = nullptr;
    PUserStructType* loop = nullptr;
};

TEST_P(ScriptClass, MembersAreNumberedFromTheIndexBaseOfTheirLevel)
{
    EXPECT_EQ(base->indexBase(), 8192);
    EXPECT_EQ(base->findMethod("hp")->index, kHp);
    EXPECT_TRUE(base->findMethod("hp")->isAccessor());
    EXPECT_EQ(base->findMethod("hp")->resultType, &gTypePInt);
    EXPECT_EQ(base->findMethod("setState")->index, kBaseSetState);
    EXPECT_EQ(base->findMethod("getState")->index, kBaseGetState);
    EXPECT_EQ(base->findMethod("getState")->resultType, &gTypePString);
    EXPECT_EQ(derived->indexBase(), 8448);
    EXPECT_EQ(derived->findMethod("mp")->index, kMp);
    EXPECT_EQ(derived->findMethod("OnHit")->index, kOnHit);
    EXPECT_FALSE(derived->findMethod("OnHit")->isAccessor());
    EXPECT_EQ(derived->findMethod("setState")->index, kDerivedSetState);
    // Up the levels by exact name, then the native base type.
    EXPECT_EQ(derived->findMethod("hp")->index, kHp);
    EXPECT_EQ(derived->findMethod("onhit")->index, kOnhit);
    EXPECT_EQ(derived->findMethod("ping")->index, Actor::kPing);
    EXPECT_EQ(derived->findMethod("isValid")->index, PMethodIndex::kIsValid);
    EXPECT_EQ(derived->findMethod("Onhit"), nullptr);
    EXPECT_EQ(derived->findMethodByIndex(kHp), base->findMethod("hp"));
    EXPECT_EQ(derived->findMethodByIndex(Actor::kPing)->index, Actor::kPing);
    EXPECT_EQ(derived->findMethodByIndex(kDerivedSetState), derived->findMethod("setState"));
    EXPECT_EQ(derived->findMethodByIndex(kMp + 100), nullptr);

    auto* symbol = dynamic_cast<PTypeSymbol*>(table.find("Derived"));
    ASSERT_NE(symbol, nullptr);
    EXPECT_TRUE(symbol->hasFlags(PSymbol::kType | PSymbol::kProtected | PSymbol::kModuleMade));
    EXPECT_EQ(derived->getInstanceSize(), int(sizeof(PUserStructVariable)));
    EXPECT_EQ(derived->getCompiledSize(), 12);
}

// The native object first, then per level a state word and the members at their native
// alignment.
TEST_P(ScriptClass, EachLevelLaysOutItsDataAfterItsParent)
{
    EXPECT_EQ(base->dataOffset(), sizeof(Actor));
    EXPECT_EQ(base->member(0).dataOffset, base->dataOffset() + 8);
    EXPECT_EQ(base->dataEnd(), base->member(0).dataOffset + sizeof(PInt));
    EXPECT_EQ(derived->dataOffset(), base->dataEnd());
    EXPECT_EQ(derived->member(1).dataOffset, derived->member(0).dataOffset + sizeof(PInt));
    EXPECT_EQ(derived->member(2).dataOffset, derived->member(1).dataOffset + sizeof(PString));
    EXPECT_EQ(derived->dataEnd(), derived->member(2).dataOffset + sizeof(Actor));
    for (int m = 0; m < derived->dataCount(); ++m)
        EXPECT_EQ(derived->member(m).dataOffset % kPVariableAlign, 0u) << m;
}

TEST_P(ScriptClass, TypeQueriesFollowTheClassChain)
{
    EXPECT_EQ(derived->getBaseType(), base);
    EXPECT_EQ(base->getBaseType(), &gTypeActor);
    EXPECT_EQ(derived->parent(), base);
    EXPECT_EQ(derived->nativeBase(), &gTypeActor);
    EXPECT_TRUE(derived->isA(base));
    EXPECT_TRUE(derived->isA(&gTypePVariable));
    EXPECT_FALSE(base->isA(derived));
    EXPECT_FALSE(derived->isA(&gTypeActor));
    EXPECT_TRUE(derived->canCastTo(&gTypeActor));
    EXPECT_FALSE(derived->canCastTo(loop));
    EXPECT_TRUE(derived->isAByName("Base"));
    EXPECT_TRUE(derived->isAByName("variable"));
    EXPECT_FALSE(derived->isAByName("Actor"));
    EXPECT_EQ(derived->findClassByName("Base"), base);
    EXPECT_EQ(derived->findClassByName("Actor"), &gTypeActor);
    EXPECT_EQ(derived->findClassByName("variable"), &gTypePVariable);
    EXPECT_EQ(derived->findClassByName("Loop"), nullptr);
    EXPECT_FALSE(derived->canConvertTo(&gTypePString, true));

    PUserStructVariable d(derived);
    EXPECT_EQ(d.castTo(base), &d);
    EXPECT_EQ(d.castTo(&gTypeActor), d.nativeObject());
    EXPECT_TRUE(d.isValid());
    EXPECT_FALSE(d.isTrue());
}

// OnHit in Derived overrides onhit in Base (names compared without regard to case).
TEST_P(ScriptClass, OverridesAreMappedByNameWithoutRegardToCase)
{
    EXPECT_EQ(derived->mapOverride(kOnhit), kOnHit - 8448);
    EXPECT_EQ(derived->mapOverrideBack(kOnHit - 8448), kOnhit);
    EXPECT_EQ(derived->mapOverride(kThink), kDerivedThink - 8448);
    EXPECT_EQ(derived->mapOverride(kHp), -1);  // data members are not overridden
    EXPECT_EQ(base->mapOverride(kOnhit), -1);
    int own = 0;
    EXPECT_TRUE(derived->findOverride(kOnhit, nullptr, &own));
    EXPECT_EQ(own, kOnHit);
    EXPECT_TRUE(derived->findOverride(kOnhit, base, &own));
    EXPECT_FALSE(derived->findOverride(kOnhit, derived, &own));
    EXPECT_FALSE(derived->findOverride(kOnHit, nullptr, &own));
}

// A call (110) runs the override; a direct call (111) the ancestor's method.
TEST_P(ScriptClass, ACallRunsTheOverrideAndADirectCallTheAncestorsMethod)
{
    PUserStructVariable d(derived);
    run("hitIt", d);
    EXPECT_EQ(takeTrace(), 2);
    run("hitDirect", d);
    EXPECT_EQ(takeTrace(), 1);
    call(d, kOnhit);
    EXPECT_EQ(takeTrace(), 2);
    call(d, kOnhit, nullptr, nullptr, true);
    EXPECT_EQ(takeTrace(), 1);
    PUserStructVariable b(base);
    call(b, kOnhit);
    EXPECT_EQ(takeTrace(), 1);
}

TEST_P(ScriptClass, StateMethodsResolveByStateWithTheDefaultStateAsFallback)
{
    // Base: A defines think (10), B does not, A is the default.
    PUserStructVariable b(base);
    call(b, kThink);
    EXPECT_EQ(takeTrace(), 10);
    setState(b, "B");
    takeTrace();
    call(b, kThink);
    EXPECT_EQ(takeTrace(), 10);

    // Derived: no state and no default at its level, so Base's A answers; in B it has its
    // own think (30).
    PUserStructVariable d(derived);
    run("thinkIt", d);
    EXPECT_EQ(takeTrace(), 10);
    setState(d, "A");
    takeTrace();
    run("thinkIt", d);
    EXPECT_EQ(takeTrace(), 10);
    setState(d, "B");
    takeTrace();
    run("thinkIt", d);
    EXPECT_EQ(takeTrace(), 30);
    EXPECT_EQ(d.resolveMethod(kThink, false), d.resolveMethod(kDerivedThink, false));
    // Direct, Base's own think: its state B has none, so its default A's.
    call(d, kThink, nullptr, nullptr, true);
    EXPECT_EQ(takeTrace(), 10);
}

// setState: exit of the current state, then enter of the new one, at each level from the
// most derived up; names without regard to case; an unknown one leaves every level in no
// state.
TEST_P(ScriptClass, SetStateRunsExitThenEnterAtEachLevel)
{
    PUserStructVariable d(derived);
    setState(d, "A");
    EXPECT_EQ(takeTrace(), 41'12'11);  // Derived had no state: no exit there
    setState(d, "b");
    EXPECT_EQ(takeTrace(), 42'51'12'21);
    EXPECT_EQ(getState(d, kDerivedGetState), "B");
    EXPECT_EQ(getState(d, kBaseGetState), "B");
    setState(d, "Nowhere");
    EXPECT_EQ(takeTrace(), 52'22);
    EXPECT_EQ(getState(d, kDerivedGetState), "<Invalid>");
    EXPECT_EQ(getState(d, kBaseGetState, true), "<Invalid>");
    EXPECT_EQ(d.stateOf(base), -1);
    setState(d, "A");
    EXPECT_EQ(takeTrace(), 41'11);
}

// Base starts in A; Derived states no initial state (0xFFFF).
TEST_P(ScriptClass, ANewInstanceStartsInItsInitialState)
{
    PUserStructVariable b(base);
    EXPECT_EQ(getState(b, kBaseGetState), "A");
    PUserStructVariable d(derived);
    EXPECT_EQ(getState(d, kDerivedGetState), "<Invalid>");
    // A call of Base's getState answers for the most derived level, a direct one for Base.
    EXPECT_EQ(getState(d, kBaseGetState), "<Invalid>");
    EXPECT_EQ(getState(d, kBaseGetState, true), "A");
    EXPECT_EQ(takeTrace(), 0);  // construction runs no handler
}

TEST_P(ScriptClass, ADataMemberIsPushedItselfAndAssignedInPlace)
{
    PUserStructVariable d(derived);
    PInt value(42);
    run("setHp", d, &value);
    EXPECT_EQ(intMember(d, kHp), 42);

    // Through callMethod: no call block, the member itself on top.
    const int top = context.top();
    d.callMethod(kMp, context);
    ASSERT_EQ(context.top(), top + 1);
    EXPECT_EQ(context.pop(), d.getMember(kMp));
    EXPECT_EQ(d.getMember(kName)->getScriptType(), &gTypePString);
    EXPECT_EQ(d.getMember(kBuddy)->getScriptType(), &gTypeActor);
}

// A method number at or beyond its level's members is absent, and so is a method that no
// state implements: the call block is popped and nothing runs. getMember answers only for
// data members.
TEST_P(ScriptClass, AbsentMembersRunNothing)
{
    PUserStructVariable d(derived);
    for (int index : {kMp + 8, kMp + 100, kMp + 253, kMp + 256 + 3})
        call(d, index);
    PUserStructVariable l(loop);
    call(l, 8192);  // Loop's enter handler: no state, no default
    EXPECT_EQ(takeTrace(), 0);
    EXPECT_EQ(d.getMember(kOnHit), nullptr);
    EXPECT_EQ(d.getMember(kMp + 100), nullptr);
    EXPECT_EQ(d.getMember(kDerivedSetState), nullptr);
    EXPECT_EQ(d.getMember(Actor::kPing), nullptr);
    EXPECT_EQ(d.resolveMethod(kHp, false), nullptr);
    EXPECT_EQ(d.resolveMethod(kMp + 100, false), nullptr);
}

// The instance goes in as argument 0, below the call's own arguments.
TEST_P(ScriptClass, AMethodGetsTheInstanceBeforeItsArguments)
{
    PUserStructVariable d(derived);
    *d.getMember(kHp)->intValue() = 10;
    PInt five(5);
    call(d, kHeal, nullptr, &five);
    call(d, kHeal, nullptr, &five);
    EXPECT_EQ(intMember(d, kHp), 20);
    EXPECT_EQ(five.value, 5);
}

TEST_P(ScriptClass, IndicesBelowTheScriptRangeGoToTheNativeObject)
{
    PUserStructVariable d(derived);
    static_cast<Actor*>(d.nativeObject())->health = 64;
    PInt result(-1);
    call(d, Actor::kPing, &result);
    EXPECT_EQ(result.value, 64);
    call(d, PMethodIndex::kIsValid, &result, nullptr, true);
    EXPECT_EQ(result.value, 1);
}

TEST_P(ScriptClass, ACopyTakesMembersAndStatesButBuildsAFreshNativePart)
{
    PUserStructVariable d(derived);
    setState(d, "B");
    takeTrace();
    *d.getMember(kHp)->intValue() = 7;
    d.getMember(kName)->textValue()->assignText("x");
    static_cast<Actor*>(d.nativeObject())->health = 5;

    PUserStructVariable b(base);
    const int built = gActorsBuilt;
    b.copyFrom(d);
    EXPECT_EQ(b.scriptClass(), derived);
    EXPECT_EQ(intMember(b, kHp), 7);
    EXPECT_STREQ(b.getMember(kName)->textValue()->text(), "x");
    EXPECT_EQ(b.stateOf(derived), 1);
    EXPECT_EQ(b.stateOf(base), 1);
    EXPECT_EQ(static_cast<Actor*>(b.nativeObject())->health, 100);
    EXPECT_EQ(gActorsBuilt, built + 2);  // the native part and the member "buddy"
    EXPECT_NE(b.getMember(kHp), d.getMember(kHp));
    EXPECT_EQ(takeTrace(), 0);

    // Into itself: nothing changes (the block is not rebuilt).
    PVariable* hp = d.getMember(kHp);
    d.copyFrom(d);
    EXPECT_EQ(d.getMember(kHp), hp);
    EXPECT_EQ(intMember(d, kHp), 7);
    EXPECT_EQ(static_cast<Actor*>(d.nativeObject())->health, 5);
}

TEST_P(ScriptClass, TextAndDumpListTheDataMembers)
{
    PUserStructVariable d(derived);
    *d.getMember(kMp)->intValue() = 3;
    *d.getMember(kHp)->intValue() = 5;
    char text[64];
    EXPECT_EQ(d.toString(text, sizeof text), 11);
    EXPECT_STREQ(text, "3,\"\",...,5,");
    EXPECT_EQ(d.toString(text, 5), 4);
    EXPECT_STREQ(text, "3,\"\"");

    scripttest::CaptureAdapter adapter;
    d.dump(adapter);
    EXPECT_EQ(adapter.output,
              "Derived (PUserStructVariable) with 8 members:\n"
              "   Class hierarchy: Derived, Base, Actor\n"
              "      mp(int)      3\n"
              "      name(string)      \n"
              "      buddy(Actor)      N/A\n"
              "      hp(int)      5\n");
}

TEST_P(ScriptClass, CompareAndBlendGoMemberByMember)
{
    PUserStructVariable a(derived), b(derived);
    EXPECT_EQ(derived->compare(&a, &b), 0);
    *a.getMember(kHp)->intValue() = 8;
    *b.getMember(kMp)->intValue() = 1;
    EXPECT_LT(derived->compare(&a, &b), 0);  // mp decides: the most derived level first
    *b.getMember(kMp)->intValue() = 0;
    EXPECT_GT(derived->compare(&a, &b), 0);
    EXPECT_GT(base->compare(&a, &b), 0);

    PUserStructVariable out(derived);
    PFloat heavy(3.0f), light(1.0f);
    PVariable* const weights[] = {&heavy, &light};
    PVariable* const values[] = {&b, &a};
    derived->blend(2, weights, values, &out);
    EXPECT_EQ(intMember(out, kHp), 2);  // (3 x 0 + 1 x 8) / 4
    PVariable* const swapped[] = {&a, &b};
    derived->blend(2, weights, swapped, &out);
    EXPECT_EQ(intMember(out, kHp), 6);
    // A value of another class blends nothing.
    PUserStructVariable other(loop);
    PVariable* const mixed[] = {&a, &other};
    derived->blend(2, weights, mixed, &out);
    EXPECT_EQ(intMember(out, kHp), 6);
}

// An enter handler that sets the same state again nests until the interpreter's bound on
// nested runs, which fails the innermost call cleanly.
TEST_P(ScriptClass, AnEnterHandlerThatSetsTheStateAgainIsBounded)
{
    if (GetParam())
        GTEST_SKIP() << "128 nested runs with stack moves add nothing here";
    PUserStructVariable l(loop);
    setState(l, "S");
    // One count per handler run: the native call starts no run, so every run that may nest
    // is a handler's.
    EXPECT_EQ(takeTrace(), PVMContext::kMaxRunNesting);
    EXPECT_EQ(getState(l, 8192 + PMethodIndex::kGetStateOffset), "S");
    EXPECT_FALSE(context.hasStack());
}

// A local instance built by its frame, its state set and read by compiled code: the
// handlers nest above the running frame.
TEST_P(ScriptClass, CompiledCodeSetsAndReadsTheStateOfALocalInstance)
{
    PString result("unset");
    context.pushFunctionCall(dynamic_cast<PFuncSymbol*>(table.find("freshState")), &result, 0);
    EXPECT_EQ(context.run(), PVMContext::kReturned);
    EXPECT_EQ(context.pop(), &result);
    EXPECT_STREQ(result.text(), "B");
    EXPECT_EQ(takeTrace(), 51'12'21);
}

// A handler that yields ends there: the state change goes on, and nothing of the handler
// is left on the context.
TEST_P(ScriptClass, AHandlerThatYieldsEndsAtItsYield)
{
    PVMAssembler a;
    const auto intType = a.nativeType("int");
    PVMAssembler::ClassDecl waiter;
    waiter.name = "Waiter";
    waiter.baseType = waiter.nativeBase = a.nativeType("Actor", 8);
    waiter.stateMethods = {{"enter", PVMAssembler::kNoType, {}}};
    waiter.states = {"W"};
    waiter.defines = {{true}};
    waiter.enterColumn = 0;
    const auto waiterType = a.classType(waiter);
    const auto trace = a.externGlobal("gTrace", intType);
    const auto yieldType = a.nativeType("yield_result");
    const auto enter = a.label();
    a.function(PVMAssembler::stateMethodName("Waiter", "W", "enter"), enter,
               PVMAssembler::signature(PVMAssembler::kNoType, {waiterType}));
    modulesample::initialiser(a);
    const auto f = a.frame({yieldType});
    a.place(enter).enter(f);
    a.global(trace).constant(a.intConstant(1)).op(POperator::kAddAssign, 7, intType).drop(1);
    a.local(f, 0).yield().drop(1);
    a.global(trace).constant(a.intConstant(5)).op(POperator::kAddAssign, 7, intType).drop(1);
    a.ret();
    ASSERT_NE(load(a.finish()), nullptr);

    PUserStructVariable w(dynamic_cast<PUserStructType*>(table.type("Waiter")));
    setState(w, "W");
    EXPECT_EQ(takeTrace(), 1);
    EXPECT_EQ(getState(w, 8192 + PMethodIndex::kGetStateOffset), "W");
    EXPECT_FALSE(context.hasStack());
}

// The class stays in the table after its module goes; what ran the module's code is then
// missing and runs nothing.
TEST_P(ScriptClass, AClassOutlivesTheModuleThatDefinedItsMethods)
{
    PUserStructVariable d(derived);
    modules.clear();
    EXPECT_EQ(d.resolveMethod(kOnhit, false), nullptr);
    EXPECT_EQ(d.resolveMethod(kThink, false), nullptr);
    EXPECT_EQ(base->stateEntry(0, 0), PUserStructType::kMissing);
    EXPECT_EQ(base->stateEntry(1, 0), nullptr);
    call(d, kOnhit);
    setState(d, "B");
    EXPECT_EQ(getState(d, kDerivedGetState), "B");
}

// Linking the module again uses its classes and binds them to the newest code.
TEST_P(ScriptClass, LinkingTheModuleAgainBindsTheClassesToTheNewCode)
{
    PModule* second = load(modulesample::scriptClasses("Actor"));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(table.type("Derived"), derived);
    PUserStructVariable d(derived);
    EXPECT_TRUE(second->owns(d.resolveMethod(kOnhit, false)));
    EXPECT_TRUE(second->owns(derived->stateEntry(1, 0)));
    modules.erase(modules.begin());
    call(d, kOnhit);
    EXPECT_EQ(takeTrace(), 2);
    modules.clear();
    EXPECT_EQ(d.resolveMethod(kOnhit, false), nullptr);
}

INSTANTIATE_TEST_SUITE_P(StackMoves, ScriptClass, ::testing::Bool());

// Resolution by state over classes made without a module, their entries stand-in code:
//   RBase : variable      act (a plain method, entry kBaseAct); think in states A (kBaseA)
//                         and B (none); default A, initial B
//   RD1 : RBase           think in B (kD1B) and C (declared, missing); act in B (kD1Act);
//                         states A, B, C; default B
//   RD2 : RBase           think in B (kD1B) and C (missing); states A, B, C; default C
// A state name set on an instance is set at every level that has it.
enum Code { kNothing, kBaseAct, kBaseA, kD1B, kD1Act, kCodeCount };

class Resolution : public ::testing::Test {
protected:
    using Spec = PUserStructType::Spec;
    static constexpr uint16_t kNone = PUserStructType::kNone;

    void SetUp() override
    {
        for (PVMInstruction& instruction : code)
            instruction = PVMInstruction::end();
        Spec root{"RBase", &gTypePVariable, &gTypePVariable, 0, 1, 1, {}, {"A", "B"}, kNone, kNone, 0, 1};
        root.members = {{"act", 0, &gTypeInvalid, {}, false, {}}, {"think", 0, &gTypeInvalid, {}, false, {}}};
        rbase = make(root);
        rbase->bindMethod(0, &code[kBaseAct]);
        rbase->bindStateMethod(0, 0, &code[kBaseA]);
        Spec one{"RD1", rbase, &gTypePVariable, 0, 0, 2, {}, {"A", "B", "C"}, kNone, kNone, 1, kNone};
        one.members = {{"think", 0, &gTypeInvalid, {}, false, {}}, {"ACT", 0, &gTypeInvalid, {}, false, {}}};
        rd1 = make(one);
        rd1->bindStateMethod(1, 0, &code[kD1B]);
        rd1->bindStateMethod(2, 0, PUserStructType::kMissing);
        rd1->bindStateMethod(1, 1, &code[kD1Act]);
        Spec two{"RD2", rbase, &gTypePVariable, 0, 0, 1, {}, {"A", "B", "C"}, kNone, kNone, 2, kNone};
        two.members = {{"think", 0, &gTypeInvalid, {}, false, {}}};
        rd2 = make(two);
        rd2->bindStateMethod(1, 0, &code[kD1B]);
        rd2->bindStateMethod(2, 0, PUserStructType::kMissing);
    }
    PUserStructType* make(const Spec& spec)
    {
        std::string error;
        PUserStructType* made = PUserStructType::create(spec, error);
        EXPECT_NE(made, nullptr) << error;
        EXPECT_NE(made->registerClass(&table), nullptr);
        return made;
    }
    Code codeOf(PVMCodePtr entry) const
    {
        for (int c = 1; c < kCodeCount; ++c)
            if (entry == &code[c])
                return Code(c);
        return kNothing;
    }

    ModuleTable table;
    PVMContext context;
    PVMInstruction code[kCodeCount];
    PUserStructType* rbase = nullptr;
    PUserStructType* rd1 = nullptr;
    PUserStructType* rd2 = nullptr;
};

// Crate : RBase holds an RBase that may hold a Crate; assigning that member to the crate
// itself copies from inside the block the copy replaces.
TEST_F(Resolution, ACopyFromAMemberOfTheInstanceItself)
{
    Spec spec{"Crate", rbase, &gTypePVariable, 2, 0, 0, {}, {}, kNone, kNone, kNone, kNone};
    spec.members = {{"inner", 1, rbase, {}, false, {}}, {"count", 1, &gTypePInt, {}, false, {}}};
    PUserStructType* crate = make(spec);
    PUserStructVariable outer(crate), filled(crate);
    *filled.getMember(8448 + 1)->intValue() = 7;
    outer.getMember(8448)->copyFrom(filled);
    ASSERT_EQ(outer.getMember(8448)->getScriptType(), crate);
    outer.copyFrom(*outer.getMember(8448));
    EXPECT_EQ(outer.scriptClass(), crate);
    EXPECT_EQ(*outer.getMember(8448 + 1)->intValue(), 7);
    EXPECT_EQ(outer.getMember(8448)->getScriptType(), rbase);
}

// Every level of a deep chain has 254 methods of one name (in two spellings): each level's
// map keeps one entry per ancestor method, to its first method of the name.
TEST_F(Resolution, RepeatedNamesKeepTheOverrideMapWithinTheAncestorsMembers)
{
    PUserStructType* level = rbase;
    for (int depth = 1; depth <= 40; ++depth) {
        Spec spec{"", level, &gTypePVariable, 0, PUserStructType::kMaxMembers, 0, {}, {}, kNone, kNone, kNone, kNone};
        const std::string name = "Deep" + std::to_string(depth);
        spec.name = name.c_str();
        for (int m = 0; m < PUserStructType::kMaxMembers; ++m)
            spec.members.push_back({m % 2 ? "ACT" : "act", 0, &gTypeInvalid, {}, false, {}});
        level = make(spec);
    }
    EXPECT_EQ(level->mapOverride(8192), 0);      // RBase's act
    EXPECT_EQ(level->mapOverride(8193), -1);     // RBase's think
    EXPECT_EQ(level->mapOverride(level->indexBase() - 256 + 7), 0);
    EXPECT_EQ(level->mapOverrideBack(0), level->indexBase() - 256);
    EXPECT_EQ(level->mapOverrideBack(253), level->indexBase() - 256);
    EXPECT_EQ(rd1->mapOverrideBack(0), 8193);    // think
    EXPECT_EQ(rd1->mapOverrideBack(1), 8192);    // ACT overrides act
    PUserStructVariable instance(level);
    EXPECT_EQ(instance.resolveMethod(8192, false), nullptr);  // the deepest act has no code
}

TEST_F(Resolution, TheCurrentStateWinsThenTheFirstDefaultOnTheWayUp)
{
    constexpr int kThinkIndex = 8193, kActIndex = 8192;
    enum { kRBase, kRD1, kRD2 };
    PUserStructType* const classes[] = {rbase, rd1, rd2};
    struct Row {
        const char* what;
        int scriptClass;
        const char* state;  // null: as built
        int index;
        bool direct;
        Code expected;
    };
    const Row rows[] = {
        {"RD1 as built (none, B): RD1's default B before RBase's default A", kRD1, nullptr,
         kThinkIndex, false, kD1B},
        {"RD1 in A: RBase's current A before RD1's default B", kRD1, "A", kThinkIndex, false, kBaseA},
        {"RD1 in C (missing): its default B", kRD1, "c", kThinkIndex, false, kD1B},
        {"RD1 in B, direct: RBase's B has none, its default A", kRD1, "B", kThinkIndex, true, kBaseA},
        {"RD1 in nothing: the defaults, RD1's first", kRD1, "Z", kThinkIndex, false, kD1B},
        {"RD2 in C: missing and its default is C, so RBase's", kRD2, "C", kThinkIndex, false, kBaseA},
        {"RD2 in B", kRD2, "B", kThinkIndex, false, kD1B},
        {"RD2 as built: RBase's B has none, its default A", kRD2, nullptr, kThinkIndex, false, kBaseA},
        {"RD1 in B: its own act", kRD1, "B", kActIndex, false, kD1Act},
        {"RD1 in A: RBase's plain act ends the search", kRD1, "A", kActIndex, false, kBaseAct},
        {"RD1 as built: a plain act before RD1's default", kRD1, nullptr, kActIndex, false, kBaseAct},
        {"RD1 in B, direct: RBase's act", kRD1, "B", kActIndex, true, kBaseAct},
        {"RBase in B: its default A", kRBase, "B", kThinkIndex, false, kBaseA},
        {"RBase's setState is no method", kRBase, nullptr, 8192 + 254, false, kNothing},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        PUserStructVariable instance(classes[row.scriptClass]);
        if (row.state)
            instance.setState(row.state, context);
        EXPECT_EQ(codeOf(instance.resolveMethod(row.index, row.direct)), row.expected);
    }
}

} // namespace
