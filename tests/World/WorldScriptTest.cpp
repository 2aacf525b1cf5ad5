// The world script's module cache and its timers: which names share a module, what a
// failed load leaves, and when each kind of timer fires and with what.
#include "Framework/FileManager.h"
#include "Framework/PropertyBook.h"
#include "World/NamedObjectRef.h"
#include "World/WorldBase.h"
#include "World/WorldMessageInterface.h"
#include "World/WorldObjectInterface.h"
#include "World/WorldScript.h"
#include "parser/POperator.h"
#include "parser/PSymbol.h"
#include "parser/PMethodDescriptor.h"
#include "parser/PropertyBookInterface.h"
#include "tests/support/PVMAssembler.h"
#include "tests/support/PropertyBookWriter.h"
#include "tests/support/TempTree.h"
#include "WorldTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace worldtest {
namespace {

using testsupport::PVMAssembler;

// int gCalls; int gLast; float gFloat;
// bump () { gCalls += 1; }
// takeInt (int n) { gLast = n; gCalls += 1; }
// takeFloat (float f) { gFloat = f; }
// float takeObject (WorldObject o) { gCalls += 1; return 0.0; }
PVMAssembler::Module timerFunctions()
{
    using P = PVMAssembler;
    P a;
    const auto intType = a.nativeType("int");
    const auto floatType = a.nativeType("float");
    const auto objectType = a.nativeType("WorldObject", 12);
    const auto none = P::kNoType;
    const auto calls = a.global("gCalls", intType);
    const auto last = a.global("gLast", intType);
    const auto floatGlobal = a.global("gFloat", floatType);
    const auto one = a.intConstant(1);
    const auto zero = a.floatConstant(0.0f);

    // The labels exist before any code does, so the function entries below can name their bodies
    // first. Each body is bound to its label later by place().
    const auto bump = a.label();
    const auto takeInt = a.label();
    const auto takeFloat = a.label();
    const auto takeObject = a.label();
    // The signatures decide what each function accepts: bump takes nothing, takeInt an int,
    // takeFloat a float and takeObject a WorldObject. The tests pair each install call with the
    // function whose parameter matches its argument.
    a.function("bump", bump, P::signature(none));
    a.function("takeInt", takeInt, P::signature(none, {intType}));
    a.function("takeFloat", takeFloat, P::signature(none, {floatType}));
    a.function("takeObject", takeObject, P::signature(floatType, {objectType}));

    // This is emitted before any label is placed, so it stands at the start of the code, ahead of
    // all four bodies.
    a.enter(a.frame({})).ret();  // the initialiser
    a.place(bump).enter(a.frame({}));
    // The assignment operator leaves its result on the stack, and drop(1) discards it before the
    // return. The other bodies follow the same pattern of target, value, operator, drop.
    a.global(calls).constant(one).op(POperator::kAddAssign, 7, intType).drop(1).ret();
    a.place(takeInt).enter(a.frame({}));
    // takeInt stores its argument and also counts the call, so a test can check the value and the
    // number of calls separately.
    a.global(last).argument(0).op(POperator::kAssign, 3).drop(1);
    a.global(calls).constant(one).op(POperator::kAddAssign, 7, intType).drop(1).ret();
    a.place(takeFloat).enter(a.frame({}));
    // takeFloat does not touch gCalls. A test can run it beside takeInt and still read gCalls as
    // takeInt's count alone.
    a.global(floatGlobal).argument(0).op(POperator::kAssign, 3).drop(1).ret();
    a.place(takeObject).enter(a.frame({}));
    a.global(calls).constant(one).op(POperator::kAddAssign, 7, intType).drop(1);
    // takeObject is declared to return a float, so it ends with returnValue() on a constant,
    // unlike the three functions that return nothing.
    a.constant(zero).returnValue();
    return a.finish();
}

// A world whose step time the test sets.
class SteppedWorld : public WorldBase {
public:
    // WorldScript::tick() takes no step argument, so a test sets the step here before it ticks.
    // Native timers also need it set before they are installed, because the period they store
    // depends on it.
    void setStepTime(float seconds) { stepTime_ = seconds; }
};

// Base fixture for the script tests: a temporary file tree holding Timers.pvm, a script whose
// table knows the native interface types, and a world with an adjustable step. SetUp loads no
// module; each test does that itself, so the cache starts empty.
class WorldScriptTest : public PoolTest {
protected:
    void SetUp() override
    {
        PoolTest::SetUp();
        startFileManager();
        // The temporary tree becomes a search root, which is how loadModule() can later find
        // modules by bare name.
        ASSERT_NE(gFileManager.addSearchRoot(tree.enginePath("").c_str()), nullptr);
        const PVMAssembler::Module module = timerFunctions();
        tree.write("Timers.pvm", std::string(module.bytes.begin(), module.bytes.end()));
        // The built-in types and the native interfaces go into the table before any module is
        // loaded, since a module refers to them by name. Timers.pvm, for example, names int, float
        // and WorldObject.
        script.table().linkBuiltIns();
        // The casts give the braced list a single element type; the four objects are of different
        // classes and no common type would be deduced for them.
        for (ParserType* type : {static_cast<ParserType*>(&gTypeTObjectInterface),
                                 static_cast<ParserType*>(&gTypeTScriptedObjectInterface),
                                 static_cast<ParserType*>(&gTypeNamedObjectInterface),
                                 static_cast<ParserType*>(&gTypeWorldObjectInterface)})
            ASSERT_NE(script.table().addType(type), nullptr) << type->getName();
    }
    void TearDown() override
    {
        PoolTest::TearDown();
        // Modules are unloaded while the file manager they were loaded through is still running,
        // so stopFileManager() comes last.
        script.unloadModules();
        stopFileManager();
    }

