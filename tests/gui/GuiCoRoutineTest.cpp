// GUI co-routines run by the manager's update: yielding functions resumed after their
// waits, plain ones called until they answer 0, cleanups, attached co-routines ending
// with their parent, and co-routines whose script, parent or list goes under them.
#include "gui/GuiCoRoutine.h"

#include "gui/GuiInterface.h"
#include "gui/GuiManager.h"
#include "gui/GuiObject.h"
#include "gui/GuiObjectJunction.h"
#include "gui/GuiScript.h"
#include "gui/bindings/GuiCoRoutineJunction.h"
#include "parser/PBinding.h"
#include "parser/PInt.h"
#include "parser/PInvoke.h"
#include "parser/POperator.h"
#include "parser/PSymbol.h"
#include "parser/PSymbolTable.h"
#include "parser/PVMCallBlock.h"
#include "parser/PVMContext.h"
#include "GuiTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using guitest::PVMAssembler;

// A native global whose method "wipe" destroys every co-routine, as a GUI reload does, and
// whose "unload" unloads the interface `doomed` (or only its script, with `scriptOnly`).
class Wiper final : public PVariable {
public:
    // The codes start at kBindingBase, so callMethod can tell its own two from PVariable's and
    // hands all others on. The same codes stand in kWiperMethods, which ties them to the names a
    // script calls.
    enum Method : int32_t { kWipe = PMethodIndex::kBindingBase, kUnload, kMethodEnd };
    ParserType* getScriptType() const override;
    void callMethod(int index, PVMContext& context) override
    {
        if (index != kWipe && index != kUnload) {
            PVariable::callMethod(index, context);
            return;
        }
        const PVMCallBlock call(context);
        if (index == kWipe) {
            gGuiMgr->destroyAllCoRoutines();
        } else if (GuiInterface* const ui = doomed) {
            // Cleared before the unload, so a second call finds null and does nothing. The test
            // also reads the null as proof that the step got as far as the unload.
            doomed = nullptr;
            if (scriptOnly)
                ui->setScript(static_cast<const char*>(nullptr));
            else
                gGuiMgr->releaseInterface(ui);
        }
        call.setResultInt(0);
        call.finish();
    }

    // Set by the test and not owned here. With scriptOnly the interface outlives the call and the
    // test deletes it; otherwise releaseInterface disposes of it.
    GuiInterface* doomed = nullptr;
    bool scriptOnly = false;
};

const PMethodEntry kWiperMethods[] = {{"wipe", {Wiper::kWipe, 0, &gTypePInt, nullptr, nullptr}},
                                      {"unload", {Wiper::kUnload, 0, &gTypePInt, nullptr, nullptr}}};
TypePBinding<Wiper> gTypeWiper{"Wiper", &gTypePVariable, kWiperMethods, 8};
ParserType* Wiper::getScriptType() const { return &gTypeWiper; }

