// The GUI object and GUI manager script types against the native calls they make
// (bench/BenchCompare.h).
//
// Moves: 10^6 rounds of "setPositionXYZ" then "getPosition" from a module loop on a bound
// "GuiObject" value, against the same 10^6 rounds of GuiObject::setPositionXYZ and
// GuiObject::getPosition from C++ (goal 1.5). ByName: 10^5 calls of the manager's
// vCallScriptV("Bench::noop"), which finds the function by its name among the scripts,
// against 10^5 calls of the script's callFunction on the symbol found once. Once warm, no
// loop allocates.
//
// Modules are written to a temporary folder, as the tests do.
#include "Framework/FileManager.h"
#include "gui/GuiManager.h"
#include "gui/GuiObject.h"
#include "gui/GuiObjectJunction.h"
#include "gui/GuiScript.h"
#include "parser/PFloat.h"
#include "parser/POperator.h"
#include "parser/PVMCode.h"
#include "tests/support/PVMAssembler.h"
#include "tests/support/TempTree.h"

#include "bench/BenchAllocations.h"
#include "bench/BenchCompare.h"

#include <cstdio>
#include <string>
#include <utility>

using benchcompare::doNotOptimize;

namespace {

using testsupport::PVMAssembler;

constexpr int32_t kMoves = 1000000;
constexpr int32_t kCalls = 100000;

// void Bench::noop () {}
// int Bench::moves (GuiObject o, float x, float y, float z) { Point3 p; int i, t;
//     while (i < 10^6) { o.setPositionXYZ (x, y, z); p = o.getPosition (); i += 1; } return i; }
PVMAssembler::Module benchModule()
{
    using P = PVMAssembler;
    using I = PVMInstruction;
    P a;
    const auto intType = a.nativeType("int");
    const auto floatType = a.nativeType("float");
    const auto pointType = a.nativeType("Point3");
    const auto objectType = a.nativeType("GuiObject", 8);
    const auto setPosition = a.memberRef(objectType, "setPositionXYZ");
    const auto getPosition = a.memberRef(objectType, "getPosition");
    const auto one = a.intConstant(1);
    const auto end = a.intConstant(kMoves);
    const auto noop = a.label(), moves = a.label();
    a.function("Bench::noop", noop);
    a.function("Bench::moves", moves, P::signature(intType, {objectType, floatType, floatType, floatType}));
    a.enter(a.frame({})).ret();
    a.place(noop).enter(a.frame({})).ret();

    const auto f = a.frame({pointType, intType, intType});  // p, i, t
    const auto again = a.label(), done = a.label(), setBack = a.label(), getBack = a.label();
    a.place(moves).enter(f);
    a.place(again);
    a.local(f, 2).local(f, 1).constant(end).op(POperator::kLess, I::kCompare, intType);
    a.jumpIfFalse(done);
    a.null().code(setBack).argument(1).argument(2).argument(3).word(3).argument(0).call(setPosition);
    a.place(setBack).drop(1);
    a.local(f, 0).code(getBack).word(0).argument(0).call(getPosition);
    a.place(getBack).drop(1);
    a.local(f, 1).constant(one).op(POperator::kAddAssign, I::kCompound, intType).drop(1);
    a.jump(again);
    a.place(done).local(f, 1).returnValue();
    return a.finish();
}

struct Bench {
    testsupport::TempTree tree;
    GuiManager manager;
    GuiManager* saved = gGuiMgr;
    GuiScript script;
    GuiObject node;
    GuiObjectJunction bound{&node};
    PFloat x{1.0f}, y{2.0f}, z{3.0f};
    const PFuncSymbol* noop = nullptr;
    const PFuncSymbol* moves = nullptr;

    bool setUp();
    ~Bench()
    {
        manager.setCurrentScript(nullptr);
        manager.shutdown();
        gGuiMgr = saved;
    }
};

Bench* gBench = nullptr;

bool fail(int step)
{
    std::fprintf(stderr, "GuiScriptTypesBench: set-up step %d failed\n", step);
    return false;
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
    if (!script.load("Bench"))
        return fail(2);
    noop = script.findFunction("Bench::noop");
    moves = script.findFunction("Bench::moves");
    if (!noop || !moves)
        return fail(3);
    manager.setCurrentScript(&script);
    return true;
}

bool at(const Point3& p) { return p.x == 1.0f && p.y == 2.0f && p.z == 3.0f; }

bool scriptMoves()
{
    gBench->node.setPositionXYZ(0.0f, 0.0f, 0.0f);
    const bool ran =
        gBench->script.callFunctionInt(gBench->moves, 4, &gBench->bound, &gBench->x, &gBench->y, &gBench->z) == kMoves;
    return ran && at(gBench->node.getPosition());
}

bool nativeMoves()
{
    GuiObject& node = gBench->node;
    node.setPositionXYZ(0.0f, 0.0f, 0.0f);
    const float x = gBench->x.value, y = gBench->y.value, z = gBench->z.value;
    Point3 kept;
    for (int32_t i = 0; i < kMoves; ++i) {
        node.setPositionXYZ(x, y, z);
        kept = node.getPosition();
        doNotOptimize(&kept);
    }
    return at(kept);
}

bool byName()
{
    for (int32_t i = 0; i < kCalls; ++i)
        gBench->manager.vCallScriptV("Bench::noop");
    return gBench->script.context().frameDepth() == 0;
}

bool bySymbol()
{
    for (int32_t i = 0; i < kCalls; ++i)
        gBench->script.callFunction(gBench->noop, 0);
    return gBench->script.context().frameDepth() == 0;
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
            std::fprintf(stderr, "GuiScriptTypesBench: set-up failed\n");
            return 1;
        }
        using Run = bool (*)();
        for (auto [name, run] :
             {std::pair<const char*, Run>{"Moves", scriptMoves}, std::pair<const char*, Run>{"ByName", byName}}) {
            if (!run()) {
                std::fprintf(stderr, "GuiScriptTypesBench: %s gave the wrong answer\n", name);
                return 1;
            }
            if (benchcompare::allocationsOf(run, 3) != 0) {
                std::fprintf(stderr, "GuiScriptTypesBench: %s allocated per call\n", name);
                return 1;
            }
        }
        status = benchcompare::run("GUI object and GUI manager script types against their native calls", "native",
                                   {{"Moves", scriptMoves, nativeMoves}, {"ByName", byName, bySymbol}}, options);
        gBench = nullptr;
    }
    stopFileManager();
    return status;
}
