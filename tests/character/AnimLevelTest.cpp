// A transition taken through real files and a pad: a level places a character whose data
// comes from a bundle, its player controller on port 0; a virtual pad's button pressed in the
// transition's window makes the target current a step later, with the state it activates.
#include "Framework/PC/PCControllerPack.h"
#include "Framework/PEventManager.h"
#include "character/ChAnimLayer.h"
#include "character/ChControllerMgr.h"
#include "character/ChData.h"
#include "character/ChPlayerController.h"
#include "character/ChState.h"
#include "character/ChTrackInst.h"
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
constexpr uint32_t kTreeId = 0x7731;
constexpr uint32_t kCharacterId = 0x7732;
constexpr float kDt = 1.0f / 60.0f;

class AnimLevelTest : public worldtest::LevelWorld {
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
        testsupport::CharacterDataWriter::State attacking;
        attacking.name = "Attacking";
        character.addState(attacking);
        testsupport::CharacterDataWriter::Sequence still;
        still.typeName = "TestSequence";  // tests/character/AnimFixture.cpp
        still.name = "Still";
        still.instanceSize = 32;
        const int sequence = character.addSequence(still);
        testsupport::CharacterDataWriter::Transition attack;
        attack.target = "Attack";
        attack.windowStart = 0.2f;
        attack.windowEnd = 1.0f;
        attack.priority = 1;
        testsupport::CharacterDataWriter::Condition pressed;
        pressed.tests = {{21, 4, 0, 1.0f}};  // button bit 12 held
        attack.conditions = {pressed};
        testsupport::CharacterDataWriter::Action idle;
        idle.name = "Idle";
        idle.sequence = sequence;
        idle.transitions = {character.addTransition(attack)};
        character.addAction(idle);
        testsupport::CharacterDataWriter::Action hit;
        hit.name = "Attack";
        hit.sequence = sequence;
        hit.activates = {"Attacking"};
        character.addAction(hit);
        testsupport::CharacterDataWriter::Layer base;
        base.name = "Base";
        base.bones = {0};
        base.initialAction = "Idle";
        character.addLayer(base);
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

TEST_F(AnimLevelTest, AButtonPressedInTheWindowTakesTheTransition)
{
    ASSERT_EQ(gControllerMgr, &pads);
    testsupport::VirtualPad pad({testsupport::VirtualPadDesc::Type::GameController, 0x1234, 0x5678, 6, 15, 0, false});
    pad.setPlayerIndex(0);
    ASSERT_TRUE(gControllerPack.init(&window));
    gEventManager->addSource(&gControllerPack);
    for (int i = 0; i < 3; ++i)
        gEventManager->update(kDt);
    ASSERT_EQ(gEventManager->mirror().padMask() & 1, 1);

    ASSERT_TRUE(package.enterWorld(kLevelId));
    package.startPlay(true);
    CharacterBase* hero = nullptr;
    for (CharacterBase* c : objectsOf<CharacterBase>())
        hero = c;
    ASSERT_NE(hero, nullptr);
    hero->setPlayerIndex(0);
    pads.setPorts(true, -1);
    const ChAnimLayer& layer = hero->getLayers()[0];
    ASSERT_NE(layer.getCurrentTrack(), nullptr);
    EXPECT_EQ(layer.getCurrentTrack()->getAction(), hero->findAction("Idle"));

    // Held before the window opens: nothing.
    pad.setButton(testsupport::padButton::X, true);
    gEventManager->update(kDt);
    ASSERT_TRUE(pads.getSlot(0).record.buttons & (1u << 12));
    for (int i = 0; i < 5; ++i)
        package.update(world.getStepTime());
    EXPECT_EQ(layer.getCurrentTrack()->getAction(), hero->findAction("Idle"));
    pad.setButton(testsupport::padButton::X, false);
    gEventManager->update(kDt);
    while (layer.getCurrentTrack()->getPhase() < 0.25f)
        package.update(world.getStepTime());
    EXPECT_EQ(layer.getCurrentTrack()->getAction(), hero->findAction("Idle"));

    pad.setButton(testsupport::padButton::X, true);
    gEventManager->update(kDt);
    package.update(world.getStepTime());
    EXPECT_EQ(layer.getCurrentTrack()->getAction(), hero->findAction("Attack"));
    EXPECT_TRUE(hero->findState("Attacking")->isActive());
}
