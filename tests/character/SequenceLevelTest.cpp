// A mixing tree through real files: a bundle holds the character data, its node tree and
// two keyed animations posing bone 1 at (1, 0, 0) and (0, 1, 0); a level places the
// character, whose initial action is a direction mix on "MoveDir" over the two.
#include "Framework/PEventManager.h"
#include "character/ChAnimLayer.h"
#include "character/ChData.h"
#include "character/ChTrackInst.h"
#include "character/ChVariable.h"
#include "character/CharacterBase.h"
#include "graphics/GrResourceTypes.h"
#include "tests/World/LevelWorld.h"
#include "tests/support/CharacterDataWriter.h"
#include "tests/support/LevelWriter.h"
#include "tests/support/NodeTreeWriter.h"

#include <gtest/gtest.h>

namespace {

constexpr uint32_t kLevelId = 100;
constexpr uint32_t kTreeId = 0x7741;
constexpr uint32_t kCharacterId = 0x7742;
constexpr uint32_t kAlongX = 0x7743;
constexpr uint32_t kAlongY = 0x7744;

// Both keys hold the same point, so the pose does not depend on the phase, and a sampled position
// reveals the mix weights alone.
testsupport::Bytes boneOneAt(const Point3& p)
{
    testsupport::KeyedAnimWriter w;
    w.treeId = kTreeId;
    w.length = 1.0f;
    w.flags.assign(2, 0);
    testsupport::KeyedAnimWriter::PositionChannel c;
    c.node = 1;
    c.keys = {{0, p, std::nullopt}, {w.endTime(), p, std::nullopt}};
    w.positions.push_back(c);
    w.setChannelFlags();
    return w.build();
}

class SequenceLevelTest : public worldtest::LevelWorld {
protected:
    void SetUp() override
    {
        LevelWorld::SetUp();
        gEventManager->init();
        gResourceTypeRegistry.provideType(gRTNodeTree);
        gResourceTypeRegistry.provideType(gRTNodeTreeAnim);
        initCharacterSystem();
        testsupport::NodeTreeWriter nodes;
        nodes.addNode("Root", -1, Quat(), Point3());
        // The rest offset has z = 1 while both animations have z = 0, so a sampled z of 0 shows
        // that the rest pose did not leak into the mix.
        nodes.addNode("Bone", 0, Quat(), Point3(0.0f, 0.0f, 1.0f));
        // A player controller that writes no variable: it steps the animation.
        testsupport::PropertyBookWriter book;
        book.addSet("PadSet").addString("Unused", "None");
        testsupport::CharacterDataWriter character;
        character.book = &book;
        character.boneCount = 2;
        character.nodeTreeId = kTreeId;
        character.name = "Walker";
        // The name ties three places together: this variable, the mix's mixVariable and the lookup
        // in the test.
        character.addVariable({"MoveDir", "ChVector", ""});
        character.addController({"Pad", "ChPlayerController", "PadSet"});
        testsupport::CharacterDataWriter::Sequence leafX, leafY, mix;
        leafX.name = "AlongX";
        leafX.animId = kAlongX;
        leafY.name = "AlongY";
        leafY.animId = kAlongY;
        mix.kind = testsupport::CharacterDataWriter::Sequence::kMixByDirection;
        mix.name = "Walk";
        mix.mixVariable = "MoveDir";
        // One angle per child, a quarter turn apart. With both dead zones at 0, no part of that
        // range is held at a single child.
        mix.angles = {0.0f, 1.57079633f};
        mix.deadZones = {0.0f, 0.0f};
        const int walk = character.addSequence(mix);
        // A braced list is evaluated from left to right, so AlongX becomes child 0 for angle 0 and
        // AlongY child 1 for pi/2. The right side is evaluated before sequence(walk), so the
        // reference is taken after both leaves have been added.
        character.sequence(walk).children = {character.addSequence(leafX), character.addSequence(leafY)};
        testsupport::CharacterDataWriter::Action action;
        action.name = "Walk";
        action.sequence = walk;
        character.addAction(action);
        testsupport::CharacterDataWriter::Layer base;
        base.name = "Base";
        base.bones = {0, 1};
        base.initialAction = "Walk";
        character.addLayer(base);
        bundle.addType("NodeTree", 4097);
        bundle.addType("NodeTreeAnim", 4100);
        bundle.addResource(kTreeId, "NodeTree", nodes.build());
        bundle.addResource(kAlongX, "NodeTreeAnim", boneOneAt(Point3(1, 0, 0)));
        bundle.addResource(kAlongY, "NodeTreeAnim", boneOneAt(Point3(0, 1, 0)));
        bundle.addType("Character", 7);
        bundle.addResource(kCharacterId, "Character", character.build());
        // The animations depend on the tree whose nodes their channels index; the character
        // depends on the tree and on both animations.
        for (uint32_t id : {kAlongX, kAlongY})
            bundle.addDependency(id, kTreeId);
        for (uint32_t id : {kTreeId, kAlongX, kAlongY})
            bundle.addDependency(kCharacterId, id);
        addBook(kLevelId, levelBook([&](Writer::Set& templates, Writer::Set& classInfo) {
            classInfo.addClassInfo("TestLevel", {"level"}, "WLevel");
            classInfo.addClassInfo("Walker", {"level"}, "CharacterBase");
            templates.addTemplate("TestLevel", "Level1");
            testsupport::tagProperties(
                templates.addTemplate("Walker", "Spawn").addInt("xcfRes", int32_t(kCharacterId)));
        }));
        // Comes after the bundle and the level book have been filled, so that what is mounted is
        // complete.
        mount();
    }
    void TearDown() override
    {
        LevelWorld::TearDown();
        // The event manager is a global that outlives this fixture, so its mirror handler is taken
        // out after the world is down, not left for the next test.
        gEventManager->removeHandler(&gEventManager->mirror());
    }
};

} // namespace

