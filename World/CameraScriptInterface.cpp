/*
 * Lets world scripts drive the camera manager, the track, script and chase modes of its
 * controller, and cinematic camera objects. For each script type a row table gives method names
 * and signatures, and a body table, or a switch for the manager, gives the code; both follow the
 * order of the class's method numbers. A call enters through callMethod, which runs the matching
 * body or hands the number to the base class. Bodies read their arguments before they touch the
 * camera, so a refused argument leaves it as it was. Mode values reach their mode through
 * liveMode, which gives null once the manager or its controller has been replaced.
 */
#include "World/CameraScriptInterface.h"

#include "Framework/ResourceManager.h"
#include "World/CameraMgr.h"
#include "World/WCamController.h"
#include "World/WChaseCam.h"
#include "World/WCinematicCamera.h"
#include "World/WScriptCam.h"
#include "World/WTrackCam.h"
#include "World/WorldBase.h"
#include "World/WorldObject.h"
#include "World/WorldObjectInterface.h"
#include "World/WorldScript.h"
#include "parser/PFloat.h"
#include "parser/PInt.h"
#include "parser/POperator.h"
#include "parser/PPoint3.h"
#include "parser/PString.h"
#include "parser/PVariablePointer.h"

#include <cmath>
#include <iterator>

namespace {

using namespace PMethodTable;
using M = CameraMgrInterface;
using T = TrackCamInterface;
using S = ScriptCamInterface;
using C = ChaseCamInterface;
using K = WCinematicCameraInterface;

// Pi / 180: 45 degrees become about 0.785 radians.
constexpr float kDegreesToRadians = 0.017453292f;

// gTypeInvalid has two uses here: as a result type it means that the method returns nothing, and
// in the argument lists below it marks the end.
constexpr ParserType* kNone = &gTypeInvalid;
constexpr ParserType* kIntType = &gTypePInt;
constexpr ParserType* kFloatType = &gTypePFloat;
constexpr ParserType* const kInt[] = {&gTypePInt, &gTypeInvalid};
constexpr ParserType* const kIntInt[] = {&gTypePInt, &gTypePInt, &gTypeInvalid};
constexpr ParserType* const kFloat[] = {&gTypePFloat, &gTypeInvalid};
constexpr ParserType* const kFloatFloat[] = {&gTypePFloat, &gTypePFloat, &gTypeInvalid};
constexpr ParserType* const kFloats[] = {&gTypePFloat, &gTypePFloat, &gTypePFloat, &gTypeInvalid};
constexpr ParserType* const kFloatInt[] = {&gTypePFloat, &gTypePInt, &gTypeInvalid};
constexpr ParserType* const kFloatPoint[] = {&gTypePFloat, &gTypePPoint3, &gTypeInvalid};
constexpr ParserType* const kPoint[] = {&gTypePPoint3, &gTypeInvalid};
constexpr ParserType* const kText[] = {&gTypePString, &gTypeInvalid};
constexpr ParserType* const kTextFloat[] = {&gTypePString, &gTypePFloat, &gTypeInvalid};
constexpr ParserType* const kObject[] = {&gTypeWorldObjectInterface, &gTypeInvalid};
// trackSetCamera reads these by position: the text at 0, whole numbers at 1, 2 and 4, floats at 3
// and 5. A change of order here has to be made there too.
constexpr ParserType* const kTrack[] = {&gTypePString, &gTypePInt, &gTypePInt, &gTypePFloat,
                                        &gTypePInt,    &gTypePFloat, &gTypeInvalid};
// The float after the object is used as a flag by trackSetTarget; the other three are passed on as
// numbers.
constexpr ParserType* const kTrackTarget[] = {&gTypeWorldObjectInterface, &gTypePFloat, &gTypePFloat, &gTypePFloat,
                                              &gTypePFloat, &gTypeInvalid};
constexpr ParserType* const kAnchor[] = {&gTypeWorldObjectInterface, &gTypePInt, &gTypePFloat, &gTypePFloat,
                                         &gTypePFloat, &gTypePInt, &gTypeInvalid};
// One entry for each argument and a closing 0, so the length has to fit the type list beside it in
// a row: kFive goes with kTrackTarget, kSix with kTrack and kAnchor.
constexpr uint8_t kFive[] = {1, 1, 1, 1, 1, 0};
constexpr uint8_t kSix[] = {1, 1, 1, 1, 1, 1, 0};

// ---- "CameraMgr" --------------------------------------------------------------

constexpr PMethodEntry kManagerMethods[] = {
    {"setCamMode", method(M::kSetCamMode, kNone, kTextFloat, kTwo)},
    {"setPrevCamMode", method(M::kSetPrevCamMode, kNone, kFloat, kOne)},
    {"getCamPos", method(M::kGetCamPos, &gTypePPoint3)},
    {"getCamDir", method(M::kGetCamDir, &gTypePPoint3)},
    {"getCamMode", method(M::kGetCamMode, &gTypePString)},
    {"getScriptCam", method(M::kGetScriptCam, &gTypeScriptCamInterface)},
    {"getTrackCam", method(M::kGetTrackCam, &gTypeTrackCamInterface)},
    {"getChaseCam", method(M::kGetChaseCam, &gTypeChaseCamInterface)},
    {"isInitialized", method(M::kIsInitialized, kIntType)},
};
// The rows and the method numbers of the interface have to agree in order and count, because a
// script call arrives as a number. A method added to only one of them stops the build here.
static_assert(pvRowsRunInOrder(kManagerMethods, M::kSetCamMode) &&
              std::size(kManagerMethods) == M::kMethodEnd - M::kSetCamMode);

// When the caller's result is not a PPoint3, nothing is written.
void setPointResult(const PVMCallBlock& call, const Point3& p)
{
    if (auto* result = call.resultAs<PPoint3>())
        result->set(p);
}

void setCamMode(const PVMCallBlock& call)
{
    float time = 0.0f;
    const char* name = call.argText(0);
    // finiteFloatArgs takes the index of the first argument, the number of floats and where to put
    // them. Here it reads argument 1, and a refused time means that the mode is not switched at
    // all.
    if (gCameraMgr && name && finiteFloatArgs(call, 1, 1, &time))
        gCameraMgr->setCamMode(name, time);
}

void setPrevCamMode(const PVMCallBlock& call)
{
    float time = 0.0f;
    if (gCameraMgr && finiteFloatArgs(call, 0, 1, &time))
        gCameraMgr->setPrevCamMode(time);
}

// The camera of the last world step: the first view record of the world's copy of the
// step block; null when that step wrote none.
const XForm3* lastStepCamera()
{
    if (!gWorld || gWorld->stepInput().viewCount == 0)
        return nullptr;
    return &gWorld->stepInput().views[0].camera;
}

// Row 3 of the camera matrix is its position and row 1 the direction it looks along. Scripts thus
// see the camera as the last world step recorded it, and when there is no record the result is
// left untouched.
void getCamRow(const PVMCallBlock& call, int row)
{
    if (const XForm3* camera = lastStepCamera())
        setPointResult(call, camera->row[row]);
}

void getCamMode(const PVMCallBlock& call)
{
    if (!gCameraMgr)
        return;
    // With a manager but no controller the name is null and the script gets an empty text; without
    // a manager no result is set at all.
    const char* name = gCameraMgr->getCurrentModeName();
    call.setResultText(name ? name : "");
}

// The result bound to the controller's mode of the binding's name when it is of the
// binding's class; unbound otherwise (the game names its own modes).
template <class Binding, class Mode>
void getMode(const PVMCallBlock& call)
{
    auto* result = call.resultAs<Binding>();
    if (!result)
        return;
    WCamControllerBase* controller = gCameraMgr ? gCameraMgr->getController() : nullptr;
    // bind is called with null as well, so a result variable that still held a mode from an
    // earlier call is cleared instead of keeping it.
    result->bind(controller ? dynamic_cast<Mode*>(controller->findMode(Binding::kModeName)) : nullptr);
}

// ---- Mode values ----------------------------------------------------------------

// A body that runs on the live mode of the value only.
template <class Binding, class Mode, void (*Body)(Mode&, const PVMCallBlock&)>
void onMode(Binding& self, const PVMCallBlock& call)
{
    // The cast needs no check because a value takes its mode only from bind, which accepts just
    // that class, or from a value of the same type. On an unbound or outdated value the call does
    // nothing, and a getter then sets no result.
    if (CamControllerMode* mode = self.liveMode())
        Body(*static_cast<Mode*>(mode), call);
}

TypedObject* objectOrNone(const PVMCallBlock& call, int i)
{
    return referencedWorldObject(call.arg(i));
}

// On failure out keeps what the caller put there; the return value tells whether the argument
// could be read as a whole number.
bool intArg(const PVMCallBlock& call, int i, int32_t& out)
{
    const int32_t* value = call.argInt(i);
    if (value)
        out = *value;
    return value != nullptr;
}

// A function of that name in the world script, else null.
const char* worldFunction(const char* name)
{
    // What comes back is the argument's own text and not a copy, so it lasts only as long as that
    // argument. While no world script is loaded, no name is accepted.
    return name && gWorldScript && gWorldScript->findFunction(name) ? name : nullptr;
}

// ---- "TrackCamera" --------------------------------------------------------------

constexpr PMethodEntry kTrackMethods[] = {
    {"setCamera", method(T::kSetCamera, kNone, kTrack, kSix)},
    {"setBaseObject", method(T::kSetBaseObject, kNone, kObject, kOne)},
    {"setTarget", method(T::kSetTarget, kNone, kTrackTarget, kFive)},
    {"clearTarget", method(T::kClearTarget, kNone)},
    {"setSmoothingFactor", method(T::kSetSmoothingFactor, kNone, kFloat, kOne)},
    {"setCallback", method(T::kSetCallback, kNone, kTextFloat, kTwo)},
    {"clearCallback", method(T::kClearCallback, kNone)},
    {"processWhenGameIsPaused", method(T::kProcessWhenGameIsPaused, kNone, kInt, kOne)},
};
static_assert(pvRowsRunInOrder(kTrackMethods, T::kSetCamera) &&
              std::size(kTrackMethods) == T::kMethodEnd - T::kSetCamera);

// One argument that cannot be read refuses the whole call, so a track is not loaded with half its
// settings. The arguments 1, 30, 2.5, 0 and 0.0 after the name mean per display frame, start frame
// 30, duration 2.5, no loop and stored 0. The last parameter of loadTrack is fixed and cannot be
// set from a script.
void trackSetCamera(WTrackCam& track, const PVMCallBlock& call)
{
    int32_t perDisplayFrame = 0, startFrame = 0, loop = 0;
    float duration = 0.0f, stored = 0.0f;
    const char* name = call.argText(0);
    if (name && intArg(call, 1, perDisplayFrame) && intArg(call, 2, startFrame) && intArg(call, 4, loop) &&
        finiteFloatArgs(call, 3, 1, &duration) && finiteFloatArgs(call, 5, 1, &stored))
        track.loadTrack(name, perDisplayFrame != 0, startFrame, duration, loop != 0, stored, false);
}

void trackSetBaseObject(WTrackCam& track, const PVMCallBlock& call)
{
    // A reference that leads to no object is ignored and the earlier base object stays, unlike in
    // trackSetTarget, which passes the null on.
    if (TypedObject* object = objectOrNone(call, 0))
        track.setBaseObject(object);
}

void trackSetTarget(WTrackCam& track, const PVMCallBlock& call)
{
    float v[4];
    // v[0] is argument 1 and serves as a flag, so any value other than 0 turns it on, 0.5 as well
    // as 1.
    if (finiteFloatArgs(call, 1, 4, v))
        track.setTarget(objectOrNone(call, 0), v[0] != 0.0f, v[1], v[2], v[3]);
}

void trackClearTarget(WTrackCam& track, const PVMCallBlock&)
{
    track.clearTarget();
}

void trackSetSmoothingFactor(WTrackCam& track, const PVMCallBlock& call)
{
    float factor = 0.0f;
    if (finiteFloatArgs(call, 0, 1, &factor))
        track.setSmoothingFactor(factor);
}

// The function has to exist in the world script when this is called. An unknown name leaves an
// earlier callback in place; clearCallback is the way to remove one.
void trackSetCallback(WTrackCam& track, const PVMCallBlock& call)
{
    float phase = 0.0f;
    const char* function = worldFunction(call.argText(0));
    if (function && finiteFloatArgs(call, 1, 1, &phase))
        track.setCallback(function, phase);
}

void trackClearCallback(WTrackCam& track, const PVMCallBlock&)
{
    track.setCallback(nullptr, 0.0f);
}

void trackProcessWhenPaused(WTrackCam& track, const PVMCallBlock& call)
{
    int32_t on = 0;
    if (intArg(call, 0, on))
        track.processWhenPaused = on != 0;
}

// Turns a body into a function of the WorldMethod signature with the liveMode test in front, which
// is why the bodies can take the camera by reference and need no null test.
template <void (*Body)(WTrackCam&, const PVMCallBlock&)>
constexpr WorldMethod<T> onTrack = onMode<T, WTrackCam, Body>;

// The bodies stand in the order of kTrackMethods. They share one signature, and the check below
// compares only the sizes, so two swapped entries would compile and run each other's method.
constexpr WorldMethod<T> kTrackBodies[] = {
    onTrack<trackSetCamera>,          onTrack<trackSetBaseObject>, onTrack<trackSetTarget>,
    onTrack<trackClearTarget>,        onTrack<trackSetSmoothingFactor>, onTrack<trackSetCallback>,
    onTrack<trackClearCallback>,      onTrack<trackProcessWhenPaused>,
};
static_assert(std::size(kTrackBodies) == std::size(kTrackMethods));

// ---- "ScriptCamera" -------------------------------------------------------------

constexpr PMethodEntry kScriptMethods[] = {
    {"setTarget", method(S::kSetTarget, kNone, kAnchor, kSix)},
    {"setLocation", method(S::kSetLocation, kNone, kAnchor, kSix)},
    {"unlinkPos", method(S::kUnlinkPos, kNone)},
    {"cut", method(S::kCut, kNone)},
    {"enableInertia", method(S::kEnableInertia, kNone, kIntInt, kTwo)},
    {"setFovTarg", method(S::kSetFovTarg, kNone, kFloat, kOne)},
    {"setSmoothingFactor", method(S::kSetSmoothingFactor, kNone, kFloat, kOne)},
    {"setPosParms", method(S::kSetPosParms, kNone, kFloats, kThree)},
    {"setRotParms", method(S::kSetRotParms, kNone, kFloats, kThree)},
    {"setFovParms", method(S::kSetFovParms, kNone, kFloatFloat, kTwo)},
    {"setCallback", method(S::kSetCallback, kNone, kText, kOne)},
    {"clearCallback", method(S::kClearCallback, kNone)},
};
static_assert(pvRowsRunInOrder(kScriptMethods, S::kSetTarget) &&
              std::size(kScriptMethods) == S::kMethodEnd - S::kSetTarget);

// setTarget and setLocation: (object, local, x, y, z, cut).
template <void (WScriptCam::*Set)(TypedObject*, bool, float, float, float)>
void scriptAnchor(WScriptCam& camera, const PVMCallBlock& call)
{
    int32_t local = 0, cut = 0;
    float offset[3];
    // The offset and both flags must be readable before the anchor is touched. The object is not
    // tested: a reference to none reaches the setter as null.
    if (!intArg(call, 1, local) || !finiteFloatArgs(call, 2, 3, offset) || !intArg(call, 5, cut))
        return;
    (camera.*Set)(objectOrNone(call, 0), local != 0, offset[0], offset[1], offset[2]);
    // The cut comes after the setter, so it acts on the new anchor and not on the one being
    // replaced.
    if (cut != 0)
        camera.cut();
}

void scriptUnlinkPos(WScriptCam& camera, const PVMCallBlock&)
{
    camera.unlinkPosition();
}

void scriptCut(WScriptCam& camera, const PVMCallBlock&)
{
    camera.cut();
}

void scriptEnableInertia(WScriptCam& camera, const PVMCallBlock& call)
{
    int32_t position = 0, rotation = 0;
    // Both flags are read first, so a call with one unreadable flag does not change the other kind
    // of inertia.
    if (!intArg(call, 0, position) || !intArg(call, 1, rotation))
        return;
    camera.setPositionInertia(position != 0);
    camera.setRotationInertia(rotation != 0);
}

void scriptSetFovTarg(WScriptCam& camera, const PVMCallBlock& call)
{
    float degrees = 0.0f;
    // Scripts give degrees and the camera takes radians: 60 becomes about 1.047.
    if (finiteFloatArgs(call, 0, 1, &degrees))
        camera.setFovTarget(degrees * kDegreesToRadians);
}

void scriptSetSmoothing(WScriptCam& camera, const PVMCallBlock& call)
{
    float factor = 0.0f;
    if (finiteFloatArgs(call, 0, 1, &factor))
        camera.setSmoothing(factor);
}

void scriptSetPosParms(WScriptCam& camera, const PVMCallBlock& call)
{
    float v[3];
    if (finiteFloatArgs(call, 0, 3, v))
        camera.setPositionParams(v[0], v[1], v[2]);
}

// Degrees, as the field of view's: the first argument is not read.
void scriptSetRotParms(WScriptCam& camera, const PVMCallBlock& call)
{
    // v[0] is argument 1 and v[1] is argument 2. The one speed serves for both of the first two
    // parameters: the arguments (5, 90, 45) give about 1.571, 1.571 and 0.785.
    float v[2];
    if (!finiteFloatArgs(call, 1, 2, v))
        return;
    const float speed = v[0] * kDegreesToRadians;
    camera.setRotationParams(speed, speed, v[1] * kDegreesToRadians);
}

void scriptSetFovParms(WScriptCam& camera, const PVMCallBlock& call)
{
    float v[2];
    // Both numbers are converted, so (30, 60) reaches the camera as about 0.524 and 1.047.
    if (finiteFloatArgs(call, 0, 2, v))
        camera.setFovParams(v[0] * kDegreesToRadians, v[1] * kDegreesToRadians);
}

void scriptSetCallback(WScriptCam& camera, const PVMCallBlock& call)
{
    // As for the track camera, a name that the world script does not have changes nothing and the
    // earlier callback goes on.
    if (const char* function = worldFunction(call.argText(0)))
        camera.setCallback(function);
}

void scriptClearCallback(WScriptCam& camera, const PVMCallBlock&)
{
    camera.setCallback(nullptr);
}

template <void (*Body)(WScriptCam&, const PVMCallBlock&)>
constexpr WorldMethod<S> onScript = onMode<S, WScriptCam, Body>;

// The order is that of kScriptMethods. The first two entries are the same template and differ only
// in the setter, which makes them easy to swap without the size check noticing.
constexpr WorldMethod<S> kScriptBodies[] = {
    onScript<scriptAnchor<&WScriptCam::setTarget>>,
    onScript<scriptAnchor<&WScriptCam::setLocation>>,
    onScript<scriptUnlinkPos>,
    onScript<scriptCut>,
    onScript<scriptEnableInertia>,
    onScript<scriptSetFovTarg>,
    onScript<scriptSetSmoothing>,
    onScript<scriptSetPosParms>,
    onScript<scriptSetRotParms>,
    onScript<scriptSetFovParms>,
    onScript<scriptSetCallback>,
    onScript<scriptClearCallback>,
};
static_assert(std::size(kScriptBodies) == std::size(kScriptMethods));

// ---- "ChaseCamera" --------------------------------------------------------------

constexpr PMethodEntry kChaseMethods[] = {
    {"setIdealUp", method(C::kSetIdealUp, kNone, kPoint, kOne)},
    {"setStrafe", method(C::kSetStrafe, kNone, kInt, kOne)},
    {"setAlignObjYAxis", method(C::kSetAlignObjYAxis, kNone, kInt, kOne)},
    {"setPitchMinMax", method(C::kSetPitchMinMax, kNone, kFloatFloat, kTwo)},
    {"setEnableLStick", method(C::kSetEnableLStick, kNone, kInt, kOne)},
    {"setEnableRStick", method(C::kSetEnableRStick, kNone, kInt, kOne)},
    {"setEnableDPad", method(C::kSetEnableDPad, kNone, kInt, kOne)},
    {"setEnableAutoYaw", method(C::kSetEnableAutoYaw, kNone, kInt, kOne)},
    {"setCanRecenter", method(C::kSetCanRecenter, kNone, kInt, kOne)},
    {"setEnableCollision", method(C::kSetEnableCollision, kNone, kInt, kOne)},
    {"setController", method(C::kSetController, kNone, kInt, kOne)},
    {"recenter", method(C::kRecenter, kNone, kFloatInt, kTwo)},
    {"reorient", method(C::kReorient, kNone, kFloatPoint, kTwo)},
    {"reorientDelta", method(C::kReorientDelta, kNone, kFloatFloat, kTwo)},
    {"setObject", method(C::kSetObject, kNone, kObject, kOne)},
    {"setTarget", method(C::kSetTarget, kNone, kObject, kOne)},
    {"clearTarget", method(C::kClearTarget, kNone)},
    {"setDefHeight", method(C::kSetDefHeight, kNone, kFloat, kOne)},
    {"setDefDist", method(C::kSetDefDist, kNone, kFloat, kOne)},
    {"setDefLookHeight", method(C::kSetDefLookHeight, kNone, kFloat, kOne)},
    {"setPitchMode", method(C::kSetPitchMode, kNone, kInt, kOne)},
    {"setDefRadOffset", method(C::kSetDefRadOffset, kNone, kFloat, kOne)},
    {"setSmoothFactor", method(C::kSetSmoothFactor, kNone, kFloat, kOne)},
    {"setFovDeg", method(C::kSetFovDeg, kNone, kFloat, kOne)},
    {"cut", method(C::kCut, kNone)},
    {"setMaxUserVel", method(C::kSetMaxUserVel, kNone, kFloatFloat, kTwo)},
    {"setMaxAutoYawVel", method(C::kSetMaxAutoYawVel, kNone, kFloat, kOne)},
    {"resetSmoothFactor", method(C::kResetSmoothFactor, kNone)},
    {"getStrafe", method(C::kGetStrafe, kIntType)},
    {"getEnableAutoYaw", method(C::kGetEnableAutoYaw, kIntType)},
    {"getEnableLStick", method(C::kGetEnableLStick, kIntType)},
    {"getEnableRStick", method(C::kGetEnableRStick, kIntType)},
    {"getAlignObjYAxis", method(C::kGetAlignObjYAxis, kIntType)},
    {"getCanRecenter", method(C::kGetCanRecenter, kIntType)},
    {"getDefDist", method(C::kGetDefDist, kFloatType)},
    {"getDefHeight", method(C::kGetDefHeight, kFloatType)},
    {"getDefLookHeight", method(C::kGetDefLookHeight, kFloatType)},
    {"getDefRadOffset", method(C::kGetDefRadOffset, kFloatType)},
    {"getSmoothFactor", method(C::kGetSmoothFactor, kFloatType)},
    {"getObject", method(C::kGetObject, &gTypePVariablePointer)},
};
// The chase camera has by far the longest table, so a new method needs care in three places: its
// number in the interface, its row above and its body in kChaseBodies, each at the same position.
static_assert(pvRowsRunInOrder(kChaseMethods, C::kSetIdealUp) &&
              std::size(kChaseMethods) == C::kMethodEnd - C::kSetIdealUp);

// The vector is handed over as the script gave it; its length is not changed here.
void chaseSetIdealUp(WChaseCam& chase, const PVMCallBlock& call)
{
    Point3 up;
    if (finitePointArg(call, 0, up))
        chase.setIdealUp(up);
}

// The flag setters: flag := (argument non-zero).
template <void (WChaseCam::*Set)(bool)>
void chaseFlag(WChaseCam& chase, const PVMCallBlock& call)
{
    int32_t on = 0;
    if (intArg(call, 0, on))
        (chase.*Set)(on != 0);
}

template <void (WChaseCam::*Set)(int)>
void chaseInt(WChaseCam& chase, const PVMCallBlock& call)
{
    // The number goes to the setter unchanged, with no limits applied on this side.
    int32_t value = 0;
    if (intArg(call, 0, value))
        (chase.*Set)(value);
}

template <void (WChaseCam::*Set)(float)>
void chaseFloat(WChaseCam& chase, const PVMCallBlock& call)
{
    // No unit is converted here: setFovDeg gets the script's degrees as they are, whereas the
    // script camera's setFovTarg turns them into radians first.
    float value = 0.0f;
    if (finiteFloatArgs(call, 0, 1, &value))
        (chase.*Set)(value);
}

template <void (WChaseCam::*Set)(float, float)>
void chaseFloats(WChaseCam& chase, const PVMCallBlock& call)
{
    // Both numbers must be readable or the setter is not called. They keep the script's order, so
    // for setPitchMinMax the first is the minimum and the second the maximum; they are not sorted.
    float v[2];
    if (finiteFloatArgs(call, 0, 2, v))
        (chase.*Set)(v[0], v[1]);
}

void chaseRecenter(WChaseCam& chase, const PVMCallBlock& call)
{
    float time = 0.0f;
    int32_t forward = 0;
    // The time is argument 0 and the flag argument 1; if either is refused, no recentering starts.
    if (finiteFloatArgs(call, 0, 1, &time) && intArg(call, 1, forward))
        chase.recenter(time, forward != 0);
}

// The camera turns to look back along the direction given.
void chaseReorient(WChaseCam& chase, const PVMCallBlock& call)
{
    float time = 0.0f;
    Point3 direction;
    // A direction of (0, 1, 0) is passed on as (0, -1, 0). Only the sign changes; the vector is
    // not normalised here.
    if (finiteFloatArgs(call, 0, 1, &time) && finitePointArg(call, 1, direction))
        chase.reorient(time, Point3(-direction.x, -direction.y, -direction.z));
}

void chaseSetObject(WChaseCam& chase, const PVMCallBlock& call)
{
    // The result is passed on without a test, so a reference to no object reaches setObject as
    // null, where the track camera's setBaseObject would ignore it.
    chase.setObject(referencedWorldObject(call.arg(0)));
}

void chaseSetTarget(WChaseCam& chase, const PVMCallBlock& call)
{
    chase.setTarget(referencedWorldObject(call.arg(0)));
}

void chaseClearTarget(WChaseCam& chase, const PVMCallBlock&)
{
    chase.clearTarget();
}

void chaseCut(WChaseCam& chase, const PVMCallBlock&)
{
    chase.cut();
}

void chaseResetSmoothFactor(WChaseCam& chase, const PVMCallBlock&)
{
    chase.resetSmoothFactor();
}

template <bool (WChaseCam::*Get)() const>
void chaseGetFlag(WChaseCam& chase, const PVMCallBlock& call)
{
    // Scripts get flags as whole numbers, 1 for true and 0 for false, to fit the integer result
    // type in the row.
    call.setResultInt((chase.*Get)() ? 1 : 0);
}

template <float (WChaseCam::*Get)() const>
void chaseGetFloat(WChaseCam& chase, const PVMCallBlock& call)
{
    call.setResultFloat((chase.*Get)());
}

void chaseGetObject(WChaseCam& chase, const PVMCallBlock& call)
{
    // The row declares a variable pointer as the result, so the object goes out through
    // setResultInstance and not as a number or a text.
    setResultInstance(call, chase.getObject());
}

template <void (*Body)(WChaseCam&, const PVMCallBlock&)>
constexpr WorldMethod<C> onChase = onMode<C, WChaseCam, Body>;

// The getters do not follow the order of the setters: setDefHeight stands before setDefDist, but
// getDefDist before getDefHeight. Check each entry against kChaseMethods when adding one, because
// a wrong position still compiles.
constexpr WorldMethod<C> kChaseBodies[] = {
    onChase<chaseSetIdealUp>,
    onChase<chaseFlag<&WChaseCam::setStrafe>>,
    onChase<chaseFlag<&WChaseCam::setAlignObjYAxis>>,
    onChase<chaseFloats<&WChaseCam::setPitchMinMax>>,
    onChase<chaseFlag<&WChaseCam::setEnableLStick>>,
    onChase<chaseFlag<&WChaseCam::setEnableRStick>>,
    onChase<chaseFlag<&WChaseCam::setEnableDPad>>,
    onChase<chaseFlag<&WChaseCam::setEnableAutoYaw>>,
    onChase<chaseFlag<&WChaseCam::setCanRecenter>>,
    onChase<chaseFlag<&WChaseCam::setEnableCollision>>,
    onChase<chaseInt<&WChaseCam::setController>>,
    onChase<chaseRecenter>,
    onChase<chaseReorient>,
    onChase<chaseFloats<&WChaseCam::reorientDelta>>,
    onChase<chaseSetObject>,
    onChase<chaseSetTarget>,
    onChase<chaseClearTarget>,
    onChase<chaseFloat<&WChaseCam::setDefHeight>>,
    onChase<chaseFloat<&WChaseCam::setDefDist>>,
    onChase<chaseFloat<&WChaseCam::setDefLookHeight>>,
    onChase<chaseInt<&WChaseCam::setPitchMode>>,
    onChase<chaseFloat<&WChaseCam::setDefRadOffset>>,
    onChase<chaseFloat<&WChaseCam::setSmoothFactor>>,
    onChase<chaseFloat<&WChaseCam::setFovDeg>>,
    onChase<chaseCut>,
    onChase<chaseFloats<&WChaseCam::setMaxUserVel>>,
    onChase<chaseFloat<&WChaseCam::setMaxAutoYawVel>>,
    onChase<chaseResetSmoothFactor>,
    onChase<chaseGetFlag<&WChaseCam::getStrafe>>,
    onChase<chaseGetFlag<&WChaseCam::getEnableAutoYaw>>,
    onChase<chaseGetFlag<&WChaseCam::getEnableLStick>>,
    onChase<chaseGetFlag<&WChaseCam::getEnableRStick>>,
    onChase<chaseGetFlag<&WChaseCam::getAlignObjYAxis>>,
    onChase<chaseGetFlag<&WChaseCam::getCanRecenter>>,
    onChase<chaseGetFloat<&WChaseCam::getDefDist>>,
    onChase<chaseGetFloat<&WChaseCam::getDefHeight>>,
    onChase<chaseGetFloat<&WChaseCam::getDefLookHeight>>,
    onChase<chaseGetFloat<&WChaseCam::getDefRadOffset>>,
    onChase<chaseGetFloat<&WChaseCam::getSmoothFactor>>,
    onChase<chaseGetObject>,
};
static_assert(std::size(kChaseBodies) == std::size(kChaseMethods));

// ---- "CinematicCamera" ----------------------------------------------------------

constexpr PMethodEntry kCinematicMethods[] = {
    {"setCamera", method(K::kSetCamera, kNone, kInt, kOne)},
    {"setMessage", method(K::kSetMessage, kNone, kInt, kOne)},
    {"getMessage", method(K::kGetMessage, kIntType)},
    {"play", method(K::kPlay, kNone)},
    {"setTransitionTime", method(K::kSetTransitionTime, kNone, kFloatFloat, kTwo)},
    {"setOneShot", method(K::kSetOneShot, kNone, kInt, kOne)},
    {"setActivated", method(K::kSetActivated, kNone, kInt, kOne)},
    {"setSkippable", method(K::kSetSkippable, kNone, kInt, kOne)},
};
static_assert(pvRowsRunInOrder(kCinematicMethods, K::kSetCamera) &&
              std::size(kCinematicMethods) == K::kMethodEnd - K::kSetCamera);

template <void (*Body)(WCinematicCamera&, const PVMCallBlock&)>
void onCinematic(K& self, const PVMCallBlock& call)
{
    // A cinematic camera is an object of the world and not a mode of the controller, so it is
    // looked up through the value's object reference on each call. A value that refers to nothing,
    // or to an object of another class, makes the call do nothing.
    if (WCinematicCamera* camera = self.getCinematicCamera())
        Body(*camera, call);
}

void cinematicSetCamera(WCinematicCamera& camera, const PVMCallBlock& call)
{
    int32_t id = 0;
    if (!intArg(call, 0, id))
        return;
    ResourceRef track;
    // After a failed lookup the reference is emptied and setCamera is still called with what it
    // then holds. The reference is local and ends with this function, so the camera cannot rely on
    // it afterwards.
    if (!gResourceManager.getResource(static_cast<ResourceId>(id), track))
        track.release();
    camera.setCamera(track.get());
}

void cinematicSetMessage(WCinematicCamera& camera, const PVMCallBlock& call)
{
    int32_t id = 0;
    if (intArg(call, 0, id))
        camera.setMessage(id);
}

void cinematicGetMessage(WCinematicCamera& camera, const PVMCallBlock& call)
{
    call.setResultInt(camera.getMessage());
}

void cinematicPlay(WCinematicCamera& camera, const PVMCallBlock&)
{
    camera.play();
}

void cinematicSetTransitionTime(WCinematicCamera& camera, const PVMCallBlock& call)
{
    float v[2];
    // The two times are set together or not at all.
    if (finiteFloatArgs(call, 0, 2, v))
        camera.setTransitionTime(v[0], v[1]);
}

template <void (WCinematicCamera::*Set)(bool)>
void cinematicFlag(WCinematicCamera& camera, const PVMCallBlock& call)
{
    int32_t on = 0;
    // Any number other than 0 turns the flag on, as in chaseFlag; an unreadable argument leaves it
    // as it is.
    if (intArg(call, 0, on))
        (camera.*Set)(on != 0);
}

// The order is that of kCinematicMethods, in which the getter stands between setters, third in the
// table.
constexpr WorldMethod<K> kCinematicBodies[] = {
    onCinematic<cinematicSetCamera>,
    onCinematic<cinematicSetMessage>,
    onCinematic<cinematicGetMessage>,
    onCinematic<cinematicPlay>,
    onCinematic<cinematicSetTransitionTime>,
    onCinematic<cinematicFlag<&WCinematicCamera::setOneShot>>,
    onCinematic<cinematicFlag<&WCinematicCamera::setActivated>>,
    onCinematic<cinematicFlag<&WCinematicCamera::setSkippable>>,
};
static_assert(std::size(kCinematicBodies) == std::size(kCinematicMethods));

} // namespace

