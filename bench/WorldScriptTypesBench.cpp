// The world object and world service script types against the native calls they make
// (bench/BenchCompare.h).
//
// Moves: 10^5 rounds of "setPositionPt" then "getPosition" from a module loop on a bound
// "WorldObject" value, against the same 10^5 rounds of the native transform set
// "setPositionPt" makes and WorldObject::getPosition. ByName: 10^5 calls of "iCallScriptV"("one") on "gWorld" from a module loop,
// against the same loop calling "one" directly. Layers: 10^5 rounds of "getLayerPosition"
// then "setBlendWeight" on a bound "ActorInterface" value, against the animation
// controller's calls. Chase: 10^5 rounds of "setDefDist" then "getDefDist" on a
// "ChaseCamera" value, against the chase camera's own. Trigger: 10^5 rounds of "testInside"
// then "getInsideCount" on a "TriggerInterface" value, against WTrigger's calls. NavByName:
// 10^5 calls of "getNavNodeByName" naming the last of 64 nodes on a "NavGraphInterface"
// value, against the bare search loop. Once warm, no loop allocates.
//
// Modules are written to a temporary folder, as the tests do.
#include "Framework/FileManager.h"
#include "Framework/PropertyBook.h"
#include "Framework/ResourceType.h"
#include "World/ActorAnimController.h"
#include "World/CameraMgr.h"
#include "World/CameraScriptInterface.h"
#include "World/TypedObjectPool.h"
#include "World/WActor.h"
#include "World/WActorInterface.h"
#include "World/WCamController.h"
#include "World/WChaseCam.h"
#include "World/WNavGraph.h"
#include "World/WNavGraphInterface.h"
#include "World/WTrigger.h"
#include "World/WTriggerInterface.h"
#include "World/WorldBase.h"
#include "World/WorldObject.h"
#include "World/WorldObjectInterface.h"
#include "World/WorldPackage.h"
#include "World/WorldScript.h"
#include "World/WorldScriptInterface.h"
#include "parser/PFloat.h"
#include "parser/PInt.h"
#include "parser/POperator.h"
#include "parser/PPoint3.h"
#include "parser/PString.h"
#include "parser/PVMCode.h"
#include "graphics/NodeTree.h"
#include "graphics/NodeTreeAnim.h"
#include "graphics/RenderContent.h"
#include "tests/support/LevelWriter.h"
#include "tests/support/NodeTreeWriter.h"
#include "tests/support/PVMAssembler.h"
#include "tests/support/PartImage.h"
#include "tests/support/TempTree.h"

#include "bench/BenchAllocations.h"
#include "bench/BenchCompare.h"

#include <cstdio>
#include <memory>
#include <string>
#include <utility>

using benchcompare::doNotOptimize;

namespace {

using testsupport::PVMAssembler;

// A bare world object with a native form of the script's move, so that both sides of Moves act on
// the same kind of transform.
class BenchCrate final : public WorldObject {
public:
    void init(const PropertySet* templateSet) override { initFromTemplate(templateSet); }
    // What "setPositionPt" does: the transform's translation row set.
    void place(const Point3& p)
    {
        // Works on a copy and replaces row 3 alone, so the rotation rows go back unchanged through
        // setTransform().
        XForm3 t = getTransform();
        t.row[3] = p;
        setTransform(t);
    }
    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }
};
TypedObjectClass BenchCrate::sClass(int32_t(sizeof(BenchCrate)), &constructTypedObject<BenchCrate>, "BenchCrate",
                                    "WorldObject");

// An actor's shape: a two-node tree, nothing to draw.
class BoneShape final : public CullableContent {
public:
    // The tree is borrowed. Bench declares its nodeTree before its shape, so the shape is
    // destroyed first.
    explicit BoneShape(NodeTree* tree) : tree_(tree) {}
    ResourceType* getType() const override
    {
        // A function-local static: made at the first call and shared by all shapes, so its address
        // can stand for the type.
        static ResourceType kind("BenchScriptShape", 1);
        return &kind;
    }
    void prepare() override {}
    void draw(ContentDrawCursor*) override {}
    void drawOverride(ContentDrawCursor*) override {}
    // Hands the caller's masks back as they came, adding no groups, since there is nothing to
    // draw.
    ContentGroupMasks& getRenderGroups(ContentGroupMasks& out) override { return out; }
    NodeTree* getNodeTree() override { return tree_; }
    uint32_t getInstanceFlags() override { return kOwnPose; }

private:
    NodeTree* tree_;
};

