// A character placed by a level: the world class registry makes a "CharacterBase" from its
// template, init builds it from the tagged "xcfRes" and adds it to the world, and the world
// steps it.
#include "World/SpatialDataMgr.h"
#include "World/WorldObject.h"
#include "character/ChControllerBase.h"
#include "character/ChData.h"
#include "character/CharacterBase.h"
#include "graphics/GrResourceTypes.h"
#include "tests/World/LevelWorld.h"
#include "tests/support/CharacterDataWriter.h"
#include "tests/support/LevelWriter.h"
#include "tests/support/NodeTreeWriter.h"
#include "tests/support/PVMAssembler.h"
#include "tests/support/RecordingSoundEvents.h"
#include "parser/POperator.h"

#include <gtest/gtest.h>

namespace {

// The first test also adds a book under kLevelId + 1, so that number has to stay free.
constexpr uint32_t kLevelId = 100;
constexpr uint32_t kTreeId = 0x7401;
constexpr uint32_t kCharacterId = 0x7402;

// "hero.pvm": class Hero : WorldObject { onConstruct () { gHeroConstruct += 1; }
//   onInit () { gHeroInit += 1; } onProcess () { gHeroProcess += 1; } isTired () { gHeroTired += 1; } }
testsupport::PVMAssembler::Module heroModule()
{
    using P = testsupport::PVMAssembler;
    // Types, globals and functions are declared first and the code follows, since the bodies refer
    // to the handles that the declarations return.
    P a;
    const auto worldObject = a.nativeType("WorldObject", 12);
    const auto intType = a.nativeType("int");
    const auto none = P::kNoType;
    P::ClassDecl hero;
    hero.name = "Hero";
    // Hero's script base and its native base are the same type, so the class sits directly on
    // WorldObject.
    hero.baseType = hero.nativeBase = worldObject;
    const char* const methods[] = {"onConstruct", "onInit", "onProcess", "isTired"};
    for (const char* m : methods)
        hero.methods.push_back({m, none, {}});
    const auto heroType = a.classType(hero);
    // Runs parallel to methods: entry i here counts the calls of method i there. Both loops below
    // count to four, so a new method needs a new counter and a new bound.
    const char* const globals[] = {"gHeroConstruct", "gHeroInit", "gHeroProcess", "gHeroTired"};
    std::vector<P::Global> counters;
    std::vector<P::Label> entries;
    for (int i = 0; i < 4; ++i) {
        counters.push_back(a.global(globals[i], intType));
        entries.push_back(a.label());
        // The function is declared with a label whose code is placed later. Its signature takes
        // only the Hero itself and returns nothing.
        a.function(P::methodName("Hero", methods[i]), entries.back(), P::signature(none, {heroType}));
    }
    const auto one = a.intConstant(1);
    a.enter(a.frame({})).ret();  // the initialiser
    for (int i = 0; i < 4; ++i) {
        a.place(entries[size_t(i)]).enter(a.frame({}));
        // Adds one to the counter, then drops the value the assignment leaves before returning.
        a.global(counters[size_t(i)]).constant(one).op(POperator::kAddAssign, 7, intType).drop(1).ret();
    }
    return a.finish();
}

// Counts the steps it is updated in.
class CountingController : public ChControllerBase {
public:
    // The constructor hands this record's address to the base class. The record itself is defined
    // below the class because it needs the complete type for sizeof and for the construct
    // function.
    static ChTypeRecord sType;
    // Static because the character makes its own controller and the tests never hold a pointer to
    // it. It outlives a test, so SetUp sets it back to zero.
    static int updates;
    CountingController() : ChControllerBase(&sType) {}
    int update(float) override
    {
        ++updates;
        return 0;
    }
};
// The name given here is the string the character data uses in addController, so the two must stay
// the same.
ChTypeRecord CountingController::sType("CountingController", "ChControllerBase",
                                       &constructChTyped<CountingController>, sizeof(CountingController));
int CountingController::updates = 0;

// Prepares one character resource and the script module for the tests. Each test then adds its own
// level book, calls mount and enters the world, so the resources are in the bundle before any
// level refers to them.
class CharacterLevelTest : public worldtest::LevelWorld {
protected:
    void SetUp() override
    {
        LevelWorld::SetUp();
        gResourceTypeRegistry.provideType(gRTNodeTree);
        initCharacterSystem();
        CountingController::updates = 0;
        testsupport::NodeTreeWriter nodes;
        nodes.addNode("Root", -1, Quat(), Point3());
        nodes.addNode("Pelvis", 0, Quat(), Point3(0, 0, 1));
        testsupport::CharacterDataWriter character;
        // Has to agree with the two nodes written above, Root and Pelvis.
        character.boneCount = 2;
        character.nodeTreeId = kTreeId;
        character.name = "Hero";
        character.addController({"Pad", "CountingController", ""});
        // Function 0 of the data. In the character's callback table it comes after the ten
        // built-in callbacks, at index 10.
        character.functionNames = {"isTired"};
        testsupport::CharacterDataWriter::Sphere head;
        // Node 1 is the second one added. The sphere keeps its default centre and so takes its
        // height from the pelvis.
        head.bone = 1;  // the pelvis, 1 up
        head.radius = 0.3f;
        head.mask = 1;
        character.addSphere(head);
        bundle.addType("NodeTree", 4097);
        bundle.addResource(kTreeId, "NodeTree", nodes.build());
        bundle.addType("Character", 7);
        bundle.addResource(kCharacterId, "Character", character.build());
        // The character data names the tree by id, so the bundle records that the one needs the
        // other.
        bundle.addDependency(kCharacterId, kTreeId);
        const testsupport::PVMAssembler::Module module = heroModule();
        // Levels that list the module "hero" in their class info get this file. Levels that list
        // only "level" do not use it.
        tree.write("Hero.pvm", std::string(module.bytes.begin(), module.bytes.end()));
    }
};

// Walks the world's linked list and keeps the objects that are characters, which leaves out the
// level object. The pointers are borrowed from the world and must not be used after leaveWorld.
std::vector<CharacterBase*> charactersOf(WorldBase& world)
{
    std::vector<CharacterBase*> found;
    for (WorldObject* o = world.objectList().first; o; o = o->getNextInWorld())
        if (auto* c = dynamic_cast<CharacterBase*>(o))
            found.push_back(c);
    return found;
}

} // namespace

