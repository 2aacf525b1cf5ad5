// The mover in levels played from real files: the script's "onMove" deciding the step's
// move, and a character standing on a floor whose collision mesh comes from a bundle.
#include "graphics/KDTree.h"
#include "Framework/PropertyBook.h"
#include "Framework/ResourceManager.h"
#include "World/SpatialDataMgr.h"
#include "World/WorldObject.h"
#include "World/WorldScript.h"
#include "character/ChData.h"
#include "character/ChMover.h"
#include "character/ChMoverMode.h"
#include "character/CharacterBase.h"
#include "graphics/GrResourceTypes.h"
#include "parser/PBinding.h"
#include "parser/POperator.h"
#include "parser/PVMCallBlock.h"
#include "parser/PPoint3.h"
#include "parser/PSymbol.h"
#include "tests/World/LevelWorld.h"
#include "tests/support/CharacterDataWriter.h"
#include "tests/support/CollisionMeshWriter.h"
#include "tests/support/LevelWriter.h"
#include "tests/support/NodeTreeWriter.h"
#include "tests/support/PVMAssembler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each test builds a small level in memory: SetUp writes the node tree, the character and the
// script module, play() adds the level book (with a floor if a mesh is given), mounts, enters and
// starts it, and stop() undoes the last two. Data passes to the script through its globals, which
// setPoint and setInt write and global() reads back. RecMode reports its calls through the shared
// log(), and gSwitchTarget tells the script's native object which mover to act on. Both are
// process-wide, so a test has to clear or reset them around the updates it measures.
constexpr uint32_t kLevelId = 100;
constexpr uint32_t kTreeId = 0x7811;
constexpr uint32_t kCharacterId = 0x7812;
constexpr uint32_t kFloorId = 0x7813;

// One list serves all RecMode objects in the process, so entries survive from one update to the
// next until someone clears them.
std::vector<std::string>& log()
{
    static std::vector<std::string> entries;
    return entries;
}

// A mode that notes its calls.
class RecMode : public ChMoverMode {
public:
    void move(XForm3& step, const XForm3& rootMotion) override
    {
        log().push_back("move");
        // The base does the real move, so root motion still shifts the step and the position
        // checks mean something. The other two passes only note their call, which keeps collision
        // from altering the position the script decided.
        ChMoverMode::move(step, rootMotion);
    }
    void resolveCollision(XForm3&) override { log().push_back("resolveCollision"); }
    void postMove(XForm3&) override { log().push_back("postMove"); }
};

class RecMover : public ChMover {
public:
    static ChTypeRecord sType;
    RecMover() : ChMover(&sType) {}
    void reset() override
    {
        ChMover::reset();
        // The mode is a member of the mover and is handed over by address, so it lives exactly as
        // long as the mover that uses it.
        appendMode(&rec);
    }
    RecMode rec;
};
// getMoverType() of RecCharacter returns this record, which is why the test may static_cast the
// character's mover to RecMover.
ChTypeRecord RecMover::sType("MoverLevelTestMover", "ChMover", &constructChTyped<RecMover>, sizeof(RecMover));

class RecCharacter : public CharacterBase {
public:
    const ChTypeRecord* getMoverType() const override { return &RecMover::sType; }
    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }
};
// The quoted class name is what play() receives as nativeClass; the level book finds the class by
// it, so the two strings must stay equal.
TypedObjectClass RecCharacter::sClass(int32_t(sizeof(RecCharacter)), &constructTypedObject<RecCharacter>,
                                      "MoverLevelTestCharacter", "CharacterBase");

