// The GUI camera controller: its reset into the GUI's default 3D view, the mode numbers,
// the step clamp, the fixed camera re-applied, the layout after a display change, and
// the fixed, free and track modes on the controller's camera frame.
#include "gui/GuiCamController.h"

#include "Framework/PEventManager.h"
#include "gui/GuiManager.h"
#include "tests/gui/GuiManagerTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using guitest::TestManager;

void expectRow(const Point3& row, float x, float y, float z, const char* what, float tolerance = 1e-5f)
{
    EXPECT_NEAR(row.x, x, tolerance) << what;
    EXPECT_NEAR(row.y, y, tolerance) << what;
    EXPECT_NEAR(row.z, z, tolerance) << what;
}

class GuiCamControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gGuiMgr = &manager;
        manager.init();
    }
    void TearDown() override
    {
        manager.shutdown();
        gGuiMgr = saved_;
    }
    GuiCamController& controller() { return *manager.getCamController(); }
    const XForm3& frame() { return controller().getCameraFrame().transform; }

    TestManager manager;

private:
    GuiManager* saved_ = gGuiMgr;
};

TEST_F(GuiCamControllerTest, ResetShowsTheDefaultViewThroughTheCameraInTheFixedMode)
{
    GuiCamController& c = controller();
    EXPECT_EQ(manager.getCamera(), &c.getCamera());
    EXPECT_EQ(c.CamController::getView(), &c.getCamera().view()) << "the camera's view is the controller's";
    EXPECT_EQ(c.getCamMode(), GuiCamController::kFixed);
    EXPECT_EQ(c.getCurrentMode(), &c.fixedMode());
    EXPECT_FALSE(c.isBlending());
    EXPECT_EQ(c.fixedMode().camera, &c.getCamera());
    EXPECT_EQ(c.freeMode().camera, &c.getCamera());
    EXPECT_EQ(c.trackMode().camera, &c.getCamera());
    expectRow(c.fixedMode().position, 0, 0, -1, "stored position");
    expectRow(c.fixedMode().target, 0, 0, 0, "stored target");

    // The modes start from the controller's frame: the fixed mode writes it into the
    // camera and leaves the view where the layout put it.
    for (int i = 0; i < 2; ++i) {
        c.update(0.1f);
        const GrView& view = c.getView();
        EXPECT_FLOAT_EQ(view.fieldOfView(), 0.7180783f);
        EXPECT_FLOAT_EQ(view.nearZ(), 1.0f);
        EXPECT_FLOAT_EQ(view.farZ(), 10000.0f);
        EXPECT_EQ(view.viewport().width, 1280u);
        const XForm3& eye = view.cameraMatrix();   // the view's axes: Z forward, Y up
        expectRow(eye.row[3], 0, -1, 0, "eye at (0, -1, 0)");
        expectRow(eye.row[2], 0, 1, 0, "looking at the origin");
        expectRow(eye.row[1], 0, 0, 1, "up +Z");
        const XForm3& placement = c.getCamera().placement();
        expectRow(placement.row[0], 1, 0, 0, "camera X");
        expectRow(placement.row[1], 0, 1, 0, "camera Y, the viewing direction");
        expectRow(placement.row[2], 0, 0, 1, "camera Z");
        expectRow(placement.row[3], 0, -1, 0, "camera position");
    }
}

TEST_F(GuiCamControllerTest, ModeNumbersSwitchOnceAndRememberThePrevious)
{
    GuiCamController c;   // never reset: modes 3, no view
    EXPECT_EQ(c.getCamMode(), GuiCamController::kNone);
    EXPECT_EQ(c.getPreviousMode(), GuiCamController::kNone);
    struct Step {
        int mode;
        float blend;
        int current, previous;
        const CamControllerMode* object;
    };
    const Step steps[] = {
        {1, 0.5f, 1, 1, &c.freeMode()},   // from none: previous := the new mode
        {1, 0.0f, 1, 1, &c.freeMode()},   // the current one: nothing
        {2, 0.0f, 2, 1, &c.trackMode()},
        {0, 0.0f, 0, 2, &c.fixedMode()},
        {7, 0.0f, 7, 0, &c.fixedMode()},  // no mode object of that number
    };
    for (const Step& s : steps) {
        c.setCamMode(s.mode, s.blend);
        EXPECT_EQ(c.getCamMode(), s.current) << s.mode;
        EXPECT_EQ(c.getPreviousMode(), s.previous) << s.mode;
        EXPECT_EQ(c.getCurrentMode(), s.object) << s.mode;
    }
}