// A game's controller with its chase camera under "Chase".
class ChaseController final : public WCamControllerBase {
public:
    // The modes are dropped here and not left to the base class: chase is a member of this class
    // and is already destroyed by the time the base destructor runs.
    ~ChaseController() override { dropModes(); }
    // Modes are told apart by address; one that is not this controller's own chase has no name.
    const char* getModeName(const CamControllerMode* mode) const override { return mode == &chase ? "Chase" : nullptr; }
    // Ignores the name and answers with the chase camera for any request, as it is the one mode
    // here.
    CamControllerMode* findMode(const char*) override { return &chase; }
    WChaseCam chase;
};

// Makes sure the controller is a ChaseController, which the static_cast in Bench::setUp() depends
// on.
class ChaseCameraMgr final : public CameraMgr {
public:
    std::unique_ptr<WCamControllerBase> createController() override { return std::make_unique<ChaseController>(); }
};

constexpr TypedObjectPool::SizeEntry kTable[] = {{512, 4}, {16384, 2}, {0, 0}};
// Compiled into the module's loops as their limit and used by the native loops, so both sides do
// the same number of rounds. The script functions also return it, or a sum equal to it, as proof
// of a full run.
constexpr int32_t kRounds = 100000;

// int one () { return 1; }
// int moves (WorldObject crate, Point3 p) { Point3 q; int i, t;
//     while (i < 10^5) { crate.setPositionPt (p); q = crate.getPosition (); i += 1; } return i; }
// int byName (WorldScript world, string name) { int n, i, t, sum;
//     while (i < 10^5) { n = world.iCallScriptV (name); sum += n; i += 1; } return sum; }
// int direct () { the same loop with n = one (); }
// int layers (ActorInterface actor, int layer, float w) { float p; int i, t;
//     while (i < 10^5) { p = actor.getLayerPosition (layer); actor.setBlendWeight (layer, w); i += 1; }
//     return i; }
// int chase (ChaseCamera cam, float d) { float g; int i, t;
//     while (i < 10^5) { cam.setDefDist (d); g = cam.getDefDist (); i += 1; } return i; }
// int trigger (TriggerInterface gate, Point3 p) { int n, i, t, sum;
//     while (i < 10^5) { n = gate.testInside (p); sum += n; n = gate.getInsideCount (); i += 1; }
//     return sum; }
// int navByName (NavGraphInterface graph, string name) { NavNodeInterface n; int i, t;
//     while (i < 10^5) { n = graph.getNavNodeByName (name); i += 1; } return i; }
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
    const auto floatType = a.nativeType("float");
    const auto actorType = a.nativeType("ActorInterface", 12);
    const auto chaseType = a.nativeType("ChaseCamera", 8);
    const auto triggerType = a.nativeType("TriggerInterface", 12);
    const auto graphType = a.nativeType("NavGraphInterface", 12);
    const auto nodeType = a.nativeType("NavNodeInterface", 8);
    const auto one = a.intConstant(1);
    const auto end = a.intConstant(kRounds);
    // The entry labels come first because functions are declared with their signatures before
    // their bodies are placed below.
    const auto oneEntry = a.label(), moves = a.label(), byName = a.label(), direct = a.label();
    const auto layers = a.label(), chase = a.label(), trigger = a.label(), navByName = a.label();
    a.function("one", oneEntry, P::signature(intType));
    a.function("moves", moves, P::signature(intType, {worldObject, pointType}));
    a.function("byName", byName, P::signature(intType, {service, stringType}));
    a.function("direct", direct, P::signature(intType));
    a.function("layers", layers, P::signature(intType, {actorType, intType, floatType}));
    a.function("chase", chase, P::signature(intType, {chaseType, floatType}));
    a.function("trigger", trigger, P::signature(intType, {triggerType, pointType}));
    a.function("navByName", navByName, P::signature(intType, {graphType, stringType}));
    a.enter(a.frame({})).ret();

    const auto r = a.frame({intType});
    a.place(oneEntry).enter(r).constant(one).returnValue();

    // The loop's test and step over locals i (index) and t (the comparison).
    const auto loopTest = [&](P::Frame frame, int i, P::Label done) {
        // Takes the comparison's place to be the local right after i, so each frame must declare t
        // directly behind its index. With i = 0 at the start, the body runs for 0 to 99999 and the
        // test fails at 100000.
        a.local(frame, i + 1).local(frame, i).constant(end).op(POperator::kLess, I::kCompare, intType);
        a.jumpIfFalse(done);
    };
    const auto loopStep = [&](P::Frame frame, int i, P::Label again) {
        // The compound assignment leaves a value on the stack, which is dropped before jumping
        // back so that the stack stays level over 10^5 rounds.
        a.local(frame, i).constant(one).op(POperator::kAddAssign, I::kCompound, intType).drop(1);
        a.jump(again);
    };

    {
        const auto f = a.frame({pointType, intType, intType});  // q, i, t
        const auto again = a.label(), done = a.label(), setBack = a.label(), getBack = a.label();
        a.place(moves).enter(f);
        a.place(again);
        loopTest(f, 1, done);
        // "setPositionPt" has no result to keep, so a null takes the place of the result slot.
        // Then come the return address, the point, the argument count and last the object the
        // method is called on.
        a.null().code(setBack).argument(1).word(1).argument(0).call(a.memberRef(worldObject, "setPositionPt"));
        a.place(setBack).drop(1);
        // Here the result slot is the local q, so the position is written to it by the call itself
        // and the value left on the stack can be dropped.
        a.local(f, 0).code(getBack).word(0).argument(0).call(a.memberRef(worldObject, "getPosition"));
        a.place(getBack).drop(1);
        loopStep(f, 1, again);
        a.place(done).local(f, 1).returnValue();
    }
    // Emits byName and direct from one body, so the two loops differ in nothing but the way "one"
    // is reached.
    for (const bool viaService : {true, false}) {
        const auto f = a.frame({intType, intType, intType, intType});  // n, i, t, sum
        const auto again = a.label(), done = a.label();
        a.place(viaService ? byName : direct).enter(f);
        a.place(again);
        loopTest(f, 1, done);
        // The result slot for either kind of call: both branches below expect n to be on the stack
        // already and drop it when the call is done.
        a.local(f, 0);
        if (viaService) {
            const auto back = a.label();
            // The function's name is the argument and the world service is the object, so the
            // target is picked at run time from the string.
            a.code(back).argument(1).word(1).argument(0).call(a.memberRef(service, "iCallScriptV"));
            a.place(back).drop(1);
        } else {
            P::Label back;
            // The direct form jumps to the known entry of "one" with no arguments and no name.
            a.beginCall(back).endCall(oneEntry, 0, back).drop(1);
        }
        // Each call gives 1, so the sum ends at 100000 and equals the number of calls that
        // returned the right value.
        a.local(f, 3).local(f, 0).op(POperator::kAddAssign, I::kCompound, intType).drop(1);
        loopStep(f, 1, again);
        a.place(done).local(f, 3).returnValue();
    }
    {
        const auto f = a.frame({floatType, intType, intType});  // p, i, t
        const auto again = a.label(), done = a.label(), getBack = a.label(), setBack = a.label();
        a.place(layers).enter(f);
        a.place(again);
        loopTest(f, 1, done);
        a.local(f, 0).code(getBack).argument(1).word(1).argument(0).call(a.memberRef(actorType, "getLayerPosition"));
        a.place(getBack).drop(1);
        // Arguments are pushed in the order of the signature, layer then weight, with a count of
        // 2. argument(0) after the count is the actor, not a third argument.
        a.null().code(setBack).argument(1).argument(2).word(2).argument(0).call(a.memberRef(actorType, "setBlendWeight"));
        a.place(setBack).drop(1);
        loopStep(f, 1, again);
        a.place(done).local(f, 1).returnValue();
    }
    {
        const auto f = a.frame({floatType, intType, intType});  // g, i, t
        const auto again = a.label(), done = a.label(), setBack = a.label(), getBack = a.label();
        a.place(chase).enter(f);
        a.place(again);
        loopTest(f, 1, done);
        // The setter runs before the getter in each round, so the getter always reads a distance
        // that was just written.
        a.null().code(setBack).argument(1).word(1).argument(0).call(a.memberRef(chaseType, "setDefDist"));
        a.place(setBack).drop(1);
        a.local(f, 0).code(getBack).word(0).argument(0).call(a.memberRef(chaseType, "getDefDist"));
        a.place(getBack).drop(1);
        loopStep(f, 1, again);
        a.place(done).local(f, 1).returnValue();
    }
    {
        const auto f = a.frame({intType, intType, intType, intType});  // n, i, t, sum
        const auto again = a.label(), done = a.label(), testBack = a.label(), countBack = a.label();
        a.place(trigger).enter(f);
        a.place(again);
        loopTest(f, 1, done);
        a.local(f, 0).code(testBack).argument(1).word(1).argument(0).call(a.memberRef(triggerType, "testInside"));
        a.place(testBack).drop(1);
        // n has to be added to the sum before the next call, which reuses n for the inside count.
        // The function returns this sum, so 100000 means that each test found the point inside.
        a.local(f, 3).local(f, 0).op(POperator::kAddAssign, I::kCompound, intType).drop(1);
        a.local(f, 0).code(countBack).word(0).argument(0).call(a.memberRef(triggerType, "getInsideCount"));
        a.place(countBack).drop(1);
        loopStep(f, 1, again);
        a.place(done).local(f, 3).returnValue();
    }
    {
        const auto f = a.frame({nodeType, intType, intType});  // n, i, t
        const auto again = a.label(), done = a.label(), back = a.label();
        a.place(navByName).enter(f);
        a.place(again);
        loopTest(f, 1, done);
        // The node goes into a local of a binding type, rebound in each round. The function
        // returns the round count and so does not tell which node was found.
        a.local(f, 0).code(back).argument(1).word(1).argument(0).call(a.memberRef(graphType, "getNavNodeByName"));
        a.place(back).drop(1);
        loopStep(f, 1, again);
        a.place(done).local(f, 1).returnValue();
    }
    return a.finish();
}