// Module "Co": int gRuns; float gWait; int gLeft; int gTrace; GuiObject gLast;
//   yield_result Co::waiter(GuiObject o) { yield_result y; for (;;) { gRuns += 1; y.waitTime = gWait; yield y; } }
//   int Co::plain(GuiObject o) { gRuns += 1; gLeft -= 1; return gLeft; }
//   void Co::c<d>(GuiObject o) { gTrace = gTrace * 10 + d; }, d = 1, 2, 3; c1 also gLast = o
//   int Co::wipe(GuiObject o) { gWiper.wipe(); gRuns += 1; return 1; }
//   yield_result Co::unloader(GuiObject o) { yield_result y; for (;;) { gWiper.unload(); gRuns += 1; yield y; } }
//   int Co::unloadPlain(GuiObject o) { gWiper.unload(); gRuns += 1; return 1; }
PVMAssembler::Module coModule()
{
    using P = PVMAssembler;
    P a;
    const auto intType = a.nativeType("int");
    const auto floatType = a.nativeType("float");
    const auto yieldType = a.nativeType("yield_result");
    const auto objectType = a.nativeType("GuiObject", 8);
    const auto wiperType = a.nativeType("Wiper", 8);
    const auto waitTime = a.memberRef(yieldType, "waitTime");
    const auto wipeMethod = a.memberRef(wiperType, "wipe");
    const auto unloadMethod = a.memberRef(wiperType, "unload");
    // Globals belong to the script that loads the module: two scripts of "Co" each count their own
    // gRuns, which is how the tests tell where a step ran.
    const auto runs = a.global("gRuns", intType);
    const auto wait = a.global("gWait", floatType);
    const auto left = a.global("gLeft", intType);
    const auto trace = a.global("gTrace", intType);
    const auto last = a.global("gLast", objectType);
    // Extern, so the module brings no such variable itself: the loading script must already have
    // gWiper and its type in its table.
    const auto wiper = a.externGlobal("gWiper", wiperType);
    const auto one = a.intConstant(1);
    const auto ten = a.intConstant(10);

    const auto waiter = a.label(), plain = a.label(), wipe = a.label();
    const auto unloader = a.label(), unloadPlain = a.label();
    const P::Label cleanups[] = {a.label(), a.label(), a.label()};
    const P::Constant digits[] = {a.intConstant(1), a.intConstant(2), a.intConstant(3)};
    a.function("Co::waiter", waiter, P::signature(yieldType, {objectType}));
    a.function("Co::plain", plain, P::signature(intType, {objectType}));
    a.function("Co::wipe", wipe, P::signature(intType, {objectType}));
    a.function("Co::unloader", unloader, P::signature(yieldType, {objectType}));
    a.function("Co::unloadPlain", unloadPlain, P::signature(intType, {objectType}));
    for (int d = 0; d < 3; ++d)
        a.function("Co::c" + std::to_string(d + 1), cleanups[d], P::signature(P::kNoType, {objectType}));

    a.enter(a.frame({})).ret();  // the initialiser
    const auto addRun = [&] { a.global(runs).constant(one).op(POperator::kAddAssign, 7, intType).drop(1); };

    const auto w = a.frame({yieldType});
    a.place(waiter).enter(w);
    // The loop starts after enter, so the frame is made once and y lives on across yields; a jump
    // to the function's start would enter a new frame on each pass.
    const auto loop = a.here();
    addRun();
    // gWait is read again on each pass, so a value set by a test counts from the next step on and
    // doesn't change a wait already running.
    a.local(w, 0).call(waitTime).global(wait).op(POperator::kAssign, 3).drop(1);
    a.local(w, 0).yield().drop(1).jump(loop);

    a.place(plain).enter(a.frame({}));
    addRun();
    // With gLeft at 4 the answers are 3, 2, 1 and 0, so the function runs four times and the 0
    // ends it.
    a.global(left).constant(one).op(POperator::kSubtractAssign, 7, intType).drop(1);
    a.global(left).returnValue();

    const auto f = a.frame({intType});
    a.place(wipe).enter(f);
    const auto after = a.label();
    // The method call is laid out by hand: the local that receives the int, the address to return
    // to, a word of 0, then the object. One drop clears the stack after the return.
    a.local(f, 0).code(after).word(0).global(wiper).call(wipeMethod).place(after).drop(1);
    // Counted after the wipe, so gRuns grows only if the step goes on once its own co-routine has
    // been taken off the list.
    addRun();
    a.constant(one).returnValue();

    const auto u = a.frame({yieldType, intType});
    a.place(unloader).enter(u);
    const auto unloadLoop = a.here();
    const auto unloaded = a.label();
    a.local(u, 1).code(unloaded).word(0).global(wiper).call(unloadMethod).place(unloaded).drop(1);
    addRun();
    a.local(u, 0).yield().drop(1).jump(unloadLoop);

    const auto up = a.frame({intType});
    a.place(unloadPlain).enter(up);
    const auto plainUnloaded = a.label();
    a.local(up, 0).code(plainUnloaded).word(0).global(wiper).call(unloadMethod).place(plainUnloaded).drop(1);
    addRun();
    a.constant(one).returnValue();

    for (int d = 0; d < 3; ++d) {
        a.place(cleanups[d]).enter(a.frame({}));
        // Appending a digit records the order as well as the number of cleanups: c2, c1, c3 take
        // gTrace from 0 to 2, 21 and 213, and a cleanup run twice would show as one digit more.
        a.global(trace).constant(ten).op(POperator::kMultiplyAssign, 7, intType).drop(1);
        a.global(trace).constant(digits[d]).op(POperator::kAddAssign, 7, intType).drop(1);
        if (d == 0)
            a.global(last).argument(0).op(POperator::kAssign, 3).drop(1);
        a.ret();
    }
    return a.finish();
}

