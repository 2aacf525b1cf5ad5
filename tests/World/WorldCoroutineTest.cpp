// World coroutines: when a suspended function runs again, which functions start, how the
// cleanup function runs once, the coroutine's own copy of its argument, and the script
// values bound to coroutines, also past their end.
#include "Framework/FileManager.h"
#include "World/WCoRoutineInterface.h"
#include "World/WorldBase.h"
#include "World/WorldCoroutine.h"
#include "World/WorldScript.h"
#include "parser/PInt.h"
#include "parser/PInvoke.h"
#include "parser/POperator.h"
#include "parser/PString.h"
#include "parser/PSymbol.h"
#include "parser/PVMContext.h"
#include "tests/support/PVMAssembler.h"
#include "tests/support/TempTree.h"
#include "WorldTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace worldtest {
namespace {

using testsupport::PVMAssembler;

// int gRuns; float gWait; int gCleanups; int gSeen;
// yield_result waiter () { yield_result y; for (;;) { gRuns += 1; y.waitTime = gWait; yield y; } }
// yield_result plain () { yield_result y; for (;;) { gRuns += 1; yield y; } }
// yield_result once () { yield_result y; gRuns += 1; return y; }
// yield_result reader (int n) { yield_result y; for (;;) { gSeen = n; yield y; } }
// int notYield () { return 0; }
// cleanup () { gCleanups += 1; }
PVMAssembler::Module coroutineFunctions()
{
    using P = PVMAssembler;
    P a;
    const auto intType = a.nativeType("int");
    const auto floatType = a.nativeType("float");
    const auto yieldType = a.nativeType("yield_result");
    const auto waitTime = a.memberRef(yieldType, "waitTime");
    const auto runs = a.global("gRuns", intType);
    const auto wait = a.global("gWait", floatType);
    const auto cleanups = a.global("gCleanups", intType);
    const auto seen = a.global("gSeen", intType);
    const auto one = a.intConstant(1);
    const auto zero = a.intConstant(0);

    const auto waiter = a.label();
    const auto plain = a.label();
    const auto once = a.label();
    const auto reader = a.label();
    const auto notYield = a.label();
    const auto cleanup = a.label();
    a.function("waiter", waiter, P::signature(yieldType));
    a.function("plain", plain, P::signature(yieldType));
    a.function("once", once, P::signature(yieldType));
    a.function("reader", reader, P::signature(yieldType, {intType}));
    a.function("notYield", notYield, P::signature(intType));
    a.function("cleanup", cleanup, P::signature(P::kNoType));

    a.enter(a.frame({})).ret();  // the initialiser
    const auto w = a.frame({yieldType});
    a.place(waiter).enter(w);
    const auto waitLoop = a.here();
    a.global(runs).constant(one).op(POperator::kAddAssign, 7, intType).drop(1);
    a.local(w, 0).call(waitTime).global(wait).op(POperator::kAssign, 3).drop(1);
    a.local(w, 0).yield().drop(1).jump(waitLoop);

    const auto p = a.frame({yieldType});
    a.place(plain).enter(p);
    const auto plainLoop = a.here();
    a.global(runs).constant(one).op(POperator::kAddAssign, 7, intType).drop(1);
    a.local(p, 0).yield().drop(1).jump(plainLoop);

    const auto o = a.frame({yieldType});
    a.place(once).enter(o);
    a.global(runs).constant(one).op(POperator::kAddAssign, 7, intType).drop(1);
    a.local(o, 0).returnValue();

    const auto r = a.frame({yieldType});
    a.place(reader).enter(r);
    const auto readLoop = a.here();
    a.global(seen).argument(0).op(POperator::kAssign, 3).drop(1);
    a.local(r, 0).yield().drop(1).jump(readLoop);

    a.place(notYield).enter(a.frame({})).constant(zero).returnValue();
    a.place(cleanup).enter(a.frame({}));
    a.global(cleanups).constant(one).op(POperator::kAddAssign, 7, intType).drop(1).ret();
    return a.finish();
}

class CoroutineWorld : public WorldBase {
public:
    void setStepTime(float seconds) { stepTime_ = seconds; }
};

class WorldCoroutineTest : public PoolTest {
protected:
    void SetUp() override
    {
        PoolTest::SetUp();
        startFileManager();
        ASSERT_NE(gFileManager.addSearchRoot(tree.enginePath("").c_str()), nullptr);
        const PVMAssembler::Module module = coroutineFunctions();
        tree.write("Coroutines.pvm", std::string(module.bytes.begin(), module.bytes.end()));
        script.table().linkBuiltIns();
        ASSERT_NE(script.loadModule("coroutines"), nullptr);
    }
    void TearDown() override
    {
        world.destroyCoroutines();
        PoolTest::TearDown();
        script.unloadModules();
        stopFileManager();
    }

