/*
 * Lets script code hold a reference to a WorldObject and call methods on it. Script calls reach
 * callMethod as a method index, which runWorldMethod tries against kBodies; what it does not take
 * goes on to NamedObjectInterface. kMethods describes the same methods by name, result type and
 * argument types, so both tables must keep the order of the ids in the class. A body reads its
 * arguments from the PVMCallBlock, acts on the object and writes a result if it has one. Most
 * bodies are wrapped in onObject, which skips them when the value holds no WorldObject; the
 * template getters run regardless so that they can still answer with a default.
 */
#include "World/WorldObjectInterface.h"

#include "Framework/PropertyBook.h"
#include "Framework/Quat.h"
#include "Framework/ResourceManager.h"
#include "World/MoverInterface.h"
#include "World/WCollisionInfo.h"
#include "World/WMover.h"
#include "World/WorldObject.h"
#include "parser/PColor.h"
#include "parser/PFloat.h"
#include "parser/PInt.h"
#include "parser/PPoint3.h"
#include "parser/PString.h"
#include "parser/PVariablePointer.h"
#include "parser/PXForm3.h"

#include <cmath>
#include <iterator>

namespace {

using namespace PMethodTable;
using W = WorldObjectInterface;

// Used by rotateAroundPoint alone. The other methods that take an angle pass the script's number
// on unconverted.
constexpr float kDegreesToRadians = 0.017453292f;
// 180 times an approximation of 1/pi, about 57.2958.
constexpr float kRadiansToDegrees = 180.0f * 0.31831014f;

// gTypeInvalid has two jobs: as a result type it says the method returns nothing, and in the
// argument lists below it marks the end.
constexpr ParserType* kNone = &gTypeInvalid;
constexpr ParserType* kIntType = &gTypePInt;
constexpr ParserType* kFloatType = &gTypePFloat;
constexpr ParserType* kTextType = &gTypePString;
constexpr ParserType* kPointType = &gTypePPoint3;
// Each argument list ends with gTypeInvalid, which is not counted as an argument. A list must
// match what the body reads by position: kTextInt, for example, pairs with argText(0) and
// argInt(1).
constexpr ParserType* const kInt[] = {&gTypePInt, &gTypeInvalid};
constexpr ParserType* const kIntInt[] = {&gTypePInt, &gTypePInt, &gTypeInvalid};
constexpr ParserType* const kFloat[] = {&gTypePFloat, &gTypeInvalid};
constexpr ParserType* const kFloats[] = {&gTypePFloat, &gTypePFloat, &gTypePFloat, &gTypeInvalid};
constexpr ParserType* const kPoint[] = {&gTypePPoint3, &gTypeInvalid};
constexpr ParserType* const kXForm[] = {&gTypePXForm3, &gTypeInvalid};
constexpr ParserType* const kAnglePoint[] = {&gTypePFloat, &gTypePPoint3, &gTypeInvalid};
constexpr ParserType* const kText[] = {&gTypePString, &gTypeInvalid};
constexpr ParserType* const kTextText[] = {&gTypePString, &gTypePString, &gTypeInvalid};
constexpr ParserType* const kTextInt[] = {&gTypePString, &gTypePInt, &gTypeInvalid};
constexpr ParserType* const kTextFloat[] = {&gTypePString, &gTypePFloat, &gTypeInvalid};
constexpr ParserType* const kTextPoint[] = {&gTypePString, &gTypePPoint3, &gTypeInvalid};
constexpr ParserType* const kTextColor[] = {&gTypePString, &gTypePColor, &gTypeInvalid};
constexpr ParserType* const kSound[] = {&gTypePString, &gTypePInt, &gTypePInt, &gTypeInvalid};
constexpr ParserType* const kSoundParameter[] = {&gTypePInt, &gTypePString, &gTypePFloat, &gTypeInvalid};
constexpr ParserType* const kMover[] = {&gTypeMoverInterface, &gTypeInvalid};
constexpr ParserType* const kFollow[] = {&gTypeWorldObjectInterface, &gTypePFloat, &gTypePString, &gTypePString,
                                         &gTypeInvalid};
constexpr ParserType* const kFollowOffset[] = {&gTypeWorldObjectInterface, &gTypePFloat, &gTypePString,
                                               &gTypePString, &gTypePPoint3, &gTypeInvalid};
constexpr ParserType* const kFollowFacing[] = {&gTypeWorldObjectInterface, &gTypePFloat, &gTypePString,
                                               &gTypePString, &gTypePPoint3, &gTypePPoint3, &gTypeInvalid};
// Zero-terminated, with one entry per argument of the list they are paired with: five for
// kFollowOffset, six for kFollowFacing.
constexpr uint8_t kFive[] = {1, 1, 1, 1, 1, 0};
constexpr uint8_t kSix[] = {1, 1, 1, 1, 1, 1, 0};

// A row's position stands for its method id, counted from kSetXForm. A new method needs an id, a
// row here and an entry in kBodies, all at the same position.
constexpr PMethodEntry kMethods[] = {
    {"setXForm", method(W::kSetXForm, kNone, kXForm, kOne)},
    {"setScale", method(W::kSetScale, kNone, kPoint, kOne)},
    {"setGroupOverloadMask", method(W::kSetGroupOverloadMask, kNone, kInt, kOne)},
    {"getPosition", method(W::kGetPosition, kPointType)},
    {"setPosition", method(W::kSetPosition, kNone, kFloats, kThree)},
    {"setPositionPt", method(W::kSetPositionPt, kNone, kPoint, kOne)},
    {"setPoint", method(W::kSetPoint, kNone, kPoint, kOne)},
    {"getFacing", method(W::kGetFacing, kPointType)},
    {"getFacingVector", method(W::kGetFacingVector, kPointType)},
    {"getYaw", method(W::kGetYaw, kFloatType)},
    {"getDirectionDegrees", method(W::kGetDirectionDegrees, kFloatType)},
    {"setFacing", method(W::kSetFacing, kNone, kPoint, kOne)},
    {"setFacingZ", method(W::kSetFacingZ, kNone, kFloat, kOne)},
    {"setFacingDir", method(W::kSetFacingDir, kNone, kPoint, kOne)},
    {"setFacingVector", method(W::kSetFacingVector, kNone, kPoint, kOne)},
    {"rotateAroundPoint", method(W::kRotateAroundPoint, kNone, kAnglePoint, kTwo)},
    {"getMover", method(W::kGetMover, &gTypePVariablePointer)},
    {"setMover", method(W::kSetMover, kNone, kMover, kOne)},
    {"clearObject", method(W::kClearObject, kNone)},
    {"getTargetPos", method(W::kGetTargetPos, kPointType)},
    {"rotate", method(W::kRotate, kNone, kPoint, kOne)},
    {"rotateAADelta", method(W::kRotateAADelta, kNone, kAnglePoint, kTwo)},
    {"setRotationAA", method(W::kSetRotationAA, kNone, kAnglePoint, kTwo)},
    {"getRotationAA", method(W::kGetRotationAA, kNone, kAnglePoint, kTwo)},
    {"rotateAA", method(W::kRotateAA, kNone, kAnglePoint, kTwo)},
    {"worldToObject", method(W::kWorldToObject, kPointType, kPoint, kOne)},
    {"worldToObjectVec", method(W::kWorldToObjectVec, kPointType, kPoint, kOne)},
    {"objectToWorld", method(W::kObjectToWorld, kPointType, kPoint, kOne)},
    {"objectToWorldVec", method(W::kObjectToWorldVec, kPointType, kPoint, kOne)},
    {"setCollisionType", method(W::kSetCollisionType, kNone, kInt, kOne)},
    {"setFlags", method(W::kSetFlags, kNone, kInt, kOne)},
    {"clearFlags", method(W::kClearFlags, kNone, kInt, kOne)},
    {"getFlags", method(W::kGetFlags, kIntType)},
    {"setCollisionFlags", method(W::kSetCollisionFlags, kNone, kInt, kOne)},
    {"clearCollisionFlags", method(W::kClearCollisionFlags, kNone, kInt, kOne)},
    {"getCollisionFlags", method(W::kGetCollisionFlags, kIntType)},
    {"requestDelete", method(W::kRequestDelete, kNone)},
    {"createSound", method(W::kCreateSound, kIntType, kSound, kThree)},
    {"setSoundSlot", method(W::kSetSoundSlot, kIntType, kIntInt, kTwo)},
    {"setSoundParameter", method(W::kSetSoundParameter, kNone, kSoundParameter, kThree)},
    {"startSound", method(W::kStartSound, kNone, kInt, kOne)},
    {"stopSound", method(W::kStopSound, kNone, kInt, kOne)},
    {"setPersistentSound", method(W::kSetPersistentSound, kNone, kIntInt, kTwo)},
    {"getLastSoundSlot", method(W::kGetLastSoundSlot, kIntType)},
    {"isSoundPlaying", method(W::kIsSoundPlaying, kIntType, kInt, kOne)},
    {"getStringPropDef", method(W::kGetStringPropDef, kTextType, kTextText, kTwo)},
    {"getStringProp", method(W::kGetStringProp, kTextType, kText, kOne)},
    {"getIntProp", method(W::kGetIntProp, kIntType, kTextInt, kTwo)},
    {"getFloatProp", method(W::kGetFloatProp, kFloatType, kTextFloat, kTwo)},
    {"getPoint3Prop", method(W::kGetPoint3Prop, kPointType, kTextPoint, kTwo)},
    {"getColorProp", method(W::kGetColorProp, &gTypePColor, kTextColor, kTwo)},
    {"canCollide", method(W::kCanCollide, kIntType)},
    {"disableCollisions", method(W::kDisableCollisions, kNone)},
    {"isDestroyed", method(W::kIsDestroyed, kIntType)},
    {"followObject", method(W::kFollowObject, kNone, kFollow, kFour)},
    {"followObjectWXForm", method(W::kFollowObjectWXForm, kNone, kFollow, kFour)},
    {"followObjectWOffset", method(W::kFollowObjectWOffset, kNone, kFollowOffset, kFive)},
    {"followObjectWOffsetFacing", method(W::kFollowObjectWOffsetFacing, kNone, kFollowFacing, kSix)},
    {"setLinkInfo", method(W::kSetLinkInfo, kNone, kTextText, kTwo)},
    {"unlink", method(W::kUnlink, kNone)},
    {"setCollisionMesh", method(W::kSetCollisionMesh, kNone, kIntInt, kTwo)},
};
// The size check fails the build when an id is added without its row, or a row without its id.
static_assert(pvRowsRunInOrder(kMethods, W::kSetXForm) && std::size(kMethods) == W::kMethodEnd - W::kSetXForm);

// ---- Readers and writers -----------------------------------------------------

bool readPoint(const PVMCallBlock& call, int i, Point3& out)
{
    // On failure out is left as it was, so callers must test the result before they use their
    // local point.
    const auto* point = call.argAs<PPoint3>(i);
    if (point)
        out = point->get();
    return point != nullptr;
}

void setPointResult(const PVMCallBlock& call, const Point3& p)
{
    // A call without a PPoint3 result slot drops the value silently.
    if (auto* result = call.resultAs<PPoint3>())
        result->set(p);
}

// The rotation of the Euler angles of a vector: yaw z, pitch x, roll y.
XForm3 eulerRotation(const Point3& angles)
{
    XForm3 rotation;
    rotation.setIdentity();
    // The vector's order differs from the parameter order. A vector of (0.1, 0.2, 0.3) goes in as
    // yaw 0.3, pitch 0.1 and roll 0.2.
    rotation.setYawPitchRoll(angles.z, angles.x, angles.y);
    return rotation;
}

// The rotation of the angle about the axis; the axis is normalised first, so that a
// longer one does not scale the object.
XForm3 axisAngleRotation(float angle, Point3 axis)
{
    // The axis was taken by value, so normalising it does not alter the caller's vector.
    axis.normalize();
    Quat q;
    q.setAxisAngle(axis, angle);
    XForm3 rotation;
    rotation.setIdentity();
    q.toXForm3(rotation);
    return rotation;
}

// The object's rotation replaced, its translation kept.
void setRotation(WorldObject& object, const XForm3& rotation)
{
    // Rows 0 to 2 hold the rotation and row 3 the translation. Row 3 of the argument is never
    // read, so callers may leave it unset. The edit is made on a copy and handed over in one
    // setTransform call, so the object does not see a half-changed matrix.
    XForm3 t = object.getTransform();
    for (int i = 0; i < 3; ++i)
        t.row[i] = rotation.row[i];
    object.setTransform(t);
}

// rotation := r x rotation.
void turn(WorldObject& object, const XForm3& r)
{
    XForm3 t = object.getTransform();
    // t is both an operand and the destination here, so mulXForm3Rotation must go on allowing the
    // two to overlap.
    mulXForm3Rotation(r, t, t);
    object.setTransform(t);
}

// Moves the object and keeps its rotation rows. The move goes through setTransform like the
// rotation changes, so there is one path for every change made here to the matrix.
void setPosition(WorldObject& object, const Point3& p)
{
    XForm3 t = object.getTransform();
    t.row[3] = p;
    object.setTransform(t);
}

// The template entry of that name (or dotted path) when it has the type, else null.
const PropertyEntry* templateEntry(const WorldObject* object, const char* name, int type)
{
    // No conversion is made between types. An int entry asked for through getFloatProp counts as
    // missing, and the script gets its default.
    const PropertySet* set = object && name ? object->getTemplate() : nullptr;
    const PropertyEntry* entry = set ? set->find(name) : nullptr;
    return entry && entry->getType() == type ? entry : nullptr;
}

// A 0-255 colour component as a byte: clamped first (NaN gives 0), then truncated.
uint32_t colourByte(float value)
{
    // The negated test is deliberate in form: each comparison with NaN is false, so NaN returns
    // here along with zero and negatives, whereas a test for value <= 0 would let it reach the
    // cast.
    if (!(value > 0.0f))
        return 0;
    // The upper clamp has to come before the cast, because converting a float that does not fit
    // the integer type is undefined. 300 gives 255 and 254.9 gives 254.
    return value >= 255.0f ? 255u : static_cast<uint32_t>(value);
}

// ---- The bodies --------------------------------------------------------------

// Bodies that run only on a valid value; a template getter writes its default first.
template <void (*Body)(WorldObject&, const PVMCallBlock&)>
void onObject(W& self, const PVMCallBlock& call)
{
    // With no object the body does not run and no result is written. Taking the body as a template
    // argument turns each one into a plain function with the signature that kBodies stores.
    if (WorldObject* object = self.getWorldObject())
        Body(*object, call);
}

// Replaces the whole matrix, translation included, unlike the setFacing family, which goes through
// setRotation.
void setXForm(WorldObject& o, const PVMCallBlock& call)
{
    if (const auto* m = call.argAs<PXForm3>(0))
        o.setTransform(m->matrix());
}

void setScale(WorldObject& o, const PVMCallBlock& call)
{
    Point3 p;
    if (readPoint(call, 0, p))
        o.setScale(p);
}

void setGroupOverloadMask(WorldObject& o, const PVMCallBlock& call)
{
    // Script integers are signed; the cast keeps the bit pattern, so -1 sets all 32 bits.
    if (const int32_t* mask = call.argInt(0))
        o.setGroupOverloadMask(static_cast<uint32_t>(*mask));
}

void getPosition(WorldObject& o, const PVMCallBlock& call)
{
    setPointResult(call, o.getPosition());
}

void setPositionXYZ(WorldObject& o, const PVMCallBlock& call)
{
    const float* x = call.argFloat(0);
    const float* y = call.argFloat(1);
    const float* z = call.argFloat(2);
    // All three coordinates must be readable. If one is missing the object stays where it is
    // instead of moving along some axes.
    if (x && y && z)
        setPosition(o, Point3(*x, *y, *z));
}

// Serves two rows of the method table, setPositionPt and setPoint, so a change here alters both
// script methods.
void setPositionPt(WorldObject& o, const PVMCallBlock& call)
{
    Point3 p;
    if (readPoint(call, 0, p))
        setPosition(o, p);
}

void getFacing(WorldObject& o, const PVMCallBlock& call)
{
    float yaw = 0.0f, pitch = 0.0f, roll = 0.0f;
    o.getTransform().getYawPitchRoll(yaw, pitch, roll);
    // Packed as (pitch, roll, yaw), the layout eulerRotation unpacks, so a script can hand the
    // result straight back to setFacing.
    setPointResult(call, Point3(pitch, roll, yaw));
}

void getFacingVector(WorldObject& o, const PVMCallBlock& call)
{
    // Row 1 is the facing axis: setFacingDir and setFacingVector store their direction in the same
    // row.
    setPointResult(call, o.getTransform().row[1]);
}

void getYaw(WorldObject& o, const PVMCallBlock& call)
{
    call.setResultFloat(o.getTransform().getYAxisAngle());
}

void getDirectionDegrees(WorldObject& o, const PVMCallBlock& call)
{
    // The same angle as getYaw in degrees: 1.5708 comes out as about 90.
    call.setResultFloat(o.getTransform().getYAxisAngle() * kRadiansToDegrees);
}

// Sets an absolute orientation from the angles; rotate takes the same vector but applies it on top
// of the current orientation.
void setFacing(WorldObject& o, const PVMCallBlock& call)
{
    Point3 angles;
    if (readPoint(call, 0, angles))
        setRotation(o, eulerRotation(angles));
}

// All three rotation rows are replaced, so any pitch or roll the object had is lost, not just its
// old heading.
void setFacingZ(WorldObject& o, const PVMCallBlock& call)
{
    if (const float* angle = call.argFloat(0)) {
        XForm3 rotation;
        rotation.setIdentity();
        rotation.setRotationZ(*angle);
        setRotation(o, rotation);
    }
}

// Turns the object towards a direction while keeping it upright. The height part is dropped before
// normalising, so the horizontal part alone decides: (3, 4, 9) becomes (0.6, 0.8, 0).
void setFacingDir(WorldObject& o, const PVMCallBlock& call)
{
    Point3 d;
    if (!readPoint(call, 0, d))
        return;
    d.z = 0.0f;
    d.normalize();
    XForm3 rotation;
    // Row 0 is the direction turned a quarter turn in the horizontal plane, (0.8, -0.6, 0) for the
    // direction (0.6, 0.8, 0). With row 2 straight up the three rows are at right angles and of
    // unit length. A direction of (0, 1, 0) gives the identity.
    rotation.row[0].set(d.y, -d.x, 0.0f);
    rotation.row[1] = d;
    rotation.row[2].set(0.0f, 0.0f, 1.0f);
    setRotation(o, rotation);
}

// Like setFacingDir, but the height part is kept, so the object tilts up or down along the vector.
void setFacingVector(WorldObject& o, const PVMCallBlock& call)
{
    Point3 f;
    if (!readPoint(call, 0, f))
        return;
    f.normalize();
    // The side axis is built horizontal, which keeps the object free of roll. Its length is that
    // of the horizontal part of f, less than one for a tilted vector, so it needs its own
    // normalise.
    Point3 x(f.y, -f.x, 0.0f);
    x.normalize();
    XForm3 rotation;
    rotation.row[0] = x;
    rotation.row[1] = f;
    // The cross product of rows 0 and 1, which completes a right-angled basis. For f = (0, 0.6,
    // 0.8), x is (1, 0, 0) and this row becomes (0, -0.8, 0.6).
    rotation.row[2].set(x.y * f.z - x.z * f.y, x.z * f.x - x.x * f.z, x.x * f.y - x.y * f.x);
    setRotation(o, rotation);
}

// Moves the object along a horizontal circle about the pivot. Its height and its own orientation
// stay as they are, so it does not turn to follow the circle. The angle is in degrees.
void rotateAroundPoint(WorldObject& o, const PVMCallBlock& call)
{
    const float* degrees = call.argFloat(0);
    Point3 pivot;
    if (!degrees || !readPoint(call, 1, pivot))
        return;
    const float a = *degrees * kDegreesToRadians;
    const float c = std::cos(a), s = std::sin(a);
    const Point3& p = o.getPosition();
    const float dx = p.x - pivot.x, dy = p.y - pivot.y;
    // The offset from the pivot is rotated and added back. With the pivot at the origin, an object
    // at x 1, y 0 turned by 90 ends at x 0, y 1. The new point is complete before the transform
    // changes, so p is not read after the move.
    setPosition(o, Point3(pivot.x + dx * c - dy * s, pivot.y + dy * c + dx * s, p.z));
}

void getMover(WorldObject& o, const PVMCallBlock& call)
{
    // Reads the link data, the same slot setMover fills.
    setResultInstance(call, o.getLinkData());
}

void setMover(WorldObject& o, const PVMCallBlock& call)
{
    // An argument that yields no WMover leaves this null, and the null is passed on to setLinkData
    // below, so the call then replaces the current mover with none.
    WMover* mover = objectArgumentAs<WMover>(call.arg(0));
    if (mover) {
        // A mover another object holds leaves that one first, not freed.
        auto* holder = dynamic_cast<WorldObject*>(mover->getObject().get());
        // The back pointer alone is not enough: the holder must still have this very mover,
        // otherwise takeLinkData would pull a different one out of it. An object that already
        // holds the mover itself is left out of this step.
        if (holder && holder != &o && holder->getLinkData() == mover)
            holder->takeLinkData();
    }
    o.setLinkData(mover);
    // The link runs both ways. The back pointer is set last, since the holder lookup above depends
    // on its old value.
    if (mover)
        mover->setObject(&o);
}

void getTargetPos(WorldObject& o, const PVMCallBlock& call)
{
    Point3 centre;
    // Reports the object's centre, which need not be the translation that getPosition returns.
    o.getCentre(centre);
    setPointResult(call, centre);
}

void rotate(WorldObject& o, const PVMCallBlock& call)
{
    Point3 angles;
    if (readPoint(call, 0, angles))
        turn(o, eulerRotation(angles));
}

// Applies a small turn for scripts that call repeatedly. Unlike rotateAA, the axis is passed on as
// given and not normalised here.
void rotateAADelta(WorldObject& o, const PVMCallBlock& call)
{
    const float* angle = call.argFloat(0);
    Point3 axis;
    if (!angle || !readPoint(call, 1, axis))
        return;
    XForm3 delta;
    delta.setIdentity();
    delta.setSmallRotation(axis, *angle);
    XForm3 t = o.getTransform();
    mulXForm3Rotation(delta, t, t);
    // Repeated small products let the rows drift away from unit length and right angles, which
    // would show as scaling or shear. The repair has to happen before setTransform, which is why
    // turn is not used here.
    t.orthonormalizeXYZ();
    o.setTransform(t);
}

void setRotationAA(WorldObject& o, const PVMCallBlock& call)
{
    const float* angle = call.argFloat(0);
    Point3 axis;
    // Replaces the orientation; rotateAA builds the same rotation but multiplies it onto the
    // current one.
    if (angle && readPoint(call, 1, axis))
        setRotation(o, axisAngleRotation(*angle, axis));
}

// Answers through its arguments: the angle and axis are written into the script's own PFloat and
// PPoint3, so the table row has no result type. Both must be present before either is written.
void getRotationAA(WorldObject& o, const PVMCallBlock& call)
{
    auto* angle = call.argAs<PFloat>(0);
    auto* axis = call.argAs<PPoint3>(1);
    if (!angle || !axis)
        return;
    Quat q;
    q.setFromXForm3(o.getTransform());
    // The vector part of a rotation quaternion is the axis scaled by the sine of half the angle.
    // For 90 degrees about z it is (0, 0, 0.7071), and normalising gives the axis (0, 0, 1).
    Point3 v(q.x, q.y, q.z);
    v.normalize();
    angle->value = q.getAngle();
    axis->set(v);
}

void rotateAA(WorldObject& o, const PVMCallBlock& call)
{
    const float* angle = call.argFloat(0);
    Point3 axis;
    if (angle && readPoint(call, 1, axis))
        turn(o, axisAngleRotation(*angle, axis));
}

void worldToObject(WorldObject& o, const PVMCallBlock& call)
{
    Point3 p, out;
    // out is just the storage mulInversePoint asks for; the script gets the point the call
    // returns. objectToWorld works the same way in the other direction.
    if (readPoint(call, 0, p))
        setPointResult(call, o.getTransform().mulInversePoint(p, out));
}

void worldToObjectVec(WorldObject& o, const PVMCallBlock& call)
{
    Point3 v, out;
    if (!readPoint(call, 0, v))
        return;
    o.worldToObjectVec(v, out);
    setPointResult(call, out);
}

void objectToWorld(WorldObject& o, const PVMCallBlock& call)
{
    Point3 p, out;
    if (readPoint(call, 0, p))
        setPointResult(call, o.getTransform().transformPoint(p, out));
}

void objectToWorldVec(WorldObject& o, const PVMCallBlock& call)
{
    Point3 v, out;
    if (!readPoint(call, 0, v))
        return;
    o.objectToWorldVec(v, out);
    setPointResult(call, out);
}

void setCollisionType(WorldObject& o, const PVMCallBlock& call)
{
    const int32_t* kind = call.argInt(0);
    // An object without collision info ignores the call; none is created for it.
    if (WCollisionInfo* info = o.getCollisionInfo(); info && kind)
        info->setCollisionType(*kind);
}

void setFlags(WorldObject& o, const PVMCallBlock& call)
{
    if (const int32_t* bits = call.argInt(0))
        o.setFlags(static_cast<uint32_t>(*bits) & W::kScriptOwnedFlags);
}

void clearFlags(WorldObject& o, const PVMCallBlock& call)
{
    if (const int32_t* bits = call.argInt(0))
        o.clearFlags(static_cast<uint32_t>(*bits) & W::kScriptOwnedFlags);
}

void getFlags(WorldObject& o, const PVMCallBlock& call)
{
    // Not masked, so a script can read flags that setFlags and clearFlags would not let it change.
    call.setResultInt(static_cast<int32_t>(o.getFlags()));
}

void setCollisionFlags(WorldObject& o, const PVMCallBlock& call)
{
    const int32_t* bits = call.argInt(0);
    // Unlike the object flags, these bits are passed on without a mask.
    if (WCollisionInfo* info = o.getCollisionInfo(); info && bits)
        info->setCollisionFlags(static_cast<uint32_t>(*bits));
}

void clearCollisionFlags(WorldObject& o, const PVMCallBlock& call)
{
    const int32_t* bits = call.argInt(0);
    if (WCollisionInfo* info = o.getCollisionInfo(); info && bits)
        info->clearCollisionFlags(static_cast<uint32_t>(*bits));
}

void getCollisionFlags(WorldObject& o, const PVMCallBlock& call)
{
    const WCollisionInfo* info = o.getCollisionInfo();
    // Without collision info the answer is 0, the same as for info with no flags set; canCollide
    // tells the two apart.
    call.setResultInt(info ? static_cast<int32_t>(info->getCollisionFlags()) : 0);
}

void requestDelete(WorldObject& o, const PVMCallBlock&)
{
    o.kill();
}

void createSound(WorldObject& o, const PVMCallBlock& call)
{
    const char* name = call.argText(0);
    const int32_t* persistent = call.argInt(1);
    const int32_t* track = call.argInt(2);
    // The two integers act as booleans, any nonzero value counting as true. If an argument cannot
    // be read, no sound is created and no result is written.
    if (name && persistent && track)
        call.setResultInt(o.createSound(name, *persistent != 0, *track != 0));
}

void setSoundSlot(WorldObject& o, const PVMCallBlock& call)
{
    const int32_t* from = call.argInt(0);
    const int32_t* to = call.argInt(1);
    if (from && to)
        call.setResultInt(o.setSoundSlot(*from, *to));
}

void setSoundParameter(WorldObject& o, const PVMCallBlock& call)
{
    const int32_t* slot = call.argInt(0);
    const char* name = call.argText(1);
    const float* value = call.argFloat(2);
    // Slots 0 to 13 are accepted; -1 or 14 makes the call do nothing. The other sound methods here
    // pass their numbers on without a range check.
    if (slot && name && value && *slot >= 0 && *slot <= 13)
        o.setSoundParameter(*slot, name, *value);
}

void startSound(WorldObject& o, const PVMCallBlock& call)
{
    if (const int32_t* range = call.argInt(0))
        o.startSounds(*range);
}

void stopSound(WorldObject& o, const PVMCallBlock& call)
{
    if (const int32_t* range = call.argInt(0))
        o.stopSounds(*range);
}

void setPersistentSound(WorldObject& o, const PVMCallBlock& call)
{
    const int32_t* range = call.argInt(0);
    const int32_t* persistent = call.argInt(1);
    if (range && persistent)
        o.setSoundPersistent(*range, *persistent != 0);
}

void getLastSoundSlot(WorldObject& o, const PVMCallBlock& call)
{
    call.setResultInt(o.getLastSoundSlot());
}

void isSoundPlaying(WorldObject& o, const PVMCallBlock& call)
{
    // The value is handed to the object as it comes, as in startSound and stopSound. The answer is
    // turned into 1 or 0 because the method's result type is an integer.
    if (const int32_t* range = call.argInt(0))
        call.setResultInt(o.isSoundPlaying(*range) ? 1 : 0);
}

// The template getters give their default on a stale value too.
void getStringPropDef(W& self, const PVMCallBlock& call)
{
    const PropertyEntry* entry = templateEntry(self.getWorldObject(), call.argText(0), PropertyEntry::kString);
    const char* fallback = call.argText(1);
    // Tried in order: the template's string, the script's default, then an empty string, so a
    // result is written in each case.
    call.setResultText(entry ? entry->getString() : fallback ? fallback : "");
}

void getStringProp(W& self, const PVMCallBlock& call)
{
    const PropertyEntry* entry = templateEntry(self.getWorldObject(), call.argText(0), PropertyEntry::kString);
    // A missing entry and an entry holding an empty string look the same to the script;
    // getStringPropDef lets it choose a default to tell them apart.
    call.setResultText(entry ? entry->getString() : "");
}

void getIntProp(W& self, const PVMCallBlock& call)
{
    const PropertyEntry* entry = templateEntry(self.getWorldObject(), call.argText(0), PropertyEntry::kInt);
    const int32_t* fallback = call.argInt(1);
    // The outer test guards the dereference: fallback is read just when entry is null, and then it
    // cannot be null as well. With neither, the result is left unwritten.
    if (entry || fallback)
        call.setResultInt(entry ? entry->getInt() : *fallback);
}

void getFloatProp(W& self, const PVMCallBlock& call)
{
    const PropertyEntry* entry = templateEntry(self.getWorldObject(), call.argText(0), PropertyEntry::kFloat);
    const float* fallback = call.argFloat(1);
    if (entry || fallback)
        call.setResultFloat(entry ? entry->getFloat() : *fallback);
}

// The floats of a nested set of `least` to `most` entries, or false.
bool setFloats(const PropertyEntry* entry, int least, int most, float* out, int& count)
{
    // A missing entry or set counts as zero entries, which fails the range test for both callers,
    // as they ask for at least three. out must have room for `most` floats.
    const PropertySet* set = entry ? entry->getSet() : nullptr;
    count = set ? set->getNumEntries() : 0;
    if (count < least || count > most)
        return false;
    for (int i = 0; i < count; ++i) {
        const PropertyEntry* e = set->getEntry(i);
        // One entry of another type rejects the whole set. Floats before it have already been
        // stored, so out must not be used after a false return.
        if (!e || e->getType() != PropertyEntry::kFloat)
            return false;
        out[i] = e->getFloat();
    }
    return true;
}

void getPoint3Prop(W& self, const PVMCallBlock& call)
{
    const PropertyEntry* entry = templateEntry(self.getWorldObject(), call.argText(0), PropertyEntry::kSet);
    float v[3] = {};
    int count = 0;
    Point3 fallback;
    // Exactly three floats are accepted; a set of two or four falls back to the script's default.
    if (setFloats(entry, 3, 3, v, count))
        setPointResult(call, Point3(v[0], v[1], v[2]));
    else if (readPoint(call, 1, fallback))
        setPointResult(call, fallback);
}

void getColorProp(W& self, const PVMCallBlock& call)
{
    auto* result = call.resultAs<PColor>();
    if (!result)
        return;
    const PropertyEntry* entry = templateEntry(self.getWorldObject(), call.argText(0), PropertyEntry::kSet);
    // The fourth value starts at 255 and setFloats overwrites it if the set has four entries, so a
    // colour given as three floats comes out opaque.
    float v[4] = {0.0f, 0.0f, 0.0f, 255.0f};
    int count = 0;
    if (setFloats(entry, 3, 4, v, count)) {
        // The set lists red, green, blue and then alpha, while the packed form has alpha in the
        // top byte. The set {255, 128, 0} gives 0xFFFF8000.
        result->setFromARGB(colourByte(v[3]) << 24 | colourByte(v[0]) << 16 | colourByte(v[1]) << 8 |
                            colourByte(v[2]));
    } else if (const auto* fallback = call.argAs<PColor>(1)) {
        result->copyFrom(*fallback);
    }
}

void canCollide(WorldObject& o, const PVMCallBlock& call)
{
    // Having collision info is what counts as being able to collide, so the answer becomes 0 after
    // disableCollisions.
    call.setResultInt(o.getCollisionInfo() ? 1 : 0);
}

void disableCollisions(WorldObject& o, const PVMCallBlock&)
{
    if (o.getCollisionInfo()) {
        o.removeCollisionInfo();
        // Comes after the removal, so that the update it triggers finds the object without
        // collision info. Nothing is triggered when there was none to remove.
        o.onTransformChanged(nullptr);
    }
}

void isDestroyed(WorldObject& o, const PVMCallBlock& call)
{
    call.setResultInt(o.isDestroyed() ? 1 : 0);
}

// The follow methods: parent, factor, parent node, own node; `offset` as each builds it.
void follow(WorldObject& o, const PVMCallBlock& call, const XForm3* offset)
{
    const float* factor = call.argFloat(1);
    const char* parentNode = call.argText(2);
    const char* ownNode = call.argText(3);
    // An unreadable factor or node name leaves the current attachment alone.
    if (!factor || !parentNode || !ownNode)
        return;
    // The parent is not checked: an argument that yields no WorldObject goes on to attachToNodes
    // as null. offset may be null too, and otherwise points at a local of the calling body, so it
    // is valid only during the call.
    WorldObject* parent = objectArgumentAs<WorldObject>(call.arg(0));
    o.attachToNodes(parent, *factor, parentNode, ownNode, offset);
}

void followObject(WorldObject& o, const PVMCallBlock& call)
{
    follow(o, call, nullptr);
}

void followObjectWXForm(WorldObject& o, const PVMCallBlock& call)
{
    // A copy taken before attaching, so the offset stays fixed even if the object's own transform
    // changes during the call.
    const XForm3 offset = o.getTransform();
    follow(o, call, &offset);
}

void followObjectWOffset(WorldObject& o, const PVMCallBlock& call)
{
    Point3 position;
    if (!readPoint(call, 4, position))
        return;
    XForm3 offset;
    // The offset is a pure shift: identity rotation with the position in the translation row.
    offset.setIdentity();
    offset.row[3] = position;
    follow(o, call, &offset);
}

void followObjectWOffsetFacing(WorldObject& o, const PVMCallBlock& call)
{
    Point3 position, angles;
    // Both points must be readable; with one missing the object is not attached at all, rather
    // than attached with half an offset.
    if (!readPoint(call, 4, position) || !readPoint(call, 5, angles))
        return;
    XForm3 offset = eulerRotation(angles);
    // Set after the rotation is built, because eulerRotation returns a whole matrix and would
    // overwrite a position stored earlier.
    offset.row[3] = position;
    follow(o, call, &offset);
}

void setLinkInfo(WorldObject& o, const PVMCallBlock& call)
{
    // Script order (parent node, own node); the object keeps (own, parent).
    const char* parentNode = call.argText(0);
    const char* ownNode = call.argText(1);
    if (parentNode && ownNode)
        o.setPendingLink(ownNode, parentNode);
}

void unlink(WorldObject& o, const PVMCallBlock&)
{
    o.detach();
}

void setCollisionMesh(WorldObject& o, const PVMCallBlock& call)
{
    const int32_t* id = call.argInt(0);
    const int32_t* flags = call.argInt(1);
    if (!id || !flags)
        return;
    // The flags are applied before the id is checked, so a call with an invalid id still changes
    // them and merely skips the mesh.
    o.setFlags(static_cast<uint32_t>(*flags) & W::kScriptOwnedFlags);
    const auto resource = static_cast<ResourceId>(*id);
    if (!isValidResourceId(resource))
        return;
    ResourceRef ref;
    gResourceManager.getResource(resource, ref);
    // An id that is valid but yields no resource creates no collision info. The local reference is
    // released after createCollisionInfo has received the pointer.
    if (ref)
        o.createCollisionInfo(ref.get(), true);
    ref.release();
}

void clearObject(W& self, const PVMCallBlock&)
{
    // Acts on the script value and not on the object, so it is not wrapped in onObject. Afterwards
    // the wrapped methods do nothing until the value is given an object again.
    self.setObject(nullptr);
}

// Entries are found by position, in the order of kMethods. The assert below compares lengths
// alone, so two swapped entries would still build and run the wrong body.
constexpr WorldMethod<W> kBodies[] = {
    onObject<setXForm>,          onObject<setScale>,          onObject<setGroupOverloadMask>,
    onObject<getPosition>,       onObject<setPositionXYZ>,    onObject<setPositionPt>,
    onObject<setPositionPt>,     onObject<getFacing>,         onObject<getFacingVector>,
    onObject<getYaw>,            onObject<getDirectionDegrees>, onObject<setFacing>,
    onObject<setFacingZ>,        onObject<setFacingDir>,      onObject<setFacingVector>,
    onObject<rotateAroundPoint>, onObject<getMover>,          onObject<setMover>,
    clearObject,                 onObject<getTargetPos>,      onObject<rotate>,
    onObject<rotateAADelta>,     onObject<setRotationAA>,     onObject<getRotationAA>,
    onObject<rotateAA>,          onObject<worldToObject>,     onObject<worldToObjectVec>,
    onObject<objectToWorld>,     onObject<objectToWorldVec>,  onObject<setCollisionType>,
    onObject<setFlags>,          onObject<clearFlags>,        onObject<getFlags>,
    onObject<setCollisionFlags>, onObject<clearCollisionFlags>, onObject<getCollisionFlags>,
    onObject<requestDelete>,     onObject<createSound>,       onObject<setSoundSlot>,
    onObject<setSoundParameter>, onObject<startSound>,        onObject<stopSound>,
    onObject<setPersistentSound>, onObject<getLastSoundSlot>, onObject<isSoundPlaying>,
    getStringPropDef,            getStringProp,               getIntProp,
    getFloatProp,                getPoint3Prop,               getColorProp,
    onObject<canCollide>,        onObject<disableCollisions>, onObject<isDestroyed>,
    onObject<followObject>,      onObject<followObjectWXForm>, onObject<followObjectWOffset>,
    onObject<followObjectWOffsetFacing>, onObject<setLinkInfo>, onObject<unlink>,
    onObject<setCollisionMesh>,
};
static_assert(std::size(kBodies) == std::size(kMethods));

} // namespace

