// The chase camera at 60 steps a second behind an object at the origin with the identity
// rotation, the near distance 0.1 in the world's view record and a view of aspect 0.75:
// placement, growth and smoothing, the sweeps that keep it out of walls, the player's
// sticks, auto-yaw, both pitch modes, timed turns, riding a parent, the pause, and the
// cases without an object to follow.
#include "Framework/PackageApp.h"
#include "World/CameraMgr.h"
#include "World/WChaseCam.h"
#include "World/WorldPackage.h"
#include "graphics/GrView.h"
#include "tests/graphics/CollisionTestSupport.h"
#include "CamTestModes.h"
#include "SpatialWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace worldtest {
namespace {

constexpr float kStep = 1.0f / 60.0f;
constexpr int kRightX = 2, kRightY = 3, kLeftX = 0;
constexpr int kPadLeft = 11;

class ChaseWorld final : public WorldBase {
public:
    void setStepTime(float seconds) { stepTime_ = seconds; }
    void setViewNear(float nearZ)
    {
        stepInput_.viewCount = 1;
        stepInput_.views[0].nearZ = nearZ;
    }
    void clearViews() { stepInput_.viewCount = 0; }
};

// Answers every sweep as clear and keeps the radii it was asked with.
class RadiusProbe : public WCollisionInfo {
public:
    explicit RadiusProbe(const XForm3* transform) : WCollisionInfo(transform) {}
    bool sweepSphereTest(const Point3&, const Point3&, float radius, float, float*, Point3*, Point3*, uint32_t*,
                         uint32_t, uint32_t, bool) override
    {
        radii.push_back(radius);
        return false;
    }
    std::vector<float> radii;
};

// Ground that answers every ray with its normal; sweeps pass through it.
class GroundInfo : public WCollisionInfo {
public:
    explicit GroundInfo(const XForm3* transform) : WCollisionInfo(transform) {}
    bool rayTest(const Point3&, const Point3&, float, float* outDistance, Point3* outNormal, uint32_t*, uint32_t,
                 uint32_t, bool) override
    {
        if (outDistance)
            *outDistance = 1.0f;
        if (outNormal)
            *outNormal = normal;
        return true;
    }
    bool sweepSphereTest(const Point3&, const Point3&, float, float, float*, Point3*, Point3*, uint32_t*, uint32_t,
                         uint32_t, bool) override
    {
        return false;
    }
    Point3 normal{0.0f, 0.0f, 1.0f};
};

::testing::AssertionResult near3(const Point3& p, float x, float y, float z, float tolerance = 2e-6f)
{
    if (std::fabs(p.x - x) <= tolerance && std::fabs(p.y - y) <= tolerance && std::fabs(p.z - z) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << p.x << ", " << p.y << ", " << p.z << ") is not (" << x << ", " << y
                                         << ", " << z << ")";
}

bool finite(const CamFrame& frame)
{
    for (const Point3& row : frame.transform.row)
        if (!std::isfinite(row.x) || !std::isfinite(row.y) || !std::isfinite(row.z))
            return false;
    return std::isfinite(frame.fieldOfView);
}

class ChaseCamTest : public PoolTest {
protected:
    void SetUp() override
    {
        PoolTest::SetUp();
        gSpatialDataMgr->clear();
        resetMirror();
        world.setStepTime(kStep);
        world.setViewNear(0.1f);
        view.setPerspective(0.7853982f, 0.1f, 1000.0f, 0.75f);
        hero = add(0);
        world.setPortObject(0, hero);
        cam.activate(&controller);
    }
    void TearDown() override
    {
        resetMirror();
        PoolTest::TearDown();
        gSpatialDataMgr->clear();
    }

    SpatialObj* add(uint32_t flags, const Point3& position = Point3())
    {
        auto* object = allocate<SpatialObj>();
        EXPECT_NE(object, nullptr);
        object->setFlagsWord(object->getFlags() | flags);
        object->place(position);
        world.addObject(object);
        return object;
    }
    // A box wall across the camera's line from y0 to y1.
    SpatialObj* boxWall(float y0, float y1, uint32_t flags = WOF_SCENE_COLLIDABLE)
    {
        SpatialObj* wall = add(flags);
        Bounds3 box;
        box.min.set(-5.0f, y0, -5.0f);
        box.max.set(5.0f, y1, 5.0f);
        wall->giveInfo<WCollisionInfo>()->setBox(box, true);
        return wall;
    }
    void removeObject(WorldObject* object)
    {
        world.removeObject(object);
        object->kill();
    }
    CamFrame update(float dt = kStep)
    {
        CamFrame frame;
        frame.setDefault();
        cam.update(dt, &controller, &view, frame);
        return frame;
    }
    void updates(int count)
    {
        for (int i = 0; i < count; ++i)
            update();
    }
    void moveHero(const Point3& by)
    {
        XForm3 t = hero->getTransform();
        t.row[3] = t.row[3] + by;
        hero->setTransform(t);
    }

    BruteForceSpatial bruteForce;
    ChaseWorld world;
    GrView view;
    CamController controller;
    WChaseCam cam;
    SpatialObj* hero = nullptr;
    std::unique_ptr<KDTree> tree;
};

TEST_F(ChaseCamTest, TheFieldsStartAtTheirDefaultsAndTheSettersStoreWhatScriptsGive)
{
    WChaseCam fresh;
    EXPECT_FLOAT_EQ(fresh.getDefDist(), 4.5f);
    EXPECT_FLOAT_EQ(fresh.getDefHeight(), 2.0f);
    EXPECT_FLOAT_EQ(fresh.getDefLookHeight(), 1.5f);
    EXPECT_FLOAT_EQ(fresh.getDefRadOffset(), 0.25f);
    const bool flags[] = {fresh.getEnableLStick(), fresh.getEnableRStick(), fresh.getEnableDPad(),
                          fresh.getEnableAutoYaw(), fresh.getStrafe(), fresh.getAlignObjYAxis(),
                          fresh.getCanRecenter(), fresh.getEnableCollision(), fresh.getRidePlatform(),
                          fresh.getInvertX(), fresh.getInvertY(), fresh.isRecomputeRequested(), fresh.isPitchHeld()};
    const bool expected[] = {false, true, false, true, false, false, true, true, true, false, false, false, false};
    for (size_t i = 0; i < std::size(flags); ++i)
        EXPECT_EQ(flags[i], expected[i]) << i;
    EXPECT_FLOAT_EQ(fresh.getFov(), 0.7853982f);
    EXPECT_FLOAT_EQ(fresh.getPitchUpperLimit(), 0.3926991f);
    EXPECT_FLOAT_EQ(fresh.getPitchLowerLimit(), -0.7853982f);
    EXPECT_FLOAT_EQ(fresh.getMaxUserYawVel(), 2.3561945f);
    EXPECT_FLOAT_EQ(fresh.getMaxUserPitchVel(), 0.7853982f);
    EXPECT_FLOAT_EQ(fresh.getMaxAutoYawVel(), 6.2831855f);
    EXPECT_EQ(fresh.getController(), 0);
    EXPECT_EQ(fresh.getPitchMode(), 0);
    EXPECT_FALSE(fresh.isInitialised());
    EXPECT_NEAR(fresh.getIdealUp().z, 1.0f, 0.0f);

    // The limits are given as the script's min and max, negated.
    fresh.setPitchMinMax(-0.3926991f, 0.7853982f);
    EXPECT_FLOAT_EQ(fresh.getPitchUpperLimit(), 0.3926991f);
    EXPECT_FLOAT_EQ(fresh.getPitchLowerLimit(), -0.7853982f);
    fresh.setFovDeg(60.0f);
    EXPECT_FLOAT_EQ(fresh.getFov(), 1.0471975f);

    // The three defaults ask for a recompute only when they change.
    const struct {
        void (*set)(WChaseCam&, float);
        float value;
    } defaults[] = {
        {[](WChaseCam& c, float v) { c.setDefDist(v); }, 4.5f},
        {[](WChaseCam& c, float v) { c.setDefHeight(v); }, 2.0f},
        {[](WChaseCam& c, float v) { c.setDefLookHeight(v); }, 1.5f},
    };
    for (const auto& d : defaults) {
        WChaseCam c;
        d.set(c, d.value);
        EXPECT_FALSE(c.isRecomputeRequested()) << d.value;
        d.set(c, d.value + 1.0f);
        EXPECT_TRUE(c.isRecomputeRequested()) << d.value;
    }
    fresh.setDefRadOffset(1.0f);
    EXPECT_FALSE(fresh.isRecomputeRequested());

    // The game's tuning hook sets its flag and nothing else.
    EXPECT_FALSE(fresh.getGameTuning());
    fresh.configure(nullptr);
    EXPECT_TRUE(fresh.getGameTuning());
}

TEST_F(ChaseCamTest, TheSmoothingFactorFollowsTheStepLength)
{
    cam.resetSmoothFactor();
    EXPECT_FLOAT_EQ(cam.getSmoothFactor(), 0.793700516f);
    world.setStepTime(1.0f / 50.0f);
    cam.resetSmoothFactor();
    EXPECT_FLOAT_EQ(cam.getSmoothFactor(), 0.757858276f);
    // A factor per sixtieth: 0.5 a sixtieth is 0.5^1.2 a fiftieth.
    cam.setSmoothFactor(0.5f);
    EXPECT_FLOAT_EQ(cam.getSmoothFactor(), 0.435275282f);
    world.setStepTime(kStep);
    cam.setSmoothFactor(0.5f);
    EXPECT_FLOAT_EQ(cam.getSmoothFactor(), 0.5f);
}

TEST_F(ChaseCamTest, ActivationPlacesTheCameraBehindAndItGrowsToTheLineOfSight)
{
    // The activation's placement, seen through an update of no time.
    EXPECT_EQ(cam.getObject(), hero);
    CamFrame frame = update(0.0f);
    EXPECT_FLOAT_EQ(cam.getDefPitch(), -0.110657223f);
    EXPECT_FLOAT_EQ(cam.getDefLineOfSight(), 4.92442894f);
    EXPECT_FLOAT_EQ(cam.getDistance(), 4.52769279f);
    EXPECT_FLOAT_EQ(cam.getYaw(), -1.57079637f);
    EXPECT_TRUE(near3(cam.getIdealPosition(), 0.0f, -4.5f, 2.0f));

    // The first update grows the distance by 2 units a second, unsmoothed.
    cam.activate(&controller);
    frame = update();
    EXPECT_FLOAT_EQ(cam.getDistance(), 4.5610261f);
    EXPECT_TRUE(near3(cam.getIdealPosition(), 0.0f, -4.53312969f, 2.00368071f));
    EXPECT_TRUE(near3(frame.transform.row[1], 0.0f, 0.993883729f, -0.11043144f));
    EXPECT_TRUE(near3(frame.transform.row[3], 0.0f, -4.53312969f, 2.00368071f));
    EXPECT_TRUE(near3(frame.transform.row[0], 1.0f, 0.0f, 0.0f));
    EXPECT_FLOAT_EQ(frame.fieldOfView, 0.7853982f);
    EXPECT_TRUE(cam.isInitialised());

    updates(10);
    EXPECT_LT(cam.getDistance(), 4.92442894f);
    frame = update();
    EXPECT_FLOAT_EQ(cam.getDistance(), 4.92442894f);
    EXPECT_TRUE(near3(cam.getIdealPosition(), 0.0f, -4.89431f, 2.04381204f));
    EXPECT_NEAR(frame.transform.row[3].y, -4.77946091f, 2e-6f);
    EXPECT_NEAR(cam.getSmoothedPose().position.y, -4.77946091f, 2e-6f);

    // The smoothed pose converges on the ideal one.
    updates(100);
    EXPECT_TRUE(near3(cam.getSmoothedPose().position, 0.0f, -4.89431f, 2.04381204f, 1e-5f));
}

TEST_F(ChaseCamTest, TheSweepRadiusReachesTheNearPlanesCornersOfTheLastViewRecord)
{
    SpatialObj* probe = add(WOF_SCENE_COLLIDABLE, Point3(50.0f, 0.0f, 0.0f));
    RadiusProbe* info = probe->giveInfo<RadiusProbe>();
    update();
    ASSERT_EQ(info->radii.size(), 1u);
    EXPECT_FLOAT_EQ(info->radii[0], 0.182272613f);
    // Once smoothing, the near plane's centre is swept too.
    update();
    ASSERT_EQ(info->radii.size(), 3u);
    EXPECT_FLOAT_EQ(info->radii[1], 0.182272613f);
    EXPECT_FLOAT_EQ(info->radii[2], 0.0700355992f);

    // Before the world heard of any view the camera manager's near counts.
    world.clearViews();
    CameraMgr manager;
    manager.setNearZ(10.0f);
    update();
    EXPECT_FLOAT_EQ(info->radii[3], 18.2272606f);
    // Collision off: no sweep at all.
    cam.setEnableCollision(false);
    const size_t asked = info->radii.size();
    updates(3);
    EXPECT_EQ(info->radii.size(), asked);
}

TEST_F(ChaseCamTest, AWallPullsTheCameraInAndItGrowsBackOnceTheWallIsGone)
{
    updates(20);
    SpatialObj* wall = boxWall(-2.1f, -1.9f);
    for (int i = 0; i < 5; ++i) {
        update();
        EXPECT_FLOAT_EQ(cam.getDistance(), 1.72829819f) << i;
        EXPECT_TRUE(near3(cam.getIdealPosition(), 0.0f, -1.71772742f, 1.6908586f)) << i;
    }
    removeObject(wall);
    int steps = 0;
    while (cam.getDistance() < 4.92442894f && steps < 200) {
        update();
        ++steps;
    }
    EXPECT_EQ(steps, 96);

    // Walls the camera ignores: a box it is told to ignore, and a mesh of surface 0x40.
    SpatialObj* ignored = boxWall(-2.1f, -1.9f, WOF_SCENE_COLLIDABLE | WOF_CAMERA_IGNORE);
    updates(3);
    EXPECT_FLOAT_EQ(cam.getDistance(), 4.92442894f);
    removeObject(ignored);

    for (const uint32_t surface : {0x40u, 0x1u}) {
        testsupport::CollisionMeshInput mesh;
        for (auto p : {std::array<float, 3>{-5, -2, -5}, {5, -2, -5}, {5, -2, 5}, {-5, -2, 5}})
            mesh.vertices.push_back({p, {0, 1, 0}});
        mesh.triangles = {{{0, 1, 2}, 0}, {{0, 2, 3}, 0}};
        mesh.materialFlags = {surface};
        tree = collisiontest::loadTree(testsupport::writeKDTreeImage(testsupport::buildKDTree(mesh)));
        ASSERT_NE(tree, nullptr);
        SpatialObj* meshWall = add(WOF_SCENE_COLLIDABLE);
        meshWall->giveInfo<WCollisionInfo>()->setMesh(tree.get(), true);
        updates(2);
        if (surface == 0x40u)
            EXPECT_FLOAT_EQ(cam.getDistance(), 4.92442894f);
        else
            EXPECT_NEAR(cam.getDistance(), 1.8289134f, 1e-5f);
        removeObject(meshWall);
        tree.reset();
        updates(200);
    }
}

// A turn in one step to the object's right side: the smoothed camera cuts the corner, and a
// small block on the path of its near plane's centre (placed from a twin camera's move) is
// crossed, while the lines from the focus to the new pose and to the ideal one are clear.
TEST_F(ChaseCamTest, ANearPlaneCrossingAThinWallSnapsThePoseToTheIdealPosition)
{
    WChaseCam twin;
    twin.activate(&controller);
    CamFrame frame;
    for (int i = 0; i < 60; ++i) {
        update();
        twin.update(kStep, &controller, &view, frame);
    }
    const QuatXForm before = cam.getSmoothedPose();
    twin.reorient(0.0f, Point3(1.0f, 0.0f, 0.0f));
    twin.update(kStep, &controller, &view, frame);
    const QuatXForm after = twin.getSmoothedPose();
    EXPECT_GT(twin.getIdealPosition().distFrom(after.position), 1.0f);
    Point3 oldForward, newForward;
    before.rotation.getAxis(1, oldForward);
    after.rotation.getAxis(1, newForward);
    const Point3 a = before.position + oldForward * 0.1f;
    const Point3 b = after.position + newForward * 0.1f;
    const Point3 middle = (a + b) * 0.5f;

    SpatialObj* block = add(WOF_SCENE_COLLIDABLE);
    Bounds3 box;
    box.min = middle - Point3(0.03f, 0.03f, 0.03f);
    box.max = middle + Point3(0.03f, 0.03f, 0.03f);
    block->giveInfo<WCollisionInfo>()->setBox(box, true);
    cam.reorient(0.0f, Point3(1.0f, 0.0f, 0.0f));
    frame = update();
    EXPECT_TRUE(near3(frame.transform.row[3], cam.getIdealPosition().x, cam.getIdealPosition().y,
                      cam.getIdealPosition().z, 0.0f));
    EXPECT_TRUE(near3(cam.getIdealPosition(), twin.getIdealPosition().x, twin.getIdealPosition().y,
                      twin.getIdealPosition().z, 1e-6f));
    // The orientation stays the smoothed one.
    EXPECT_NEAR(std::fabs(cam.getSmoothedPose().rotation.dot(after.rotation)), 1.0f, 1e-6f);
    removeObject(block);
}

TEST_F(ChaseCamTest, ASmoothingFactorOfZeroGivesTheRowsAtTheIdealPositionAndKeepsThePose)
{
    updates(3);
    const QuatXForm kept = cam.getSmoothedPose();
    cam.setSmoothFactor(0.0f);
    const CamFrame frame = update();
    EXPECT_TRUE(near3(frame.transform.row[3], cam.getIdealPosition().x, cam.getIdealPosition().y,
                      cam.getIdealPosition().z, 0.0f));
    EXPECT_TRUE(near3(frame.transform.row[1], 0.0f, 0.993883729f, -0.11043144f, 1e-4f));
    EXPECT_EQ(cam.getSmoothedPose().position.y, kept.position.y);
    EXPECT_EQ(cam.getSmoothedPose().rotation.w, kept.rotation.w);
}

TEST_F(ChaseCamTest, TheSticksTurnTheCameraAsEnabledAndInverted)
{
    struct Case {
        const char* name;
        int code;        // control code held for one update
        bool button;
        float value;
        void (*setup)(WChaseCam&);
        float yawChange;
        float pitchChange;
    };
    const float yawStep = 0.0392699093f, pitchStep = 0.0130899707f;
    const Case cases[] = {
        {"right stick X", kRightX, false, 1.0f, [](WChaseCam&) {}, -yawStep, 0.0f},
        {"right stick Y", kRightY, false, 1.0f, [](WChaseCam&) {}, 0.0f, -pitchStep},
        {"inverted X", kRightX, false, 1.0f, [](WChaseCam& c) { c.setInvertX(true); }, yawStep, 0.0f},
        {"inverted Y", kRightY, false, 1.0f, [](WChaseCam& c) { c.setInvertY(true); }, 0.0f, pitchStep},
        {"right stick off", kRightX, false, 1.0f, [](WChaseCam& c) { c.setEnableRStick(false); }, 0.0f, 0.0f},
        {"left stick off", kLeftX, false, 1.0f, [](WChaseCam&) {}, 0.0f, 0.0f},
        {"left stick on", kLeftX, false, 1.0f, [](WChaseCam& c) { c.setEnableLStick(true); }, -yawStep, 0.0f},
        {"d-pad off", kPadLeft, true, 1.0f, [](WChaseCam&) {}, 0.0f, 0.0f},
        {"d-pad on", kPadLeft, true, 1.0f, [](WChaseCam& c) { c.setEnableDPad(true); }, yawStep, 0.0f},
        {"strafe", kRightX, false, 1.0f, [](WChaseCam& c) { c.setStrafe(true); }, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        WChaseCam fresh;
        fresh.activate(&controller);
        c.setup(fresh);
        CamFrame frame;
        for (int i = 0; i < 30; ++i)
            fresh.update(kStep, &controller, &view, frame);
        const float yaw = fresh.getYaw(), pitch = fresh.getPitch();
        if (c.button)
            setPadButton(0, c.code, true);
        else
            setPadAnalog(0, c.code, c.value);
        fresh.update(kStep, &controller, &view, frame);
        resetMirror();
        EXPECT_NEAR(fresh.getYaw() - yaw, c.yawChange, 1e-6f) << c.name;
        EXPECT_NEAR(fresh.getPitch() - pitch, c.pitchChange, 1e-6f) << c.name;
        if (c.pitchChange != 0.0f) {
            EXPECT_NEAR(fresh.getUserPitchOffset(), c.pitchChange, 1e-6f) << c.name;
        }
    }

    // Held, the pitch stops at the lower limit, and the user's offset with it.
    updates(30);
    setPadAnalog(0, kRightY, 1.0f);
    updates(100);
    EXPECT_FLOAT_EQ(cam.getPitch(), -0.7853982f);
    EXPECT_FLOAT_EQ(cam.getUserPitchOffset(), -0.7853982f);
    EXPECT_NEAR(cam.getPitchHoldLeft(), 0.75f - kStep, 1e-6f);
}

// Each case: two cameras settled behind the object at rest, one without auto-yaw, then
// the case's set-up and one step with the object moving +0.1 along X (the camera's right).
TEST_F(ChaseCamTest, AutoYawSwingsWithTheSidewaysMovementUnlessTheUserTurnedOrThePlatformCarries)
{
    const float swing = -0.0104719764f;
    const struct {
        const char* name;
        int heldFor;     // updates with the right stick at 0.5, then released
        int waitAfter;   // updates after the release
        bool platform;
        float expected;  // of the yaw with auto-yaw less the yaw without
    } cases[] = {
        {"free", 0, 0, false, swing},
        {"just turned", 1, 20, false, 0.0f},
        {"hold run out", 1, 50, false, swing},
        {"on a platform", 0, 0, true, 0.0f},
    };
    for (const auto& c : cases) {
        XForm3 origin;
        origin.setIdentity();
        hero->setTransform(origin);
        SpatialObj* platform = add(0);
        if (c.platform)
            platform->addChild(hero);
        WChaseCam swinging, still;
        still.setEnableAutoYaw(false);
        CamFrame frame;
        auto both = [&] {
            swinging.update(kStep, &controller, &view, frame);
            still.update(kStep, &controller, &view, frame);
        };
        swinging.activate(&controller);
        still.activate(&controller);
        for (int i = 0; i < 60; ++i)
            both();
        if (c.heldFor)
            setPadAnalog(0, kRightX, 0.5f);
        for (int i = 0; i < c.heldFor; ++i)
            both();
        resetMirror();
        for (int i = 0; i < c.waitAfter; ++i)
            both();
        ASSERT_EQ(swinging.getYaw(), still.getYaw()) << c.name;
        if (c.platform) {
            XForm3 t = platform->getTransform();
            t.row[3].x += 0.1f;
            platform->setTransform(t);
        }
        moveHero(Point3(0.1f, 0.0f, 0.0f));
        both();
        // After the turn the camera's right axis is off X by the 0.02 rad the stick turned.
        EXPECT_NEAR(swinging.getYaw() - still.getYaw(), c.expected, 3e-6f) << c.name;
        if (c.platform)
            platform->removeChild(hero);
        removeObject(platform);
    }
}

TEST_F(ChaseCamTest, GroundSlopePitchesTheSameWayUphillAndDownhill)
{
    const Point3 normals[] = {Point3(0.0f, -0.34202f, 0.93969f), Point3(0.0f, 0.34202f, 0.93969f)};
    for (const Point3& normal : normals) {
        SpatialObj* ground = add(WOF_SCENE_COLLIDABLE);
        ground->giveInfo<GroundInfo>()->normal = normal;
        cam.setPitchMode(WChaseCam::kPitchGroundSlope);
        cam.activate(&controller);
        update();
        EXPECT_FLOAT_EQ(cam.getPitch(), -0.110657223f) << normal.y;
        const float expected[] = {-0.14207314f, -0.170696542f, -0.193595275f};
        for (float pitch : expected) {
            update();
            EXPECT_NEAR(cam.getPitch(), pitch, 2e-6f) << normal.y;
        }
        updates(200);
        EXPECT_NEAR(cam.getPitch(), -0.285190165f, 1e-5f) << normal.y;
        removeObject(ground);
    }
}

// Level ground, and (the open case) no ground at all below the focus, lead the pitch back to
// its default at the level rate, but not while the user's pitch hold runs.
TEST_F(ChaseCamTest, LevelGroundOrNoGroundLeadsThePitchBackAtTheLevelRate)
{
    SpatialObj* ground = add(WOF_SCENE_COLLIDABLE);
    ground->giveInfo<GroundInfo>();
    cam.setPitchMode(WChaseCam::kPitchGroundSlope);
    for (const bool withGround : {true, false}) {
        if (!withGround)
            removeObject(ground);
        updates(3);
        // Pitched down to the lower limit by a turn, which leaves no user offset.
        cam.reorient(0.0f, Point3(0.0f, -1.0f, 1.0f));
        update();
        ASSERT_FLOAT_EQ(cam.getPitch(), -0.7853982f);
        update();
        EXPECT_NEAR(cam.getPitch() + 0.7853982f, 0.2f * 0.209439531f, 1e-6f) << withGround;
        updates(300);
        EXPECT_NEAR(cam.getPitch(), -0.110657223f, 1e-5f) << withGround;
    }

    // The user's hold stops it.
    setPadAnalog(0, kRightY, 1.0f);
    update();
    resetMirror();
    const float held = cam.getPitch();
    for (int i = 0; i < 40; ++i) {
        update();
        EXPECT_EQ(cam.getPitch(), held) << i;
    }
    // Once the hold ran out the user's offset keeps the pitch while the object stands, and
    // it leads back as the object moves.
    updates(100);
    EXPECT_EQ(cam.getPitch(), held);
    for (int i = 0; i < 30; ++i) {
        moveHero(Point3(0.0f, 0.05f, 0.0f));
        update();
    }
    EXPECT_GT(cam.getPitch(), held + 0.005f);
}

TEST_F(ChaseCamTest, AFallingFocusKeepsTheCameraAboveIt)
{
    cam.setPitchMode(WChaseCam::kPitchFallingFocus);
    updates(12);
    ASSERT_TRUE(near3(cam.getIdealPosition(), 0.0f, -4.89431f, 2.04381204f));
    setPadAnalog(0, kRightY, 0.2f);
    moveHero(Point3(0.0f, 0.0f, -0.5f));
    update();
    resetMirror();
    EXPECT_NEAR(cam.getPitch(), -0.210122496f, 2e-6f);
    EXPECT_EQ(cam.getUserPitchOffset(), 0.0f);
    // Standing, the pitch leads back only as the focus moves over the ground.
    const float pitch = cam.getPitch();
    updates(5);
    EXPECT_FLOAT_EQ(cam.getPitch(), pitch);
    moveHero(Point3(0.5f, 0.0f, 0.0f));
    update();
    EXPECT_GT(cam.getPitch(), pitch);
}

TEST_F(ChaseCamTest, TimedTurnsEaseTheShorterWayAndEndOnTheirTarget)
{
    updates(5);
    // Turned away by the stick, then recentered behind the object in one update.
    setPadAnalog(0, kRightX, 1.0f);
    updates(10);
    resetMirror();
    ASSERT_GT(std::fabs(cam.getYaw() + 1.5707964f), 0.3f);
    cam.recenter(0.0f, false);
    EXPECT_NEAR(cam.getRecenterTotalTime(), 0.0156666674f, 1e-6f);
    update();
    EXPECT_EQ(cam.getRecenterTimeLeft(), 0.0f);
    EXPECT_FLOAT_EQ(cam.getYaw(), -1.57079637f);
    EXPECT_FLOAT_EQ(cam.getPitch(), -0.110657223f);

    // From yaw 3 to -3 in 1 s: through pi, not through 0.
    cam.reorient(0.0f, Point3(std::cos(3.0f), std::sin(3.0f), 0.0f));
    update();
    ASSERT_NEAR(cam.getYaw(), 3.0f, 1e-6f);
    cam.reorient(1.0f, Point3(std::cos(-3.0f), std::sin(-3.0f), 0.0f));
    for (int i = 1; i <= 60; ++i) {
        update();
        EXPECT_GE(cam.getYaw(), 3.0f - 1e-5f) << i;
        EXPECT_LE(cam.getYaw(), 3.2831855f + 1e-5f) << i;
        if (i == 30) {
            EXPECT_NEAR(cam.getYaw(), 3.1415925f, 2e-5f);
        }
    }
    while (cam.getRecenterTimeLeft() > 0.0f)
        update();
    EXPECT_NEAR(cam.getYaw(), 3.2831855f, 1e-5f);
    update();
    EXPECT_NEAR(cam.getYaw(), -3.0f, 1e-5f);

    // A yaw pushed past 2 pi comes back by one step of 2 pi.
    cam.setStrafe(true);
    cam.reorientDelta(0.0f, 20.0f);
    update();
    EXPECT_NEAR(cam.getYaw(), -3.0f + 20.0f - 6.2831855f, 1e-5f);
    cam.setStrafe(false);

    // Turns refused: recentering off.
    cam.setCanRecenter(false);
    cam.reorientDelta(1.0f, 1.0f);
    EXPECT_EQ(cam.getRecenterTimeLeft(), 0.0f);
}

TEST_F(ChaseCamTest, ReorientPitchesAnyUpwardDirectionThatIsNotSteepToTheLowerLimit)
{
    const struct {
        Point3 direction;
        float pitch;
    } cases[] = {
        {Point3(0.0f, -1.0f, 0.0005f), -0.110657223f},  // level: the default pitch
        {Point3(0.0f, -1.0f, 0.2f), -0.7853982f},       // -atan2(1, 0.2), clamped
        {Point3(0.0f, -0.1f, 1.0f), -0.0996687f},       // steep: -atan2(0.1, 1)
        {Point3(0.0f, -1.0f, -1.0f), -0.7853982f},      // -atan2(1, -1) = -3pi/4, clamped
    };
    for (const auto& c : cases) {
        updates(2);
        cam.reorient(0.0f, c.direction);
        update();
        EXPECT_NEAR(cam.getPitch(), c.pitch, 1e-6f) << c.direction.z;
        EXPECT_NEAR(cam.getYaw(), -1.5707964f, 1e-6f) << c.direction.z;
    }
}

TEST_F(ChaseCamTest, ATargetOrTheObjectsAxisSetsTheYaw)
{
    SpatialObj* target = add(0, Point3(10.0f, 0.0f, 0.0f));
    cam.setTarget(target);
    updates(2);
    EXPECT_FLOAT_EQ(cam.getYaw(), 3.14159274f);
    EXPECT_LT(cam.getIdealPosition().x, -4.0f);
    // Turns are refused while the target lives.
    cam.recenter(1.0f, true);
    cam.reorientDelta(1.0f, 1.0f);
    EXPECT_EQ(cam.getRecenterTimeLeft(), 0.0f);
    cam.clearTarget();

    // Facing +X with the align flag: the camera at -X.
    XForm3 t;
    t.setIdentity();
    t.row[0].set(0.0f, -1.0f, 0.0f);
    t.row[1].set(1.0f, 0.0f, 0.0f);
    hero->setTransform(t);
    cam.setAlignObjYAxis(true);
    updates(2);
    EXPECT_FLOAT_EQ(std::fabs(cam.getYaw()), 3.14159274f);
    EXPECT_LT(cam.getIdealPosition().x, -4.0f);
    EXPECT_NEAR(cam.getIdealPosition().y, 0.0f, 1e-5f);
}

TEST_F(ChaseCamTest, AParentCarriesTheCameraButAStaticMeshDoesNot)
{
    for (const bool staticMesh : {false, true}) {
        SpatialObj* parent = add(staticMesh ? uint32_t(WOF_STATIC_GEOMETRY) : 0u);
        parent->addChild(hero);
        cam.activate(&controller);
        updates(20);
        EXPECT_EQ(cam.getPlatform(), staticMesh ? nullptr : parent);
        for (int i = 0; i < 5; ++i) {
            const Point3 before = cam.getIdealPosition();
            XForm3 t = parent->getTransform();
            t.row[3].x += 0.1f;
            parent->setTransform(t);
            moveHero(Point3(0.1f, 0.0f, 0.0f));
            update();
            const Point3 moved = cam.getIdealPosition() - before;
            if (!staticMesh) {
                EXPECT_NEAR(moved.x, 0.1f, 1e-5f) << i;
                EXPECT_NEAR(moved.y, 0.0f, 1e-5f) << i;
            } else {
                EXPECT_GT(std::fabs(moved.y), 1e-4f) << i;
            }
        }
        parent->removeChild(hero);
        removeObject(parent);
    }
}

TEST_F(ChaseCamTest, PausedTheCameraKeepsItsPoseWhileTheObjectMoves)
{
    WorldPackage package;
    PackageApp app;
    updates(20);
    for (const bool byScript : {false, true}) {
        if (byScript)
            package.setScriptPause(true);
        else
            app.appFlags |= PackageApp::kPausedFlag;
        const QuatXForm pose = cam.getSmoothedPose();
        for (int i = 0; i < 10; ++i) {
            moveHero(Point3(0.3f, 0.2f, 0.1f));
            const CamFrame frame = update();
            EXPECT_EQ(frame.transform.row[3].x, pose.position.x);
            EXPECT_EQ(frame.transform.row[3].y, pose.position.y);
        }
        package.setScriptPause(false);
        app.appFlags &= ~PackageApp::kPausedFlag;
        update();
        EXPECT_NE(cam.getSmoothedPose().position.x, pose.position.x);
    }
}

TEST_F(ChaseCamTest, WithoutAnObjectToFollowNothingChangesAndNothingBreaks)
{
    // No port object: the controller's camera stays.
    world.setPortObject(0, nullptr);
    WChaseCam lone;
    lone.activate(&controller);
    EXPECT_EQ(lone.getObject(), nullptr);
    CamFrame frame;
    frame.clear();
    lone.update(kStep, &controller, &view, frame);
    EXPECT_TRUE(finite(frame));
    EXPECT_FALSE(lone.isInitialised());
    EXPECT_EQ(frame.transform.row[3].x, controller.getCameraFrame().transform.row[3].x);

    // The object freed after the camera settled: the last pose is repeated.
    updates(10);
    const QuatXForm pose = cam.getSmoothedPose();
    const float distance = cam.getDistance();
    removeObject(hero);
    for (int i = 0; i < 3; ++i) {
        frame = update();
        EXPECT_TRUE(finite(frame));
        EXPECT_EQ(frame.transform.row[3].y, pose.position.y);
    }
    EXPECT_EQ(cam.getDistance(), distance);
    EXPECT_EQ(cam.getObject(), nullptr);
    cam.recenter(0.0f, true);
    update();

    // A data object at the port is not followed.
    TDataObject* data = allocate<TDataObject>();
    world.setPortObject(0, data);
    WChaseCam onData;
    onData.activate(&controller);
    EXPECT_EQ(onData.getObject(), nullptr);
    onData.update(kStep, &controller, &view, frame);
    EXPECT_TRUE(finite(frame));

    // Port 5: followed, but the mirror has no such pad.
    SpatialObj* other = add(0);
    world.setPortObject(5, other);
    WChaseCam five;
    five.setController(5);
    five.activate(&controller);
    EXPECT_EQ(five.getObject(), other);
    five.update(kStep, &controller, &view, frame);
    const float yaw = five.getYaw();
    for (int port = 0; port < 4; ++port)
        setPadAnalog(port, kRightX, 1.0f);
    five.update(kStep, &controller, &view, frame);
    EXPECT_FLOAT_EQ(five.getYaw(), yaw);
    resetMirror();

    // No world: step length 0, the turn ends at once.
    world.setStepTime(0.0f);
    five.resetSmoothFactor();
    EXPECT_EQ(five.getSmoothFactor(), 1.0f);
    five.reorientDelta(0.0f, 1.0f);
    EXPECT_EQ(five.getRecenterTimeLeft(), 0.0f);
    EXPECT_FLOAT_EQ(five.getYaw(), yaw + 1.0f);
    five.update(0.0f, &controller, &view, frame);
    EXPECT_TRUE(finite(frame));
    EXPECT_TRUE(std::isfinite(five.getYaw()) && std::isfinite(five.getPitch()));
}

TEST_F(ChaseCamTest, TargetAndPlatformKeptPastThePoolAreStaleAndDeactivateDropsOnlyTheObject)
{
    SpatialObj* parent = add(0);
    parent->addChild(hero);
    SpatialObj* target = add(0, Point3(10.0f, 0.0f, 0.0f));
    cam.setTarget(target);
    updates(2);
    ASSERT_EQ(cam.getPlatform(), parent);
    cam.deactivate();
    EXPECT_EQ(cam.getObject(), nullptr);
    EXPECT_EQ(cam.getTarget(), target);
    EXPECT_EQ(cam.getPlatform(), parent);

    // The next start of play builds the pool again.
    world.unload();
    ASSERT_TRUE(gTypedObjectPool.init(nullptr));
    EXPECT_EQ(cam.getTarget(), nullptr);
    EXPECT_EQ(cam.getPlatform(), nullptr);
    hero = add(0);
    world.setPortObject(0, hero);
    cam.activate(&controller);
    EXPECT_EQ(cam.getObject(), hero);
    const CamFrame frame = update();
    EXPECT_TRUE(finite(frame));
    EXPECT_FLOAT_EQ(cam.getYaw(), -1.57079637f);
}

} // namespace
} // namespace worldtest
