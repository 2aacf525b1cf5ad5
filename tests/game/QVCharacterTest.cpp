// The game's characters and the hero without a device: the enemy in front, the camera
// fade, the keychain's throw and wind-back, its target search, the ribbon's segments, its
// sparkles at the hero's end and the filters' ignore lists.
#include "game/QVCharacter.h"

#include "World/RenderObject.h"
#include "World/SpatialDataMgr.h"
#include "World/TypedObjectPool.h"
#include "World/WorldBase.h"
#include "World/WorldEffect.h"
#include "World/WorldMessageData.h"
#include "character/ChData.h"
#include "character/ChState.h"
#include "character/ChVariable.h"
#include "game/FlashlightProjector.h"
#include "game/QVWorld.h"
#include "graphics/GrResourceTypes.h"
#include "tests/World/RenderGroupsConfig.h"
#include "tests/support/BundleWriter.h"
#include "tests/graphics/EffectTestSupport.h"
#include "tests/support/CharacterDataWriter.h"
#include "tests/support/EffectImageWriter.h"
#include "tests/support/NodeTreeWriter.h"
#include "tests/support/PartImage.h"
#include "tests/support/PropertyBookWriter.h"
#include "tests/support/RomBundle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

using namespace testsupport;

namespace {

// The id ties two images together: the bundle stores the node tree under it and the character data
// names it as its tree, so both must use the same value.
constexpr uint32_t kTreeId = 0x7a01;

// Opens the step input and step time of WorldBase to the tests, so they can place a view record
// for the hero to read without running a whole world step.
class StepWorld : public WorldBase {
public:
    WorldStepInput& block() { return stepInput_; }
    void setStepTime(float t) { stepTime_ = t; }
};

// A world object that logs the ids of the messages it receives.
class Listener : public WorldObject {
public:
    void init(const PropertySet*) override {}
    int onMessage(WorldMessageData* message) override
    {
        ids.push_back(message->id);
        senders.push_back(message->sender);
        return 0;
    }
    // The pool creates a Listener from this record, which carries the size and the constructing
    // function. The base class is given by name, so a typing error there would not stop the build.
    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }
    std::vector<int> ids;
    std::vector<TScriptedObject*> senders;
};
TypedObjectClass Listener::sClass(static_cast<int32_t>(sizeof(Listener)), &constructTypedObject<Listener>,
                                  "TestKeychainListener", "WorldObject");

// A hero that logs its own messages (the ready message of post-init).
class LoggingCharacter : public QVCharacter {
public:
    // Does not pass the message on to QVCharacter, so the log is the sole effect. The class has no
    // record of its own, and its test therefore creates it as a local object and not from the
    // pool.
    int onMessage(WorldMessageData* message) override
    {
        ids.push_back(message->id);
        senders.push_back(message->sender);
        return 0;
    }
    std::vector<int> ids;
    std::vector<TScriptedObject*> senders;
};

// Circle overlaps answer the listed objects whose flags share a bit with the mask; a ray
// stops at the first listed obstacle the filter passes.
class ListSpatial : public SpatialDataMgr {
public:
    // Centre and radius are ignored. Whatever distance or facing limit a test sees therefore comes
    // from the character's own code, and a listed object can be far outside the circle. The count
    // stays within capacity.
    int overlapCircle(const Point3&, float, WorldObject** out, int capacity, uint32_t anyOf, uint32_t) override
    {
        int n = 0;
        for (WorldObject* o : objects)
            if (n < capacity && (o->getFlags() & anyOf))
                out[n++] = o;
        return n;
    }
    bool rayCast(const Point3&, const Point3&, float& outDistance, Point3*, uint32_t*, WorldObject** outObject,
                 float maxDistance, SPFilter* filter, uint32_t, uint32_t, bool) override
    {
        // The requested length is logged before the search, so a ray that hits nothing is recorded
        // too.
        rays.push_back(maxDistance);
        for (WorldObject* o : obstacles)
            if (!filter || filter->passes(o)) {
                // The distance is a fixed 1 and does not follow from the object's position. A test
                // decides what is hit first through the order of obstacles, not through
                // coordinates. On a miss the outputs are left untouched.
                outDistance = 1.0f;
                *outObject = o;
                return true;
            }
        return false;
    }
    std::vector<WorldObject*> objects;
    std::vector<WorldObject*> obstacles;
    std::vector<float> rays;
};

