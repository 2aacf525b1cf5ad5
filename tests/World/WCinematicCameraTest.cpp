// The cinematic camera: its message plays the track through the "Track" mode of the camera
// manager (once with one shot, until "setActivated" re-arms it), the track mode's done
// message hands the camera back (at once when skipped), and what holds without a track or
// without a "Track" mode.
#include "World/WCinematicCamera.h"

#include "World/WTrackCam.h"
#include "World/WorldMessageData.h"
#include "graphics/CameraDef.h"
#include "graphics/GrResourceTypes.h"
#include "tests/support/CameraDefWriter.h"
#include "tests/support/NodeTreeWriter.h"
#include "LevelWorld.h"
#include "TestCameraMgr.h"
#include "WorldTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace worldtest {
namespace {

// Thirty such steps make half a second of play, a quarter of the two-second animation built in
// animImage().
constexpr float kStep = 1.0f / 60.0f;
constexpr ResourceId kTreeId = 0x7301;
constexpr ResourceId kAnimId = 0x7302;
constexpr ResourceId kTrackId = 0x7303;
constexpr ResourceId kTreeResource = kTreeId;  // no camera track

// Records the mode switches it is asked for, then makes them; its controller has the
// "Free", "Track" and "Script" modes (or none with `noController`).
class RecordingCameraMgr final : public CameraMgr {
public:
    // A null controller is a valid answer. The test that wants one sets `noController` before
    // start(), because changing it later would not undo a controller already made.
    std::unique_ptr<WCamControllerBase> createController() override
    {
        if (noController)
            return nullptr;
        return std::make_unique<TestCamController>();
    }
    // The call is logged before it is forwarded, so a switch the base class turns down would still
    // show. std::to_string writes six decimals, hence "set Track 0.500000". A null name is logged
    // as "-", since building a std::string from null is undefined.
    void setCamMode(const char* name, float time) override
    {
        calls.push_back("set " + std::string(name ? name : "-") + " " + std::to_string(time));
        CameraMgr::setCamMode(name, time);
    }
    void setPrevCamMode(float time) override
    {
        calls.push_back("prev " + std::to_string(time));
        CameraMgr::setPrevCamMode(time);
    }
    // The unchecked cast holds because createController() makes nothing but TestCamController.
    // With `noController` set the result is null, so tests that reach for `->track` leave that
    // flag alone.
    TestCamController* controller() const { return static_cast<TestCamController*>(getController()); }

