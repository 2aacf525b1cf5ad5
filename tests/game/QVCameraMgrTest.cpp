// The game's camera manager: the mode table and its names, the camera book's sets and
// their configure operations, what init sets up, the listener between camera and hero,
// and shutdown's removal of every mode.
#include "GameCameraFixture.h"

#include "Framework/BundleManager.h"
#include "Framework/PropertyBook.h"
#include "World/FreeCamMode.h"
#include "World/WChaseCam.h"
#include "game/FixedCamMode.h"
#include "game/FlashlightCamMode.h"
#include "game/FollowPlayerCamMode.h"
#include "game/QVCommonState.h"
#include "graphics/GrResourceTypes.h"
#include "graphics/GrView.h"
#include "tests/support/BundleWriter.h"
#include "tests/support/NodeTreeWriter.h"
#include "tests/support/PropertyBookWriter.h"
#include "tests/support/RomBundle.h"

#include <functional>
#include <limits>
#include <memory>

namespace gametest {
namespace {

using testsupport::PropertyBookWriter;

// Compares each component with an absolute tolerance. The default of 1e-5 leaves room for rounding
// in computed positions, and a NaN component fails because it is near nothing.
void expectPoint(const Point3& p, float x, float y, float z, float tolerance = 1e-5f)
{
    EXPECT_NEAR(p.x, x, tolerance);
    EXPECT_NEAR(p.y, y, tolerance);
    EXPECT_NEAR(p.z, z, tolerance);
}

// Lets a test put a camera book into a bundle before it calls camera.init(). A test that mounts
// nothing runs init without a book, which is why the bundle image is built in addCameraResource
// and not in SetUp.
class QVCameraMgrTest : public GameCameraTest {
protected:
    void SetUp() override
    {
        GameCameraTest::SetUp();
        gResourceTypeRegistry.provideType(gRTPropertyBook);
        bundle.addType("PropertyBook", 260);
    }
    // rom is released after the base class has torn down, so the bundle outlasts whatever that
    // step still does with the camera.
    void TearDown() override
    {
        GameCameraTest::TearDown();
        rom.reset();
    }
    // "\common\camera.prx.prd" as a book of the sets the fill writes.
    void mountBook(const std::function<void(PropertyBookWriter&)>& fill)
    {
        PropertyBookWriter book;
        fill(book);
        addCameraResource("PropertyBook", book.build());
    }
    // The writer's image is built here, so the type of the resource has to be added to bundle
    // before the call. If the image is refused, the ASSERT leaves just this helper; the calling
    // test goes on with a failure recorded.
    void addCameraResource(const std::string& type, const testsupport::Bytes& bytes)
    {
        testsupport::BundleResource resource;
        resource.id = 0x6300;
        resource.type = type;
        resource.folder = "common";
        resource.name = "camera";
        resource.extension = "prx";
        resource.parts.emplace_back().unpacked = bytes;
        bundle.addResource(resource);
        rom = std::make_unique<testsupport::RomBundle>(bundle.build());
        ASSERT_TRUE(*rom);
    }

    // Declared before rom and therefore destroyed after it, since members go in reverse order.
    testsupport::ResourceTestScope scope;
    testsupport::BundleWriter bundle;
    std::unique_ptr<testsupport::RomBundle> rom;
};

TEST_F(QVCameraMgrTest, NamesFindTheirRowsInAnyCaseAndRowsNameTheirModes)
{
    // "default" and "chase" share row 0. "Fixed" gives -1 although a mode is called "FixedCam", so
    // part of a name is no match; an empty name and null give -1 as well.
    const struct {
        const char* name;
        int row;
    } names[] = {{"default", 0}, {"DEFAULT", 0}, {"chase", 0}, {"Chase", 0}, {"flashlight", 2},
                 {"THROW", 9},   {"vs_bc", 3},   {"Free", 5},  {"Fixed", -1}, {"", -1}, {nullptr, -1}};
    for (const auto& n : names)
        EXPECT_EQ(findCameraModeIndex(n.name), n.row) << (n.name ? n.name : "null");
    // The table has one row beyond kCameraModeCount, with a null mode and a null name, that closes
    // it.
    EXPECT_EQ(gCameraModeTable[kCameraModeCount].mode, nullptr);
    EXPECT_EQ(gCameraModeTable[kCameraModeCount].name, nullptr);

    camera.init();
    QVCamController* c = controller();
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->getModeName(&gFixedCamMode), "FixedCam");
    EXPECT_STREQ(c->getModeName(&gThrowCamMode), "Throw");
    EXPECT_STREQ(c->getModeName(gameChaseCam()), "Chase");
    // A second object of a class that has a mode in the table. It gets no name, so the lookup goes
    // by the mode's address and not by its type.
    FollowPlayerCamMode unlisted;
    EXPECT_EQ(c->getModeName(&unlisted), nullptr);
    EXPECT_EQ(c->getModeName(nullptr), nullptr);
    EXPECT_EQ(c->findMode("flashlight"), &gFlashlightCamMode);
    EXPECT_EQ(c->findMode("Fixed"), nullptr);

