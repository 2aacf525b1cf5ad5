/*
 * Plays small levels through the game's package and checks QVWorld from outside: stepping, the
 * object pool, random seeding, state variable notices, player creation and removal, and
 * checkpoints. The plain tests share the GameWorld fixture's world and package, while the player
 * tests first add a character to its bundle. State reaches the objects through world calls or
 * through QVWorldScriptInterface, whose methods are called the way a script would call them. Since
 * gCommonState and the typed object pool are globals, a test sets what it needs before playLevel
 * or initPool.
 */
#include "game/QVWorld.h"

#include "Framework/Quat.h"
#include "Framework/ResourceType.h"
#include "World/TypedObjectPool.h"
#include "World/WorldMessageData.h"
#include "World/WorldMessageInterface.h"
#include "character/CharacterBase.h"
#include "character/ChData.h"
#include "game/GameClasses.h"
#include "game/QVCommonState.h"
#include "game/bindings/QVWorldScriptInterface.h"
#include "graphics/GrResourceTypes.h"
#include "parser/PVariablePointer.h"
#include "tests/World/MethodCalls.h"
#include "tests/game/GameWorld.h"
#include "tests/support/CharacterDataWriter.h"
#include "tests/support/NodeTreeWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using gametest::GameWorld;
using gametest::Received;
using gametest::Watcher;
using G = QVWorldScriptInterface;
using Writer = testsupport::PropertyBookWriter;

// A pooled object whose size is set by Pad, so that a test can pick the size class an allocation
// lands in. Each instantiation has its own class record, and getClassInfo must return that one.
template <int Pad>
class Padded : public TDataObject {
public:
    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }
    unsigned char pad[Pad];
};
// The record carries the true sizeof, which includes the base class as well as Pad. The name
// follows Pad: 8 gives "GameSmall", 600 gives "GameMedium" and any other value gives "GameLarge",
// so a fourth size would share the last name.
template <int Pad>
TypedObjectClass Padded<Pad>::sClass(int32_t(sizeof(Padded<Pad>)), &constructTypedObject<Padded<Pad>>,
                                     Pad == 8 ? "GameSmall" : Pad == 600 ? "GameMedium" : "GameLarge", "TDataObject");
using Small = Padded<8>;
using Medium = Padded<600>;
using Large = Padded<1500>;

// Exposes the additive generator the reset seeds.
class SeededWorld : public QVWorld {
public:
    // Each call moves the generator on, so a test has to count the values it takes.
    uint32_t nextGenerated() { return random_.next(); }
};

class QVWorldTest : public GameWorld {};

TEST_F(QVWorldTest, AnEnteredLevelStepsAt30HzWithTheGamesClipRangeAndFog)
{
    playLevel(nullptr);
    EXPECT_EQ(world.getStepRate(), 30);
    // These comparisons are exact. The step time is the float nearest 1/30, and the steps per
    // second are its float reciprocal, just under 30, so a stored plain 30 would fail here.
    EXPECT_EQ(world.getStepTime(), 0.0333333351f);
    EXPECT_EQ(world.getStepsPerSecond(), 29.9999981f);
    EXPECT_EQ(world.getWorldScale(), 4000.0f);
    EXPECT_EQ(camera.nearZ(), 40.0f);
    EXPECT_EQ(camera.farZ(), 4000.0f);
    // All eight camera values are compared, and a failure prints the index of the one that
    // differs.
    const float fog[8] = {0, 0, 0, 1, 2000, 4000, 0, 0};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(camera.cameraValues().values[i], fog[i]) << i;

    // Sixty frames of 1/60 s make one second, which at 30 steps a second is 30 steps: one for
    // every two frames.
    for (int frame = 0; frame < 60; ++frame)
        package.update(1.0f / 60.0f);
    EXPECT_EQ(world.getStepCounter(), 30u);
    EXPECT_EQ(world.getWorldTime(), 1.0f);
    EXPECT_EQ(world.getPlayTime(), 1.00000036f);

    // Play again: the first frame steps at once, then a step each 1/30 s, at most two.
    package.stopPlay();
    package.startPlay(true);
    // 0.1 s has room for three steps and 0.25 s for seven, yet both are held to two. The 0.01 s
    // frame is shorter than a step and still gets one, so time left from earlier frames must
    // count.
    const float frames[] = {0.1f, 0.1f, 0.25f, 0.01f, 0.05f};
    const uint32_t steps[] = {1, 2, 2, 1, 1};
    for (int i = 0; i < 5; ++i) {
        // The counter is compared with its value before the frame, so the check doesn't depend on
        // where the second play starts counting.
        const uint32_t before = world.getStepCounter();
        package.update(frames[i]);
        EXPECT_EQ(world.getStepCounter() - before, steps[i]) << "frame " << i;
    }
}