    std::vector<std::string> calls;
    bool noController = false;
};

// A controller whose only mode is the free camera.
class FreeOnlyController final : public WCamControllerBase {
public:
    // dropModes() has to run in this body, while `free` still exists. By the time the base
    // destructor runs, the member is already destroyed.
    ~FreeOnlyController() override { dropModes(); }
    const char* getModeName(const CamControllerMode* mode) const override { return mode == &free ? "Free" : nullptr; }
    // Asking for "Track" gives null here, which is the case the FreeOnlyCinematic test needs.
    // Names match without regard to case, "default" also means the free mode, and a null name is
    // rejected before any comparison.
    CamControllerMode* findMode(const char* name) override
    {
        return name && (compareNoCase(name, "Free") == 0 || compareNoCase(name, "default") == 0) ? &free : nullptr;
    }
    NoRollFreeCamMode free;
};
class FreeOnlyCameraMgr final : public CameraMgr {
public:
    std::unique_ptr<WCamControllerBase> createController() override { return std::make_unique<FreeOnlyController>(); }
};

// Nodes are numbered in the order they are added: Root is 0 and has no parent (-1), Eye is 1 under
// it. trackImage() refers to Eye by that number, so a node inserted before it would shift the
// track to another node.
testsupport::Bytes treeImage()
{
    testsupport::NodeTreeWriter tree;
    tree.addNode("Root", -1);
    tree.addNode("Eye", 0, Quat(), Point3(1.0f, 2.0f, 3.0f));
    return tree.build();
}

testsupport::Bytes animImage()
{
    testsupport::RawAnimWriter anim;
    anim.treeId = kTreeId;
    anim.length = 2.0f;
    return anim.build();
}

// The track refers to its animation by id, and the animation to its tree in the same way, so all
// three resources have to be in the bundle for the track to work.
testsupport::Bytes trackImage()
{
    testsupport::CameraDefSpec spec;
    spec.animation = kAnimId;
    spec.node = 1;
    spec.samples = {0.5f, 1.0f};
    return testsupport::cameraDefImage(spec);
}

// Holds no camera manager itself. Each derived fixture adds one as a member, which is constructed
// before SetUp() runs and so is in place before start() enters the level.
class CinematicTest : public LevelWorld {
protected:
    void SetUp() override
    {
        LevelWorld::SetUp();
        provideGraphicsResourceTypes();
        // The types are declared before the resources that name them, and mount() comes last so
        // that the bundle it mounts has all of its contents.
        bundle.addType("NodeTree", 4097);
        bundle.addType("NodeTreeAnim", 4100);
        bundle.addType("CameraDef", 4100);
        bundle.addResource(kTreeId, "NodeTree", treeImage());
        bundle.addResource(kAnimId, "NodeTreeAnim", animImage());
        bundle.addResource(kTrackId, "CameraDef", trackImage());
        mount();
    }
    // Kept out of SetUp() so that a test can still adjust its camera manager first. It returns
    // void because the ASSERT macros leave the function with a bare return.
    void start()
    {
        ASSERT_TRUE(package.enterWorld(0));
        world.setStepTime(kStep);
        package.startPlay(true);
        cinematic = allocate<WCinematicCamera>();
        ASSERT_NE(cinematic, nullptr);
        cinematic->init(nullptr);
        cinematic->setMessage(40);
        // The two times differ so that the log tells which one was used: 0.5 on the way in, 1.5 on
        // the way back.
        cinematic->setTransitionTime(0.5f, 1.5f);
    }
    // `value` matters for the track's done message, where 1 means skipped. The trigger message is
    // sent with the default 0.
    void send(int32_t id, int32_t value = 0)
    {
        WorldMessageData message;
        message.id = id;
        message.intValue = value;
        cinematic->sendMessage(&message, false);
    }
    // Returns a raw pointer, so the reference is also stored in `held` to keep the resource loaded
    // until the fixture is destroyed. The check is an EXPECT because ASSERT cannot be used in a
    // function that returns a value.
    ResourceBase* resource(ResourceId id)
    {
        ResourceRef ref;
        EXPECT_TRUE(gResourceManager.getResource(id, ref));
        held.push_back(ref);
        return ref.get();
    }