// Level geometry at z 2: static, scene-collidable, its collision mesh the template's "kdtRes".
class TestFloor : public WorldObject {
public:
    // Transform, flags and collision info are set before the object joins the world, so the world
    // never sees it half set up. Without a "kdtRes" entry of type int, or if the resource can't be
    // had, the floor still joins but has no collision info.
    void init(const PropertySet* templateSet) override
    {
        initFromTemplate(templateSet);
        transform_.setIdentity();
        // The mesh itself is modelled at z 0, so this translation is what puts the walking surface
        // at 2.
        transform_.row[3].set(0.0f, 0.0f, 2.0f);
        setFlagsWord(getFlags() | WOF_STATIC_GEOMETRY | WOF_SCENE_COLLIDABLE);
        const PropertyEntry* entry = templateSet ? templateSet->findPropertyLinear("kdtRes") : nullptr;
        ResourceRef mesh;
        if (entry && entry->getType() == PropertyEntry::kInt
            && gResourceManager.getResource(ResourceId(entry->getInt()), mesh))
            createCollisionInfo(mesh.get(), true);
        if (gWorld)
            gWorld->addObject(this);
    }
    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }
};
TypedObjectClass TestFloor::sClass(int32_t(sizeof(TestFloor)), &constructTypedObject<TestFloor>, "MoverTestFloor",
                                   "WorldObject");

// "MoverSwitch", the script global "gMoverSwitch": its "clearMode" leaves the mover the
// test names without a mode, from inside the script's call.
ChMover* gSwitchTarget = nullptr;

class MoverSwitchInterface : public PVariable {
public:
    enum Method { kClearMode = PMethodIndex::kBindingBase };
    ParserType* getScriptType() const override;
    void callMethod(int index, PVMContext& context) override
    {
        PVMCallBlock call(context);
        // Without a target the call does nothing, but finish() below still runs so that the
        // script's call is completed.
        if (index == kClearMode && gSwitchTarget)
            gSwitchTarget->setMode(nullptr);
        call.finish();
    }
};

const PMethodEntry kSwitchMethods[] = {
    {"clearMode", {MoverSwitchInterface::kClearMode, 0, &gTypeInvalid, nullptr, nullptr}},
};

class TypeMoverSwitch final : public TypePBinding<MoverSwitchInterface> {
public:
    using TypePBinding::TypePBinding;
};
// The type name, the 8 and the global's name are repeated in heroModule(), which refers to this
// object from the script side. Change them together.
TypeMoverSwitch gTypeMoverSwitch{"MoverSwitch", &gTypePVariable, kSwitchMethods, 8, "gMoverSwitch"};

ParserType* MoverSwitchInterface::getScriptType() const
{
    return &gTypeMoverSwitch;
}

// "strider.pvm": class Strider : WorldObject { int onMove (Point3 pos, Point3 r) {
//   if (gClear) gMoverSwitch.clearMode (); pos = gPos; r = gR; gMoves += 1; return gResult; } }
testsupport::PVMAssembler::Module heroModule()
{
    using P = testsupport::PVMAssembler;
    P a;
    const auto worldObject = a.nativeType("WorldObject", 12);
    const auto intType = a.nativeType("int");
    const auto point3 = a.nativeType("Point3");
    P::ClassDecl hero;
    hero.name = "Strider";
    hero.baseType = hero.nativeBase = worldObject;
    hero.methods.push_back({"onMove", intType, {point3, point3}});
    const auto heroType = a.classType(hero);
    const auto pos = a.global("gPos", point3);
    const auto r = a.global("gR", point3);
    const auto result = a.global("gResult", intType);
    const auto moves = a.global("gMoves", intType);
    const auto clear = a.global("gClear", intType);
    const auto switchType = a.nativeType("MoverSwitch", 8);
    // The module only declares this global; the object behind it comes from the native type that
    // play() registers.
    const auto moverSwitch = a.externGlobal("gMoverSwitch", switchType);
    const auto clearMode = a.memberRef(switchType, "clearMode");
    const auto one = a.intConstant(1);
    const auto entry = a.label();
    // The object itself comes first in the signature, so argument 0 is the Strider, argument 1 is
    // pos and argument 2 is r.
    a.function(P::methodName("Strider", "onMove"), entry, P::signature(intType, {heroType, point3, point3}));
    a.enter(a.frame({})).ret();  // the initialiser
    a.place(entry).enter(a.frame({}));
    const auto kept = a.label();
    const auto cleared = a.label();
    // With gClear at 0 the native call is skipped and execution goes straight to the assignments.
    a.global(clear).jumpIfFalse(kept);
    // The call returns to the label "cleared", where the one value it leaves is dropped. Both
    // paths therefore reach "kept" with the same stack.
    a.null().code(cleared).word(0).global(moverSwitch).call(clearMode).place(cleared).drop(1);
    a.place(kept);
    // The script writes into its arguments, not into copies of its own: this is how the mover gets
    // the position and the motion back from the call.
    a.argument(1).global(pos).op(POperator::kAssign, 3).drop(1);
    a.argument(2).global(r).op(POperator::kAssign, 3).drop(1);
    // The count goes up on each call whatever the answer is, so the test can tell "asked and
    // declined" from "not asked".
    a.global(moves).constant(one).op(POperator::kAddAssign, 7, intType).drop(1);
    a.global(result).returnValue();
    return a.finish();
}

