/*
 * Builds a small world where characters with collideables can touch, and assembles the script
 * module whose classes record what they are told. Script handlers add to global counters, copy the
 * reported points into globals and call a native hook object, which runs a function supplied by
 * the test in the middle of a step. SetUp has to run before build, and build before step. The
 * characters live in the object pool but read data held by the fixture, so TearDown frees the pool
 * before the data and the module. Tests see the results through the named script globals.
 */
#include "tests/character/CollideableWorld.h"

#include "Framework/FileManager.h"
#include "World/TypedObjectPool.h"
#include "character/ChData.h"
#include "character/ChGroundMode.h"
#include "character/ChMover.h"
#include "character/CharacterBase.h"
#include "graphics/GrResourceTypes.h"
#include "character/ChPartInterface.h"
#include "parser/PBinding.h"
#include "parser/PSymbolTable.h"
#include "parser/POperator.h"
#include "parser/PPoint3.h"
#include "parser/PSymbol.h"
#include "parser/PVMCallBlock.h"
#include "tests/support/NodeTreeWriter.h"
#include "tests/support/PVMAssembler.h"
#include "tests/support/PartImage.h"

using namespace testsupport;


namespace collideabletest {

// Run from inside script handlers, gOnHit by the hit reports and gOnProcess by onProcess. An empty
// function means nothing extra happens. SetUp and TearDown clear both, so a function that captured
// one test's locals cannot run in the next.
std::function<void()> gOnHit;
std::function<void()> gOnProcess;

namespace {

constexpr uint32_t kTreeId = 0x9701;

// The native object behind the script global "gHook". It holds no state: a script call arrives as
// a method index and is passed on to one of the two functions above.
class HitHookInterface : public PVariable {
public:
    // Numbering starts at the binding base and kProcess takes the next value. The method table
    // below uses the same constants, so the two agree.
    enum Method { kHit = PMethodIndex::kBindingBase, kProcess };
    ParserType* getScriptType() const override;
    void callMethod(int index, PVMContext& context) override
    {
        PVMCallBlock call(context);
        // Only kHit is tested for, so any other index that gets here is treated as kProcess.
        const std::function<void()>& f = index == kHit ? gOnHit : gOnProcess;
        if (f)
            f();
        // Reached whether or not a function was set, so the script's call is completed either way.
        call.finish();
    }
};

// Ties the names the module looks up with memberRef to the indices that callMethod receives.
// Neither method takes arguments or returns a value.
const PMethodEntry kHookMethods[] = {
    {"hit", {HitHookInterface::kHit, 0, &gTypeInvalid, nullptr, nullptr}},
    {"process", {HitHookInterface::kProcess, 0, &gTypeInvalid, nullptr, nullptr}},
};

class TypeHitHook final : public TypePBinding<HitHookInterface> {
public:
    using TypePBinding::TypePBinding;
};
// The last argument is the name of the global instance, which the module imports as an external.
// Renaming it here means renaming it in hitsModule too.
TypeHitHook gTypeHitHook{"HitHook", &gTypePVariable, kHookMethods, 8, "gHook"};

// Defined down here because it returns the type object, which itself needs the complete class.
ParserType* HitHookInterface::getScriptType() const
{
    return &gTypeHitHook;
}

// Three nodes, the same number as the bone count set in build. Hand is node 1 and LHand node 2,
// mirrored across y at the same height.
Bytes treeImage()
{
    NodeTreeWriter w;
    w.addNode("Root", -1, Quat(), Point3());
    w.addNode("Hand", 0, Quat(), Point3(0, 0.5f, 1));
    w.addNode("LHand", 0, Quat(), Point3(0, -0.5f, 1));
    return w.build();
}

// "Hand" from (0, 0, 0) to (2, 0, 0) over the second; the rest held.
Bytes handAnim()
{
    RawAnimWriter w;
    w.treeId = kTreeId;
    w.length = 1.0f;
    // Runs from one rotation to the same rotation, so a channel using it moves without turning.
    QuatSlerp still;
    still.set(Quat(), Quat());
    RawAnimWriter::Channel root;
    root.node = 0;
    root.positions = {{Point3(), Point3()}};
    root.rotations = {still};
    RawAnimWriter::Channel hand;
    hand.node = 1;
    hand.positions = {{Point3(), Point3(2, 0, 0)}};
    hand.rotations = {still};
    // LHand has no channel; only the root and Hand are given tracks.
    w.channels = {root, hand};
    return w.build();
}

// Assembles the module in two parts: declarations of types, globals and classes, then the code of
// each function. Counter and RodCounter get recording handlers, while Quiet and Stranger have no
// methods.
PVMAssembler::Module hitsModule()
{
    using P = PVMAssembler;
    P a;
    const auto intType = a.nativeType("int");
    const auto point3 = a.nativeType("Point3");
    const auto varptr = a.nativeType("varptr");
    const auto collideable = a.nativeType("ChCollideable", 8);
    const auto rod = a.nativeType("ChCollideableRod", 8);
    const auto worldObject = a.nativeType("WorldObject", 12);
    const auto hookType = a.nativeType("HitHook", 8);
    // Only imported, not created here, so the type that brings "gHook" must be in the symbol table
    // before the module is loaded.
    const auto hook = a.externGlobal("gHook", hookType);
    const auto hookHit = a.memberRef(hookType, "hit");
    const auto hookProcess = a.memberRef(hookType, "process");
    const auto one = a.intConstant(1);
    auto counter = [&](const char* name) { return a.global(name, intType); };
    const auto gInit = counter("gOnInit"), gShutdown = counter("gOnShutdown"), gProcess = counter("gProcess");
    const auto gActivate = counter("gActivate"), gDeactivate = counter("gDeactivate");
    const auto gHitChar = counter("gHitChar"), gHitObj = counter("gHitObj"), gHit = counter("gHit");
    const auto gStopHit = counter("gStopHit"), gResult = counter("gResult");
    const auto gP1 = a.global("gP1", point3), gP2 = a.global("gP2", point3), gP3 = a.global("gP3", point3);
    const auto gRodPoint = a.global("gRodPoint", point3), gRodNormal = a.global("gRodNormal", point3);

    // The arguments of a hit report without the object itself: the collideable, a pointer to what
    // was hit and three points.
    const std::vector<P::Type> report = {collideable, varptr, point3, point3, point3};
    // Declares the methods a class has; their code comes further down. The rod methods are added
    // only when withRod is set, and the loop and block below must supply a function for each name
    // declared.
    auto declare = [&](const char* name, P::Type base, bool withRod) {
        P::ClassDecl c;
        c.name = name;
        c.baseType = c.nativeBase = base;
        for (const char* m : {"onInit", "onShutdown", "onProcess", "onActivate", "onDeactivate"})
            c.methods.push_back({m, P::kNoType, {}});
        c.methods.push_back({"onHitChar", intType, report});
        c.methods.push_back({"onHitObj", intType, report});
        if (withRod) {
            c.methods.push_back({"onHit", P::kNoType, {rod, worldObject, point3, point3}});
            c.methods.push_back({"onStopHit", P::kNoType, {}});
        }
        return a.classType(c);
    };
    const auto counterType = declare("Counter", collideable, false);
    const auto rodType = declare("RodCounter", rod, true);
    // Has no callbacks at all, which gives tests a script class that hears nothing.
    P::ClassDecl quiet;
    quiet.name = "Quiet";
    quiet.baseType = quiet.nativeBase = collideable;
    a.classType(quiet);
    P::ClassDecl stranger;
    stranger.name = "Stranger";
    stranger.baseType = stranger.nativeBase = worldObject;
    a.classType(stranger);

    a.enter(a.frame({})).ret();  // the initialiser
    auto count = [&](P::Global g) { a.global(g).constant(one).op(POperator::kAddAssign, 7, intType).drop(1); };
    // Lays out a method call by hand: a null, the return label, a word, then the object. The label
    // is placed straight after the call so that execution resumes there, and the one value left
    // over is dropped.
    auto callHook = [&](P::MemberRef method) {
        const auto back = a.label();
        a.null().code(back).word(0).global(hook).call(method).place(back).drop(1);
    };
    // Both classes get the same bodies and share the same counters. If a test has one Counter and
    // one RodCounter, gOnInit counts the two together.
    for (auto [className, self] : {std::pair{"Counter", counterType}, std::pair{"RodCounter", rodType}}) {
        const std::pair<const char*, P::Global> plain[] = {{"onInit", gInit}, {"onShutdown", gShutdown},
                                                           {"onProcess", gProcess}, {"onActivate", gActivate},
                                                           {"onDeactivate", gDeactivate}};
        for (auto [method, g] : plain) {
            const auto entry = a.label();
            a.function(P::methodName(className, method), entry, P::signature(P::kNoType, {self}));
            a.place(entry).enter(a.frame({}));
            count(g);
            // Of the five plain methods only onProcess calls the hook. The counter has gone up by
            // then, so the test's function sees the new value.
            if (g.index == gProcess.index)
                callHook(hookProcess);
            a.ret();
        }
        for (auto [method, g] : {std::pair{"onHitChar", gHitChar}, std::pair{"onHitObj", gHitObj}}) {
            // The object itself goes in front of the report, which shifts the report's positions
            // by one.
            std::vector<P::Type> args = {self};
            args.insert(args.end(), report.begin(), report.end());
            const auto entry = a.label();
            a.function(P::methodName(className, method), entry, P::signature(intType, args));
            a.place(entry).enter(a.frame({}));
            count(g);
            // Argument 0 is the object, 1 the collideable and 2 the pointer, so the three points
            // are arguments 3, 4 and 5.
            a.global(gP1).argument(3).op(POperator::kAssign, 3).drop(1);
            a.global(gP2).argument(4).op(POperator::kAssign, 3).drop(1);
            a.global(gP3).argument(5).op(POperator::kAssign, 3).drop(1);
            // Called after the counter and points are stored and before the result is read. The
            // test's function can therefore look at this hit and, by setting gResult, choose the
            // answer to it.
            callHook(hookHit);
            a.global(gResult).returnValue();
        }
    }
    {
        const auto entry = a.label();
        // A rod's hit has no varptr but a world object: arguments 0 to 2 are the object, the rod
        // and what it met, and 3 and 4 are the point and the normal.
        a.function(P::methodName("RodCounter", "onHit"), entry,
                   P::signature(P::kNoType, {rodType, rod, worldObject, point3, point3}));
        a.place(entry).enter(a.frame({}));
        count(gHit);
        a.global(gRodPoint).argument(3).op(POperator::kAssign, 3).drop(1);
        a.global(gRodNormal).argument(4).op(POperator::kAssign, 3).drop(1);
        a.ret();
        const auto stop = a.label();
        a.function(P::methodName("RodCounter", "onStopHit"), stop, P::signature(P::kNoType, {rodType}));
        a.place(stop).enter(a.frame({}));
        count(gStopHit);
        a.ret();
    }
    return a.finish();
}

} // namespace

std::vector<uint8_t> hitsModuleBytes()
{
    return hitsModule().bytes;
}

// For tests that set up their own symbol table. CollideableWorld does not use it: its SetUp
// registers the package's types and then adds only the hook type.
void addHitTypes(PSymbolTable& table)
{
    for (ParserType* type : {static_cast<ParserType*>(&gTypeChComponentInterface),
                             static_cast<ParserType*>(&gTypeChScriptedComponentInterface),
                             static_cast<ParserType*>(&gTypeChCollideableInterface),
                             static_cast<ParserType*>(&gTypeChCollideableRodInterface),
                             static_cast<ParserType*>(&gTypeHitHook)})
        table.addType(type);
}

// Goes from the bottom up: resource types and character system, bundle, pool, spatial manager,
// files, then script. Each later part relies on the ones before it.
void CollideableWorld::SetUp()
{
    gResourceTypeRegistry.provideType(gRTNodeTree);
    gResourceTypeRegistry.provideType(gRTNodeTreeAnim);
    initCharacterSystem();
    BundleWriter bundle;
    bundle.addType("NodeTree", 4097);
    bundle.addResource(kTreeId, "NodeTree", treeImage());
    bundle.addType("NodeTreeAnim", 4100);
    bundle.addResource(kHandAnimId, "NodeTreeAnim", handAnim());
    // The animation names the tree by id, so the dependency is recorded in the bundle.
    bundle.addDependency(kHandAnimId, kTreeId);
    rom = std::make_unique<RomBundle>(bundle.build());
    ASSERT_TRUE(gTypedObjectPool.init(nullptr));
    // Sixty steps a second, so step(30) covers half a second.
    world.setRate(60.0f);
    // Keeps the global manager so that TearDown can put it back; until then the fixture's own
    // manager is used.
    previousSpatial = gSpatialDataMgr;
    gSpatialDataMgr = &spatial;
    startFileManager();
    ASSERT_NE(gFileManager.addSearchRoot(tree.enginePath("").c_str()), nullptr);
    const PVMAssembler::Module module = hitsModule();
    // Written under the search root added above and before loadModule, which looks for the file
    // there.
    tree.write("Hits.pvm", std::string(module.bytes.begin(), module.bytes.end()));
    script.table().linkBuiltIns();
    package.registerScriptTypes(script.table());
    // The module imports "gHook", so the hook's type has to be registered before the module is
    // loaded.
    ASSERT_NE(script.table().addType(&gTypeHitHook), nullptr);
    ASSERT_NE(script.loadModule("hits"), nullptr);
    gOnHit = nullptr;
    gOnProcess = nullptr;
}

void CollideableWorld::TearDown()
{
    gOnHit = nullptr;
    gOnProcess = nullptr;
    // The characters hold instances of the module's classes and read their data: they go
    // first.
    gTypedObjectPool.shutdown();
    data.clear();
    // Comes after the pool's shutdown, because script instances held by the characters belong to
    // classes of this module.
    script.unloadModules();
    stopFileManager();
    // Put back only after the characters are gone, so they are freed with the manager they were
    // used with.
    gSpatialDataMgr = previousSpatial;
}

void CollideableWorld::addSphere(W& writer, float x, float y, float z, float r, uint16_t mask, int16_t bone)
{
    W::Sphere s;
    s.centre[0] = x;
    s.centre[1] = y;
    s.centre[2] = z;
    s.radius = r;
    s.mask = mask;
    s.bone = bone;
    writer.addSphere(s);
}

// Turns a writer into a character standing in the world at the given point, or returns null if a
// step fails. It overwrites the writer's bone count, radius, tree and book, so values a test sets
// for these are lost. The pool owns the result, and the caller must not delete it.
CharacterBase* CollideableWorld::build(W& writer, const Point3& at, const TypedObjectClass* type)
{
    writer.boneCount = 3;
    // Thin bodies: characters whose spheres touch do not push each other apart.
    writer.radius = 0.05f;
    writer.nodeTreeId = kTreeId;
    writer.book = &book;
    ChData* d = ChData::createFromImage(partImage(writer.build()));
    if (!d)
        return nullptr;
    d->unlinkDynamic();
    // The fixture holds the data from here on, even if a later step fails, and keeps it until
    // TearDown.
    data.emplace_back(d);
    // Without a type a plain CharacterBase is made. A type passed in must derive from
    // CharacterBase, as the cast is not checked.
    auto* c = static_cast<CharacterBase*>(gTypedObjectPool.allocate(type ? type : &CharacterBase::sClass));
    if (!c)
        return nullptr;
    XForm3 t;
    t.setIdentity();
    t.row[3] = at;
    if (!c->buildFromData(d, nullptr, &t, false)) {
        // The object never reached the world, so it is handed back to the pool here.
        gTypedObjectPool.free(c);
        return nullptr;
    }
    // There is no ground in this world, and without gravity the character keeps the height it was
    // given.
    c->getMover()->getGroundMode()->setGravityEnabled(false);
    world.addObject(c);
    return c;
}

void CollideableWorld::step(int steps)
{
    for (int i = 0; i < steps; ++i)
        world.processObjects();
}

// Adds unnamed integers to a property set, one entry for each index and in the order given.
void CollideableWorld::addIndices(Set& set, std::initializer_list<int> indices)
{
    for (int i : indices) {
        PropertyBookWriter::Entry e;
        e.type = PropertyBookWriter::kInt;
        e.integer = i;
        set.add(e);
    }
}

// Returns -12345 if the name is unknown or the global is not an int. A mistyped name then fails a
// comparison instead of passing as a count of 0.
int32_t CollideableWorld::global(const char* name)
{
    PSymbol* symbol = script.table().find(name);
    const int32_t* value = symbol && symbol->getValue() ? symbol->getValue()->intValue() : nullptr;
    return value ? *value : -12345;
}

// Does nothing if the name is unknown or not an int, so a mistyped name shows only in the test's
// results.
void CollideableWorld::setGlobal(const char* name, int32_t value)
{
    PSymbol* symbol = script.table().find(name);
    if (int32_t* v = symbol && symbol->getValue() ? symbol->getValue()->intValue() : nullptr)
        *v = value;
}

// Returns a point far outside the scene if the global is missing or is not a Point3. The cast also
// gives null for a symbol without a value, so that case ends the same way.
Point3 CollideableWorld::point(const char* name)
{
    PSymbol* symbol = script.table().find(name);
    auto* p = symbol ? dynamic_cast<PPoint3*>(symbol->getValue()) : nullptr;
    return p ? p->get() : Point3(-999, -999, -999);
}

} // namespace collideabletest