    std::vector<ResourceRef> held;
    WCinematicCamera* cinematic = nullptr;
};

class RecordingCinematic : public CinematicTest {
protected:
    RecordingCameraMgr recording;
};

TEST_F(RecordingCinematic, AtCreationNothingIsSetAndOnlyACameraTrackIsKept)
{
    start();
    // Built on the stack and never passed through init(), so these are the constructor's own
    // defaults, not the values start() sets on `cinematic`.
    WCinematicCamera fresh;
    EXPECT_EQ(fresh.getCamera(), nullptr);
    EXPECT_EQ(fresh.getMessage(), -1);
    EXPECT_EQ(fresh.getTransitionIn(), 0.0f);
    EXPECT_EQ(fresh.getTransitionOut(), 0.0f);
    EXPECT_FALSE(fresh.isOneShot() || fresh.isPlayed() || fresh.isSkippable());

    // The tree is a resource that loads properly but is of the wrong kind, so it is the kind check
    // that keeps the camera null.
    cinematic->setCamera(resource(kTreeResource));
    EXPECT_EQ(cinematic->getCamera(), nullptr);
    cinematic->setCamera(resource(kTrackId));
    EXPECT_NE(asCameraDef(ResourceRef(cinematic->getCamera())), nullptr);
    cinematic->setCamera(nullptr);
    EXPECT_EQ(cinematic->getCamera(), nullptr);
}

TEST_F(RecordingCinematic, OneShotPlaysOnceUntilReArmedElseEveryMessageRestarts)
{
    start();
    cinematic->setCamera(resource(kTrackId));
    cinematic->setOneShot(true);
    send(40);
    send(40);
    send(41);
    // Three messages give one switch: the second 40 is held back because the shot has played, and
    // 41 is not the message set in start().
    EXPECT_EQ(recording.calls, (std::vector<std::string>{"set Track 0.500000"}));
    EXPECT_TRUE(cinematic->isPlayed());
    // Re-arming comes from the call itself, even with false as its argument.
    cinematic->setActivated(false);
    send(40);
    EXPECT_EQ(recording.calls.size(), 2u);

    recording.calls.clear();
    // The cinematic has already played at this point, so the switches that follow show that the
    // played state blocks a message only in one-shot mode.
    cinematic->setOneShot(false);
    WTrackCam& track = recording.controller()->track;
    send(40);
    for (int i = 0; i < 30; ++i)
        package.step(kStep);
    EXPECT_GT(track.getPhase(), 0.2f);
    send(40);  // restarts
    // Checked before another step runs, so the phase must be reset by the message itself and not
    // by the next update.
    EXPECT_EQ(track.getPhase(), 0.0f);
    EXPECT_EQ(recording.calls, (std::vector<std::string>{"set Track 0.500000", "set Track 0.500000"}));
}

// No track is playing here, so the done message alone triggers the way back. Only the value 1
// gives a time of 0; both 0 and 2 use the transition out of 1.5.
TEST_F(RecordingCinematic, TheDoneMessageGoesBackAtOnceWhenSkippedElseOverTheTransitionOut)
{
    start();
    send(WCinematicCamera::kTrackDoneMessage, 1);
    send(WCinematicCamera::kTrackDoneMessage, 0);
    send(WCinematicCamera::kTrackDoneMessage, 2);
    EXPECT_EQ(recording.calls, (std::vector<std::string>{"prev 0.000000", "prev 1.500000", "prev 1.500000"}));
}

TEST_F(RecordingCinematic, PlayingSetsTheTrackModeOwnedByTheCinematicAndItsEndHandsBack)
{
    start();
    cinematic->setCamera(resource(kTrackId));
    cinematic->setSkippable(true);
    send(40);
    WTrackCam& track = recording.controller()->track;
    EXPECT_STREQ(recording.getCurrentModeName(), "Track");
    // The track mode reports its end to its owner, so without this link the cinematic would not
    // get the done message that hands the camera back.
    EXPECT_EQ(track.owner.get(), cinematic);
    EXPECT_EQ(track.getTrack(), asCameraDef(ResourceRef(cinematic->getCamera())));
    EXPECT_FLOAT_EQ(track.getStoredFloat(), 1.0f);
    EXPECT_FALSE(track.isLooping());
    EXPECT_FLOAT_EQ(track.getSpeed(), 1.0f);
    // Skipped: the controller manager's skip reaches it and the camera is back at once.
    CameraMgr::skipTrackToEnd(&track);
    EXPECT_TRUE(track.isSkipped());
    // The hand-back may come a few updates after the skip, so up to three steps are allowed, and
    // the loop stops at the second recorded call. The ASSERT after it protects the access to
    // calls[1].
    for (int i = 0; i < 3 && recording.calls.size() < 2; ++i)
        package.step(kStep);
    ASSERT_EQ(recording.calls.size(), 2u);
    EXPECT_EQ(recording.calls[1], "prev 0.000000");
    EXPECT_STREQ(recording.getCurrentModeName(), "Free");
}

TEST_F(RecordingCinematic, WithoutATrackTheCameraIsBackOnTheFirstUpdate)
{
    start();
    send(40);
    EXPECT_STREQ(recording.getCurrentModeName(), "Track");
    package.step(kStep);
    // The switch to the track mode is made even though there is nothing to play. The end then
    // counts as an ordinary one, not a skip, so the way back takes 1.5.
    EXPECT_EQ(recording.calls, (std::vector<std::string>{"set Track 0.500000", "prev 1.500000"}));
    EXPECT_STREQ(recording.getCurrentModeName(), "Free");
}

TEST_F(RecordingCinematic, WithoutAControllerPlayDoesNothing)
{
    recording.noController = true;
    start();
    EXPECT_EQ(recording.getController(), nullptr);
    send(40);
    // The message marks the shot as played before it matters whether there is a controller, while
    // setCamMode() is not called at all.
    EXPECT_TRUE(cinematic->isPlayed());
    EXPECT_TRUE(recording.calls.empty());
}

class FreeOnlyCinematic : public CinematicTest {
protected:
    FreeOnlyCameraMgr freeOnly;
};

TEST_F(FreeOnlyCinematic, WithoutATrackModePlayDoesNothing)
{
    start();
    // A valid track is set so that the missing mode is the one reason nothing plays. This manager
    // keeps no log, so the test goes by the current mode name, both at once and after a step.
    cinematic->setCamera(resource(kTrackId));
    send(40);
    EXPECT_STREQ(freeOnly.getCurrentModeName(), "Free");
    package.step(kStep);
    EXPECT_STREQ(freeOnly.getCurrentModeName(), "Free");
}

} // namespace
} // namespace worldtest