// {table pointer}: 4 bytes in 32-bit code.
constinit TypeCameraMgrInterface gTypeCameraMgrInterface{"CameraMgr", &gTypePVariable, kManagerMethods, 4,
                                                         "gCameraMgr"};
// {table pointer, mode pointer}: 8 bytes in 32-bit code.
constinit TypeTrackCamInterface gTypeTrackCamInterface{"TrackCamera", &gTypePVariable, kTrackMethods, 8};
// The 8 counts only the table pointer and the mode pointer, although CamModeValue also keeps the
// manager and a serial number. Being constinit, these type objects are ready before any dynamic
// initialisation runs, so other static objects may refer to them.
constinit TypeScriptCamInterface gTypeScriptCamInterface{"ScriptCamera", &gTypePVariable, kScriptMethods, 8};
constinit TypeChaseCamInterface gTypeChaseCamInterface{"ChaseCamera", &gTypePVariable, kChaseMethods, 8};
// {table pointer, object pointer, id}: 12 bytes in 32-bit code, as its bases.
constinit TypeWCinematicCameraInterface gTypeWCinematicCameraInterface{
    "CinematicCamera", &gTypeTScriptedObjectInterface, kCinematicMethods, 12};

// ---- CameraMgrInterface ---------------------------------------------------------