TEST_F(GuiCamControllerTest, AnUpdateStepsAtMostAFifteenthOfASecond)
{
    GuiCamController& c = controller();
    c.setCamMode(GuiCamController::kFree, 0.0f);
    const Quat identity;
    struct Case {
        float dt, stepped;
    };
    const Case cases[] = {{0.1f, 0.0666666701f}, {0.05f, 0.05f}, {std::nanf(""), 0.0f}};
    for (const Case& k : cases) {
        c.freeMode().startBlend(c, identity, Point3(0, -1, 0), 10.0f);
        c.update(k.dt);
        EXPECT_FLOAT_EQ(c.freeMode().blendElapsed(), k.stepped) << k.dt;
    }
}

TEST_F(GuiCamControllerTest, ResetFixedCameraInTheFreeModeKeepsItAndThePreviousNumber)
{
    GuiCamController& c = controller();
    c.getCamera().lookAt(Point3(5, 5, 5), Point3(0, 0, 0));
    c.update(0.0f);
    c.setCamMode(GuiCamController::kTrack, 0.0f);
    c.setCamMode(GuiCamController::kFree, 0.0f);
    ASSERT_EQ(c.getPreviousMode(), GuiCamController::kTrack);
    c.resetFixedCamera();
    EXPECT_EQ(c.getCamMode(), GuiCamController::kFree);
    EXPECT_EQ(c.getCurrentMode(), &c.freeMode());
    EXPECT_EQ(c.getPreviousMode(), GuiCamController::kTrack);
    expectRow(c.getCamera().placement().row[3], 0, -1, 0, "the camera back");
    expectRow(c.getCamera().placement().row[1], 0, 1, 0, "facing the origin");
    expectRow(frame().row[3], 0, -1, 0, "the frame too");
    EXPECT_FLOAT_EQ(c.getCamera().getRequestedFov(), 0.7180783f);

    // In the track mode there is no fixed camera to apply.
    c.setCamMode(GuiCamController::kTrack, 0.0f);
    c.getCamera().lookAt(Point3(3, 3, 3), Point3(0, 0, 0));
    c.setCamMode(GuiCamController::kTrack, 0.0f);
    c.resetFixedCamera();
    EXPECT_EQ(c.getCamMode(), GuiCamController::kTrack);
    expectRow(c.getCamera().placement().row[3], 3, 3, 3, "untouched");
}

TEST_F(GuiCamControllerTest, TheFixedModeTakesItsPlaceFromTheControllerOnce)
{
    GuiCamController& c = controller();
    c.getCamera().lookAt(Point3(1, 2, -4), Point3(1, 2, 6));   // at (1, -4, 2) facing +Y
    c.update(0.0f);
    expectRow(frame().row[3], 1, -4, 2, "placed");
    c.fixedMode().takeFromController();
    c.update(0.0f);
    expectRow(c.fixedMode().position, 1, -4, 2, "stored position");
    expectRow(c.fixedMode().target, 1, -3, 2, "stored target: one along row Y");

    // Afterwards the frame goes into the camera again, with the requested field of view.
    c.getCamera().setFov(0.5f);
    c.update(0.0f);
    EXPECT_FLOAT_EQ(c.getView().fieldOfView(), 0.5f);
    c.getCamera().setFov(0.0f);
    c.update(0.0f);
    EXPECT_FLOAT_EQ(c.getView().fieldOfView(), 0.5f) << "no request: the view's own";
}