// Swaps the global spatial manager for the lifetime of this object and puts the former one back
// afterwards, so nested scopes unwind correctly when they end in reverse order.
class SpatialScope {
public:
    explicit SpatialScope(SpatialDataMgr& mgr) : previous_(gSpatialDataMgr) { gSpatialDataMgr = &mgr; }
    ~SpatialScope() { gSpatialDataMgr = previous_; }

private:
    SpatialDataMgr* previous_;
};

class QVCharacterTest : public ::testing::Test {
protected:
    // Types are registered before the bundle that uses them is mounted, and the pool is built from
    // the game's own table, so objects here have to fit the game's slots. A failed ASSERT in SetUp
    // keeps the test body from running.
    void SetUp() override
    {
        gResourceTypeRegistry.provideType(gRTNodeTree);
        initCharacterSystem();
        NodeTreeWriter tree;
        tree.addNode("Root", -1, Quat(), Point3());
        BundleWriter bundle;
        bundle.addType("NodeTree", 4097);
        bundle.addResource(kTreeId, "NodeTree", tree.build());
        rom = std::make_unique<RomBundle>(bundle.build());
        ASSERT_TRUE(gTypedObjectPool.init(QVWorld::kPoolTable));
        world.setStepTime(1.0f / 30.0f);
        // Leaves the block without a view. The fade test relies on that for its first process
        // call.
        clearStepInput(world.block());
    }
    // The order matters: objects go back while the pool still exists, and the character data is
    // deleted last because the characters were built from it.
    void TearDown() override
    {
        for (TypedObject* o : pooled_)
            gTypedObjectPool.free(o);
        pooled_.clear();
        gTypedObjectPool.shutdown();
        data_.clear();
    }

    // Character data with one AI controller (or none) and the state "IsProne".
    ChData* characterData(bool ai)
    {
        // Builds a one-bone character image on the shared node tree. Returns null when the image
        // is not accepted, which character() turns into a null result of its own.
        CharacterDataWriter writer;
        PropertyBookWriter book;
        writer.boneCount = 1;
        writer.nodeTreeId = kTreeId;
        // The writer keeps a pointer to the book, so sets added after this line still reach the
        // image, and the book must live until build().
        writer.book = &book;
        book.addSet("PadSet");
        if (ai)
            writer.addController({"Brain", "ChAIController", "PadSet"});
        // These two variables are what the hero's flashlightPosition() and flashlightSpeed() are
        // expected to find in the arm test; the types given here decide whether the casts there
        // succeed.
        writer.addVariable({"Flashlight_Pos", "ChVector", ""});
        writer.addVariable({"Flashlight_Speed", "ChValue", ""});
        CharacterDataWriter::State prone;
        prone.name = "IsProne";
        writer.addState(prone);
        ChData* d = ChData::createFromImage(partImage(writer.build()));
        if (!d)
            return nullptr;
        d->unlinkDynamic();
        // From here data_ owns the object and the caller merely borrows it. It stays valid until
        // TearDown.
        data_.emplace_back(d);
        return d;
    }
    // Allocates from the pool and notes the object for TearDown. T must be the class that the
    // record constructs, since the cast is not checked. A null from a pool without a free slot is
    // passed on and not noted.
    template <class T>
    T* make(const TypedObjectClass& record)
    {
        auto* o = static_cast<T*>(gTypedObjectPool.allocate(&record));
        if (o)
            pooled_.push_back(o);
        return o;
    }
    // Gives a character that is built, flagged and placed, or null if a step fails. An object
    // whose build failed is already noted in pooled_, so it is still returned to the pool at the
    // end.
    template <class T = QVCharacter>
    T* character(const TypedObjectClass& record, bool ai, const Point3& at)
    {
        T* c = make<T>(record);
        ChData* d = characterData(ai);
        if (c)
            c->init(nullptr);  // no template: nothing built yet
        if (!c || !d || !c->buildFromData(d, nullptr, nullptr, false))
            return nullptr;
        if (ai)
            c->setAI(true);
        // Set by hand so that an overlap query that masks by this flag can report the character.
        // The other flags are kept.
        c->setFlagsWord(c->getFlags() | QVCharacter::kCharacterFlag);
        // The position is written straight into the matrix, so the object has to be told of the
        // change by the call that follows.
        c->transform().row[3] = at;
        c->onTransformChanged(nullptr);
        return c;
    }
    // Drops the object from the list before freeing it. Otherwise TearDown would free the same
    // slot a second time, perhaps after another object had taken it.
    void release(TypedObject* o)
    {
        std::erase(pooled_, o);
        gTypedObjectPool.free(o);
    }
    Listener* listener(const Point3& at, uint32_t flags = 0)
    {
        auto* o = make<Listener>(Listener::sClass);
        o->transform().setIdentity();
        o->transform().row[3] = at;
        o->setFlagsWord(o->getFlags() | flags);
        return o;
    }

