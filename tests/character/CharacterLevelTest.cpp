// A character placed by a level: the world class registry makes a "CharacterBase" from its
// template, init builds it from the tagged "xcfRes" and adds it to the world, and the world
// steps it.
#include "World/WorldObject.h"
#include "character/ChControllerBase.h"
#include "character/ChData.h"
#include "character/CharacterBase.h"
#include "graphics/GrResourceTypes.h"
#include "tests/World/LevelWorld.h"
#include "tests/support/CharacterDataWriter.h"
#include "tests/support/LevelWriter.h"
#include "tests/support/NodeTreeWriter.h"

#include <gtest/gtest.h>

namespace {

constexpr uint32_t kLevelId = 100;
constexpr uint32_t kTreeId = 0x7401;
constexpr uint32_t kCharacterId = 0x7402;

// Counts the steps it is updated in.
class CountingController : public ChControllerBase {
public:
    static ChTypeRecord sType;
    static int updates;
    CountingController() : ChControllerBase(&sType) {}
    void update(float) override { ++updates; }
};
ChTypeRecord CountingController::sType("CountingController", "ChControllerBase",
                                       &constructChTyped<CountingController>, sizeof(CountingController));
int CountingController::updates = 0;

class CharacterLevelTest : public worldtest::LevelWorld {
protected:
    void SetUp() override
    {
        LevelWorld::SetUp();
        gResourceTypeRegistry.provideType(gRTNodeTree);
        initCharacterSystem();
        CountingController::updates = 0;
        testsupport::NodeTreeWriter tree;
        tree.addNode("Root", -1, Quat(), Point3());
        tree.addNode("Pelvis", 0, Quat(), Point3(0, 0, 1));
        testsupport::CharacterDataWriter character;
        character.boneCount = 2;
        character.nodeTreeId = kTreeId;
        character.name = "Hero";
        character.addController({"Pad", "CountingController", ""});
        bundle.addType("NodeTree", 4097);
        bundle.addResource(kTreeId, "NodeTree", tree.build());
        bundle.addType("Character", 7);
        bundle.addResource(kCharacterId, "Character", character.build());
        bundle.addDependency(kCharacterId, kTreeId);
    }
};

std::vector<CharacterBase*> charactersOf(WorldBase& world)
{
    std::vector<CharacterBase*> found;
    for (WorldObject* o = world.objectList().first; o; o = o->getNextInWorld())
        if (auto* c = dynamic_cast<CharacterBase*>(o))
            found.push_back(c);
    return found;
}

} // namespace

TEST_F(CharacterLevelTest, ATemplateWithDataBuildsAddsAndStepsTheCharacter)
{
    for (bool withData : {true, false}) {
        SCOPED_TRACE(withData);
        addBook(kLevelId + (withData ? 0 : 1), levelBook([&](Writer::Set& templates, Writer::Set& classInfo) {
            classInfo.addClassInfo("TestLevel", {"level"}, "WLevel");
            classInfo.addClassInfo("Mover", {"level"}, "CharacterBase");
            templates.addTemplate("TestLevel", "Level1");
            Writer::Set& hero = templates.addTemplate("Mover", "Spawn");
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
    CountingController::updates = 0;
    const uint32_t before = world.getStepCounter();
    for (int i = 0; i < 3; ++i)
        package.step(world.getStepTime());
    EXPECT_EQ(world.getStepCounter() - before, 3u);
    EXPECT_EQ(CountingController::updates, 3);
    EXPECT_TRUE(hero->getCharacterFlags() & kChfProcessed);
    package.stopPlay();
    package.leaveWorld();

    ASSERT_TRUE(package.enterWorld(kLevelId + 1));
    package.startPlay(true);
    EXPECT_TRUE(charactersOf(world).empty());
}
