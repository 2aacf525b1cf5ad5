// The world service and world object script types through real files: a bundle holding a
// level whose class (an assembled module) holds a "WorldObject-ref" to a placed door over a
// scene box. Its "onInit" places the door and installs a timer and a coroutine; its
// "onBeginFrame" moves the door, keeps the frame number and the ground height under the door
// and calls module functions by name through "gWorld". The frames are played at 50 Hz. And
// the level's dimensions from its ground shape and collision mesh.
#include "LevelWorld.h"

#include "World/WCoRoutineInterface.h"
#include "World/WCollisionInfo.h"
#include "World/WLevel.h"
#include "World/WorldCoroutine.h"
#include "World/WorldScriptInterface.h"
#include "Framework/ResourceManager.h"
#include "graphics/GrResourceTypes.h"
#include "graphics/KDTree.h"
#include "parser/PInvoke.h"
#include "parser/PPoint3.h"
#include "parser/PVMContext.h"
#include "parser/PHandle.h"
#include "parser/POperator.h"
#include "parser/PSymbol.h"
#include "parser/PVMCode.h"
#include "tests/support/CollisionMeshWriter.h"
#include "tests/support/LevelWriter.h"
#include "tests/support/ShapeImageWriter.h"
#include "tests/support/PVMAssembler.h"

#include <array>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace worldtest {
namespace {

// The ids must differ from one another, since levels and resources are looked up by id in the same
// bundle.
constexpr uint32_t kLevelId = 0x9400;
constexpr uint32_t kShapeLevelId = 0x9401;
constexpr uint32_t kBothLevelId = 0x9402;
constexpr uint32_t kShapeId = 0x9403;
constexpr uint32_t kMeshId = 0x9404;

using testsupport::PVMAssembler;

// The scene-collidable box (-10, -10, -1)-(10, 10, 0.25) at the origin.
class SceneBox : public WorldObject {
public:
    // The transform is set before the collision info takes its address, and the box and flag
    // before the object joins the world, so the world gets it ready for queries.
    void init(const PropertySet* templateSet) override
    {
        initFromTemplate(templateSet);
        transform_.setIdentity();
        info_ = std::make_unique<WCollisionInfo>(&transform_);
        info_->setBox(Bounds3{Point3(-10, -10, -1), Point3(10, 10, 0.25f)}, true);
        // The base class receives a bare pointer and info_ stays the owner.
        setCollisionInfo(info_.get());
        flags_ |= WOF_SCENE_COLLIDABLE;
        if (gWorld)
            gWorld->addObject(this);
    }
    // The pointer is cleared while info_ still exists. Members are destroyed after this body but
    // before the base destructor, which would otherwise be left with a dangling pointer.
    ~SceneBox() override { setCollisionInfo(nullptr); }

    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }

private:
    std::unique_ptr<WCollisionInfo> info_;
};

// The level's class info names its native class by this string, "TestSceneBox", so the two must
// agree.
TypedObjectClass SceneBox::sClass(int32_t(sizeof(SceneBox)), &constructTypedObject<SceneBox>, "TestSceneBox",
                                  "WorldObject");