// Enters two levels that differ only in whether the template has "xcfRes". The first must give one
// working character, the second none.
TEST_F(CharacterLevelTest, ATemplateWithDataBuildsAddsAndStepsTheCharacter)
{
    for (bool withData : {true, false}) {
        SCOPED_TRACE(withData);
        // The pass with data gets id 100 and the pass without gets 101. Both books are added
        // before the single mount below.
        addBook(kLevelId + (withData ? 0 : 1), levelBook([&](Writer::Set& templates, Writer::Set& classInfo) {
            classInfo.addClassInfo("TestLevel", {"level"}, "WLevel");
            classInfo.addClassInfo("Mover", {"level"}, "CharacterBase");
            templates.addTemplate("TestLevel", "Level1");
            Writer::Set& hero = templates.addTemplate("Mover", "Spawn");
            // The property is added before tagProperties runs, because it must be in the set by
            // the time the set is tagged.
            if (withData)
                hero.addInt("xcfRes", int32_t(kCharacterId));
            testsupport::tagProperties(hero);
        }));
    }
    mount();

    ASSERT_TRUE(package.enterWorld(kLevelId));
    package.startPlay(true);
    std::vector<CharacterBase*> characters = charactersOf(world);
    ASSERT_EQ(characters.size(), 1u);
    CharacterBase* hero = characters[0];
    EXPECT_STREQ(hero->getName(), "Hero");
    ASSERT_NE(hero->getData(), nullptr);
    EXPECT_TRUE(hero->hasFlags(WOF_IN_WORLD));
    // The world script's class has no callbacks: every entry resolves to nothing.
    for (int entry = 0; entry < kChCallbackCount; ++entry)
        EXPECT_EQ(hero->getCallbackIndex(entry), -1);
    // Cleared again here so that updates made while the level was entered and started do not
    // count.
    CountingController::updates = 0;
    // The step counter is compared as a difference, since the world may have stepped before this
    // point.
    const uint32_t before = world.getStepCounter();
    for (int i = 0; i < 3; ++i)
        package.step(world.getStepTime());
    EXPECT_EQ(world.getStepCounter() - before, 3u);
    // One controller in one character gives one update a step: three steps, three updates.
    EXPECT_EQ(CountingController::updates, 3);
    EXPECT_TRUE(hero->getCharacterFlags() & kChfProcessed);
    package.stopPlay();
    package.leaveWorld();

    ASSERT_TRUE(package.enterWorld(kLevelId + 1));
    package.startPlay(true);
    // A template without "xcfRes" leaves no character in the world's list.
    EXPECT_TRUE(charactersOf(world).empty());
}