ParserType* CameraMgrInterface::getScriptType() const
{
    return &gTypeCameraMgrInterface;
}

void CameraMgrInterface::callMethod(int index, PVMContext& context)
{
    // Numbers outside this class's own range belong to the base. The call block is made only after
    // this test, so the base receives the context before a block has been opened on it.
    if (index < kSetCamMode || index >= kMethodEnd) {
        PVariable::callMethod(index, context);
        return;
    }
    PVMCallBlock call(context);
    switch (index) {
    case kSetCamMode: setCamMode(call); break;
    case kSetPrevCamMode: setPrevCamMode(call); break;
    // Both getters share getCamRow and differ only in the row, 3 for the position and 1 for the
    // direction.
    case kGetCamPos: getCamRow(call, 3); break;
    case kGetCamDir: getCamRow(call, 1); break;
    case kGetCamMode: getCamMode(call); break;
    case kGetScriptCam: getMode<ScriptCamInterface, WScriptCam>(call); break;
    case kGetTrackCam: getMode<TrackCamInterface, WTrackCam>(call); break;
    case kGetChaseCam: getMode<ChaseCamInterface, WChaseCam>(call); break;
    // Answers 0 when there is no manager, so a script can ask this at any time.
    case kIsInitialized: call.setResultInt(gCameraMgr && gCameraMgr->isInitialised() ? 1 : 0); break;
    default: break;
    }
    // Reached by every method of this class, including those that refused their arguments or set
    // no result.
    call.finish();
}

