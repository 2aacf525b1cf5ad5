// The world script's per-step paths against plain peers doing the same work
// (bench/BenchCompare.h).
//
// TimerTick: WorldScript::tick over 256 timers that do not fire, against a loop of the
// same float additions and compares over an array of 256 {period, elapsed} pairs; before
// timing, 1000 ticks run under the allocation counter and any allocation fails the
// program. ResolvedRef: "isValid" called through a resolved NamedObjectRef, against the
// same call on the object's instance binding. StaleRef: the call through a reference that
// must look its name up again (its name set anew before each call), against
// WorldNameTable::find plus the call on the instance binding. CoroutineTick:
// WorldCoroutine::tick of a function that yields at every run, against PVMContext::run of
// the same function pushed on a plain context. GetId: 10^6 calls of "getId" from a module
// loop on a bound "WorldObject" value (the dispatch walks down three binding levels to
// "TypedObject"), and StaleIsValid: 10^6 calls of "isValid" on a value whose object was
// freed, each against bench/interpreter.cpp's loop of 10^6 calls of a native binding's
// one method (goal 1.2 or less); neither may allocate.
//
// Modules and the level book are written to a temporary folder, as the tests do.
#include "Framework/FileManager.h"
#include "Framework/PropertyBook.h"
#include "World/NamedObjectRef.h"
#include "World/TObjectInterface.h"
#include "World/TypedObjectPool.h"
#include "World/WorldBase.h"
#include "World/WorldCoroutine.h"
#include "World/WorldNameTable.h"
#include "World/WorldObject.h"
#include "World/WorldObjectInterface.h"
#include "World/WorldScript.h"
#include "parser/PInt.h"
#include "parser/PMethodDescriptor.h"
#include "parser/PVMCallBlock.h"
#include "parser/PVMCode.h"
#include "parser/POperator.h"
#include "parser/PSymbol.h"
#include "parser/PVMContext.h"
#include "parser/PYieldResult.h"
#include "parser/PropertyBookInterface.h"
#include "tests/support/PVMAssembler.h"
#include "tests/support/PVMCodeBuilder.h"
#include "tests/support/PropertyBookWriter.h"
#include "tests/support/TempTree.h"

#include "bench/BenchAllocations.h"
#include "bench/BenchCompare.h"

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using benchcompare::doNotOptimize;

namespace {

using testsupport::PVMAssembler;

// The smallest concrete WorldObject the set-up needs: it can be built by the pool from its class
// record and initialised from a level template. Both the live door and the one freed for the stale
// case are of this class.
class BenchDoor final : public WorldObject {
public:
    void init(const PropertySet* templateSet) override { initFromTemplate(templateSet); }
    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }
};
TypedObjectClass BenchDoor::sClass(int32_t(sizeof(BenchDoor)), &constructTypedObject<BenchDoor>, "BenchDoor",
                                   "WorldObject");

class BenchWorld final : public WorldBase {
public:
    // Fixes the step at 1/60 s for the whole program, as no code here advances the world.
    // floatLoop() and coroutineTick() read it through getStepTime().
    BenchWorld() { stepTime_ = 1.0f / 60.0f; }
};

constexpr int kTimers = 256;
constexpr int kTicks = 100;
constexpr int kCalls = 1000;
constexpr int kResumes = 1000;
// Far out of reach, so no timer fires: 100 ticks of 1/60 s add about 1.67. Even over endless runs
// a float sum stalls at 2^19 = 524288, where neighbouring floats are 1/16 apart and 1/60 is
// rounded away.
constexpr float kPeriod = 1.0e9f;
constexpr TypedObjectPool::SizeEntry kTable[] = {{256, 16}, {0, 0}};
// Shared by the module's loops and NativeLoop, so that both sides of GetId and StaleIsValid make
// the same number of calls.
constexpr int32_t kMethodCalls = 1000000;