    ResourceTestScope scope;
    std::unique_ptr<RomBundle> rom;
    StepWorld world;
    ListSpatial spatial;
    // Must stay below spatial: members are destroyed in reverse order, so the global is restored
    // before the manager it pointed to is gone.
    SpatialScope spatialScope{spatial};

private:
    std::vector<TypedObject*> pooled_;
    std::vector<std::unique_ptr<ChData>> data_;
};

// Allows a few units in the last place, so an expected 0 is in practice compared exactly. The
// chain's quarter steps give values a float holds without rounding.
void expectPoint(const Point3& p, float x, float y, float z)
{
    EXPECT_FLOAT_EQ(p.x, x);
    EXPECT_FLOAT_EQ(p.y, y);
    EXPECT_FLOAT_EQ(p.z, z);
}

} // namespace

TEST_F(QVCharacterTest, BothClassesRegisterWithTheirSizesAndTheHeroFitsTheLargestSlot)
{
    EXPECT_STREQ(QVCharacter::sClass.baseClassName, "CharacterBase");
    EXPECT_STREQ(QVDovric::sClass.baseClassName, "QVCharacter");
    // The record's size is compared with the compiler's, because a member added to the class
    // changes sizeof and the two must stay equal.
    EXPECT_EQ(QVCharacter::sClass.instanceSize, static_cast<int32_t>(sizeof(QVCharacter)));
    EXPECT_EQ(QVDovric::sClass.instanceSize, static_cast<int32_t>(sizeof(QVDovric)));
    // The pool built from the game's table takes the hero in its largest slots.
    auto* hero = make<QVDovric>(QVDovric::sClass);
    ASSERT_NE(hero, nullptr);
    EXPECT_TRUE(hero->isKindOf(&QVCharacter::sClass));
    EXPECT_TRUE(hero->isKindOf(&CharacterBase::sClass));
}

TEST_F(QVCharacterTest, TheTargetInFrontIsTheNearestAICharacterAheadWithinRange)
{
    QVCharacter* hero = character(QVCharacter::sClass, false, Point3(0, 0, 0));
    ASSERT_NE(hero, nullptr);
    struct Case {
        Point3 at;
        bool found;
    };
    // 8.002 squared is 64.0320053, above 8.001 squared (64.016006); straight to the side
    // the dot product is 0.
    const Case cases[] = {
        {Point3(0, 8, 0), true},   {Point3(0, 8.002f, 0), false}, {Point3(8, 0, 0), false},
        {Point3(-3, 0, 0), false}, {Point3(0, -1, 0), false},     {Point3(2, 2, 50), true},
    };
    // Characters of earlier cases stay in the pool, but the list is replaced in each round, so
    // they cannot be found. The case at (2, 2, 50) counts as near because height is left out: 2
    // squared plus 2 squared is 8, well below the limit.
    for (const Case& c : cases) {
        QVCharacter* other = character(QVCharacter::sClass, true, c.at);
        ASSERT_NE(other, nullptr);
        ASSERT_TRUE(other->isAIControlled());
        spatial.objects = {hero, other};
        hero->setTarget(nullptr);
        hero->findTargetInFront();
        EXPECT_EQ(hero->getTarget(), c.found ? other : nullptr) << c.at.x << " " << c.at.y << " " << c.at.z;
    }
    // Not AI-controlled: never a target.
    QVCharacter* player = character(QVCharacter::sClass, false, Point3(0, 2, 0));
    spatial.objects = {hero, player};
    // The target of the last case is still set at this point. The null expected below therefore
    // also shows that a search without a result clears the old target.
    hero->findTargetInFront();
    EXPECT_EQ(hero->getTarget(), nullptr);
}

