/*
 * Lets scripts fetch the game's camera modes and adjust them. The manager binding looks a mode up
 * by name and stores its pointer in a typed handle; a later call on that handle goes through a
 * table of bodies, which unpack the arguments and write straight into the mode. Handles hold a
 * plain pointer to the mode, so two handles on one mode change the same settings. Method tables,
 * index enums and body tables have to agree in order, and indexes outside a binding's own range go
 * to its parent class.
 */
#include "game/bindings/QVCameraMgrInterface.h"

#include "World/WorldObject.h"
#include "World/WorldObjectInterface.h"
#include "game/FixedCamMode.h"
#include "game/FlashlightCamMode.h"
#include "game/FollowPlayerCamMode.h"
#include "game/QVCameraMgr.h"
#include "parser/PInt.h"
#include "parser/PFloat.h"
#include "parser/POperator.h"
#include "parser/PPoint3.h"

#include <iterator>

namespace {

using namespace PMethodTable;
using M = QVCameraMgrInterface;
using F = FollowPlayerCamInterface;
using L = FlashlightCamInterface;
using X = FixedCamInterface;

// Argument lists end with gTypeInvalid. The same pointer alone serves as the result type of
// methods that return nothing.
constexpr ParserType* kNone = &gTypeInvalid;
constexpr ParserType* const kInt[] = {&gTypePInt, &gTypeInvalid};
constexpr ParserType* const kPoint[] = {&gTypePPoint3, &gTypeInvalid};
constexpr ParserType* const kObject[] = {&gTypeWorldObjectInterface, &gTypeInvalid};
constexpr ParserType* const kLimit[] = {&gTypePInt, &gTypePFloat, &gTypePFloat, &gTypeInvalid};

// ---- "QVCameraMgr" --------------------------------------------------------------

constexpr PMethodEntry kManagerMethods[] = {
    {"getFollowCam", method(M::kGetFollowCam, &gTypeFollowPlayerCamInterface)},
    {"getFixedCam", method(M::kGetFixedCam, &gTypeFixedCamInterface)},
    {"getFlashlightCam", method(M::kGetFlashlightCam, &gTypeFlashlightCamInterface)},
    {"getThrowCam", method(M::kGetThrowCam, &gTypeFlashlightCamInterface)},
};
// The rows have to follow the enum's order from its first index and cover it fully, so a method
// added to only one of the two stops the build.
static_assert(pvRowsRunInOrder(kManagerMethods, M::kGetFollowCam) &&
              std::size(kManagerMethods) == M::kMethodEnd - M::kGetFollowCam);

// The result handle on the mode of that name; the lookup is the table's, so it needs
// no controller.
template <class Handle, class Mode>
void getMode(const PVMCallBlock& call, const char* name)
{
    // The cast gives null when no mode has the name or the mode is of another class. The handle
    // then holds null and its setters do nothing.
    if (auto* result = call.resultAs<Handle>())
        result->mode = dynamic_cast<Mode*>(QVCamController::findCameraMode(name));
}

// ---- "FollowPlayerCam" ----------------------------------------------------------

constexpr PMethodEntry kFollowMethods[] = {
    {"setOffset", method(F::kSetOffset, kNone, kPoint, kOne)},
    {"setNodeId", method(F::kSetNodeId, kNone, kInt, kOne)},
    {"setFollowObject", method(F::kSetFollowObject, kNone, kObject, kOne)},
};
static_assert(pvRowsRunInOrder(kFollowMethods, F::kSetOffset) &&
              std::size(kFollowMethods) == F::kMethodEnd - F::kSetOffset);

// Turns a body written for a mode into one callable on its handle. Body is a template argument, so
// each instantiation is an ordinary function that fits a body table, and the null test lives here
// once instead of in each body.
template <class Handle, class Mode, void (*Body)(Mode&, const PVMCallBlock&)>
void onMode(Handle& self, const PVMCallBlock& call)
{
    if (self.mode)
        Body(*self.mode, call);
}

void followSetOffset(FollowPlayerCamMode& mode, const PVMCallBlock& call)
{
    Point3 offset;
    // An argument that fails the check leaves the old offset in place.
    if (finitePointArg(call, 0, offset))
        mode.offset = offset;
}

void followSetNodeId(FollowPlayerCamMode& mode, const PVMCallBlock& call)
{
    if (const int32_t* node = call.argInt(0))
        mode.nodeIndex = *node;
}

void followSetFollowObject(FollowPlayerCamMode& mode, const PVMCallBlock& call)
{
    mode.setFollowObject(objectArgument(call.arg(0)));
}

template <void (*Body)(FollowPlayerCamMode&, const PVMCallBlock&)>
constexpr WorldMethod<F> onFollow = onMode<F, FollowPlayerCamMode, Body>;

// Entries stand in the order of kFollowMethods. The assert below compares only the counts, so keep
// the order by hand when adding or moving a method.
constexpr WorldMethod<F> kFollowBodies[] = {
    onFollow<followSetOffset>,
    onFollow<followSetNodeId>,
    onFollow<followSetFollowObject>,
};
static_assert(std::size(kFollowBodies) == std::size(kFollowMethods));

// ---- "FlashlightCam" ------------------------------------------------------------

constexpr PMethodEntry kFlashlightMethods[] = {
    {"setLimitZ", method(L::kSetLimitZ, kNone, kLimit, kThree)},
};
static_assert(pvRowsRunInOrder(kFlashlightMethods, L::kSetLimitZ) &&
              std::size(kFlashlightMethods) == L::kMethodEnd - L::kSetLimitZ);

void flashlightSetLimitZ(FlashlightCamMode& mode, const PVMCallBlock& call)
{
    // Everything is read before anything is written, so a call with one bad argument leaves the
    // switch and both limits as they were. Arguments (1, -0.5, 0.5) turn the limit on with a
    // heading range of -0.5 to 0.5.
    const int32_t* enabled = call.argInt(0);
    float limits[2];
    if (!enabled || !finiteFloatArgs(call, 1, 2, limits))
        return;
    mode.headingLimited = *enabled != 0;
    mode.headingMin = limits[0];
    mode.headingMax = limits[1];
}

constexpr WorldMethod<L> kFlashlightBodies[] = {
    onMode<L, FlashlightCamMode, flashlightSetLimitZ>,
};
static_assert(std::size(kFlashlightBodies) == std::size(kFlashlightMethods));

// ---- "FixedCam" -----------------------------------------------------------------

constexpr PMethodEntry kFixedMethods[] = {
    {"setPosition", method(X::kSetPosition, kNone, kPoint, kOne)},
    {"setDir", method(X::kSetDir, kNone, kPoint, kOne)},
    {"setFacingVector", method(X::kSetFacingVector, kNone, kPoint, kOne)},
};
static_assert(pvRowsRunInOrder(kFixedMethods, X::kSetPosition) &&
              std::size(kFixedMethods) == X::kMethodEnd - X::kSetPosition);

// Row 3 of the transform is the position; rows 0 to 2, the orientation, stay as they are, so
// position and direction can be set in either order.
void fixedSetPosition(FixedCamMode& mode, const PVMCallBlock& call)
{
    Point3 position;
    if (finitePointArg(call, 0, position))
        mode.frame.transform.row[3] = position;
}

// Angles in radians: yaw from z, pitch from x, roll from y.
void fixedSetDir(FixedCamMode& mode, const PVMCallBlock& call)
{
    Point3 angles;
    if (finitePointArg(call, 0, angles))
        mode.frame.transform.setYawPitchRoll(angles.z, angles.x, angles.y);
}

// Builds the orientation rows from one direction, with z as the world's up: row 0 is right, row 1
// forward, row 2 up. Forward (0, 1, 0) gives right (1, 0, 0) and up (0, 0, 1). Row 3 is not
// written, so the camera keeps its position.
void fixedSetFacingVector(FixedCamMode& mode, const PVMCallBlock& call)
{
    Point3 forward;
    if (!finitePointArg(call, 0, forward))
        return;
    forward.normalize();
    Point3 right = cross(forward, Point3(0.0f, 0.0f, 1.0f));
    // The cross product of two unit vectors is shorter than one unit unless they are
    // perpendicular, so a tilted forward needs this step to keep the rows free of scaling.
    right.normalize();
    XForm3& transform = mode.frame.transform;
    transform.row[0].set(right.x, right.y, right.z);
    transform.row[1].set(forward.x, forward.y, forward.z);
    // Right and forward are already perpendicular unit vectors, so their product has unit length
    // without normalizing.
    const Point3 up = cross(right, forward);
    transform.row[2].set(up.x, up.y, up.z);
}

template <void (*Body)(FixedCamMode&, const PVMCallBlock&)>
constexpr WorldMethod<X> onFixed = onMode<X, FixedCamMode, Body>;

constexpr WorldMethod<X> kFixedBodies[] = {
    onFixed<fixedSetPosition>,
    onFixed<fixedSetDir>,
    onFixed<fixedSetFacingVector>,
};
static_assert(std::size(kFixedBodies) == std::size(kFixedMethods));

} // namespace