// int gCalls; bump () { gCalls += 1; }
// yield_result spin () { yield_result y; for (;;) { gCalls += 1; yield y; } }
// class Door : WorldObject { int hp; }
// int getIds (WorldObject door) { int n, i, t; while (i < 10^6) { n = door.getId (); i += 1; } return n; }
// int staleChecks (WorldObject door) { ... n = door.isValid (); ... }
PVMAssembler::Module benchModule()
{
    using P = PVMAssembler;
    P a;
    const auto intType = a.nativeType("int");
    const auto yieldType = a.nativeType("yield_result");
    const auto worldObject = a.nativeType("WorldObject", 12);
    P::ClassDecl door;
    // The name has to match the template type that levelBook() writes, which is how the level's
    // door and this script class belong together.
    door.name = "Door";
    door.baseType = door.nativeBase = worldObject;
    door.data = {{"hp", intType, {}}};
    a.classType(door);
    const auto calls = a.global("gCalls", intType);
    const auto one = a.intConstant(1);
    // Labels are made before the code exists, so a function can be declared first and its body
    // placed later.
    const auto bump = a.label();
    const auto spin = a.label();
    a.function("bump", bump, P::signature(P::kNoType));
    a.function("spin", spin, P::signature(yieldType));
    a.enter(a.frame({})).ret();
    a.place(bump).enter(a.frame({}));
    a.global(calls).constant(one).op(POperator::kAddAssign, 7, intType).drop(1).ret();
    const auto f = a.frame({yieldType});
    a.place(spin).enter(f);
    const auto loop = a.here();
    a.global(calls).constant(one).op(POperator::kAddAssign, 7, intType).drop(1);
    // After a resume the yielded value is dropped and the loop starts over, so the function never
    // returns. Each run, the first included, adds exactly 1 to gCalls before it yields, which is
    // what coroutineTick() and contextRun() count.
    a.local(f, 0).yield().drop(1).jump(loop);

    const auto end = a.intConstant(kMethodCalls);
    // One loop is emitted twice and differs just in the method called: the first letter of the
    // name picks it, 'g' for "getId" and otherwise "isValid".
    for (const char* name : {"getIds", "staleChecks"}) {
        const auto entry = a.label();
        a.function(name, entry, P::signature(intType, {worldObject}));
        const auto method = a.memberRef(worldObject, name[0] == 'g' ? "getId" : "isValid");
        const auto frame = a.frame({intType, intType, intType});  // n, i, t
        const auto again = a.label();
        const auto done = a.label();
        a.place(entry).enter(frame);
        // t is pushed first as the place for the comparison's result, then i and the limit. No
        // code sets i beforehand, so the loop relies on locals starting at 0: it runs for i = 0 to
        // 999999 and leaves at 1000000, after 10^6 calls.
        a.place(again).local(frame, 2).local(frame, 1).constant(end).op(POperator::kLess, PVMInstruction::kCompare, intType);
        a.jumpIfFalse(done);
        const auto back = a.label();
        // The order on the stack is fixed: the result slot (n), the return address, the arguments
        // (none here), their count, then the object. Execution goes on at back, where the leftover
        // result is dropped so that the stack does not grow from round to round.
        a.local(frame, 0).code(back).word(0).argument(0).call(method).place(back).drop(1);
        a.local(frame, 1).constant(one).op(POperator::kAddAssign, PVMInstruction::kCompound, intType).drop(1);
        a.jump(again);
        a.place(done).local(frame, 0).returnValue();
    }
    return a.finish();
}

// The peer of bench/interpreter.cpp: a native object with one method, inc (int) -> int,
// called 10^6 times from a loop in the linker's internal form:
// int n = 0, i = 0; while (i < 10^6) { n = counter.inc (n); i += 1; } return n;
class Counter final : public PVariable {
public:
    // NativeLoop emits this same index into its call; callMethod() passes other indexes on to
    // PVariable.
    static constexpr int kInc = 0x100;
    // Reads the argument and writes the result through a call block. The block is made after the
    // index test, so a call meant for the base class reaches it with the context untouched.
    // finish() runs whether or not the argument was an int.
    void callMethod(int index, PVMContext& context) override
    {
        if (index != kInc)
            return PVariable::callMethod(index, context);
        PVMCallBlock call(context);
        if (const int32_t* n = call.argInt(0))
            call.setResultInt(*n + 1);
        call.finish();
    }
};

// The program refers to the constants and the symbol by address, so they are members that live as
// long as it does, and the struct must stay where it was built. Declared last but one, the program
// is also destroyed before them.
struct NativeLoop {
    PInt one{1}, calls{kMethodCalls};
    Counter counter;
    PGlobalVarSymbol counterSymbol{&counter};
    std::unique_ptr<PVMProgram> program;
    PVMCodeBuilder::Label entry;