TEST_F(QVCharacterTest, AProneCharacterIsSkippedAndTheFirstOfATieWins)
{
    QVCharacter* hero = character(QVCharacter::sClass, false, Point3(0, 0, 0));
    QVCharacter* prone = character(QVCharacter::sClass, true, Point3(0, 1, 0));
    // This one and the next are equally far away, 1 + 9 = 10 squared, while the prone one is at 1.
    // The winner changes with the order of the list, so an equal distance does not replace the
    // candidate already held.
    QVCharacter* first = character(QVCharacter::sClass, true, Point3(1, 3, 0));
    QVCharacter* second = character(QVCharacter::sClass, true, Point3(-1, 3, 0));
    ASSERT_TRUE(hero && prone && first && second);
    ChState* state = prone->findState("IsProne");
    ASSERT_NE(state, nullptr);
    state->adjust(1, 0);
    ASSERT_TRUE(state->isActive());
    spatial.objects = {hero, prone, first, second};
    hero->findTargetInFront();
    EXPECT_EQ(hero->getTarget(), first);
    spatial.objects = {hero, prone, second, first};
    hero->findTargetInFront();
    EXPECT_EQ(hero->getTarget(), second);
    // Takes back the adjustment made above. The state is inactive again, and the nearest character
    // becomes a valid target.
    state->adjust(-1, 0);
    hero->findTargetInFront();
    EXPECT_EQ(hero->getTarget(), prone);
}

TEST_F(QVCharacterTest, PostInitSendsTheCharacterMessageOneFromItself)
{
    LoggingCharacter own;
    ChData* d = characterData(false);
    // The log is checked for its whole length after postInit, so building the character must not
    // send a message either.
    ASSERT_TRUE(own.buildFromData(d, nullptr, nullptr, false));
    own.postInit();
    ASSERT_EQ(own.ids.size(), 1u);
    EXPECT_EQ(own.ids[0], 1);
    EXPECT_EQ(own.senders[0], &own);
}

// The function takes the squared distance. Between 0.4 and 1 the fade rises evenly from 0.2 to 1:
// at 0.7, half way, it is 0.2 + 0.8 / 2 = 0.6. Below 0.4 it stays at 0.2.
TEST_F(QVCharacterTest, TheCameraFadeFallsFromOneUnitToPointFour)
{
    struct Case {
        float distance;
        float fade;
    };
    // Compared with EXPECT_EQ, so the last bit counts. At a distance of 1 the result is one step
    // above 1, while at 1.5 it is exactly 1; reordering the arithmetic can break this test.
    const Case cases[] = {{0.3f, 0.200000003f}, {0.4f, 0.200000003f}, {0.7f, 0.599999964f},
                          {1.0f, 1.00000012f},  {1.5f, 1.0f}};
    for (const Case& c : cases)
        EXPECT_EQ(QVDovric::cameraFadeFor(c.distance * c.distance), c.fade) << c.distance;
}

