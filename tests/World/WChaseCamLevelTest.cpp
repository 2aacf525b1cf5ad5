// The chase camera through the real world step: a level in a bundle with the player's
// object at port 0 and a wall that starts far above the camera's line, played by the world
// package under a camera manager whose controller's "default" mode is the chase camera.
#include "World/WChaseCam.h"
#include "World/WCamController.h"
#include "World/WCollisionInfo.h"
#include "LevelWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace worldtest {
namespace {

constexpr uint32_t kLevelId = 0x8400;
// The player object alone, made the player after the level's objects are made.
constexpr uint32_t kLateLevelId = 0x8401;

// The player's object: at the origin, driven by port 0.
class ChaseHero : public WorldObject {
public:
    void init(const PropertySet* templateSet) override
    {
        initFromTemplate(templateSet);
        if (gWorld) {
            gWorld->addObject(this);
            gWorld->setPortObject(0, this);
        }
    }
    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }
};

// A 10 x 0.2 x 10 box wall across the Y axis, scene-collidable, placed 20 above the origin.
class ChaseWall : public WorldObject {
public:
    void init(const PropertySet* templateSet) override
    {
        initFromTemplate(templateSet);
        WCollisionInfo* info = new WCollisionInfo(&transform_);
        setCollisionInfo(info);
        Bounds3 box;
        box.min.set(-5.0f, -0.1f, -5.0f);
        box.max.set(5.0f, 0.1f, 5.0f);
        info->setBox(box, true);
        setFlagsWord(getFlags() | WOF_SCENE_COLLIDABLE);
        place(Point3(0.0f, -2.0f, 20.0f));
        if (gWorld)
            gWorld->addObject(this);
    }
    void place(const Point3& position)
    {
        XForm3 t;
        t.setIdentity();
        t.row[3] = position;
        setTransform(t);
    }
    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }
};

// A player object that a level script would make the player from its "onInit": the port is
// set after every object of the level exists.
class LateChaseHero : public WorldObject {
public:
    void init(const PropertySet* templateSet) override
    {
        initFromTemplate(templateSet);
        if (gWorld)
            gWorld->addObject(this);
    }
    void postInit() override
    {
        WorldObject::postInit();
        if (gWorld)
            gWorld->setPortObject(0, this);
    }
    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }
};

TypedObjectClass ChaseHero::sClass(int32_t(sizeof(ChaseHero)), &constructTypedObject<ChaseHero>, "TestChaseHero",
                                   "WorldObject");
TypedObjectClass LateChaseHero::sClass(int32_t(sizeof(LateChaseHero)), &constructTypedObject<LateChaseHero>,
                                       "TestLateChaseHero", "WorldObject");
TypedObjectClass ChaseWall::sClass(int32_t(sizeof(ChaseWall)), &constructTypedObject<ChaseWall>, "TestChaseWall",
                                   "WorldObject");

class ChaseController final : public WCamControllerBase {
public:
    ~ChaseController() override { dropModes(); }
    const char* getModeName(const CamControllerMode* mode) const override
    {
        return mode == &chase ? "Chase" : mode == &free ? "Free" : nullptr;
    }
    CamControllerMode* findMode(const char* name) override
    {
        if (!name)
            return nullptr;
        if (compareNoCase(name, "Chase") == 0 || compareNoCase(name, "default") == 0)
            return &chase;
        return compareNoCase(name, "Free") == 0 ? &free : nullptr;
    }

    WChaseCam chase;
    NoRollFreeCamMode free;
};

class ChaseCameraMgr final : public CameraMgr {
public:
    std::unique_ptr<WCamControllerBase> createController() override { return std::make_unique<ChaseController>(); }
    ChaseController* controller() const { return static_cast<ChaseController*>(getController()); }
};

class ChaseCamLevelTest : public LevelWorld {
protected:
    void SetUp() override
    {
        LevelWorld::SetUp();
        addBook(kLevelId, levelBook([](Writer::Set& templates, Writer::Set& classInfo) {
            classInfo.addClassInfo("Hero", {"level"}, "TestChaseHero");
            classInfo.addClassInfo("Wall", {"level"}, "TestChaseWall");
            classInfo.addClassInfo("LateHero", {"level"}, "TestLateChaseHero");
            templates.addTemplate("Hero", "Hero1");
            templates.addTemplate("Wall", "Wall1");
        }));
        addBook(kLateLevelId, levelBook([](Writer::Set& templates, Writer::Set& classInfo) {
            classInfo.addClassInfo("LateHero", {"level"}, "TestLateChaseHero");
            templates.addTemplate("LateHero", "Hero1");
        }));
        mount();
    }

    // Frames of one world step each; the last step's first view record.
    const WorldViewRecord& frames(int count)
    {
        for (int i = 0; i < count; ++i)
            package.update(world.getStepTime());
        return package.stepInput().views[0];
    }

    ChaseCameraMgr gameCamera;
};

