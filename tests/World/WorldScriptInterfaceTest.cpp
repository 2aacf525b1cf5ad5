// The world service "gWorld": its numbering, the generator it shares with projectiles,
// script calls by name, timers, coroutines, and the package, controller and assertion
// services it reaches; the ground height, rod tests and level dimensions it asks the spatial
// manager for.
#include "Framework/AssertionHandler.h"
#include "Framework/FileManager.h"
#include "World/ControllerMgr.h"
#include "World/TObjectInterface.h"
#include "World/WCoRoutineInterface.h"
#include "World/WorldBase.h"
#include "World/WorldPackage.h"
#include "World/WorldScript.h"
#include "World/WorldScriptInterface.h"
#include "ScriptedWorld.h"
#include "SpatialWorld.h"
#include "WorldTestSupport.h"
#include "parser/PFloat.h"
#include "parser/PHandle.h"
#include "parser/PInt.h"
#include "parser/PInvoke.h"
#include "parser/PPoint3.h"
#include "parser/POperator.h"
#include "parser/PString.h"
#include "parser/PSymbol.h"
#include "parser/PVMCode.h"
#include "parser/PVMContext.h"
#include "parser/PVariablePointer.h"
#include "tests/support/PVMAssembler.h"
#include "tests/support/TempTree.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace worldtest {
namespace {

using testsupport::PVMAssembler;
using G = WorldScriptInterface;

// float sum (float a, float b) { return a + b; }   int mul (int a, int b) { return a * b; }
// tick () { gTicks += 1; }   yield_result spin () { yield_result y; for (;;) yield y; }
// keepFloat (float v) { gFloat = v; }   keepInt (int v) { gInt = v; }
PVMAssembler::Module serviceFunctions()
{
    using P = PVMAssembler;
    // Labels are made before any code so that functions can be declared with their entry points
    // first; place() later fixes each label where its body starts.
    P a;
    const auto intType = a.nativeType("int");
    const auto floatType = a.nativeType("float");
    const auto yieldType = a.nativeType("yield_result");
    const auto ticks = a.global("gTicks", intType);
    const auto kept = a.global("gFloat", floatType);
    const auto keptInt = a.global("gInt", intType);
    const auto one = a.intConstant(1);
    const auto sum = a.label(), mul = a.label(), tick = a.label(), spin = a.label();
    const auto keepFloat = a.label(), keepInt = a.label();
    a.function("sum", sum, P::signature(floatType, {floatType, floatType}));
    a.function("mul", mul, P::signature(intType, {intType, intType}));
    a.function("tick", tick, P::signature(P::kNoType));
    a.function("spin", spin, P::signature(yieldType));
    a.function("keepFloat", keepFloat, P::signature(P::kNoType, {floatType}));
    a.function("keepInt", keepInt, P::signature(P::kNoType, {intType}));
    // The unlabelled code at the head of the module is its initialiser. It has nothing to set up,
    // so it enters an empty frame and returns.
    a.enter(a.frame({})).ret();
    const auto f = a.frame({floatType});
    // Slot 0 of the frame is pushed first as the destination, then the two arguments. The binary
    // operator writes its result there and returnValue hands that slot back: 1.5 and 2.25 give
    // 3.75.
    a.place(sum).enter(f).local(f, 0).argument(0).argument(1);
    a.op(POperator::kAdd, PVMInstruction::kBinary, floatType).returnValue();
    const auto i = a.frame({intType});
    a.place(mul).enter(i).local(i, 0).argument(0).argument(1);
    a.op(POperator::kMultiply, PVMInstruction::kBinary, intType).returnValue();
    a.place(tick).enter(a.frame({}));
    // A compound assignment leaves its target on the stack, so drop(1) must rebalance it before
    // ret.
    a.global(ticks).constant(one).op(POperator::kAddAssign, PVMInstruction::kCompound, intType).drop(1).ret();
    a.place(keepFloat).enter(a.frame({}));
    a.global(kept).argument(0).op(POperator::kAssign, PVMInstruction::kAssign).drop(1).ret();
    a.place(keepInt).enter(a.frame({}));
    // The int counterpart of keepFloat. The timer test reads gInt afterwards to see that the
    // argument arrived unchanged.
    a.global(keptInt).argument(0).op(POperator::kAssign, PVMInstruction::kAssign).drop(1).ret();
    const auto y = a.frame({yieldType});
    a.place(spin).enter(y);
    // The loop label comes after enter, so a resumed coroutine goes round inside its one frame
    // instead of entering a new one.
    const auto loop = a.here();
    // Resumption continues behind the yield, where the yielded slot is dropped before the jump.
    // Without the drop the stack would grow by one entry a round.
    a.local(y, 0).yield().drop(1).jump(loop);
    return a.finish();
}

// Opens up protected world state so that the tests can choose the generator's start and the step
// length and read the reload request.
class ServiceWorld : public WorldBase {
public:
    void seed(uint32_t value) { randomSeed_ = value; }
    void setStepTime(float seconds) { stepTime_ = seconds; }
    int32_t pendingReload() const { return reloadRequest_; }
};

// Runs the service's methods by index, as a script call would reach them, against a world, package
// and controller and one loaded module of functions to be called by name.
class WorldService : public PoolTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first, then the file manager, then the temporary tree as a search
        // root. loadModule finds the module through that root, so the file must be written before
        // the load.
        PoolTest::SetUp();
        startFileManager();
        ASSERT_NE(gFileManager.addSearchRoot(tree.enginePath("").c_str()), nullptr);
        const PVMAssembler::Module module = serviceFunctions();
        tree.write("Service.pvm", std::string(module.bytes.begin(), module.bytes.end()));
        // Built-in types and the package's script types go into the symbol table before the module
        // is loaded, because the module's own types and globals are bound against them.
        script.table().linkBuiltIns();
        package.registerScriptTypes(script.table());
        // The file is written as Service.pvm and asked for as "service": the name carries no
        // extension and its case differs.
        ASSERT_NE(script.loadModule("service"), nullptr);
    }
    void TearDown() override
    {
        // Many calls go through this one context. None may leave a stack behind in it, whether the
        // named function was found or not.
        EXPECT_FALSE(context.hasStack());
        // The spin coroutine loops forever and its code lies in the module, so it has to be
        // destroyed before unloadModules takes that code away.
        world.destroyCoroutines();
        PoolTest::TearDown();
        script.unloadModules();
        stopFileManager();
    }
    template <class... Arguments>
    void run(int index, PVariable* result, Arguments*... arguments)
    {
        // The closing null keeps the array from having zero length when there are no arguments.
        // The count passed on is that of the real arguments and leaves the null out.
        PVariable* const list[] = {static_cast<PVariable*>(arguments)..., nullptr};
        EXPECT_TRUE(pvCallMethod(&service, index, context, result, int(sizeof...(Arguments)), list));
    }
    template <class... Arguments>
    int32_t intCall(int index, int32_t before, Arguments*... arguments)
    {
        // The result starts at a value the call is not expected to give, so a method that writes
        // nothing is told apart from one that writes 0.
        PInt result(before);
        run(index, &result, arguments...);
        return result.value;
    }
    template <class... Arguments>
    float floatCall(int index, float before, Arguments*... arguments)
    {
        // Works as intCall does. For a missing function the starting value is itself what is
        // expected back, as with 9.5 below.
        PFloat result(before);
        run(index, &result, arguments...);
        return result.value;
    }
    // Reads the counter that the module's tick function raises; comparing it before and after a
    // step shows whether the timer fired.
    int32_t ticks() { return globalInt("gTicks"); }
    int32_t globalInt(const char* name)
    {
        PSymbol* symbol = script.table().find(name);
        // A missing symbol or one without a value gives -1, which differs from the counts and kept
        // values expected here.
        return symbol && symbol->getValue() ? *symbol->getValue()->intValue() : -1;
    }
    float globalFloat(const char* name)
    {
        PSymbol* symbol = script.table().find(name);
        return symbol && symbol->getValue() ? *symbol->getValue()->floatValue() : -1.0f;
    }

    // Members are destroyed in reverse order, so the tree with the module file outlives the
    // script, world and package declared after it.
    testsupport::TempTree tree;
    WorldScript script;
    ServiceWorld world;
    WorldPackage package;
    ControllerMgr controller;
    G service;
    PVMContext context;
};