// Module "Own": int Own::tick(GuiObject o) { return 1; }, with nothing of the test's own.
PVMAssembler::Module ownModule()
{
    // It refers to no gWiper, so the script the manager makes for "Own" can load it without a
    // prepared table. Its constant 1 means the function never ends by itself.
    PVMAssembler a;
    const auto intType = a.nativeType("int");
    const auto objectType = a.nativeType("GuiObject", 8);
    const auto one = a.intConstant(1);
    const auto tick = a.label();
    a.function("Own::tick", tick, PVMAssembler::signature(intType, {objectType}));
    a.enter(a.frame({})).ret();
    a.place(tick).enter(a.frame({})).constant(one).returnValue();
    return a.finish();
}

class GuiCoRoutineTest : public guitest::GuiScriptFixture {
protected:
    // The modules are written first because withWiper loads "Co" from them. The current script
    // must be set before a test installs anything by an empty module name.
    void SetUp() override
    {
        GuiScriptFixture::SetUp();
        write("Co.pvm", coModule());
        write("Own.pvm", ownModule());
        current = withWiper();
        ASSERT_NE(current, nullptr);
        manager.setCurrentScript(current.get());
    }
    // The co-routines go while their script still exists, and the manager lets go of the script
    // before it is freed.
    void TearDown() override
    {
        manager.destroyAllCoRoutines();
        manager.setCurrentScript(nullptr);
        current.reset();
        GuiScriptFixture::TearDown();
    }

    // A script of module "Co" with the wiper in its table.
    std::unique_ptr<GuiScript> withWiper()
    {
        // Type and variable go in before the load, which needs them for the module's reference to
        // gWiper. Scripts made here share the one wiperValue, so setting doomed reaches whichever
        // script's step calls unload.
        auto script = std::make_unique<GuiScript>();
        script->table().addType(&gTypeWiper);
        script->table().insert(new PGlobalVarSymbol(&wiperValue), "gWiper");
        return script->load("Co") ? std::move(script) : nullptr;
    }
    // Looks in the fixture's own script, whichever one the manager has as current. A missing name
    // gives null, which the helpers below dereference, so they need a name the module declares.
    PVariable* global(const char* name) const
    {
        PSymbol* symbol = current->table().find(name);
        return symbol ? symbol->getValue() : nullptr;
    }
    int32_t intGlobal(const char* name) const { return *global(name)->intValue(); }
    void setInt(const char* name, int32_t value) const { *global(name)->intValue() = value; }
    void setWait(float seconds) const { *global("gWait")->floatValue() = seconds; }
    // The empty module name means the manager's current script, so setCurrentScript decides
    // beforehand where the co-routine will run.
    GuiCoRoutine* install(const char* function, GuiObject* object = nullptr)
    {
        return manager.installCoRoutine("", function, object, 0);
    }
    // Updates until "gRuns" grows: their count, or 0 after `limit`.
    int updatesUntilRun(float dt, int limit)
    {
        const int32_t before = intGlobal("gRuns");
        for (int update = 1; update <= limit; ++update) {
            manager.update(dt);
            if (intGlobal("gRuns") != before)
                return update;
        }
        return 0;
    }
    // Calls a junction's method by its index. The result starts at -1, so a method that sets
    // nothing can't pass for an answer of 0 or 1.
    static int32_t callByCode(GuiCoRoutineJunction& value, int index)
    {
        PVMContext context;
        PInt result(-1);
        EXPECT_TRUE(pvCallMethod(&value, index, context, &result, 0, nullptr));
        return result.value;
    }

    // Declared before current so that it is destroyed after it, as the script's table is given its
    // address.
    Wiper wiperValue;
    std::unique_ptr<GuiScript> current;
};

