// The script camera and its followers: how fast the reset's limits bring a value, a point
// and a rotation to their targets, the camera chasing its location and look-at point, the
// callback on arrival, cuts, inertia, unlinking, and limits of 0.
#include "World/CamFollower.h"
#include "World/WScriptCam.h"
#include "parser/POperator.h"
#include "tests/support/PVMAssembler.h"
#include "graphics/GrView.h"
#include "LevelWorld.h"
#include "WorldTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace worldtest {
namespace {

constexpr float kStep = 1.0f / 60.0f;
constexpr float kHalfPi = 1.5707964f;

// Returns the number, counted from 1, of the step that reports arrival, or 0 when the limit runs
// out, so a follower that gets stuck also fails a comparison with an exact count.
template <class Follower>
int stepsToArrive(Follower& follower, int limit = 1000)
{
    for (int i = 1; i <= limit; ++i)
        if (follower.step())
            return i;
    return 0;
}

Quat yaw(float angle)
{
    Quat q;
    q.setAxisAngle(Point3(0.0f, 0.0f, 1.0f), angle);
    return q;
}

TEST(CamFollowerTest, TheResetsLimitsBringValuePointAndRotationHomeInTheirUpdates)
{
    ScalarFollower fov;
    // The way is 1.0471976 - 0.7853982 = 0.2617994 and one step covers 1.5707964 / 60 = 0.0261799,
    // which makes ten steps at constant speed, with no phase of speeding up.
    fov.set(1.5707964f, 0.001f, kStep);
    fov.current = 0.7853982f;
    fov.target = 1.0471976f;
    EXPECT_EQ(stepsToArrive(fov), 10);
    EXPECT_FLOAT_EQ(fov.current, 1.0471976f);

    PointFollower point;
    point.set(1000.0f, 1000.0f, 0.1f, kStep);
    point.target.set(10.0f, 0.0f, 0.0f);
    EXPECT_FALSE(point.step());
    EXPECT_FLOAT_EQ(point.current.x, 0.277777821f);  // one acceleration step: 1000 / 3600
    // The step taken above is added back, so the whole way of 10 units takes 138 steps. A follower
    // that got stuck would give 0 + 1 and fail.
    EXPECT_EQ(stepsToArrive(point) + 1, 138);
    EXPECT_FLOAT_EQ(point.current.x, 10.0f);
    EXPECT_EQ(point.velocity.length2(), 0.0f);

    RotationFollower rotation;
    // Speeding up for one second covers half of the quarter turn and slowing down for one second
    // the other half, so an ideal path takes 120 steps; the follower arrives a little earlier, at
    // 118.
    rotation.set(1.5707964f, 1.5707964f, 0.001f, kStep);
    rotation.target = yaw(kHalfPi);
    EXPECT_EQ(stepsToArrive(rotation), 118);
    // A quaternion and its negative are the same rotation, so the sign of the dot product is
    // dropped before comparing.
    EXPECT_NEAR(std::fabs(rotation.current.dot(yaw(kHalfPi))), 1.0f, 1e-6f);
}

// Accelerations stay within the step: the point never moves more than the speed step
// and never changes its velocity by more than the acceleration step.
TEST(CamFollowerTest, APointNeverExceedsItsSpeedOrAccelerationStep)
{
    PointFollower point;
    // Velocity is kept per step, not per second: the limits are 6 / 60 = 0.1 units a step and a
    // change of 30 / 3600 = 0.00833. The factor 1.0001 in the checks leaves room for float
    // rounding.
    point.set(6.0f, 30.0f, 0.01f, kStep);
    point.target.set(50.0f, -20.0f, 5.0f);
    Point3 previous;
    // The step that arrives ends the loop before the checks, so the final move onto the target is
    // not measured. About 54 units at 0.1 a step need some 540 steps plus speeding up and braking,
    // well inside 2000.
    for (int i = 0; i < 2000 && !point.step(); ++i) {
        EXPECT_LE(point.velocity.length(), 6.0f * kStep * 1.0001f);
        EXPECT_LE((point.velocity - previous).length(), 30.0f * kStep * kStep * 1.0001f);
        previous = point.velocity;
    }
    EXPECT_FLOAT_EQ(point.current.x, 50.0f);
}

// A speed of 0 or less gives gain 0: the followers stay, with finite values.
TEST(CamFollowerTest, ASpeedOfZeroStaysWithoutNaN)
{
    for (float speed : {0.0f, -1.0f}) {
        PointFollower point;
        point.set(speed, 1000.0f, 0.1f, kStep);
        EXPECT_EQ(point.gain, 0.0f);
        point.target.set(10.0f, 0.0f, 0.0f);
        for (int i = 0; i < 5; ++i)
            point.step();
        EXPECT_TRUE(std::isfinite(point.current.x));

        RotationFollower rotation;
        rotation.set(speed, 1.0f, 0.001f, kStep);
        EXPECT_EQ(rotation.gain, 0.0f);
        rotation.target = yaw(1.0f);
        for (int i = 0; i < 5; ++i)
            rotation.step();
        EXPECT_TRUE(std::isfinite(rotation.current.w));
        EXPECT_TRUE(std::isfinite(rotation.current.z));
    }
}

// int gCalls; bump () { gCalls += 1; }
testsupport::PVMAssembler::Module bumpModule()
{
    using P = testsupport::PVMAssembler;
    // The module opens with a body that returns at once; bump follows at its own label, which is
    // created early because the function entry refers to it. The drop clears the value the
    // assignment leaves on the stack.
    P a;
    const auto intType = a.nativeType("int");
    const auto calls = a.global("gCalls", intType);
    const auto one = a.intConstant(1);
    const auto bump = a.label();
    a.function("bump", bump, P::signature(P::kNoType));
    a.enter(a.frame({})).ret();
    a.place(bump).enter(a.frame({}));
    a.global(calls).constant(one).op(POperator::kAddAssign, 7, intType).drop(1).ret();
    return a.finish();
}

// A script camera made current on a controller whose camera stands at the origin.
class WScriptCamTest : public LevelWorld {
protected:
    void SetUp() override
    {
        LevelWorld::SetUp();
        const testsupport::PVMAssembler::Module module = bumpModule();
        tree.write("Bump.pvm", std::string(module.bytes.begin(), module.bytes.end()));
        ASSERT_TRUE(package.enterWorld(0));
        world.setStepTime(kStep);
        package.startPlay(true);
        ASSERT_NE(script.loadModule("bump"), nullptr);
        cam.reset();
        XForm3 origin;
        origin.setIdentity();
        origin.swapRowsYZ();
        view.setCameraMatrix(origin);
        view.setPerspective(0.7853982f, 1.0f, 100.0f, 0.0f);
        // The view is set before the mode, because activation puts the followers on the camera
        // found there: the origin and a field of view of 0.7853982.
        controller.setView(&view);
        controller.setMode(&cam, 0.0f);
    }
    void TearDown() override
    {
        controller.setView(nullptr);
        LevelWorld::TearDown();
    }
    // Updates until the position follower has arrived; the count, or 0.
    int run(int updates)
    {
        // Every round runs, arrived or not, and the camera is updated before the script ticks.
        for (int i = 0; i < updates; ++i) {
            controller.update(kStep);
            script.tick();
        }
        return updates;
    }
    const CamFrame& camera() const { return controller.getCameraFrame(); }

