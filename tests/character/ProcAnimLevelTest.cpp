// Procedural animation through real files: a level places a character whose data (a point
// tracker and a two-bone IK, their keys in the data's embedded book) and skeleton come
// from a bundle through the resource manager; the layer's initial command starts the
// tracker, and the world's steps turn its lever toward the target step by step.
#include "Framework/Quat.h"
#include "character/Ch3PointIK.h"
#include "character/ChData.h"
#include "character/ChPointTracker.h"
#include "character/ChXFormTreeInst.h"
#include "character/CharacterBase.h"
#include "graphics/GrResourceTypes.h"
#include "tests/World/LevelWorld.h"
#include "tests/support/CharacterDataWriter.h"
#include "tests/support/LevelWriter.h"
#include "tests/support/NodeTreeWriter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr uint32_t kLevelId = 100;
constexpr uint32_t kTreeId = 0x7751;
constexpr uint32_t kAnimId = 0x7752;
constexpr uint32_t kCharacterId = 0x7753;

using W = testsupport::CharacterDataWriter;

// Makes a channel that keeps a node still: one position key at the given point, and a slerp whose
// two ends are the same rotation, so it yields that rotation at whatever parameter it is read.
testsupport::RawAnimWriter::Channel held(int node, const Point3& at)
{
    testsupport::RawAnimWriter::Channel c;
    c.node = node;
    c.positions = {{at, Point3()}};
    QuatSlerp still;
    still.set(Quat(), Quat());
    c.rotations = {still};
    return c;
}

class ProcAnimLevelTest : public worldtest::LevelWorld {
protected:
    void SetUp() override
    {
        // The base fixture is set up before the resource types and the character system are, and
        // all of it comes before enterWorld in the test loads the bundle.
        LevelWorld::SetUp();
        gResourceTypeRegistry.provideType(gRTNodeTree);
        gResourceTypeRegistry.provideType(gRTNodeTreeAnim);
        initCharacterSystem();
        // Root; Head (0, 0, 1.5); Arm (0, 0, 1) with Fore and Hand each (0, 1, 0) below.
        const Point3 at[] = {Point3(), Point3(0, 0, 1.5f), Point3(0, 0, 1), Point3(0, 1, 0), Point3(0, 1, 0)};
        testsupport::NodeTreeWriter nodes;
        // The order of these calls fixes the node indices: Root 0, Head 1, Arm 2, Fore 3, Hand 4.
        // The parent arguments, the animation channels, the layer's bones and the checks in the
        // test count on them.
        nodes.addNode("Root", -1, Quat(), at[0]);
        nodes.addNode("Head", 0, Quat(), at[1]);
        nodes.addNode("Arm", 0, Quat(), at[2]);
        nodes.addNode("Fore", 2, Quat(), at[3]);
        nodes.addNode("Hand", 3, Quat(), at[4]);
        testsupport::RawAnimWriter anim;
        anim.treeId = kTreeId;
        anim.length = 1.0f;
        for (int i = 0; i < 5; ++i)
            anim.channels.push_back(held(i, at[i]));

        testsupport::PropertyBookWriter book;
        // The target (10, 0, 1.5) is level with the head, so the turn is pure yaw. From the y axis
        // to +x that is -pi/2, about -1.571, which stays inside MaxAbsYaw 2.0 and so is never cut
        // by the limit.
        book.addSet("LookSet")
            .addString("LeverNode", "Head")
            .addInt("AimAxis", 1)
            .addFloat("MaxAbsYaw", 2.0f)
            .addFloat("MaxPitch", 1.0f)
            .addFloat("DefTargetPosX", 10.0f)
            .addFloat("DefTargetPosY", 0.0f)
            .addFloat("DefTargetPosZ", 1.5f);
        book.addSet("ReachSet")
            .addString("BaseNode", "Arm")
            .addString("JointNode", "Fore")
            .addString("EndNode", "Hand")
            .addInt("OffsetAxis", 1);
        W character;
        character.boneCount = 5;
        character.nodeTreeId = kTreeId;
        character.name = "Hero";
        // The writer is given the address of a local book, so character.build() has to run while
        // that book is still in scope, as it does below.
        character.book = &book;
        // The three strings are the name that findProcAnim looks up, the class to make and the set
        // in the book that holds its keys.
        character.addProcAnim({"Look", "ChPointTracker", "LookSet"});
        character.addProcAnim({"Reach", "Ch3PointIK", "ReachSet"});
        W::Sequence s;
        s.name = "Stand";
        s.animId = kAnimId;
        W::Action stand;
        stand.name = "Stand";
        stand.sequence = character.addSequence(s);
        character.addAction(stand);
        W::Layer base;
        base.name = "Base";
        base.bones = {0, 1, 2, 3, 4};
        base.initialAction = "Stand";
        // Look is started here and Reach deliberately gets no command, so the test can tell a
        // started animation from one that is merely loaded.
        base.initialCommands = {character.procAnimCommand("Look", 1, 0.0f)};
        character.addLayer(base);

        bundle.addType("NodeTree", 4097);
        bundle.addResource(kTreeId, "NodeTree", nodes.build());
        bundle.addType("NodeTreeAnim", 4100);
        bundle.addResource(kAnimId, "NodeTreeAnim", anim.build());
        bundle.addDependency(kAnimId, kTreeId);
        bundle.addType("Character", 7);
        bundle.addResource(kCharacterId, "Character", character.build());
        bundle.addDependency(kCharacterId, kTreeId);
        bundle.addDependency(kCharacterId, kAnimId);
        addBook(kLevelId, levelBook([&](Writer::Set& templates, Writer::Set& classInfo) {
            classInfo.addClassInfo("TestLevel", {"level"}, "WLevel");
            classInfo.addClassInfo("Hero", {"level"}, "CharacterBase");
            templates.addTemplate("TestLevel", "Level1");
            // The spawn template refers to the character by its resource id. This links the level
            // book to the bundle.
            testsupport::tagProperties(
                templates.addTemplate("Hero", "Spawn").addInt("xcfRes", int32_t(kCharacterId)));
        }));
        mount();
    }
};

} // namespace