    PVariable* value(const char* name)
    {
        PSymbol* symbol = script.table().find(name);
        return symbol ? symbol->getValue() : nullptr;
    }
    int32_t intGlobal(const char* name)
    {
        PVariable* v = value(name);
        return v && v->intValue() ? *v->intValue() : -12345;
    }
    void setWait(float seconds) { *value("gWait")->floatValue() = seconds; }
    // Ticks until the coroutine has run once more: the tick count, or 0 after `limit`.
    int ticksUntilRun(WorldCoroutine& coroutine, float step, int limit)
    {
        const int before = intGlobal("gRuns");
        for (int tick = 1; tick <= limit; ++tick) {
            EXPECT_TRUE(coroutine.tick(step));
            if (intGlobal("gRuns") != before)
                return tick;
        }
        return 0;
    }

    testsupport::TempTree tree;
    WorldScript script;
    CoroutineWorld world;
};

// Step sums are float32, as the world adds them.
TEST_F(WorldCoroutineTest, AWaitCountsStepsSummedSinceTheYield)
{
    struct Case {
        float step;
        int ticks;
    };
    for (const Case& c : {Case{1.0f / 60.0f, 30}, Case{0.02f, 25}, Case{0.5f, 1}, Case{0.3f, 2}}) {
        SCOPED_TRACE(c.step);
        setWait(0.5f);
        WorldCoroutine* coroutine = world.startCoroutine("waiter", nullptr);
        ASSERT_NE(coroutine, nullptr);
        EXPECT_EQ(intGlobal("gRuns"), 0) << "a started coroutine has not run yet";
        EXPECT_EQ(ticksUntilRun(*coroutine, c.step, 5), 1);
        EXPECT_EQ(coroutine->wait(), 0.5f);
        EXPECT_EQ(ticksUntilRun(*coroutine, c.step, 100), c.ticks);
        // A later negative waitTime keeps the last wait.
        setWait(-1.0f);
        EXPECT_EQ(coroutine->wait(), 0.5f);
        EXPECT_EQ(ticksUntilRun(*coroutine, c.step, 100), c.ticks);
        EXPECT_EQ(coroutine->wait(), 0.5f);
        world.destroyCoroutines();
        *value("gRuns")->intValue() = 0;
    }
}

TEST_F(WorldCoroutineTest, WithoutAWaitTimeItRunsEveryStepUntilItReturns)
{
    WorldCoroutine* plain = world.startCoroutine("plain", nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_STREQ(plain->name(), "plain");
    for (int tick = 1; tick <= 5; ++tick) {
        EXPECT_TRUE(plain->tick(0.1f));
        EXPECT_EQ(intGlobal("gRuns"), tick);
    }
    EXPECT_EQ(plain->wait(), 0.0f);

    // A function that returns ends the coroutine at its first step.
    WorldCoroutine* once = world.startCoroutine("once", nullptr);
    ASSERT_NE(once, nullptr);
    EXPECT_FALSE(once->tick(0.1f));
    EXPECT_TRUE(once->isFinished());
    EXPECT_FALSE(once->tick(0.1f));
    EXPECT_EQ(intGlobal("gRuns"), 6);
    EXPECT_EQ(world.coroutineCount(), 2);
}

TEST_F(WorldCoroutineTest, OnlyFunctionsGivingAYieldResultStart)
{
    for (const char* name : {"notYield", "cleanup", "missing", "gRuns"})
        EXPECT_EQ(world.startCoroutine(name, nullptr), nullptr) << name;
    EXPECT_EQ(world.startCoroutine(nullptr, nullptr), nullptr);
    EXPECT_EQ(world.coroutineCount(), 0);

    WorldCoroutine* coroutine = world.startCoroutine("plain", nullptr);
    ASSERT_NE(coroutine, nullptr);
    EXPECT_EQ(world.findCoroutine(coroutine), 0);
    WorldCoroutine alone;
    EXPECT_EQ(world.findCoroutine(&alone), -1);
}

TEST_F(WorldCoroutineTest, TheCleanupRunsOnceAcrossAKillAndTheDestructor)
{
    WorldCoroutine* killed = world.startCoroutine("plain", nullptr);
    ASSERT_NE(killed, nullptr);
    killed->setCleanup("cleanup");
    EXPECT_TRUE(killed->tick(0.1f));
    killed->kill();
    EXPECT_TRUE(killed->isFinished());
    EXPECT_EQ(intGlobal("gCleanups"), 1);
    EXPECT_EQ(killed->cleanup(), nullptr);
    killed->kill();
    EXPECT_FALSE(killed->tick(0.1f));
    EXPECT_EQ(intGlobal("gRuns"), 1) << "a killed coroutine runs no more";

    // One never killed runs its cleanup when it is destroyed.
    WorldCoroutine* dropped = world.startCoroutine("plain", nullptr);
    ASSERT_NE(dropped, nullptr);
    dropped->setCleanup("cleanup");
    world.destroyCoroutines();
    EXPECT_EQ(world.coroutineCount(), 0);
    EXPECT_EQ(intGlobal("gCleanups"), 2);

    // A coroutine the world does not list is not killed (its cleanup waits for its end).
    {
        WorldCoroutine alone;
        ASSERT_TRUE(alone.start("plain", nullptr));
        alone.setCleanup("cleanup");
        alone.kill();
        EXPECT_FALSE(alone.isFinished());
        EXPECT_EQ(intGlobal("gCleanups"), 2);
    }
    EXPECT_EQ(intGlobal("gCleanups"), 3);
}

TEST_F(WorldCoroutineTest, TheArgumentIsTheCoroutinesOwnCopy)
{
    WorldCoroutine* coroutine = nullptr;
    {
        PInt local(42);
        coroutine = world.startCoroutine("reader", &local);
        ASSERT_NE(coroutine, nullptr);
        EXPECT_NE(coroutine->argument(), &local);
        local.value = 7;
    }
    // The caller's variable is gone (ASan would see a read of it).
    EXPECT_TRUE(coroutine->tick(0.1f));
    EXPECT_EQ(intGlobal("gSeen"), 42);
    EXPECT_TRUE(coroutine->tick(0.1f));
    EXPECT_EQ(intGlobal("gSeen"), 42);
}

// ---- "WCoRoutine" values ------------------------------------------------------

// A value as a script keeps it: the record pointer with whatever serial it took.
class KeptValue : public WCoRoutineInterface {
public:
    void keep(WorldCoroutine* coroutine, uint32_t serial)
    {
        coroutine_ = coroutine;
        serial_ = serial;
    }
};

int32_t callInt(PVariable& value, int index, PVMContext& context, int32_t before)
{
    PInt result(before);
    EXPECT_TRUE(pvCallMethod(&value, index, context, &result, 0, nullptr));
    return result.value;
}

std::string asText(PVariable& value)
{
    PString text("unset");
    value.convertTo(&gTypePString, text);
    return text.text();
}

using C = WCoRoutineInterface;

TEST_F(WorldCoroutineTest, AValueNamesKillsAndAsksItsCoroutine)
{
    PVMContext context;
    WorldCoroutine* coroutine = world.startCoroutine("plain", nullptr);
    ASSERT_NE(coroutine, nullptr);
    C first(coroutine);
    C second;
    second.copyFrom(first);
    EXPECT_TRUE(first.isTrue());
    EXPECT_EQ(asText(first), "plain") << "the function's name until set";
    PString intro("intro");
    PString cleanup("cleanup");
    pvInvoke(&first, C::kSetName, context, 1, &intro);
    pvInvoke(&second, C::kSetCleanupFunction, context, 1, &cleanup);
    EXPECT_EQ(asText(second), "intro");
    EXPECT_EQ(callInt(first, C::kIsValid, context, 9), 1);
    EXPECT_EQ(callInt(first, C::kIsAlive, context, 9), 1);

    // Two values on one coroutine: its cleanup runs once, and each kill unbinds its value.
    PVariable::invoke(&first, C::kKill, context);
    PVariable::invoke(&second, C::kKill, context);
    EXPECT_EQ(intGlobal("gCleanups"), 1);
    EXPECT_TRUE(coroutine->isFinished());
    EXPECT_FALSE(first.isValid());
    EXPECT_FALSE(second.isValid());
    EXPECT_EQ(callInt(first, C::kIsValid, context, 9), 0);
    EXPECT_EQ(callInt(first, C::kIsAlive, context, 9), 0) << "an unbound value gives 0";
    EXPECT_EQ(asText(first), "NULL");
    EXPECT_FALSE(context.hasStack());
}

TEST_F(WorldCoroutineTest, AValuePastItsCoroutineReadsNothing)
{
    PVMContext context;
    WorldCoroutine* coroutine = world.startCoroutine("once", nullptr);
    ASSERT_NE(coroutine, nullptr);
    C gone(coroutine);
    C alsoGone(coroutine);
    world.preStep();  // it returns, and the world deletes it
    ASSERT_EQ(world.coroutineCount(), 0);
    // Under ASan a write or read of the deleted record fails here.
    PString name("late");
    pvInvoke(&alsoGone, C::kSetName, context, 1, &name);
    pvInvoke(&alsoGone, C::kSetCleanupFunction, context, 1, &name);
    EXPECT_EQ(asText(alsoGone), "NULL");
    EXPECT_EQ(callInt(alsoGone, C::kIsValid, context, 9), 1) << "still bound: the pointer is set";
    EXPECT_EQ(callInt(gone, C::kIsAlive, context, 9), 0);
    EXPECT_FALSE(gone.isValid()) << "isAlive unbinds";
    PVariable::invoke(&alsoGone, C::kKill, context);
    EXPECT_FALSE(alsoGone.isValid());
    EXPECT_EQ(intGlobal("gCleanups"), 0);

    // A value whose serial is not the listed coroutine's at its address is one whose
    // coroutine is gone: another coroutine made where a dead one was is not taken for it.
    WorldCoroutine* newcomer = world.startCoroutine("plain", nullptr);
    ASSERT_NE(newcomer, nullptr);
    newcomer->setCleanup("cleanup");
    KeptValue old;
    old.keep(newcomer, newcomer->serial() - 1);
    pvInvoke(&old, C::kSetName, context, 1, &name);
    EXPECT_STREQ(newcomer->name(), "plain");
    EXPECT_EQ(asText(old), "NULL");
    PVariable::invoke(&old, C::kKill, context);
    EXPECT_FALSE(newcomer->isFinished()) << "the newcomer is not ended";
    EXPECT_EQ(intGlobal("gCleanups"), 0);
    old.keep(newcomer, newcomer->serial() - 1);
    EXPECT_EQ(callInt(old, C::kIsAlive, context, 9), 0);
    EXPECT_FALSE(old.isValid());
    EXPECT_FALSE(context.hasStack());
}

} // namespace
} // namespace worldtest