TEST_F(WorldService, NumberingAndTheGenerator)
{
    // These numbers are the indexes pvCallMethod is given, so they are pinned as literals rather
    // than compared with the constants of the class.
    EXPECT_EQ(gTypeWorldScriptInterface.findMethod("AssertMsg")->index, 0x100);
    EXPECT_EQ(gTypeWorldScriptInterface.findMethod("isDelayed")->index, 0x124);
    EXPECT_STREQ(gTypeWorldScriptInterface.getGlobalName(), "gWorld");
    PSymbol* global = script.table().find("gWorld");
    ASSERT_NE(global, nullptr);
    // The global must have the service's own type, since a script's calls on gWorld are looked up
    // through it.
    EXPECT_EQ(global->getValue()->getScriptType(), &gTypeWorldScriptInterface);

    const auto rand = [&] { return intCall(G::kRand, -1); };
    const auto frand = [&] { return floatCall(G::kFrand, -1.0f); };
    // The state is multiplied by 16807 modulo 2^31-1, and rand gives bits 8 to 23 of the new
    // state. From seed 1 the state becomes 16807, and 16807 / 256 is 65; the next state,
    // 282475249, gives 54842.
    world.seed(1);
    EXPECT_EQ(rand(), 65);
    EXPECT_EQ(rand(), 54842);
    EXPECT_EQ(rand(), 47020);
    // reset also restarts the generator from a state of its own. Had it left the state alone, the
    // next value after 47020 would be 46348 and not 17482.
    world.reset();
    EXPECT_EQ(rand(), 17482);
    EXPECT_EQ(rand(), 24884);
    EXPECT_EQ(rand(), 49717);
    // frand steps the same state as rand but scales the whole of it to below 1: the first state
    // after seed 1 gives 16807 / 2^31, about 7.826e-06.
    world.seed(1);
    EXPECT_FLOAT_EQ(frand(), 7.82636926e-06f);
    EXPECT_FLOAT_EQ(frand(), 0.131537795f);
    // This seed leads to the greatest state: 739806647 * 16807 is 5790 * (2^31-1) - 1, so the next
    // state is 2^31-2. Its bits 8 to 23 are all set, which gives 65535.
    world.seed(739806647);
    EXPECT_EQ(rand(), 65535);
    world.seed(739806647);
    // As a float, 2^31-2 rounds to 2^31, and a plain division would give exactly 1. The result
    // must be the greatest float below 1 instead, so that scaling it to a range keeps the upper
    // end out.
    EXPECT_EQ(frand(), 0.99999994f) << "below 1 even where float(n) rounds up to 2^31";
}

