// The flashlight camera with the hero at the origin, updates of 1/30 s, the near distance
// 0.1 in the world's view record and a view of aspect 0.75: where the blend starts and how
// long it runs, the pitch and its refusal, the hero's turn and the throw camera's heading
// limit, the distance relaxation, the sweep radii and hits, the pause, and a freed hero.
#include "GameCameraFixture.h"

#include "Framework/PackageApp.h"
#include "World/TypedObjectPool.h"
#include "game/FlashlightCamMode.h"
#include "game/QVCommonState.h"
#include "graphics/GrView.h"

#include <cmath>

namespace gametest {
namespace {

constexpr int kRightX = 2;
constexpr int kRightY = 3;

::testing::AssertionResult near3(const Point3& p, float x, float y, float z, float tolerance = 2e-5f)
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

class FlashlightCamModeTest : public GameCameraTest {
protected:
    void SetUp() override
    {
        GameCameraTest::SetUp();
        camera.init();
        world.setView(0.1f, 0.7853982f);
        camera.getView()->setPerspective(0.7853982f, 0.1f, 4000.0f, 0.75f);
    }
    void viewAt(float x, float y, float z)
    {
        XForm3 at;
        at.setIdentity();
        at.row[3].set(x, y, z);
        placeViewCamera(at);
    }
    CamFrame update(FlashlightCamMode& mode = gFlashlightCamMode)
    {
        CamFrame out;
        out.clear();
        mode.update(kCamStep, controller(), camera.getView(), out);
        return out;
    }
    void updates(int count, FlashlightCamMode& mode = gFlashlightCamMode)
    {
        for (int i = 0; i < count; ++i)
            update(mode);
    }
    void faceHero(float heading)
    {
        XForm3 t;
        t.setIdentity();
        t.setRotationZ(heading - 1.5707963f);
        t.row[3] = hero->getPosition();
        hero->setTransform(t);
    }
    float heading() const { return hero->getTransform().getYAxisAngle(); }
};

TEST_F(FlashlightCamModeTest, ACameraInFrontOfTheHeroStartsTheBlendBesideHim)
{
    viewAt(0.0f, 5.0f, 2.0f);
    gFlashlightCamMode.activate(controller());
    EXPECT_TRUE(gFlashlightCamMode.blending);
    EXPECT_FALSE(gFlashlightCamMode.hasPrevious);
    const XForm3& start = gFlashlightCamMode.blendStart;
    EXPECT_TRUE(near3(start.row[3], -4.4000001f, -1.5f, 1.75f));
    EXPECT_TRUE(near3(start.row[1], 0.885821283f, 0.301984519f, -0.352315277f));
    // Level X and an up row completing the basis.
    EXPECT_NEAR(start.row[0].z, 0.0f, 1e-6f);
    EXPECT_GT(start.row[2].z, 0.0f);

    // In front and to his right: the other side.
    viewAt(1.0f, 5.0f, 2.0f);
    gFlashlightCamMode.activate(controller());
    EXPECT_TRUE(near3(gFlashlightCamMode.blendStart.row[3], 5.6f, -1.5f, 1.75f));

    // From behind the blend starts at the pivot.
    viewAt(0.0f, -5.0f, 2.0f);
    gFlashlightCamMode.activate(controller());
    EXPECT_TRUE(near3(gFlashlightCamMode.blendStart.row[3], 0.6f, -1.5f, 1.75f));
    EXPECT_TRUE(gFlashlightCamMode.blendStart.isIdentity());
}

TEST_F(FlashlightCamModeTest, TheBlendEndsOnUpdate29AtThePivot)
{
    viewAt(0.0f, 5.0f, 2.0f);
    camera.setCamMode("Flashlight", 0.0f);
    ASSERT_EQ(controller()->getCurrentMode(), &gFlashlightCamMode);
    for (int i = 1; i <= 28; ++i) {
        step();
        ASSERT_TRUE(gFlashlightCamMode.blending) << i;
    }
    step();
    EXPECT_FALSE(gFlashlightCamMode.blending);
    // The last blend step runs at t = 28 / 30 / 0.95, so the camera settles a little
    // short of its offset, towards where the blend started.
    for (int i = 0; i < 30; ++i)
        step();
    const CamFrame& frame = controller()->getCameraFrame();
    EXPECT_TRUE(near3(frame.transform.row[3], 0.6f, -1.5f, 1.75f, 0.1f));
    EXPECT_LT(frame.transform.row[3].x, 0.6f);
    EXPECT_GT(frame.transform.row[1].y, 0.99f);
}

TEST_F(FlashlightCamModeTest, APitchStepBeyondTheMinimumCosineIsRefusedWhole)
{
    FlashlightCamMode& mode = gFlashlightCamMode;
    mode.local = mode.offset;
    mode.applyPitch(0.025f);
    EXPECT_TRUE(near3(mode.local.row[3], 0.6f, -1.45000517f, 1.79999483f, 1e-6f));
    for (int i = 2; i <= 22; ++i)
        mode.applyPitch(0.025f);
    const XForm3 kept = mode.local;
    EXPECT_NEAR(kept.row[2].z, 0.852523863f, 2e-6f);
    mode.applyPitch(0.025f);
    for (int row = 0; row < 4; ++row)
        EXPECT_TRUE(near3(mode.local.row[row], kept.row[row].x, kept.row[row].y, kept.row[row].z, 0.0f)) << row;
    // Above the maximum cosine (pitching back past level) and a NaN are refused too.
    mode.local = mode.offset;
    mode.maxPitchCosine = 0.99f;
    mode.applyPitch(0.025f);
    EXPECT_TRUE(near3(mode.local.row[3], 0.6f, -1.5f, 1.75f, 0.0f));
    mode.maxPitchCosine = 1.0f;
    mode.applyPitch(std::nanf(""));
    EXPECT_TRUE(near3(mode.local.row[3], 0.6f, -1.5f, 1.75f, 0.0f));
}

TEST_F(FlashlightCamModeTest, TheRightStickTurnsTheHeroAndTheThrowCameraRefusesTurnsPastItsLimit)
{
    gFlashlightCamMode.activate(controller());
    setPad(kRightX, 1.0f);
    update();
    EXPECT_NEAR(heading(), 1.5207963f, 1e-6f);
    // Inverted by the profile.
    gCommonState.workingProfile.bytes()[0x1906] = 1;
    update();
    EXPECT_NEAR(heading(), 1.5707963f, 1e-5f);
    gCommonState.workingProfile.bytes()[0x1906] = 0;

    faceHero(0.0f);
    gThrowCamMode.activate(controller());
    setPad(kRightX, 0.6f);
    updates(16, gThrowCamMode);
    EXPECT_NEAR(heading(), -0.480000079f, 1e-6f);
    update(gThrowCamMode);
    EXPECT_NEAR(heading(), -0.480000079f, 1e-6f);
    // The camera still follows the hero it does not turn.
    updates(30, gThrowCamMode);
    const Point3 before = gThrowCamMode.frame.transform.row[3];
    XForm3 moved = hero->getTransform();
    moved.row[3].set(2.0f, 0.0f, 0.0f);
    hero->setTransform(moved);
    updates(30, gThrowCamMode);
    EXPECT_NEAR(heading(), -0.480000079f, 1e-6f);
    const Point3 by = gThrowCamMode.frame.transform.row[3] - before;
    EXPECT_TRUE(near3(by, 2.0f, 0.0f, 0.0f, 1e-3f));
}

TEST_F(FlashlightCamModeTest, AfterTheBlendTheDistanceSnapsOutAndRelaxesInAtTwoUnitsASecond)
{
    viewAt(0.0f, -5.0f, 2.0f);
    gFlashlightCamMode.activate(controller());
    updates(30);
    ASSERT_FALSE(gFlashlightCamMode.blending);
    gFlashlightCamMode.local.row[3].y = -3.0f;
    update();
    EXPECT_FLOAT_EQ(gFlashlightCamMode.local.row[3].y, -1.5f);
    gFlashlightCamMode.local.row[3].y = -1.0f;
    update();
    EXPECT_NEAR(gFlashlightCamMode.local.row[3].y, -1.06666672f, 1e-6f);
    // The hero's own movement adds to the step.
    gFlashlightCamMode.local.row[3].y = 0.0f;
    placeHero(Point3(0.0f, 0.5f, 0.0f));
    update();
    EXPECT_NEAR(gFlashlightCamMode.local.row[3].y, -0.5666667f, 1e-5f);
}

TEST_F(FlashlightCamModeTest, TheSweepsReachTheNearPlanesCornersAndAHitPullsTheCameraIn)
{
    gFlashlightCamMode.activate(controller());
    probe.sweeps.clear();
    update();
    ASSERT_EQ(probe.sweeps.size(), 2u);
    EXPECT_NEAR(probe.sweeps[0].radius, 0.151893854f, 1e-6f);
    EXPECT_NEAR(probe.sweeps[1].radius, 0.0700355992f, 1e-6f);
    EXPECT_TRUE(near3(probe.sweeps[0].origin, 0.0f, 0.0f, 1.75f));

    // No view record: the manager's near and the frame's field of view.
    world.clearViews();
    camera.setClipRange(0.2f, 4000.0f, 0.0f);
    probe.sweeps.clear();
    update();
    ASSERT_EQ(probe.sweeps.size(), 2u);
    EXPECT_NEAR(probe.sweeps[0].radius, 2.0f * 0.151893854f, 1e-5f);

    // A wall 0.5 behind the pivot.
    updates(40);
    probe.hitAt = 0.5f;
    const CamFrame out = update();
    const Point3 pivot(0.0f, 0.0f, 1.75f);
    EXPECT_LE(out.transform.row[3].distFrom(pivot), 0.5f + 1e-4f);
    EXPECT_TRUE(finite(out));
}

TEST_F(FlashlightCamModeTest, PausedBothInstancesRepeatTheirFrame)
{
    gFlashlightCamMode.activate(controller());
    gThrowCamMode.activate(controller());
    updates(5);
    updates(5, gThrowCamMode);
    const CamFrame first = gFlashlightCamMode.frame;
    const CamFrame second = gThrowCamMode.frame;
    PackageApp app;
    app.appFlags |= PackageApp::kPausedFlag;
    placeHero(Point3(4.0f, 4.0f, 0.0f));
    setPad(kRightX, 1.0f);
    const CamFrame a = update();
    const CamFrame b = update(gThrowCamMode);
    EXPECT_TRUE(near3(a.transform.row[3], first.transform.row[3].x, first.transform.row[3].y,
                      first.transform.row[3].z, 0.0f));
    EXPECT_TRUE(near3(b.transform.row[3], second.transform.row[3].x, second.transform.row[3].y,
                      second.transform.row[3].z, 0.0f));
    EXPECT_NEAR(heading(), 1.5707963f, 1e-6f);
    app.appFlags &= ~PackageApp::kPausedFlag;
}

TEST_F(FlashlightCamModeTest, AFreedHeroLeavesTheControllersFrame)
{
    gFlashlightCamMode.activate(controller());
    updates(3);
    world.setPortObject(0, nullptr);
    hero->kill();
    hero = nullptr;
    const CamFrame out = update();
    const CamFrame& camera = controller()->getCameraFrame();
    EXPECT_TRUE(near3(out.transform.row[3], camera.transform.row[3].x, camera.transform.row[3].y,
                      camera.transform.row[3].z, 0.0f));
    EXPECT_TRUE(finite(out));
    // An activation without a hero and its updates stay finite.
    gThrowCamMode.activate(controller());
    EXPECT_TRUE(finite(update(gThrowCamMode)));
    Point3 position, direction, up;
    this->camera.getListenerFrame(position, direction, up);
    EXPECT_TRUE(near3(position, camera.transform.row[3].x, camera.transform.row[3].y, camera.transform.row[3].z));
}

} // namespace
} // namespace gametest