// A 10 x 10 square at z 0 of material 1 with the given surface flags.
testsupport::Bytes floorMesh(uint32_t surfaceFlags)
{
    testsupport::CollisionMeshInput square;
    for (auto p : {std::array<float, 3>{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}})
        square.vertices.push_back({p, {0, 0, 1}});
    // Both triangles share the diagonal from corner 0 to corner 2 and run anticlockwise seen from
    // above, matching the +z normals.
    square.triangles = {{{0, 1, 2}, 1}, {{0, 2, 3}, 1}};
    // The triangles use material 1, so the given flags sit at index 1. Material 0 has the
    // different value 4, so a lookup that ignored the triangle's material would show up.
    square.materialFlags = {4, surfaceFlags};
    return testsupport::writeKDTreeImage(testsupport::buildKDTree(square));
}

class ChMoverLevelTest : public worldtest::LevelWorld {
protected:
    void SetUp() override
    {
        LevelWorld::SetUp();
        // The resource types have to be known before a level is entered, since its resources are
        // built from the bundle then.
        gResourceTypeRegistry.provideType(gRTNodeTree);
        gResourceTypeRegistry.provideType(gRTKDTree);
        initCharacterSystem();
        log().clear();
        testsupport::NodeTreeWriter nodes;
        nodes.addNode("Root", -1, Quat(), Point3());
        testsupport::CharacterDataWriter character;
        // One bone, to match the single "Root" node in the tree above.
        character.boneCount = 1;
        character.nodeTreeId = kTreeId;
        character.name = "Hero";
        character.height = 1.0f;
        bundle.addType("NodeTree", 4097);
        bundle.addResource(kTreeId, "NodeTree", nodes.build());
        bundle.addType("Character", 7);
        bundle.addResource(kCharacterId, "Character", character.build());
        bundle.addDependency(kCharacterId, kTreeId);
        const testsupport::PVMAssembler::Module module = heroModule();
        // The string is built from a range, so zero bytes inside the module are kept.
        tree.write("Strider.pvm", std::string(module.bytes.begin(), module.bytes.end()));
    }
    void TearDown() override
    {
        log().clear();
        LevelWorld::TearDown();
    }