// Owns the objects under test, their script bindings and the values passed as arguments. The
// arguments are members built once, so a timed run has no need to make them.
struct Bench {
    testsupport::TempTree tree;
    WorldScript script;
    WorldBase world;
    WorldPackage package;
    BenchCrate* crate = nullptr;
    WorldObjectInterface boundCrate;
    WorldScriptInterface worldService;
    PPoint3 target{1.0f, 2.0f, 3.0f};
    // The name byName passes to "iCallScriptV"; it must match the function declared in
    // benchModule().
    PString oneName{"one"};
    std::unique_ptr<NodeTree> nodeTree;
    std::unique_ptr<BoneShape> shape;
    WActor* actor = nullptr;
    WActorInterface boundActor;
    PInt layer{0};
    PFloat weight{0.5f};
    ChaseCameraMgr cameras;
    ChaseCamInterface chaseCam;
    PFloat distance{5.0f};
    WTrigger* gate = nullptr;
    WTriggerInterface boundGate;
    // Must lie within the box given to the gate in setUp(), because both trigger loops expect each
    // test to succeed.
    PPoint3 insidePoint{0.5f, 0.5f, 1.5f};
    testsupport::Bytes navImage;
    std::unique_ptr<PropertyBook> navBook;
    WNavGraph* graph = nullptr;
    WNavGraphInterface boundGraph;
    // The set's name, a dot and the node's name. It is the last node of the 8 by 8 grid, index 7 *
    // 8 + 7 = 63, so a search from the front passes the 63 others first.
    PString lastNode{"Graph.n7_7"};