// Works out the pool's layout from object ids alone: how many slots each size class has, what a
// full class returns and how a reused slot is numbered.
TEST_F(QVWorldTest, ThePoolHasTheGamesSizeClassesAndEveryLinkedClassFitsOne)
{
    world.initPool();
    ASSERT_EQ(gTypedObjectPool.getSizeClassCount(), 3);
    TypedObject* small = gTypedObjectPool.allocate(&Small::sClass);
    TypedObject* medium = gTypedObjectPool.allocate(&Medium::sClass);
    std::vector<TypedObject*> large;
    // Forty objects fill the largest class completely, which the failing 41st allocation below
    // relies on.
    for (int i = 0; i < 40; ++i)
        large.push_back(gTypedObjectPool.allocate(&Large::sClass));
    ASSERT_TRUE(small && medium && large[0] && large[39]);
    // Ids are slot serials: 1, 1025 and 2049 in the first pool a process builds, and as
    // far apart in every later one.
    const uint32_t base = small->getId() - 1;
    EXPECT_EQ(medium->getId(), base + 1025u);
    EXPECT_EQ(large[0]->getId(), base + 2049u);
    EXPECT_EQ(gTypedObjectPool.allocate(&Large::sClass), nullptr) << "the 41st of the largest";
    // With the class full, the next allocation can only get this slot back. Its id grows by 1024 +
    // 1024 + 40 = 2088, from base + 2049 to base + 4137, so an old id never matches the new
    // object.
    gTypedObjectPool.free(large[0]);
    TypedObject* again = gTypedObjectPool.allocate(&Large::sClass);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->getId(), base + 4137u) << "a freed slot's serial moves on by the pool's 2088 slots";

    // Slots are twice the table's sizes on a 64-bit host; the classes the game makes fit.
    std::vector<const TypedObjectClass*> linked(gameClasses().begin(), gameClasses().end());
    linked.push_back(&CharacterBase::sClass);
    // A size class is an index into the three checked above, so 0 to 2 are the values that fit.
    for (const TypedObjectClass* record : linked) {
        EXPECT_GE(record->sizeClass, 0) << record->className;
        EXPECT_LT(record->sizeClass, 3) << record->className;
    }
    // The objects still allocated here are not freed one by one; the pool is shut down with them
    // in it.
    gTypedObjectPool.shutdown();
}

TEST_F(QVWorldTest, ResetSeedsBothGeneratorsFromTheGameStatus)
{
    // A world of the derived type is needed because the fixture's own world gives no access to
    // random_.
    SeededWorld seeded;
    seeded.reset();
    EXPECT_EQ(seeded.getRandomSeed(), 0xA0A0A0A0u);
    G service;
    worldtest::MethodCalls calls;
    // These two values are exact and depend on the order of calls: another kRand call between the
    // reset and this line would shift them.
    EXPECT_EQ(calls.intResult(service, G::kRand, -1), 37306);
    EXPECT_EQ(calls.intResult(service, G::kRand, -1), 31841);
    // Two values are dropped so that the third is the one compared, which also shows that the
    // generator advances as expected and not just that it was seeded.
    seeded.nextGenerated();
    seeded.nextGenerated();
    EXPECT_EQ(seeded.nextGenerated(), 1576569304u) << "the third value of the generator seeded with 0x1111";
    seeded.unload();
}

// w1 watches 3, w2 7, w3 a string, w4 600, w5 nothing.
void watchers(Writer::Set& templates, Writer::Set&)
{
    templates.addTemplate("Watch", "w1").addString("Name", "w1").addInt("eStateVar", 3);
    templates.addTemplate("Watch", "w2").addString("Name", "w2").addInt("eStateVar", 7);
    // The value is the text "3", not an integer, so w3 gets no notice when variable 3 changes.
    templates.addTemplate("Watch", "w3").addString("Name", "w3").addString("eStateVar", "3");
    templates.addTemplate("Watch", "w4").addString("Name", "w4").addInt("eStateVar", 600);
    templates.addTemplate("Watch", "w5").addString("Name", "w5");
}