TEST_F(GuiCoRoutineTest, AYieldWaitsItsTimeAndCarriesAtMostAnUpdate)
{
    setWait(0.5f);
    GuiCoRoutine* const waiter = install("Co::waiter");
    ASSERT_NE(waiter, nullptr);
    EXPECT_EQ(waiter->getParent(), nullptr) << "installed outside a step";
    EXPECT_EQ(intGlobal("gRuns"), 0) << "installed, not run";
    EXPECT_EQ(updatesUntilRun(1.0f / 60.0f, 1), 1);
    EXPECT_EQ(waiter->getWait(), 0.5f);
    // Thirty times 1/60 adds up in float to slightly more than 0.5, so the wait ends on the
    // thirtieth update and the tiny excess is what getElapsed shows next.
    EXPECT_EQ(updatesUntilRun(1.0f / 60.0f, 100), 30);
    EXPECT_EQ(waiter->getElapsed(), 1.78813934e-07f) << "the remainder carried";
    setWait(-1.0f);
    // These 30 updates still belong to the earlier wait of 0.5. The -1 is yielded by the step that
    // ends them, so getWait is checked afterwards.
    EXPECT_EQ(updatesUntilRun(1.0f / 60.0f, 100), 30);
    EXPECT_EQ(waiter->getWait(), 0.5f) << "a negative wait keeps the last";
    waiter->kill();
    // Killing only marks the co-routine; the next update takes it off the list, even with a time
    // of 0.
    manager.update(0.0f);
    EXPECT_EQ(manager.getCoRoutineCount(), 0);

    // Short waits at long updates, then a long wait: it waits it out.
    setWait(0.1f);
    setInt("gRuns", 0);
    ASSERT_NE(install("Co::waiter"), nullptr);
    // Each wait leaves 0.25 - 0.1 = 0.15 unused. If that piled up, about 6 seconds would be in
    // hand when the long wait starts, and 5.0 would be over at once.
    for (int update = 0; update < 40; ++update)
        manager.update(0.25f);
    EXPECT_EQ(intGlobal("gRuns"), 40);
    setWait(5.0f);
    EXPECT_EQ(updatesUntilRun(0.25f, 1), 1);
    // One update's time at most is carried, here 0.25; 19 more updates add 4.75 and reach 5.0.
    // Starting from nothing it would take 20.
    EXPECT_EQ(updatesUntilRun(0.25f, 100), 19);
}

TEST_F(GuiCoRoutineTest, APlainFunctionRunsUntilItAnswersZeroThenCleansUpOnce)
{
    auto* const node = new GuiObject();
    setInt("gLeft", 4);
    GuiCoRoutine* const plain = install("Co::plain", node);
    ASSERT_NE(plain, nullptr);
    EXPECT_STREQ(plain->getName(), "Co::plain");
    plain->setCleanupFunction("Co::c1");
    for (int update = 1; update <= 4; ++update) {
        EXPECT_EQ(manager.getCoRoutineCount(), 1);
        manager.update(0.1f);
        EXPECT_EQ(intGlobal("gRuns"), update);
    }
    EXPECT_EQ(manager.getCoRoutineCount(), 0) << "the zero ended it";
    EXPECT_EQ(intGlobal("gTrace"), 1) << "one cleanup";
    EXPECT_EQ(guiObjectArgument(global("gLast")), node) << "given the installation's object";
    node->deleteObject();
}

TEST_F(GuiCoRoutineTest, KillingEndsTheAttachedChildrenFirstAndLeavesTheOthers)
{
    setWait(0.0f);
    GuiCoRoutine* const parent = install("Co::waiter");
    GuiCoRoutine* const first = install("Co::waiter");
    GuiCoRoutine* const second = install("Co::waiter");
    ASSERT_TRUE(parent && first && second);
    first->attach(parent);
    second->attach(parent);
    // Hung on it as if installed from its step, without the attached bit.
    auto loose = std::make_unique<GuiCoRoutine>();
    // Passing the parent at install links the child without attaching it, so the kill must leave
    // it alone; its c1 would add another digit to gTrace.
    ASSERT_TRUE(loose->install("", "Co::waiter", nullptr, 0, parent));
    GuiCoRoutine* const child = loose.get();
    manager.adoptCoRoutine(std::move(loose));
    parent->setCleanupFunction("Co::c3");
    first->setCleanupFunction("Co::c1");
    second->setCleanupFunction("Co::c2");
    child->setCleanupFunction("Co::c1");

    // Two junctions on one co-routine: the kill empties the one it is called through, while the
    // other is emptied when isAlive finds the co-routine dead.
    GuiCoRoutineJunction held(parent), other(parent);
    callByCode(held, GuiCoRoutineJunction::kKill);
    EXPECT_EQ(intGlobal("gTrace"), 213) << "the children last to first, then its own";
    EXPECT_FALSE(held.isTrue());
    EXPECT_EQ(callByCode(other, GuiCoRoutineJunction::kIsAlive), 0);
    EXPECT_FALSE(other.isTrue()) << "isAlive emptied it";
    // Killed co-routines stay in memory until the next update, so these pointers can still be read
    // here; after it, only child may be used.
    EXPECT_TRUE(first->isKilled() && second->isKilled());
    EXPECT_FALSE(child->isKilled());

    const int32_t runs = intGlobal("gRuns");
    manager.update(0.1f);
    EXPECT_EQ(manager.getCoRoutineCount(), 1);
    EXPECT_EQ(intGlobal("gRuns"), runs + 1) << "the unattached child runs on";
    EXPECT_EQ(child->getParent(), nullptr) << "its parent is gone";
    EXPECT_EQ(intGlobal("gTrace"), 213);
}

