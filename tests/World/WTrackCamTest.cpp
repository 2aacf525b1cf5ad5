// The track camera over camera tracks from a bundle: loading by name, the phase and speed
// a start frame and a duration give, the owner's messages, the callback, looping, skipping
// (also by the controller manager's skip button), the pose the track node gives, the
// smoothing, the base object, the look-at target, and what leaves the camera as it was.
#include "Framework/FileManager.h"
#include "Framework/PEventManager.h"
#include "World/WTrackCam.h"
#include "World/WorldMessageData.h"
#include "graphics/CameraDef.h"
#include "graphics/GrResourceTypes.h"
#include "parser/POperator.h"
#include "tests/support/CameraDefWriter.h"
#include "tests/support/NodeTreeWriter.h"
#include "tests/support/PVMAssembler.h"
#include "LevelWorld.h"
#include "TestCameraMgr.h"
#include "WorldTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace worldtest {
namespace {

using testsupport::Bytes;
using testsupport::PVMAssembler;

// Two of the tracks' 30 frames per second pass in four such steps. A 2 s animation at its own
// speed moves its phase by (1/60)/2 = 1/120 per update, and the expected update counts below rest
// on that.
constexpr float kStep = 1.0f / 60.0f;
constexpr ResourceId kTreeId = 0x7101;
constexpr ResourceId kAnimId = 0x7102;       // 2 s
constexpr ResourceId kLongAnimId = 0x7103;   // 50/3 s
constexpr ResourceId kNoLengthAnimId = 0x7104;
constexpr ResourceId kStillTrack = 0x7201;   // the node at (1, 2, 3)
constexpr ResourceId kJumpTrack = 0x7202;    // the node at x 1, then x 10 from phase 1/7
constexpr ResourceId kLongTrack = 0x7203;
constexpr ResourceId kNoAnimTrack = 0x7204;
constexpr ResourceId kNoLengthTrack = 0x7205;
// Node indices follow the order of the addNode calls in treeImage, with Root at 0. Adding a node
// before these two shifts both constants.
constexpr int kStillNode = 1;
constexpr int kJumpNode = 2;

// Counts the track's messages.
class TrackOwner : public TDataObject {
public:
    // Counts are kept per message id, and the done message's values are stored so that a test can
    // tell how the track ended: the integer is 1 after a skip and 0 otherwise.
    int onMessage(WorldMessageData* message) override
    {
        if (message->id == WTrackCam::kPlayingMessage)
            ++playing;
        if (message->id == WTrackCam::kDoneMessage) {
            ++done;
            doneInt = message->intValue;
            doneFloat = message->floatValue;
        }
        return 0;
    }
    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }

    int playing = 0;
    int done = 0;
    // Starts at -1, since 0 is a value a real done message carries.
    int doneInt = -1;
    float doneFloat = -1.0f;
};

// The class entry gives the size, the constructing function and the parent's name, which is what
// lets the fixture create a TrackOwner through allocate.
TypedObjectClass TrackOwner::sClass(int32_t(sizeof(TrackOwner)), &constructTypedObject<TrackOwner>, "TestTrackOwner",
                                    "TDataObject");

// int gCalls; bump () { gCalls += 1; }
PVMAssembler::Module callbackModule()
{
    using P = PVMAssembler;
    P a;
    const auto intType = a.nativeType("int");
    const auto calls = a.global("gCalls", intType);
    const auto one = a.intConstant(1);
    const auto bump = a.label();
    a.function("bump", bump, P::signature(P::kNoType));
    // The module's leading code returns at once, so loading it leaves gCalls at 0 and execution
    // cannot fall through into bump.
    a.enter(a.frame({})).ret();
    a.place(bump).enter(a.frame({}));
    // The sum that the assignment leaves behind is dropped before the return, as bump has no
    // result.
    a.global(calls).constant(one).op(POperator::kAddAssign, 7, intType).drop(1).ret();
    return a.finish();
}