TEST_F(QVWorldTest, StateVariablesReachTheObjectsThatWatchThem)
{
    // The variables are set before the level plays, because the start of play sends their current
    // values: 2 to w1 and 1 to w2.
    gCommonState.setStateVariable(3, 2);
    gCommonState.setStateVariable(7, 1);
    playLevel(watchers);
    ASSERT_EQ(objectsOf<Watcher>().size(), 5u);
    const std::vector<Received> both = {{"w1", 15, 2}, {"w2", 15, 1}};
    EXPECT_EQ(Watcher::log, both) << "the start of play tells every variable";

    const struct {
        int index;
        std::vector<Received> reached;
    } cases[] = {
        {-1, both}, {0, both}, {3, {{"w1", 15, 2}}}, {7, {{"w2", 15, 1}}}, {9, {}}, {600, {}},
    };
    for (const auto& c : cases) {
        // The log is static and keeps growing, so it is emptied before each notice.
        Watcher::log.clear();
        world.notifyStateVariables(c.index);
        EXPECT_EQ(Watcher::log, c.reached) << c.index;
    }

    // The script method ignores its second argument.
    Watcher::log.clear();
    G service;
    worldtest::MethodCalls calls;
    PInt three(3), ignored(99);
    calls.call(service, G::kNotifyStateChange, three, ignored);
    EXPECT_EQ(Watcher::log, (std::vector<Received>{{"w1", 15, 2}}));
}

// Checks that walking the watchers survives the next one being freed in the middle of the walk.
TEST_F(QVWorldTest, AHandlerThatFreesTheNextWatcherEndsItsTurn)
{
    playLevel(watchers);
    const std::vector<Watcher*> all = objectsOf<Watcher>();
    ASSERT_EQ(all.size(), 5u);
    Watcher::log.clear();
    // The object for w2 is freed while w1 handles its message. w2 then logs nothing, and one
    // object fewer is left, four of five. The value logged for w1 is 0, as this test sets no
    // variable.
    Watcher::freeOnMessage = all[1];
    world.notifyStateVariables(-1);
    EXPECT_EQ(Watcher::log, (std::vector<Received>{{"w1", 15, 0}}));
    EXPECT_EQ(objectsOf<Watcher>().size(), 4u);
}

constexpr uint32_t kTreeId = 0x6201;
constexpr uint32_t kCharacterId = 0x6202;

// Adds a complete character to the bundle before the level plays: a three-node skeleton, the
// character data that refers to it, and a property book that can be found by name but isn't a
// character.
class QVWorldPlayerTest : public GameWorld {
protected:
    void SetUp() override
    {
        GameWorld::SetUp();
        gResourceTypeRegistry.provideType(gRTNodeTree);
        initCharacterSystem();
        testsupport::NodeTreeWriter nodes;
        // The second argument is the parent's index: Root has none (-1), Pelvis hangs from node 0
        // and Head from node 1, so parents come before their children.
        nodes.addNode("Root", -1, Quat(), Point3());
        nodes.addNode("Pelvis", 0, Quat(), Point3(0, 0.5f, 1));
        nodes.addNode("Head", 1, Quat(), Point3(0, 0, 0.5f));
        bundle.addType("NodeTree", 4097);
        bundle.addResource(kTreeId, "NodeTree", nodes.build());
        testsupport::CharacterDataWriter writer;
        // Matches the three nodes added above; the two have to change together.
        writer.boneCount = 3;
        writer.nodeTreeId = kTreeId;
        writer.name = "";
        writer.moduleName = "game";
        writer.className = "Hero";  // "Player" is the game state's player record type
        bundle.addType("Character", 7);
        testsupport::BundleResource hero;
        hero.id = kCharacterId;
        hero.type = "Character";
        hero.folder = "characters";
        hero.name = "hero";
        hero.extension = "xcf";
        hero.parts.emplace_back().unpacked = writer.build();
        bundle.addResource(hero);
        // The character refers to the tree by id, and the bundle records that link as a dependency
        // too.
        bundle.addDependency(kCharacterId, kTreeId);
        Writer book;
        book.addSet("Nothing").addInt("x", 1);
        // Gives createPlayer a name that exists with the wrong resource type, which is a different
        // failure from a name that isn't there.
        bundle.addResource(0x6203, "PropertyBook", book.build()).name = "notacharacter";
        playLevel(nullptr);
    }

    G service;
    worldtest::MethodCalls calls;
};

