// The modes' script callbacks in levels played from real files: "onSceneCollision" deciding
// the bounce, "onObjOverlap" and "onCharOverlap" deciding pushes (a candidate without a
// script object passed as null), "onEdgeListOverlap" given the edge list pushing furthest,
// and a character walking by user velocity up a ramp of a bundle's collision mesh, off its
// top edge ("onFall" once) and onto the floor ("onLand").
#include "Framework/PropertyBook.h"
#include "Framework/ResourceManager.h"
#include "World/SpatialDataMgr.h"
#include "World/WEdgeList.h"
#include "World/WorldObject.h"
#include "World/WorldScript.h"
#include "character/ChControllerBase.h"
#include "character/ChData.h"
#include "character/ChGroundMode.h"
#include "character/ChMover.h"
#include "character/ChVariable.h"
#include "character/CharacterBase.h"
#include "graphics/GrResourceTypes.h"
#include "graphics/KDTree.h"
#include "parser/POperator.h"
#include "parser/PSymbol.h"
#include "tests/World/LevelWorld.h"
#include "tests/World/SpatialWorld.h"
#include "tests/support/CharacterDataWriter.h"
#include "tests/support/CollisionMeshWriter.h"
#include "tests/support/LevelWriter.h"
#include "tests/support/NodeTreeWriter.h"
#include "tests/support/PVMAssembler.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace {

// The tests share one level with a floor and ramp mesh, a hero and two edge lists; SetUp writes
// the resources and script, and play() enters and starts the level. Each script callback adds to a
// count and returns an answer held in a global, so a test sets the answer, drives a mode or steps
// the package, and compares counts and positions. Some tests call one mode method on a copied
// transform to isolate a single decision, while the walking test runs whole steps. The counts keep
// growing through a test, so cases compare differences.
constexpr uint32_t kLevelId = 100;
constexpr uint32_t kTreeId = 0x7921;
constexpr uint32_t kCharacterId = 0x7922;
constexpr uint32_t kSceneId = 0x7923;

// Binds the move direction and speed to the character's variables of those names.
class RampController : public ChControllerBase {
public:
    static ChTypeRecord sType;
    RampController() : ChControllerBase(&sType) {}
    void postInit() override
    {
        // The casts are unchecked and rely on SetUp declaring "MoveDir" as a ChVector and
        // "MoveSpeed" as a ChValue. Changing a declared type there means changing it here too.
        moveDir_ = static_cast<ChVector*>(character_->findVariable("MoveDir"));
        moveSpeed_ = static_cast<ChValue*>(character_->findVariable("MoveSpeed"));
    }
};
// SetUp's addController entry names this record, and the name must stay the same in both places.
ChTypeRecord RampController::sType("ModeLevelTestController", "ChControllerBase", &constructChTyped<RampController>,
                                   sizeof(RampController));