TEST_F(ChaseCamLevelTest, TheCameraFollowsBehindTheObjectAndAWallMovedInBetweenPullsItIn)
{
    ASSERT_TRUE(package.enterWorld(kLevelId));
    package.startPlay(true);
    ASSERT_NE(gameCamera.controller(), nullptr);
    WChaseCam& chase = gameCamera.controller()->chase;
    EXPECT_EQ(gameCamera.controller()->getCurrentMode(), &chase);
    const std::vector<ChaseHero*> heroes = objectsOf<ChaseHero>();
    const std::vector<ChaseWall*> walls = objectsOf<ChaseWall>();
    ASSERT_EQ(heroes.size(), 1u);
    ASSERT_EQ(walls.size(), 1u);
    // Back to the camera after another mode, it still follows port 0.
    gameCamera.setNearZ(0.1f);
    gameCamera.setCamMode("Free", 0.0f);
    gameCamera.setCamMode("Chase", 0.0f);
    EXPECT_EQ(chase.getObject(), heroes[0]);

    const WorldViewRecord& settled = frames(120);
    EXPECT_STREQ(settled.modeName, "Chase");
    EXPECT_FLOAT_EQ(settled.nearZ, 0.1f);
    EXPECT_FLOAT_EQ(chase.getDistance(), 4.92442894f);
    EXPECT_NEAR(settled.camera.row[3].x, 0.0f, 1e-4f);
    EXPECT_NEAR(settled.camera.row[3].y, -4.89431f, 1e-3f);
    EXPECT_NEAR(settled.camera.row[3].z, 2.04381204f, 1e-3f);
    EXPECT_NEAR(settled.camera.row[1].y, 0.993883729f, 1e-3f);
    EXPECT_NEAR(settled.camera.row[1].z, -0.11043144f, 1e-3f);

    // The wall comes down between the object and the camera.
    walls[0]->place(Point3(0.0f, -2.0f, 0.0f));
    frames(1);
    const float pulledIn = chase.getDistance();
    EXPECT_LT(pulledIn, 1.9f);
    EXPECT_GT(chase.getIdealPosition().y, -1.9f);
    float lastGap = 1e9f;
    for (int i = 0; i < 60; ++i) {
        const WorldViewRecord& record = frames(1);
        EXPECT_FLOAT_EQ(chase.getDistance(), pulledIn) << i;
        const float gap = record.camera.row[3].distFrom(chase.getIdealPosition());
        EXPECT_LE(gap, lastGap + 1e-6f) << i;
        lastGap = gap;
        EXPECT_GT(record.camera.row[3].y, -4.9f) << i;
    }
    EXPECT_LT(lastGap, 1e-3f);
    EXPECT_GT(package.stepInput().views[0].camera.row[3].y, -1.9f);

    // Gone again: the camera grows back to its line of sight.
    walls[0]->place(Point3(0.0f, -2.0f, 20.0f));
    frames(200);
    EXPECT_FLOAT_EQ(chase.getDistance(), 4.92442894f);
    EXPECT_NEAR(package.stepInput().views[0].camera.row[3].y, -4.89431f, 1e-3f);
}

// The camera is activated at the start of play before the level's objects exist; the player
// object, made the player while its level object is made or after every object of the level
// is, is followed from the first step on.
TEST_F(ChaseCamLevelTest, ThePlayerObjectSetDuringStartOfPlayIsFollowedFromTheFirstStep)
{
    for (const uint32_t level : {kLevelId, kLateLevelId}) {
        SCOPED_TRACE(level);
        ASSERT_TRUE(package.enterWorld(level));
        package.startPlay(true);
        ASSERT_NE(gameCamera.controller(), nullptr);
        WChaseCam& chase = gameCamera.controller()->chase;
        ASSERT_EQ(gameCamera.controller()->getCurrentMode(), &chase);
        WorldObject* hero = world.getPortObject(0) && world.getPortObject(0)->isKindOf(&WorldObject::sClass)
                                ? static_cast<WorldObject*>(world.getPortObject(0))
                                : nullptr;
        ASSERT_NE(hero, nullptr);
        // A near plane that keeps the camera's sphere clear of the wall far above.
        gameCamera.setNearZ(0.1f);

        // First step: placed behind the object at once, looking at its focus 1.5 above it.
        const WorldViewRecord& first = frames(1);
        EXPECT_EQ(chase.getObject(), hero);
        EXPECT_TRUE(chase.isInitialised());
        EXPECT_STREQ(first.modeName, "Chase");
        EXPECT_NEAR(first.camera.row[3].x, 0.0f, 1e-4f);
        EXPECT_NEAR(first.camera.row[3].y, -4.533f, 0.01f);
        EXPECT_NEAR(first.camera.row[3].z, 2.004f, 0.01f);
        EXPECT_NEAR(first.camera.row[1].y, 0.9939f, 1e-3f);

        // The object moves ahead: the camera comes along behind it.
        XForm3 moved = hero->getTransform();
        moved.row[3] = Point3(0.0f, 3.0f, 0.0f);
        hero->setTransform(moved);
        float lastY = first.camera.row[3].y;
        for (int i = 0; i < 5; ++i) {
            const float y = frames(1).camera.row[3].y;
            EXPECT_GT(y, lastY) << i;
            lastY = y;
        }
        const WorldViewRecord& settled = frames(120);
        EXPECT_NEAR(settled.camera.row[3].x, 0.0f, 1e-3f);
        EXPECT_NEAR(settled.camera.row[3].y, 3.0f - 4.89431f, 1e-2f);
        EXPECT_NEAR(settled.camera.row[3].z, 2.04381204f, 1e-2f);

        package.stopPlay();
        package.leaveWorld();
    }
}

} // namespace
} // namespace worldtest