// class Door : WorldObject {}   class Ground : WorldObject {}
// class DoorLevel : LevelInterface { WorldObject-ref door;
//     onInit () { Point3 p; p.x = 2; p.y = 3; p.z = 5; door.setPositionPt (p);
//         gTimer = gWorld.installTimer ("tick", 0.04, 0, 0); gSpinner = gWorld.installCoRoutine ("spin"); }
//     onBeginFrame () { Point3 p, n; gFrame = gWorld.curFrame (); p = door.getPosition (); p.x += 1;
//         door.setPositionPt (p); gWorld.getGroundHeight3D (door.getPosition (), n, gHeight);
//         gSum = gWorld.fCallScriptF ("sum", 1.5, 2.25); gMul = gWorld.iCallScriptI ("mul", 6, 7);
//         gKept = 9.5; gKept = gWorld.fCallScriptF ("missing", 1.5, 2.25); } }
// float sum (float a, float b) { return a + b; }   int mul (int a, int b) { return a * b; }
// tick () { gTicks += 1; }   yield_result spin () { yield_result y; for (;;) { gSpins += 1; yield y; } }
// with handle gTimer, WCoRoutine gSpinner, int gFrame, gMul, gTicks, gSpins, float gHeight, gSum, gKept.
PVMAssembler::Module doorLevelModule()
{
    using P = PVMAssembler;
    using I = PVMInstruction;
    P a;
    const auto intType = a.nativeType("int");
    const auto floatType = a.nativeType("float");
    const auto pointType = a.nativeType("Point3");
    const auto handleType = a.nativeType("handle");
    const auto yieldType = a.nativeType("yield_result");
    const auto level = a.nativeType("LevelInterface", 12);
    const auto worldObject = a.nativeType("WorldObject", 12);
    const auto service = a.nativeType("WorldScript", 4);
    const auto coroutineType = a.nativeType("WCoRoutine", 8);
    // The property is typed as a reference to a world object, and the door's methods are later
    // looked up on this reference type rather than on the object type.
    const auto refType = a.referenceType(worldObject, {}, 24);
    const auto none = P::kNoType;

    for (const char* name : {"Door", "Ground"}) {
        P::ClassDecl decl;
        decl.name = name;
        // Both classes are empty; they exist so that the level's templates have script classes to
        // name.
        decl.baseType = decl.nativeBase = worldObject;
        a.classType(decl);
    }
    P::ClassDecl decl;
    decl.name = "DoorLevel";
    decl.baseType = decl.nativeBase = level;
    decl.data = {{"door", refType, {}}};
    // These declare the methods of the class. The functions behind them are registered further
    // down under names built from class and method, and the two lists must match.
    decl.methods = {{"onInit", none, {}}, {"onBeginFrame", none, {}}};
    const auto doorLevel = a.classType(decl);
    const auto door = a.memberRef(doorLevel, "door");
    const auto x = a.memberRef(pointType, "x");
    const auto y = a.memberRef(pointType, "y");
    const auto z = a.memberRef(pointType, "z");

    // gWorld is declared as external: the module refers to the global the host provides and does
    // not create one of its own.
    const auto gWorld = a.externGlobal("gWorld", service);
    const auto gTimer = a.global("gTimer", handleType);
    const auto gSpinner = a.global("gSpinner", coroutineType);
    const auto gFrame = a.global("gFrame", intType);
    const auto gHeight = a.global("gHeight", floatType);
    const auto gSum = a.global("gSum", floatType);
    const auto gMul = a.global("gMul", intType);
    const auto gKept = a.global("gKept", floatType);
    const auto gTicks = a.global("gTicks", intType);
    const auto gSpins = a.global("gSpins", intType);
    const auto one = a.intConstant(1);

    const auto onInit = a.label(), onBeginFrame = a.label();
    const auto sum = a.label(), mul = a.label(), tick = a.label(), spin = a.label();
    // A method is a function whose argument 0 is the object itself, which is why theDoor starts
    // from argument(0).
    a.function(P::methodName("DoorLevel", "onInit"), onInit, P::signature(none, {doorLevel}));
    a.function(P::methodName("DoorLevel", "onBeginFrame"), onBeginFrame, P::signature(none, {doorLevel}));
    a.function("sum", sum, P::signature(floatType, {floatType, floatType}));
    a.function("mul", mul, P::signature(intType, {intType, intType}));
    a.function("tick", tick, P::signature(none));
    a.function("spin", spin, P::signature(yieldType));
    a.enter(a.frame({})).ret();  // the initialiser

    // A call: the result slot, the return position, the arguments, their count, the object.
    const auto call = [&](auto pushResult, auto pushObject, P::Type type, const char* method, auto pushArguments,
                          uint32_t count) {
        // Each call needs its own return label. The result slot stays on the stack until the
        // return, and the final drop removes it, so every call leaves the stack as it was.
        pushResult();
        const auto after = a.label();
        a.code(after);
        pushArguments();
        a.word(count);
        pushObject();
        a.call(a.memberRef(type, method)).place(after).drop(1);
    };
    const auto world = [&] { a.global(gWorld); };
    const auto theDoor = [&] { a.argument(0).call(door); };
    const auto nothing = [] {};
    // A method without a result still needs an entry in the result position; null fills it, so
    // that the final drop stays balanced.
    const auto noResult = [&] { a.null(); };
    // The global is captured by value because the returned function outlives this parameter.
    const auto into = [&](P::Global global) { return [&a, global] { a.global(global); }; };
    // The values are copied into a vector, since the array behind an initializer_list ends with
    // the statement that made it, while byName below is used in a later one.
    const auto constants = [&](std::initializer_list<P::Constant> values) {
        return [&a, list = std::vector<P::Constant>(values)] {
            for (const P::Constant c : list)
                a.constant(c);
        };
    };
    const auto setFloat = [&](P::Frame f, int local, P::MemberRef member, float value) {
        // The member call turns the local point into one of its coordinates, and the assignment
        // then writes through to the local.
        a.local(f, local).call(member).constant(a.floatConstant(value)).op(POperator::kAssign, I::kAssign).drop(1);
    };

    const auto initFrame = a.frame({pointType});
    a.place(onInit).enter(initFrame);
    setFloat(initFrame, 0, x, 2.0f);
    setFloat(initFrame, 0, y, 3.0f);
    setFloat(initFrame, 0, z, 5.0f);
    call(noResult, theDoor, refType, "setPositionPt", [&] { a.local(initFrame, 0); }, 1);
    call(into(gTimer), world, service, "installTimer",
         constants({a.stringConstant("tick"), a.floatConstant(0.04f), a.floatConstant(0.0f), a.intConstant(0)}), 4);
    // The result is kept in a global, so the test can later look up the coroutine that onInit
    // started.
    call(into(gSpinner), world, service, "installCoRoutine", constants({a.stringConstant("spin")}), 1);
    a.ret();

    // Slots 0 and 1 are p and n. Slot 2 holds the position fetched for the ground test, a
    // temporary in the script source.
    const auto frame = a.frame({pointType, pointType, pointType});
    a.place(onBeginFrame).enter(frame);
    call(into(gFrame), world, service, "curFrame", nothing, 0);
    call([&] { a.local(frame, 0); }, theDoor, refType, "getPosition", nothing, 0);
    a.local(frame, 0).call(x).constant(a.floatConstant(1.0f));
    a.op(POperator::kAddAssign, I::kCompound, floatType).drop(1);
    call(noResult, theDoor, refType, "setPositionPt", [&] { a.local(frame, 0); }, 1);
    // The position is read again after the move, so the height belongs to where the door stands
    // now. In the first step that is x 3.
    call([&] { a.local(frame, 2); }, theDoor, refType, "getPosition", nothing, 0);
    // The point, the normal and the height are passed as variables. gHeight itself is the third
    // argument, so the service writes the global directly.
    call(noResult, world, service, "getGroundHeight3D",
         [&] { a.local(frame, 2).local(frame, 1).global(gHeight); }, 3);
    const auto byName = constants({a.stringConstant("sum"), a.floatConstant(1.5f), a.floatConstant(2.25f)});
    call(into(gSum), world, service, "fCallScriptF", byName, 3);
    call(into(gMul), world, service, "iCallScriptI",
         constants({a.stringConstant("mul"), a.intConstant(6), a.intConstant(7)}), 3);
    // The starting value is set again in every frame and the missing call uses gKept itself as its
    // result slot. If that call wrote anything, 9.5 would be lost.
    a.global(gKept).constant(a.floatConstant(9.5f)).op(POperator::kAssign, I::kAssign).drop(1);
    call(into(gKept), world, service, "fCallScriptF",
         constants({a.stringConstant("missing"), a.floatConstant(1.5f), a.floatConstant(2.25f)}), 3);
    a.ret();

    const auto f = a.frame({floatType});
    a.place(sum).enter(f).local(f, 0).argument(0).argument(1);
    a.op(POperator::kAdd, I::kBinary, floatType).returnValue();
    const auto i = a.frame({intType});
    a.place(mul).enter(i).local(i, 0).argument(0).argument(1);
    a.op(POperator::kMultiply, I::kBinary, intType).returnValue();
    a.place(tick).enter(a.frame({}));
    a.global(gTicks).constant(one).op(POperator::kAddAssign, I::kCompound, intType).drop(1).ret();
    const auto yf = a.frame({yieldType});
    a.place(spin).enter(yf);
    // Jumping back to here, behind the frame entry, makes a resumption raise gSpins once and stop
    // at the next yield.
    const auto loop = a.here();
    a.global(gSpins).constant(one).op(POperator::kAddAssign, I::kCompound, intType).drop(1);
    a.local(yf, 0).yield().drop(1).jump(loop);
    return a.finish();
}