// The level's scene at z 0: a floor 40 x 40, a ramp of 30 degrees rising along +y from
// y = 0 to its top edge at y = 1.7320508, z = 1, 4 wide; surface flags 2.
class ModeFloor : public WorldObject {
public:
    // The transform stays at identity, so the mesh's coordinates are world coordinates and the
    // tests can use them directly. As the object joins the world last, it already has its flags
    // and collision info by then.
    void init(const PropertySet* templateSet) override
    {
        initFromTemplate(templateSet);
        transform_.setIdentity();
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
TypedObjectClass ModeFloor::sClass(int32_t(sizeof(ModeFloor)), &constructTypedObject<ModeFloor>, "MoverModeTestFloor",
                                   "WorldObject");

testsupport::Bytes sceneMesh()
{
    testsupport::CollisionMeshInput mesh;
    auto quad = [&](std::array<std::array<float, 3>, 4> corners, std::array<float, 3> normal) {
        // Taken before the corners are added, so the index counts from this quad's own first
        // vertex: 0 for the floor and 4 for the ramp.
        const uint32_t v = uint32_t(mesh.vertices.size());
        for (const auto& p : corners)
            mesh.vertices.push_back({p, normal});
        // The two triangles share the diagonal from the first corner to the third, so the corners
        // must be given in order around the quad.
        mesh.triangles.push_back({{v, v + 1, v + 2}, 0});
        mesh.triangles.push_back({{v, v + 2, v + 3}, 0});
    };
    quad({{{-20, -20, 0}, {20, -20, 0}, {20, 20, 0}, {-20, 20, 0}}}, {0, 0, 1});
    // A rise of 1 over this run gives 30 degrees, since 1 / 1.7320508 = tan 30.
    const float top = 1.7320508f;
    // The normal is (0, -sin 30, cos 30), at right angles to the slope. The ramp is a single sheet
    // with nothing behind its top edge, so a character passing it has the floor 1 below.
    quad({{{-2, 0, 0}, {2, 0, 0}, {2, top, 1}, {-2, top, 1}}}, {0, -0.5f, 0.8660254f});
    // All triangles use material 0, so both floor and ramp have surface flags 2.
    mesh.materialFlags = {2};
    return testsupport::writeKDTreeImage(testsupport::buildKDTree(mesh));
}

// "strider.pvm": class Strider : WorldObject, each callback counting its calls in a global
// and answering another: onSceneCollision (gScene, gSceneResult), onObjOverlap (gObj,
// gObjResult), onCharOverlap (gChar, gCharResult), onEdgeListOverlap (gEdgeCalls; the edge
// index into gEdge), onFall (gFalls, gFallResult), onLand (gLands).
testsupport::PVMAssembler::Module striderModule()
{
    using P = testsupport::PVMAssembler;
    P a;
    const auto worldObject = a.nativeType("WorldObject", 12);
    const auto intType = a.nativeType("int");
    const auto floatType = a.nativeType("float");
    const auto point3 = a.nativeType("Point3");
    P::ClassDecl strider;
    strider.name = "Strider";
    strider.baseType = strider.nativeBase = worldObject;
    // These parameter lists are given a second time in the method() calls below, and the two must
    // agree.
    strider.methods.push_back({"onSceneCollision", intType, {point3, point3, intType}});
    strider.methods.push_back({"onObjOverlap", intType, {worldObject, point3, point3, point3, intType}});
    strider.methods.push_back({"onCharOverlap", intType, {worldObject, point3, point3, point3, intType}});
    strider.methods.push_back({"onEdgeListOverlap", intType, {worldObject, point3, point3, intType}});
    strider.methods.push_back({"onFall", intType, {floatType}});
    strider.methods.push_back({"onLand", intType, {}});
    const auto self = a.classType(strider);
    auto counter = [&](const char* name) { return a.global(name, intType); };
    const auto scene = counter("gScene"), sceneResult = counter("gSceneResult");
    const auto obj = counter("gObj"), objResult = counter("gObjResult");
    const auto chr = counter("gChar"), chrResult = counter("gCharResult");
    const auto edgeCalls = counter("gEdgeCalls"), edge = counter("gEdge");
    const auto falls = counter("gFalls"), fallResult = counter("gFallResult");
    const auto lands = counter("gLands");
    const auto one = a.intConstant(1);
    a.enter(a.frame({})).ret();  // the initialiser
    // Emits one callback: count the call, copy one argument to a global if asked, return a global.
    // With copyArgument 0 nothing is copied, and copyTo is only there to fill the parameter.
    auto method = [&](const char* name, std::initializer_list<P::Type> args, P::Global count, P::Global result,
                      int copyArgument, P::Global copyTo) {
        const auto entry = a.label();
        // The object itself leads the signature, so a callback's own parameters are numbered from
        // 1.
        std::vector<P::Type> all = {self};
        all.insert(all.end(), args);
        a.function(P::methodName("Strider", name), entry, P::signature(intType, all));
        a.place(entry).enter(a.frame({}));
        a.global(count).constant(one).op(POperator::kAddAssign, 7, intType).drop(1);
        if (copyArgument > 0)
            a.global(copyTo).argument(uint8_t(copyArgument)).op(POperator::kAssign, 3).drop(1);
        a.global(result).returnValue();
    };
    method("onSceneCollision", {point3, point3, intType}, scene, sceneResult, 0, scene);
    method("onObjOverlap", {worldObject, point3, point3, point3, intType}, obj, objResult, 0, obj);
    method("onCharOverlap", {worldObject, point3, point3, point3, intType}, chr, chrResult, 0, chr);
    // Argument 4 is the edge index. It is copied to gEdge before gEdge is returned, so the answer
    // to this callback is the index itself.
    method("onEdgeListOverlap", {worldObject, point3, point3, intType}, edgeCalls, edge, 4, edge);
    method("onFall", {floatType}, falls, fallResult, 0, falls);
    // No separate answer global: onLand returns its own count, already raised by this call.
    method("onLand", {}, lands, lands, 0, lands);
    return a.finish();
}

class ChMoverModeLevelTest : public worldtest::LevelWorld {
protected:
    void SetUp() override
    {
        LevelWorld::SetUp();
        gResourceTypeRegistry.provideType(gRTNodeTree);
        gResourceTypeRegistry.provideType(gRTKDTree);
        initCharacterSystem();
        testsupport::NodeTreeWriter nodes;
        nodes.addNode("Root", -1, Quat(), Point3());
        testsupport::CharacterDataWriter character;
        character.boneCount = 1;
        character.nodeTreeId = kTreeId;
        character.name = "Hero";
        character.height = 1.0f;  // radii 0.5 and 0.5
        character.radius = 0.5f;
        // The names of the controller type and of the two variables are what RampController is
        // registered under and looks up; a mismatch leaves it without variables to bind.
        character.addController({"Pad", "ModeLevelTestController", ""});
        character.addVariable({"MoveDir", "ChVector", ""});
        character.addVariable({"MoveSpeed", "ChValue", ""});
        bundle.addType("NodeTree", 4097);
        bundle.addResource(kTreeId, "NodeTree", nodes.build());
        bundle.addType("Character", 7);
        bundle.addResource(kCharacterId, "Character", character.build());
        // The character refers to its node tree by id, and the dependency records that link in the
        // bundle.
        bundle.addDependency(kCharacterId, kTreeId);
        bundle.addType("KDTree", KDTree::kVersion);
        bundle.addResource(kSceneId, "KDTree", sceneMesh());
        const testsupport::PVMAssembler::Module module = striderModule();
        tree.write("Strider.pvm", std::string(module.bytes.begin(), module.bytes.end()));
    }

    // Plays the level: the scene, the hero and two edge lists out at x = 50: "Far" with
    // one edge 0.5 from the point (50, 0), "Near" with an edge out of reach and then one
    // 0.2 from it.
    CharacterBase* play()
    {
        addBook(kLevelId, levelBook([&](Writer::Set& templates, Writer::Set& classInfo) {
            classInfo.addClassInfo("TestLevel", {"level"}, "WLevel");
            classInfo.addClassInfo("Strider", {"strider"}, "CharacterBase");
            classInfo.addClassInfo("Floor", {"level"}, "MoverModeTestFloor");
            classInfo.addClassInfo("Ledge", {"level"}, "WEdgeList");
            templates.addTemplate("TestLevel", "Level1");
            testsupport::tagProperties(
                templates.addTemplate("Strider", "Spawn").addInt("xcfRes", int32_t(kCharacterId)));
            testsupport::tagProperties(templates.addTemplate("Floor", "Ground").addInt("kdtRes", int32_t(kSceneId)));
            Writer::Set& far = templates.addTemplate("Ledge", "Far").addSet("aEdges");
            // Both lists have edges running along y from -1 to 1, so a hero at y = 0 stands beside
            // their middle and the distance is simply the difference in x.
            far.addSet("e0").addPoint3("pt0", 50.5f, -1, 0.2f).addPoint3("pt1", 50.5f, 1, 0.2f);
            Writer::Set& near = templates.addTemplate("Ledge", "Near").addSet("aEdges");
            // The first edge is far out of reach on purpose: the reported index must then be 1,
            // which an index stuck at 0 would not give.
            near.addSet("e0").addPoint3("pt0", 55, -1, 0.2f).addPoint3("pt1", 55, 1, 0.2f);
            near.addSet("e1").addPoint3("pt0", 49.8f, -1, 0.2f).addPoint3("pt1", 49.8f, 1, 0.2f);
        }));
        mount();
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
    static void setInt(const char* name, int32_t v)
    {
        // A missing script or symbol ends in a failed assertion, which returns from this helper
        // but not from the test that called it.
        PSymbol* symbol = gWorldScript ? gWorldScript->table().find(name) : nullptr;
        PVariable* value = symbol ? symbol->getValue() : nullptr;
        ASSERT_TRUE(value && value->intValue()) << name;
        *value->intValue() = v;
    }
    static void place(CharacterBase& c, const Point3& p)
    {
        // Resets any rotation as well as the position. The matrix is written directly, so
        // onTransformChanged has to follow to bring the character's derived state up to date.
        c.transform().setIdentity();
        c.transform().row[3] = p;
        c.onTransformChanged(nullptr);
    }
};

// A collision info answering every capsule with a push of (0.5, 0, 0).
class PushInfo : public WCollisionInfo {
public:
    explicit PushInfo(const XForm3* transform) : WCollisionInfo(transform) {}
    // The radii are ignored and every call reports a hit, so whether a push is applied depends on
    // the mode and the script alone. The surface output is optional and may be null.
    bool testCapsule(const Point3& centre, float, float, Point3& outNormal, Point3& outPoint, Point3& outPush,
                     uint32_t* outSurface) override
    {
        outNormal.set(1, 0, 0);
        outPoint = centre;
        outPush.set(0.5f, 0, 0);
        if (outSurface)
            *outSurface = 0;
        return true;
    }
};

} // namespace

TEST_F(ChMoverModeLevelTest, TheSceneCallbackDecidesTheBounce)
{
    CharacterBase* hero = play();
    ASSERT_NE(hero, nullptr);
    ASSERT_GE(hero->getCallbackIndex(kChCbSceneCollision), 0);
    ChMover& mover = *hero->getMover();
    // The contact is reported to the mode directly, without a step, so no gravity or real
    // collision changes the velocity being checked.
    ChMoverMode& mode = *mover.getAirborneMode();
    struct Case {
        uint32_t flags;
        int result;
        int calls;
        float vx;
    };
    // Flags within the report mask (14) go to the script: 0 keeps the velocity, 1 lets it
    // bounce; flags outside it bounce unasked.
    for (const Case& k : {Case{2, 0, 1, -2}, Case{2, 1, 1, 0}, Case{1, 0, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << k.flags << " " << k.result);
        setInt("gSceneResult", k.result);
        const int before = global("gScene");
        mover.setVelocity(Point3(-2, 0, 0));
        mode.reportSceneContact(nullptr, Point3(), Point3(1, 0, 0), 1, k.flags, 0);
        EXPECT_EQ(global("gScene") - before, k.calls);
        EXPECT_EQ(mover.getVelocity().x, k.vx);
    }
    stop();
}

TEST_F(ChMoverModeLevelTest, OverlapCallbacksDecideThePushes)
{
    CharacterBase* hero = play();
    ASSERT_NE(hero, nullptr);
    // Outside the floor, which ends at x = -20, and far from the edge lists near x = 50, so
    // nothing but the test's own objects can push.
    place(*hero, Point3(-30, 0, 0));
    ChGroundMode& mode = *hero->getMover()->getGroundMode();
    auto* object = worldtest::allocate<worldtest::SpatialObj>();
    object->setFlagsWord(object->getFlags() | WOF_SOLID);
    object->place(Point3(-30, 0, 0));
    object->giveInfo<PushInfo>();
    world.addObject(object);
    struct Case {
        int result;
        bool solid;
        float x;
    };
    // The candidate has no script object: the call runs with a null object.
    for (const Case& k : {Case{0, true, -30}, Case{1, true, -29.5f}, Case{1, false, -30}}) {
        SCOPED_TRACE(testing::Message() << k.result << " " << k.solid);
        setInt("gObjResult", k.result);
        if (k.solid)
            object->setFlags(WOF_SOLID);
        else
            object->clearFlags(WOF_SOLID);
        const int before = global("gObj");
        // A copy: the hero itself stays at -30, so each case starts from the same place.
        XForm3 step = hero->getTransform();
        mode.resolveCollision(step);
        EXPECT_EQ(global("gObj") - before, 1);
        EXPECT_EQ(step.row[3].x, k.x);
    }
    // The object is not a character, so none of the three cases may have gone to the other
    // callback.
    EXPECT_EQ(global("gChar"), 0);
    // Another character: "onCharOverlap", its push shared by weight.
    world.removeObject(object);
    auto* other = worldtest::allocate<CharacterBase>();
    XForm3 at;
    at.setIdentity();
    // The centres are 0.5 apart and the radii add up to 1, so the overlap is 0.5. Both are built
    // from the same data and weigh the same, so the hero takes 0.25 and goes from -30 to -30.25.
    at.row[3].set(-29.5f, 0, 0);
    ASSERT_TRUE(other->buildFromData(hero->getData(), nullptr, &at, false));
    world.addObject(other);
    // The new character has not been stepped, so its bound is brought up to date by hand before
    // the hero looks for overlaps.
    other->updateCollisionBound();
    setInt("gCharResult", 1);
    XForm3 step = hero->getTransform();
    mode.resolveCollision(step);
    EXPECT_EQ(global("gChar"), 1);
    EXPECT_FLOAT_EQ(step.row[3].x, -30.25f);  // half of the 0.5 overlap
    world.removeObject(other);
    stop();
}

TEST_F(ChMoverModeLevelTest, TheEdgeListPushingFurthestIsReported)
{
    CharacterBase* hero = play();
    ASSERT_NE(hero, nullptr);
    ASSERT_EQ(objectsOf<WEdgeList>().size(), 2u);
    ChGroundMode& mode = *hero->getMover()->getGroundMode();
    // Here "Near"'s second edge is 0.2 away and "Far"'s is 0.5, so the closer one pushes further.
    place(*hero, Point3(50, 0, 0));
    XForm3 step = hero->getTransform();
    mode.resolveCollision(step);
    // One call for the pass, although the level has two edge lists: the candidates are compared
    // first and a single one is reported.
    EXPECT_EQ(global("gEdgeCalls"), 1);
    EXPECT_EQ(global("gEdge"), 1);  // "Near"'s second edge
    EXPECT_EQ(step.row[3].x, 50.0f);
    // Nearer "Far"'s edge now.
    place(*hero, Point3(50.9f, 0, 0));
    step = hero->getTransform();
    mode.resolveCollision(step);
    EXPECT_EQ(global("gEdgeCalls"), 2);
    // The value was 1 after the first pass, so 0 proves that the script was given a new index.
    EXPECT_EQ(global("gEdge"), 0);
    stop();
}

TEST_F(ChMoverModeLevelTest, ACharacterWalksUpTheRampAndFallsOffItsTopEdge)
{
    CharacterBase* hero = play();
    ASSERT_NE(hero, nullptr);
    // On the flat floor, 2 before the foot of the ramp at y = 0, so the walk also covers the
    // change from level ground to slope.
    place(*hero, Point3(0, -2, 0));
    setInt("gFallResult", 1);
    setInt("gSceneResult", 1);  // contacts bounce the velocity
    auto* dir = static_cast<ChVector*>(hero->findVariable("MoveDir"));
    auto* speed = static_cast<ChValue*>(hero->findVariable("MoveSpeed"));
    ASSERT_NE(dir, nullptr);
    ASSERT_NE(speed, nullptr);
    ASSERT_NE(hero->getActiveController(), nullptr);
    dir->set(0, 1, 0, 0);
    speed->setBaseFloat(1.0f);
    ChMover& mover = *hero->getMover();
    // Motion comes from the variables the controller has bound, not from an animation. At an
    // acceleration of 20 the top speed of 2 is reached in 0.1 seconds.
    mover.setFlags(kMvfUserVelocity);
    mover.setMaxUserVel(2);
    mover.setUserAccel(20);
    mover.setUserDeaccel(20);
    ChGroundMode& mode = *mover.getGroundMode();
    // Up the ramp: the character rises with it and never falls.
    float highest = 0.0f;
    int steps = 0;
    // Ends at y = 1.6, just short of the edge at 1.732, so falling can be ruled out up to here.
    // The limit of 300 turns a stuck character into a failed check instead of an endless loop.
    for (; hero->getPosition().y < 1.6f && steps < 300; ++steps) {
        package.step(world.getStepTime());
        if (hero->getPosition().y > 0.5f) {
            // The factor is tan 30, so at y = 1.6 the surface is at about 0.92. The check starts
            // at y = 0.5, clear of the foot, where the capsule passes from floor to slope.
            EXPECT_NEAR(hero->getPosition().z, hero->getPosition().y * 0.57735f, 0.1f) << steps;
        }
        highest = std::fmax(highest, hero->getPosition().z);
    }
    EXPECT_LT(steps, 300);
    EXPECT_GT(highest, 0.85f);
    EXPECT_EQ(global("gFalls"), 0);
    EXPECT_FALSE(mode.isFalling());
    // Off the top edge, 1 above the floor: one fall, then one landing on the floor.
    for (steps = 0; global("gLands") == 0 && steps < 300; ++steps)
        package.step(world.getStepTime());
    // Exactly one: accepting the fall must stop the question from being asked again while the
    // character is in the air.
    EXPECT_EQ(global("gFalls"), 1);
    EXPECT_EQ(global("gLands"), 1);
    EXPECT_FALSE(mode.isFalling());
    // Past the top edge, so the landing was on the floor beyond it and not back on the ramp.
    EXPECT_GT(hero->getPosition().y, 1.7320508f);
    EXPECT_NEAR(hero->getPosition().z, 0.0f, 0.01f);
    // Further steps on level ground show that resting contact causes neither another fall nor
    // another landing.
    for (int i = 0; i < 30; ++i)
        package.step(world.getStepTime());
    EXPECT_EQ(global("gFalls"), 1);
    EXPECT_EQ(global("gLands"), 1);
    stop();
}

TEST_F(ChMoverModeLevelTest, AFallTheScriptRefusesKeepsWalkingUnderGravity)
{
    CharacterBase* hero = play();
    ASSERT_NE(hero, nullptr);
    // One unit above the floor and well away from the ramp, with nothing to stand on at the start.
    place(*hero, Point3(-10, -10, 1));
    setInt("gFallResult", 0);
    setInt("gSceneResult", 1);
    ChMover& mover = *hero->getMover();
    ChGroundMode& mode = *mover.getGroundMode();
    // Identity root motion, so any change in height comes from gravity alone.
    XForm3 still;
    still.setIdentity();
    mover.update(still);
    EXPECT_EQ(global("gFalls"), 1);
    EXPECT_FALSE(mode.isFalling());
    // The refused fall still gets one step of gravity: speed 9.8 times the step time, downwards.
    EXPECT_FLOAT_EQ(mover.getVelocity().z, -9.8f * world.getStepTime());
    // Asked again each step while too high; it comes down all the same, and never lands.
    int steps = 1;
    for (; hero->getPosition().z > 0.01f && steps < 120; ++steps)
        mover.update(still);
    // Dropping 1 from rest at 9.8 takes about 0.45 seconds. The bound checks that gravity builds
    // up over the steps and isn't started afresh with each refusal.
    EXPECT_LT(steps, 60);
    EXPECT_GT(global("gFalls"), 1);
    // A landing ends an accepted fall. As the mode never entered the falling state, touching the
    // floor is not reported.
    EXPECT_EQ(global("gLands"), 0);
    EXPECT_FALSE(mode.isFalling());
    stop();
}