TEST_F(GuiCoRoutineTest, AnAttachCycleEndsEachOnce)
{
    GuiCoRoutine* const a = install("Co::waiter");
    GuiCoRoutine* const b = install("Co::waiter");
    GuiCoRoutine* const self = install("Co::waiter");
    ASSERT_TRUE(a && b && self);
    // Killing a ends its child b first, and b's own child is a again, already being killed, so the
    // walk stops: c2 then c1 give 21. The one attached to itself adds a single 3.
    a->attach(b);
    b->attach(a);
    self->attach(self);
    a->setCleanupFunction("Co::c1");
    b->setCleanupFunction("Co::c2");
    self->setCleanupFunction("Co::c3");
    GuiCoRoutineJunction killA(a), killSelf(self);
    callByCode(killA, GuiCoRoutineJunction::kKill);
    EXPECT_EQ(intGlobal("gTrace"), 21);
    callByCode(killSelf, GuiCoRoutineJunction::kKill);
    EXPECT_EQ(intGlobal("gTrace"), 213);
    manager.update(0.1f);
    EXPECT_EQ(manager.getCoRoutineCount(), 0);
    EXPECT_EQ(intGlobal("gTrace"), 213) << "destruction does not clean up again";
}

TEST_F(GuiCoRoutineTest, InstallsFindTheirFunctionOrFailAndFindSkipsTheKilled)
{
    EXPECT_EQ(manager.installCoRoutine("Missing", "Co::waiter", nullptr, 0), nullptr);
    EXPECT_EQ(install("Co::missing"), nullptr);
    EXPECT_EQ(install(nullptr), nullptr);
    EXPECT_EQ(manager.getCoRoutineCount(), 0);

    GuiCoRoutine* const earlier = install("Co::waiter");
    GuiCoRoutine* const later = install("Co::waiter");
    GuiCoRoutine* const own = manager.installCoRoutine("Own", "Own::tick", nullptr, 0);
    ASSERT_TRUE(earlier && later && own);
    EXPECT_EQ(earlier->getScript(), current.get()) << "found in the current script";
    EXPECT_NE(own->getScript(), current.get()) << "a module of its own";
    EXPECT_EQ(manager.findCoRoutine("Co::waiter"), earlier);
    // The search gives the earliest installed match still alive, so the killed one, on the list
    // until the update, is passed over.
    earlier->kill();
    EXPECT_EQ(manager.findCoRoutine("Co::waiter"), later);
    manager.update(0.1f);
    EXPECT_EQ(manager.getCoRoutineCount(), 2) << "the killed one removed, its own module's runs on";
}

