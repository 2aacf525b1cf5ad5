// The camera manager with the world controller: what init sets up, the view records of
// each step, switching modes by name with the remembered mode, the limiter and munger
// swap of the free mode, and what holds before init and after shutdown.
#include "LevelWorld.h"
#include "TestCameraMgr.h"

#include "World/WCamController.h"
#include "graphics/GrView.h"
#include "CamTestModes.h"

#include <gtest/gtest.h>

#include <vector>

namespace worldtest {
namespace {

constexpr float kStep = 1.0f / 60.0f;

void expectPoint(const Point3& p, float x, float y, float z)
{
    EXPECT_NEAR(p.x, x, 1e-4f);
    EXPECT_NEAR(p.y, y, 1e-4f);
    EXPECT_NEAR(p.z, z, 1e-4f);
}

class CameraMgrTest : public LevelWorld {
protected:
    // The mirror belongs to the global event manager, so it is put to rest here; a held axis would
    // move the free camera and upset the expected positions.
    void SetUp() override
    {
        LevelWorld::SetUp();
        resetMirror();
    }
    // The controller exists only once play has started. A failed assertion in this helper returns
    // from the helper alone, so the calling test goes on.
    void playEmpty()
    {
        ASSERT_TRUE(package.enterWorld(0));
        world.setStepTime(kStep);
        package.startPlay(true);
    }
    // Null outside play. The cast holds because the fixture's manager makes a WCamController.
    WCamController* controller() const { return static_cast<WCamController*>(camera.getController()); }

