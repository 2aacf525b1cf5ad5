// A player's pad all the way to its character: a virtual pad through the controller pack
// and the event manager into the character controller manager's slot, the world step's
// block, and the player controller of a character a level placed, under a camera looking
// along +Y.
#include "Framework/PC/PCControllerPack.h"
#include "Framework/PEventManager.h"
#include "character/ChControllerMgr.h"
#include "character/ChData.h"
#include "character/ChPlayerController.h"
#include "character/ChVariable.h"
#include "character/CharacterBase.h"
#include "graphics/GrResourceTypes.h"
#include "platform/window/Window.h"
#include "tests/World/LevelWorld.h"
#include "tests/support/CharacterDataWriter.h"
#include "tests/support/LevelWriter.h"
#include "tests/support/NodeTreeWriter.h"
#include "tests/support/VirtualPad.h"

#include <gtest/gtest.h>

namespace {

constexpr uint32_t kLevelId = 100;
constexpr uint32_t kTreeId = 0x7721;
constexpr uint32_t kCharacterId = 0x7722;
constexpr float kDt = 1.0f / 60.0f;

class PlayerPadLevelTest : public worldtest::LevelWorld {
protected:
    void SetUp() override
    {
        LevelWorld::SetUp();
        ASSERT_EQ(gEventManager->handlerCount(), 0);
        gEventManager->init();
        gResourceTypeRegistry.provideType(gRTNodeTree);
        initCharacterSystem();
        testsupport::NodeTreeWriter nodes;
        nodes.addNode("Root", -1, Quat(), Point3());
        testsupport::PropertyBookWriter book;
        book.addSet("PadSet").addString("MoveDirName", "MoveDir").addString("MoveSpeedName", "MoveSpeed");
        testsupport::CharacterDataWriter character;
        character.boneCount = 1;
        character.nodeTreeId = kTreeId;
        character.name = "Hero";
        character.book = &book;
        character.addVariable({"MoveDir", "ChVector", ""});
        character.addVariable({"MoveSpeed", "ChValue", ""});
        character.addController({"Pad", "ChPlayerController", "PadSet"});
        bundle.addType("NodeTree", 4097);
        bundle.addResource(kTreeId, "NodeTree", nodes.build());
        bundle.addType("Character", 7);
        bundle.addResource(kCharacterId, "Character", character.build());
        bundle.addDependency(kCharacterId, kTreeId);
        addBook(kLevelId, levelBook([&](Writer::Set& templates, Writer::Set& classInfo) {
            classInfo.addClassInfo("TestLevel", {"level"}, "WLevel");
            classInfo.addClassInfo("Hero", {"level"}, "CharacterBase");
            templates.addTemplate("TestLevel", "Level1");
            testsupport::tagProperties(
                templates.addTemplate("Hero", "Spawn").addInt("xcfRes", int32_t(kCharacterId)));
        }));
        mount();
        platform::WindowDesc desc;
        desc.width = 320;
        desc.height = 240;
        ASSERT_TRUE(window.create(desc)) << window.lastError();
    }
    void TearDown() override
    {
        gEventManager->removeSource(&gControllerPack);
        gControllerPack.shutdown();
        window.destroy();
        LevelWorld::TearDown();
        gEventManager->removeHandler(&gEventManager->mirror());
    }

    platform::Window window;
    ChControllerMgr pads;  // made after the fixture's own: it is the manager of this world
};

} // namespace

TEST_F(PlayerPadLevelTest, TheStickUpMovesTheCharacterAlongTheCamerasForward)
{
    ASSERT_EQ(gControllerMgr, &pads);
    testsupport::VirtualPad pad({testsupport::VirtualPadDesc::Type::GameController, 0x1234, 0x5678, 6, 15, 0, false});
    pad.setPlayerIndex(0);
    ASSERT_TRUE(gControllerPack.init(&window));
    gEventManager->addSource(&gControllerPack);
    for (int i = 0; i < 3; ++i)
        gEventManager->update(kDt);  // the first two polls after activation post nothing
    ASSERT_EQ(gEventManager->mirror().padMask() & 1, 1);

    ASSERT_TRUE(package.enterWorld(kLevelId));
    package.startPlay(true);
    CharacterBase* hero = nullptr;
    for (CharacterBase* c : objectsOf<CharacterBase>())
        hero = c;
    ASSERT_NE(hero, nullptr);
    auto* controller = dynamic_cast<ChPlayerController*>(hero->findController("Pad"));
    ASSERT_NE(controller, nullptr);
    hero->setPlayerIndex(0);
    pads.setPorts(true, -1);
    EXPECT_EQ(controller->getPad(), 0);

    pad.setAxis(testsupport::padAxis::LeftY, -32768);
    gEventManager->update(kDt);
    EXPECT_EQ(pads.getSlot(0).record.leftY, 1.0f);
    // The first step sees no camera yet; the camera writes its record after each step.
    for (int i = 0; i < 2; ++i)
        package.update(world.getStepTime());
    // The camera's view record of the last step: along +Y.
    ASSERT_GT(world.stepInput().viewCount, 0);
    EXPECT_NEAR(world.stepInput().views[0].camera.row[1].y, 1.0f, 1e-4f);
    Point3 dir;
    controller->getMoveDir(dir);
    EXPECT_NEAR(dir.x, 0.0f, 1e-3f);
    EXPECT_NEAR(dir.y, 1.0f, 1e-3f);
    EXPECT_EQ(dir.z, 0.0f);
    EXPECT_EQ(dir.w, 0.0f);
    EXPECT_EQ(controller->getMoveSpeed(), 1.0f);
    EXPECT_EQ(controller->getStick(0).sector, 67);

    pad.setAxis(testsupport::padAxis::LeftY, 0);
    gEventManager->update(kDt);
    package.update(world.getStepTime());
    EXPECT_EQ(controller->getMoveSpeed(), 0.0f);
    EXPECT_EQ(controller->getStick(0).sector, 76);
}