    NativeLoop()
    {
        using Label = PVMCodeBuilder::Label;
        PVMCodeBuilder b;
        b.setPrepare(true);
        ParserType* intType = &gTypePInt;
        const auto f = b.frame({intType, intType, intType});
        entry = b.here();
        const Label loop = b.label(), done = b.label(), back = b.label();
        b.enter(f);
        b.place(loop).local(f, 2).local(f, 1).constant(&calls).op(POperator::kLess, PVMInstruction::kCompare, intType);
        b.jumpIfFalse(done);
        // n is both the result slot and the argument, so each call adds 1 to it. After the loop n
        // equals the number of calls made, which nativeCalls() checks.
        b.local(f, 0).code(back).local(f, 0).word(1).symbol(&counterSymbol).call(Counter::kInc).place(back).drop(1);
        b.local(f, 1).constant(&one).op(POperator::kAddAssign, PVMInstruction::kCompound, intType).drop(1);
        b.jump(loop);
        b.place(done).local(f, 0).returnValue();
        program = b.finish();
    }
};

// The set and object names here must be the ones Bench::setUp() looks up when it initialises the
// door.
std::vector<uint8_t> levelBook()
{
    testsupport::PropertyBookWriter writer;
    writer.addSet("__PRDLevel__").addTemplate("Door", "door01");
    return writer.build();
}

struct Bench {
    testsupport::TempTree tree;
    WorldScript script;
    BenchWorld world;
    std::vector<uint8_t> image;
    std::unique_ptr<PropertyBook> book;
    BenchDoor* door = nullptr;
    // Raw storage that makeWorldObjectRef() builds the reference in. No destructor runs for it by
    // itself, so ~Bench() calls it by hand when ref was set.
    alignas(kPVariableAlign) unsigned char refMemory[sizeof(NamedObjectRef)] = {};
    NamedObjectRef* ref = nullptr;
    PVariable* instance = nullptr;
    WorldCoroutine* coroutine = nullptr;
    PVMContext peerContext;
    PYieldResult peerYield;
    WorldObjectInterface boundDoor;
    WorldObjectInterface staleDoor;
    NativeLoop nativeLoop;
    struct PeerTimer {
        float period;
        float elapsed;
    };
    std::vector<PeerTimer> peerTimers;

    bool setUp();
    // Users go before what they use: the reference, the coroutines and the peer's context before
    // the modules whose code they run, and the pool's objects before the book they were
    // initialised from. Must also cope with a set-up that stopped half way, hence the test of ref.
    ~Bench()
    {
        if (ref)
            ref->~NamedObjectRef();
        world.destroyCoroutines();
        peerContext.clear();
        gWorldNameTable.clear();
        gTypedObjectPool.shutdown();
        book.reset();
        script.unloadModules();
    }
};

// The timed functions are plain function pointers without arguments, so they reach the set-up
// through this pointer.
Bench* gBench = nullptr;

// Reports which step of the set-up failed.
bool fail(int step)
{
    std::fprintf(stderr, "WorldScriptBench: set-up step %d failed\n", step);
    return false;
}

// The value of gCalls once set-up is done. coroutineTick() and contextRun() raise gCalls, so
// timerTick()'s comparison with this holds only until one of them has run.
int32_t gCallsBefore = 0;

// Reads the script global gCalls by name, giving -1 when the symbol, its value or an int in it is
// missing.
int32_t calls()
{
    PSymbol* symbol = gBench->script.table().find("gCalls");
    return symbol && symbol->getValue() && symbol->getValue()->intValue() ? *symbol->getValue()->intValue() : -1;
}

