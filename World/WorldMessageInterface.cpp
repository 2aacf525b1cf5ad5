#include "World/WorldMessageInterface.h"

#include "World/WorldMessageData.h"
#include "parser/PFloat.h"
#include "parser/PInt.h"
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