// Gives the three coordinates as a vector, so a failed comparison prints the whole point.
std::vector<float> xyz(const Point3& p)
{
    return {p.x, p.y, p.z};
}

// Writes the module file but does not load it: the class entries in the level name "doorlevel",
// and entering the level brings the module in.
class WorldScriptLevel : public LevelWorld {
protected:
    void SetUp() override
    {
        LevelWorld::SetUp();
        const PVMAssembler::Module module = doorLevelModule();
        tree.write("DoorLevel.pvm", std::string(module.bytes.begin(), module.bytes.end()));
    }
    float floatGlobal(const char* name)
    {
        PSymbol* symbol = script.table().find(name);
        // Covers a missing symbol, one without a value and one that is not a float; the odd
        // default cannot be mistaken for an expected result.
        const float* value = symbol && symbol->getValue() ? symbol->getValue()->floatValue() : nullptr;
        return value ? *value : -12345.0f;
    }
    // Gives the variable itself, so that a test can cast it to its real type and look inside. An
    // unknown name gives null, which the casts pass on as null.
    PVariable* value(const char* name)
    {
        PSymbol* symbol = script.table().find(name);
        return symbol ? symbol->getValue() : nullptr;
    }
};

TEST_F(WorldScriptLevel, ALevelScriptMovesItsDoorWithTimersCoroutinesAndCallsByName)
{
    addBook(kLevelId, levelBook([](Writer::Set& t, Writer::Set& i) {
        levelInfo(i);
        // A class entry ties a script class to the modules that define it and to the native class
        // that is created for it.
        i.addClassInfo("DoorLevel", {"doorlevel"}, "WLevel");
        i.addClassInfo("Door", {"doorlevel"}, "TestWalker");
        i.addClassInfo("Ground", {"doorlevel"}, "TestSceneBox");
        // The door property holds the name of a placed object. By the time onInit runs it must
        // lead to door01, or the placing checked below would not happen.
        testsupport::tagProperties(t.addTemplate("DoorLevel", "Level1").addString("door", "door01"));
        t.addTemplate("Ground", "ground01");
        t.addTemplate("Door", "door01");
    }));
    mount();
    ASSERT_TRUE(package.enterWorld(kLevelId));
    package.startPlay(true);
    ASSERT_NE(world.getLevelObject(), nullptr);
    const std::vector<Walker*> doors = objectsOf<Walker>();
    ASSERT_EQ(doors.size(), 1u);
    // Reading the position before any update separates what onInit did from the moves of
    // onBeginFrame.
    EXPECT_EQ(xyz(doors[0]->getPosition()), std::vector<float>({2, 3, 5})) << "placed by onInit";
    auto* timer = dynamic_cast<PHandle*>(value("gTimer"));
    ASSERT_NE(timer, nullptr);
    EXPECT_NE(timer->handle, 0u);
    auto* spinner = dynamic_cast<WCoRoutineInterface*>(value("gSpinner"));
    ASSERT_NE(spinner, nullptr);
    EXPECT_NE(spinner->liveCoroutine(), nullptr);
    // The timer and the coroutine exist by now, but installing them ran neither function.
    EXPECT_EQ(global("gSpins"), 0) << "a coroutine first runs in a step";

    // The times add up to 0.66, which would be 33 steps of 0.02, yet six are played: an update
    // does not catch up on all the time it is given.
    for (const float dt : {0.1f, 0.05f, 0.01f, 0.5f})
        package.update(dt);
    EXPECT_EQ(world.getStepCounter(), 6u);
    EXPECT_EQ(global("gTicks"), 3) << "a timer of 0.04 fires every second step";
    EXPECT_EQ(global("gSpins"), 6) << "the coroutine resumes once a step";
    // onBeginFrame reads the counter before its own step is counted, so six steps read 0 to 5 and
    // the last value stays.
    EXPECT_EQ(global("gFrame"), 5);
    // The door starts at x 2 and moves by 1 in six steps. At 8 it is still over the box, which
    // ends at 10, so the ground test can hit.
    EXPECT_EQ(xyz(doors[0]->getPosition()), std::vector<float>({8, 3, 5})) << "one unit a step";
    EXPECT_EQ(floatGlobal("gHeight"), 0.25f) << "the scene box's top under the door";
    EXPECT_EQ(floatGlobal("gSum"), 3.75f);
    EXPECT_EQ(global("gMul"), 42);
    EXPECT_EQ(floatGlobal("gKept"), 9.5f) << "a missing name leaves the result";

    package.stopPlay();
    // spin has no end of its own and gSpinner still refers to it, so it is the end of play that
    // destroys it.
    EXPECT_EQ(world.coroutineCount(), 0);
}

