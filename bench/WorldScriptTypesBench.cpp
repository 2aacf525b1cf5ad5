// The world object and world service script types against the native calls they make
// (bench/BenchCompare.h).
//
// Moves: 10^5 rounds of "setPositionPt" then "getPosition" from a module loop on a bound
// "WorldObject" value, against the same 10^5 rounds of the native transform set
// "setPositionPt" makes and WorldObject::getPosition. ByName: 10^5 calls of "iCallScriptV"("one") on "gWorld" from a module loop,
// against the same loop calling "one" directly. Once warm, neither loop allocates.
//
// Modules are written to a temporary folder, as the tests do.
#include "Framework/FileManager.h"
#include "World/TypedObjectPool.h"
#include "World/WorldBase.h"
#include "World/WorldObject.h"
#include "World/WorldObjectInterface.h"
#include "World/WorldPackage.h"
#include "World/WorldScript.h"
#include "World/WorldScriptInterface.h"
#include "parser/POperator.h"
#include "parser/PPoint3.h"
#include "parser/PString.h"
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

class BenchCrate final : public WorldObject {
public:
    void init(const PropertySet* templateSet) override { initFromTemplate(templateSet); }
    // What "setPositionPt" does: the transform's translation row set.
    void place(const Point3& p)
    {
        XForm3 t = getTransform();
        t.row[3] = p;
        setTransform(t);
    }
    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }
};
TypedObjectClass BenchCrate::sClass(int32_t(sizeof(BenchCrate)), &constructTypedObject<BenchCrate>, "BenchCrate",
                                    "WorldObject");

constexpr TypedObjectPool::SizeEntry kTable[] = {{512, 4}, {0, 0}};
constexpr int32_t kRounds = 100000;

// int one () { return 1; }
// int moves (WorldObject crate, Point3 p) { Point3 q; int i, t;
//     while (i < 10^5) { crate.setPositionPt (p); q = crate.getPosition (); i += 1; } return i; }
// int byName (WorldScript world, string name) { int n, i, t, sum;
//     while (i < 10^5) { n = world.iCallScriptV (name); sum += n; i += 1; } return sum; }
// int direct () { the same loop with n = one (); }
PVMAssembler::Module benchModule()
{
    using P = PVMAssembler;
    using I = PVMInstruction;
    P a;
    const auto intType = a.nativeType("int");
    const auto pointType = a.nativeType("Point3");
    const auto stringType = a.nativeType("string");
    const auto worldObject = a.nativeType("WorldObject", 12);
    const auto service = a.nativeType("WorldScript", 4);
    const auto one = a.intConstant(1);
    const auto end = a.intConstant(kRounds);
    const auto oneEntry = a.label(), moves = a.label(), byName = a.label(), direct = a.label();
    a.function("one", oneEntry, P::signature(intType));
    a.function("moves", moves, P::signature(intType, {worldObject, pointType}));
    a.function("byName", byName, P::signature(intType, {service, stringType}));
    a.function("direct", direct, P::signature(intType));
    a.enter(a.frame({})).ret();

    const auto r = a.frame({intType});
    a.place(oneEntry).enter(r).constant(one).returnValue();

    // The loop's test and step over locals i (index) and t (the comparison).
    const auto loopTest = [&](P::Frame frame, int i, P::Label done) {
        a.local(frame, i + 1).local(frame, i).constant(end).op(POperator::kLess, I::kCompare, intType);
        a.jumpIfFalse(done);
    };
    const auto loopStep = [&](P::Frame frame, int i, P::Label again) {
        a.local(frame, i).constant(one).op(POperator::kAddAssign, I::kCompound, intType).drop(1);
        a.jump(again);
    };

    {
        const auto f = a.frame({pointType, intType, intType});  // q, i, t
        const auto again = a.label(), done = a.label(), setBack = a.label(), getBack = a.label();
        a.place(moves).enter(f);
        a.place(again);
        loopTest(f, 1, done);
        a.null().code(setBack).argument(1).word(1).argument(0).call(a.memberRef(worldObject, "setPositionPt"));
        a.place(setBack).drop(1);
        a.local(f, 0).code(getBack).word(0).argument(0).call(a.memberRef(worldObject, "getPosition"));
        a.place(getBack).drop(1);
        loopStep(f, 1, again);
        a.place(done).local(f, 1).returnValue();
    }
    for (const bool viaService : {true, false}) {
        const auto f = a.frame({intType, intType, intType, intType});  // n, i, t, sum
        const auto again = a.label(), done = a.label();
        a.place(viaService ? byName : direct).enter(f);
        a.place(again);
        loopTest(f, 1, done);
        a.local(f, 0);
        if (viaService) {
            const auto back = a.label();
            a.code(back).argument(1).word(1).argument(0).call(a.memberRef(service, "iCallScriptV"));
            a.place(back).drop(1);
        } else {
            P::Label back;
            a.beginCall(back).endCall(oneEntry, 0, back).drop(1);
        }
        a.local(f, 3).local(f, 0).op(POperator::kAddAssign, I::kCompound, intType).drop(1);
        loopStep(f, 1, again);
        a.place(done).local(f, 3).returnValue();
    }
    return a.finish();
}

