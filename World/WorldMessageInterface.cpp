#include "World/WorldMessageInterface.h"

#include "World/WorldMessageData.h"
#include "parser/PFloat.h"
#include "parser/PInt.h"
#include "parser/PPoint3.h"
#include "parser/PString.h"
#include "parser/PVMCallBlock.h"

namespace {

ParserType* const kIntArgument[] = {&gTypePInt, &gTypeInvalid};
ParserType* const kFloatArgument[] = {&gTypePFloat, &gTypeInvalid};
ParserType* const kTextArgument[] = {&gTypePString, &gTypeInvalid};
const uint8_t kOneArgument[] = {1, 0};

using M = WorldMessageInterface;
constexpr PMethodEntry kWorldMessageMethods[] = {
    {"getId", {M::kGetId, 0, &gTypePInt, nullptr, nullptr}},
    {"setId", {M::kSetId, 0, &gTypeInvalid, kIntArgument, kOneArgument}},
    {"getString", {M::kGetString, 0, &gTypePString, nullptr, nullptr}},
    {"setString", {M::kSetString, 0, &gTypeInvalid, kTextArgument, kOneArgument}},
    {"getInt", {M::kGetInt, 0, &gTypePInt, nullptr, nullptr}},
    {"setInt", {M::kSetInt, 0, &gTypeInvalid, kIntArgument, kOneArgument}},
    {"getFloat", {M::kGetFloat, 0, &gTypePFloat, nullptr, nullptr}},
    {"setFloat", {M::kSetFloat, 0, &gTypeInvalid, kFloatArgument, kOneArgument}},
};

} // namespace

// {table pointer, record pointer, owns}: 12 bytes in 32-bit code.
constinit TypeWorldMessageInterface gTypeWorldMessageInterface{"WorldMessage", &gTypePVariable,
                                                               kWorldMessageMethods, 12};

WorldMessageInterface::WorldMessageInterface() : record_(new WorldMessageData), owns_(true) {}

WorldMessageInterface::~WorldMessageInterface()
{
    if (owns_)
        delete record_;
}

ParserType* WorldMessageInterface::getScriptType() const
{
    return &gTypeWorldMessageInterface;
}

WorldMessageData* WorldMessageInterface::copyRecord(const WorldMessageData& source) const
{
    return new WorldMessageData(source);
}

void WorldMessageInterface::copyFrom(const PVariable& other)
{
    if (&other == this)
        return;
    const auto* source = dynamic_cast<const WorldMessageInterface*>(&other);
    const WorldMessageData* from = source ? source->record_ : nullptr;
    if (from == record_ && owns_)
        return;
    if (from && owns_) {
        // The shared fields only: a damage record keeps its own.
        *record_ = *from;
        return;
    }
    WorldMessageData* copy = from ? copyRecord(*from) : nullptr;
    if (owns_)
        delete record_;
    record_ = copy;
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
    if (message) {
        switch (index) {
        case kGetId:
            call.setResultInt(message->id);
            break;
        case kSetId:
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
        default:
            // The sender and object methods come with the scripted-object bindings.
            break;
        }
    }
    call.finish();
}

// ---- "DamageMessage" ---------------------------------------------------------

namespace {

ParserType* const kPointArgument[] = {&gTypePPoint3, &gTypeInvalid};
ParserType* const kRequiredArguments[] = {&gTypePFloat, &gTypePInt, &gTypePPoint3, &gTypeInvalid};
const uint8_t kThreeArguments[] = {1, 1, 1, 0};

using D = DamageMessageInterface;
constexpr PMethodEntry kDamageMessageMethods[] = {
    {"getPosition", {D::kGetPosition, 0, &gTypePPoint3, nullptr, nullptr}},
    {"getDirection", {D::kGetDirection, 0, &gTypePPoint3, nullptr, nullptr}},
    {"getNormal", {D::kGetNormal, 0, &gTypePPoint3, nullptr, nullptr}},
    {"getDamageType", {D::kGetDamageType, 0, &gTypePInt, nullptr, nullptr}},
    {"getReactionLevel", {D::kGetReactionLevel, 0, &gTypePInt, nullptr, nullptr}},
    {"getKnockbackSpeed", {D::kGetKnockbackSpeed, 0, &gTypePFloat, nullptr, nullptr}},
    {"getDamageAmount", {D::kGetDamageAmount, 0, &gTypePFloat, nullptr, nullptr}},
    {"setRequiredParams", {D::kSetRequiredParams, 0, &gTypeInvalid, kRequiredArguments, kThreeArguments}},
    {"setDirection", {D::kSetDirection, 0, &gTypeInvalid, kPointArgument, kOneArgument}},
    {"setNormal", {D::kSetNormal, 0, &gTypeInvalid, kPointArgument, kOneArgument}},
    {"setReactionLevel", {D::kSetReactionLevel, 0, &gTypeInvalid, kIntArgument, kOneArgument}},
    {"setKnockbackSpeed", {D::kSetKnockbackSpeed, 0, &gTypeInvalid, kFloatArgument, kOneArgument}},
};

void setPointResult(const PVMCallBlock& call, const Point3& p)
{
    if (auto* result = call.resultAs<PPoint3>())
        result->set(p.x, p.y, p.z);
}

} // namespace

constinit TypeDamageMessageInterface gTypeDamageMessageInterface{"DamageMessage", &gTypeWorldMessageInterface,
                                                                 kDamageMessageMethods, 12};

DamageMessageInterface::DamageMessageInterface() : WorldMessageInterface(new DamageMessageData, true) {}

DamageMessageInterface::DamageMessageInterface(DamageMessageData* record) : WorldMessageInterface(record, false) {}

ParserType* DamageMessageInterface::getScriptType() const
{
    return &gTypeDamageMessageInterface;
}

DamageMessageData* DamageMessageInterface::damageRecord() const
{
    return static_cast<DamageMessageData*>(record_);
}

WorldMessageData* DamageMessageInterface::copyRecord(const WorldMessageData& source) const
{
    // A plain message copied into a damage value gets the damage fields' defaults.
    auto* copy = new DamageMessageData;
    if (const auto* damage = dynamic_cast<const DamageMessageData*>(&source))
        *copy = *damage;
    else
        static_cast<WorldMessageData&>(*copy) = source;
    return copy;
}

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