TEST_F(WorldService, ScriptCallsByNameTimersAndCoroutines)
{
    PString sum("sum"), mul("mul"), missing("missing"), tick("tick"), spin("spin");
    PFloat a(1.5f), b(2.25f);
    // The first argument names the function and the others are passed on to it. The result
    // variable of the service call receives what the function returns.
    EXPECT_EQ(floatCall(G::kFCallScriptF, 9.5f, &sum, &a, &b), 3.75f);
    PInt six(6), seven(7);
    EXPECT_EQ(intCall(G::kICallScriptI, -1, &mul, &six, &seven), 42);
    EXPECT_EQ(floatCall(G::kFCallScriptF, 9.5f, &missing, &a, &b), 9.5f) << "a missing name leaves it";

    // At 50 Hz a timer of 0.04 fires every second step.
    world.setStepTime(0.02f);
    PFloat period(0.04f), none(0.0f);
    // The last argument chooses between a repeating timer (0) and one that fires a single time (1,
    // used further down).
    PInt repeat(0);
    PHandle handle(0);
    run(G::kInstallTimer, &handle, &tick, &period, &none, &repeat);
    EXPECT_NE(handle.handle, 0u);
    // Collects the numbers of the steps in which the count rose. With steps of 0.02 and a period
    // of 0.04 the timer falls due at 2, 4 and 6, so the string reads 246.
    std::string fired;
    for (int step = 1; step <= 6; ++step) {
        const int32_t before = ticks();
        script.tick();
        if (ticks() != before)
            fired += std::to_string(step);
    }
    EXPECT_EQ(fired, "246");
    EXPECT_EQ(intCall(G::kIsTimerActive, -1, &handle), 1);
    // removeTimer also clears the caller's handle variable, so the isTimerActive call after it
    // asks about handle 0.
    run(G::kRemoveTimer, nullptr, &handle);
    EXPECT_EQ(handle.handle, 0u);
    EXPECT_EQ(intCall(G::kIsTimerActive, -1, &handle), 0);
    // Float and int timers pass their arguments.
    PString keepFloat("keepFloat"), keepInt("keepInt");
    PFloat twoAndAHalf(2.5f);
    PInt onceFlag(1);
    PHandle floatTimer(0), intTimer(0);
    run(G::kInstallFloatTimer, &floatTimer, &keepFloat, &twoAndAHalf, &period, &none, &onceFlag);
    // The argument for the function comes straight after its name and before the period, in the
    // float version as well as the int one.
    run(G::kInstallIntTimer, &intTimer, &keepInt, &seven, &period, &none, &onceFlag);
    // Two steps of 0.02 reach the period of 0.04, so both timers have fired by the time the
    // globals are read.
    script.tick();
    script.tick();
    EXPECT_EQ(globalFloat("gFloat"), 2.5f);
    EXPECT_EQ(globalInt("gInt"), 7);
    EXPECT_EQ(intCall(G::kIsTimerActive, -1, &floatTimer), 0) << "a timer once runs once";

    // With no such function the handle variable is not written: it keeps 5 and does not become 0.
    // A script that wants to notice the failure must clear its handle beforehand.
    PHandle left(5);
    run(G::kInstallTimer, &left, &missing, &period, &none, &repeat);
    EXPECT_EQ(left.handle, 5u);

    WCoRoutineInterface coroutine;
    run(G::kInstallCoRoutine, &coroutine, &spin);
    // A live coroutine behind the result shows that it was bound to the started one, and the world
    // counts it until it is destroyed.
    ASSERT_NE(coroutine.liveCoroutine(), nullptr);
    EXPECT_EQ(world.coroutineCount(), 1);
    // Starts out bound to the running coroutine, so that an invalid value afterwards can come only
    // from the call unbinding it. This differs from a timer handle, which a failed install leaves
    // alone.
    WCoRoutineInterface notStarted(coroutine.coroutine());
    run(G::kInstallCoRoutine, &notStarted, &missing);
    EXPECT_FALSE(notStarted.isValid()) << "a missing function gives none";
}