    // A failed ASSERT here returns only from this helper, not from the test that called it. The
    // failure is still recorded, and the test goes on with null functions and the fallback values
    // of the global readers.
    void loadTimers() { ASSERT_NE(script.loadModule("timers"), nullptr); }
    PVariable* value(const char* name)
    {
        // Symbols are looked up afresh on each call, so no pointer to a variable is kept across an
        // unload.
        PSymbol* symbol = script.table().find(name);
        return symbol ? symbol->getValue() : nullptr;
    }
    int32_t intGlobal(const char* name)
    {
        PVariable* v = value(name);
        // A missing global, or one that is not an int, reads as -12345. No test expects that
        // number, so the mistake shows up as a failed comparison and not as a null access.
        return v && v->intValue() ? *v->intValue() : -12345;
    }
    float floatGlobal(const char* name)
    {
        PVariable* v = value(name);
        return v && v->floatValue() ? *v->floatValue() : -12345.0f;
    }
    // Ticks until the timer's function has been called once; the tick count, or 0 after
    // `limit` ticks.
    int ticksUntilCalled(int limit)
    {
        // Calls are counted from the current value, so several cases can run in one test without
        // resetting gCalls.
        const int before = intGlobal("gCalls");
        for (int tick = 1; tick <= limit; ++tick) {
            script.tick();
            // Returning at the first change leaves the timer as it was just after firing, which
            // lets the caller inspect its remaining elapsed time.
            if (intGlobal("gCalls") != before)
                return tick;
        }
        return 0;
    }

