// Levels entered from level books in a bundle, their modules from files: instantiation,
// the level object's handlers, play, unload and reload.
#include "LevelWorld.h"

#include "Framework/ResourceManager.h"
#include "Framework/SoundDevice.h"
#include "World/NamedObjectRef.h"
#include "World/TObjectInterface.h"
#include "World/WCollisionInfo.h"
#include "World/WLevel.h"
#include "World/WorldNameTable.h"
#include "World/WorldRenderer.h"
#include "WorldTestSupport.h"
#include "tests/support/LevelWriter.h"

#include <algorithm>
#include <new>
#include <string>

namespace worldtest {
namespace {

constexpr uint32_t kLevelId = 100;

// The book of the playing level: the test level, a mover with a '?' plain data object
// and a '~' mover child.
void playingLevel(LevelWorld::Writer::Set& templates, LevelWorld::Writer::Set& classInfo)
{
    LevelWorld::levelInfo(classInfo);
    // The level's own data object becomes a Piece, whose postInit notes gInit;
    // LevelHandlersRunInTheirPlaces reads that to see that it ran before "onInit".
    templates.addTemplate("TestLevel", "Level1").addTemplate("?Part", "LevelPart");
    LevelWorld::Writer::Set& top = templates.addTemplate("Mover", "Top");
    top.addInt("hp", 3);
    top.addTemplate("?Plain", "Bit");
    top.addTemplate("~Mover", "Kid");
}

using LevelTest = LevelWorld;

// Follows one level from enterWorld to leaveWorld. The package is driven by frame times and the
// world runs in fixed steps of 1/50 s, so the test checks how many steps come out of each frame
// and what stop and leave take down in turn.
TEST_F(LevelTest, PlaysALevelFromBundleAndModuleFiles)
{
    addBook(kLevelId, levelBook(playingLevel));
    mount();
    ASSERT_TRUE(package.enterWorld(kLevelId));
    EXPECT_EQ(world.getStepRate(), 50);  // no device: refresh 0
    EXPECT_EQ(world.getStepTime(), 0.02f);
    EXPECT_EQ(gSoundDevice.getUpdateRate(), 50);
    package.startPlay(true);

    const std::vector<Walker*> walkers = objectsOf<Walker>();
    ASSERT_EQ(walkers.size(), 2u);
    Walker* top = walkers[0];
    Walker* kid = walkers[1];
    EXPECT_EQ(kid->getParentObject(), top);
    EXPECT_FALSE(kid->hasFlags(WOF_ACTIVE));
    ASSERT_EQ(top->getDataObjectCount(), 1);
    EXPECT_EQ(top->getDataObject(0)->getClassInfo(), &TDataObject::sClass);
    ASSERT_NE(world.getLevelObject(), nullptr);
    EXPECT_EQ(global("gInit"), 1);

    TScriptedObjectInterface value;
    value.setObject(top);
    // Expected steps at 0.02 s: the first frame gives 1 although 0.1 s holds five; 0.05 s gives 2
    // and has 0.01 s over; the next 0.01 s, less than a step by itself, gives 1; 0.5 s would hold
    // 25 but gives 2.
    const int expectedSteps[] = {1, 2, 1, 2};
    const float frames[] = {0.1f, 0.05f, 0.01f, 0.5f};
    uint32_t before = world.getStepCounter();
    for (int i = 0; i < 4; ++i) {
        package.update(frames[i]);
        const uint32_t after = world.getStepCounter();
        // The first frame is measured from 0 and not from the value read before it, since the
        // counter is no step count until a step has run.
        EXPECT_EQ(after - (i == 0 ? 0u : before), uint32_t(expectedSteps[i])) << "frame " << i;
        before = after;
    }
    // 1 + 2 + 1 + 2 steps, with the level's frame handler and the active mover's process run once
    // in each.
    EXPECT_EQ(global("gBegin"), 6);
    EXPECT_EQ(top->processed, 6);
    EXPECT_EQ(kid->processed, 0);
    // Six steps of 0.02 s come to about 0.12. The two clocks end on neighbouring floats and are
    // compared exactly, so a change in how either is summed shows here.
    EXPECT_EQ(world.getWorldTime(), 0.119999997f);
    EXPECT_EQ(world.getPlayTime(), 0.11999999f);

    package.stopPlay();
    // The interface value was set to Top, whose memory belongs to the test's pool buffer and can
    // still be read after the stop; the object in it is gone.
    EXPECT_FALSE(value.isValid());
    EXPECT_EQ(global("gClose"), 1);
    // Stopping keeps the modules cached; they go, with the link of the script table, when the
    // world is left.
    EXPECT_GT(script.cachedModuleCount(), 0);
    package.leaveWorld();
    EXPECT_EQ(script.cachedModuleCount(), 0);
    EXPECT_FALSE(script.table().isLinked());
    EXPECT_EQ(package.flags(), 0u);
    EXPECT_EQ(gSoundDevice.getUpdateRate(), 60);
}

TEST_F(LevelTest, InstantiationBuildsWhatItCanAndSkipsWhatItMust)
{
    using Set = Writer::Set;
    struct Case {
        const char* what;
        Fill fill;
        int walkers;        // objects in the world
        int walkerInits;    // Walker inits run (in the world or not)
        int pieceInits;
        int topDataObjects; // of the first walker
    };
    const Case cases[] = {
        {"a child and a data object",
         [](Set& t, Set& i) {
             levelInfo(i);
             Set& top = t.addTemplate("Mover", "Top");
             top.addTemplate("~Mover", "Kid");
             // Top and Kid are the two walkers, Bit and BitOfBit the two pieces. Top lists one
             // data object, as BitOfBit belongs to Bit.
             top.addTemplate("?Part", "Bit").addTemplate("?Part", "BitOfBit");
         },
         2, 2, 2, 1},
        {"an unknown class skips its sub-templates",
         [](Set& t, Set& i) {
             levelInfo(i);
             // "Nobody" is not in levelInfo's class info. Kid would raise the Walker count to 2
             // and Bit the Piece count to 1 if they were made without their owner; Top after it is
             // still built.
             Set& ghost = t.addTemplate("Nobody", "Ghost");
             ghost.addTemplate("~Mover", "Kid");
             ghost.addTemplate("?Part", "Bit");
             t.addTemplate("Mover", "Top");
         },
         1, 1, 0, 0},
        {"no tag, a point set, a '~' data object, a '~' below a data object",
         [](Set& t, Set& i) {
             levelInfo(i);
             t.addTemplate("", "Anonymous").addTemplate("?Part", "Bit");
             // A point named "Mover" is a property and not a template set, so no walker comes of
             // it.
             t.addPoint3("Mover", 1.0f, 2.0f, 3.0f);
             Set& top = t.addTemplate("Mover", "Top");
             top.addPoint3("~Mover", 1.0f, 2.0f, 3.0f);
             top.addTemplate("~Part", "NotAChild");
             // Bit is made and is Top's one data object, but a data object takes no '~' child, so
             // the Walker count stays at 1.
             top.addTemplate("?Plain", "Bit").addTemplate("~Mover", "NotAChildEither");
         },
         1, 1, 0, 1},
        {"a second level",
         [](Set& t, Set& i) {
             levelInfo(i);
             t.addTemplate("TestLevel", "First");
             // BeginOnly is a WLevel too. The Piece count of 0 shows that the second level was
             // skipped together with its data object, and Top after it is still made.
             t.addTemplate("BeginOnly", "Second").addTemplate("?Part", "Bit");
             t.addTemplate("Mover", "Top");
         },
         1, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Walker::inits = 0;
        Piece::inits = 0;
        addBook(kLevelId, levelBook(c.fill));
        mount();
        ASSERT_TRUE(package.enterWorld(kLevelId));
        package.startPlay(true);
        const std::vector<Walker*> walkers = objectsOf<Walker>();
        EXPECT_EQ(int(walkers.size()), c.walkers);
        EXPECT_EQ(Walker::inits, c.walkerInits);
        EXPECT_EQ(Piece::inits, c.pieceInits);
        if (!walkers.empty()) {
            EXPECT_EQ(walkers[0]->getDataObjectCount(), c.topDataObjects);
        }
        for (Walker* w : walkers) {
            if (w->getParentObject()) {
                EXPECT_TRUE(w->parentAtInit);
            }
            // A '?' object joins its owner only after its own sub-templates were made.
            for (int d = 0; d < w->getDataObjectCount(); ++d) {
                TScriptedObject* data = w->getDataObject(d);
                for (int e = 0; e < data->getDataObjectCount(); ++e) {
                    auto* piece = dynamic_cast<Piece*>(data->getDataObject(e));
                    ASSERT_NE(piece, nullptr);
                    EXPECT_EQ(piece->ownerListedAtInit, 0);
                }
            }
        }
        package.stopPlay();
        package.leaveWorld();
        // The next case reuses the same id, so the mounted bundle goes, the writer starts empty
        // and needs its type again, and the flush keeps the old book from being found.
        rom.reset();
        bundle = testsupport::BundleWriter{};
        bundle.addType("PropertyBook", 260);
        gResourceManager.flush();
    }
}

// Nesting in the level book has no depth limit of its own: a chain of 40 '~' children
// makes 40 objects, each the child of the one before.
TEST_F(LevelTest, AChainOf40ChildTemplatesMakes40Objects)
{
    constexpr int kChain = 40;
    addBook(kLevelId, levelBook([](Writer::Set& t, Writer::Set& i) {
        levelInfo(i);
        // link moves to the newest template on each turn, so Link1 to Link39 nest one inside the
        // other below Link0.
        Writer::Set* link = &t.addTemplate("Mover", "Link0");
        for (int k = 1; k < kChain; ++k)
            link = &link->addTemplate("~Mover", "Link" + std::to_string(k));
    }));
    mount();
    ASSERT_TRUE(package.enterWorld(kLevelId));
    package.startPlay(true);
    const std::vector<Walker*> walkers = objectsOf<Walker>();
    ASSERT_EQ(int(walkers.size()), kChain);
    int deepest = 0;
    for (const Walker* w : walkers) {
        int depth = 0;
        // Counts the parents above w: 0 for Link0, 39 for Link39. With 40 objects in all, a depth
        // of 39 is possible only in one unbranched chain.
        for (const WorldObject* o = w; o->getParentObject(); o = o->getParentObject())
            ++depth;
        deepest = std::max(deepest, depth);
    }
    EXPECT_EQ(deepest, kChain - 1);
    package.stopPlay();
    package.leaveWorld();
}

TEST_F(LevelTest, AFullRowSkipsTheSubTemplates)
{
    // Two slots of the first row: the level and the first mover take them.
    static const TypedObjectPool::SizeEntry kTwoSlots[] = {{256, 2}, {0, 0}};
    world.table = kTwoSlots;
    addBook(kLevelId, levelBook([](Writer::Set& t, Writer::Set& i) {
        levelInfo(i);
        t.addTemplate("TestLevel", "Level1");
        t.addTemplate("Mover", "Top");
        // No slot is left for Second. Its Part must not be made either, as it would have no owner:
        // the Piece count stays 0.
        Writer::Set& second = t.addTemplate("Mover", "Second");
        second.addTemplate("?Part", "Bit");
    }));
    mount();
    ASSERT_TRUE(package.enterWorld(kLevelId));
    package.startPlay(true);
    EXPECT_EQ(objectsOf<Walker>().size(), 1u);
    EXPECT_EQ(Walker::inits, 1);
    EXPECT_EQ(Piece::inits, 0);
}

TEST_F(LevelTest, LevelHandlersRunInTheirPlaces)
{
    addBook(kLevelId, levelBook([](Writer::Set& t, Writer::Set& i) {
        levelInfo(i);
        t.addTemplate("BeginOnly", "Level1");
    }));
    addBook(kLevelId + 1, levelBook(playingLevel));
    mount();

    // Only "onBeginFrame": it runs every step and nothing else does.
    ASSERT_TRUE(package.enterWorld(kLevelId));
    package.startPlay(true);
    for (int i = 0; i < 5; ++i)
        package.step(world.getStepTime());
    EXPECT_EQ(global("gOnly"), 5);
    // global gives -12345 for a name it cannot find, so a sum of 0 also shows that the three
    // exist.
    EXPECT_EQ(global("gInit") + global("gClose") + global("gBegin"), 0);
    package.stopPlay();
    package.leaveWorld();

    // The level's data objects' postInit before its "onInit", which precedes the other
    // objects' postInit; unload closes once, the counter goes idle and the ports empty.
    ASSERT_TRUE(package.enterWorld(kLevelId + 1));
    package.startPlay(true);
    const std::vector<Walker*> walkers = objectsOf<Walker>();
    ASSERT_FALSE(walkers.empty());
    for (Walker* w : walkers)
        EXPECT_EQ(w->initSeenAtPostInit, 1);
    ASSERT_EQ(world.getLevelObject()->getDataObjectCount(), 1);
    auto* levelPart = dynamic_cast<Piece*>(world.getLevelObject()->getDataObject(0));
    ASSERT_NE(levelPart, nullptr);
    // 0 means that "onInit" had not run yet; a postInit that did not run would leave -1.
    EXPECT_EQ(levelPart->initSeenAtPostInit, 0);
    world.setPortObject(0, walkers[0]);
    package.step(world.getStepTime());
    world.unload();
    EXPECT_EQ(global("gClose"), 1);
    EXPECT_EQ(world.getStepCounter(), WorldBase::kStepCounterIdle);
    EXPECT_EQ(world.getPortObject(0), nullptr);
    EXPECT_EQ(world.getLevelObject(), nullptr);
    EXPECT_TRUE(world.objectList().isEmpty());
}

// Ids 0 and 0xFFFFFFFF succeed although no book has them. A book loads with both sets present,
// even with no templates in it; one that lacks either set, a resource of another type and an
// unknown id fail, and a failure must leave no level, no templates and no linked script table.
TEST_F(LevelTest, LoadingFailuresLeaveTheWorld)
{
    addBook(kLevelId, levelBook([](Writer::Set&, Writer::Set& i) { levelInfo(i); }));
    {
        Writer w;
        w.addSet("__PRDLevel__");
        addBook(kLevelId + 1, w.build());
    }
    {
        Writer w;
        w.addSet("__PRDLevelClassInfo__");
        addBook(kLevelId + 2, w.build());
    }
    bundle.addType("TestBlob", 1);
    bundle.addResource(kLevelId + 3, "TestBlob", testsupport::Bytes{1, 2, 3});
    mount();

    struct Case {
        uint32_t id;
        bool loads;
    };
    const Case cases[] = {{0, true},           {0xFFFFFFFF, true},    {kLevelId, true}, {kLevelId + 1, false},
                          {kLevelId + 2, false}, {kLevelId + 3, false}, {777, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(package.enterWorld(c.id), c.loads);
        EXPECT_EQ((package.flags() & WorldPackage::kWorldEntered) != 0, c.loads);
        if (!c.loads) {
            EXPECT_FALSE(world.getLevel());
            EXPECT_EQ(world.getTemplates(), nullptr);
            EXPECT_FALSE(script.table().isLinked());
            continue;
        }
        package.startPlay(true);
        EXPECT_TRUE(world.objectList().isEmpty());
        package.update(0.02f);
        EXPECT_EQ(world.getStepCounter(), 1u);
        package.stopPlay();
        package.leaveWorld();
    }
}

class PassCounter final : public WorldRenderer {
public:
    void loadPasses() override { ++loads; }
    int loads = 0;
};

TEST_F(LevelTest, TheLevelScriptsSettersFillTheLevel)
{
    constexpr uint32_t kConfigId = kLevelId + 10;
    constexpr uint32_t kMeshId = kLevelId + 11;
    PassCounter renderer;
    // renderer is a local, so the global pointer is kept here and put back at the end of the body.
    WorldRenderer* const previous = gWorldRenderer;
    gWorldRenderer = &renderer;
    addBook(kLevelId, levelBook([](Writer::Set& t, Writer::Set& i) {
        levelInfo(i);
        testsupport::tagProperties(t.addTemplate("TestLevel", "Level1")
                                       .addInt("setRenderConfig", int32_t(kConfigId))
                                       .addInt("setGroundShape", 4242)  // no such resource
                                       .addInt("setCollisionMesh", int32_t(kMeshId))
                                       .addFloat("setWorldScale", 5.0f)
                                       .addFloat("setGravity", 2.0f));
    }));
    Writer config;
    config.addSet("WorldRenderPasses");
    addBook(kConfigId, config.build());
    bundle.addType("TestBlob", 1);
    bundle.addResource(kMeshId, "TestBlob", testsupport::Bytes{1, 2, 3});
    mount();
    ASSERT_TRUE(package.enterWorld(kLevelId));
    package.startPlay(true);
    WLevel* level = world.getLevelObject();
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(renderer.loads, 1);
    ASSERT_TRUE(level->renderConfig());
    EXPECT_EQ(level->renderConfig()->getId(), kConfigId);
    EXPECT_FALSE(level->groundShape());
    ASSERT_TRUE(level->collisionMesh());
    // A collision mesh alone makes an invisible ground; a resource that is no collision
    // mesh gives it none to collide with.
    auto* ground = dynamic_cast<WorldObject*>(level->groundObject().get());
    ASSERT_NE(ground, nullptr);
    EXPECT_TRUE(ground->hasFlags(WOF_IN_WORLD | WOF_SCENE_COLLIDABLE));
    EXPECT_FALSE(ground->hasFlags(WOF_RENDERABLE));
    ASSERT_NE(ground->getCollisionInfo(), nullptr);
    EXPECT_EQ(ground->getCollisionInfo()->getCollisionMesh(), nullptr);
    // The book passes 5 as the world scale, yet the world is expected to report 1000.
    EXPECT_EQ(world.getWorldScale(), 1000.0f);
    package.stopPlay();
    gWorldRenderer = previous;
}

// A reference that a script keeps in a global outlives the objects of a play: after a stop
// and a new start the pool is built again, and the reference must not read the old block
// (freed, or reused by the new build) but find the new "Crate" by its name.
TEST_F(LevelTest, AReferenceKeptOverARestartFindsTheNewObjectOfItsName)
{
    addBook(kLevelId, levelBook([](Writer::Set& t, Writer::Set& i) {
        levelInfo(i);
        t.addTemplate("Mover", "Crate");
    }));
    mount();
    ASSERT_TRUE(package.enterWorld(kLevelId));
    // true lets the pool take a block that is freed at the rebuild, so the old pointer dangles;
    // false builds the new pool in the same test memory, where the new Crate may lie at the old
    // address. ownBlock is set before startPlay because initPool reads it when the pool is built.
    for (const bool ownBlock : {true, false}) {
        SCOPED_TRACE(ownBlock ? "the old block freed" : "the new pool at the old address");
        world.ownBlock = ownBlock;
        package.startPlay(true);
        std::vector<Walker*> crates = objectsOf<Walker>();
        ASSERT_EQ(crates.size(), 1u);
        NamedObjectRefType* type = script.worldObjectRefType();
        ASSERT_NE(type, nullptr);
        // The reference is made in storage of the test, aligned for it, so it is ended by the
        // explicit destructor call below and not by delete.
        alignas(NamedObjectRef) unsigned char storage[sizeof(NamedObjectRef)];
        auto* global = static_cast<NamedObjectRef*>(script.makeWorldObjectRef(storage, crates[0]));
        ASSERT_NE(global, nullptr);
        ASSERT_TRUE(global->isValid());
        // Taken now, since the old object cannot be asked after the restart. The ids must differ
        // even where the new object has the old address, which the pointer alone would not show.
        const uint32_t oldId = crates[0]->getId();

        package.stopPlay();
        package.startPlay(true);
        crates = objectsOf<Walker>();
        ASSERT_EQ(crates.size(), 1u);
        EXPECT_NE(crates[0]->getId(), oldId);
        EXPECT_TRUE(global->isValid());
        EXPECT_EQ(global->object(), crates[0]);
        EXPECT_EQ(global->id(), crates[0]->getId());
        // Its instance, as the "WorldObject" it is referred to as.
        PVariable* instance = crates[0]->getScriptInstance();
        ASSERT_NE(instance, nullptr);
        ASSERT_NE(global->value(), nullptr);
        EXPECT_EQ(global->value(), instance->castTo(type->target()));
        global->~NamedObjectRef();
        package.stopPlay();
    }
    world.ownBlock = false;
    package.leaveWorld();
}

} // namespace
} // namespace worldtest
