// The camera script types on a played level whose camera manager's controller has the
// modes "Free", "Track", "Script" and "Chase": the manager's answers from the last world
// step's view record, the modes found by name and of their class only, mode values over a
// stop and start of play, the script camera's degrees and callbacks, the track camera's
// start frame, duration and callback, the chase camera's conversions and copies, the
// cinematic camera's tracks, and non-finite arguments that change nothing.
#include "World/CameraScriptInterface.h"

#include "Framework/ResourceManager.h"
#include "World/WCinematicCamera.h"
#include "World/WorldNameTable.h"
#include "World/WorldObjectInterface.h"
#include "graphics/GrResourceTypes.h"
#include "parser/PFloat.h"
#include "parser/PInt.h"
#include "parser/PInvoke.h"
#include "parser/POperator.h"
#include "parser/PPoint3.h"
#include "parser/PString.h"
#include "parser/PVMContext.h"
#include "parser/PVariablePointer.h"
#include "tests/support/CameraDefWriter.h"
#include "tests/support/NodeTreeWriter.h"
#include "tests/support/PVMAssembler.h"
#include "LevelWorld.h"
#include "MethodCalls.h"
#include "TestCameraMgr.h"
#include "WorldTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace worldtest {
namespace {

using testsupport::PVMAssembler;
using M = CameraMgrInterface;
using T = TrackCamInterface;
using S = ScriptCamInterface;
using C = ChaseCamInterface;
using K = WCinematicCameraInterface;

constexpr float kStep = 1.0f / 60.0f;
// The ids link up from the end: the camera track names the animation, and the animation names the
// node tree.
constexpr uint32_t kLevelId = 0x9500;
constexpr ResourceId kTreeId = 0x9501;
constexpr ResourceId kAnimId = 0x9502;  // 2 s
constexpr ResourceId kTrackId = 0x9503;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// int gDone, gCb; done () { gDone += 1; } cb () { gCb += 1; }
PVMAssembler::Module callbackModule()
{
    using P = PVMAssembler;
    P a;
    const auto intType = a.nativeType("int");
    const auto done = a.global("gDone", intType);
    const auto cb = a.global("gCb", intType);
    const auto one = a.intConstant(1);
    // The labels are made first because the function entries refer to code that is placed further
    // down.
    const auto doneCode = a.label();
    const auto cbCode = a.label();
    a.function("done", doneCode, P::signature(P::kNoType));
    a.function("cb", cbCode, P::signature(P::kNoType));
    // The module's own entry code does nothing but return.
    a.enter(a.frame({})).ret();
    a.place(doneCode).enter(a.frame({}));
    // The assignment leaves its result on the stack, so one value is dropped before the return.
    a.global(done).constant(one).op(POperator::kAddAssign, 7, intType).drop(1).ret();
    a.place(cbCode).enter(a.frame({}));
    a.global(cb).constant(one).op(POperator::kAddAssign, 7, intType).drop(1).ret();
    return a.finish();
}

using Calls = MethodCalls;

PFloat f(float v)
{
    return PFloat(v);
}
PInt i(int32_t v)
{
    return PInt(v);
}

class CameraScriptTypes : public LevelWorld {
protected:
    // Everything must be in the bundle before it is mounted, the module file must exist before it
    // is loaded, and play must have started for the controller's modes to exist.
    void SetUp() override
    {
        LevelWorld::SetUp();
        provideGraphicsResourceTypes();
        bundle.addType("NodeTree", 4097);
        bundle.addType("NodeTreeAnim", 4100);
        bundle.addType("CameraDef", 4100);
        testsupport::NodeTreeWriter nodes;
        nodes.addNode("Root", -1);
        // The second node, index 1, is the one that both the animation channel and the camera
        // definition refer to.
        nodes.addNode("Eye", 0, Quat(), Point3(1.0f, 2.0f, 3.0f));
        bundle.addResource(kTreeId, "NodeTree", nodes.build());
        testsupport::RawAnimWriter anim;
        anim.treeId = kTreeId;
        anim.length = 2.0f;
        testsupport::RawAnimWriter::Channel still;
        still.node = 1;
        still.positions.push_back({Point3(1.0f, 2.0f, 3.0f), Point3()});
        anim.channels.push_back(still);
        bundle.addResource(kAnimId, "NodeTreeAnim", anim.build());
        testsupport::CameraDefSpec spec;
        spec.animation = kAnimId;
        spec.node = 1;
        spec.samples = {0.5f, 1.0f};
        testsupport::BundleResource& track = bundle.addResource(kTrackId, "CameraDef", testsupport::cameraDefImage(spec));
        track.folder = "cameras";
        // The track camera test loads the resource by this name and not by its id.
        track.name = "intro";
        track.extension = "cam";
        addBook(kLevelId, levelBook([](Writer::Set& t, Writer::Set& info) {
            levelInfo(info);
            t.addTemplate("TestLevel", "Level1");
            t.addTemplate("Mover", "Runner");
        }));
        mount();
        const PVMAssembler::Module module = callbackModule();
        tree.write("CamCalls.pvm", std::string(module.bytes.begin(), module.bytes.end()));
        ASSERT_TRUE(package.enterWorld(kLevelId));
        world.setStepTime(kStep);
        package.startPlay(true);
        // The module was written as CamCalls.pvm, so the load also depends on names matching
        // without regard to case.
        ASSERT_NE(script.loadModule("camcalls"), nullptr);
    }
    // Steps the whole package, so the world step and the camera step both run, as they do in play.
    void steps(int count)
    {
        for (int n = 0; n < count; ++n)
            package.step(world.getStepTime());
    }
    // Good only during play. Each start of play makes a new controller, so a reference to a mode
    // must not be kept over a stop.
    TestCamController& modes() { return *gameCamera.controller(); }

