// The GUI script types' per-call and per-update paths against plain peers
// (bench/BenchCompare.h).
//
// IsEqual: 10^6 calls of "isEqual" from a module loop on two "GuiObject" values of one
// node (each call resolves both handles), against bench/interpreter.cpp's loop of 10^6
// calls of a native binding's one method (goal 1.2 or less). CoRoutines: 1000 GUI manager
// updates stepping 256 co-routines whose function yields at every run, against 1000 rounds
// of PVMContext::run on 256 plain contexts with the same function pushed. Neither may
// allocate once warm.
//
// The module is written to a temporary folder, as the tests do.
#include "Framework/FileManager.h"
#include "gui/GuiInterface.h"
#include "gui/GuiManager.h"
#include "gui/GuiObjectJunction.h"
#include "gui/GuiScript.h"
#include "parser/PInt.h"
#include "parser/POperator.h"
#include "parser/PSymbol.h"
#include "parser/PVMCallBlock.h"
#include "parser/PVMCode.h"
#include "parser/PVMContext.h"
#include "parser/PYieldResult.h"
#include "tests/support/PVMAssembler.h"
#include "tests/support/PVMCodeBuilder.h"
#include "tests/support/TempTree.h"

#include "bench/BenchAllocations.h"
#include "bench/BenchCompare.h"

#include <cstdio>
#include <memory>
#include <string>
#include <utility>

namespace {

using testsupport::PVMAssembler;

constexpr int32_t kMethodCalls = 1000000;
constexpr int kCoRoutines = 256;
constexpr int kUpdates = 1000;

// int gCalls;
// int Bench::equals (GuiObject a, GuiObject b) { int n, i, t; while (i < 10^6) { n = a.isEqual (b); i += 1; } return n; }
// yield_result Bench::spin (GuiObject o) { yield_result y; for (;;) { gCalls += 1; yield y; } }
PVMAssembler::Module benchModule()
{
    using P = PVMAssembler;
    P a;
    const auto intType = a.nativeType("int");
    const auto yieldType = a.nativeType("yield_result");
    const auto objectType = a.nativeType("GuiObject", 8);
    const auto isEqual = a.memberRef(objectType, "isEqual");
    const auto calls = a.global("gCalls", intType);
    const auto one = a.intConstant(1);
    const auto end = a.intConstant(kMethodCalls);
    const auto equals = a.label();
    const auto spin = a.label();
    a.function("Bench::equals", equals, P::signature(intType, {objectType, objectType}));
    a.function("Bench::spin", spin, P::signature(yieldType, {objectType}));
    a.enter(a.frame({})).ret();

    const auto frame = a.frame({intType, intType, intType});  // n, i, t
    const auto again = a.label();
    const auto done = a.label();
    a.place(equals).enter(frame);
    a.place(again).local(frame, 2).local(frame, 1).constant(end).op(POperator::kLess, PVMInstruction::kCompare, intType);
    a.jumpIfFalse(done);
    const auto back = a.label();
    a.local(frame, 0).code(back).argument(1).word(1).argument(0).call(isEqual).place(back).drop(1);
    a.local(frame, 1).constant(one).op(POperator::kAddAssign, PVMInstruction::kCompound, intType).drop(1);
    a.jump(again);
    a.place(done).local(frame, 0).returnValue();

    const auto f = a.frame({yieldType});
    a.place(spin).enter(f);
    const auto loop = a.here();
    a.global(calls).constant(one).op(POperator::kAddAssign, 7, intType).drop(1);
    a.local(f, 0).yield().drop(1).jump(loop);
    return a.finish();
}

// The peer of bench/interpreter.cpp: a native object with one method, inc (int) -> int,
// called 10^6 times from a loop in the linker's internal form:
// int n = 0, i = 0; while (i < 10^6) { n = counter.inc (n); i += 1; } return n;
class Counter final : public PVariable {
public:
    static constexpr int kInc = 0x100;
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
        b.local(f, 0).code(back).local(f, 0).word(1).symbol(&counterSymbol).call(Counter::kInc).place(back).drop(1);
        b.local(f, 1).constant(&one).op(POperator::kAddAssign, PVMInstruction::kCompound, intType).drop(1);
        b.jump(loop);
        b.place(done).local(f, 0).returnValue();
        program = b.finish();
    }
};