Bytes treeImage()
{
    testsupport::NodeTreeWriter tree;
    tree.addNode("Root", -1);
    tree.addNode("Still", 0, Quat(), Point3(1.0f, 2.0f, 3.0f));
    // Still gets no channel in the animations, so it keeps this position at every phase.
    tree.addNode("Jump", 0);
    return tree.build();
}

// Builds an animation that moves only the Jump node. Its seven keys share the length evenly, so
// the first gives x 1 up to phase 1/7 = 0.142857 and the other six give x 10, whatever the length.
Bytes animImage(float length)
{
    testsupport::RawAnimWriter anim;
    anim.treeId = kTreeId;
    anim.length = length;
    testsupport::RawAnimWriter::Channel jump;
    jump.node = kJumpNode;
    jump.positions.push_back({Point3(1.0f, 0.0f, 0.0f), Point3()});
    for (int i = 0; i < 6; ++i)
        jump.positions.push_back({Point3(10.0f, 0.0f, 0.0f), Point3()});
    anim.channels.push_back(jump);
    return anim.build();
}

// The samples are the field of view over the phase, blended linearly: with the default pair, phase
// 0.5 gives 0.75. An animation id of 0 makes a track without an animation.
Bytes trackImage(uint32_t animation, uint32_t node, std::vector<float> samples = {0.5f, 1.0f})
{
    testsupport::CameraDefSpec spec;
    spec.animation = animation;
    spec.node = node;
    spec.samples = std::move(samples);
    return testsupport::cameraDefImage(spec);
}

class WTrackCamTest : public LevelWorld {
protected:
    // The order matters: the bundle is filled before it is mounted, and the module is loaded and
    // the owner allocated after play starts, because pooled objects live only as long as that play
    // session.
    void SetUp() override
    {
        LevelWorld::SetUp();
        provideGraphicsResourceTypes();
        bundle.addType("NodeTree", 4097);
        bundle.addType("NodeTreeAnim", 4100);
        bundle.addType("CameraDef", 4100);
        bundle.addResource(kTreeId, "NodeTree", treeImage());
        bundle.addResource(kAnimId, "NodeTreeAnim", animImage(2.0f));
        bundle.addResource(kLongAnimId, "NodeTreeAnim", animImage(50.0f / 3.0f));
        // Ordered comparisons with NaN are false, so a plain test for a length of zero or less
        // would not catch this one.
        bundle.addResource(kNoLengthAnimId, "NodeTreeAnim", animImage(std::nanf("")));
        testsupport::BundleResource& still = bundle.addResource(kStillTrack, "CameraDef", trackImage(kAnimId, kStillNode));
        // Folder, name and extension are set on this track alone, for the test that loads by name.
        still.folder = "cameras";
        still.name = "intro";
        still.extension = "cam";
        bundle.addResource(kJumpTrack, "CameraDef", trackImage(kAnimId, kJumpNode));
        bundle.addResource(kLongTrack, "CameraDef", trackImage(kLongAnimId, kStillNode));
        bundle.addResource(kNoAnimTrack, "CameraDef", trackImage(0, 0));
        bundle.addResource(kNoLengthTrack, "CameraDef", trackImage(kNoLengthAnimId, kStillNode));
        mount();
        const PVMAssembler::Module module = callbackModule();
        tree.write("Callbacks.pvm", std::string(module.bytes.begin(), module.bytes.end()));
        ASSERT_TRUE(package.enterWorld(0));
        world.setStepTime(kStep);
        package.startPlay(true);
        ASSERT_NE(script.loadModule("callbacks"), nullptr);
        owner = allocate<TrackOwner>();
        ASSERT_NE(owner, nullptr);
    }

    // Sets the track, then its owner, then activates it. The owner is set on each call because the
    // done message clears it. A failed assertion here leaves only this helper, and the calling
    // test runs on.
    void play(ResourceId id, int startFrame, float duration, bool loop = false, bool skippable = true,
              bool perDisplayFrame = false)
    {
        ResourceRef ref;
        ASSERT_TRUE(gResourceManager.getResource(id, ref));
        track.setTrack(ref.get(), perDisplayFrame, startFrame, duration, loop, 0.5f, skippable);
        track.owner.set(owner);
        track.activate(nullptr);
    }
    // Advances by one step and returns the member frame, not a copy, so a reference kept from one
    // call shows the next call's values. Clearing first ensures that what is read was written by
    // this update.
    CamFrame& update()
    {
        frame.clear();
        track.update(kStep, nullptr, nullptr, frame);
        return frame;
    }
    int calls() { return global("gCalls"); }