// The ground shape boxed (-10, -20, -1)-(10, 20, 5), alone and with a collision square
// from x -30 to 30 at z 0: the dimensions span both.
TEST_F(WorldScriptLevel, LevelDimensionsSpanTheGroundShapeAndTheCollisionMesh)
{
    // The resource types must be known before the level is entered, because the shape and mesh are
    // loaded through them.
    provideGraphicsResourceTypes();
    bundle.addType("Shape", 4100);
    bundle.addType("KDTree", KDTree::kVersion);
    testsupport::ShapeImageSpec shape;
    const float low[3] = {-10, -20, -1}, high[3] = {10, 20, 5};
    for (int i = 0; i < 3; ++i) {
        shape.boundsMin[i] = low[i];
        shape.boundsMax[i] = high[i];
    }
    shape.radius = 21.0f;
    bundle.addResource(kShapeId, "Shape", testsupport::shapeImage(shape));
    testsupport::CollisionMeshInput square;
    // Four corners, with y from -10 to 10 and normals pointing up. The square is wider than the
    // shape on x but narrower on y, so neither alone gives the combined size.
    for (auto p : {std::array<float, 3>{-30, -10, 0}, {30, -10, 0}, {30, 10, 0}, {-30, 10, 0}})
        square.vertices.push_back({p, {0, 0, 1}});
    // Two triangles share the diagonal from corner 0 to corner 2 and together cover the square.
    square.triangles = {{{0, 1, 2}, 0}, {{0, 2, 3}, 0}};
    bundle.addResource(kMeshId, "KDTree", testsupport::writeKDTreeImage(testsupport::buildKDTree(square)));
    // Builds the same level with or without the mesh, so a difference between the two sizes comes
    // from the mesh alone.
    const auto ground = [](bool withMesh) {
        return levelBook([withMesh](Writer::Set& t, Writer::Set& i) {
            levelInfo(i);
            Writer::Set& level = t.addTemplate("TestLevel", "Level1").addInt("setGroundShape", int32_t(kShapeId));
            if (withMesh)
                level.addInt("setCollisionMesh", int32_t(kMeshId));
            testsupport::tagProperties(level);
        });
    };
    addBook(kShapeLevelId, ground(false));
    addBook(kBothLevelId, ground(true));
    mount();

    // With the mesh x grows from 20 to 60, as -30 to 30 replaces -10 to 10. On y the shape's 40
    // stays the larger, and z stays 6 because the square at 0 lies between -1 and 5.
    const struct {
        uint32_t level;
        std::vector<float> size;
    } cases[] = {{kShapeLevelId, {20, 40, 6}}, {kBothLevelId, {60, 40, 6}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        ASSERT_TRUE(package.enterWorld(c.level));
        package.startPlay(true);
        WLevel* level = world.getLevelObject();
        ASSERT_NE(level, nullptr);
        // Makes sure that the shape was loaded; without it the size below would fail for a reason
        // that is hard to see.
        ASSERT_TRUE(level->groundShape());
        WorldScriptInterface service;
        PVMContext context;
        // Starts at -1 on each axis, a size no case expects, so an unwritten result fails.
        PPoint3 size(-1, -1, -1);
        // A call without arguments may pass a null list along with a count of 0.
        EXPECT_TRUE(pvCallMethod(&service, WorldScriptInterface::kGetLevelDimensions, context, &size, 0, nullptr));
        EXPECT_EQ(xyz(size.get()), c.size);
        package.stopPlay();
        package.leaveWorld();
    }
    // Done after the last level has been left, so the shape and mesh loaded here are not carried
    // over into a later test.
    gResourceManager.flush();
}

} // namespace
} // namespace worldtest