// ---- The bindings ---------------------------------------------------------------

ParserType* QVCameraMgrInterface::getScriptType() const
{
    return &gTypeQVCameraMgrInterface;
}

void QVCameraMgrInterface::callMethod(int index, PVMContext& context)
{
    // Inherited methods are passed on before a call block is made here, leaving the parent to
    // handle the context itself.
    if (index < kGetFollowCam || index >= kMethodEnd) {
        CameraMgrInterface::callMethod(index, context);
        return;
    }
    PVMCallBlock call(context);
    switch (index) {
    case kGetFollowCam: getMode<FollowPlayerCamInterface, FollowPlayerCamMode>(call, "Follow"); break;
    case kGetFixedCam: getMode<FixedCamInterface, FixedCamMode>(call, "FixedCam"); break;
    case kGetFlashlightCam: getMode<FlashlightCamInterface, FlashlightCamMode>(call, "Flashlight"); break;
    // The throw camera shares the flashlight camera's class and handle type, so setLimitZ works on
    // it too, but the name selects a separate lookup.
    case kGetThrowCam: getMode<FlashlightCamInterface, FlashlightCamMode>(call, "Throw"); break;
    default: break;
    }
    // Reached from each case, including when the lookup found no mode.
    call.finish();
}

ParserType* FollowPlayerCamInterface::getScriptType() const
{
    return &gTypeFollowPlayerCamInterface;
}