TEST_F(WorldService, ThePackageControllerAndAssertionServices)
{
    // Reports from earlier work are cleared first, so the count of one below belongs to testButton
    // alone.
    reports().clear();
    PInt zero(0), one(1);
    // The result begins at 7, so the 0 was really written although the call also raises an
    // assertion report.
    EXPECT_EQ(intCall(G::kTestButton, 7, &zero, &zero), 0);
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_NE(reports().back().find("testButton should not be called in a release version!"), std::string::npos);
    // Neither a name without a file nor one that climbs out of the search root loads; both answer
    // 0.
    PString missing("missing"), up("..\\x");
    EXPECT_EQ(intCall(G::kLoadScript, -1, &missing), 0);
    EXPECT_EQ(intCall(G::kLoadScript, -1, &up), 0);
    PString own("service");
    // The module is already loaded from SetUp, and asking for it again still counts as success.
    EXPECT_EQ(intCall(G::kLoadScript, -1, &own), 1);
    // reset puts the step counter back to 0, which is what curFrame reads.
    world.reset();
    const int32_t frame = intCall(G::kCurFrame, -1);
    EXPECT_EQ(frame, 0);
    // pause takes a flag: 1 stops the scripts and 0 lets them go on. Its effect is checked both on
    // the package's state and on the frame number.
    run(G::kPause, nullptr, &one);
    EXPECT_TRUE(package.isScriptPaused());
    package.step(0.02f);
    EXPECT_EQ(intCall(G::kCurFrame, -1), frame) << "paused: the step counter held";
    run(G::kPause, nullptr, &zero);
    EXPECT_FALSE(package.isScriptPaused());
    package.step(0.02f);
    // Just the step taken after resuming is counted; the one during the pause is not made up
    // later.
    EXPECT_EQ(intCall(G::kCurFrame, -1), frame + 1);
    run(G::kReloadLevel, nullptr, &one);
    // The flag is stored as two different requests: 1 becomes 1 and 0 becomes 2. The second call
    // also replaces the first while that is still pending.
    EXPECT_EQ(world.pendingReload(), 1);
    run(G::kReloadLevel, nullptr, &zero);
    EXPECT_EQ(world.pendingReload(), 2) << "either value is a request";
    EXPECT_EQ(intCall(G::kIsDelayed, -1), 0);
    // isDelayed reflects the controller's held ports, so holding them is enough to turn its answer
    // from 0 to 1.
    controller.holdPorts(true, 3);
    EXPECT_EQ(intCall(G::kIsDelayed, -1), 1);
    world.setStepTime(0.02f);
    // The step time comes back unconverted, so an exact comparison of floats is right here.
    EXPECT_EQ(floatCall(G::kTimeStep, -1.0f), 0.02f);
}