TEST_F(QVCharacterTest, TheHeroIsFadedInTheFadeGroupsOnlyBelowTheOpaqueLimit)
{
    worldtest::RenderGroupsConfig groups;
    // The group has to be installed before its name is turned into a mask. With a mask of 0 the
    // group check further down could not show a faded hero.
    groups.install({{"rg_Fade", 6}});
    const uint32_t fadeMask = gGrConfig->groupMaskFromNames("rg_Fade");
    ASSERT_NE(fadeMask, 0u);
    auto* hero = make<QVDovric>(QVDovric::sClass);
    ASSERT_NE(hero, nullptr);
    hero->init(nullptr);
    ASSERT_TRUE(hero->buildFromData(characterData(false), nullptr, nullptr, false));
    ASSERT_TRUE(hero->createRenderObject());
    ASSERT_NE(hero->getRenderNode(), nullptr);
    // No view record: not faded.
    hero->process();
    EXPECT_EQ(hero->getCameraFade(), 1.0f);
    EXPECT_FALSE(hero->isFaded());
    struct Case {
        float distance;
        bool faded;
    };
    // The same hero goes through the cases in turn, from faded to opaque, so the group bit must be
    // removed again and not just set.
    for (const Case& c : {Case{0.3f, true}, Case{0.7f, true}, Case{1.0f, false}, Case{1.5f, false}}) {
        world.block().viewCount = 1;
        world.block().views[0].camera.setIdentity();
        // The camera is 5 units up, yet at 0.3 and 0.7 the hero is faded, so the height does not
        // enter the distance.
        world.block().views[0].camera.row[3].set(c.distance, 0.0f, 5.0f);
        hero->process();
        EXPECT_EQ(hero->isFaded(), c.faded) << c.distance;
        EXPECT_EQ((hero->getRenderNode()->overloadGroups & fadeMask) != 0, c.faded) << c.distance;
    }
}

TEST_F(QVCharacterTest, TheKeychainArrivesInFourStepsAndWindsBackInFour)
{
    auto* hero = character<QVDovric>(QVDovric::sClass, false, Point3(0, 0, 1));
    Listener* target = listener(Point3(0, 4, 1));
    ASSERT_TRUE(hero && target);
    // A reference into the hero, valid as long as the hero is.
    Keychain& chain = hero->keychain();
    chain.init(hero);
    chain.update();
    expectPoint(chain.end(), 0, 0, 1);  // idle: the end sits at the anchor
    chain.extendToObject(target);
    // Each update adds a quarter of the way, and the way is 4 units long, so the end moves by 1.
    for (float y : {1.0f, 2.0f, 3.0f, 4.0f}) {
        chain.update();
        expectPoint(chain.end(), 0, y, 1);
    }
    EXPECT_TRUE(chain.arrived());
    // Message 22 goes to the target on arrival, with the target itself as sender.
    EXPECT_EQ(target->ids, std::vector<int>{22});
    EXPECT_EQ(target->senders[0], target);
    chain.update();
    EXPECT_EQ(target->ids, std::vector<int>{22}) << "once";
    // Notifies the target with 23 at once, when winding back begins. The target stays known until
    // the chain is in, as the null check after the loop shows.
    chain.retract(true);
    EXPECT_EQ(target->ids, (std::vector<int>{22, 23}));
    for (float y : {3.0f, 2.0f, 1.0f, 0.0f}) {
        chain.update();
        expectPoint(chain.end(), 0, y, 1);
    }
    EXPECT_FALSE(chain.extended());
    EXPECT_EQ(chain.target(), nullptr);
    expectPoint(target->getPosition(), 0, 4, 1);  // not pulled without 0x400000
}