TEST_F(ProcAnimLevelTest, TheStartedTrackerTurnsItsLeverTowardTheTarget)
{
    ASSERT_TRUE(package.enterWorld(kLevelId));
    package.startPlay(true);
    // The level has one Hero, so the loop finds that one; the pointer stays null if nothing was
    // spawned.
    CharacterBase* hero = nullptr;
    for (CharacterBase* c : objectsOf<CharacterBase>())
        hero = c;
    ASSERT_NE(hero, nullptr);
    // The cast gives null both for a missing name and for an animation of another class, so the
    // assertion below covers both cases.
    auto* look = dynamic_cast<ChPointTracker*>(hero->findProcAnim("Look"));
    auto* reach = dynamic_cast<Ch3PointIK*>(hero->findProcAnim("Reach"));
    ASSERT_TRUE(look && reach);
    EXPECT_EQ(look->getLeverNode(), 1);
    EXPECT_EQ(reach->getBones().size(), 3u);
    EXPECT_EQ(hero->getFirstActiveProcAnim(), look);  // started by the initial command
    EXPECT_EQ(look->nextActive, nullptr);
    EXPECT_EQ(hero->getPoseTree()->getAttachment(2, 0), nullptr);  // the IK was not started

    // Each step the head's yaw closes a tenth of what is left of the quarter turn.
    const XForm3* nodes = hero->getPoseTree()->getNodeMatrices();
    // Row 1 is the node's y axis. A yaw a about z carries it to (-sin a, cos a), so atan2(-x, y)
    // gives a back: a row of (1, 0, 0) reads as -pi/2.
    float previous = std::atan2(-nodes[1].row[1].x, nodes[1].row[1].y);
    for (int n = 1; n <= 12; ++n) {
        package.update(world.getStepTime());
        const float yaw = std::atan2(-nodes[1].row[1].x, nodes[1].row[1].y);
        // The yaw falls from 0 toward -pi/2, so each step must read lower: about -0.157 after one
        // apply, -0.298 after two.
        EXPECT_LT(yaw, previous) << n;
        previous = yaw;
    }
    // After k applies the yaw is -(1 - 0.9^k) pi / 2, k a whole number of steps.
    const float k = std::log(1.0f - look->getYaw() / -1.57079637f) / std::log(0.9f);
    // Twelve steps ran in the loop, so k is at least 12 less rounding. More is accepted, because
    // applies made before the loop count too.
    EXPECT_GE(k, 11.9f);
    // A whole k shows that the rate is a tenth per step. With a fifth per step, twelve applies
    // would give k near 25.4.
    EXPECT_NEAR(k, std::round(k), 0.01f);
    EXPECT_NEAR(previous, look->getYaw(), 1e-4f);
    // A turn about z in place must leave the head at its rest height.
    EXPECT_NEAR(nodes[1].row[3].z, 1.5f, 1e-5f);
    EXPECT_TRUE(look->canTrack(Point3(10, 0, 1.5f), 1.0f));
}