// A vector lets one assertion compare three components exactly and print them together when they
// differ.
std::vector<float> xyz(const PPoint3& p)
{
    const Point3 v = p.get();
    return {v.x, v.y, v.z};
}

// A spatial manager whose world bounds are a set box (slot 10, as the sector manager's).
class BoundedSpatial : public SpatialDataMgr {
public:
    // Returning true tells the caller that the bounds were filled in. The box is deliberately off
    // centre, so a size taken from one corner alone would come out wrong.
    bool getWorldBounds(Bounds3& bounds) override
    {
        bounds = box;
        return true;
    }
    Bounds3 box{Point3(-4, -2, -1), Point3(6, 3, 9)};
};

// Asks the service's spatial questions of objects whose answers to rays and sweeps the tests set
// themselves.
class WorldServiceQueries : public SpatialTest {
protected:
    template <class... Arguments>
    void run(int index, PVariable* result, Arguments*... arguments)
    {
        PVariable* const list[] = {static_cast<PVariable*>(arguments)..., nullptr};
        EXPECT_TRUE(pvCallMethod(&service, index, context, result, int(sizeof...(Arguments)), list));
    }
    // Scene-collidable ground hit `distance` along any ray or sweep.
    RayInfo* ground(float distance)
    {
        // The flag 0x800 makes the object take part in scene queries. The info is returned so that
        // a test can move the hit, or clear the distance to get a miss.
        RayInfo* info = add(0x800)->giveInfo<RayInfo>();
        info->distance = distance;
        return info;
    }

    G service;
    PVMContext context;
};

TEST_F(WorldServiceQueries, GroundHeightFromAboveOrFromThePointAndItsMiss)
{
    RayInfo* other = add(0x8000)->giveInfo<RayInfo>();  // not scene-collidable: never asked
    other->distance = 1.0f;
    RayInfo* floor = ground(9997.0f);
    // The normal starts at (5, 5, 5) and the height at -1, so values left unwritten would show.
    PPoint3 at(1, 2, 0), normal(5, 5, 5);
    PFloat height(-1.0f);
    run(G::kGetGroundHeight, nullptr, &at, &normal, &height);
    // The ray starts at z 10000 and hits after 9997, which leaves 3.
    EXPECT_EQ(height.value, 3.0f) << "from 10000 above the point";
    EXPECT_EQ(xyz(normal), std::vector<float>({0, 0, 1}));

    floor->distance = 2.0f;
    PPoint3 above(1, 2, 5);
    run(G::kGetGroundHeight3D, nullptr, &above, &normal, &height);
    // Here the ray starts at the point's own z of 5 and hits after 2, again leaving 3. The two
    // methods differ in where the ray begins, not in how the height is worked out.
    EXPECT_EQ(height.value, 3.0f) << "from the point itself";

    // An empty distance means that the object is not hit. The normal is set back to (5, 5, 5)
    // first, to show that a miss writes the upward normal too.
    floor->distance.reset();
    normal.set(Point3(5, 5, 5));
    run(G::kGetGroundHeight, nullptr, &at, &normal, &height);
    EXPECT_EQ(height.value, -100000.0f);
    EXPECT_EQ(xyz(normal), std::vector<float>({0, 0, 1}));

    floor->distance = 2.0f;
    // The floor would be hit again by now, so an unchanged count of questions proves that the
    // point was turned down before the spatial search.
    const int asked = floor->asked;
    PPoint3 nowhere(std::numeric_limits<float>::quiet_NaN(), 0, 0);
    run(G::kGetGroundHeight3D, nullptr, &nowhere, &normal, &height);
    EXPECT_EQ(height.value, -100000.0f) << "a point not finite misses unasked";
    EXPECT_EQ(floor->asked, asked);
    EXPECT_EQ(other->asked, 0);
}

