/*
 * Gives scripts access to message records and settles who frees them. Each value holds a record
 * pointer and an ownership flag: an owned record goes with the value, a wrapped one is left to the
 * native code that supplied it. Calls are dispatched by index; the damage value handles its own
 * range and passes the rest to the plain message, which passes what lies outside its range to
 * PVariable. When a copy needs a new record it comes from the virtual copyRecord, so a damage
 * value gets a damage record, and the unchecked cast in damageRecord depends on that.
 */
#include "World/WorldMessageInterface.h"

#include "World/TObjectInterface.h"
#include "World/TScriptedObject.h"
#include "World/TypedObjectPool.h"
#include "World/WorldMessageData.h"
#include "parser/PBaseTypes.h"
#include "parser/PFloat.h"
#include "parser/PInt.h"
#include "parser/PPoint3.h"
#include "parser/PString.h"
#include "parser/PVMCallBlock.h"
#include "parser/PVariablePointer.h"

#include <iterator>

namespace {

using namespace PMethodTable;

constexpr ParserType* kNone = &gTypeInvalid;
constexpr ParserType* const kIntArgument[] = {&gTypePInt, &gTypeInvalid};
constexpr ParserType* const kFloatArgument[] = {&gTypePFloat, &gTypeInvalid};
constexpr ParserType* const kTextArgument[] = {&gTypePString, &gTypeInvalid};
constexpr ParserType* const kScriptedArgument[] = {&gTypeTScriptedObjectInterface, &gTypeInvalid};

using M = WorldMessageInterface;
// Rows keep the order of the Method enum. The twelve of them run from 0x100 to 0x10b, and the
// damage methods continue the numbering at 0x10c, so a method added here shifts all of those.
constexpr PMethodEntry kWorldMessageMethods[] = {
    {"getId", method(M::kGetId, &gTypePInt)},
    {"setId", method(M::kSetId, kNone, kIntArgument, kOne)},
    {"getSender", method(M::kGetSender, &gTypePVariablePointer)},
    {"setSender", method(M::kSetSender, kNone, kScriptedArgument, kOne)},
    {"getObject", method(M::kGetObject, &gTypePVariablePointer)},
    {"setObject", method(M::kSetObject, kNone, kScriptedArgument, kOne)},
    {"getString", method(M::kGetString, &gTypePString)},
    {"setString", method(M::kSetString, kNone, kTextArgument, kOne)},
    {"getInt", method(M::kGetInt, &gTypePInt)},
    {"setInt", method(M::kSetInt, kNone, kIntArgument, kOne)},
    {"getFloat", method(M::kGetFloat, &gTypePFloat)},
    {"setFloat", method(M::kSetFloat, kNone, kFloatArgument, kOne)},
};
static_assert(pvRowsRunInOrder(kWorldMessageMethods, M::kGetId) &&
              std::size(kWorldMessageMethods) == M::kMethodEnd - M::kGetId);

// A record's sender and object are plain pointers that a script-held message keeps past
// their objects: one counts only while it is a live pool slot holding a scripted object.
TScriptedObject* liveScripted(const TScriptedObject* object)
{
    // The pool gets the bare address, and the cast is made on what the pool returns, so a stale
    // pointer is not dereferenced here.
    return dynamic_cast<TScriptedObject*>(gTypedObjectPool.liveObjectAt(static_cast<const void*>(object)));
}

} // namespace

// {table pointer, record pointer, owns}: 12 bytes in 32-bit code.
constinit TypeWorldMessageInterface gTypeWorldMessageInterface{"WorldMessage", &gTypePVariable,
                                                               kWorldMessageMethods, 12};

WorldMessageInterface::WorldMessageInterface() : record_(new WorldMessageData), owns_(true) {}

// The record's virtual destructor lets this one delete free a damage record through the base
// pointer.
WorldMessageInterface::~WorldMessageInterface()
{
    if (owns_)
        delete record_;
}

ParserType* WorldMessageInterface::getScriptType() const
{
    return &gTypeWorldMessageInterface;
}

// Builds a plain record even from a damage record, whose extra fields are dropped. The caller owns
// the result.
WorldMessageData* WorldMessageInterface::copyRecord(const WorldMessageData& source) const
{
    return new WorldMessageData(source);
}