    bool setUp();
    // Each binding lets go of its object before the object is freed, and the pool is shut down
    // after that. The null tests cover a set-up that failed early. The shape, node tree and book
    // are members, so they outlive this body and are still there while the actor and the graph are
    // freed.
    ~Bench()
    {
        boundCrate.setObject(nullptr);
        if (crate)
            gTypedObjectPool.free(crate);
        boundActor.setObject(nullptr);
        if (actor)
            gTypedObjectPool.free(actor);
        boundGate.setObject(nullptr);
        if (gate)
            gTypedObjectPool.free(gate);
        boundGraph.setObject(nullptr);
        if (graph)
            gTypedObjectPool.free(graph);
        cameras.shutdown();
        gTypedObjectPool.shutdown();
        script.unloadModules();
    }
};

// Lets the timed functions, which take no arguments, reach the set-up.
Bench* gBench = nullptr;

bool fail(int step)
{
    std::fprintf(stderr, "WorldScriptTypesBench: set-up step %d failed\n", step);
    return false;
}

// Goes from the pool and files to the types and module, then makes one object per case and binds
// it. Each failure returns through fail() with its own number, and ~Bench() takes down what was
// made so far.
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
    // Comes after the built-ins are linked and the package's types registered, as the module names
    // those types in its signatures and method references.
    if (!script.loadModule("bench"))
        return fail(3);
    crate = static_cast<BenchCrate*>(gTypedObjectPool.allocate(&BenchCrate::sClass));
    if (!crate)
        return fail(4);
    boundCrate.setObject(crate);
    for (const char* name : {"one", "moves", "byName", "direct", "layers", "chase"})
        if (!script.findFunction(name))
            return fail(5);
    testsupport::NodeTreeWriter nodes;
    // -1 marks a node without a parent; "Arm" then names index 0, this node, as its own.
    nodes.addNode("Root", -1);
    nodes.addNode("Arm", 0, Quat(), Point3(0.25f, 0.0f, 0.0f));
    nodeTree.reset(NodeTree::constructInPlace(testsupport::partImage(nodes.build())));
    if (!nodeTree)
        return fail(6);
    nodeTree->unlinkDynamic();
    shape = std::make_unique<BoneShape>(nodeTree.get());
    actor = static_cast<WActor*>(gTypedObjectPool.allocate(&WActor::sClass));
    if (!actor)
        return fail(7);
    actor->setContent(shape.get());
    // Asked for once the actor has its content, whose node tree gives it something to animate.
    ActorAnimController* controller = actor->getAnimController();
    if (!controller)
        return fail(8);
    // Starts at 1.0, away from the 0.5 the loops write, so in the first run a weight of 0.5 can
    // come only from the script.
    controller->setLayerWeight(0, 1.0f);
    boundActor.setObject(actor);
    cameras.init();
    // The cast is sound because ChaseCameraMgr creates no other kind of controller. The manager
    // must be initialised before it is asked for one.
    auto* game = static_cast<ChaseController*>(cameras.getController());
    if (!game)
        return fail(9);
    // Binds to a member of the controller, so the binding is good for as long as the camera
    // manager keeps that controller.
    chaseCam.bind(&game->chase);
    gate = static_cast<WTrigger*>(gTypedObjectPool.allocate(&WTrigger::sClass));
    if (!gate)
        return fail(10);
    gate->setPrimitive(WTrigger::kBox, Point3(2.0f, 2.0f, 2.0f));
    boundGate.setObject(gate);
    // The bytes stay in a member because the book is constructed in place inside them; declared
    // before navBook, they are also destroyed after it.
    navImage = testsupport::navGraphBook(testsupport::navGridNodes(8, 8));
    PropertyBookTables tables;
    if (!PropertyBook::locateTables(navImage.data(), uint32_t(navImage.size()), tables))
        return fail(11);
    navBook.reset(PropertyBook::constructInPlace(navImage.data(), uint32_t(navImage.size()), 0, tables));
    if (!navBook)
        return fail(12);
    navBook->unlinkDynamic();
    graph = static_cast<WNavGraph*>(gTypedObjectPool.allocate(&WNavGraph::sClass));
    if (!graph)
        return fail(13);
    graph->loadNodes(navBook->findSet("__PRDLevel__")->getPropertySet("Graph"));
    // 8 * 8 nodes. nativeNavByName() relies on index 63 being there.
    if (graph->getNavNodeCount() != 64)
        return fail(14);
    boundGraph.setObject(graph);
    return true;
}