TEST_F(WorldServiceQueries, RodTestSweepsTheSceneBetweenItsEnds)
{
    // The hit lies 4 along a rod 10 long, so both outputs are 4 from the start on x.
    RayInfo* wall = ground(4.0f);
    PPoint3 from(0, 0, 1), to(10, 0, 1), point, centre;
    PFloat radius(0.5f);
    PInt hit(-1);
    run(G::kRodTest, &hit, &from, &to, &radius, &point, &centre);
    EXPECT_EQ(hit.value, 1);
    EXPECT_EQ(xyz(point), std::vector<float>({4, 0, 1}));
    EXPECT_EQ(xyz(centre), std::vector<float>({4, 0, 1}));

    wall->distance = 12.0f;  // beyond the rod's end
    run(G::kRodTest, &hit, &from, &to, &radius, &point, &centre);
    // The hit variable still holds 1 from the first call, so 0 here was written by this one.
    EXPECT_EQ(hit.value, 0);
    EXPECT_EQ(xyz(point), std::vector<float>({4, 0, 1})) << "a miss leaves the outputs";

    // A wall at distance 0 would be hit at once if it were asked, so the 0 below comes from the
    // rod's missing length and not from the wall being out of reach.
    wall->distance = 0.0f;
    hit.value = -1;
    run(G::kRodTest, &hit, &from, &from, &radius, &point, &centre);
    EXPECT_EQ(hit.value, 0) << "a rod of no length tests nothing";
}

TEST_F(WorldServiceQueries, LevelDimensionsSpanTheWorldBounds)
{
    // The bounds object lives on this test's stack. The global manager is therefore put back right
    // after the call, before the comparison and before the object goes out of scope.
    BoundedSpatial bounded;
    SpatialDataMgr* const saved = gSpatialDataMgr;
    gSpatialDataMgr = &bounded;
    PPoint3 size;
    run(G::kGetLevelDimensions, &size);
    gSpatialDataMgr = saved;
    // The size is the far corner minus the near one: 6 - -4, 3 - -2 and 9 - -1.
    EXPECT_EQ(xyz(size), std::vector<float>({10, 5, 10}));
}

// A box shape at the origin, scene-collidable (0x800) or not.
TEST_F(WorldServiceQueries, GroundHeightOverASceneBox)
{
    struct Case {
        int method;
        Point3 at;
        uint32_t flags;
        float height;
    };
    // From z 0 the high ray starts at 10000 and meets the top at 0.25 after 9999.75. From z 5 it
    // starts at 10005 and would need 10004.75, which is more than its length.
    const Case cases[] = {
        {G::kGetGroundHeight3D, Point3(2, 3, 5), 0x800, 0.25f},
        {G::kGetGroundHeight, Point3(2, 3, 0), 0x800, 0.25f},
        {G::kGetGroundHeight, Point3(2, 3, 5), 0x800, -100000.0f},  // from beyond the ray's reach
        {G::kGetGroundHeight3D, Point3(2, 3, 5), 0x8000, -100000.0f},  // no scene collision
    };
    SpatialObj* box = add(0);
    box->giveInfo<WCollisionInfo>()->setBox(Bounds3{Point3(-10, -10, -1), Point3(10, 10, 0.25f)}, true);
    // Flags are rebuilt from this word in each round; otherwise 0x800 from an earlier case would
    // stay set and the last case would hit.
    const uint32_t plain = box->getFlags();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        box->setFlagsWord(plain | c.flags);
        PPoint3 at(c.at.x, c.at.y, c.at.z), normal(5, 5, 5);
        PFloat height(-1.0f);
        run(c.method, nullptr, &at, &normal, &height);
        EXPECT_EQ(height.value, c.height);
        EXPECT_EQ(xyz(normal), std::vector<float>({0, 0, 1}));
    }
}

TEST_F(WorldServiceQueries, RodTestAgainstASceneBox)
{
    add(0x800)->giveInfo<WCollisionInfo>()->setBox(Bounds3{Point3(4, -5, 0), Point3(6, 5, 5)}, true);
    PPoint3 from(0, 0, 1), to(10, 0, 1), point, centre;
    PFloat radius(0.5f);
    PInt hit(-1);
    run(G::kRodTest, &hit, &from, &to, &radius, &point, &centre);
    EXPECT_EQ(hit.value, 1);
    // The sweep stops when its radius of 0.5 touches the face at x 4, so the centre is at 3.5. The
    // point output gives that same position and not the contact on the face.
    EXPECT_EQ(xyz(point), std::vector<float>({3.5f, 0, 1}));
    EXPECT_EQ(xyz(centre), std::vector<float>({3.5f, 0, 1}));
    PPoint3 near(0.0005f, 0, 1);
    run(G::kRodTest, &hit, &from, &near, &radius, &point, &centre);
    EXPECT_EQ(hit.value, 0);
    // This rod is 0.0005 long and gives no hit, so both points keep the values of the call before.
    EXPECT_EQ(xyz(point), std::vector<float>({3.5f, 0, 1})) << "outputs kept";
}