// Leaves this value in one of three states: its owned record overwritten in place, a fresh owned
// copy, or unbound.
void WorldMessageInterface::copyFrom(const PVariable& other)
{
    if (&other == this)
        return;
    const auto* source = dynamic_cast<const WorldMessageInterface*>(&other);
    // A value that is no message at all counts as an unbound message, so copying it unbinds this
    // one.
    const WorldMessageData* from = source ? source->record_ : nullptr;
    // Another value may wrap the very record this one owns, and then there is nothing to copy. If
    // this value merely wraps that record too, the copy goes ahead and gives it a record of its
    // own.
    if (from == record_ && owns_)
        return;
    // Assigning in place keeps the record's address, so values that wrap it still point at a live
    // record.
    if (from && owns_) {
        // The shared fields only: a damage record keeps its own.
        *record_ = *from;
        return;
    }
    // A non-null source gets here only when this value owns nothing, so the delete below runs just
    // when the source is unbound.
    WorldMessageData* copy = from ? copyRecord(*from) : nullptr;
    if (owns_)
        delete record_;
    record_ = copy;
    // Keeps the rule that an owning value has a record, which the in-place assignment above relies
    // on.
    owns_ = copy != nullptr;
}

void WorldMessageInterface::callMethod(int index, PVMContext& context)
{
    if (index < kGetId || index >= kMethodEnd) {
        PVariable::callMethod(index, context);
        return;
    }
    PVMCallBlock call(context);
    WorldMessageData* message = record_;
    // An unbound value skips the switch but still reaches finish(), so the call block is completed
    // either way.
    if (message) {
        switch (index) {
        case kGetId:
            call.setResultInt(message->id);
            break;
        case kSetId:
            // Without a usable argument the field keeps its value; the text, int and float setters
            // work the same way.
            if (const int32_t* value = call.argInt(0))
                message->id = *value;
            break;
        case kGetString:
            call.setResultText(message->text.c_str());
            break;
        case kSetString:
            if (const char* text = call.argText(0))
                message->text.assignText(text);
            break;
        case kGetInt:
            call.setResultInt(message->intValue);
            break;
        case kSetInt:
            if (const int32_t* value = call.argInt(0))
                message->intValue = *value;
            break;
        case kGetFloat:
            call.setResultFloat(message->floatValue);
            break;
        case kSetFloat:
            if (const float* value = call.argFloat(0))
                message->floatValue = *value;
            break;
        case kGetSender:
            setResultInstance(call, liveScripted(message->sender));
            // Only the result is filtered: the record keeps its pointer even when the script reads
            // null.
            break;
        case kSetSender:
            // Stored without a test, unlike the value setters: when the argument yields no
            // scripted object, the sender becomes null.
            message->sender = objectArgumentAs<TScriptedObject>(call.arg(0));
            break;
        case kGetObject:
            setResultInstance(call, liveScripted(message->object));
            break;
        case kSetObject:
            message->object = objectArgumentAs<TScriptedObject>(call.arg(0));
            break;
        default:
            break;
        }
    }
    call.finish();
}

// ---- "DamageMessage" ---------------------------------------------------------

namespace {

constexpr ParserType* const kPointArgument[] = {&gTypePPoint3, &gTypeInvalid};
// Amount, damage type and position, in the order in which kSetRequiredParams reads arguments 0, 1
// and 2.
constexpr ParserType* const kRequiredArguments[] = {&gTypePFloat, &gTypePInt, &gTypePPoint3, &gTypeInvalid};

using D = DamageMessageInterface;
constexpr PMethodEntry kDamageMessageMethods[] = {
    {"getPosition", {D::kGetPosition, 0, &gTypePPoint3, nullptr, nullptr}},
    {"getDirection", {D::kGetDirection, 0, &gTypePPoint3, nullptr, nullptr}},
    {"getNormal", {D::kGetNormal, 0, &gTypePPoint3, nullptr, nullptr}},
    {"getDamageType", {D::kGetDamageType, 0, &gTypePInt, nullptr, nullptr}},
    {"getReactionLevel", {D::kGetReactionLevel, 0, &gTypePInt, nullptr, nullptr}},
    {"getKnockbackSpeed", {D::kGetKnockbackSpeed, 0, &gTypePFloat, nullptr, nullptr}},
    {"getDamageAmount", {D::kGetDamageAmount, 0, &gTypePFloat, nullptr, nullptr}},
    {"setRequiredParams", {D::kSetRequiredParams, 0, &gTypeInvalid, kRequiredArguments, kThree}},
    {"setDirection", {D::kSetDirection, 0, &gTypeInvalid, kPointArgument, kOne}},
    {"setNormal", {D::kSetNormal, 0, &gTypeInvalid, kPointArgument, kOne}},
    {"setReactionLevel", {D::kSetReactionLevel, 0, &gTypeInvalid, kIntArgument, kOne}},
    {"setKnockbackSpeed", {D::kSetKnockbackSpeed, 0, &gTypeInvalid, kFloatArgument, kOne}},
};
static_assert(pvRowsRunInOrder(kDamageMessageMethods, D::kGetPosition) &&
              std::size(kDamageMessageMethods) == D::kMethodEnd - D::kGetPosition);

// Writes nothing when the call offers no point value to hold the result.
void setPointResult(const PVMCallBlock& call, const Point3& p)
{
    if (auto* result = call.resultAs<PPoint3>())
        result->set(p.x, p.y, p.z);
}

} // namespace