// Exact comparison is right here: the values are copied through the calls and never computed with.
bool same(const Point3& a, const Point3& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

// Puts the crate back first, so that a crate found at the target was moved by this run and not by
// an earlier one.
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
        // Makes each read count, or the compiler could keep just the last round's.
        doNotOptimize(&kept);
    }
    return same(kept, target);
}

// Passes the service and the name, and expects one from each of the 10^5 calls.
bool byName()
{
    return gBench->script.callFunctionInt(gBench->script.findFunction("byName"), 2, &gBench->worldService,
                                          &gBench->oneName) == kRounds;
}

bool direct()
{
    return gBench->script.callFunctionInt(gBench->script.findFunction("direct"), 0) == kRounds;
}

// Checks the weight on the controller itself, so a call that ran but did not reach the actor's
// layer 0 is caught.
bool scriptLayers()
{
    return gBench->script.callFunctionInt(gBench->script.findFunction("layers"), 3, &gBench->boundActor,
                                          &gBench->layer, &gBench->weight) == kRounds &&
           gBench->actor->getAnimController()->getLayerWeight(0) == 0.5f;
}

// The native side of the same round: "setBlendWeight" in the script corresponds to
// setLayerWeight() here. The controller is fetched once, outside the loop, leaving just the two
// calls to be timed.
bool nativeLayers()
{
    ActorAnimController& controller = *gBench->actor->getAnimController();
    const float weight = gBench->weight.value;
    float position = 0.0f;
    for (int32_t i = 0; i < kRounds; ++i) {
        position = controller.getLayerPosition(0);
        doNotOptimize(&position);
        controller.setLayerWeight(0, weight);
    }
    return controller.getLayerWeight(0) == weight;
}

