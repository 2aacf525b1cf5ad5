// The pose through real files: a level places a character whose data, skeleton and raw
// animation come from a bundle; the initial action's pose composes into the node matrices,
// and an initial mirror command exchanges the partners' poses.
#include "character/ChAnimLayer.h"
#include "character/ChData.h"
#include "character/ChTrackInst.h"
#include "character/ChXFormTreeInst.h"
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
constexpr uint32_t kAnimId = 0x7742;
constexpr uint32_t kCharacterId = 0x7743;

using W = testsupport::CharacterDataWriter;

// Both ends are the same rotation, so interpolating between them gives no turn at any time.
QuatSlerp still()
{
    QuatSlerp s;
    s.set(Quat(), Quat());
    return s;
}

// A channel with a single position and a single rotation entry, meant to keep the node at `at` for
// the whole animation. The tests can then compare exact places without caring how far the track
// has run.
testsupport::RawAnimWriter::Channel held(int node, const Point3& at)
{
    testsupport::RawAnimWriter::Channel c;
    c.node = node;
    c.positions = {{at, Point3()}};
    c.rotations = {still()};
    return c;
}

class PoseLevelTest : public worldtest::LevelWorld {
protected:
    void SetUp() override
    {
        LevelWorld::SetUp();
        gResourceTypeRegistry.provideType(gRTNodeTree);
        gResourceTypeRegistry.provideType(gRTNodeTreeAnim);
        initCharacterSystem();
    }

    // The character over three bones, its layer playing the animation from the start.
    void place(bool mirrorAtStart)
    {
        // The tree's own offsets differ from the animated ones: "Left" rests at (0, 1, 0) but is
        // animated to (1, 0.5, 0). A skeleton left unposed therefore fails the tests.
        testsupport::NodeTreeWriter nodes;
        nodes.addNode("Root", -1, Quat(), Point3());
        nodes.addNode("Left", 0, Quat(), Point3(0.0f, 1.0f, 0.0f));
        nodes.addNode("Right", 0, Quat(), Point3(0.0f, 2.0f, 0.0f));
        testsupport::RawAnimWriter anim;
        anim.treeId = kTreeId;
        anim.length = 1.0f;
        anim.channels = {held(0, Point3()), held(1, Point3(1.0f, 0.5f, 0.0f)), held(2, Point3(-1.0f, 0.2f, 0.0f))};
        W character;
        character.boneCount = 3;
        character.nodeTreeId = kTreeId;
        character.name = "Hero";
        // Nodes 1 and 2 are partners and use the same record; the root has -1 and so no partner.
        character.mirror.partners = {-1, 2, 1};
        character.mirror.recordIndices = {-1, 0, 0};
        character.mirror.selfIndices = {-1, -1, -1};
        character.mirror.records = {{2, {0, 0, 0, 1}, 0}};
        W::Sequence s;
        s.name = "Stand";
        s.animId = kAnimId;
        W::Action stand;
        stand.name = "Stand";
        // The sequence is added first because the action stores the value addSequence returns.
        stand.sequence = character.addSequence(s);
        character.addAction(stand);
        W::Layer base;
        base.name = "Base";
        // The layer covers all three nodes, so each of them takes its pose from the animation.
        base.bones = {0, 1, 2};
        base.initialAction = "Stand";
        // The only difference between the two tests' characters. It is filled in before addLayer
        // hands the layer to the writer.
        if (mirrorAtStart)
            base.initialCommands = {character.layerMirrorCommand(0, 0, 0.0f, 1)};
        character.addLayer(base);
        bundle.addType("NodeTree", 4097);
        bundle.addResource(kTreeId, "NodeTree", nodes.build());
        bundle.addType("NodeTreeAnim", 4100);
        bundle.addResource(kAnimId, "NodeTreeAnim", anim.build());
        // The dependencies name what each resource needs: the animation its tree, the character
        // both tree and animation.
        bundle.addDependency(kAnimId, kTreeId);
        bundle.addType("Character", 7);
        bundle.addResource(kCharacterId, "Character", character.build());
        bundle.addDependency(kCharacterId, kTreeId);
        bundle.addDependency(kCharacterId, kAnimId);
        // The level is described by two templates: the level object itself and the "Hero" spawn,
        // whose xcfRes points at the character resource.
        addBook(kLevelId, levelBook([&](Writer::Set& templates, Writer::Set& classInfo) {
            classInfo.addClassInfo("TestLevel", {"level"}, "WLevel");
            classInfo.addClassInfo("Hero", {"level"}, "CharacterBase");
            templates.addTemplate("TestLevel", "Level1");
            testsupport::tagProperties(
                templates.addTemplate("Hero", "Spawn").addInt("xcfRes", int32_t(kCharacterId)));
        }));
        mount();
        ASSERT_TRUE(package.enterWorld(kLevelId));
        package.startPlay(true);
        // The loop keeps the last character found, which is enough because the level places just
        // one.
        for (CharacterBase* c : objectsOf<CharacterBase>())
            hero = c;
        ASSERT_NE(hero, nullptr);
    }

    void expectNode(int node, float x, float y, float z)
    {
        // Reads the composed matrix rather than the local pose. The root is held at the origin
        // without rotation, so a child's row 3 equals its animated position.
        const XForm3& m = hero->getPoseTree()->getNodeMatrices()[node];
        // The node number is added to the message because one test checks several nodes through
        // this helper.
        EXPECT_NEAR(m.row[3].x, x, 1e-5f) << node;
        EXPECT_NEAR(m.row[3].y, y, 1e-5f) << node;
        EXPECT_NEAR(m.row[3].z, z, 1e-5f) << node;
    }

    CharacterBase* hero = nullptr;
};

} // namespace

TEST_F(PoseLevelTest, InitialActionPosesTheSkeleton)
{
    place(false);
    // Without a current track the places below could not come from the animation, so this is
    // checked first.
    ASSERT_NE(hero->getLayers()[0].getCurrentTrack(), nullptr);
    expectNode(1, 1.0f, 0.5f, 0.0f);
    expectNode(2, -1.0f, 0.2f, 0.0f);
}

TEST_F(PoseLevelTest, InitialMirrorCommandExchangesThePartners)
{
    place(true);
    ASSERT_NE(hero->getLayers()[0].getCurrentTrack(), nullptr);
    // 1 is the mirroring value the expected places assume: the partners fully exchanged, with no
    // blend between the two poses.
    EXPECT_EQ(hero->getLayers()[0].getCurrentTrack()->getMirroring().value, 1.0f);
    // "Left" takes the place of "Right", (-1, 0.2, 0), with x negated: (1, 0.2, 0). "Right"
    // likewise gets (-1, 0.5, 0) from (1, 0.5, 0). The x values equal those of the unmirrored
    // pose, so it is y, 0.2 against 0.5, that proves the exchange.
    expectNode(1, 1.0f, 0.2f, 0.0f);
    expectNode(2, -1.0f, 0.5f, 0.0f);
}