// Same 12 bytes as the plain message, because the damage value adds no data members and reaches
// its record through the inherited pointer.
constinit TypeDamageMessageInterface gTypeDamageMessageInterface{"DamageMessage", &gTypeWorldMessageInterface,
                                                                 kDamageMessageMethods, 12};

DamageMessageInterface::DamageMessageInterface() : WorldMessageInterface(new DamageMessageData, true) {}

DamageMessageInterface::DamageMessageInterface(DamageMessageData* record) : WorldMessageInterface(record, false) {}

ParserType* DamageMessageInterface::getScriptType() const
{
    return &gTypeDamageMessageInterface;
}

// The cast needs no check because both constructors and copyRecord supply damage records, and
// copying in place never replaces the record. Null stays null for an unbound value.
DamageMessageData* DamageMessageInterface::damageRecord() const
{
    return static_cast<DamageMessageData*>(record_);
}

WorldMessageData* DamageMessageInterface::copyRecord(const WorldMessageData& source) const
{
    // A plain message copied into a damage value gets the damage fields' defaults.
    auto* copy = new DamageMessageData;
    // A damage source is copied whole. Otherwise only the base part is assigned, so a plain
    // message arrives with knockback speed 5.0 and damage amount 0.
    if (const auto* damage = dynamic_cast<const DamageMessageData*>(&source))
        *copy = *damage;
    else
        static_cast<WorldMessageData&>(*copy) = source;
    return copy;
}

// Inherited indices must be passed on before the call block is built, since the base method builds
// and finishes its own. For example, 0x10b goes to the base and 0x10c is handled here.
void DamageMessageInterface::callMethod(int index, PVMContext& context)
{
    if (index < kGetPosition || index >= kMethodEnd) {
        WorldMessageInterface::callMethod(index, context);
        return;
    }
    PVMCallBlock call(context);
    if (DamageMessageData* damage = damageRecord()) {
        switch (index) {
        case kGetPosition:
            setPointResult(call, damage->position);
            break;
        case kGetDirection:
            setPointResult(call, damage->direction);
            break;
        case kGetNormal:
            setPointResult(call, damage->normal);
            break;
        case kGetDamageType:
            call.setResultInt(damage->damageType);
            break;
        case kGetReactionLevel:
            call.setResultInt(damage->reactionLevel);
            break;
        case kGetKnockbackSpeed:
            call.setResultFloat(damage->knockbackSpeed);
            break;
        case kGetDamageAmount:
            call.setResultFloat(damage->amount);
            break;
        case kSetRequiredParams: {
            const float* amount = call.argFloat(0);
            const int32_t* type = call.argInt(1);
            const auto* position = call.argAs<PPoint3>(2);
            // All three or nothing: one missing argument leaves amount, type and position as they
            // were, so a record never mixes old and new values from this call.
            if (amount && type && position) {
                damage->amount = *amount;
                damage->damageType = *type;
                damage->position = position->get();
            }
            break;
        }
        case kSetDirection:
            if (const auto* p = call.argAs<PPoint3>(0))
                damage->direction = p->get();
            break;
        case kSetNormal:
            if (const auto* p = call.argAs<PPoint3>(0))
                damage->normal = p->get();
            break;
        case kSetReactionLevel:
            if (const int32_t* value = call.argInt(0))
                damage->reactionLevel = *value;
            break;
        case kSetKnockbackSpeed:
            if (const float* value = call.argFloat(0))
                damage->knockbackSpeed = *value;
            break;
        default:
            break;
        }
    }
    call.finish();
}

// The destination's own copyFrom does the work, so the ownership rules there apply and the
// destination never shares this value's record. Any other target type leaves the destination
// untouched.
void DamageMessageInterface::convertTo(ParserType* type, PVariable& destination)
{
    if (pvIsType(type, gTypeWorldMessageInterface, "WorldMessage"))
        if (auto* message = dynamic_cast<WorldMessageInterface*>(&destination))
            message->copyFrom(*this);
}

// Must accept the same types as convertTo, which does nothing for the rest. The unnamed flag plays
// no part, so implicit and explicit conversions get the same answer.
bool TypeDamageMessageInterface::canConvertTo(const ParserType* type, bool) const
{
    return pvIsType(type, gTypeWorldMessageInterface, "WorldMessage");
}