    WTrackCam track;
    TrackOwner* owner = nullptr;
    CamFrame frame;
};

TEST_F(WTrackCamTest, AStartFrameAndADurationGiveThePhaseAndSpeedAndTheOwnerHearsEveryUpdate)
{
    // The animation has 2 x 30 = 60 frames, so frame 15 is phase 0.25. Stretching 2 s to 4 s
    // halves the speed, and each update then adds 1/240.
    play(kStillTrack, 15, 4.0f);
    EXPECT_FLOAT_EQ(track.getPhase(), 0.25f);
    EXPECT_FLOAT_EQ(track.getSpeed(), 0.5f);
    EXPECT_FLOAT_EQ(track.getStoredFloat(), 0.5f);
    track.setCallback("bump", 0.5f);
    // After 60 updates the phase is 0.25 + 60/240 = 0.5, which only reaches the callback's point;
    // update 61 passes it. After 180 updates it is 1, and the track still counts as playing.
    for (int i = 1; i <= 180; ++i) {
        update();
        script.tick();
        EXPECT_EQ(calls(), i <= 60 ? 0 : 1) << "update " << i;  // crossed on update 61, run at its tick
        ASSERT_FALSE(track.isDone()) << "update " << i;
    }
    EXPECT_EQ(owner->playing, 180);
    EXPECT_EQ(owner->done, 0);
    // Update 181 would pass the end: it sends the done message in place of a playing message and
    // lets go of the owner.
    update();
    EXPECT_TRUE(track.isDone());
    EXPECT_EQ(owner->playing, 180);
    EXPECT_EQ(owner->done, 1);
    EXPECT_EQ(owner->doneInt, 0);
    EXPECT_FLOAT_EQ(owner->doneFloat, 1.0f);
    EXPECT_FALSE(track.owner.isValid());
    // Held at the end: the last pose, no more messages.
    update();
    EXPECT_FLOAT_EQ(track.getPhase(), 1.0f);
    EXPECT_FLOAT_EQ(frame.transform.row[3].y, 2.0f);
    EXPECT_EQ(owner->done + owner->playing, 181);
    script.tick();
    EXPECT_EQ(calls(), 1);
}

TEST_F(WTrackCamTest, ADurationOfZeroOrPlayingPerDisplayFrameTakesTheTracksOwnLength)
{
    for (bool perDisplayFrame : {false, true}) {
        SCOPED_TRACE(perDisplayFrame);
        owner->playing = owner->done = 0;
        play(kStillTrack, 0, 0.0f, false, true, perDisplayFrame);  // no device: 60 Hz
        EXPECT_FLOAT_EQ(track.getSpeed(), 1.0f);
        int updates = 0;
        // The limit keeps a track that fails to end from hanging the test. At 1/120 per update,
        // 120 updates reach phase 1 and the next one ends the track.
        while (!track.isDone() && updates < 500) {
            update();
            ++updates;
        }
        EXPECT_EQ(updates, 121);
        EXPECT_EQ(owner->playing, 120);
        EXPECT_EQ(owner->done, 1);
    }
}

TEST_F(WTrackCamTest, ALoopingTrackWrapsAndNeverSaysDone)
{
    play(kLongTrack, 499, 2.0f, true);  // phase 499 / (50/3 x 30) = 0.998
    EXPECT_NEAR(track.getPhase(), 0.998f, 1e-6f);
    update();
    // A duration of 2 s adds 1/120 per update: 0.998 + 0.008333 = 1.006333. The wrap keeps the
    // part beyond 1 instead of restarting at 0.
    EXPECT_NEAR(track.getPhase(), 0.00633335f, 2e-6f);
    for (int i = 0; i < 400; ++i)
        update();
    EXPECT_FALSE(track.isDone());
    EXPECT_EQ(owner->done, 0);
    // The phase passes the end four times in these 401 updates, and the wrapping updates send a
    // playing message like the others.
    EXPECT_EQ(owner->playing, 401);
}