// ---- CamModeValue ---------------------------------------------------------------

void CamModeValue::bindMode(CamControllerMode* mode)
{
    // A mode belongs to a controller, so without one there is nothing to bind to. The three fields
    // are set or cleared together, and liveMode relies on that.
    const bool live = mode && gCameraMgr && gCameraMgr->getController();
    mode_ = live ? mode : nullptr;
    manager_ = live ? gCameraMgr : nullptr;
    serial_ = live ? gCameraMgr->getControllersMade() : 0;
}

CamControllerMode* CamModeValue::liveMode() const
{
    // A non-null mode_ implies a non-null manager_, so once gCameraMgr equals it the pointer can
    // be used without a null test of its own. The manager is compared before the serial because
    // each manager counts its controllers from 0 and two of them could show the same number.
    if (!mode_ || gCameraMgr != manager_ || !gCameraMgr->getController())
        return nullptr;
    // A value bound under the first controller holds serial 1. After shutdown the controller is
    // null, and after the next init the count is 2, so in both cases the old mode pointer is no
    // longer handed out.
    return gCameraMgr->getControllersMade() == serial_ ? mode_ : nullptr;
}

void CamModeValue::copyMode(const CamModeValue* source)
{
    // The serial is copied and not taken anew, so a copy of an outdated value is outdated too. A
    // null source unbinds this value.
    mode_ = source ? source->mode_ : nullptr;
    manager_ = source ? source->manager_ : nullptr;
    serial_ = source ? source->serial_ : 0;
}

