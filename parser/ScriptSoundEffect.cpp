/*
 * Carries out the script methods of a sound value on the script sound table. The method table ties
 * each script name to an index, a result type and argument types; callMethod takes that index,
 * reads the arguments from the call block, and either goes through the entry points open to the
 * framework or works on the table's record for the handle. Position, velocity and orientation live
 * in that record, not in the value. A new velocity or orientation is also handed to the sound's
 * instance, while a new position is only stored.
 */
#include "parser/ScriptSoundEffect.h"

#include "Framework/ScriptSoundTable.h"
#include "parser/PFloat.h"
#include "parser/PInt.h"
#include "parser/POperator.h"
#include "parser/PPoint3.h"
#include "parser/PString.h"
#include "parser/PVMCallBlock.h"

namespace {

using namespace PMethodTable;

// The closing gTypeInvalid of a list is not counted: kTextPoints has four types before it and goes
// with kFour below.
constexpr ParserType* const kText[] = {&gTypePString, &gTypeInvalid};
constexpr ParserType* const kTextFloat[] = {&gTypePString, &gTypePFloat, &gTypeInvalid};
constexpr ParserType* const kTextPoints[] = {&gTypePString, &gTypePPoint3, &gTypePPoint3, &gTypePPoint3,
                                             &gTypeInvalid};
constexpr ParserType* const kPoint[] = {&gTypePPoint3, &gTypeInvalid};
constexpr ParserType* const kXYZ[] = {&gTypePFloat, &gTypePFloat, &gTypePFloat, &gTypeInvalid};

using E = ScriptSoundEffect;
// A result type of gTypeInvalid marks the methods for which callMethod writes no result.
constexpr PMethodEntry kMethods[] = {
    {"create", method(E::kCreate, &gTypeInvalid, kText, kOne)},
    {"create3d", method(E::kCreate3d, &gTypeInvalid, kTextPoints, kFour)},
    {"start", method(E::kStart, &gTypeInvalid)},
    {"stop", method(E::kStop, &gTypeInvalid)},
    {"setParameterValue", method(E::kSetParameterValue, &gTypeInvalid, kTextFloat, kTwo)},
    {"getPosition", method(E::kGetPosition, &gTypePPoint3)},
    {"setPosition", method(E::kSetPosition, &gTypeInvalid, kXYZ, kThree)},
    {"setPoint", method(E::kSetPoint, &gTypeInvalid, kPoint, kOne)},
    {"getVelocity", method(E::kGetVelocity, &gTypePPoint3)},
    {"setVelocity", method(E::kSetVelocity, &gTypeInvalid, kXYZ, kThree)},
    {"setVelPoint", method(E::kSetVelPoint, &gTypeInvalid, kPoint, kOne)},
    {"getOrientation", method(E::kGetOrientation, &gTypePPoint3)},
    {"setOrientation", method(E::kSetOrientation, &gTypeInvalid, kXYZ, kThree)},
    {"setOrientationPoint", method(E::kSetOrientationPoint, &gTypeInvalid, kPoint, kOne)},
    {"isPlaying", method(E::kIsPlaying, &gTypePInt)},
};

// The point argument i; false when it is missing.
bool pointArg(const PVMCallBlock& call, int i, Point3& out)
{
    const auto* point = call.argAs<PPoint3>(i);
    // out is written only when the argument is there, so callers must look at the answer before
    // using it.
    if (!point)
        return false;
    out = point->get();
    return true;
}

// The three float arguments from 0; false when one is missing.
bool xyzArgs(const PVMCallBlock& call, Point3& out)
{
    const float* x = call.argFloat(0);
    const float* y = call.argFloat(1);
    const float* z = call.argFloat(2);
    // All three are checked before out is written, so a vector is never changed in part.
    if (!x || !y || !z)
        return false;
    out = Point3(*x, *y, *z);
    return true;
}

// Hands a live sound a new velocity or orientation at once; its position stays.
void sendToEvent(SoundEventInstance& sound, const Point3* velocity, const Point3* orientation)
{
    // The call below replaces all three pointers for one apply, so the present ones are set aside
    // here and put back afterwards.
    const Point3* const position = sound.position;
    const Point3* const keptVelocity = sound.velocity;
    const Point3* const keptOrientation = sound.orientation;
    sound.set3DAttributePointers(nullptr, velocity, orientation);
    sound.applyStored3D();
    sound.set3DAttributePointers(position, keptVelocity, keptOrientation);
}

void resultPoint(const PVMCallBlock& call, const Point3& value)
{
    // Without a point to receive it, the value is dropped.
    if (auto* result = call.resultAs<PPoint3>())
        result->set(value);
}

} // namespace