TEST_F(GuiCamControllerTest, AFreeBlendEasesFromTheControllersFrameToItsEnd)
{
    GuiCamController& c = controller();
    c.setCamMode(GuiCamController::kFree, 0.0f);
    Quat quarter;
    quarter.setAxisAngle(Point3(0, 0, 1), 1.5707964f);
    c.freeMode().startBlend(c, quarter, Point3(2, -3, 0), 1.0f);
    EXPECT_TRUE(c.freeMode().isBlending());
    for (int i = 0; i < 4; ++i)
        c.update(0.0625f);
    const float e = std::sin(0.25f * 1.5707964f);
    EXPECT_NEAR(e, 0.382683456f, 1e-6f);
    expectRow(frame().row[0], 0.830032527f, 0.557715058f, 0, "X row at 0.25 s", 1e-4f);
    expectRow(frame().row[3], 0.765366912f, -1.76536691f, 0, "position at 0.25 s", 1e-4f);
    expectRow(c.getCamera().placement().row[3], 0.765366912f, -1.76536691f, 0, "the camera follows", 1e-4f);
    for (int i = 0; i < 12; ++i)
        c.update(0.0625f);
    EXPECT_FALSE(c.freeMode().isBlending());
    EXPECT_EQ(c.freeMode().blendDuration(), -1.0f);
    expectRow(frame().row[0], 0, 1, 0, "X row at the end", 1e-5f);
    expectRow(frame().row[3], 2, -3, 0, "the end", 1e-5f);
    // Then the pads fly it: none is held, the frame stays.
    c.update(0.0625f);
    expectRow(frame().row[3], 2, -3, 0, "kept", 1e-5f);

    // The end's sign follows the start's: a half turn given negated still turns the short
    // way on from the quarter turn (123.9 degrees at 0.25 s, not 14).
    c.freeMode().startBlend(c, Quat(0, 0, -1, 0), Point3(2, -3, 0), 1.0f);
    for (int i = 0; i < 4; ++i)
        c.update(0.0625f);
    expectRow(frame().row[0], -0.557715058f, 0.830032527f, 0, "the short way", 1e-4f);
    // An end equal to the start (|dot| 1) is taken as it is.
    c.freeMode().startBlend(c, Quat(0, 0, 0.70710677f, 0.70710677f), Point3(2, -3, 0), 0.0f);
    c.update(0.0625f);
    expectRow(frame().row[0], 0, 1, 0, "a zero time arrives at once", 1e-5f);
    EXPECT_FALSE(c.freeMode().isBlending());
    // A negative time starts none.
    c.freeMode().startBlend(c, Quat(), Point3(), -1.0f);
    EXPECT_FALSE(c.freeMode().isBlending());
}

TEST_F(GuiCamControllerTest, TheTrackModeFollowsTheCameraOrKeepsTheFrameWithoutOne)
{
    GuiCamController& c = controller();
    c.update(0.0f);
    c.setCamMode(GuiCamController::kTrack, 0.0f);
    XForm3 placement;
    placement.setIdentity();
    placement.row[3].set(4, 5, 6);
    c.getCamera().setPlacement(placement);
    c.getCamera().setFov(0.4f);
    c.update(0.05f);
    expectRow(frame().row[3], 4, 5, 6, "the camera's placement");
    EXPECT_FLOAT_EQ(c.getView().fieldOfView(), 0.4f) << "applied by the camera's own update";

    c.trackMode().camera = nullptr;
    placement.row[3].set(7, 8, 9);
    c.getCamera().setPlacement(placement);
    c.update(0.05f);
    expectRow(frame().row[3], 4, 5, 6, "without a camera the frame is kept");
}

// Nobody attaches the controller to the event manager: the free mode flies on the pad
// mirror the event manager keeps.
TEST_F(GuiCamControllerTest, TheFreeModeFliesOnTheEventManagersPadMirror)
{
    GuiCamController& c = controller();
    for (int i = 0; i < gEventManager->handlerCount(); ++i)
        EXPECT_NE(gEventManager->handler(i), static_cast<PEventHandler*>(&c));
    c.setCamMode(GuiCamController::kFree, 0.0f);
    c.update(0.0f);
    gEventManager->mirror().handleEvent(PEvent::padAnalog(0, 1, -1.0f));   // left stick up
    for (int i = 0; i < 10; ++i)
        c.update(0.05f);
    gEventManager->mirror().handleEvent(PEvent::padAnalog(0, 1, 0.0f));
    EXPECT_GT(frame().row[3].y, -1.0f) << "forward along +Y";
    EXPECT_NEAR(frame().row[3].x, 0.0f, 1e-6f);
    EXPECT_NEAR(c.getCamera().placement().row[3].y, frame().row[3].y, 1e-6f) << "the camera follows";
    EXPECT_NEAR(c.getView().cameraMatrix().row[3].y, frame().row[3].y, 1e-5f);
}

// After a display change the camera keeps its place; only the viewport and projection
// follow the new preset.
TEST_F(GuiCamControllerTest, ADisplayChangeLaysTheViewOutAndKeepsThePlacement)
{
    GuiCamController& c = controller();
    c.getCamera().lookAt(Point3(1, 2, -4), Point3(1, 2, 6));
    c.update(0.0f);
    manager.setDisplayFamily(3);   // 480 x 272
    EXPECT_EQ(c.getView().viewport().width, 480u);
    EXPECT_FLOAT_EQ(c.getView().fieldOfView(), 0.7180783f);
    expectRow(c.getView().cameraMatrix().row[3], 1, -4, 2, "the view's eye kept");
    expectRow(frame().row[3], 1, -4, 2, "the frame read again");
    c.update(0.0f);
    expectRow(c.getView().cameraMatrix().row[3], 1, -4, 2, "and still after an update");
}

} // namespace