TEST_F(GuiCoRoutineTest, AScriptGoingEndsTheCoRoutinesRunningInItUncleaned)
{
    std::unique_ptr<GuiScript> other = withWiper();
    ASSERT_NE(other, nullptr);
    // Current only while the two are installed, so they run in this script. Afterwards the
    // fixture's script is current again, where a cleanup looked up by name would wrongly find a
    // c1.
    manager.setCurrentScript(other.get());
    GuiCoRoutine* const waiter = install("Co::waiter");
    GuiCoRoutine* const plain = install("Co::plain");
    ASSERT_TRUE(waiter && plain);
    ASSERT_EQ(waiter->getScript(), other.get());
    waiter->setCleanupFunction("Co::c1");
    manager.setCurrentScript(current.get());
    manager.update(0.1f);

    // Destroying the script kills its co-routines and clears their script pointer, but the objects
    // stay until the next update, which is why waiter can still be read.
    other.reset();
    EXPECT_TRUE(waiter->isKilled());
    EXPECT_EQ(waiter->getScript(), nullptr);
    manager.update(0.1f);
    EXPECT_EQ(manager.getCoRoutineCount(), 0);
    EXPECT_EQ(intGlobal("gTrace"), 0) << "no cleanup found elsewhere by name";
    EXPECT_EQ(intGlobal("gRuns"), 0) << "nothing ran in the current script";
}

TEST_F(GuiCoRoutineTest, EmptyingTheListFromAStepDeletesTheRunningOneAfterIt)
{
    // Installed first so that it steps before the waiter: the wipe then meets both a running
    // co-routine and one whose turn is still to come.
    GuiCoRoutine* const wiping = install("Co::wipe");
    ASSERT_NE(install("Co::waiter"), nullptr);
    ASSERT_NE(wiping, nullptr);
    GuiCoRoutineJunction held(wiping);
    manager.update(0.1f);
    EXPECT_EQ(intGlobal("gRuns"), 1) << "its step went on after the wipe; the later one never ran";
    EXPECT_EQ(manager.getCoRoutineCount(), 0);
    EXPECT_EQ(held.getCoRoutine(), nullptr);
}

// The step unloads the interface whose script it runs in, or only that script: the step
// ends there, without its cleanup, and the co-routine goes once the step is over.
TEST_F(GuiCoRoutineTest, AStepUnloadingItsOwnScriptEndsItUncleaned)
{
    struct Case {
        const char* function;
        bool scriptOnly;
    };
    // A plain function runs on its script's own context, which goes with the script: only
    // the unload of a whole interface (put off till the update's end) is safe for it.
    const Case cases[] = {{"Co::unloader", false}, {"Co::unloadPlain", false}, {"Co::unloader", true}};
    // Keeps the interfaces that lose only their script, since the manager doesn't release those;
    // they go through deleteObject when the test ends.
    std::vector<std::unique_ptr<GuiInterface, void (*)(GuiInterface*)>> kept;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.function) + (c.scriptOnly ? " (script only)" : " (interface)"));
        auto* const ui = new GuiInterface();
        if (c.scriptOnly)
            kept.emplace_back(ui, [](GuiInterface* gone) { gone->deleteObject(); });
        ui->setScript(withWiper());
        ASSERT_NE(ui->getScript(), nullptr);
        manager.setCurrentScript(ui->getScript());
        GuiCoRoutine* const doomed = install(c.function);
        ASSERT_NE(doomed, nullptr);
        ASSERT_EQ(doomed->getScript(), ui->getScript());
        doomed->setCleanupFunction("Co::c1");
        GuiCoRoutineJunction held(doomed);
        // The fixture's script has a c1 too, so a cleanup wrongly looked up by name would show in
        // its gTrace. The waiter installed next counts in this script's gRuns, apart from the
        // unloaded script's own count.
        manager.setCurrentScript(current.get());
        ASSERT_NE(install("Co::waiter"), nullptr) << "one after it, in the current script";
        wiperValue.doomed = ui;
        wiperValue.scriptOnly = c.scriptOnly;

        manager.update(0.1f);
        EXPECT_EQ(wiperValue.doomed, nullptr) << "the step unloaded it";
        EXPECT_EQ(intGlobal("gRuns"), 1) << "the later one still ran";
        manager.update(0.1f);
        EXPECT_EQ(held.getCoRoutine(), nullptr) << "deleted once its step was over";
        EXPECT_EQ(manager.getCoRoutineCount(), 1);
        EXPECT_EQ(intGlobal("gTrace"), 0) << "no cleanup ran";
        // Removes the waiter, so the next case starts with an empty list, and its runs are cleared
        // below.
        manager.destroyAllCoRoutines();
        setInt("gRuns", 0);
    }
}

} // namespace