    TestCameraMgr gameCamera;
    CameraMgrInterface manager;
    Calls calls;
};

// Checks the properties that script code depends on: the name, the compiled size, whether values
// can be assigned, and the registration in the script table.
TEST_F(CameraScriptTypes, TheTypesAnswerAsTheirRowsSay)
{
    struct Row {
        ParserType* type;
        const char* name;
        int size;
        bool namedOrScalar;
        bool assigns;
    } rows[] = {
        {&gTypeCameraMgrInterface, "CameraMgr", 4, false, false},
        {&gTypeTrackCamInterface, "TrackCamera", 8, false, true},
        {&gTypeScriptCamInterface, "ScriptCamera", 8, false, false},
        {&gTypeChaseCamInterface, "ChaseCamera", 8, false, true},
        {&gTypeWCinematicCameraInterface, "CinematicCamera", 12, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_STREQ(row.type->getName(), row.name);
        EXPECT_EQ(row.type->getCompiledSize(), row.size);
        EXPECT_EQ(row.type->isNamedOrScalarType(), row.namedOrScalar);
        // The unary plus operator serves as assignment for these types, as the copy in the chase
        // camera test shows.
        EXPECT_EQ(row.type->supportsOperator(POperator::kUnaryPlus), row.assigns);
        EXPECT_NE(script.table().find(row.name), nullptr) << "registered";
    }
    EXPECT_STREQ(gTypeCameraMgrInterface.getGlobalName(), "gCameraMgr");
    EXPECT_EQ(gTypeWCinematicCameraInterface.getBaseType(), &gTypeTScriptedObjectInterface);
}

TEST_F(CameraScriptTypes, TheManagerReadsTheLastStepsViewRecordAndFindsModesByName)
{
    // The last argument is what the result holds before the call. Getting 1 and not 7 shows that
    // the method wrote it.
    EXPECT_EQ(calls.intResult(manager, M::kIsInitialized, 7), 1);
    // No step yet: no view record, the results are left.
    for (int method : {M::kGetCamPos, M::kGetCamDir}) {
        const Point3 left = calls.pointResult(manager, method, Point3(7, 8, 9));
        // Packs the three coordinates into one number: 7 + 80 + 900 = 987, so a change to one of
        // them shows.
        EXPECT_EQ(left.x + left.y * 10 + left.z * 100, 987.0f);
    }

    ScriptCamInterface cam;
    calls.run(manager, M::kGetScriptCam, cam);
    ASSERT_EQ(cam.getScriptCam(), &modes().script);
    calls.call(manager, M::kSetCamMode, PString("Script"), f(0.0f));
    WorldObjectInterface none;
    // From (0, -5, 2) to the target (0, 0, 2) the camera looks along +Y, which is the unit
    // direction expected below.
    calls.call(cam, S::kSetLocation, none, i(0), f(0.0f), f(-5.0f), f(2.0f), i(1));
    calls.call(cam, S::kSetTarget, none, i(0), f(0.0f), f(0.0f), f(2.0f), i(1));
    steps(2);  // the first writes the record, the second's world step copies it
    const Point3 position = calls.pointResult(manager, M::kGetCamPos, Point3());
    EXPECT_NEAR(position.x, 0.0f, 1e-5f);
    EXPECT_NEAR(position.y, -5.0f, 1e-5f);
    EXPECT_NEAR(position.z, 2.0f, 1e-5f);
    const Point3 direction = calls.pointResult(manager, M::kGetCamDir, Point3());
    EXPECT_NEAR(direction.x, 0.0f, 1e-5f);
    EXPECT_NEAR(direction.y, 1.0f, 1e-5f);
    EXPECT_NEAR(direction.z, 0.0f, 1e-5f);
    EXPECT_EQ(calls.textResult(manager, M::kGetCamMode), "Script");

    TrackCamInterface track;
    ChaseCamInterface chase;
    calls.run(manager, M::kGetTrackCam, track);
    calls.run(manager, M::kGetChaseCam, chase);
    EXPECT_EQ(track.getTrackCam(), &modes().track);
    EXPECT_EQ(chase.getChaseCam(), &modes().chase);

    // Leaving the world clears the initialised flag.
    package.stopPlay();
    package.leaveWorld();
    EXPECT_EQ(calls.intResult(manager, M::kIsInitialized, 7), 0);
}

// The engine's own controller has "Free" only; a game that names a mode of another class
// "Chase" gets no chase camera from it.
class OddController final : public WCamControllerBase {
public:
    // The mode is a member of this class and is gone by the time the base destructor runs, so the
    // modes are dropped here while it still exists.
    ~OddController() override { dropModes(); }
    const char* getModeName(const CamControllerMode* mode) const override { return mode == &odd ? "Chase" : nullptr; }
    CamControllerMode* findMode(const char* name) override
    {
        // The null check comes first because a std::string must not be built from a null pointer.
        return name && std::string(name) == "Chase" ? &odd : nullptr;
    }
    WScriptCam odd;
};

class OddCameraMgr final : public CameraMgr {
public:
    std::unique_ptr<WCamControllerBase> createController() override { return std::make_unique<OddController>(); }
};

// Each round plays with another manager: the engine's own, which finds none of the three modes,
// and one whose "Chase" is of the wrong class. Both must leave the values unbound.
TEST_F(CameraScriptTypes, ModesTheControllerLacksOrOfAnotherClassAreUnbound)
{
    for (int which = 0; which < 2; ++which) {
        SCOPED_TRACE(which == 0 ? "the engine's controller" : "a script camera named Chase");
        package.stopPlay();
        std::unique_ptr<CameraMgr> other;
        if (which == 0)
            other = std::make_unique<CameraMgr>();
        else
            other = std::make_unique<OddCameraMgr>();
        package.startPlay(true);
        // Constructing the manager has made it the global one, in place of the fixture's.
        ASSERT_EQ(gCameraMgr, other.get());
        ScriptCamInterface script;
        TrackCamInterface track;
        ChaseCamInterface chase;
        calls.run(manager, M::kGetScriptCam, script);
        calls.run(manager, M::kGetTrackCam, track);
        calls.run(manager, M::kGetChaseCam, chase);
        EXPECT_FALSE(script.isValid());
        EXPECT_FALSE(track.isValid());
        EXPECT_FALSE(chase.isValid());
        // A call on an unbound value leaves its result alone, so the 99 put in comes back.
        EXPECT_EQ(calls.floatResult(chase, C::kGetDefDist, 99.0f), 99.0f);
        package.stopPlay();
        other.reset();
        // The fixture's manager is put back before play starts again, so the next round and the
        // end of the test run with it.
        gCameraMgr = &gameCamera;
        package.startPlay(true);
    }
}

// A script may keep a mode value longer than the controller lives. Such a value must neither reach
// the old mode nor attach itself to the new controller's mode; only fetching it again binds it.
TEST_F(CameraScriptTypes, AModeValueKeptOverAStopOfPlayIsUnboundUntilGotAgain)
{
    ScriptCamInterface kept;
    calls.run(manager, M::kGetScriptCam, kept);
    ASSERT_TRUE(kept.isValid());
    package.stopPlay();
    // The controller and its modes are gone: nothing is touched.
    EXPECT_FALSE(kept.isValid());
    // Both calls go to an unbound value and must return without reaching a mode.
    calls.call(kept, S::kSetFovTarg, f(60.0f));
    calls.call(kept, S::kCut);
    package.startPlay(true);
    EXPECT_FALSE(kept.isValid()) << "another controller";
    calls.call(kept, S::kSetFovTarg, f(60.0f));
    // 60 degrees are 1.04719758 radians. The new mode must not have received the target set
    // through the old value.
    EXPECT_NE(modes().script.fovFollower().target, 1.04719758f);
    calls.run(manager, M::kGetScriptCam, kept);
    ASSERT_TRUE(kept.isValid());
    calls.call(kept, S::kSetFovTarg, f(60.0f));
    EXPECT_FLOAT_EQ(modes().script.fovFollower().target, 1.04719758f);
}

TEST_F(CameraScriptTypes, TheScriptCameraTakesDegrees)
{
    ScriptCamInterface cam;
    calls.run(manager, M::kGetScriptCam, cam);
    calls.call(manager, M::kSetCamMode, PString("Script"), f(0.0f));
    steps(1);
    const WScriptCam& native = modes().script;

    // The first argument of setRotParms is not read; the others are degrees.
    for (float ignored : {9.0f, 0.0f}) {
        calls.call(cam, S::kSetRotParms, f(ignored), f(30.0f), f(2.0f));
        // 30 degrees a second over a step of 1/60 are 0.5 degree, or 0.00872664712 radians. The
        // arrival angle is only converted: 2 degrees are 0.0349065848.
        EXPECT_FLOAT_EQ(native.rotationFollower().angleStep, 0.00872664712f) << ignored;
        EXPECT_FLOAT_EQ(native.rotationFollower().arrivalAngle, 0.0349065848f) << ignored;
    }
    calls.call(cam, S::kSetFovParms, f(90.0f), f(1.0f));
    // 90 degrees a second give 1.5 degrees a step, which is 0.0261799414 radians.
    EXPECT_FLOAT_EQ(native.fovFollower().snapDistance, 0.0261799414f);
    calls.call(cam, S::kSetFovTarg, f(60.0f));
    // The way from 45 to 60 degrees is 15 degrees, and at 1.5 a step it takes ten steps: after
    // nine the value is still short, after the tenth it is there.
    steps(9);
    EXPECT_LT(native.fovFollower().current, 1.04719758f);
    steps(1);
    EXPECT_FLOAT_EQ(native.fovFollower().current, 1.04719758f);

    // A speed of 0 holds the camera without NaN.
    calls.call(cam, S::kSetPosParms, f(0.0f), f(1000.0f), f(0.1f));
    WorldObjectInterface none;
    calls.call(cam, S::kSetLocation, none, i(0), f(4.0f), f(0.0f), f(0.0f), i(0));
    steps(5);
    EXPECT_TRUE(std::isfinite(native.outputPose().position.x));
}

// The callback runs when the camera has settled and not again while it stays settled. A new target
// arms it once more.
TEST_F(CameraScriptTypes, TheScriptCamerasCallbackFiresOnceAndAnUnknownNameKeepsIt)
{
    ScriptCamInterface cam;
    calls.run(manager, M::kGetScriptCam, cam);
    calls.call(manager, M::kSetCamMode, PString("Script"), f(0.0f));
    steps(1);
    WorldObjectInterface none;
    calls.call(cam, S::kSetLocation, none, i(0), f(10.0f), f(0.0f), f(0.0f), i(0));
    calls.call(cam, S::kSetTarget, none, i(0), f(10.0f), f(50.0f), f(0.0f), i(0));
    calls.call(cam, S::kSetCallback, PString("done"));
    // No function has this name. The call must leave "done" in place, which the count below
    // confirms.
    calls.call(cam, S::kSetCallback, PString("missing"));
    // 300 steps are five seconds, enough for the camera to arrive and then rest, so a callback
    // that repeated would push the count over 1.
    steps(300);
    EXPECT_TRUE(modes().script.hasFired());
    EXPECT_EQ(global("gDone"), 1);
    calls.call(cam, S::kSetTarget, none, i(0), f(60.0f), f(0.0f), f(0.0f), i(0));
    steps(300);
    EXPECT_EQ(global("gDone"), 2) << "re-armed by the new target";
    // With the callback cleared, the next target may arm the mode but has nothing to call, so the
    // count stays at 2.
    calls.call(cam, S::kClearCallback);
    calls.call(cam, S::kSetTarget, none, i(0), f(10.0f), f(50.0f), f(0.0f), i(0));
    steps(300);
    EXPECT_EQ(global("gDone"), 2);
}

TEST_F(CameraScriptTypes, TheTrackCameraLoadsByNameAndItsCallbackRunsOnceUntilCleared)
{
    TrackCamInterface cam;
    calls.run(manager, M::kGetTrackCam, cam);
    calls.call(cam, T::kSetCamera, PString("intro"), i(0), i(15), f(4.0f), i(0), f(1.0f));
    const WTrackCam& native = modes().track;
    // Frame 15 lies 0.5 s into the animation of 2 s at thirty frames a second, and 0.5 / 2 = 0.25.
    EXPECT_FLOAT_EQ(native.getPhase(), 0.25f);
    // Playing 2 s of animation over the 4 s asked for gives a speed of 2 / 4 = 0.5.
    EXPECT_FLOAT_EQ(native.getSpeed(), 0.5f);
    EXPECT_FLOAT_EQ(native.getStoredFloat(), 1.0f);
    calls.call(cam, T::kSetCallback, PString("cb"), f(0.5f));
    calls.call(cam, T::kSetCallback, PString("missing"), f(0.9f));
    calls.call(manager, M::kSetCamMode, PString("Track"), f(0.0f));
    // At this speed the phase grows by 0.25 a second. 200 steps last 3.33 s and add about 0.83,
    // which takes it from 0.25 past the callback's phase of 0.5.
    steps(200);
    EXPECT_EQ(global("gCb"), 1);

    calls.call(cam, T::kSetCamera, PString("intro"), i(0), i(0), f(4.0f), i(0), f(1.0f));
    calls.call(cam, T::kSetCallback, PString("cb"), f(0.5f));
    calls.call(cam, T::kClearCallback);
    steps(200);
    // From phase 0 the same 200 steps reach about 0.83, so the point of the cleared callback has
    // been passed and its silence is not for lack of time.
    EXPECT_GT(native.getPhase(), 0.5f);
    EXPECT_EQ(global("gCb"), 1);
}

TEST_F(CameraScriptTypes, TheChaseCameraConvertsItsArgumentsAndCopiesActOnTheSameMode)
{
    ChaseCamInterface cam;
    calls.run(manager, M::kGetChaseCam, cam);
    WChaseCam& native = modes().chase;

    calls.call(cam, C::kSetPitchMinMax, f(-0.5f), f(0.3f));
    // The mode stores the limits with the opposite sign, so the two change places: the minimum of
    // -0.5 becomes the upper limit 0.5, and the maximum of 0.3 the lower limit -0.3.
    EXPECT_FLOAT_EQ(native.getPitchUpperLimit(), 0.5f);
    EXPECT_FLOAT_EQ(native.getPitchLowerLimit(), -0.3f);
    calls.call(cam, C::kSetSmoothFactor, f(0.5f));
    EXPECT_FLOAT_EQ(calls.floatResult(cam, C::kGetSmoothFactor, 9.0f), 0.5f);
    // The factor is meant for a step of 1/60 and is converted to the step in use: at 1/50 it
    // becomes 0.5 to the power 60/50 = 1.2, which is 0.435275316.
    world.setStepTime(1.0f / 50.0f);
    calls.call(cam, C::kSetSmoothFactor, f(0.5f));
    EXPECT_FLOAT_EQ(calls.floatResult(cam, C::kGetSmoothFactor, 9.0f), 0.435275316f);
    calls.call(cam, C::kSetSmoothFactor, f(-0.5f));  // (-0.5)^1.2 is no number
    EXPECT_FLOAT_EQ(native.getSmoothFactor(), 0.435275316f);
    world.setStepTime(kStep);
    calls.call(cam, C::kSetFovDeg, f(90.0f));
    EXPECT_FLOAT_EQ(native.getFov(), 1.57079637f);

    ASSERT_FALSE(native.isRecomputeRequested());
    // 4.5 is the distance the mode starts with. Only a real change asks for a recompute.
    calls.call(cam, C::kSetDefDist, f(4.5f));
    EXPECT_FALSE(native.isRecomputeRequested()) << "unchanged";
    calls.call(cam, C::kSetDefDist, f(5.0f));
    EXPECT_TRUE(native.isRecomputeRequested());
    EXPECT_FLOAT_EQ(calls.floatResult(cam, C::kGetDefDist, 9.0f), 5.0f);

    // getObject: null before an object, then the object's script instance.
    PInt marker(0);
    PVariablePointer object(&marker);
    calls.run(cam, C::kGetObject, object);
    EXPECT_EQ(object.target(), nullptr);
    auto* runner = dynamic_cast<WorldObject*>(gWorldNameTable.find("Runner"));
    ASSERT_NE(runner, nullptr);
    ASSERT_NE(runner->getScriptInstance(), nullptr);
    WorldObjectInterface runnerValue;
    runnerValue.setObject(runner);
    calls.call(cam, C::kSetObject, runnerValue);
    calls.run(cam, C::kGetObject, object);
    EXPECT_EQ(object.target(), runner->getScriptInstance());

    // reorient turns the camera to look back along the direction: it ends at the bearing
    // of the negated direction.
    calls.call(manager, M::kSetCamMode, PString("Chase"), f(0.0f));
    steps(2);
    // Looking back along (0, 1, 0) means facing (0, -1, 0), a yaw of -90 degrees. The 40 steps
    // last 0.67 s, longer than the 0.5 passed as the time.
    calls.call(cam, C::kReorient, f(0.5f), PPoint3(0.0f, 1.0f, 0.0f));
    steps(40);
    EXPECT_NEAR(native.getYaw(), std::atan2(-1.0f, 0.0f), 1e-4f);

    // A copy by the assignment acts on the same mode.
    ChaseCamInterface copy;
    gTypeChaseCamInterface.applyOperator(POperator::kUnaryPlus, &cam, nullptr, 0, &copy);
    // Set through the copy and read through the first value: both refer to one mode and hold no
    // state of their own.
    calls.call(copy, C::kSetStrafe, i(1));
    EXPECT_EQ(calls.intResult(cam, C::kGetStrafe, 7), 1);
    EXPECT_TRUE(native.getStrafe());
}

// Each setter has to reject NaN and both infinities, since one such value in a follower would
// spread to every later frame.
TEST_F(CameraScriptTypes, NonFiniteArgumentsChangeNothing)
{
    ScriptCamInterface script;
    ChaseCamInterface chase;
    TrackCamInterface track;
    calls.run(manager, M::kGetScriptCam, script);
    calls.run(manager, M::kGetChaseCam, chase);
    calls.run(manager, M::kGetTrackCam, track);
    const WScriptCam& s = modes().script;
    const WChaseCam& c = modes().chase;
    const WTrackCam& t = modes().track;
    for (float bad : {kNaN, kInf, -kInf}) {
        calls.call(script, S::kSetFovTarg, f(bad));
        calls.call(script, S::kSetSmoothingFactor, f(bad));
        // Only one of the arguments is bad here. The call must be dropped as a whole and not apply
        // the good ones.
        calls.call(script, S::kSetRotParms, f(0.0f), f(bad), f(2.0f));
        calls.call(script, S::kSetFovParms, f(90.0f), f(bad));
        calls.call(script, S::kSetPosParms, f(1.0f), f(bad), f(1.0f));
        calls.call(chase, C::kSetSmoothFactor, f(bad));
        calls.call(chase, C::kSetDefDist, f(bad));
        calls.call(chase, C::kSetFovDeg, f(bad));
        calls.call(chase, C::kSetPitchMinMax, f(bad), f(0.0f));
        calls.call(chase, C::kSetIdealUp, PPoint3(0.0f, bad, 1.0f));
        calls.call(track, T::kSetSmoothingFactor, f(bad));
        // The mode name is valid, so only the bad blend time can keep the switch from happening.
        calls.call(manager, M::kSetCamMode, PString("Script"), f(bad));
    }
    EXPECT_TRUE(std::isfinite(s.fovFollower().target));
    // Compared exactly from here on where the starting value is known, because a rejected call
    // must leave it untouched.
    EXPECT_EQ(s.getSmoothing(), 0.95f);
    EXPECT_TRUE(std::isfinite(s.rotationFollower().angleStep));
    EXPECT_TRUE(std::isfinite(s.fovFollower().snapDistance));
    EXPECT_TRUE(std::isfinite(s.positionFollower().accelerationStep));
    EXPECT_TRUE(std::isfinite(c.getSmoothFactor()));
    EXPECT_EQ(c.getDefDist(), 4.5f);
    EXPECT_EQ(c.getFov(), 0.7853982f);
    EXPECT_EQ(c.getPitchUpperLimit(), 0.3926991f);
    EXPECT_EQ(c.getIdealUp().y, 0.0f);
    EXPECT_EQ(t.getSmoothingFactor(), 0.9f);
    // No step has run in this test, so the mode name is answered without a view record, unlike the
    // camera's position.
    EXPECT_EQ(calls.textResult(manager, M::kGetCamMode), "Free");
}

TEST_F(CameraScriptTypes, TheCinematicCameraKeepsOnlyCameraTracksAndPlaysThroughTheTrackMode)
{
    auto* cinema = allocate<WCinematicCamera>();
    ASSERT_NE(cinema, nullptr);
    WCinematicCameraInterface value;
    value.setObject(cinema);
    calls.call(value, K::kSetCamera, i(int32_t(kTrackId)));
    EXPECT_NE(cinema->getCamera(), nullptr);
    // This id exists but holds another type of resource. The failed call also clears the track set
    // before it.
    calls.call(value, K::kSetCamera, i(int32_t(kAnimId)));
    EXPECT_EQ(cinema->getCamera(), nullptr) << "an animation is no track";
    calls.call(value, K::kSetCamera, i(0x7fff0000));
    EXPECT_EQ(cinema->getCamera(), nullptr);

    calls.call(value, K::kSetCamera, i(int32_t(kTrackId)));
    calls.call(value, K::kSetMessage, i(42));
    EXPECT_EQ(calls.intResult(value, K::kGetMessage, 7), 42);
    // The first time is good and the second is not. Neither is stored, so the transition in stays
    // 0.
    calls.call(value, K::kSetTransitionTime, f(0.5f), f(kNaN));
    EXPECT_EQ(cinema->getTransitionIn(), 0.0f);
    calls.call(value, K::kSetTransitionTime, f(0.5f), f(0.25f));
    EXPECT_EQ(cinema->getTransitionOut(), 0.25f);
    // A number other than 0 counts as true, so 2 sets the flag just as 1 does.
    calls.call(value, K::kSetOneShot, i(2));
    calls.call(value, K::kSetSkippable, i(1));
    calls.call(value, K::kSetActivated, i(1));
    EXPECT_TRUE(cinema->isOneShot());
    EXPECT_TRUE(cinema->isSkippable());
    EXPECT_TRUE(cinema->isPlayed());
    calls.call(value, K::kPlay);
    // Playing hands the object's own track to the controller's track mode, and the mode then has a
    // valid owner.
    EXPECT_EQ(static_cast<const void*>(modes().track.getTrack()), static_cast<const void*>(cinema->getCamera()));
    EXPECT_TRUE(modes().track.owner.isValid());

    // Without a "Track" mode play does nothing.
    package.stopPlay();
    // Takes over as the global manager. Its controller has no "Track" mode, so play has nothing to
    // run the camera through.
    CameraMgr plain;
    package.startPlay(true);
    // Play was stopped and started again, so a new object is allocated and the value is bound to
    // it.
    cinema = allocate<WCinematicCamera>();
    value.setObject(cinema);
    calls.call(value, K::kSetCamera, i(int32_t(kTrackId)));
    calls.call(value, K::kPlay);
    EXPECT_STREQ(gCameraMgr->getCurrentModeName(), "Free");
    // A value bound to another class copies as unbound.
    WorldObjectInterface runner;
    runner.setObject(gWorldNameTable.find("Runner"));
    WCinematicCameraInterface copy;
    // The copy checks the class of the bound object. Runner is no cinematic camera, so the copy
    // must not refer to it.
    copy.copyFrom(runner);
    EXPECT_FALSE(copy.isTrue());
    package.stopPlay();
    // The plain manager dies at the end of this scope, so the global pointer goes back to the
    // fixture's manager.
    gCameraMgr = &gameCamera;
}

} // namespace
} // namespace worldtest