TEST_F(SequenceLevelTest, ADirectionMixOnMoveDirBlendsItsTwoAnimations)
{
    ASSERT_TRUE(package.enterWorld(kLevelId));
    package.startPlay(true);
    CharacterBase* walker = nullptr;
    for (CharacterBase* c : objectsOf<CharacterBase>())
        walker = c;
    ASSERT_NE(walker, nullptr);
    // Null for a missing variable as well as for one of another class.
    auto* moveDir = dynamic_cast<ChVector*>(walker->findVariable("MoveDir"));
    ASSERT_NE(moveDir, nullptr);
    // Set once before the steps; the controller writes no variable, so the value stands. The
    // direction lies at pi/4, midway between the two angles, so each child should weigh 0.5
    // whichever axis angle 0 lies on.
    moveDir->set(1.0f, 1.0f, 0.0f);
    for (int i = 0; i < 3; ++i)
        package.update(world.getStepTime());
    const ChTrackInst* track = walker->getLayers()[0].getCurrentTrack();
    ASSERT_NE(track, nullptr);
    ASSERT_EQ(track->getAction(), walker->findAction("Walk"));
    // The poses are constant and could not show that time passed, so the phase has to prove that
    // the steps moved the track.
    EXPECT_GT(track->getPhase(), 0.0f);
    // One pose per bone of the layer, two here; sample() writes into this array.
    QuatXForm root, poses[2];
    // The layer hands the track out as const, hence the cast for sampling it.
    const_cast<ChTrackInst*>(track)->sample(root, poses);
    // 0.5 x (1, 0, 0) + 0.5 x (0, 1, 0) = (0.5, 0.5, 0). Had one animation played alone, x and y
    // would read 1 and 0 or the reverse.
    EXPECT_NEAR(poses[1].position.x, 0.5f, 1e-4f);
    EXPECT_NEAR(poses[1].position.y, 0.5f, 1e-4f);
    EXPECT_NEAR(poses[1].position.z, 0.0f, 1e-4f);
}