    // Plays a level of the hero (of the native class) and, with a floor mesh, the floor.
    CharacterBase* play(const char* nativeClass, const testsupport::Bytes* mesh)
    {
        // Registered before the level is mounted and entered, because the script module refers to
        // this type and its global.
        script.table().addType(&gTypeMoverSwitch);
        if (mesh) {
            bundle.addType("KDTree", KDTree::kVersion);
            bundle.addResource(kFloorId, "KDTree", *mesh);
        }
        addBook(kLevelId, levelBook([&](Writer::Set& templates, Writer::Set& classInfo) {
            classInfo.addClassInfo("TestLevel", {"level"}, "WLevel");
            classInfo.addClassInfo("Strider", {"strider"}, nativeClass);
            classInfo.addClassInfo("Floor", {"level"}, "MoverTestFloor");
            templates.addTemplate("TestLevel", "Level1");
            testsupport::tagProperties(templates.addTemplate("Strider", "Spawn").addInt("xcfRes", int32_t(kCharacterId)));
            if (mesh)
                testsupport::tagProperties(templates.addTemplate("Floor", "Ground").addInt("kdtRes", int32_t(kFloorId)));
        }));
        mount();
        // A level that can't be entered gives null, as does a count of heroes other than one; the
        // tests assert on the pointer before going on.
        if (!package.enterWorld(kLevelId))
            return nullptr;
        package.startPlay(true);
        std::vector<CharacterBase*> heroes = objectsOf<CharacterBase>();
        return heroes.size() == 1 ? heroes[0] : nullptr;
    }
    void stop()
    {
        package.stopPlay();
        package.leaveWorld();
    }

    static PVariable* scriptValue(const char* name)
    {
        PSymbol* symbol = gWorldScript ? gWorldScript->table().find(name) : nullptr;
        return symbol ? symbol->getValue() : nullptr;
    }
    // A fatal assertion here leaves only this helper, not the calling test. A misspelt name is
    // therefore reported, but the test runs on with the old value.
    static void setPoint(const char* name, const Point3& p)
    {
        auto* value = dynamic_cast<PPoint3*>(scriptValue(name));
        ASSERT_NE(value, nullptr) << name;
        value->set(p);
    }
    static void setInt(const char* name, int32_t v)
    {
        PVariable* value = scriptValue(name);
        ASSERT_TRUE(value && value->intValue()) << name;
        *value->intValue() = v;
    }
};

XForm3 at(float x, float y, float z)
{
    XForm3 t;
    t.setIdentity();
    t.row[3].set(x, y, z);
    return t;
}

} // namespace

TEST_F(ChMoverLevelTest, OnMoveDecidesTheMoveAndTheCollisionPassesRunAlways)
{
    CharacterBase* hero = play("MoverLevelTestCharacter", nullptr);
    ASSERT_NE(hero, nullptr);
    // A non-negative index shows that the script's onMove was found and bound; otherwise the cases
    // below would test nothing.
    ASSERT_GE(hero->getCallbackIndex(kChCbMove), 0);
    auto& mover = *static_cast<RecMover*>(hero->getMover());
    mover.setMode(&mover.rec);
    setPoint("gPos", Point3(7, 7, 0));
    setPoint("gR", Point3(0, 2, 0));
    struct Case {
        int result;
        Point3 expected;
        bool moved;
    };
    const XForm3 rootMotion = at(1, 0, 0);
    // Each case starts at (5, 0, 0). Answer 0 moves by the root motion to (6, 0, 0), 1 moves by
    // the script's r to (5, 2, 0), 2 takes the script's position (7, 7, 0) without a move, and 3
    // stays put.
    for (const Case& k : {Case{0, {6, 0, 0}, true}, Case{1, {5, 2, 0}, true}, Case{2, {7, 7, 0}, false},
                          Case{3, {5, 0, 0}, false}}) {
        SCOPED_TRACE(k.result);
        // Put back for each case, because the previous update has left the character elsewhere.
        hero->transform() = at(5, 0, 0);
        setInt("gResult", k.result);
        const int before = global("gMoves");
        log().clear();
        mover.update(rootMotion);
        EXPECT_EQ(global("gMoves"), before + 1);
        const std::vector<std::string> passes = {"resolveCollision", "postMove"};
        std::vector<std::string> expected = passes;
        if (k.moved)
            expected.insert(expected.begin(), "move");
        EXPECT_EQ(log(), expected);
        const Point3& p = hero->getPosition();
        EXPECT_NEAR(p.x, k.expected.x, 1e-6f);
        EXPECT_NEAR(p.y, k.expected.y, 1e-6f);
        EXPECT_NEAR(p.z, k.expected.z, 1e-6f);
    }
    // The script leaves the character without a mode: its answer moves nothing and no pass
    // runs, as after any change of mode the script makes.
    gSwitchTarget = &mover;
    // Answer 0 would normally carry the character on to x = 6; staying at 5 shows that the mode is
    // looked at again after the script returns.
    setInt("gClear", 1);
    setInt("gResult", 0);
    hero->transform() = at(5, 0, 0);
    log().clear();
    mover.update(rootMotion);
    // Reset at once, as the pointer would otherwise outlive the mover when the level is left.
    gSwitchTarget = nullptr;
    EXPECT_EQ(mover.getCurrentMode(), nullptr);
    EXPECT_TRUE(log().empty());
    EXPECT_EQ(hero->getPosition().x, 5.0f);
    // Without a mode the script is not asked.
    mover.setMode(nullptr);
    const int before = global("gMoves");
    mover.update(rootMotion);
    EXPECT_EQ(global("gMoves"), before);
    stop();
}