    // A name no row has switches nothing.
    camera.setCamMode("Nothing", 0.0f);
    EXPECT_STREQ(camera.getCurrentModeName(), "Chase");
    camera.setCamMode("Follow", 0.0f);
    EXPECT_STREQ(camera.getCurrentModeName(), "Follow");
}

TEST_F(QVCameraMgrTest, InitPlacesTheCameraSetsTheClipRangeAndSelectsTheChaseCamera)
{
    camera.init();
    ASSERT_NE(controller(), nullptr);
    const CamFrame& frame = controller()->getCameraFrame();
    // isIdentity holds although row 3 is (0, -50, 15), so it judges the axes alone and the
    // position needs its own check.
    EXPECT_TRUE(frame.transform.isIdentity());
    expectPoint(frame.transform.row[3], 0.0f, -50.0f, 15.0f);
    EXPECT_EQ(controller()->getCurrentMode(), gameChaseCam());
    EXPECT_STREQ(camera.getCurrentModeName(), "Chase");

    WorldStepInput block{};
    // The clip range is read from the view that step writes into the block, so the camera has to
    // be stepped once after init.
    camera.step(block, true, kCamStep);
    ASSERT_EQ(block.viewCount, 1);
    EXPECT_FLOAT_EQ(block.views[0].nearZ, 0.1f);
    EXPECT_FLOAT_EQ(block.views[0].farZ, 4000.0f);
    EXPECT_STREQ(block.views[0].modeName, "Chase");
}

TEST_F(QVCameraMgrTest, WithoutABookBothFlashlightModesTakeTheirDefaultsAndThrowItsLimit)
{
    gFlashlightCamMode.readTuning(nullptr);
    // The modes are globals that keep their values from one test to the next. A zero offset and a
    // cleared limit make sure that the values checked below come from this init.
    gFlashlightCamMode.offset.row[3] = Point3();
    gThrowCamMode.headingLimited = false;
    // This byte turns on invertY in both flashlight modes, while the chase camera's two flags stay
    // off.
    gCommonState.workingProfile.bytes()[0x1907] = 1;
    camera.init();
    for (const FlashlightCamMode* mode : {&gFlashlightCamMode, &gThrowCamMode}) {
        expectPoint(mode->offset.row[3], 0.6f, -1.5f, 1.75f);
        EXPECT_TRUE(mode->offset.isIdentity());
        EXPECT_FLOAT_EQ(mode->pitchRateScale, 0.75f);
        EXPECT_FLOAT_EQ(mode->maxPitchCosine, 1.0f);
        EXPECT_FLOAT_EQ(mode->minPitchCosine, 0.85f);
        EXPECT_FLOAT_EQ(mode->blendDuration, 0.95f);
        EXPECT_FLOAT_EQ(mode->smoothingWeight, 0.5f);
        EXPECT_FALSE(mode->invertX);
        EXPECT_TRUE(mode->invertY);
    }
    EXPECT_FALSE(gFlashlightCamMode.headingLimited);
    EXPECT_TRUE(gThrowCamMode.headingLimited);
    EXPECT_FLOAT_EQ(gThrowCamMode.headingMin, -0.5f);
    EXPECT_FLOAT_EQ(gThrowCamMode.headingMax, 0.5f);
    EXPECT_TRUE(gameChaseCam()->getInvertX() == false && gameChaseCam()->getInvertY() == false);
}

TEST_F(QVCameraMgrTest, TheBookConfiguresTheModesOfItsNamedSets)
{
    // RotScale and CamOffsetY are finite floats and are taken. The string, the infinity, the
    // integer 3 and the NaN are passed over, so moveSpeed stays 0.25 and the offset becomes (0.6,
    // -2, 1.75). The unnamed set's RotScale of 9 does not reach the free camera, whose turnSpeed
    // ends at 2.5.
    mountBook([](PropertyBookWriter& book) {
        book.addSet("Free").addFloat("RotScale", 2.5f).addString("TransScale", "x").addFloat(
            "TransAccelScale", std::numeric_limits<float>::infinity());
        book.addSet("Flashlight").addFloat("CamOffsetY", -2.0f).addInt("CamOffsetZ", 3).addFloat(
            "CamOffsetX", std::numeric_limits<float>::quiet_NaN());
        book.addSet("FixedCam").addFloat("Anything", 1.0f);
        book.addSet("").addFloat("RotScale", 9.0f);
        book.addSet("Chase");
    });
    // Gives invertX, which unlike the byte at 0x1907 reaches the chase camera too.
    gCommonState.workingProfile.bytes()[0x1906] = 1;
    // Moves the fixed camera off its defaults first, so the identity transform and the field of
    // view of a quarter of pi checked below must have been written by init.
    gFixedCamMode.frame.fieldOfView = 2.0f;
    gFixedCamMode.frame.transform.row[3].set(1.0f, 2.0f, 3.0f);
    camera.init();

    const NoRollFreeCamMode* free = gameFreeCam();
    EXPECT_FLOAT_EQ(free->turnSpeed, 2.5f);
    EXPECT_FLOAT_EQ(free->moveSpeed, 0.25f);
    EXPECT_FLOAT_EQ(free->speedStep, 2.0f);
    EXPECT_FLOAT_EQ(free->maxSpeedFactor, 100.0f);
    // A key that is no float, or no finite one, keeps its default.
    expectPoint(gFlashlightCamMode.offset.row[3], 0.6f, -2.0f, 1.75f);
    // The Flashlight set does not spill over: the throw mode keeps -1.5, the default that both
    // modes share.
    expectPoint(gThrowCamMode.offset.row[3], 0.6f, -1.5f, 1.75f);
    EXPECT_TRUE(gFlashlightCamMode.invertX);
    EXPECT_TRUE(gameChaseCam()->getInvertX());
    EXPECT_TRUE(gFixedCamMode.frame.transform.isIdentityTransform());
    EXPECT_FLOAT_EQ(gFixedCamMode.frame.fieldOfView, 0.7853982f);
    EXPECT_EQ(gFixedCamMode.frame.projectionOffsetX, 0.0f);
    EXPECT_EQ(gFixedCamMode.frame.projectionOffsetY, 0.0f);
}

TEST_F(QVCameraMgrTest, WithoutAFreeSetOrABookOfAnotherKindTheFreeCameraKeepsItsConstructorValues)
{
    // A newly built mode supplies the expected values, so the test needs no change when the
    // constructor's numbers do.
    const NoRollFreeCamMode fresh;
    const auto expectFresh = [&] {
        const NoRollFreeCamMode* free = gameFreeCam();
        EXPECT_FLOAT_EQ(free->turnSpeed, fresh.turnSpeed);
        EXPECT_FLOAT_EQ(free->moveSpeed, fresh.moveSpeed);
        EXPECT_FLOAT_EQ(free->speedStep, fresh.speedStep);
        EXPECT_FLOAT_EQ(free->maxSpeedFactor, fresh.maxSpeedFactor);
    };
    // No book at all.
    camera.init();
    expectFresh();
    camera.shutdown();

    // A node tree under the book's name configures nothing.
    gResourceTypeRegistry.provideType(gRTNodeTree);
    bundle.addType("NodeTree", 4097);
    testsupport::NodeTreeWriter nodes;
    nodes.addNode("Root", -1, Quat(), Point3());
    addCameraResource("NodeTree", nodes.build());
    // Makes sure the name resolves to the node tree; otherwise the second init would merely repeat
    // the case without a book.
    ASSERT_NE(gBundleManager.nameToId(QVCameraMgr::kCameraBookName), 0u);
    camera.init();
    expectFresh();
    EXPECT_FLOAT_EQ(gFlashlightCamMode.offset.row[3].y, -1.5f);
}

TEST_F(QVCameraMgrTest, TheListenerSitsThreeQuartersOfTheWayToTheHerosSphere)
{
    camera.init();
    XForm3 at;
    at.setIdentity();
    at.row[3].set(0.0f, -4.0f, 2.0f);
    placeViewCamera(at);
    // From the camera at (0, -4, 2) to this centre is (0, 4, -1). Three quarters of that added to
    // the camera give (0, -1, 1.25).
    hero->sphere.sphereCentre.set(0.0f, 0.0f, 1.0f);
    Point3 position, direction, up;
    camera.getListenerFrame(position, direction, up);
    expectPoint(position, 0.0f, -1.0f, 1.25f);
    // Direction and up are the camera's own axes. A direction aimed at the sphere would tilt
    // downwards here.
    expectPoint(direction, 0.0f, 1.0f, 0.0f);
    expectPoint(up, 0.0f, 0.0f, 1.0f);

    // Without a node the sphere is the hero's position; without a hero the camera itself.
    hero->setRenderNode(nullptr);
    // From y = -4 to y = 4 is 8 units, and three quarters of that is 6, which puts the listener at
    // y = 2.
    placeHero(Point3(0.0f, 4.0f, 2.0f));
    camera.getListenerFrame(position, direction, up);
    expectPoint(position, 0.0f, 2.0f, 2.0f);
    world.setPortObject(0, nullptr);
    camera.getListenerFrame(position, direction, up);
    expectPoint(position, 0.0f, -4.0f, 2.0f);
    hero->setRenderNode(&hero->sphere);
}

TEST_F(QVCameraMgrTest, ShutdownRemovesEveryModeSoTheFollowModeForgetsItsObject)
{
    camera.init();
    gFollowPlayerCamMode.setFollowObject(hero);
    camera.shutdown();
    EXPECT_EQ(camera.getController(), nullptr);
    EXPECT_EQ(gFollowPlayerCamMode.getFollowObject(), nullptr);
    // A second init makes a new controller with the same modes.
    camera.init();
    // The follow mode is a global, so it outlives the first controller and is found at the same
    // address in the second.
    EXPECT_EQ(controller()->findMode("Follow"), &gFollowPlayerCamMode);
}

} // namespace
} // namespace gametest
