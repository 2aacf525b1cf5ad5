// Collideables through real files: two characters' data in a bundle, placed by a level,
// one carrying a sphere set of a script class from a module; its initial action's start
// command activates it, and the steps' hits reach the class's "onHitChar".
#include "Framework/ResourceManager.h"
#include "World/WorldObject.h"
#include "character/ChComponent.h"
#include "character/CharacterBase.h"
#include "graphics/GrResourceTypes.h"
#include "parser/PSymbol.h"
#include "tests/World/LevelWorld.h"
#include "tests/character/CollideableWorld.h"
#include "tests/support/CharacterDataWriter.h"
#include "tests/support/LevelWriter.h"
#include "tests/support/NodeTreeWriter.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The level's id and the ids of the three resources. Both characters share the one tree.
constexpr uint32_t kLevelId = 100;
constexpr uint32_t kTreeId = 0x9711;
constexpr uint32_t kFighterId = 0x9712;
constexpr uint32_t kDummyId = 0x9713;

using W = testsupport::CharacterDataWriter;

// Sets only height, radius and mask. The mask of 1 matches the "Mask" of the fist's set, which
// lets the fist meet the dummy's sphere.
void addSphere(W& w, float z, float r)
{
    W::Sphere s;
    s.centre[2] = z;
    s.radius = r;
    s.mask = 1;
    w.addSphere(s);
}

// Writes two characters that differ in one thing: the fighter has a property book, a component and
// an action, while the dummy has only its sphere.
class CollideableLevelTest : public worldtest::LevelWorld {
protected:
    void SetUp() override
    {
        LevelWorld::SetUp();
        gResourceTypeRegistry.provideType(gRTNodeTree);
        initCharacterSystem();
        testsupport::NodeTreeWriter nodes;
        nodes.addNode("Root", -1, Quat(), Point3());
        bundle.addType("NodeTree", 4097);
        bundle.addResource(kTreeId, "NodeTree", nodes.build());
        bundle.addType("Character", 7);

        // The fighter: a sphere set over its one sphere, switched on by its initial
        // action's start command.
        Writer::Set& fist = fighterBook.addSet("FistSet")
                                .addString("ScriptObjType", "Counter")
                                .addInt("Mask", 1)
                                .addInt("MaxCharHit", -1)
                                .addFloat("HitCharTTL", 0.5f);
        Writer::Entry first;  // unnamed: sphere 0
        first.type = Writer::kInt;
        fist.addSet("SphereSet").add(first);
        W fighter = character(&fighterBook);
        fighter.addComponent({"Fist", "ChCollideableSphereSet", "FistSet"});
        // Refers to the component by name, so the name must match the one given to addComponent
        // just above.
        const auto on = fighter.componentCommand("Fist", 1);
        W::Sequence s;
        s.name = "Stand";
        W::Action punch;
        punch.name = "Punch";
        // The action holds the sequence by the value addSequence returns, so the sequence has to
        // be added first.
        punch.sequence = fighter.addSequence(s);
        punch.start = {on};
        fighter.addAction(punch);
        W::Layer base;
        base.name = "Base";
        base.bones = {0};
        // Layers name their first action by string. Starting "Punch" runs its start list, which is
        // how the fist gets switched on without any call from the test.
        base.initialAction = "Punch";
        fighter.addLayer(base);
        bundle.addResource(kFighterId, "Character", fighter.build());
        bundle.addDependency(kFighterId, kTreeId);
        // No book and no component. The test tells the two characters apart by this.
        W dummy = character(nullptr);
        bundle.addResource(kDummyId, "Character", dummy.build());
        bundle.addDependency(kDummyId, kTreeId);

        const std::vector<uint8_t> module = collideabletest::hitsModuleBytes();
        tree.write("Hits.pvm", std::string(module.begin(), module.end()));
    }

    // The common part of both characters: one bone, a thin body and one sphere at height 1 with
    // radius 0.5. The writer keeps only a pointer to the book, so the book must outlive it.
    static W character(testsupport::PropertyBookWriter* book)
    {
        W w;
        w.boneCount = 1;
        w.nodeTreeId = kTreeId;
        w.radius = 0.05f;
        w.book = book;
        addSphere(w, 1.0f, 0.5f);
        return w;
    }

    // A member, not a local of SetUp, because the fighter's writer points to it.
    testsupport::PropertyBookWriter fighterBook;
};

} // namespace

TEST_F(CollideableLevelTest, AnActionsStartCommandActivatesAndHitsReachTheScript)
{
    // The module refers to these native types and to the global "gHook", so they go into the table
    // before the level is entered and its module loaded.
    collideabletest::addHitTypes(script.table());
    addBook(kLevelId, levelBook([&](Writer::Set& templates, Writer::Set& classInfo) {
        classInfo.addClassInfo("TestLevel", {"level"}, "WLevel");
        // "Stranger" has no methods of its own, so the counters move only through the fist.
        classInfo.addClassInfo("Stranger", {"hits"}, "CharacterBase");
        templates.addTemplate("TestLevel", "Level1");
        testsupport::tagProperties(templates.addTemplate("Stranger", "Fighter").addInt("xcfRes", int32_t(kFighterId)));
        testsupport::tagProperties(templates.addTemplate("Stranger", "Dummy").addInt("xcfRes", int32_t(kDummyId)));
    }));
    mount();
    ASSERT_TRUE(package.enterWorld(kLevelId));
    package.startPlay(true);
    std::vector<CharacterBase*> characters = objectsOf<CharacterBase>();
    ASSERT_EQ(characters.size(), 2u);
    // The order of the world's list is not assumed: whichever character has a "Fist" is the
    // fighter.
    CharacterBase* fighter = characters[0]->findComponent("Fist") ? characters[0] : characters[1];
    auto* fist = static_cast<ChCollideable*>(fighter->findComponent("Fist"));
    ASSERT_NE(fist, nullptr);
    EXPECT_TRUE(fist->isEnabled());
    EXPECT_EQ(global("gActivate"), 1);
    EXPECT_EQ(global("gOnInit"), 1);
    // onHitChar returns the value of this global, so writing 1 here sets the answer for the hits
    // that follow.
    PSymbol* result = script.table().find("gResult");
    ASSERT_NE(result, nullptr);
    *result->getValue()->intValue() = 1;
    // Half a second between hits of the one touching dummy: 31 steps of 1/60 give two.
    world.setStepTime(1.0f / 60.0f);
    // The TTL of 0.5 s is 30 steps of 1/60, so a hit on step 1 lets the next one through on step
    // 31.
    for (int i = 0; i < 31; ++i)
        world.processObjects();
    EXPECT_EQ(global("gHitChar"), 2);
    // The same dummy was hit twice but is listed once.
    EXPECT_EQ(fist->getHitChars().size(), 1u);
    package.stopPlay();
    // Read between stopPlay and leaveWorld, which shows that stopping play is enough to shut the
    // component down.
    EXPECT_EQ(global("gOnShutdown"), 1);
    package.leaveWorld();
}
