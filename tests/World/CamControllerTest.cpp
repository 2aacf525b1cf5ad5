// The camera controller: timed and instant switches, the blend of position, rotation, field
// of view and offsets, switching back half-way, mungers before limiters, the push to the
// view, and the two limiters.
#include "World/CamController.h"
#include "graphics/GrView.h"
#include "CamTestModes.h"

#include <gtest/gtest.h>

#include <cmath>

namespace worldtest {
namespace {

// Sixty updates make one second, so run(30) stands half-way through a blend of 1.0.
constexpr float kStep = 1.0f / 60.0f;
constexpr float kHalfPi = 1.5707964f;

// A controller on a view, with a mode at the origin moving +0.1 y a step (pi/4) already
// current and updated once, and a mode at (10, 0, 0) yawed 90 degrees (fov 1).
class CamControllerTest : public ::testing::Test {
protected:
    // The view is attached before the first mode is set, because a controller without a view
    // activates no mode and ignores update. The single update then writes moving's frame at y = 0
    // and leaves its stored position at y = 0.1, so the k-th update after a switch reads y = 0.1 *
    // k.
    void SetUp() override
    {
        moving.frame = frameAt(Point3(0.0f, 0.0f, 0.0f), 0.0f, 0.7853982f);
        moving.velocity = Point3(0.0f, 0.1f, 0.0f);
        still.frame = frameAt(Point3(10.0f, 0.0f, 0.0f), kHalfPi, 1.0f);
        // Near, far and aspect get values that the controller never supplies, so a test can tell
        // whether a push to the view overwrote them.
        view.setPerspective(0.7853982f, 2.0f, 500.0f, 0.75f);
        controller.setView(&view);
        controller.setMode(&moving, 0.0f);
        controller.update(kStep);
    }
    void run(int updates)
    {
        for (int i = 0; i < updates; ++i)
            controller.update(kStep);
    }