ParserType* TrackCamInterface::getScriptType() const
{
    return &gTypeTrackCamInterface;
}

void TrackCamInterface::copyFrom(const PVariable& other)
{
    // Only a value of the same type passes the cast; copying from anything else unbinds this one.
    // This keeps a mode of another class from getting in, which the static casts in onMode and
    // getTrackCam depend on.
    copyMode(dynamic_cast<const TrackCamInterface*>(&other));
}

void TrackCamInterface::callMethod(int index, PVMContext& context)
{
    // kSetCamera is the number that belongs to the first entry of kTrackBodies. When
    // runWorldMethod returns false, the number goes to the base class.
    if (!runWorldMethod(*this, kTrackBodies, kSetCamera, index, context))
        PVariable::callMethod(index, context);
}

WTrackCam* TrackCamInterface::getTrackCam() const
{
    // liveMode may give null, which the cast keeps as null, so callers have to test the result.
    return static_cast<WTrackCam*>(liveMode());
}

void TrackCamInterface::bind(WTrackCam* mode)
{
    bindMode(mode);
}

ParserType* ScriptCamInterface::getScriptType() const
{
    return &gTypeScriptCamInterface;
}

void ScriptCamInterface::copyFrom(const PVariable& other)
{
    // The same rule as for the track camera: a value of another type unbinds this one.
    copyMode(dynamic_cast<const ScriptCamInterface*>(&other));
}

