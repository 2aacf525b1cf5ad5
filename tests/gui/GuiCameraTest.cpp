// The GUI camera: what it is as a GUI object, its aim in script coordinates and the
// field of view it asks its view for.
#include "gui/GuiCamera.h"

#include "gui/GuiCamController.h"
#include "tests/gui/GuiManagerTestSupport.h"

#include <gtest/gtest.h>

namespace {

using guitest::TestManager;

// Compares one matrix row within 1e-5, enough to absorb the rounding of normalized axes; what
// names the row in a failure.
void expectRow(const Point3& row, float x, float y, float z, const char* what)
{
    EXPECT_NEAR(row.x, x, 1e-5f) << what;
    EXPECT_NEAR(row.y, y, 1e-5f) << what;
    EXPECT_NEAR(row.z, z, 1e-5f) << what;
}

class GuiCameraTest : public ::testing::Test {
protected:
    // The global points at this manager before init() runs and until shutdown() has finished. The
    // previous pointer was saved when the fixture was constructed, ahead of this change.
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
    TestManager manager;

private:
    GuiManager* saved_ = gGuiMgr;
};

TEST_F(GuiCameraTest, ACameraIsObjectTwelveNamedForTheControllerWithoutFlags)
{
    GuiCamera camera;
    EXPECT_EQ(camera.getType(), GuiObject::kCamera);
    EXPECT_TRUE(camera.isType(GuiObject::kCamera));
    EXPECT_TRUE(camera.isType(GuiObject::kObject));
    EXPECT_FALSE(camera.isType(GuiObject::kInterface));
    EXPECT_STREQ(camera.getName(), "-.Camera.-");
    EXPECT_EQ(camera.getFlags(), 0u);
    EXPECT_EQ(camera.getClassFlags(), 0u);
    EXPECT_EQ(camera.getRequestedFov(), camera.view().fieldOfView()) << "the view's at construction";
}

// Script coordinates: y and z exchanged.
TEST_F(GuiCameraTest, LookAtBuildsTheRowsFromTheViewingDirection)
{
    // Eye and target are in script coordinates, the rows and position in the placement's own. In
    // the third case eye (1, 2, 3) becomes position (1, 3, 2), and the direction (3, 0, 0) gives Y
    // = (1, 0, 0), which with Z up makes X = Y x Z = (0, -1, 0).
    struct Case {
        Point3 eye, target;
        Point3 x, y, z, position;
    };
    const Case cases[] = {
        {{0, 0, 0}, {0, 0, 10}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}},
        // Straight up: the side axis comes from the axis least parallel to forward.
        {{0, 0, 0}, {0, 10, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}, {0, 0, 0}},
        {{1, 2, 3}, {4, 2, 3}, {0, -1, 0}, {1, 0, 0}, {0, 0, 1}, {1, 3, 2}},
    };
    GuiCamera& camera = manager.getCamController()->getCamera();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "to " << c.target.x << ", " << c.target.y << ", " << c.target.z);
        camera.lookAt(c.eye, c.target);
        const XForm3& m = camera.placement();
        expectRow(m.row[0], c.x.x, c.x.y, c.x.z, "X");
        expectRow(m.row[1], c.y.x, c.y.y, c.y.z, "Y");
        expectRow(m.row[2], c.z.x, c.z.y, c.z.z, "Z");
        expectRow(m.row[3], c.position.x, c.position.y, c.position.z, "position");
    }

    // An eye on its target has no direction: the rows stay, the camera moves.
    camera.lookAt(Point3(5, 6, 7), Point3(5, 6, 7));
    // The kept row is the one left by the last case of the table, so this check depends on that
    // case staying last.
    expectRow(camera.placement().row[1], 1, 0, 0, "Y kept");
    expectRow(camera.placement().row[3], 5, 7, 6, "moved");
}

TEST_F(GuiCameraTest, LookAtHandsTheCameraToTheFixedModeAtOnce)
{
    GuiCamController& controller = *manager.getCamController();
    // Starts outside the fixed mode, so the switch made by lookAt is visible and track becomes the
    // previous mode.
    controller.setCamMode(GuiCamController::kTrack, 0.0f);
    GuiCamera& camera = controller.getCamera();
    camera.lookAt(Point3(1, 2, -4), Point3(1, 2, 6));
    EXPECT_EQ(controller.getCamMode(), GuiCamController::kFixed);
    EXPECT_EQ(controller.getPreviousMode(), GuiCamController::kTrack);
    EXPECT_FALSE(controller.isBlending());
    // The mode has already changed, but the controller's frame is read after an update. A step of
    // 0 is enough, as no blend is running.
    controller.update(0.0f);
    expectRow(controller.getCameraFrame().transform.row[3], 1, -4, 2, "the frame taken from the camera");
    expectRow(controller.getView().cameraMatrix().row[3], 1, -4, 2, "and in the view");
}

TEST_F(GuiCameraTest, UpdateAppliesTheRequestedFieldOfViewOrAdoptsTheViews)
{
    GuiCamera camera;
    // The arguments are field of view, near plane, far plane and aspect. Only the first may change
    // when the camera applies its request.
    camera.view().setPerspective(0.5f, 1.0f, 100.0f, 0.75f);
    camera.setFov(0.9f);
    camera.update(0.1f);
    EXPECT_FLOAT_EQ(camera.view().fieldOfView(), 0.9f);
    EXPECT_FLOAT_EQ(camera.view().farZ(), 100.0f) << "the planes and aspect kept";
    EXPECT_FLOAT_EQ(camera.view().aspect(), 0.75f);
    // Zero, a negative number and NaN all count as no request: the view keeps its angle and the
    // camera takes it over as its own.
    for (float fov : {0.0f, -1.0f, std::nanf("")}) {
        // Set again in each pass to 0.6, which differs from the 0.9 requested before, so a
        // leftover request would show.
        camera.view().setPerspective(0.6f, 1.0f, 100.0f, 0.75f);
        camera.setFov(fov);
        camera.update(0.1f);
        EXPECT_FLOAT_EQ(camera.view().fieldOfView(), 0.6f) << fov;
        EXPECT_FLOAT_EQ(camera.getRequestedFov(), 0.6f) << fov;
        EXPECT_FLOAT_EQ(camera.frameFieldOfView(), 0.6f) << fov;
    }
}

} // namespace