TEST_F(WTrackCamTest, SkippingJumpsToOneDisplayFrameBeforeTheEnd)
{
    play(kStillTrack, 0, 0.0f);
    track.skipToEnd();
    // One display frame is 1/60 s of 2 s, so the phase is 1 - 1/120. The next update reaches 1 and
    // the one after it reports done.
    EXPECT_FLOAT_EQ(track.getPhase(), 0.991666675f);
    EXPECT_TRUE(track.isSkipped());
    update();
    EXPECT_EQ(owner->done, 0);
    update();
    EXPECT_EQ(owner->done, 1);
    EXPECT_EQ(owner->doneInt, 1);

    // A track set as not skippable ignores the request. The skipped flag from the first run must
    // also be gone by now.
    play(kStillTrack, 0, 0.0f, false, false);
    track.skipToEnd();
    EXPECT_FLOAT_EQ(track.getPhase(), 0.0f);
    EXPECT_FALSE(track.isSkipped());
}

TEST_F(WTrackCamTest, TheNodeTurnsIntoTheCamerasAxesAndTheSmoothingFollowsAJump)
{
    play(kStillTrack, 0, 0.0f);
    const XForm3& m = update().transform;
    // The camera looks along its second row. For an unturned node that row is the node's -Z and
    // the third row is its +Y; the last row is the position.
    const float rows[4][3] = {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}, {1, 2, 3}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR((&m.row[r].x)[c], rows[r][c], 1e-6f) << r << c;
    // The phase advances before the track is sampled, so the first frame already shows phase
    // 1/120.
    EXPECT_FLOAT_EQ(frame.fieldOfView, 0.5f + (1.0f - 0.5f) * (1.0f / 120.0f));
    EXPECT_EQ(frame.projectionOffsetX, 0.0f);

    // Phase 8/60 + 1/120 is just before 1/7 (x 1); the next two are after it (x 10).
    play(kJumpTrack, 8, 0.0f);
    // The first update after activation takes the pose as it is. Later ones keep 0.9 of the old
    // value: 0.9 x 1 + 0.1 x 10 = 1.9, then 0.9 x 1.9 + 1 = 2.71.
    const float xs[] = {1.0f, 1.90000057f, 2.71000051f};
    for (float x : xs)
        EXPECT_FLOAT_EQ(update().transform.row[3].x, x);
    // A new activation starts the smoothing afresh.
    track.activate(nullptr);
    // Reading 10 also shows that activation does not rewind the phase, as phase 0 would give 1.
    EXPECT_FLOAT_EQ(update().transform.row[3].x, 10.0f);
}

TEST_F(WTrackCamTest, TheTrackPlaysRelativeToItsBaseAndTurnsToItsTarget)
{
    Walker* base = allocate<Walker>();
    Walker* target = allocate<Walker>();
    ASSERT_TRUE(base && target);
    XForm3 at;
    at.setIdentity();
    at.row[3].set(100.0f, 0.0f, 0.0f);
    base->setTransform(at);
    // The base at x 100 puts the node's (1, 2, 3) at (101, 2, 3), directly below this point.
    at.row[3].set(101.0f, 2.0f, 13.0f);
    target->setTransform(at);
    play(kStillTrack, 0, 0.0f);
    track.setBaseObject(base);
    EXPECT_FLOAT_EQ(track.getBaseTransform().row[3].x, 100.0f);
    EXPECT_FLOAT_EQ(update().transform.row[3].x, 101.0f);
    // The target 10 above the camera's point plus the offset: it looks straight up.
    track.setTarget(target, false, 0.0f, 0.0f, -0.0f);
    // Without a fresh activation the smoothing would keep most of the earlier, untargeted view.
    track.activate(nullptr);
    const XForm3& m = update().transform;
    EXPECT_NEAR(m.row[1].z, 1.0f, 1e-3f);
    // A view straight up does not settle the sideways axis by itself, so its levelness is checked
    // separately.
    EXPECT_NEAR(m.row[0].z, 0.0f, 1e-6f);  // no roll
    EXPECT_FLOAT_EQ(track.getTargetPoint().z, 13.0f);
    // The target goes: the last point stays.
    gTypedObjectPool.free(target);
    update();
    EXPECT_FLOAT_EQ(track.getTargetPoint().z, 13.0f);
}