struct Bench {
    testsupport::TempTree tree;
    WorldScript script;
    WorldBase world;
    WorldPackage package;
    BenchCrate* crate = nullptr;
    WorldObjectInterface boundCrate;
    WorldScriptInterface worldService;
    PPoint3 target{1.0f, 2.0f, 3.0f};
    PString oneName{"one"};

    bool setUp();
    ~Bench()
    {
        boundCrate.setObject(nullptr);
        if (crate)
            gTypedObjectPool.free(crate);
        gTypedObjectPool.shutdown();
        script.unloadModules();
    }
};

Bench* gBench = nullptr;

bool fail(int step)
{
    std::fprintf(stderr, "WorldScriptTypesBench: set-up step %d failed\n", step);
    return false;
}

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
    package.registerScriptTypes(script.table());
    if (!script.loadModule("bench"))
        return fail(3);
    crate = static_cast<BenchCrate*>(gTypedObjectPool.allocate(&BenchCrate::sClass));
    if (!crate)
        return fail(4);
    boundCrate.setObject(crate);
    for (const char* name : {"one", "moves", "byName", "direct"})
        if (!script.findFunction(name))
            return fail(5);
    return true;
}

bool same(const Point3& a, const Point3& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

bool scriptMoves()
{
    gBench->crate->place(Point3());
    const bool ran = gBench->script.callFunctionInt(gBench->script.findFunction("moves"), 2, &gBench->boundCrate,
                                                    &gBench->target) == kRounds;
    return ran && same(gBench->crate->getPosition(), Point3(1.0f, 2.0f, 3.0f));
}

bool nativeMoves()
{
    gBench->crate->place(Point3());
    const Point3 target = gBench->target.get();
    Point3 kept;
    for (int32_t i = 0; i < kRounds; ++i) {
        gBench->crate->place(target);
        kept = gBench->crate->getPosition();
        doNotOptimize(&kept);
    }
    return same(kept, target);
}

bool byName()
{
    return gBench->script.callFunctionInt(gBench->script.findFunction("byName"), 2, &gBench->worldService,
                                          &gBench->oneName) == kRounds;
}

bool direct()
{
    return gBench->script.callFunctionInt(gBench->script.findFunction("direct"), 0) == kRounds;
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
            std::fprintf(stderr, "WorldScriptTypesBench: set-up failed\n");
            return 1;
        }
        using Run = bool (*)();
        for (auto [name, run] : {std::pair<const char*, Run>{"Moves", scriptMoves},
                                 std::pair<const char*, Run>{"ByName", byName}}) {
            if (!run()) {
                std::fprintf(stderr, "WorldScriptTypesBench: %s gave the wrong answer\n", name);
                return 1;
            }
            if (benchcompare::allocationsOf(run, 3) != 0) {
                std::fprintf(stderr, "WorldScriptTypesBench: %s allocated per call\n", name);
                return 1;
            }
        }
        status = benchcompare::run("World object and world service script types against their native calls",
                                   "native", {{"Moves", scriptMoves, nativeMoves}, {"ByName", byName, direct}},
                                   options);
        gBench = nullptr;
    }
    stopFileManager();
    return status;
}