TEST_F(QVCharacterTest, ThePulledObjectFollowsTheChainBackAndIsReleased)
{
    auto* hero = character<QVDovric>(QVDovric::sClass, false, Point3(0, 0, 1));
    Listener* target = listener(Point3(0, 4, 1), Keychain::kPulledBack);
    ASSERT_TRUE(hero && target);
    Keychain& chain = hero->keychain();
    chain.init(hero);
    chain.extendToObject(target);
    for (int i = 0; i < 4; ++i)
        chain.update();
    // Called with false, so no 23 is sent and the chain forgets the object immediately, even
    // though it carries the pull flag.
    chain.retract(false);
    EXPECT_EQ(chain.target(), nullptr) << "without notification the target is let go";
    EXPECT_EQ(target->ids, std::vector<int>{22});
    // With notification the target stays and is pulled: the chain shortens with it.
    chain.extendToObject(target);
    for (int i = 0; i < 4; ++i)
        chain.update();
    chain.retract(true);
    // Each step scales what is left of the distance, because the object has moved meanwhile: 4 x
    // 0.75 = 3, then 3 x 0.5 = 1.5, then 1.5 x 0.25 = 0.375.
    for (float y : {3.0f, 1.5f, 0.375f}) {
        chain.update();
        expectPoint(target->getPosition(), 0, y, 1);
    }
    EXPECT_EQ(chain.target(), target);
    // The fourth step ends the retraction and lets the object go where it is. It is not drawn in
    // to the anchor, so it stays at 0.375.
    chain.update();
    EXPECT_EQ(chain.target(), nullptr);
    EXPECT_FALSE(chain.extended());
    expectPoint(target->getPosition(), 0, 0.375f, 1);
}

TEST_F(QVCharacterTest, RetractingAPartlyExtendedChainStartsFromItsProgress)
{
    auto* hero = character<QVDovric>(QVDovric::sClass, false, Point3(0, 0, 1));
    ASSERT_NE(hero, nullptr);
    Keychain& chain = hero->keychain();
    chain.init(hero);
    chain.extendToPoint(Point3(0, 4, 1));
    chain.update();
    chain.update();
    EXPECT_FLOAT_EQ(chain.progress(), 0.5f);
    // Two of four steps are done, so the end is at y = 2. Winding back continues from 0.5: the
    // next step gives 0.25 of 4 units, which is 1, and the one after that ends it.
    chain.retract(true);
    chain.update();
    expectPoint(chain.end(), 0, 1, 1);
    chain.update();
    EXPECT_FALSE(chain.extended());
    expectPoint(chain.end(), 0, 0, 1);
    // A non-finite point is refused; a valid target wins over the point.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    chain.extendToPoint(Point3(nan, 0, 0));
    EXPECT_FALSE(chain.extended());
    Listener* target = listener(Point3(4, 0, 1));
    chain.extendToObject(target);
    chain.extendToPoint(Point3(0, 4, 1));
    chain.update();
    // A quarter of the way to the object at (4, 0, 1). Had the point won, the end would be at (0,
    // 1, 1).
    expectPoint(chain.end(), 1, 0, 1);
}