void FollowPlayerCamInterface::callMethod(int index, PVMContext& context)
{
    // A false return means the index is not in this binding's table, and the base class takes the
    // call.
    if (!runWorldMethod(*this, kFollowBodies, kSetOffset, index, context))
        PVariable::callMethod(index, context);
}

ParserType* FlashlightCamInterface::getScriptType() const
{
    return &gTypeFlashlightCamInterface;
}

void FlashlightCamInterface::callMethod(int index, PVMContext& context)
{
    if (!runWorldMethod(*this, kFlashlightBodies, kSetLimitZ, index, context))
        PVariable::callMethod(index, context);
}

ParserType* FixedCamInterface::getScriptType() const
{
    return &gTypeFixedCamInterface;
}

void FixedCamInterface::callMethod(int index, PVMContext& context)
{
    if (!runWorldMethod(*this, kFixedBodies, kSetPosition, index, context))
        PVariable::callMethod(index, context);
}

// Unary plus is the one operator handles support, and it serves as their copy.
template <class Binding>
bool TypeCamModeHandle<Binding>::supportsOperator(int code) const
{
    return code == POperator::kUnaryPlus;
}

template <class Binding>
void TypeCamModeHandle<Binding>::applyOperator(int code, PVariable* left, PVariable*, int, PVariable* result) const
{
    // The casts give null for a null operand or one of another binding type, and then the result
    // is left untouched. The right operand plays no part in a unary operator.
    auto* source = dynamic_cast<Binding*>(left);
    auto* target = dynamic_cast<Binding*>(result);
    if (code == POperator::kUnaryPlus && source && target)
        target->copyFrom(*source);
}

// The member templates are defined in this source file, so the instantiations for the three handle
// types have to be made here for other code to link against them.
template class TypeCamModeHandle<FollowPlayerCamInterface>;
template class TypeCamModeHandle<FlashlightCamInterface>;
template class TypeCamModeHandle<FixedCamInterface>;

// {table pointer}: 4 bytes in 32-bit code; the global is the game's own.
constinit TypeQVCameraMgrInterface gTypeQVCameraMgrInterface{"QVCameraMgr", &gTypeCameraMgrInterface, kManagerMethods,
                                                             4, "gQVCameraMgr"};
// {table pointer, mode pointer}: 8 bytes in 32-bit code.
constinit TypeFollowPlayerCamInterface gTypeFollowPlayerCamInterface{"FollowPlayerCam", &gTypePVariable,
                                                                     kFollowMethods, 8};
// Constant initialization puts these type objects in place before any dynamic initializer runs, so
// start-up code elsewhere can use them in any order.
constinit TypeFlashlightCamInterface gTypeFlashlightCamInterface{"FlashlightCam", &gTypePVariable, kFlashlightMethods,
                                                                 8};
constinit TypeFixedCamInterface gTypeFixedCamInterface{"FixedCam", &gTypePVariable, kFixedMethods, 8};