    // Members are destroyed in reverse order, so the files on disk outlive the script that loads
    // from them.
    testsupport::TempTree tree;
    WorldScript script;
    SteppedWorld world;
};

TEST_F(WorldScriptTest, ModuleNamesShareOneCacheEntryByTheirKey)
{
    // The hash is pinned to exact values, so a change to the function shows here even if names
    // still share entries correctly. The last check in this test follows one byte through it: 0xe9
    // read as signed is -23, times 132 is -3036, which wraps to 4294964260 as uint32.
    EXPECT_EQ(WorldScript::hashModuleName("level01"), 3608815188u);
    EXPECT_EQ(WorldScript::hashModuleName("level01") % WorldScript::kModuleBuckets, 28u);
    struct Case {
        const char* name;
        const char* key;
    };
    // A key is the lower-cased name with one trailing ".pvm" removed, whatever its case. Only one
    // suffix goes, so "level01.pvm.pvm" keeps the other; ".pvm" alone leaves an empty key, and
    // "pvm" has no dot and stays whole.
    const Case cases[] = {
        {"level01", "level01"},
        {"Level01.PVM", "level01"},
        {"LEVEL01.pvm", "level01"},
        {"level01.pvm.pvm", "level01.pvm"},
        {"a.pvm", "a"},
        {".pvm", ""},
        {"pvm", "pvm"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(WorldScript::moduleKey(c.name).c_str(), c.key) << c.name;
    // The hash takes the key as it is and strips nothing: "level01.pvm" lands in bucket 43, while
    // "level01" above lands in 28.
    EXPECT_EQ(WorldScript::hashModuleName("level01.pvm") % WorldScript::kModuleBuckets, 43u);

    // Only the first 63 characters count: names agreeing in them share one entry.
    const std::string long63(63, 'x');
    // The name has 66 characters and loses the last three.
    EXPECT_STREQ(WorldScript::moduleKey((long63 + "abc").c_str()).c_str(), long63.c_str());
    // Here the name has 67 characters. Removing the suffix or cutting at 63 gives the same key, so
    // this case holds whichever happens first.
    EXPECT_STREQ(WorldScript::moduleKey((long63 + ".pvm").c_str()).c_str(), long63.c_str());
    // A signed byte counts negatively.
    EXPECT_EQ(WorldScript::hashModuleName("\xe9"), static_cast<uint32_t>(-0x17 * 132));
}

TEST_F(WorldScriptTest, AModuleLoadsOnceUnderEveryFormOfItsName)
{
    // The file was written as "Timers.pvm", so this first load already depends on the name being
    // matched without regard to case.
    PModule* const module = script.loadModule("timers");
    ASSERT_NE(module, nullptr);
    // Comparing pointers shows that the cached module itself comes back, not an equal second one.
    for (const char* name : {"Timers.PVM", "TIMERS.pvm", "timers"})
        EXPECT_EQ(script.loadModule(name), module) << name;
    EXPECT_EQ(script.moduleCount(), 1);
    EXPECT_EQ(script.cachedModuleCount(), 1);

    // A failed load leaves no node; asking again tries again and fails again.
    EXPECT_EQ(script.loadModule("missing"), nullptr);
    // The second request uses another form of the same key, so it would find any entry the first
    // failure had left behind.
    EXPECT_EQ(script.loadModule("MISSING.pvm"), nullptr);
    EXPECT_EQ(script.cachedModuleCount(), 1);
    EXPECT_EQ(script.loadModule(nullptr), nullptr);

    script.unloadModules();
    EXPECT_EQ(script.cachedModuleCount(), 0);
    EXPECT_EQ(script.moduleCount(), 0);
    // Loading after an unload builds the module afresh.
    script.table().linkBuiltIns();
    // The table is filled again in SetUp's order before the load. Only WorldObject is added back,
    // because it is the only one of the four interfaces that Timers.pvm names.
    ASSERT_NE(script.table().addType(&gTypeWorldObjectInterface), nullptr);
    EXPECT_NE(script.loadModule("Timers"), nullptr);
    EXPECT_EQ(script.moduleCount(), 1);
}

// Step sums are float32, as the world adds them.
TEST_F(WorldScriptTest, APeriodicTimerFiresWhenItsStepsReachThePeriod)
{
    loadTimers();
    struct Case {
        float step;
        float period;
        int firstTick;
        float elapsedAfter;  // negative: not checked
    };
    // With 0.3 against 1.0 the sums run 0.3, 0.6, 0.9, 1.2, so the timer fires on tick 4 and keeps
    // about 0.2. Sixty steps of 1/60 and fifty of 0.02 would reach 1.0 exactly in real arithmetic,
    // but their float32 sums fall just short, so each needs one more tick. With 0.75 against 0.5
    // the first tick fires and leaves 0.25.
    const Case cases[] = {
        {0.3f, 1.0f, 4, 0.200000048f},
        {1.0f / 60.0f, 1.0f, 61, -1.0f},
        {0.02f, 1.0f, 51, -1.0f},
        {0.75f, 0.5f, 1, 0.25f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        world.setStepTime(c.step);
        // Clearing first puts the new timer at index 0, where timer(0) reads it. The last case's
        // timer is not cleared and goes on into the loop after this one.
        script.clearTimers();
        const int id = script.installTimer(script.findFunction("bump"), c.period, 0.0f, false);
        // The limit of 200 ticks is well above the largest expected count, 61, so a result of 0
        // means that the timer did not fire at all.
        EXPECT_EQ(ticksUntilCalled(200), c.firstTick);
        if (c.elapsedAfter >= 0.0f) {
            EXPECT_EQ(script.timer(0).elapsed, c.elapsedAfter);
        }
        EXPECT_TRUE(script.isTimerActive(id));
    }

    // 0.75 against 0.5: fires on every tick and never keeps more than half the period.
    const int before = intGlobal("gCalls");
    // Subtracting one period per tick would let the remainder grow: 0.25, 0.5, 0.75 and so on. The
    // bound of 0.25 shows that the surplus is cut back, and the count of five shows that a tick
    // makes one call even when more than one period has passed.
    for (int tick = 0; tick < 5; ++tick) {
        script.tick();
        EXPECT_LE(script.timer(0).elapsed, 0.25f);
    }
    EXPECT_EQ(intGlobal("gCalls") - before, 5);
}

TEST_F(WorldScriptTest, ArgumentsReachTheirFunctionsAndOnceTimersFireOnce)
{
    loadTimers();
    world.setStepTime(0.1f);
    // The final argument makes this a once timer, while the float timer below repeats. Both have a
    // period equal to the step, so both are due on the first tick.
    const int intId = script.installIntTimer(script.findFunction("takeInt"), 42, 0.1f, 0.0f, true);
    script.installFloatTimer(script.findFunction("takeFloat"), 2.5f, 0.1f, 0.0f, false);
    EXPECT_EQ(intId, 1);
    for (int tick = 0; tick < 4; ++tick)
        script.tick();
    EXPECT_EQ(intGlobal("gLast"), 42);
    // Four ticks give one call, because the int timer fires once and takeFloat does not count
    // itself.
    EXPECT_EQ(intGlobal("gCalls"), 1);
    EXPECT_EQ(floatGlobal("gFloat"), 2.5f);
    EXPECT_FALSE(script.isTimerActive(intId));
    // The finished int timer has been dropped by now; the repeating float timer is the one left.
    EXPECT_EQ(script.timerCount(), 1);

    // Ids go on from where they were until the world is reset.
    EXPECT_EQ(script.installTimer(nullptr, 1.0f, 0.0f, false), 3);
    script.onWorldReset();
    EXPECT_EQ(script.installTimer(nullptr, 1.0f, 0.0f, false), 1);
    script.freeLevelData();
    EXPECT_EQ(script.timerCount(), 0);
}

TEST_F(WorldScriptTest, RemovedTimersStayRemoved)
{
    loadTimers();
    world.setStepTime(0.1f);
    const int id = script.installTimer(script.findFunction("bump"), 0.1f, 0.0f, false);
    // Removal negates the stored id and leaves the entry in place for the next tick to drop. That
    // is why the count is checked only after script.tick().
    script.removeTimer(id);
    EXPECT_FALSE(script.isTimerActive(id));
    // Negating the negated id would bring the timer back.
    script.removeTimer(-id);
    // Neither sign may count as active: the entry holds -1 after id 1 is removed, and a lookup of
    // -1 must not match it.
    EXPECT_FALSE(script.isTimerActive(-id));
    EXPECT_FALSE(script.isTimerActive(id));
    script.tick();
    EXPECT_EQ(intGlobal("gCalls"), 0);
    EXPECT_EQ(script.timerCount(), 0);
}

// A native callback receives only its object, so what it records goes into these globals. The
// fixture does not reset them; each test that reads the count sets it to zero first.
int gCallbackCalls = 0;
TypedObject* gCallbackObject = nullptr;
void countCall(TypedObject* object)
{
    ++gCallbackCalls;
    gCallbackObject = object;
}

TEST_F(WorldScriptTest, ObjectTimersCallWhileTheirObjectLives)
{
    loadTimers();
    world.setStepTime(0.1f);
    gCallbackCalls = 0;
    Tag* const scripted = allocate<Tag>();
    Tag* const native = allocate<Tag>();
    ASSERT_NE(scripted, nullptr);
    ASSERT_NE(native, nullptr);
    // The two timers differ in who is called: this one runs a script function with the object as
    // its argument, the next calls a C++ function with it. Separate counters keep the two apart.
    const int scriptedId = script.installObjectTimer(script.findFunction("takeObject"), scripted, 0.1f, 0.0f, false);
    const int nativeId = script.installNativeTimer(countCall, native, 0.1f, 0.0f, false);
    script.tick();
    EXPECT_EQ(intGlobal("gCalls"), 1);
    EXPECT_EQ(gCallbackCalls, 1);
    EXPECT_EQ(gCallbackObject, native);

    // Freed objects: nothing is called, the timers are removed, then dropped.
    gTypedObjectPool.free(scripted);
    // Both objects are freed while their timers are still installed and due on the next tick, so
    // that tick has to notice they are gone before calling anything.
    gTypedObjectPool.free(native);
    script.tick();
    EXPECT_EQ(intGlobal("gCalls"), 1);
    EXPECT_EQ(gCallbackCalls, 1);
    EXPECT_FALSE(script.isTimerActive(scriptedId));
    EXPECT_FALSE(script.isTimerActive(nativeId));
    // The tick that found the objects gone only marked the timers as removed. It takes one more
    // tick for the entries to leave the array.
    script.tick();
    EXPECT_EQ(script.timerCount(), 0);
}

TEST_F(WorldScriptTest, ANativeTimerShorterThanAStepFiresEveryStep)
{
    world.setStepTime(0.1f);
    gCallbackCalls = 0;
    Tag* const object = allocate<Tag>();
    script.installNativeTimer(countCall, object, 0.05f, 0.0f, false);
    script.installNativeTimer(countCall, object, 0.1f, 0.0f, false);
    // A native period shorter than the step is stored as 0, and this happens on installing, since
    // no tick has run yet. A period equal to the step is kept as given.
    EXPECT_EQ(script.timer(0).period, 0.0f);
    EXPECT_EQ(script.timer(1).period, 0.1f);
    for (int tick = 0; tick < 3; ++tick)
        script.tick();
    // Two timers firing on each of three ticks make six calls.
    EXPECT_EQ(gCallbackCalls, 6);
    gTypedObjectPool.free(object);
}

// A firing callback that installs timers moves the array under the walk.
int gInstalls = 0;
// The new timers go to gWorldScript, the same script whose tick is calling this function. They are
// once timers, so their calls can be counted exactly.
void installMore(TypedObject* object)
{
    ++gInstalls;
    for (int i = 0; i < 8; ++i)
        gWorldScript->installNativeTimer(countCall, object, 0.1f, 0.0f, true);
}

TEST_F(WorldScriptTest, TimersInstalledByAFiringTimerFireOnLaterTicks)
{
    world.setStepTime(0.1f);
    gCallbackCalls = 0;
    gInstalls = 0;
    Tag* const object = allocate<Tag>();
    script.installNativeTimer(installMore, object, 0.1f, 0.0f, true);
    script.tick();
    EXPECT_EQ(gInstalls, 1);
    // The new timers get their first step on the next tick; once timers fire once.
    EXPECT_EQ(gCallbackCalls, 0);
    // The count is the eight new timers plus the one that has just fired. A spent once timer stays
    // in the array until a later tick drops it.
    EXPECT_EQ(script.timerCount(), 9);
    script.tick();
    EXPECT_EQ(gCallbackCalls, 8);
    // The eight timers fired on the second tick. This third tick calls nothing and only drops
    // them, which brings the count to zero.
    script.tick();
    EXPECT_EQ(gCallbackCalls, 8);
    EXPECT_EQ(gInstalls, 1);
    EXPECT_EQ(script.timerCount(), 0);
    gTypedObjectPool.free(object);
}

// A firing callback that clears every timer ends the walk.
void clearAll(TypedObject*)
{
    ++gCallbackCalls;
    // This runs inside tick(), so the entry being fired is itself gone when the callback returns,
    // and the walk must not go back to it.
    gWorldScript->clearTimers();
}

TEST_F(WorldScriptTest, ATimerClearingAllTimersEndsTheWalk)
{
    world.setStepTime(0.1f);
    gCallbackCalls = 0;
    Tag* const object = allocate<Tag>();
    // Installation order matters here: clearAll comes first and both timers are due on the same
    // tick. Both callbacks raise the same counter, so had the walk gone on to the second timer,
    // the count would be 2.
    script.installNativeTimer(clearAll, object, 0.1f, 0.0f, true);
    script.installNativeTimer(countCall, object, 0.1f, 0.0f, false);
    script.tick();
    EXPECT_EQ(gCallbackCalls, 1);
    EXPECT_EQ(script.timerCount(), 0);
    gTypedObjectPool.free(object);
}

// Alpha defines int gOrder and its initialiser runs gOrder = gOrder * 10 + 1; Beta
// (extern gOrder) runs gOrder = gOrder * 10 + 2, and fails to link before Alpha.
PVMAssembler::Module orderModule(bool defines, int32_t digit)
{
    // Each initialiser appends one decimal digit to gOrder, so the final number records which
    // modules ran, in what order and how often. From 0, Alpha gives 0 * 10 + 1 = 1 and Beta then
    // gives 1 * 10 + 2 = 12; a second run of either would add another digit.
    PVMAssembler a;
    const auto intType = a.nativeType("int");
    const auto order = defines ? a.global("gOrder", intType) : a.externGlobal("gOrder", intType);
    const auto ten = a.intConstant(10);
    const auto add = a.intConstant(digit);
    a.enter(a.frame({}));
    a.global(order).constant(ten).op(POperator::kMultiplyAssign, 7, intType).drop(1);
    a.global(order).constant(add).op(POperator::kAddAssign, 7, intType).drop(1).ret();
    return a.finish();
}

// class Base : ScriptedObject { processEx (); other (); }
// class Derived : Base { processEx (); }       // overrides Base's
// class Other : ScriptedObject { processEx (); }
PVMAssembler::Module bindingClasses()
{
    using P = PVMAssembler;
    P a;
    const auto scripted = a.nativeType("ScriptedObject", 12);
    const auto none = P::kNoType;
    P::ClassDecl base;
    base.name = "Base";
    // For Base the direct base and the native base are the same type. Derived below separates
    // them: its baseType is the script class Base, while nativeBase still names ScriptedObject.
    base.baseType = base.nativeBase = scripted;
    base.methods = {{"processEx", none, {}}, {"other", none, {}}};
    const auto baseType = a.classType(base);
    P::ClassDecl derived;
    derived.name = "Derived";
    derived.baseType = baseType;
    derived.nativeBase = scripted;
    derived.methods = {{"processEx", none, {}}};
    const auto derivedType = a.classType(derived);
    P::ClassDecl other;
    other.name = "Other";
    other.baseType = other.nativeBase = scripted;
    other.methods = {{"processEx", none, {}}};
    const auto otherType = a.classType(other);

    // A method's code is an ordinary function named "Class::method" whose first parameter is the
    // object itself, hence the self type beside each name.
    struct Method {
        const char* name;
        P::Type self;
    };
    const Method methods[] = {{"Base::processEx", baseType},
                              {"Base::other", baseType},
                              {"Derived::processEx", derivedType},
                              {"Other::processEx", otherType}};
    std::vector<P::Label> labels;
    // Labels and function entries are made for all the methods first, and the bodies are placed in
    // a second loop, because the initialiser has to be emitted ahead of them. The bodies are
    // empty, as the tests compare method indexes and run none of them.
    for (const Method& m : methods) {
        labels.push_back(a.label());
        a.function(m.name, labels.back(), P::signature(none, {m.self}));
    }
    a.enter(a.frame({})).ret();  // the initialiser
    for (const P::Label label : labels)
        a.place(label).enter(a.frame({})).ret();
    return a.finish();
}

using BookWriter = testsupport::PropertyBookWriter;

// Adds to the script fixture three more modules and a property book that names them, giving the
// tests level class info and one object template. Nothing is loaded in SetUp; a test calls
// loadLevelClassInfo() itself.
class LevelClassTest : public WorldScriptTest {
protected:
    void SetUp() override
    {
        WorldScriptTest::SetUp();
        for (const auto& [file, module] : {std::pair{"Alpha.pvm", orderModule(true, 1)},
                                           std::pair{"Beta.pvm", orderModule(false, 2)},
                                           std::pair{"Classes.pvm", bindingClasses()}})
            tree.write(file, std::string(module.bytes.begin(), module.bytes.end()));

        BookWriter writer;
        BookWriter::Set& info = writer.addSet("__PRDLevelClassInfo__");
        // Door lists alpha before BETA because Beta links against Alpha's gOrder. Lamp names Alpha
        // again in another spelling, which must hit the cache, and has no native class. Ghost is
        // the reverse: no modules, and a native class that does not exist.
        info.addClassInfo("Door", {"alpha", "BETA.pvm"}, "TestTag");
        info.addClassInfo("Lamp", {"Alpha.PVM", "classes"}, std::nullopt);
        info.addClassInfo("Ghost", {}, "NoSuchClass");
        info.addInt("Version", 1);  // no class: no modules, no record
        // The template's class is the script class Derived, so an object initialised from it gets
        // a script instance of that type.
        writer.addSet("__PRDLevel__").addTemplate("Derived", "thing");
        image_ = writer.build();
        PropertyBookTables tables;
        ASSERT_TRUE(PropertyBook::locateTables(image_.data(), uint32_t(image_.size()), tables));
        // The book is constructed in place from image_'s buffer, so the vector must not be changed
        // or released while the book is in use.
        book_.reset(PropertyBook::constructInPlace(image_.data(), uint32_t(image_.size()), 0, tables));
        ASSERT_NE(book_, nullptr);
        book_->unlinkDynamic();
        classInfo = book_->findSet("__PRDLevelClassInfo__");
        ASSERT_NE(classInfo, nullptr);
        installPropertyBookEntryReader();
    }
    const PropertySet* templateNamed(const char* name) const
    {
        return book_->findSet("__PRDLevel__")->getPropertySet(name);
    }
    void TearDown() override
    {
        // The script keeps a pointer to the class info, which lies in the book, so the script is
        // taken down before the book is released.
        WorldScriptTest::TearDown();
        book_.reset();
    }
    ParserType* scriptType(const char* name)
    {
        // dynamic_cast of a null pointer gives null, so one test covers both an unknown name and a
        // symbol that is not a type.
        auto* symbol = dynamic_cast<PTypeSymbol*>(script.table().find(name));
        return symbol ? symbol->type() : nullptr;
    }
    int32_t methodIndex(const char* type, const char* method)
    {
        ParserType* t = scriptType(type);
        const PMethodDescriptor* d = t ? t->findMethod(method) : nullptr;
        // An absent method reads as -99, not the -1 that a binding uses, so a misspelt name in a
        // test cannot pass as a match.
        return d ? d->index : -99;
    }

    const PropertySet* classInfo = nullptr;

private:
    // Declared before book_, and so destroyed after it.
    std::vector<uint8_t> image_;
    std::unique_ptr<PropertyBook> book_;
};

TEST_F(LevelClassTest, ClassInfoLoadsEveryClassesModulesInOrderAndFindsNativeClasses)
{
    script.loadLevelClassInfo(classInfo);
    // The value 12 needs Alpha before Beta and neither run twice, although Lamp names Alpha a
    // second time.
    EXPECT_EQ(intGlobal("gOrder"), 12) << "Alpha, then Beta, each once";
    // The three are Alpha, Beta and Classes; Ghost and Version contribute none.
    EXPECT_EQ(script.moduleCount(), 3);
    EXPECT_EQ(script.cachedModuleCount(), 3);
    ASSERT_NE(script.worldObjectRefType(), nullptr);
    EXPECT_STREQ(script.worldObjectRefType()->getName(), "WorldObject-ref");
    EXPECT_EQ(script.worldObjectRefType()->target(), &gTypeWorldObjectInterface);

    // Found ignoring case, and cached.
    EXPECT_EQ(script.cachedLevelClass("Door"), nullptr);
    // The result is stored under a key that ignores case: the lookup by "door" fills the entry
    // that "Door" reads on the next line.
    EXPECT_EQ(script.findLevelClass("door"), &Tag::sClass);
    EXPECT_EQ(script.cachedLevelClass("Door"), &Tag::sClass);
    EXPECT_EQ(script.findLevelClass("DOOR"), &Tag::sClass);
    // A missing "CType", one naming no class, a missing class and an entry that is no set
    // fail, and are not cached.
    for (const char* name : {"Lamp", "Ghost", "Nobody", "Version", ""}) {
        EXPECT_EQ(script.findLevelClass(name), nullptr) << name;
        // Checking the cache after each failure shows that a null result was not stored as an
        // answer.
        EXPECT_EQ(script.cachedLevelClass(name), nullptr) << name;
    }
    EXPECT_EQ(script.findLevelClass(nullptr), nullptr);

    // Leaving the world forgets the class info with its cache (the level book goes).
    script.freeLevelData();
    EXPECT_EQ(script.classInfo(), nullptr);
    EXPECT_EQ(script.worldObjectRefType(), nullptr);
    EXPECT_EQ(script.findLevelClass("door"), nullptr);
}

TEST_F(LevelClassTest, WithoutClassInfoNothingIsFound)
{
    // Null class info is accepted. It loads no modules, but the reference type is still created,
    // as the checks below show.
    script.loadLevelClassInfo(nullptr);
    EXPECT_EQ(script.findLevelClass("door"), nullptr);
    EXPECT_EQ(script.moduleCount(), 0);
    alignas(kPVariableAlign) unsigned char memory[128];
    EXPECT_NE(script.worldObjectRefType(), nullptr);
    // A reference to no object is valid too. It is built in the caller's buffer, which is why it
    // is ended by an explicit destructor call and not by delete.
    EXPECT_NE(script.makeWorldObjectRef(memory, nullptr), nullptr);
    static_cast<PVariable*>(static_cast<void*>(memory))->~PVariable();
}

TEST_F(LevelClassTest, BindingsMapNamesToMethodsOncePerTable)
{
    script.loadLevelClassInfo(classInfo);
    static const char* const names[] = {"processEx", "other", "missing"};
    ParserType* const derived = scriptType("Derived");
    ASSERT_NE(derived, nullptr);
    const PMethodIndexMap* map = script.bindClassMembers(derived, names, 3, nullptr, nullptr);
    ASSERT_NE(map, nullptr);
    // Derived's own processEx wins over the one it overrides, while "other", which it does not
    // declare, resolves to Base's method. A name found nowhere gets -1, and the map is still
    // returned.
    EXPECT_EQ(map->index(0), methodIndex("Derived", "processEx"));
    EXPECT_NE(map->index(0), methodIndex("Base", "processEx"));
    EXPECT_EQ(map->index(1), methodIndex("Base", "other"));
    EXPECT_EQ(map->index(2), -1);
    // The same table, and a copy holding the same name pointers, ask once.
    EXPECT_EQ(script.bindClassMembers(derived, names, 3, nullptr, nullptr), map);
    // The copy is a different array holding the same string pointers, so getting the same map
    // shows that a binding is not tied to the array's address.
    const char* const copy[] = {names[0], names[1], names[2]};
    EXPECT_EQ(script.bindClassMembers(derived, copy, 3, nullptr, nullptr), map);
    // A type the table does not hold has no binding.
    EXPECT_EQ(script.bindClassMembers(&gTypeWorldMessageInterface, names, 3, nullptr, nullptr), nullptr);
    EXPECT_EQ(script.bindClassMembers(nullptr, names, 3, nullptr, nullptr), nullptr);

    // An object's binding is its script instance's type's.
    Tag* thing = allocate<Tag>();
    // Initialising from the template gives the object a Derived script instance, so its binding is
    // the very map cached above.
    thing->init(templateNamed("thing"));
    ASSERT_NE(thing->getScriptInstance(), nullptr);
    EXPECT_EQ(script.bindClassMembersOf(thing, names, 3, nullptr, nullptr), map);
    gTypedObjectPool.free(thing);
    Tag* bare = allocate<Tag>();
    // This object was allocated but never initialised from a template. It has no script instance,
    // hence no type to bind.
    EXPECT_EQ(script.bindClassMembersOf(bare, names, 3, nullptr, nullptr), nullptr);
    EXPECT_EQ(script.bindClassMembersOf(nullptr, names, 3, nullptr, nullptr), nullptr);
    gTypedObjectPool.free(bare);
}

TEST_F(LevelClassTest, KindOneKeepsOnlyOverridesBelowTheBaseClass)
{
    script.loadLevelClassInfo(classInfo);
    struct Case {
        const char* type;
        const char* base;
        int32_t processEx;  // -2: the type's own "processEx"
    };
    const Case cases[] = {
        {"Derived", "Base", -2},   // overrides Base's
        {"Derived", "base", -1},   // class names are exact: no such base
        {"Base", "Base", -1},      // the base class itself overrides nothing
        {"Other", "Base", -1},     // no such base: the class itself
        {"Derived", "Nobody", -1}, // likewise
    };
    // One table for all: the kinds and the base class are part of what a binding is
    // cached for.
    static const char* const names[] = {"processEx", "other", "missing"};
    // The kinds run parallel to the names: kind 1 for "processEx" and "missing", kind 0 for
    // "other". Kind 0 is the plain lookup, which the base class does not affect.
    const uint8_t kinds[] = {1, 0, 1};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " below " + c.base);
        const PMethodIndexMap* map = script.bindClassMembers(scriptType(c.type), names, 3, kinds, c.base);
        ASSERT_NE(map, nullptr);
        EXPECT_EQ(script.bindClassMembers(scriptType(c.type), names, 3, kinds, c.base), map) << "asked once";
        const PMethodIndexMap* plain = script.bindClassMembers(scriptType(c.type), names, 3, nullptr, nullptr);
        ASSERT_NE(plain, nullptr);
        // The plain binding passes neither kinds nor a base class, so it must be a separate cache
        // entry even though type and names are the same.
        EXPECT_NE(plain, map);
        // methodIndex() reports an absent method as -99 and a map as -1, so the one is translated
        // before comparing.
        EXPECT_EQ(plain->index(0), methodIndex(c.type, "processEx") == -99 ? -1 : methodIndex(c.type, "processEx"));
        // For Base below "Base" the plain map finds processEx but this one gives -1, since the
        // method is not an override of anything. Derived below "Base" is the one case that keeps
        // its index.
        EXPECT_EQ(map->index(0), c.processEx == -2 ? methodIndex(c.type, "processEx") : c.processEx);
        // Derived still inherits "other" from Base here, and Other, which has no such method, gets
        // -1.
        EXPECT_EQ(map->index(1), methodIndex(c.type, "other") == -99 ? -1 : methodIndex(c.type, "other"));
        EXPECT_EQ(map->index(2), -1);
    }
}

} // namespace
} // namespace worldtest