TEST_F(WorldServiceQueries, LevelDimensionsOfAnEmptyLevel)
{
    PPoint3 size;
    run(G::kGetLevelDimensions, &size);
    // Without any bounds each axis is minus the greatest float, not 0. Code that uses the size has
    // to expect a negative value.
    EXPECT_EQ(xyz(size), std::vector<float>({-3.4028235e38f, -3.4028235e38f, -3.4028235e38f}));
}

// int gSeen, gWatched; seen (ScriptedObject o) { gSeen += 1; }
// yield_result watch (ScriptedObject o) { yield_result y; for (;;) { gSeen += 1; gWatched = o.getId (); yield y; } }
// beside the scripted world's classes.
PVMAssembler::Module seenFunction()
{
    using P = PVMAssembler;
    P a;
    const auto intType = a.nativeType("int");
    const auto yieldType = a.nativeType("yield_result");
    const auto scripted = a.nativeType("ScriptedObject", 12);
    const auto seenCount = a.global("gSeen", intType);
    const auto watched = a.global("gWatched", intType);
    // getId is resolved on the native base type, so the function takes an object of whatever
    // script class derives from it.
    const auto getId = a.memberRef(scripted, "getId");
    const auto one = a.intConstant(1);
    const auto seen = a.label(), watch = a.label();
    a.function("seen", seen, P::signature(P::kNoType, {scripted}));
    a.function("watch", watch, P::signature(yieldType, {scripted}));
    a.enter(a.frame({})).ret();
    a.place(seen).enter(a.frame({}));
    a.global(seenCount).constant(one).op(POperator::kAddAssign, PVMInstruction::kCompound, intType).drop(1).ret();
    const auto y = a.frame({yieldType});
    a.place(watch).enter(y);
    const auto loop = a.here();
    // The count is raised before getId is called, so a round is counted even when the object
    // behind the argument is gone.
    a.global(seenCount).constant(one).op(POperator::kAddAssign, PVMInstruction::kCompound, intType).drop(1);
    const auto after = a.label();
    // Order on the stack: result slot, return position, argument count, object. After the call the
    // result slot is still there, and drop(1) removes it.
    a.global(watched).code(after).word(0).argument(0).call(getId).place(after).drop(1);
    a.local(y, 0).yield().drop(1).jump(loop);
    return a.finish();
}

// Adds the object timers and coroutines to the scripted world. Its module is loaded after the base
// set-up, which supplies the tree and the script system.
class WorldServiceObjects : public ScriptedWorld {
protected:
    void SetUp() override
    {
        ScriptedWorld::SetUp();
        const PVMAssembler::Module module = seenFunction();
        tree.write("Seen.pvm", std::string(module.bytes.begin(), module.bytes.end()));
        ASSERT_NE(script.loadModule("seen"), nullptr);
        // A step of 0.02 equals the timers' period below, so they fire on every tick.
        world.setStepTime(0.02f);
    }
    template <class... Arguments>
    void run(int index, PVariable* result, Arguments*... arguments)
    {
        PVariable* const list[] = {static_cast<PVariable*>(arguments)..., nullptr};
        EXPECT_TRUE(pvCallMethod(&service, index, context, result, int(sizeof...(Arguments)), list));
    }

    ServiceWorld world;
    G service;
    PVMContext context;
};