struct Bench {
    testsupport::TempTree tree;
    GuiManager manager;
    GuiManager* saved = gGuiMgr;
    std::unique_ptr<GuiScript> script;
    GuiInterface node;
    GuiObjectJunction left, right;
    PVMContext peerContexts[kCoRoutines];
    PYieldResult peerYields[kCoRoutines];
    GuiObjectJunction peerObject;
    NativeLoop nativeLoop;

    bool setUp();
    ~Bench()
    {
        manager.destroyAllCoRoutines();
        for (PVMContext& context : peerContexts)
            context.clear();
        manager.setCurrentScript(nullptr);
        script.reset();
        manager.shutdown();
        gGuiMgr = saved;
    }
};

Bench* gBench = nullptr;

bool fail(int step)
{
    std::fprintf(stderr, "GuiBindingBench: set-up step %d failed\n", step);
    return false;
}

int32_t calls()
{
    PSymbol* symbol = gBench->script->table().find("gCalls");
    return symbol && symbol->getValue() && symbol->getValue()->intValue() ? *symbol->getValue()->intValue() : -1;
}

bool Bench::setUp()
{
    startFileManager();
    if (!gFileManager.addSearchRoot(tree.enginePath("").c_str()))
        return fail(1);
    const PVMAssembler::Module module = benchModule();
    tree.write("Bench.pvm", std::string(module.bytes.begin(), module.bytes.end()));
    gGuiMgr = &manager;
    manager.init();
    script = std::make_unique<GuiScript>();
    if (!script->load("Bench"))
        return fail(2);
    manager.setCurrentScript(script.get());
    left.setObject(&node);
    right.setObject(&node);
    for (int i = 0; i < kCoRoutines; ++i) {
        if (!manager.installCoRoutine("", "Bench::spin", &node, 0))
            return fail(3);
    }
    const PFuncSymbol* spin = script->findFunction("Bench::spin");
    for (int i = 0; i < kCoRoutines; ++i) {
        peerContexts[i].initForScript(&script->table(), &script->context().adapter());
        if (peerContexts[i].pushFunctionCall(spin, &peerYields[i], 1, &peerObject) < 0)
            return fail(4);
    }
    return true;
}

bool isEqualLoop()
{
    return gBench->script->callFunctionInt(gBench->script->findFunction("Bench::equals"), 2, &gBench->left,
                                           &gBench->right) == 1;
}

bool nativeCalls()
{
    PInt result;
    PVMContext context;
    context.pushCall(gBench->nativeLoop.program->at(gBench->nativeLoop.entry), &result, 0, nullptr);
    const bool returned = context.run() == PVMContext::kReturned;
    context.pop();
    return returned && result.value == kMethodCalls;
}

bool coRoutineUpdates()
{
    const int32_t before = calls();
    for (int update = 0; update < kUpdates; ++update)
        gBench->manager.update(1.0f / 60.0f);
    return gBench->manager.getCoRoutineCount() == kCoRoutines && calls() == before + kCoRoutines * kUpdates;
}

bool contextRuns()
{
    const int32_t before = calls();
    bool yielded = true;
    for (int update = 0; update < kUpdates; ++update) {
        for (PVMContext& context : gBench->peerContexts)
            yielded = context.run() == PVMContext::kYielded && yielded;
    }
    return yielded && calls() == before + kCoRoutines * kUpdates;
}

} // namespace

int main(int argc, char** argv)
{
    const benchcompare::Options options = benchcompare::parseOptions(argc, argv);
    int status = 1;
    {
        Bench bench;
        gBench = &bench;
        if (!bench.setUp()) {
            std::fprintf(stderr, "GuiBindingBench: set-up failed\n");
            return 1;
        }
        // Once warm, neither a loop of calls nor a round of updates allocates.
        using Run = bool (*)();
        for (auto [name, run] : {std::pair<const char*, Run>{"IsEqual", isEqualLoop},
                                 std::pair<const char*, Run>{"CoRoutines", coRoutineUpdates}}) {
            bool ok = true;
            if (benchcompare::allocationsOf(run, 3, ok) != 0 || !ok) {
                std::fprintf(stderr, "GuiBindingBench: %s allocated or went wrong\n", name);
                return 1;
            }
        }
        status = benchcompare::run("GUI script values and co-routines against plain peers", "peer",
                                   {{"IsEqual", isEqualLoop, nativeCalls}, {"CoRoutines", coRoutineUpdates, contextRuns}},
                                   options);
        gBench = nullptr;
    }
    stopFileManager();
    return status;
}