// Builds everything in order of need: pool, files, types, module, level book, door, then the
// timers and coroutines that use them. Each failure prints its own step number and leaves the
// clean-up to ~Bench().
bool Bench::setUp()
{
    if (!gTypedObjectPool.init(kTable))
        return fail(1);
    startFileManager();
    if (!gFileManager.addSearchRoot(tree.enginePath("").c_str()))
        return fail(2);
    const PVMAssembler::Module module = benchModule();
    tree.write("Bench.pvm", std::string(module.bytes.begin(), module.bytes.end()));
    script.table().linkBuiltIns();
    // The casts give the list one element type, as the four type objects are of different classes.
    // They are registered before the module is loaded because the module refers to native types by
    // name.
    for (ParserType* type : {static_cast<ParserType*>(&gTypeTObjectInterface),
                             static_cast<ParserType*>(&gTypeTScriptedObjectInterface),
                             static_cast<ParserType*>(&gTypeNamedObjectInterface),
                             static_cast<ParserType*>(&gTypeWorldObjectInterface)})
        if (!script.table().addType(type))
            return fail(3);
    if (!script.loadModule("bench"))
        return fail(4);
    script.loadLevelClassInfo(nullptr);
    if (!script.worldObjectRefType())
        return fail(5);

    // Kept in a member, not a local, because the book is constructed in place inside these bytes
    // and needs them for its whole life.
    image = levelBook();
    PropertyBookTables tables;
    if (!PropertyBook::locateTables(image.data(), uint32_t(image.size()), tables))
        return fail(6);
    book.reset(PropertyBook::constructInPlace(image.data(), uint32_t(image.size()), 0, tables));
    if (!book)
        return fail(7);
    book->unlinkDynamic();
    installPropertyBookEntryReader();
    door = static_cast<BenchDoor*>(gTypedObjectPool.allocate(&BenchDoor::sClass));
    if (!door)
        return fail(8);
    door->init(book->findSet("__PRDLevel__")->getPropertySet("door01"));
    // The door's instance belongs to a script class, so it is cast to the native binding that
    // instanceCall() times. A missing instance or a failed cast both end as null and are caught
    // below.
    instance = door->getScriptInstance() ? door->getScriptInstance()->castTo(&gTypeWorldObjectInterface) : nullptr;
    ref = static_cast<NamedObjectRef*>(script.makeWorldObjectRef(refMemory, door));
    if (!instance || !ref || !ref->isValid())
        return fail(9);

    const PFuncSymbol* bump = script.findFunction("bump");
    // Fills the script's timers and the peer's array with the same period and a zero start, so
    // both sides do equal work per tick.
    for (int i = 0; i < kTimers; ++i) {
        script.installTimer(bump, kPeriod, 0.0f, false);
        peerTimers.push_back({kPeriod, 0.0f});
    }
    boundDoor.setObject(door);
    // Makes the stale value: an object is bound and then freed, and the binding has to notice, or
    // the set-up fails at step 10.
    TypedObject* gone = gTypedObjectPool.allocate(&BenchDoor::sClass);
    staleDoor.setObject(gone);
    gTypedObjectPool.free(gone);
    if (!script.findFunction("getIds") || staleDoor.isValid())
        return fail(10);
    coroutine = world.startCoroutine("spin", nullptr);
    peerContext.attach(&script.table());
    // fail() returns false, so it prints the step and also supplies the result. The peer's context
    // gets the same "spin" function as the coroutine, with its own place for the yielded value.
    return (coroutine && peerContext.pushFunctionCall(script.findFunction("spin"), &peerYield, 0) >= 0) || fail(99);
}

// Checks that the work was really idle: all 256 timers are still installed and bump has not
// touched gCalls.
bool timerTick()
{
    for (int tick = 0; tick < kTicks; ++tick)
        gBench->script.tick();
    return gBench->script.timerCount() == kTimers && calls() == gCallsBefore;
}

// Adds the comparison's 0 or 1 instead of branching on it. The elapsed values carry over between
// runs, as they do for the script's timers, and handing out the array's address keeps the stores
// from being optimised away.
bool floatLoop()
{
    const float step = gBench->world.getStepTime();
    int fired = 0;
    for (int tick = 0; tick < kTicks; ++tick)
        for (Bench::PeerTimer& timer : gBench->peerTimers) {
            timer.elapsed += step;
            fired += timer.elapsed >= timer.period;
        }
    doNotOptimize(gBench->peerTimers.data());
    return fired == 0;
}

// Sums the results, so the total equals kCalls when each call answered 1.
bool resolvedRef()
{
    int32_t valid = 0;
    for (int i = 0; i < kCalls; ++i)
        valid += PVariable::invokeInt(gBench->ref, PMethodIndex::kIsValid, gBench->script.context());
    return valid == kCalls;
}

bool instanceCall()
{
    int32_t valid = 0;
    for (int i = 0; i < kCalls; ++i)
        valid += PVariable::invokeInt(gBench->instance, PMethodIndex::kIsValid, gBench->script.context());
    return valid == kCalls;
}