// Decision: kind 2, passing the object's script instance and ending with the object.
TEST_F(WorldServiceObjects, AScriptableObjectTimerPassesTheInstanceAndEndsWithItsObject)
{
    Counting* object = make<Counting>("Speaker");
    ASSERT_NE(object, nullptr);
    // The name given to make matters: this timer needs an object with a script instance, and an
    // object from plain allocate has none.
    ASSERT_NE(object->getScriptInstance(), nullptr);
    TScriptedObjectInterface value;
    value.setObject(object);
    PString seen("seen");
    PFloat period(0.02f), none(0.0f);
    PInt repeat(0);
    PHandle handle(0);
    run(G::kInstallScriptableObjectTimer, &handle, &seen, &value, &period, &none, &repeat);
    ASSERT_NE(handle.handle, 0u);
    // The timer just installed is the last in the list. Its kind sets it apart from the plain
    // object timer, which would also call the function.
    EXPECT_EQ(script.timer(script.timerCount() - 1).kind, WorldScriptTimer::kScriptable);
    script.tick();
    EXPECT_EQ(global("gSeen"), 1);
    // The object is freed while the timer still refers to it. The next tick must notice this, skip
    // the call and drop the timer.
    gTypedObjectPool.free(object);
    script.tick();
    EXPECT_EQ(global("gSeen"), 1);
    EXPECT_FALSE(script.isTimerActive(int32_t(handle.handle))) << "gone with its object";

    // Without an instance, or without an object: nothing installed.
    Counting* bare = allocate<Counting>();
    ASSERT_NE(bare, nullptr);
    value.setObject(bare);
    PHandle left(5);
    run(G::kInstallScriptableObjectTimer, &left, &seen, &value, &period, &none, &repeat);
    EXPECT_EQ(left.handle, 5u);
    TScriptedObjectInterface nothing;
    run(G::kInstallScriptableObjectTimer, &left, &seen, &nothing, &period, &none, &repeat);
    EXPECT_EQ(left.handle, 5u);
}

// Decision: the pointer's target is what the coroutine gets (copied); a null pointer
// starts nothing and unbinds the result.
TEST_F(WorldServiceObjects, AnObjectCoroutineGetsThePointersTarget)
{
    Counting* object = make<Counting>("Speaker");
    ASSERT_NE(object, nullptr);
    ASSERT_NE(object->getScriptInstance(), nullptr);
    PString watch("watch");
    PVariablePointer pointer(object->getScriptInstance());
    WCoRoutineInterface coroutine;
    run(G::kInstallObjectCoRoutine, &coroutine, &watch, &pointer);
    ASSERT_NE(coroutine.liveCoroutine(), nullptr);
    EXPECT_EQ(world.coroutineCount(), 1);
    // Installing has run nothing yet: two steps give a count of 2, one resumption a step.
    world.preStep();
    world.preStep();
    EXPECT_EQ(global("gSeen"), 2);
    EXPECT_EQ(global("gWatched"), int32_t(object->getId())) << "the coroutine's argument is the object";

    PVariablePointer null;
    // Begins bound to the running coroutine, so the check afterwards sees a real unbinding. The
    // count of 1 also shows that letting go of this reference did not end that coroutine.
    WCoRoutineInterface none(coroutine.coroutine());
    run(G::kInstallObjectCoRoutine, &none, &watch, &null);
    EXPECT_FALSE(none.isValid()) << "no target: nothing started, the result unbound";
    EXPECT_EQ(world.coroutineCount(), 1);
    PString missing("missing");
    WCoRoutineInterface unnamed(coroutine.coroutine());
    run(G::kInstallObjectCoRoutine, &unnamed, &missing, &pointer);
    EXPECT_FALSE(unnamed.isValid());
    EXPECT_EQ(world.coroutineCount(), 1);

    // The object freed, the coroutine's copy goes stale: it still runs, its call answers nothing.
    gTypedObjectPool.free(object);
    world.preStep();
    EXPECT_EQ(global("gSeen"), 3);
    // watch loops without end and freeing its object did not stop it, so it is destroyed here
    // explicitly.
    world.destroyCoroutines();
}

TEST_F(WorldServiceObjects, AnObjectTimerEndsWithItsObject)
{
    // No script instance is needed here: an object from plain allocate is enough, unlike for the
    // scriptable timer.
    Counting* object = allocate<Counting>();
    ASSERT_NE(object, nullptr);
    TScriptedObjectInterface value;
    value.setObject(object);
    PString seen("seen");
    PFloat period(0.02f), none(0.0f);
    PInt repeat(0);
    PHandle handle(0);
    run(G::kInstallObjectTimer, &handle, &seen, &value, &period, &none, &repeat);
    ASSERT_NE(handle.handle, 0u);
    script.tick();
    script.tick();
    EXPECT_EQ(global("gSeen"), 2);
    gTypedObjectPool.free(object);
    script.tick();
    EXPECT_EQ(global("gSeen"), 2);
    EXPECT_FALSE(script.isTimerActive(int32_t(handle.handle)));
}

} // namespace
} // namespace worldtest