    GrView view;
    WScriptCam cam;
    CamController controller;
};

TEST_F(WScriptCamTest, TheCameraChasesItsLocationSmoothedAndCallsBackOnceOnArrival)
{
    cam.setLocation(nullptr, false, 10.0f, 0.0f, 0.0f);
    cam.setTarget(nullptr, false, 10.0f, 50.0f, 0.0f);
    cam.setCallback("bump");
    run(1);
    // The first update takes the followers' pose; later ones keep 95 percent of the old.
    EXPECT_FLOAT_EQ(cam.positionFollower().current.x, 0.277777821f);
    EXPECT_FLOAT_EQ(camera().transform.row[3].x, 0.277777821f);
    run(1);
    const float second = cam.positionFollower().current.x;
    // The camera closes a twentieth of the gap to the follower: with the follower at 0.83 it would
    // show 0.278 + 0.552 * 0.05, about 0.31.
    EXPECT_NEAR(camera().transform.row[3].x, 0.277777821f + (second - 0.277777821f) * 0.05f, 1e-6f);
    run(300);
    EXPECT_EQ(global("gCalls"), 1);
    EXPECT_TRUE(cam.hasFired());
    EXPECT_NEAR(camera().transform.row[3].x, 10.0f, 1e-3f);
    EXPECT_NEAR(camera().transform.row[1].y, 1.0f, 1e-3f);  // looking along +Y at (10, 50)
    // Re-armed by a new target: fires again once there.
    cam.setTarget(nullptr, false, 60.0f, 0.0f, 0.0f);
    run(300);
    EXPECT_EQ(global("gCalls"), 2);
    EXPECT_NEAR(camera().transform.row[1].x, 1.0f, 1e-3f);
}

TEST_F(WScriptCamTest, ActivationPutsTheFollowersAtRestOnTheCurrentCamera)
{
    EXPECT_EQ(cam.positionFollower().current.length2(), 0.0f);
    EXPECT_EQ(cam.fovFollower().current, 0.7853982f);
    EXPECT_EQ(cam.fovFollower().target, 0.7853982f);
    EXPECT_TRUE(cam.hasFired());  // disarmed until something is set
    EXPECT_FALSE(cam.isInitialised());
    cam.setFovTarget(1.0471976f);
    // The same ten steps as the bare follower needs. The exact match afterwards shows that the
    // field of view does not lag behind through the smoothing, as the position does.
    run(10);
    EXPECT_FLOAT_EQ(camera().fieldOfView, 1.0471976f);
}

TEST_F(WScriptCamTest, ACutSnapsEverythingWithoutTheCallback)
{
    cam.setLocation(nullptr, false, 0.0f, 0.0f, 20.0f);
    cam.setTarget(nullptr, false, 0.0f, 100.0f, 20.0f);
    cam.setCallback("bump");
    cam.cut();
    // Read before any update: the cut itself moves the output pose, and the updates below must
    // leave it there.
    EXPECT_FLOAT_EQ(cam.outputPose().position.z, 20.0f);
    run(3);
    EXPECT_FLOAT_EQ(camera().transform.row[3].z, 20.0f);
    EXPECT_EQ(global("gCalls"), 0);
}

TEST_F(WScriptCamTest, WithoutRotationInertiaTheCameraJumpsAndNeverCallsBack)
{
    cam.setRotationInertia(false);
    cam.setPositionInertia(false);
    cam.setLocation(nullptr, false, 5.0f, 5.0f, 5.0f);
    // Straight down, parallel to the Z axis, so the turn about Z is not determined by the look-at
    // point; only the viewing direction is checked.
    cam.setTarget(nullptr, false, 5.0f, 5.0f, -100.0f);
    cam.setCallback("bump");
    run(1);
    EXPECT_FLOAT_EQ(camera().transform.row[3].x, 5.0f);
    EXPECT_NEAR(camera().transform.row[1].z, -1.0f, 1e-4f);
    run(20);
    EXPECT_EQ(global("gCalls"), 0);
}

TEST_F(WScriptCamTest, ALocationObjectIsFollowedAndUnlinkingKeepsTheCameraWhereItIs)
{
    Walker* mover = allocate<Walker>();
    ASSERT_NE(mover, nullptr);
    XForm3 at;
    at.setIdentity();
    at.row[3].set(3.0f, 0.0f, 0.0f);
    mover->setTransform(at);
    // With an object the coordinates are an offset from it: (3, 0, 0) plus (0, 0, 2) gives the
    // target (3, 0, 2).
    cam.setLocation(mover, true, 0.0f, 0.0f, 2.0f);
    cam.setTarget(nullptr, false, 3.0f, 100.0f, 2.0f);
    run(200);
    EXPECT_NEAR(cam.positionFollower().current.x, 3.0f, 1e-4f);
    EXPECT_NEAR(cam.positionFollower().current.z, 2.0f, 1e-4f);
    at.row[3].set(7.0f, 0.0f, 0.0f);
    mover->setTransform(at);
    run(1);
    const Point3 here = cam.positionFollower().current;
    cam.unlinkPosition();
    at.row[3].set(-50.0f, 0.0f, 0.0f);
    mover->setTransform(at);
    run(50);
    // Unlinking makes the follower's current position its target, not the mover's last one at 7.
    // The speed it still has may carry it a little way, hence the tolerance below.
    EXPECT_FLOAT_EQ(cam.positionFollower().target.x, here.x);
    EXPECT_NEAR(cam.positionFollower().current.x, here.x, 0.1f);
    // An object that goes leaves the last target.
    cam.setLocation(mover, false, 0.0f, 0.0f, 0.0f);
    // This update reads the mover at x -50 while it still exists; that is the target which must
    // survive the free.
    run(1);
    gTypedObjectPool.free(mover);
    run(1);
    EXPECT_FLOAT_EQ(cam.positionFollower().target.x, -50.0f);
}

TEST_F(WScriptCamTest, ResetAndConfigureGiveTheDefaultLimits)
{
    // Smoothing and position limits are first moved off their defaults, so the checks can pass
    // only if configure puts them back, here without a property set.
    cam.setSmoothing(0.5f);
    cam.setPositionParams(0.0f, 1.0f, 1.0f);
    cam.configure(nullptr);
    EXPECT_FLOAT_EQ(cam.getSmoothing(), 0.95f);
    EXPECT_FLOAT_EQ(cam.positionFollower().speedStep, 1000.0f * kStep);
    EXPECT_FLOAT_EQ(cam.rotationFollower().angleStep, 1.5707964f * kStep);
    EXPECT_FLOAT_EQ(cam.fovFollower().snapDistance, 1.5707964f * kStep);
    EXPECT_FALSE(cam.isInitialised());
}

} // namespace
} // namespace worldtest