    // Outlives the controller, which keeps it until the stop of play.
    ScriptedMode other;
};

TEST_F(CameraMgrTest, InitSetsTheClipRangeFogViewAndTheFreeModeAtOnce)
{
    EXPECT_EQ(camera.getController(), nullptr);
    playEmpty();
    EXPECT_TRUE(camera.isInitialised());
    EXPECT_FLOAT_EQ(camera.nearZ(), 10.0f);
    EXPECT_FLOAT_EQ(camera.farZ(), 1000.0f);
    // Value 5 is the fog end, which the frustum tests below change, and here it equals the far
    // distance.
    const float fog[8] = {0.0f, 0.0f, 0.0f, 1.0f, 500.0f, 1000.0f, 0.0f, 0.0f};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(camera.cameraValues().values[i], fog[i]) << i;
    ASSERT_NE(controller(), nullptr);
    EXPECT_EQ(camera.getControllersMade(), 1u);
    EXPECT_STREQ(camera.getCurrentModeName(), "Free");
    EXPECT_FALSE(controller()->isBlending());
    EXPECT_EQ(camera.getRememberedMode(), &controller()->freeMode());
    GrView* view = camera.getView();
    ASSERT_NE(view, nullptr);
    EXPECT_FLOAT_EQ(view->fieldOfView(), 0.7853982f);
    EXPECT_FLOAT_EQ(view->nearZ(), 10.0f);
    EXPECT_FLOAT_EQ(view->farZ(), 1000.0f);
    // The camera stands at (0, -200, 50) looking along +Y. The view's second axis is up and its
    // third is forward, so the negated position reads (0, -50, 200).
    expectPoint(view->viewMatrix().row[3], 0.0f, -50.0f, 200.0f);

    Point3 position, direction, up;
    camera.getListenerFrame(position, direction, up);
    expectPoint(position, 0.0f, -200.0f, 50.0f);
    expectPoint(direction, 0.0f, 1.0f, 0.0f);
    expectPoint(up, 0.0f, 0.0f, 1.0f);

    // The box from the fog end: +-100 f across, +-10 f up.
    const Bounds3& box = controller()->boxLimiter().box;
    expectPoint(box.min, -100000.0f, -100000.0f, -10000.0f);
    expectPoint(box.max, 100000.0f, 100000.0f, 10000.0f);
    EXPECT_FLOAT_EQ(controller()->boxLimiter().maxFieldOfView, 2.8559933f);

    // A second start of play makes a new controller.
    package.stopPlay();
    EXPECT_EQ(camera.getController(), nullptr);
    EXPECT_EQ(camera.getView(), nullptr);
    package.startPlay(true);
    EXPECT_EQ(camera.getControllersMade(), 2u);
}

// A record carries both the camera's far distance and a frustum, whose far plane is the nearer of
// that distance and the fog end.
TEST_F(CameraMgrTest, EachStepAppendsAViewRecordWhoseFrustumStopsAtTheFogEnd)
{
    playEmpty();
    WorldStepInput block;
    clearStepInput(block);
    camera.step(block, true, kStep);
    ASSERT_EQ(block.viewCount, 1);
    const WorldViewRecord& record = block.views[0];
    EXPECT_STREQ(record.modeName, "Free");
    // No blend is running, so there is no outgoing mode to name.
    EXPECT_EQ(record.previousModeName, nullptr);
    EXPECT_EQ(record.reserved, 0);
    EXPECT_FLOAT_EQ(record.nearZ, 10.0f);
    EXPECT_FLOAT_EQ(record.farZ, 1000.0f);
    EXPECT_FLOAT_EQ(record.fieldOfView, 0.7853982f);
    EXPECT_FLOAT_EQ(record.aspect, camera.getView()->aspect());
    expectPoint(record.camera.row[3], 0.0f, -200.0f, 50.0f);
    EXPECT_FLOAT_EQ(record.frustum.farZ(), 1000.0f);
    EXPECT_FLOAT_EQ(record.frustum.nearZ(), 10.0f);
    EXPECT_EQ(record.fog.values[5], 1000.0f);

    CameraFogValues nearFog = camera.cameraValues();
    nearFog.values[5] = 400.0f;
    // With a time of 0 the new values hold by the next step. The frustum then ends at min(1000,
    // 400) = 400 while the record's farZ stays 1000.
    camera.setCameraValues(nearFog, 0.0f);
    camera.step(block, true, kStep);
    ASSERT_EQ(block.viewCount, 2);
    EXPECT_FLOAT_EQ(block.views[1].frustum.farZ(), 400.0f);
    EXPECT_FLOAT_EQ(block.views[1].farZ, 1000.0f);

    // A block already holding two records gets no third.
    camera.step(block, true, kStep);
    EXPECT_EQ(block.viewCount, 2);
}

// The game writes the clip range after init; the records copy it.
TEST_F(CameraMgrTest, TheCurrentClipRangeIsWritableAndReachesTheRecords)
{
    playEmpty();
    camera.setNearZ(0.5f);
    camera.setFarZ(250.0f);
    WorldStepInput block;
    clearStepInput(block);
    camera.step(block, true, kStep);
    EXPECT_FLOAT_EQ(block.views[0].nearZ, 0.5f);
    // Here the far distance is the nearer one: min(250, 1000) = 250.
    EXPECT_FLOAT_EQ(block.views[0].frustum.farZ(), 250.0f);
}

// The flag passed to step holds back the blending of camera values only; the controller still
// updates and a record is still written.
TEST_F(CameraMgrTest, AnInactiveStepMovesTheCameraButNotTheValueBlends)
{
    playEmpty();
    CameraFogValues fog = camera.cameraValues();
    fog.values[0] = 1.0f;
    camera.setCameraValues(fog, 1.0f);
    setPadAnalog(0, 0, 1.0f);
    WorldStepInput block;
    clearStepInput(block);
    camera.step(block, false, kStep);
    // The one second blend from 0 to 1 has not begun. The active step below is the first to move
    // it.
    EXPECT_EQ(camera.cameraValues().values[0], 0.0f);
    EXPECT_GT(controller()->getCameraFrame().transform.row[3].x, 0.0f);
    EXPECT_EQ(block.viewCount, 1);
    camera.step(block, true, kStep);
    EXPECT_GT(camera.cameraValues().values[0], 0.0f);
}

TEST_F(CameraMgrTest, SwitchingByNameRemembersTheCurrentModeAndIgnoresUnknownNames)
{
    playEmpty();
    WCamController& c = *controller();
    // The current mode's own name, in any case: remembered, no switch.
    camera.setCamMode("FREE", 1.0f);
    // Naming the current mode stores it as remembered, so the return that follows finds its target
    // already current and does nothing.
    EXPECT_EQ(camera.getRememberedMode(), &c.freeMode());
    EXPECT_FALSE(c.isBlending());
    camera.setPrevCamMode(1.0f);
    EXPECT_FALSE(c.isBlending());
    // A name the controller does not know, and null.
    c.setMode(&other, 0.0f);
    camera.setCamMode("Chase", 1.0f);
    camera.setCamMode(nullptr, 1.0f);
    EXPECT_EQ(camera.getRememberedMode(), &c.freeMode());
    EXPECT_EQ(c.getCurrentMode(), &other);
    EXPECT_EQ(camera.getCurrentModeName(), nullptr);
    // "default" finds the free mode and blends to it, remembering the other one.
    camera.setCamMode("default", 1.0f);
    EXPECT_EQ(c.getCurrentMode(), &c.freeMode());
    EXPECT_EQ(camera.getRememberedMode(), &other);
    EXPECT_TRUE(c.isBlending());
    WorldStepInput block;
    clearStepInput(block);
    camera.step(block, true, kStep);
    EXPECT_STREQ(block.views[0].modeName, "Free");
    EXPECT_EQ(block.views[0].previousModeName, nullptr);  // the other mode has no name
    // Back to it: the remembered mode stays.
    camera.setPrevCamMode(0.0f);
    EXPECT_EQ(c.getCurrentMode(), &other);
    EXPECT_EQ(camera.getRememberedMode(), &other);
}

TEST_F(CameraMgrTest, TheFreeModeFliesWithoutRollAndUnshakenEveryOtherModeTheOtherWay)
{
    playEmpty();
    WCamController& c = *controller();
    // Walks the intrusive list from its head, so the comparisons check the order of the limiters
    // as well as their presence.
    auto limiters = [&c] {
        std::vector<const CamLimitter*> list;
        for (const CamLimitter* l = c.limiters().first; l; l = l->next)
            list.push_back(l);
        return list;
    };
    using List = std::vector<const CamLimitter*>;
    const CamLimitter* noRoll = &c.noRollLimiter();
    const CamLimitter* box = &c.boxLimiter();
    // Swapping is part of setMode: the free mode has the no-roll limiter and no shake, while
    // another mode has the shake and no no-roll limiter.
    EXPECT_EQ(limiters(), (List{noRoll, box}));
    EXPECT_FALSE(c.hasMunger(&c.shakeMunger()));
    // Hides the fixture's member of the same name. The controller is switched back to the free
    // mode before this one goes out of scope.
    ScriptedMode other;
    c.setMode(&other, 0.0f);
    EXPECT_EQ(limiters(), (List{box}));
    EXPECT_TRUE(c.hasMunger(&c.shakeMunger()));
    c.setMode(&c.freeMode(), 0.0f);
    // The no-roll limiter was removed and appended again at the tail, so it now comes after the
    // box.
    EXPECT_EQ(limiters(), (List{box, noRoll}));
    EXPECT_FALSE(c.hasMunger(&c.shakeMunger()));
    // A null mode is ignored as a whole; the swap must not treat it as a mode other than the free
    // one.
    c.setMode(nullptr, 0.0f);
    EXPECT_EQ(limiters(), (List{box, noRoll}));
    EXPECT_FALSE(c.hasMunger(&c.shakeMunger()));
}

// The world is entered but play is not started, so the manager has no controller and each of these
// calls has to cope with that.
TEST_F(CameraMgrTest, WithoutAControllerTheStepWritesNoRecordAndTheListenerStandsAtTheOrigin)
{
    ASSERT_TRUE(package.enterWorld(0));
    WorldStepInput block;
    clearStepInput(block);
    camera.step(block, true, kStep);
    EXPECT_EQ(block.viewCount, 0);
    // Starts away from the origin to show that the position is really written.
    Point3 position(5.0f, 5.0f, 5.0f), direction, up;
    camera.getListenerFrame(position, direction, up);
    expectPoint(position, 0.0f, 0.0f, 0.0f);
    expectPoint(direction, 0.0f, 1.0f, 0.0f);
    expectPoint(up, 0.0f, 0.0f, 1.0f);
    camera.setCamMode("Free", 0.0f);
    camera.setPrevCamMode(0.0f);
    EXPECT_EQ(camera.getCurrentModeName(), nullptr);
    EXPECT_EQ(camera.findTrackMode(), nullptr);
    CameraMgr::skipTrackToEnd(nullptr);
}

// A game's controller with a "Track" mode: the manager finds it for the controller manager.
class GameCameraMgrTest : public LevelWorld {
protected:
    // Built after the managers of the base class, and constructing a manager makes it the one
    // gCameraMgr points to.
    TestCameraMgr gameCamera;
};

TEST_F(GameCameraMgrTest, TheTrackModeIsFoundWhenTheControllerHasOne)
{
    ASSERT_EQ(gCameraMgr, &gameCamera);
    ASSERT_TRUE(package.enterWorld(0));
    world.setStepTime(kStep);
    package.startPlay(true);
    ASSERT_NE(gameCamera.controller(), nullptr);
    EXPECT_EQ(gameCamera.findTrackMode(), &gameCamera.controller()->track);
    // Found although the case differs. The blend of 0.5 is still running after one step, so the
    // record also names the mode being left.
    gameCamera.setCamMode("script", 0.5f);
    WorldStepInput block;
    clearStepInput(block);
    gameCamera.step(block, true, kStep);
    EXPECT_STREQ(block.views[0].modeName, "Script");
    EXPECT_STREQ(block.views[0].previousModeName, "Free");
}

} // namespace
} // namespace worldtest