// constinit rules out run-time initialisation, so static constructors elsewhere can use the type
// in any order.
constinit TypeScriptSoundEffect gTypeScriptSoundEffect{"SoundEffect", &gTypePVariable, kMethods, 8};

bool TypeScriptSoundEffect::supportsOperator(int code) const
{
    return code == POperator::kUnaryPlus;
}

ParserType* ScriptSoundEffect::getScriptType() const
{
    return &gTypeScriptSoundEffect;
}

bool ScriptSoundEffect::isValid() const
{
    return gScriptSoundTable.isCurrent(handle);
}

// The value owns one sound: the one it had goes first, whatever its token.
void ScriptSoundEffect::create3d(const char* name, const Point3* position, const Point3* velocity,
                                 const Point3* orientation)
{
    // Must come before play: its result overwrites the handle, and the old sound could then no
    // longer be stopped through this value.
    stop();
    handle = gScriptSoundTable.play(name, position, velocity, orientation);
}

void ScriptSoundEffect::start()
{
    gScriptSoundTable.start(handle);
}

void ScriptSoundEffect::stop()
{
    gScriptSoundTable.stop(handle);
    // A second stop then passes -1, the handle of a fresh value, and not that of a sound already
    // given up.
    handle = -1;
}

bool ScriptSoundEffect::isPlaying() const
{
    return gScriptSoundTable.isPlaying(handle);
}

void ScriptSoundEffect::callMethod(int index, PVMContext& context)
{
    // Other indexes go to the base before a call block is made from the context.
    if (index < kCreate || index >= kMethodEnd) {
        PVariable::callMethod(index, context);
        return;
    }
    PVMCallBlock call(context);
    // Null when the handle is not current. create, create3d and stop change the handle, so their
    // cases must not use this record afterwards.
    ScriptSoundTable::Record* record = gScriptSoundTable.currentRecord(handle);
    Point3 value;
    switch (index) {
    case kCreate:
        create3d(call.argText(0), nullptr, nullptr, nullptr);
        break;
    case kCreate3d: {
        Point3 position, velocity, orientation;
        // A point that is missing reaches create3d as null, not as a default vector.
        const bool hasPosition = pointArg(call, 1, position);
        const bool hasVelocity = pointArg(call, 2, velocity);
        const bool hasOrientation = pointArg(call, 3, orientation);
        create3d(call.argText(0), hasPosition ? &position : nullptr, hasVelocity ? &velocity : nullptr,
                 hasOrientation ? &orientation : nullptr);
        break;
    }
    case kStart:
        start();
        break;
    case kStop:
        stop();
        break;
    case kSetParameterValue:
        if (const float* amount = call.argFloat(1); record && amount)
            record->sound.instance->setParameter(call.argText(0), *amount);
        break;
    case kGetPosition:
        if (record)
            resultPoint(call, record->position);
        break;
    case kSetPosition:
    case kSetPoint:
        // The index decides whether one point or three floats are read; setPoint with (1, 2, 3)
        // and setPosition(1, 2, 3) store the same vector.
        if (record && (index == kSetPoint ? pointArg(call, 0, value) : xyzArgs(call, value)))
            record->position = value;
        break;
    case kGetVelocity:
        if (record)
            resultPoint(call, record->velocity);
        break;
    case kSetVelocity:
    case kSetVelPoint:
        if (record && (index == kSetVelPoint ? pointArg(call, 0, value) : xyzArgs(call, value))) {
            // Stored first, so the instance is given the address of the record's field and
            // getVelocity answers the same vector.
            record->velocity = value;
            sendToEvent(*record->sound.instance, &record->velocity, nullptr);
        }
        break;
    case kGetOrientation:
        if (record)
            resultPoint(call, record->orientation);
        break;
    case kSetOrientation:
    case kSetOrientationPoint:
        if (record && (index == kSetOrientationPoint ? pointArg(call, 0, value) : xyzArgs(call, value))) {
            record->orientation = value;
            sendToEvent(*record->sound.instance, nullptr, &record->orientation);
        }
        break;
    case kIsPlaying:
        // Written even without a record, unlike the vector results: a value with no sound answers
        // 0.
        call.setResultInt(isPlaying() ? 1 : 0);
        break;
    }
    // Each case ends in a break to get here; a return inside one would leave the call unfinished.
    call.finish();
}