// Setting the name drops what the reference had resolved, even though the name is the same, so
// each call includes a lookup.
bool staleRef()
{
    int32_t valid = 0;
    for (int i = 0; i < kCalls; ++i) {
        gBench->ref->setName("door01");
        valid += PVariable::invokeInt(gBench->ref, PMethodIndex::kIsValid, gBench->script.context());
    }
    return valid == kCalls;
}

// Does by hand what the stale reference has to do: find the object by name, take its instance,
// cast it to the binding and call.
bool findAndCall()
{
    int32_t valid = 0;
    for (int i = 0; i < kCalls; ++i) {
        NamedObject* found = gWorldNameTable.find("door01");
        PVariable* value = found && found->getScriptInstance()
                               ? found->getScriptInstance()->castTo(&gTypeWorldObjectInterface)
                               : nullptr;
        valid += PVariable::invokeInt(value, PMethodIndex::kIsValid, gBench->script.context());
    }
    return valid == kCalls;
}

bool coroutineTick()
{
    const int32_t before = calls();
    bool kept = true;
    // tick() stands on the left of && so that it still runs after a failure; otherwise the count
    // of resumes would fall short too.
    for (int i = 0; i < kResumes; ++i)
        kept = gBench->coroutine->tick(gBench->world.getStepTime()) && kept;
    return kept && calls() == before + kResumes;
}

bool contextRun()
{
    const int32_t before = calls();
    bool yielded = true;
    for (int i = 0; i < kResumes; ++i)
        yielded = gBench->peerContext.run() == PVMContext::kYielded && yielded;
    return yielded && calls() == before + kResumes;
}

// The script returns the id from its last call. It is compared as int32_t because script ints are
// 32 bits wide.
bool getIds()
{
    return gBench->script.callFunctionInt(gBench->script.findFunction("getIds"), 1, &gBench->boundDoor) ==
           int32_t(gBench->door->getId());
}

bool staleChecks()
{
    return gBench->script.callFunctionInt(gBench->script.findFunction("staleChecks"), 1, &gBench->staleDoor) == 0 &&
           !gBench->staleDoor.isValid();
}

// The peer for both GetId and StaleIsValid. Each run uses a fresh context and result, and the
// program must return, not yield, with n counted up to kMethodCalls.
bool nativeCalls()
{
    PInt result;
    PVMContext context;
    context.pushCall(gBench->nativeLoop.program->at(gBench->nativeLoop.entry), &result, 0, nullptr);
    const bool returned = context.run() == PVMContext::kReturned;
    context.pop();
    return returned && result.value == kMethodCalls;
}

} // namespace

int main(int argc, char** argv)
{
    const benchcompare::Options options = benchcompare::parseOptions(argc, argv);
    int status = 1;
    {
        // The inner scope destroys the bench, and with it the modules and the book, before the
        // file manager is stopped.
        Bench bench;
        gBench = &bench;
        if (!bench.setUp()) {
            std::fprintf(stderr, "WorldScriptBench: set-up failed\n");
            return 1;
        }
        gCallsBefore = calls();
        const uint64_t allocations = benchcompare::allocationCount();
        // Ten runs of kTicks = 100 make the 1000 ticks. gCallsBefore has to be set first, since
        // timerTick() compares against it.
        for (int i = 0; i < 10; ++i)
            timerTick();
        if (benchcompare::allocationCount() != allocations) {
            std::fprintf(stderr, "WorldScriptBench: the timer tick allocated\n");
            return 1;
        }
        // Once warm, a run of 10^6 calls allocates nothing.
        using Run = bool (*)();
        for (auto [name, run] : {std::pair<const char*, Run>{"GetId", getIds}, std::pair<const char*, Run>{"StaleIsValid", staleChecks}}) {
            if (benchcompare::allocationsOf(run, 3) != 0) {
                std::fprintf(stderr, "WorldScriptBench: %s allocated per call\n", name);
                return 1;
            }
        }
        status = benchcompare::run("World script timers, references and coroutines against plain peers", "peer",
                                   {{"TimerTick", timerTick, floatLoop},
                                    {"ResolvedRef", resolvedRef, instanceCall},
                                    {"StaleRef", staleRef, findAndCall},
                                    {"CoroutineTick", coroutineTick, contextRun},
                                    {"GetId", getIds, nativeCalls},
                                    {"StaleIsValid", staleChecks, nativeCalls}},
                                   options);
        gBench = nullptr;
    }
    stopFileManager();
    return status;
}
