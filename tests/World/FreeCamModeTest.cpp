// The free camera on the event manager's pad mirror: the speed factor that grows while the
// left stick is held, the move along the camera's axes, the turn and the zoom, and the
// port it reads.
#include "World/FreeCamMode.h"
#include "graphics/GrView.h"
#include "CamTestModes.h"

#include <gtest/gtest.h>

#include <cmath>

namespace worldtest {
namespace {

constexpr float kStep = 1.0f / 60.0f;

class FreeCamModeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetMirror();
        XForm3 identity;
        identity.setIdentity();
        placeView(view, identity);
        view.setPerspective(0.7853982f, 1.0f, 100.0f, 0.0f);
        controller.setView(&view);
        controller.setMode(&free, 0.0f);
    }
    void TearDown() override { resetMirror(); }
    void run(int updates, float dt = kStep)
    {
        for (int i = 0; i < updates; ++i)
            controller.update(dt);
    }
    const CamFrame& camera() const { return controller.getCameraFrame(); }

    GrView view;
    NoRollFreeCamMode free;
    CamController controller;
};

TEST_F(FreeCamModeTest, HoldingTheStickGrowsTheSpeedToItsCapAndReleasingResetsIt)
{
    EXPECT_EQ(free.speedFactor, 1.0f);  // activation
    setPadAnalog(0, 1, -1.0f);          // stick up
    run(59);
    EXPECT_FLOAT_EQ(free.speedFactor, 93.7567749f);
    run(1);
    EXPECT_FLOAT_EQ(free.speedFactor, 100.0f);
    EXPECT_FLOAT_EQ(camera().transform.row[3].y, 4.50738621f);
    EXPECT_FLOAT_EQ(camera().transform.row[3].x, 0.0f);
    setPadAnalog(0, 1, 0.0f);
    run(1);
    EXPECT_EQ(free.speedFactor, 1.0f);
    EXPECT_FLOAT_EQ(camera().transform.row[3].y, 4.50738621f);
}

// Once per update and once more per further started 0.05 s.
TEST_F(FreeCamModeTest, ALongStepMultipliesOncePerStartedTwentiethOfASecond)
{
    const struct {
        float dt;
        int multiplies;
    } cases[] = {{kStep, 1}, {0.06f, 2}, {0.1f, 2}, {0.1001f, 3}};
    setPadButton(0, 15, true);  // rising counts as input
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dt);
        free.speedFactor = 1.0f;
        run(1, c.dt);
        EXPECT_FLOAT_EQ(free.speedFactor, std::pow(1.08f, float(c.multiplies)));
    }
    EXPECT_GT(camera().transform.row[3].z, 0.0f);  // code 15 moves up
}

TEST_F(FreeCamModeTest, TheRightStickYawsAboutTheCamerasUpAxisWithoutRoll)
{
    setPadAnalog(0, 2, 1.0f);
    run(1);
    EXPECT_FLOAT_EQ(yawOf(camera().transform), -0.0183259584f);
    EXPECT_NEAR(camera().transform.row[0].z, 0.0f, 1e-6f);
    setPadAnalog(0, 2, 0.0f);
    setPadAnalog(0, 3, 1.0f);  // pitch keeps X level
    run(20);
    EXPECT_NEAR(camera().transform.row[0].z, 0.0f, 1e-6f);
    EXPECT_GT(camera().transform.row[1].z, 0.1f);
}

TEST_F(FreeCamModeTest, TheDPadZoomsWiderDownAndNarrowerUp)
{
    const struct {
        int code;
        float fov;
    } cases[] = {{10, 0.816814065f}, {9, 0.753982306f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        view.setPerspective(0.7853982f, 1.0f, 100.0f, 0.0f);
        controller.refreshView();
        setPadButton(0, c.code, true);
        run(1);
        setPadButton(0, c.code, false);
        EXPECT_FLOAT_EQ(camera().fieldOfView, c.fov);
    }
}

// The mode's own port, or the last connected pad's; the mirror keeps ports 0-3 only.
TEST_F(FreeCamModeTest, ThePortIsTheModesOwnOrTheLastPadsAndAnUnkeptOneReadsNeutral)
{
    const struct {
        int port;
        int pads;
        int heldOn;
        bool moves;
    } cases[] = {
        {-1, 0, 0, true}, {-1, 2, 1, true}, {-1, 2, 0, false}, {2, 0, 2, true}, {9, 0, 0, false}, {4, 4, 3, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "port " << c.port << " pads " << c.pads);
        resetMirror();
        setPadCount(c.pads);
        free.port = c.port;
        setPadAnalog(c.heldOn, 0, 1.0f);
        const float before = camera().transform.row[3].x;
        run(1);
        EXPECT_EQ(camera().transform.row[3].x > before, c.moves);
    }
}

} // namespace
} // namespace worldtest