void ScriptCamInterface::callMethod(int index, PVMContext& context)
{
    if (!runWorldMethod(*this, kScriptBodies, kSetTarget, index, context))
        PVariable::callMethod(index, context);
}

WScriptCam* ScriptCamInterface::getScriptCam() const
{
    // The cast holds because bind takes only a WScriptCam and copyFrom accepts only this type.
    return static_cast<WScriptCam*>(liveMode());
}

void ScriptCamInterface::bind(WScriptCam* mode)
{
    bindMode(mode);
}

ParserType* ChaseCamInterface::getScriptType() const
{
    return &gTypeChaseCamInterface;
}

void ChaseCamInterface::copyFrom(const PVariable& other)
{
    copyMode(dynamic_cast<const ChaseCamInterface*>(&other));
}

void ChaseCamInterface::callMethod(int index, PVMContext& context)
{
    // The first number passed has to be that of the first entry in kChaseBodies, otherwise the
    // calls would run shifted bodies.
    if (!runWorldMethod(*this, kChaseBodies, kSetIdealUp, index, context))
        PVariable::callMethod(index, context);
}

WChaseCam* ChaseCamInterface::getChaseCam() const
{
    return static_cast<WChaseCam*>(liveMode());
}

void ChaseCamInterface::bind(WChaseCam* mode)
{
    bindMode(mode);
}