// Uses the script class Hero in place of a class without callbacks, then follows its calls through
// the counters in the module's globals.
TEST_F(CharacterLevelTest, TheScriptClassGetsItsCallbacks)
{
    addBook(kLevelId, levelBook([&](Writer::Set& templates, Writer::Set& classInfo) {
        classInfo.addClassInfo("TestLevel", {"level"}, "WLevel");
        // "Hero" is the class name inside the module, and "hero" is the module that holds it.
        classInfo.addClassInfo("Hero", {"hero"}, "CharacterBase");
        templates.addTemplate("TestLevel", "Level1");
        testsupport::tagProperties(templates.addTemplate("Hero", "Spawn").addInt("xcfRes", int32_t(kCharacterId)));
    }));
    mount();
    ASSERT_TRUE(package.enterWorld(kLevelId));
    package.startPlay(true);
    std::vector<CharacterBase*> characters = charactersOf(world);
    ASSERT_EQ(characters.size(), 1u);
    CharacterBase* hero = characters[0];
    ASSERT_NE(hero->getScriptBinding(), nullptr);
    // The table: ten callbacks, then the data's function names from the callback base.
    const auto names = hero->getScriptFunctionNames();
    // Ten callbacks plus the one name from the data, "isTired", make eleven, so the last index is
    // 10.
    ASSERT_EQ(names.size(), 11u);
    EXPECT_STREQ(names[0], "onConstruct");
    EXPECT_STREQ(names[9], "onMove");
    EXPECT_STREQ(names[10], "isTired");
    EXPECT_GE(hero->getCallbackIndex(kChCbProcess), 0);
    // Hero declares no onMove, so the name is in the table but its index stays -1. A name in the
    // table does not mean that a function was found.
    EXPECT_EQ(hero->getCallbackIndex(kChCbMove), -1);
    EXPECT_GE(hero->getCallbackIndex(10), 0);
    EXPECT_EQ(global("gHeroConstruct"), 1);
    EXPECT_EQ(global("gHeroInit"), 1);
    // Taken as a baseline, because the count may already have moved during startPlay.
    const int before = global("gHeroProcess");
    for (int i = 0; i < 3; ++i)
        package.step(world.getStepTime());
    EXPECT_EQ(global("gHeroProcess") - before, 3);
    // Index 10 is the table position of "isTired", not its position 0 in the data. Nothing earlier
    // in this test calls it, hence the count of exactly 1.
    hero->callScript(10, {});
    EXPECT_EQ(global("gHeroTired"), 1);
    package.stopPlay();
    package.leaveWorld();
}