TEST_F(QVCharacterTest, TheRibbonHasANearestWholeNumberOfSegments)
{
    struct Case {
        float length;
        int segments;
        int batches;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // A segment is 0.32 long and halves round up: 0.48 / 0.32 = 1.5 gives 2. At most 4096 are
    // allowed: 1310.56 gives 4095.5 and so 4096, but 1311 rounds to 4097 and gives none. Batches
    // round up, so 625 segments at 408 each need 2.
    const Case cases[] = {
        {0.159f, 0, 0}, {0.16f, 1, 1}, {0.32f, 1, 1},  {0.48f, 2, 1},    {0.8f, 3, 1}, {1.0f, 3, 1},
        {200.0f, 625, 2}, {nan, 0, 0},  {inf, 0, 0},   {1310.56f, 4096, 11}, {1311.0f, 0, 0}, {-1.0f, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Keychain::ribbonSegments(c.length), c.segments) << c.length;
        EXPECT_EQ(Keychain::ribbonBatches(Keychain::ribbonSegments(c.length)), c.batches) << c.length;
    }
    // 2 x 408 + 2 vertices of 20 bytes fill the 16384-byte batch.
    EXPECT_LE((2 * Keychain::kSegmentsPerBatch + 2) * 20, 16384);
    EXPECT_GT((2 * Keychain::kSegmentsPerBatch + 4) * 20, 16384);
}

TEST_F(QVCharacterTest, TheKeychainTargetIsTheNearestReachableFlaggedObjectInFront)
{
    auto* hero = character<QVDovric>(QVDovric::sClass, false, Point3(0, 0, 0));
    ASSERT_NE(hero, nullptr);
    hero->keychain().init(hero);
    hero->keychain().update();
    // A target needs both flags; the last check of this test takes one of them away.
    const uint32_t flags = QVDovric::kKeychainTargetFlag | WOF_RENDERABLE;
    struct Case {
        Point3 at;
        bool found;
    };
    // Right below the hero on a lower floor, or too far, or not in front.
    const Case cases[] = {{Point3(0, 0.45f, -0.6f), false}, {Point3(0, 0.45f, -0.4f), true},
                          {Point3(0, 3, 0), true},          {Point3(0, 7.5f, 0), false},
                          {Point3(5, 1, 0), false}};
    for (const Case& c : cases) {
        Listener* o = listener(c.at, flags);
        spatial.objects = {hero, o};
        // The hero is listed before the object, so a ray that did not ignore the hero would stop
        // there and the two reachable cases would fail.
        spatial.obstacles = {hero, o};
        EXPECT_EQ(hero->findKeychainTarget(), c.found ? o : nullptr) << c.at.x << " " << c.at.y << " " << c.at.z;
    }
    Listener* o = listener(Point3(0, 3, 0), flags);
    Listener* wall = listener(Point3(0, 2, 0), WOF_SCENE_COLLIDABLE);
    spatial.objects = {hero, o};
    // The wall comes first in the list, and this order, not its position, is what makes it block.
    spatial.obstacles = {wall, o};
    EXPECT_EQ(hero->findKeychainTarget(), nullptr) << "behind a wall";
    hero->addKeychainIgnore(wall);
    hero->addKeychainIgnore(wall);
    EXPECT_EQ(hero->findKeychainTarget(), o) << "ignored objects never block";
    EXPECT_EQ(hero->keychainFilter().objects().size(), 2u) << "the hero and the wall, each once";
    // The length asked of the latest ray. It is longer than the reach of the search, since an
    // object at 7.5 was already turned down as too far.
    EXPECT_EQ(spatial.rays.back(), 14.0f);
    // Not renderable: none.
    o->setFlagsWord(QVDovric::kKeychainTargetFlag);
    EXPECT_EQ(hero->findKeychainTarget(), nullptr);
}

TEST_F(QVCharacterTest, TheScriptedFilterListsEachObjectOnceAndForgetsFreedOnes)
{
    ScriptedObjFilter filter(SPSimpleFilter::kDefaultAnyOf, 0x4);
    Listener* a = listener(Point3(), WOF_SCENE_COLLIDABLE);
    Listener* b = listener(Point3(), WOF_SCENE_COLLIDABLE);
    EXPECT_TRUE(filter.passes(a));
    filter.addObject(a);
    // Adding the same object again and adding null both leave the list as it was, so the size
    // stays 1.
    filter.addObject(a);
    filter.addObject(nullptr);
    EXPECT_EQ(filter.objects().size(), 1u);
    EXPECT_FALSE(filter.passes(a));
    EXPECT_TRUE(filter.passes(b));
    filter.requireScript = true;
    EXPECT_FALSE(filter.passes(b)) << "no script instance";
    filter.requireScript = false;
    // The object still has the collidable flag that let it pass before, so an excluded bit
    // outweighs a wanted one.
    b->setFlagsWord(b->getFlags() | 0x4);
    EXPECT_FALSE(filter.passes(b)) << "an excluded flag";
    // A freed object's slot taken by another is not ignored.
    release(a);
    // The pool may hand out the slot just freed, so this object can have the same address as the
    // old one. Comparing addresses alone would then ignore it by mistake.
    Listener* c = make<Listener>(Listener::sClass);
    c->setFlagsWord(WOF_SCENE_COLLIDABLE);
    EXPECT_FALSE(filter.holds(c));
    EXPECT_TRUE(filter.passes(c));
}

TEST_F(QVCharacterTest, TheArmFollowsTheFlashlightCameraPitch)
{
    auto* hero = character<QVDovric>(QVDovric::sClass, false, Point3());
    ASSERT_NE(hero, nullptr);
    hero->postInit();
    auto* position = dynamic_cast<ChVector*>(hero->flashlightPosition());
    // The casts give null both when a variable is absent and when it has another type, so the
    // ASSERT below covers either case.
    auto* speed = dynamic_cast<ChValue*>(hero->flashlightSpeed());
    ASSERT_TRUE(position && speed);
    // Takes the sine of the pitch, not the angle. Here the middle component comes out as twice the
    // sine, about 0.05, and the speed as two thirds of that without its sign.
    FlashlightProjector::poseArm(*hero, std::sin(0.025f));
    EXPECT_EQ(position->get()[0], 0.0f);
    EXPECT_FLOAT_EQ(position->get()[1], 0.0499947928f);
    EXPECT_EQ(position->get()[2], 0.0f);
    EXPECT_FLOAT_EQ(speed->getFloat(), 0.0333298631f);
    // Looking down the other way: the same speed.
    FlashlightProjector::poseArm(*hero, -std::sin(0.025f));
    EXPECT_FLOAT_EQ(position->get()[1], -0.0499947928f);
    EXPECT_FLOAT_EQ(speed->getFloat(), 0.0333298631f);
}

TEST_F(QVCharacterTest, TheHerosEndKillsTheKeychainSparklesAndLeavesThemToFreeThemselves)
{
    provideGraphicsResourceTypes();
    BundleWriter writer;
    writer.addType("WispenFile", 17);
    BundleResource& effect = writer.addResource(0x7a03, "WispenFile", effectImage(effecttest::plainSpec()));
    effect.folder = "EMF";
    effect.name = "keychain_sparkles";
    effect.extension = "emf";
    // Mounted before postInit, after which both sparkles are expected to exist. The bundle is
    // local to the test and goes before TearDown, so the sparkles are freed at the end of the
    // body.
    const RomBundle effects(writer.build());
    ASSERT_TRUE(effects);
    auto* hero = character<QVDovric>(QVDovric::sClass, false, Point3());
    ASSERT_NE(hero, nullptr);
    hero->postInit();
    WorldEffect* playing = hero->keychain().sparkle(0);
    WorldEffect* requested = hero->keychain().sparkle(1);
    ASSERT_TRUE(playing && requested);
    EXPECT_FALSE(playing->getEffectFlags() & WorldEffect::kFreeWhenDone) << "they stay while the hero lives";
    // start() does no more than request; the first process() turns the request into playing. The
    // second sparkle is started but not processed, so the hero's end meets one effect in each
    // state.
    playing->start();
    playing->process();
    ASSERT_TRUE(playing->getEffectFlags() & WorldEffect::kPlaying);
    requested->start();
    // Destroys the chain along with the hero, but not the sparkles, so the two pointers taken
    // before remain usable.
    release(hero);
    // A playing sparkle is asked to die, a merely requested one never starts; both free
    // themselves once done.
    EXPECT_EQ(playing->getEffectFlags() & (WorldEffect::kKillRequested | WorldEffect::kFreeWhenDone),
              WorldEffect::kKillRequested | WorldEffect::kFreeWhenDone);
    // The start request is withdrawn, so the effect will not begin to play after the hero has
    // gone.
    EXPECT_EQ(requested->getEffectFlags() & (WorldEffect::kStartRequested | WorldEffect::kFreeWhenDone),
              WorldEffect::kFreeWhenDone);
    const int over = kProcessDeactivate | kProcessRemove | kProcessFree;
    // With nothing left to play, the next process reports at once that it wants to be deactivated,
    // removed and freed.
    EXPECT_EQ(requested->process(), over);
    for (WorldEffect* sparkle : {playing, requested}) {
        // The test carries out by hand what process() asked for, as no world step runs here.
        // Removal comes first, so the world keeps no pointer to a freed slot.
        world.removeObject(sparkle);
        gTypedObjectPool.free(sparkle);
    }
}