// {table pointer, object pointer, id}: 12 bytes in 32-bit code, as its bases.
constinit TypeWorldObjectInterface gTypeWorldObjectInterface{"WorldObject", &gTypeNamedObjectInterface, kMethods, 12};

ParserType* WorldObjectInterface::getScriptType() const
{
    return &gTypeWorldObjectInterface;
}

void WorldObjectInterface::copyFrom(const PVariable& other)
{
    // A source that is no object value, or whose object is not a WorldObject, clears this value
    // instead of leaving the old object in it.
    const auto* source = dynamic_cast<const TObjectInterface*>(&other);
    setObject(source ? dynamic_cast<WorldObject*>(source->getObject()) : nullptr);
}

void WorldObjectInterface::callMethod(int index, PVMContext& context)
{
    // kSetXForm is the first id of this class and so the base for positions in kBodies. An index
    // that runWorldMethod does not handle belongs to the base class.
    if (!runWorldMethod(*this, kBodies, kSetXForm, index, context))
        NamedObjectInterface::callMethod(index, context);
}

WorldObject* WorldObjectInterface::getWorldObject() const
{
    // Null both when the value is empty and when it holds some other kind of object. onObject and
    // templateEntry rely on that null to skip work or fall back.
    return dynamic_cast<WorldObject*>(getObject());
}
