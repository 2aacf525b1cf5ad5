/*
 * Assembles a bundle and level book holding one pad-driven character, and brings up the event
 * manager and a window around them. SetUp does everything except the controller pack: a test
 * creates its virtual pad first, then calls connectPads, which attaches the pack and polls it.
 * TearDown detaches the pack before the window it was initialised with is destroyed.
 */
#include "tests/character/PadLevelWorld.h"

#include "Framework/PC/PCControllerPack.h"
#include "Framework/PEventManager.h"
#include "character/ChData.h"
#include "graphics/GrResourceTypes.h"
#include "tests/support/LevelWriter.h"
#include "tests/support/NodeTreeWriter.h"

#include <gtest/gtest.h>

namespace chartest {
namespace {

constexpr uint32_t kTreeId = 0x7721;
constexpr uint32_t kCharacterId = 0x7722;

} // namespace

void PadLevelWorld::SetUp()
{
    LevelWorld::SetUp();
    // The check catches a handler left behind by an earlier test; TearDown removes the mirror for
    // the same reason.
    ASSERT_EQ(gEventManager->handlerCount(), 0);
    gEventManager->init();
    gResourceTypeRegistry.provideType(gRTNodeTree);
    initCharacterSystem();
    testsupport::NodeTreeWriter nodes;
    nodes.addNode("Root", -1, Quat(), Point3());
    testsupport::PropertyBookWriter book;
    // Ties the controller's keys to the two variables added below; the names must match exactly.
    book.addSet("PadSet").addString("MoveDirName", "MoveDir").addString("MoveSpeedName", "MoveSpeed");
    testsupport::CharacterDataWriter character;
    character.boneCount = 1;
    character.nodeTreeId = kTreeId;
    character.name = "Hero";
    character.book = &book;
    character.addVariable({"MoveDir", "ChVector", ""});
    character.addVariable({"MoveSpeed", "ChValue", ""});
    character.addController({"Pad", "ChPlayerController", "PadSet"});
    // The hook runs before character.build(), the last point at which a test's additions can still
    // enter the image.
    addParts(character);
    bundle.addType("NodeTree", 4097);
    bundle.addResource(kTreeId, "NodeTree", nodes.build());
    bundle.addType("Character", 7);
    bundle.addResource(kCharacterId, "Character", character.build());
    bundle.addDependency(kCharacterId, kTreeId);
    addBook(kLevelId, levelBook([&](Writer::Set& templates, Writer::Set& classInfo) {
        classInfo.addClassInfo("TestLevel", {"level"}, "WLevel");
        classInfo.addClassInfo("Hero", {"level"}, "CharacterBase");
        templates.addTemplate("TestLevel", "Level1");
        // xcfRes carries the character's resource id, which is how the placed "Hero" finds its
        // data in the bundle.
        testsupport::tagProperties(templates.addTemplate("Hero", "Spawn").addInt("xcfRes", int32_t(kCharacterId)));
    }));
    // Comes after the last resource and the book have been added.
    mount();
    platform::WindowDesc desc;
    desc.width = 320;
    desc.height = 240;
    ASSERT_TRUE(window.create(desc)) << window.lastError();
}

void PadLevelWorld::TearDown()
{
    // The source leaves the manager before it shuts down, so no later update polls a closed pack.
    gEventManager->removeSource(&gControllerPack);
    gControllerPack.shutdown();
    window.destroy();
    LevelWorld::TearDown();
    gEventManager->removeHandler(&gEventManager->mirror());
}

void PadLevelWorld::connectPads()
{
    ASSERT_TRUE(gControllerPack.init(&window));
    gEventManager->addSource(&gControllerPack);
    for (int i = 0; i < 3; ++i)
        gEventManager->update(kDt);  // the first two polls after activation post nothing
    // Bit 0 stands for port 0.
    ASSERT_EQ(gEventManager->mirror().padMask() & 1, 1);
}

} // namespace chartest