bool scriptChase()
{
    // The expected 5.0 is the value of the distance member; change both together.
    return gBench->script.callFunctionInt(gBench->script.findFunction("chase"), 2, &gBench->chaseCam,
                                          &gBench->distance) == kRounds &&
           gBench->chaseCam.getChaseCam()->getDefDist() == 5.0f;
}

bool nativeChase()
{
    WChaseCam& cam = *gBench->chaseCam.getChaseCam();
    const float distance = gBench->distance.value;
    float kept = 0.0f;
    for (int32_t i = 0; i < kRounds; ++i) {
        // Same order as in the script, set then get, so the value read back is the one just
        // stored.
        cam.setDefDist(distance);
        kept = cam.getDefDist();
        doNotOptimize(&kept);
    }
    return kept == distance;
}

bool scriptTrigger()
{
    return gBench->script.callFunctionInt(gBench->script.findFunction("trigger"), 2, &gBench->boundGate,
                                          &gBench->insidePoint) == kRounds;
}

bool nativeTrigger()
{
    const WTrigger& gate = *gBench->gate;
    const Point3 point = gBench->insidePoint.get();
    int32_t sum = 0;
    for (int32_t i = 0; i < kRounds; ++i) {
        // Turns the answer into 1 or 0 like the script's int result, so that both sides can check
        // for a sum of kRounds.
        sum += gate.isInside(point) ? 1 : 0;
        int32_t count = gate.getInsideCount();
        doNotOptimize(&count);
    }
    return sum == kRounds;
}

// A full round count is all this can confirm; that the name leads to node 63 is checked by
// nativeNavByName().
bool scriptNavByName()
{
    return gBench->script.callFunctionInt(gBench->script.findFunction("navByName"), 2, &gBench->boundGraph,
                                          &gBench->lastNode) == kRounds;
}

bool nativeNavByName()
{
    const char* name = gBench->lastNode.text();
    WNavNode* found = nullptr;
    for (int32_t i = 0; i < kRounds; ++i) {
        // Searches afresh in each round, and passing the result's address to doNotOptimize() keeps
        // the repeated searches from being folded into one.
        found = findNavNodeByScriptName(*gBench->graph, name);
        doNotOptimize(&found);
    }
    return found == gBench->graph->getNavNode(63);
}

} // namespace

int main(int argc, char** argv)
{
    const benchcompare::Options options = benchcompare::parseOptions(argc, argv);
    int status = 1;
    {
        // Scoped so that the bench, with its loaded module and its objects, is gone before the
        // file manager stops.
        Bench bench;
        gBench = &bench;
        if (!bench.setUp()) {
            std::fprintf(stderr, "WorldScriptTypesBench: set-up failed\n");
            return 1;
        }
        using Run = bool (*)();
        for (auto [name, run] : {std::pair<const char*, Run>{"Moves", scriptMoves},
                                 std::pair<const char*, Run>{"ByName", byName},
                                 std::pair<const char*, Run>{"Layers", scriptLayers},
                                 std::pair<const char*, Run>{"Chase", scriptChase},
                                 std::pair<const char*, Run>{"Trigger", scriptTrigger},
                                 std::pair<const char*, Run>{"NavByName", scriptNavByName}}) {
            // The first run checks the answer and also does any one-time allocation, so that the
            // count below sees warm runs.
            if (!run()) {
                std::fprintf(stderr, "WorldScriptTypesBench: %s gave the wrong answer\n", name);
                return 1;
            }
            if (benchcompare::allocationsOf(run, 3) != 0) {
                std::fprintf(stderr, "WorldScriptTypesBench: %s allocated per call\n", name);
                return 1;
            }
        }
        status = benchcompare::run("World object, world service and placed object script types against their native calls",
                                   "native",
                                   {{"Moves", scriptMoves, nativeMoves},
                                    {"ByName", byName, direct},
                                    {"Layers", scriptLayers, nativeLayers},
                                    {"Chase", scriptChase, nativeChase},
                                    {"Trigger", scriptTrigger, nativeTrigger},
                                    {"NavByName", scriptNavByName, nativeNavByName}},
                                   options);
        // Cleared before the bench goes out of scope, so the pointer never refers to a destroyed
        // one after a normal run.
        gBench = nullptr;
    }
    stopFileManager();
    return status;
}