TEST_F(WTrackCamTest, LoadingByNameTriesTheFullThenTheBareName)
{
    track.loadTrack("\\cameras\\intro.cam.prd", false, 15, 0.0f, false, 0.3f, true);
    EXPECT_EQ(track.getTrack(), asCameraDef(ResourceRef(gResourceManager.findResource(kStillTrack))));
    EXPECT_FLOAT_EQ(track.getPhase(), 0.25f);
    EXPECT_FLOAT_EQ(track.getStoredFloat(), 0.3f);
    // A failed load keeps the current track, so without this reset the check on the bare name
    // would pass even if nothing was found.
    track.reset();
    EXPECT_EQ(track.getTrack(), nullptr);
    track.loadTrack("intro", false, 0, 0.0f, false, 0.2f, true);
    EXPECT_NE(track.getTrack(), nullptr);
}

// A name that resolves to nothing, a resource that is no camera track, a track without an
// animation or without a length: the camera plays on as it was.
TEST_F(WTrackCamTest, WhatIsNoPlayableTrackLeavesTheCameraAsItWas)
{
    play(kStillTrack, 15, 4.0f);
    update();
    const float phase = track.getPhase();
    const CameraDef* playing = track.getTrack();
    // The loop, stored float and skippable arguments differ from those of the playing track, so
    // that a rejected call that took over some of them would show up below.
    track.loadTrack("nothing", false, 0, 1.0f, true, 0.7f, false);
    track.loadTrack(nullptr, false, 0, 1.0f, true, 0.7f, false);
    for (ResourceId id : {kTreeId, kAnimId, kNoAnimTrack, kNoLengthTrack}) {
        SCOPED_TRACE(id);
        ResourceRef ref;
        ASSERT_TRUE(gResourceManager.getResource(id, ref));
        track.setTrack(ref.get(), false, 0, 1.0f, true, 0.7f, false);
        track.setTrack(nullptr, false, 0, 1.0f, true, 0.7f, false);
    }
    EXPECT_EQ(track.getTrack(), playing);
    EXPECT_EQ(track.getPhase(), phase);
    EXPECT_FALSE(track.isLooping());
    EXPECT_FLOAT_EQ(track.getStoredFloat(), 0.5f);
}

TEST_F(WTrackCamTest, WithoutATrackTheCameraIsDoneAndWritesNoFrame)
{
    track.owner.set(owner);
    frame = CamFrame{};
    frame.fieldOfView = 7.0f;
    // Called directly because the fixture's update clears the frame, which would wipe the marker
    // value 7.
    track.update(kStep, nullptr, nullptr, frame);
    EXPECT_TRUE(track.isDone());
    EXPECT_EQ(owner->done, 1);
    EXPECT_EQ(frame.fieldOfView, 7.0f);
}

TEST_F(WTrackCamTest, LeavingTheModeEndsTheTrackAndForgetsItsObjects)
{
    play(kStillTrack, 0, 0.0f);
    update();
    // Ending early still tells the owner, with 0 because nothing was skipped.
    track.deactivate();
    EXPECT_EQ(owner->done, 1);
    EXPECT_EQ(owner->doneInt, 0);
    EXPECT_EQ(track.getTrack(), nullptr);
    EXPECT_FALSE(track.owner.isValid());
}