TEST_F(QVWorldPlayerTest, CreatePlayerBuildsTheCharacterAsThePortsPlayer)
{
    WorldObject* player = world.createPlayer("hero", 0);
    ASSERT_NE(player, nullptr);
    auto* character = dynamic_cast<CharacterBase*>(player);
    ASSERT_NE(character, nullptr);
    EXPECT_EQ(character->getPlayerIndex(), 0);
    EXPECT_EQ(world.getPortObject(0), player);
    EXPECT_TRUE(player->hasFlags(WOF_IN_WORLD));
    ASSERT_NE(character->getScriptInstance(), nullptr);

    PInt port(0);
    PVariablePointer pointer;
    // The script method hands back the character's script instance, not the world object, and a
    // null target once the port is empty.
    calls.run(service, G::kGetPlayer, pointer, port);
    EXPECT_EQ(pointer.target(), character->getScriptInstance());

    calls.call(service, G::kRemovePlayer, port);
    EXPECT_EQ(world.getPortObject(0), nullptr);
    calls.run(service, G::kGetPlayer, pointer, port);
    EXPECT_EQ(pointer.target(), nullptr);
}

TEST_F(QVWorldPlayerTest, APlayerRemovedInItsOwnOnMessageGoesOnceTheCallEnds)
{
    auto* player = dynamic_cast<CharacterBase*>(world.createPlayer("hero", 0));
    ASSERT_NE(player, nullptr);
    // The reference is taken before the message is sent, because afterwards the player pointer may
    // no longer be used; only the reference can tell that the object has gone.
    WorldObjectRef ref;
    ref.set(player);
    WorldMessageData message;
    message.id = 3;
    player->sendMessage(&message, true);
    EXPECT_FALSE(ref.isValid()) << "freed after its script's call";
    EXPECT_EQ(world.getPortObject(0), nullptr);
}

TEST_F(QVWorldPlayerTest, APlayerThatCannotBeMadeLeavesTheWorldAndThePortAlone)
{
    WorldObject* first = world.createPlayer("hero", 1);
    ASSERT_NE(first, nullptr);
    // Objects are counted before and after the failed attempts, so a half-built character left
    // behind in the world would show.
    int objects = 0;
    for (WorldObject* o = world.objectList().first; o; o = o->getNextInWorld())
        ++objects;
    const struct {
        const char* name;
        int port;
    } cases[] = {{"nobody", 1}, {"", 1}, {"notacharacter", 1}, {"hero", 8}, {"hero", -1}};
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(world.createPlayer(c.name, c.port), nullptr) << c.name << " " << c.port;
        EXPECT_NE(testing::internal::GetCapturedStderr().find("no player"), std::string::npos) << c.name;
        EXPECT_EQ(world.getPortObject(1), first) << c.name;
    }
    int after = 0;
    for (WorldObject* o = world.objectList().first; o; o = o->getNextInWorld())
        ++after;
    EXPECT_EQ(after, objects);

    // A script asking for a port outside 0-7 gets none.
    PInt outside(9);
    PVariablePointer pointer;
    calls.run(service, G::kGetPlayer, pointer, outside);
    EXPECT_EQ(pointer.target(), nullptr);
    calls.call(service, G::kRemovePlayer, outside);
    EXPECT_EQ(world.getPortObject(1), first);
}

TEST_F(QVWorldPlayerTest, ACheckpointStoresWhereTheFirstPlayerStands)
{
    // Port 0 stays empty, so the checkpoint has to find the first player on port 1.
    auto* player = world.createPlayer("hero", 1);
    ASSERT_NE(player, nullptr);
    XForm3 at;
    at.setIdentity();
    // The three angles come back in another order: facing.x is the second argument (0.2), facing.y
    // the third (0.1) and facing.z the first (0.3).
    at.setYawPitchRoll(0.3f, 0.2f, 0.1f);
    at.row[3].set(5, 6, 7);
    player->setTransform(at);
    std::strcpy(gCommonState.gameStatus.levelName, "\\Levels\\Level02.lvl.prd");
    // Reads the player's transform and the level name, so both have to be set before this call.
    gCommonState.storeCheckpointData();
    const Point3 position = gCommonState.getCheckpointPlayerPosition();
    EXPECT_EQ(position.x, 5.0f);
    EXPECT_EQ(position.y, 6.0f);
    EXPECT_EQ(position.z, 7.0f);
    const Point3 facing = gCommonState.getCheckpointPlayerFacing();
    EXPECT_FLOAT_EQ(facing.x, 0.200000003f);
    EXPECT_FLOAT_EQ(facing.y, 0.099999994f);
    EXPECT_FLOAT_EQ(facing.z, 0.299999923f);
    EXPECT_EQ(gCommonState.workingProfile.levelPath(), "\\Levels\\Level02.lvl.prd");
    // The path keeps its leading backslash at index 0, which puts the 'L' of "Levels" at index 1.
    EXPECT_EQ(gCommonState.checkpoint.levelPath[1], 'L');
}

} // namespace