    GrView view;
    ScriptedMode moving;
    ScriptedMode still;
    // Declared last and so destroyed first: its destructor calls deactivate on the modes it still
    // holds, and these must be alive then.
    CamController controller;
};

// Checks which part of the outgoing side is live. The outgoing mode keeps being updated during the
// blend and its current position is used, while its rotation comes from the frame held when the
// switch was made.
TEST_F(CamControllerTest, ATimedSwitchBlendsFromTheLiveOutgoingPositionAndTheSnapshotRotation)
{
    controller.setMode(&still, 1.0f);
    EXPECT_EQ(controller.getOutgoingMode(), &moving);
    EXPECT_EQ(moving.deactivations, 0);
    run(30);
    const CamFrame& frame = controller.getCameraFrame();
    // Time left times rate is the share still held by the outgoing side. It is a little over 0.5
    // because 1/60 is subtracted thirty times in float, and the expected values below carry the
    // same rounding.
    EXPECT_FLOAT_EQ(controller.getBlendTimeLeft() * controller.getBlendRate(), 0.500000477f);
    // The incoming share is 1 - 0.500000477, so x = 10 * 0.499999523 = 4.99999523.
    EXPECT_FLOAT_EQ(frame.transform.row[3].x, 4.99999523f);
    // Update 30 reads moving at y = 3.0, and 3.0 * 0.500000477 = 1.50000143. A blend from the
    // frame held at the switch would give 0 here.
    EXPECT_FLOAT_EQ(frame.transform.row[3].y, 1.50000143f);
    EXPECT_FLOAT_EQ(frame.transform.row[3].z, 0.0f);
    // Yaw runs from 0 to 90 degrees, so it stands near 45 degrees half-way; the tolerance is wide
    // because only the approximate angle matters.
    EXPECT_NEAR(yawOf(frame.transform), kHalfPi / 2.0f, 0.002f);
    // 0.7853982 * 0.500000477 + 1.0 * 0.499999523 = 0.892699, a straight mix by the remaining
    // share.
    EXPECT_FLOAT_EQ(frame.fieldOfView, 0.892699003f);
    EXPECT_FLOAT_EQ(view.fieldOfView(), 0.892699003f);
    // The view keeps its own clip range and aspect when the field of view changes.
    EXPECT_FLOAT_EQ(view.nearZ(), 2.0f);
    EXPECT_FLOAT_EQ(view.farZ(), 500.0f);
    EXPECT_FLOAT_EQ(view.aspect(), 0.75f);

    // After 59 updates the outgoing mode is still held and not yet deactivated. The update that
    // ends the blend deactivates it, exactly once, and leaves the incoming frame unmixed.
    run(29);
    EXPECT_TRUE(controller.isBlending());
    EXPECT_EQ(moving.deactivations, 0);
    run(1);  // update 60
    EXPECT_FALSE(controller.isBlending());
    EXPECT_EQ(moving.deactivations, 1);
    EXPECT_FLOAT_EQ(controller.getCameraFrame().transform.row[3].x, 10.0f);
    EXPECT_FLOAT_EQ(controller.getCameraFrame().fieldOfView, 1.0f);
}

// The remap eases position and rotation; field of view and offsets stay linear.
TEST_F(CamControllerTest, ARemappedBlendChangesOnlyThePositionAndRotation)
{
    // The remap of the incoming mode receives the outgoing share: 0.500000477 squared is about
    // 0.25, which gives x = 10 * 0.75 = 7.5 and y = 3.0 * 0.25 = 0.75.
    still.remap = [](float f) { return f * f; };
    still.frame.projectionOffsetX = 0.4f;
    controller.setMode(&still, 1.0f);
    run(30);
    const CamFrame& frame = controller.getCameraFrame();
    EXPECT_FLOAT_EQ(frame.transform.row[3].x, 7.49999523f);
    EXPECT_FLOAT_EQ(frame.transform.row[3].y, 0.750001431f);
    EXPECT_FLOAT_EQ(frame.fieldOfView, 0.892699003f);
    // The outgoing offset is 0, so the result is 0.4 times the incoming share of about one half.
    // With the remapped share it would be 0.3.
    EXPECT_FLOAT_EQ(frame.projectionOffsetX, 0.4f * (1.0f - 0.500000477f));
    EXPECT_FLOAT_EQ(view.xOffset(), frame.projectionOffsetX);
}

// Returning to the mode that is still blending out swaps the two roles. Both modes are already
// active, so neither activate nor deactivate may be called.
TEST_F(CamControllerTest, SwitchingBackHalfWayRunsTheBlendBackWithoutActivations)
{
    controller.setMode(&still, 1.0f);
    run(30);
    // The sum is taken after the first switch, so it already holds the activation of each mode and
    // any further call would show.
    const int activations = moving.activations + still.activations;
    controller.setMode(&moving, 1.0f);
    EXPECT_EQ(controller.getCurrentMode(), &moving);
    EXPECT_EQ(controller.getOutgoingMode(), &still);
    // The new blend starts from where the old one stood: the share already covered, 1 -
    // 0.500000477, is what remains to be run back.
    EXPECT_FLOAT_EQ(controller.getBlendTimeLeft(), 0.499999523f);
    EXPECT_FLOAT_EQ(controller.getBlendRate(), 1.0f);
    EXPECT_EQ(moving.activations + still.activations, activations);
    EXPECT_EQ(moving.deactivations + still.deactivations, 0);
    // Instant back again: the other one is dropped at the next update.
    controller.setMode(&still, 0.0f);
    // A time of 0 in the middle of a blend still only swaps the roles. The mode left behind stays
    // as outgoing until the next update, unlike an instant switch outside a blend, which
    // deactivates it inside setMode.
    EXPECT_EQ(controller.getOutgoingMode(), &moving);
    run(1);
    EXPECT_FALSE(controller.isBlending());
    EXPECT_EQ(moving.deactivations, 1);
}

// The limit itself counts as instant: 0.001 does not blend and 0.0011 does.
TEST_F(CamControllerTest, ASwitchOfAtMostAThousandthIsInstant)
{
    const struct {
        float time;
        bool blends;
    } cases[] = {{0.0f, false}, {0.001f, false}, {0.0011f, true}, {0.5f, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.time);
        // Brings every round to the same start, with moving current and no blend running; the
        // update finishes whatever the previous round left.
        controller.setMode(&moving, 0.0f);
        run(1);
        // The instant rounds deactivate moving, so the count has to start again for the check
        // below.
        moving.deactivations = 0;
        controller.setMode(&still, c.time);
        EXPECT_EQ(controller.isBlending(), c.blends);
        EXPECT_EQ(moving.deactivations, c.blends ? 0 : 1);
        controller.setMode(&moving, 0.0f);
        run(1);
    }
}

// Mask 15 switches at once; the mode that leaves is deactivated as on an instant switch.
TEST_F(CamControllerTest, AModeAskingForMaskFifteenLeavesAtOnceAndIsDeactivated)
{
    moving.mask = CamControllerMode::kBlendAll;
    // One second is asked for, yet the mask of the outgoing mode overrules it.
    controller.setMode(&still, 1.0f);
    EXPECT_FALSE(controller.isBlending());
    EXPECT_EQ(controller.getCurrentMode(), &still);
    EXPECT_EQ(moving.deactivations, 1);
    run(1);
    EXPECT_FLOAT_EQ(controller.getCameraFrame().transform.row[3].x, 10.0f);
}

// With mask 0 the outgoing mode is not asked at all and the blend comes from the snapshot.
TEST_F(CamControllerTest, MaskZeroBlendsFromTheStartingFrameAlone)
{
    moving.mask = 0;
    // Already 1 from the fixture's update, so the count is compared with this value and not with
    // 0.
    const int updates = moving.updates;
    controller.setMode(&still, 1.0f);
    run(30);
    EXPECT_EQ(moving.updates, updates);
}

TEST_F(CamControllerTest, TheCurrentModeOrNullChangesNothing)
{
    controller.setMode(&still, 1.0f);
    run(10);
    const float left = controller.getBlendTimeLeft();
    const int updates = still.updates;
    // Both entries are cast because a braced list in a range-for needs a single element type,
    // which a mode pointer and nullptr do not give.
    for (CamControllerMode* mode : {static_cast<CamControllerMode*>(&still), static_cast<CamControllerMode*>(nullptr)}) {
        controller.setMode(mode, 0.5f);
        EXPECT_EQ(controller.getCurrentMode(), &still);
        EXPECT_EQ(controller.getOutgoingMode(), &moving);
        // With 10 of 60 updates run, about 0.833 is left. Neither call may restart the blend or
        // rescale it to the 0.5 passed in.
        EXPECT_FLOAT_EQ(controller.getBlendTimeLeft(), left);
        EXPECT_EQ(still.activations, 1);
        EXPECT_EQ(still.deactivations + moving.deactivations, 0);
    }
    run(1);
    // The repeated calls must not make the current mode run twice in a step.
    EXPECT_EQ(still.updates, updates + 1);
}

// Covers a controller that never had a view and one that loses it. In both cases update leaves the
// modes alone.
TEST_F(CamControllerTest, WithoutAViewNothingRunsAndSwitchesCallNoMode)
{
    CamController bare;
    bare.setMode(&moving, 0.0f);
    bare.setMode(&still, 0.0f);
    bare.update(kStep);
    EXPECT_EQ(moving.activations, 1);  // from the fixture only
    EXPECT_EQ(moving.deactivations + still.activations + still.deactivations, 0);
    EXPECT_EQ(still.updates, 0);
    // With nothing run, the frame still holds its default field of view.
    EXPECT_FLOAT_EQ(bare.getCameraFrame().fieldOfView, 0.7853982f);

    // Detaching: the controller stops pushing frames.
    controller.setView(nullptr);
    const int updates = moving.updates;
    run(3);
    EXPECT_EQ(moving.updates, updates);
    EXPECT_EQ(controller.getView(), nullptr);
}

// The controller's camera frame is taken over from the view that is attached, so the picture does
// not jump to the frame of the earlier view.
TEST_F(CamControllerTest, AttachingAViewReadsTheCameraFromItAndActivatesTheModes)
{
    GrView other;
    other.setPerspective(0.6f, 1.0f, 100.0f, 0.0f);
    other.setProjectionOffset(0.25f, -0.5f);
    const CamFrame at = frameAt(Point3(1.0f, 2.0f, 3.0f), kHalfPi, 0.6f);
    placeView(other, at.transform);
    controller.setView(&other);
    const CamFrame& frame = controller.getCameraFrame();
    // Rows 0 to 2 are the axes and row 3 the position. Indexing from x with c relies on x, y and z
    // lying next to each other in Point3.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR((&frame.transform.row[r].x)[c], (&at.transform.row[r].x)[c], 1e-6f) << r << c;
    EXPECT_FLOAT_EQ(frame.fieldOfView, 0.6f);
    EXPECT_FLOAT_EQ(frame.projectionOffsetX, 0.25f);
    EXPECT_FLOAT_EQ(frame.projectionOffsetY, -0.5f);
    // One activation came from setMode in the fixture and one comes from attaching the second
    // view.
    EXPECT_EQ(moving.activations, 2);
}

// The view shows the camera frame: its camera matrix is the frame with Y and Z swapped.
TEST_F(CamControllerTest, TheViewMatrixIsTheInverseOfTheFrameInTheViewsAxes)
{
    controller.setMode(&still, 0.0f);
    run(1);
    const XForm3& camera = view.cameraMatrix();
    XForm3 expected = still.frame.transform;
    expected.swapRowsYZ();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR((&camera.row[r].x)[c], (&expected.row[r].x)[c], 1e-5f) << r << c;
    // The swap makes the frame's Z the view's second axis and its Y the third, so the distance of
    // 10 appears in z and not in y.
    EXPECT_NEAR(view.viewMatrix().row[3].x, 0.0f, 1e-5f);  // -(p . X) with X = (0, 1, 0)
    EXPECT_NEAR(view.viewMatrix().row[3].z, 10.0f, 1e-5f); // -(p . Y) with Y = (-1, 0, 0)
}

class Shift final : public CamMunger {
public:
    // The shift is far larger than the limiter's box, so the clamp shows whether it ran on the
    // shifted position.
    void apply(CamFrame& frame) override { frame.transform.row[3].x += 500.0f; ++applied; }
    int applied = 0;
};

TEST_F(CamControllerTest, MungersChangeTheOutputAndLimitersOnlyTheCamera)
{
    Shift shift;
    BoxCamLimitter box;
    controller.addMunger(&shift);
    controller.addLimiter(&box);
    controller.setMode(&still, 0.0f);
    run(1);
    // 10 from the mode plus 500 from the munger, taken before any limiter acts.
    EXPECT_FLOAT_EQ(controller.getOutputFrame().transform.row[3].x, 510.0f);
    // The limiter receives the shifted 510 and clamps it to the box edge at 100. Had it run before
    // the munger, x would have stayed at 10 and then become 510.
    EXPECT_FLOAT_EQ(controller.getCameraFrame().transform.row[3].x, 100.0f);
    controller.removeMunger(&shift);
    controller.removeMunger(&shift);  // not listed: nothing
    EXPECT_EQ(shift.next, nullptr);
    EXPECT_EQ(shift.previous, nullptr);
    run(1);
    EXPECT_EQ(shift.applied, 1);
    // The box is local and dies before the fixture's controller, so it is taken off the list
    // first.
    controller.removeLimiter(&box);
}

TEST(CamControllerLists, AppendAtTheTailAndTheDestructorUnlinksWhatIsLeft)
{
    // Declared outside the inner scope so that the nodes outlive the controller and their links
    // can be read afterwards.
    BoxCamLimitter a, b, c;
    Shift shake;
    {
        CamController controller;
        controller.addLimiter(&a);
        controller.addLimiter(&b);
        controller.addLimiter(&c);
        controller.addMunger(&shake);
        // Removing the middle node must join its neighbours in both directions and clear its own
        // links.
        controller.removeLimiter(&b);
        EXPECT_EQ(controller.limiters().first, &a);
        EXPECT_EQ(a.next, &c);
        EXPECT_EQ(c.previous, &a);
        EXPECT_EQ(controller.limiters().last, &c);
        EXPECT_EQ(b.next, nullptr);
    }
    // The shake outlives the controller with clean links.
    for (const IListNode<CamLimitter>* node : {static_cast<IListNode<CamLimitter>*>(&a), static_cast<IListNode<CamLimitter>*>(&c)}) {
        EXPECT_EQ(node->next, nullptr);
        EXPECT_EQ(node->previous, nullptr);
    }
    EXPECT_EQ(shake.next, nullptr);
    EXPECT_EQ(shake.previous, nullptr);
}

// The controller is destroyed in the middle of a blend, when it holds an outgoing and a current
// mode, and each must be deactivated once.
TEST(CamControllerLists, DestroyingTheControllerDeactivatesBothModes)
{
    GrView view;
    ScriptedMode first, second;
    {
        CamController controller;
        controller.setView(&view);
        controller.setMode(&first, 0.0f);
        controller.setMode(&second, 1.0f);
    }
    EXPECT_EQ(first.deactivations, 1);
    EXPECT_EQ(second.deactivations, 1);
}

// The default box runs from 0 to 100 on each axis. Each axis is clamped by itself: (150, -5, 50)
// becomes (100, 0, 50), and a point inside is left as it is.
TEST(BoxCamLimitterTest, ClampsTheFieldOfViewZeroesTheOffsetsAndKeepsThePositionInTheBox)
{
    const struct {
        float fov;
        Point3 position;
        float expectedFov;
        Point3 expectedPosition;
    } cases[] = {
        {3.0f, Point3(150.0f, -5.0f, 50.0f), 2.8559933f, Point3(100.0f, 0.0f, 50.0f)},
        {0.01f, Point3(1.0f, 2.0f, 3.0f), 0.0174533f, Point3(1.0f, 2.0f, 3.0f)},
        {1.0f, Point3(-1.0f, 200.0f, 101.0f), 1.0f, Point3(0.0f, 100.0f, 100.0f)},
    };
    BoxCamLimitter box;
    for (const auto& c : cases) {
        CamFrame frame = frameAt(c.position, 0.0f, c.fov);
        frame.projectionOffsetX = 0.3f;
        frame.projectionOffsetY = -0.2f;
        box.apply(frame);
        EXPECT_FLOAT_EQ(frame.fieldOfView, c.expectedFov);
        // Compared exactly, because the offsets are set to zero and not scaled down.
        EXPECT_EQ(frame.projectionOffsetX, 0.0f);
        EXPECT_EQ(frame.projectionOffsetY, 0.0f);
        EXPECT_FLOAT_EQ(frame.transform.row[3].x, c.expectedPosition.x);
        EXPECT_FLOAT_EQ(frame.transform.row[3].y, c.expectedPosition.y);
        EXPECT_FLOAT_EQ(frame.transform.row[3].z, c.expectedPosition.z);
    }
}

TEST(NoRollCamLimitterTest, TakesTheRollOutOnlyAboveAThousandth)
{
    NoRollCamLimitter noRoll;
    CamFrame frame;
    frame.setDefault();
    // The X and Z axes are turned by 0.1 radian about Y (cosine 0.9950042, sine 0.0998334). Y
    // stays put, so this is pure roll and removing it must give the identity.
    frame.transform.row[0].set(0.9950042f, 0.0f, 0.0998334f);
    frame.transform.row[1].set(0.0f, 1.0f, 0.0f);
    frame.transform.row[2].set(-0.0998334f, 0.0f, 0.9950042f);
    noRoll.apply(frame);
    const Point3 identity[3] = {Point3(1.0f, 0.0f, 0.0f), Point3(0.0f, 1.0f, 0.0f), Point3(0.0f, 0.0f, 1.0f)};
    for (int r = 0; r < 3; ++r) {
        EXPECT_NEAR(frame.transform.row[r].x, identity[r].x, 1e-5f) << r;
        EXPECT_NEAR(frame.transform.row[r].y, identity[r].y, 1e-5f) << r;
        EXPECT_NEAR(frame.transform.row[r].z, identity[r].z, 1e-5f) << r;
    }
    // A tilt of 0.0009 in the X axis lies under the limit of 0.001, so the limiter leaves the row
    // as it finds it.
    frame.transform.row[0].set(1.0f, 0.0f, 0.0009f);
    noRoll.apply(frame);
    EXPECT_FLOAT_EQ(frame.transform.row[0].z, 0.0009f);
}

} // namespace
} // namespace worldtest