TEST_F(ChMoverLevelTest, AStepPutsTheCharacterOnTheFloorItsProbeFinds)
{
    const testsupport::Bytes mesh = floorMesh(2);
    CharacterBase* hero = play("CharacterBase", &mesh);
    ASSERT_NE(hero, nullptr);
    const std::vector<TestFloor*> floors = objectsOf<TestFloor>();
    ASSERT_EQ(floors.size(), 1u);
    ASSERT_NE(floors[0]->getCollisionInfo(), nullptr);
    // Starts half a unit above the floor at z 2 and inside its 10 x 10 square.
    hero->transform() = at(3, 3, 2.5f);
    hero->onTransformChanged(nullptr);
    setPoint("gPos", Point3(4, 3, 2));
    // Answer 2 takes gPos as it stands, so x and y below come from the script, and the small lift
    // in z comes from the collision pass: 2 + 0.001 * 0.5 = 2.0005.
    setInt("gResult", 2);
    package.step(world.getStepTime());
    const Point3& p = hero->getPosition();
    EXPECT_EQ(p.x, 4.0f);
    EXPECT_EQ(p.y, 3.0f);
    // The scene pass leaves it resting 0.001 radii (0.5) off the floor.
    EXPECT_FLOAT_EQ(p.z, 2.0005f);
    ChMover& mover = *hero->getMover();
    EXPECT_NEAR(hero->getGroundHeight(), 2.0f, 1e-5f);
    EXPECT_EQ(mover.getGroundObject(), floors[0]);
    EXPECT_EQ(mover.getGroundContact(), 0x01000002u);
    EXPECT_NEAR(mover.getGroundNormal().z, 1.0f, 0.01f);
    stop();
}

TEST_F(ChMoverLevelTest, AFloorOfOtherSurfaceFlagsIsNotGround)
{
    // Same square as in the test before, with surface flags 1 in place of 2, so the flags alone
    // make the difference.
    const testsupport::Bytes mesh = floorMesh(1);
    CharacterBase* hero = play("CharacterBase", &mesh);
    ASSERT_NE(hero, nullptr);
    ASSERT_EQ(objectsOf<TestFloor>().size(), 1u);
    // Placed exactly at the floor's height, so distance can't be the reason for finding no ground.
    // No step is run: onTransformChanged is enough to update the ground height.
    hero->transform() = at(4, 3, 2);
    hero->onTransformChanged(nullptr);
    // This is the height reported when the probe finds no ground.
    EXPECT_EQ(hero->getGroundHeight(), -10000.0f);
    EXPECT_EQ(hero->getMover()->getGroundObject(), nullptr);
    stop();
}
