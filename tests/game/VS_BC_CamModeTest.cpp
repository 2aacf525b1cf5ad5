// The look-around and fixed views: the rest pose, the stick's sway easing in and out by a
// tenth per update, and the fixed view's pose.
#include "GameCameraFixture.h"

#include "game/VS_BC_CamMode.h"
#include "game/VS_CV_CamMode.h"

#include <cmath>

namespace gametest {
namespace {

void expectPoint(const Point3& p, float x, float y, float z)
{
    EXPECT_NEAR(p.x, x, 1e-6f);
    EXPECT_NEAR(p.y, y, 1e-6f);
    EXPECT_NEAR(p.z, z, 1e-6f);
}

class LookAroundCamTest : public GameCameraTest {
protected:
    void SetUp() override
    {
        GameCameraTest::SetUp();
        // Must come before the tests, which hand controller() to the modes.
        camera.init();
    }
    template <class Mode>
    CamFrame update(Mode& mode, float dt = kCamStep)
    {
        CamFrame out;
        // The frame is cleared first, so whatever a mode leaves unset has a known value.
        out.clear();
        mode.update(dt, controller(), camera.getView(), out);
        return out;
    }
};

TEST_F(LookAroundCamTest, AtRestTheLookAroundViewHoldsItsBasePose)
{
    gVSBCCamMode.activate(controller());
    const CamFrame out = update(gVSBCCamMode);
    // The view direction has length 1, and its z is sin(0.1), a pitch of 0.1 radians upwards.
    expectPoint(out.transform.row[1], 0.986710668f, -0.128200859f, 0.0998334214f);
    expectPoint(out.transform.row[3], -1.0f, 0.7f, 2.0f);
}

TEST_F(LookAroundCamTest, TheSwayEasesTowardsTheStickByATenthPerUpdateWhateverTheStep)
{
    gVSBCCamMode.activate(controller());
    setPad(0, 1.0f);
    // Each update keeps nine tenths of the sway and adds a tenth of the full-stick target -0.4:
    // -0.04, then -0.036 - 0.04 = -0.076, then -0.0684 - 0.04 = -0.1084. The steps differ, even
    // down to zero, to show that time plays no part.
    const float pushed[] = {-0.04f, -0.076f, -0.1084f};
    const float steps[] = {kCamStep, 0.5f, 0.0f};
    for (int i = 0; i < 3; ++i) {
        update(gVSBCCamMode, steps[i]);
        EXPECT_NEAR(gVSBCCamMode.yawSway, pushed[i], 1e-6f) << i;
        EXPECT_EQ(gVSBCCamMode.pitchSway, 0.0f);
    }
    setPad(0, 0.0f);
    // With the target back at 0 only the nine tenths remain: -0.1084 becomes -0.09756, then
    // -0.087804.
    const float released[] = {-0.0975600034f, -0.0878040045f};
    for (float expected : released) {
        update(gVSBCCamMode);
        EXPECT_NEAR(gVSBCCamMode.yawSway, expected, 1e-6f);
    }
    // Stick Y pitches the other way.
    setPad(1, 1.0f);
    update(gVSBCCamMode);
    // A tenth of a full-stick pitch target of -0.2, half the yaw's.
    EXPECT_NEAR(gVSBCCamMode.pitchSway, -0.02f, 1e-6f);
    // Activation starts at rest again.
    gVSBCCamMode.activate(controller());
    EXPECT_EQ(gVSBCCamMode.yawSway, 0.0f);
    EXPECT_EQ(gVSBCCamMode.pitchSway, 0.0f);
}

TEST_F(LookAroundCamTest, TheFixedViewLooksAlongYPitchedAtItsPoint)
{
    gVSCVCamMode.activate(controller());
    // The direction is (0, cos 0.1, sin 0.1). The stick is pushed next, and the same values must
    // come back.
    expectPoint(gVSCVCamMode.frame.transform.row[1], 0.0f, 0.995004177f, 0.0998334214f);
    setPad(0, 1.0f);
    const CamFrame out = update(gVSCVCamMode);
    expectPoint(out.transform.row[1], 0.0f, 0.995004177f, 0.0998334214f);
    expectPoint(out.transform.row[3], -4.0f, 1.0f, 0.7f);
}

} // namespace
} // namespace gametest