// The callback's module goes with the world: the name finds nothing and nothing runs.
TEST_F(WTrackCamTest, ACallbackWhoseModuleWentRunsNothing)
{
    play(kStillTrack, 0, 0.0f);
    // The first update moves the phase to 1/120 = 0.0083, past 0.001, so the callback falls due
    // while its module is gone. A started callback would show as one more timer.
    track.setCallback("bump", 0.001f);
    script.unloadModules();
    const int timers = script.timerCount();
    update();
    EXPECT_EQ(script.timerCount(), timers);
    script.tick();
    track.setCallback(nullptr, 0.5f);
    update();
}

TEST_F(WTrackCamTest, ConfiguringResetsToTheStateOfConstruction)
{
    // Phase, speed, smoothing and the pause flag are moved off their defaults first, so that the
    // checks can tell a reset from values left alone.
    play(kStillTrack, 15, 4.0f);
    track.setSmoothingFactor(0.5f);
    track.processWhenPaused = true;
    track.configure(nullptr);
    EXPECT_EQ(track.getTrack(), nullptr);
    EXPECT_EQ(track.getPhase(), 0.0f);
    EXPECT_EQ(track.getSpeed(), 1.0f);
    EXPECT_FLOAT_EQ(track.getStoredFloat(), 0.2f);
    EXPECT_FLOAT_EQ(track.getSmoothingFactor(), 0.9f);
    EXPECT_TRUE(track.getBaseTransform().isIdentity());
    EXPECT_FALSE(track.owner.isValid());
    EXPECT_FALSE(track.processWhenPaused);
}

// A target kept across a stop and a start of play is stale: the pool it lived in is gone.
TEST_F(WTrackCamTest, ATargetKeptAcrossAStopAndStartOfPlayIsStale)
{
    Walker* target = allocate<Walker>();
    ASSERT_NE(target, nullptr);
    XForm3 at;
    at.setIdentity();
    at.row[3].set(0.0f, 50.0f, 0.0f);
    target->setTransform(at);
    play(kStillTrack, 0, 0.0f);
    track.setTarget(target, true, 0.0f, 0.0f, 0.0f);
    update();
    EXPECT_FLOAT_EQ(track.getTargetPoint().y, 50.0f);
    package.stopPlay();
    package.startPlay(true);
    // The owner went with the same pool as the target, so from here the checks read only the
    // camera, which must keep the last point without touching the old object.
    update();
    EXPECT_FLOAT_EQ(track.getTargetPoint().y, 50.0f);
}

// The controller manager's skip button reaches the game controller's "Track" mode.
class TrackSkipTest : public LevelWorld {
protected:
    TestCameraMgr gameCamera;
};

TEST_F(TrackSkipTest, ControlCodeNineteenOnPortZeroSkipsTheTrack)
{
    provideGraphicsResourceTypes();
    bundle.addType("NodeTree", 4097);
    bundle.addType("NodeTreeAnim", 4100);
    bundle.addType("CameraDef", 4100);
    bundle.addResource(kTreeId, "NodeTree", treeImage());
    bundle.addResource(kAnimId, "NodeTreeAnim", animImage(2.0f));
    bundle.addResource(kStillTrack, "CameraDef", trackImage(kAnimId, kStillNode));
    mount();
    ASSERT_TRUE(package.enterWorld(0));
    world.setStepTime(kStep);
    package.startPlay(true);
    WTrackCam& cam = gameCamera.controller()->track;
    ResourceRef ref;
    ASSERT_TRUE(gResourceManager.getResource(kStillTrack, ref));
    // The track is set before the mode is entered, since leaving the mode drops it.
    cam.setTrack(ref.get(), false, 0, 0.0f, false, 0.2f, true);
    gameCamera.setCamMode("Track", 0.0f);
    // Port 1 goes first: once a skip has succeeded the flag stays set, and a wrongly accepted
    // press could no longer be told apart.
    controller.handleEvent(PEvent::padButton(1, 19, true));
    EXPECT_FALSE(cam.isSkipped());
    controller.handleEvent(PEvent::padButton(0, 19, true));
    EXPECT_TRUE(cam.isSkipped());
    EXPECT_FLOAT_EQ(cam.getPhase(), 0.991666675f);
}

} // namespace
} // namespace worldtest