template <class Binding>
bool TypeAssignableCamMode<Binding>::supportsOperator(int code) const
{
    // Unary plus is the one operator offered, and applyOperator uses it to copy a value.
    return code == POperator::kUnaryPlus;
}

template <class Binding>
void TypeAssignableCamMode<Binding>::applyOperator(int code, PVariable* left, PVariable*, int,
                                                   PVariable* result) const
{
    // The left operand is the source and result is the target. If either is missing or of another
    // type, nothing is copied. Otherwise the target gets the mode together with its manager and
    // serial, so it goes out of date along with the source.
    auto* source = dynamic_cast<Binding*>(left);
    auto* target = dynamic_cast<Binding*>(result);
    if (code == POperator::kUnaryPlus && source && target)
        target->copyFrom(*source);
}

// The member functions of the template are defined here and not in a header, so they have to be
// instantiated here for each binding that other sources use. The script camera is not among them.
template class TypeAssignableCamMode<TrackCamInterface>;
template class TypeAssignableCamMode<ChaseCamInterface>;

// ---- WCinematicCameraInterface --------------------------------------------------

ParserType* WCinematicCameraInterface::getScriptType() const
{
    return &gTypeWCinematicCameraInterface;
}

void WCinematicCameraInterface::copyFrom(const PVariable& other)
{
    const auto* source = dynamic_cast<const TObjectInterface*>(&other);
    // Any object interface may be the source, but the object itself has to be a cinematic camera;
    // otherwise this value ends up referring to nothing.
    setObject(source ? dynamic_cast<WCinematicCamera*>(source->getObject()) : nullptr);
}

void WCinematicCameraInterface::callMethod(int index, PVMContext& context)
{
    // Numbers that the table does not cover go to the scripted object interface, so a cinematic
    // camera also answers the methods of its base type.
    if (!runWorldMethod(*this, kCinematicBodies, kSetCamera, index, context))
        TScriptedObjectInterface::callMethod(index, context);
}

WCinematicCamera* WCinematicCameraInterface::getCinematicCamera() const
{
    // The reference is kept by the base class as a general object, so its class is tested on each
    // use and the result may be null.
    return dynamic_cast<WCinematicCamera*>(getObject());
}
