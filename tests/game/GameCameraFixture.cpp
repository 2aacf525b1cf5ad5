/*
 * Stands in for the parts of the game that the camera reads, so a test can move a hero, push a
 * stick or put an obstacle in the way and see the resulting frame. SetUp swaps the global spatial
 * manager for the probe before it starts the camera modes and allocates the hero; TearDown puts
 * the saved one back. The pool, the modes, the mirrored pad and the spatial pointer are
 * process-wide, so both ends reset them.
 */
#include "GameCameraFixture.h"

#include "World/TypedObjectPool.h"
#include "World/WCollisionInfo.h"
#include "game/FixedCamMode.h"
#include "game/FlashlightCamMode.h"
#include "game/FollowPlayerCamMode.h"
#include "game/QVCommonState.h"
#include "graphics/GrView.h"

namespace gametest {

TypedObjectClass CamHero::sClass(int32_t(sizeof(CamHero)), &constructTypedObject<CamHero>, "TestCamHero",
                                 "WorldObject");

void CamHero::giveBox(const Bounds3& box)
{
    auto* info = new WCollisionInfo(&transform_);
    info->setBox(box, true);
    setCollisionInfo(info);
}

bool SweepProbe::sweepSphere(const Point3& origin, const Point3& dir, float radius, float& outDistance,
                             Point3* outCentre, Point3*, uint32_t*, WorldObject**, float maxDistance, SPFilter*,
                             uint32_t, uint32_t, bool)
{
    sweeps.push_back({origin, dir, radius, maxDistance});
    // A hit exactly at the end of the sweep counts as a miss: with hitAt 2, a sweep of length 2
    // returns false and leaves the outputs untouched, while one of 2.5 hits at 2.
    if (!hitAt || *hitAt >= maxDistance)
        return false;
    outDistance = *hitAt;
    if (outCentre)
        *outCentre = origin + *hitAt * dir;
    return true;
}

void setPad(int code, float value)
{
    gEventManager->mirror().handleEvent(PEvent::padAnalog(0, code, value));
}

void resetPad()
{
    for (int code = 0; code < 9; ++code)
        setPad(code, 0.0f);
}

void GameCameraTest::SetUp()
{
    gCommonState.workingProfile = QVProfile();
    gCommonState.setDefaultOptions();
    resetPad();
    ASSERT_TRUE(gTypedObjectPool.init(nullptr));
    savedSpatial_ = gSpatialDataMgr;
    gSpatialDataMgr = &probe;
    startWorldCameraModes();
    hero = static_cast<CamHero*>(gTypedObjectPool.allocate(&CamHero::sClass));
    ASSERT_NE(hero, nullptr);
    hero->setRenderNode(&hero->sphere);
    placeHero(Point3());
    world.setPortObject(0, hero);
    // The process-wide modes start each test as a fresh process has them.
    gFollowPlayerCamMode.offset = Point3();
    gFollowPlayerCamMode.nodeIndex = -1;
    gFollowPlayerCamMode.setFollowObject(nullptr);
}

void GameCameraTest::TearDown()
{
    camera.shutdown();
    resetPad();
    world.setPortObject(0, nullptr);
    // Google Test runs TearDown even when an assertion stopped SetUp, so the hero may not exist
    // yet.
    if (hero)
        hero->kill();
    stopWorldCameraModes();
    gSpatialDataMgr = savedSpatial_;
    gTypedObjectPool.shutdown();
    gFixedCamMode.frame = CamFrame{};
}

void GameCameraTest::placeHero(const Point3& position)
{
    XForm3 t;
    t.setIdentity();
    t.row[3] = position;
    hero->setTransform(t);
}

void GameCameraTest::placeViewCamera(const XForm3& frame)
{
    XForm3 matrix = frame;
    // The view's matrix has the Y and Z rows in the other order from a camera frame.
    matrix.swapRowsYZ();
    camera.getView()->setCameraMatrix(matrix);
    controller()->refreshView();
}

const CamFrame& GameCameraTest::step(float dt)
{
    controller()->update(dt);
    return controller()->getCameraFrame();
}

} // namespace gametest
