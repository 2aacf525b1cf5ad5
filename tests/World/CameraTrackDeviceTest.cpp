// A camera track played through the world package on the GL device at 60 Hz: a bundle with
// a node tree, a 2 s animation moving the camera node to (0, 10, 0) and the camera "intro",
// a level whose level object owns the track, and a game controller with a "Track" mode.
#include "World/WLevel.h"
#include "World/WorldMessageData.h"
#include "graphics/GrResourceTypes.h"
#include "tests/graphics/dx9/DX9DeviceTestSupport.h"
#include "tests/support/CameraDefWriter.h"
#include "tests/support/NodeTreeWriter.h"
#include "LevelWorld.h"
#include "TestCameraMgr.h"

#include <gtest/gtest.h>

namespace worldtest {
namespace {

constexpr uint32_t kLevelId = 0x7300;
constexpr uint32_t kTreeId = 0x7301;
constexpr uint32_t kAnimId = 0x7302;
constexpr uint32_t kCameraId = 0x7303;

// The level object, counting the track's messages.
class TrackLevel : public WLevel {
public:
    // Counts ids 8 and 9, then hands the message on to WLevel, so counting takes nothing away from
    // the level's own handling.
    int onMessage(WorldMessageData* message) override
    {
        if (message->id == 8)
            ++playing;
        if (message->id == 9)
            ++done;
        return WLevel::onMessage(message);
    }
    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }

    int playing = 0;
    int done = 0;
};

// The level book in SetUp asks for this class by the string "TestTrackLevel", so the two names
// must match for the level object to be a TrackLevel.
TypedObjectClass TrackLevel::sClass(int32_t(sizeof(TrackLevel)), &constructTypedObject<TrackLevel>, "TestTrackLevel",
                                    "WLevel");

class CameraTrackDeviceTest : public LevelWorld {
protected:
    void SetUp() override
    {
        LevelWorld::SetUp();
        dx9test::testAdapter() = dx9test::standardAdapter();
        // The factory has to be swapped before gDX9Device.create() so that the device comes from
        // the test Direct3D; the returned one is kept for TearDown.
        previousFactory_ = DX9Device::setDirect3DFactory(&dx9test::testDirect3D);
        platform::WindowDesc desc;
        desc.title = "camera track";
        desc.width = 64;
        desc.height = 48;
        desc.visible = false;
        ASSERT_TRUE(window.create(desc)) << window.lastError();
        ASSERT_TRUE(gDX9Device.create(&window, 0x2D, 64, 48, 32));
        // The frame numbers in the test count sixtieths of a second, so any other refresh rate is
        // ruled out here.
        ASSERT_EQ(gDX9Device.refreshRate(), 60u);

        provideGraphicsResourceTypes();
        bundle.addType("NodeTree", 4097);
        bundle.addType("NodeTreeAnim", 4100);
        bundle.addType("CameraDef", 4100);
        testsupport::NodeTreeWriter tree;
        tree.addNode("Root", -1);
        // The second node added, hence index 1, with node 0 as its parent; move.node and
        // camera.node below both mean this index.
        tree.addNode("Camera", 0);
        bundle.addResource(kTreeId, "NodeTree", tree.build());
        testsupport::RawAnimWriter anim;
        anim.treeId = kTreeId;
        anim.length = 2.0f;
        testsupport::RawAnimWriter::Channel move;
        move.node = 1;
        // Two positions across a length of 2 s: the camera starts at the origin and ends at (0,
        // 10, 0), the point the test measures its distance from.
        move.positions.push_back({Point3(0.0f, 0.0f, 0.0f), Point3(0.0f, 10.0f, 0.0f)});
        anim.channels.push_back(move);
        bundle.addResource(kAnimId, "NodeTreeAnim", anim.build());
        testsupport::CameraDefSpec camera;
        camera.animation = kAnimId;
        camera.node = 1;
        // Two field of view samples, one for each end of the track; halfway through, the test
        // expects (0.5 + 1.0) / 2 = 0.75.
        camera.samples = {0.5f, 1.0f};
        testsupport::BundleResource& intro = bundle.addResource(kCameraId, "CameraDef", testsupport::cameraDefImage(camera));
        intro.name = "intro";
        intro.extension = "cam";
        addBook(kLevelId, levelBook([](Writer::Set& templates, Writer::Set& classInfo) {
            classInfo.addClassInfo("TestLevel", {"level"}, "TestTrackLevel");
            templates.addTemplate("TestLevel", "Level1");
        }));
        mount();
    }
    void TearDown() override
    {
        // The world goes first, while the device still exists; the previous factory returns after
        // the device made through the test one is shut down.
        LevelWorld::TearDown();
        gDX9Device.shutdown();
        DX9Device::setDirect3DFactory(previousFactory_);
    }

    TestCameraMgr gameCamera;
    platform::Window window;

private:
    DX9Device::Direct3DFactory previousFactory_ = nullptr;
};

TEST_F(CameraTrackDeviceTest, TheLevelHearsTheWholeTrackAndTheCameraSettlesOnItsEnd)
{
    ASSERT_TRUE(package.enterWorld(kLevelId));
    EXPECT_FLOAT_EQ(world.getStepTime(), 1.0f / 60.0f);
    package.startPlay(true);
    auto* level = dynamic_cast<TrackLevel*>(world.getLevelObject());
    ASSERT_NE(level, nullptr);
    WTrackCam* track = gameCamera.findTrackMode();
    ASSERT_EQ(track, &gameCamera.controller()->track);
    track->loadTrack("intro", false, 0, 0.0f, false, 0.2f, true);
    ASSERT_NE(track->getTrack(), nullptr);
    // Makes the level the receiver of the track's messages, which its two counters record.
    track->owner.set(level);
    gameCamera.setCamMode("Track", 0.0f);

    const WCamControllerBase& controller = *gameCamera.controller();
    // Larger than any real offset, so the first comparison in the loop passes.
    float lastDistance = 1e9f;
    // 300 updates are 5 s: 2 s of track, then 3 s for the camera to settle.
    for (int frame = 1; frame <= 300; ++frame) {
        package.update(1.0f / 60.0f);
        // Frame 60 is 1 s, the middle of the track. The expected value is the float just below
        // 0.75.
        if (frame == 60) {
            EXPECT_FLOAT_EQ(controller.getCameraFrame().fieldOfView, 0.74999994f);
        }
        // At 2 s each update so far has sent one id 8, and id 9 is still to come; it follows in a
        // later update, without a further id 8.
        if (frame == 120) {
            EXPECT_EQ(level->playing, 120);
            EXPECT_EQ(level->done, 0);
        }
        // From frame 122 on the camera may stand still or come closer to the end point, but not
        // swing away from it.
        if (frame > 121) {
            const Point3 offset = controller.getCameraFrame().transform.row[3] - Point3(0.0f, 10.0f, 0.0f);
            EXPECT_LE(offset.length(), lastDistance) << frame;
            lastDistance = offset.length();
        }
    }
    EXPECT_EQ(level->playing, 120);
    EXPECT_EQ(level->done, 1);
    EXPECT_LT(lastDistance, 1e-3f);
    EXPECT_STREQ(gameCamera.getCurrentModeName(), "Track");
    // The view the renderer gets follows the camera.
    EXPECT_NEAR(gameCamera.getView()->cameraMatrix().row[3].y, 10.0f, 1e-3f);
}

} // namespace
} // namespace worldtest