// Plays a sound command that carries a script call, and samples the script's counter at the moment
// the sound starts to prove the order of the two.
TEST_F(CharacterLevelTest, APlayedSoundsNestedCallRunsBeforeItsStart)
{
    addBook(kLevelId, levelBook([&](Writer::Set& templates, Writer::Set& classInfo) {
        classInfo.addClassInfo("TestLevel", {"level"}, "WLevel");
        classInfo.addClassInfo("Hero", {"hero"}, "CharacterBase");
        templates.addTemplate("TestLevel", "Level1");
        testsupport::tagProperties(templates.addTemplate("Hero", "Spawn").addInt("xcfRes", int32_t(kCharacterId)));
    }));
    mount();
    ASSERT_TRUE(package.enterWorld(kLevelId));
    package.startPlay(true);
    std::vector<CharacterBase*> characters = charactersOf(world);
    ASSERT_EQ(characters.size(), 1u);
    CharacterBase* hero = characters[0];
    testsupport::RecordingSoundEvents events;
    WorldSoundEvents* const previous = gWorldSoundEvents;
    // The recorder is a local object, so the old pointer is put back before the test ends and the
    // recorder goes out of scope.
    gWorldSoundEvents = &events;
    std::vector<std::pair<const void*, int32_t>> starts;  // owner key, calls made by then
    events.onStart = [&](const testsupport::RecordingSoundEvents::Event& e) {
        starts.emplace_back(e.owner, global("gHeroTired"));
    };
    // The nested record: function 0 of the data ("isTired").
    ChActionCommand call;
    call.type = kChCmdScriptCall;
    // The first 0 picks from the data's own list, where "isTired" is 0, and not from the callback
    // table, where it is 10.
    call.scriptCall = {0, 0, nullptr};
    ChActionCommand play;
    play.type = kChCmdSound;
    // Asks for slot 7 and holds a pointer to the nested command, so call must live as long as play
    // is executed.
    play.sound = ChSoundOperands{0, 0, 1, 7, &call, "Step"};
    // The owner key of a sound is the character's address plus the slot number, in bytes. Slot 7
    // therefore shows up as base + 7.
    const auto* base = reinterpret_cast<const uint8_t*>(hero);
    hero->executeCommand(play);
    ASSERT_EQ(starts.size(), 1u);
    // Made in the first free slot from the top, moved to 7 before it started, the call first.
    EXPECT_EQ(starts[0].first, base + 7);
    // A count of 1 at the start means the nested call had already run. Had the sound started
    // first, the recorded value would be 0.
    EXPECT_EQ(starts[0].second, 1);
    EXPECT_EQ(events.indexOf(hero->getSoundHandle(7)), 0);
    // The sound follows the translation row inside the hero's transform by address, so it moves
    // with the character.
    EXPECT_EQ(events.events[0].follows, &hero->getTransform().row[3]);
    // With -1 no slot is asked for, so the sound stays in the first free slot from the top. That
    // is 13, as the earlier sound was moved down to 7.
    play.sound.slot = -1;
    hero->executeCommand(play);
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[1].first, base + 13);
    EXPECT_EQ(starts[1].second, 2);
    // Done while the recorder is still installed, before the pointer it is reached through
    // changes.
    hero->stopSounds(-1);
    gWorldSoundEvents = previous;
    package.stopPlay();
    package.leaveWorld();
}

// Casts one ray through the centre of the character's only sphere and one above it, through the
// world's spatial manager.
TEST_F(CharacterLevelTest, RaysCastInTheWorldHitTheCharactersSpheres)
{
    addBook(kLevelId, levelBook([&](Writer::Set& templates, Writer::Set& classInfo) {
        classInfo.addClassInfo("TestLevel", {"level"}, "WLevel");
        classInfo.addClassInfo("Mover", {"level"}, "CharacterBase");
        templates.addTemplate("TestLevel", "Level1");
        Writer::Set& hero = templates.addTemplate("Mover", "Spawn");
        hero.addInt("xcfRes", int32_t(kCharacterId));
        testsupport::tagProperties(hero);
    }));
    mount();
    ASSERT_TRUE(package.enterWorld(kLevelId));
    package.startPlay(true);
    std::vector<CharacterBase*> characters = charactersOf(world);
    ASSERT_EQ(characters.size(), 1u);
    CharacterBase* hero = characters[0];
    for (int i = 0; i < 2; ++i)
        package.step(world.getStepTime());
    const Point3 centre = hero->getSpheres()[0];
    // Starts 5 units back along x, at the sphere's own height. With a radius of 0.3 the surface is
    // met at 5 - 0.3 = 4.7. The second ray is 0.5 higher, which is more than the radius.
    const Point3 origin(centre.x - 5.0f, centre.y, centre.z);
    float distance = 0.0f;
    // Starts at a value that no sphere here has, so reading 0 afterwards shows that the cast wrote
    // it.
    uint32_t index = 99;
    WorldObject* hit = nullptr;
    ASSERT_TRUE(gSpatialDataMgr->rayCast(origin, Point3(1, 0, 0), distance, nullptr, &index, &hit, 100.0f, nullptr,
                                         ~0u, 0, false));
    EXPECT_EQ(hit, hero);
    EXPECT_EQ(index, 0u);
    EXPECT_NEAR(distance, 4.7f, 1e-4f);
    // Above the sphere the ray passes.
    EXPECT_FALSE(gSpatialDataMgr->rayCast(Point3(origin.x, origin.y, origin.z + 0.5f), Point3(1, 0, 0), distance,
                                          nullptr, &index, &hit, 100.0f, nullptr, ~0u, 0, false)
                 && hit == hero);
    package.stopPlay();
    package.leaveWorld();
}
