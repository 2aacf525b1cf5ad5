/*
 * Implements the script value that carries a wait time and a return code, together with the type
 * object that describes it. A method name or index is looked up in kMethods, and the index in the
 * descriptor found there selects the member that callMethod pushes. Value and type point at each
 * other: getScriptType returns the singleton, and construct builds a value in the caller's memory.
 */
#include "parser/PYieldResult.h"

#include "Framework/String.h"
#include "parser/PBinding.h"
#include "parser/PMethodDescriptor.h"
#include "parser/PVMCallBlock.h"

#include <cstring>

constinit TypePYieldResult gTypePYieldResult;

namespace {

// The index in a row is the one callMethod switches on, so a new member needs a row here and a
// case there.
const PMethodEntry kMethods[] = {
    {"waitTime", {PYieldResult::kWaitTime, PMethodDescriptor::kAccessor, &gTypePFloat, nullptr, nullptr}},
    {"returnCode", {PYieldResult::kReturnCode, PMethodDescriptor::kAccessor, &gTypePInt, nullptr, nullptr}},
};

} // namespace

ParserType* PYieldResult::getScriptType() const
{
    return &gTypePYieldResult;
}

void PYieldResult::copyFrom(const PVariable& other)
{
    // Matching the type object by address is what makes the static_cast below valid; any other
    // source leaves both members unchanged.
    if (&other == this || other.getScriptType() != &gTypePYieldResult)
        return;
    const auto& from = static_cast<const PYieldResult&>(other);
    waitTime.value = from.waitTime.value;
    returnCode.value = from.returnCode.value;
}

void PYieldResult::callMethod(int index, PVMContext& context)
{
    switch (index) {
    case kWaitTime:
        context.push(&waitTime);
        return;
    case kReturnCode:
        context.push(&returnCode);
        return;
    default:
        PVMCallBlock(context).finish();
        return;
    }
}

int PYieldResult::toString(char* buffer, int size)
{
    return formatToBuffer(buffer, size, "waitTime: %.3f returnCode: %i", static_cast<double>(waitTime.value),
                          returnCode.value);
}

ParserType* TypePYieldResult::getBaseType() const
{
    return &gTypePVariable;
}

const char* TypePYieldResult::getName() const
{
    return "yield_result";
}

int TypePYieldResult::getInstanceSize() const
{
    return static_cast<int>(sizeof(PYieldResult));
}

PVariable* TypePYieldResult::construct(void* memory) const
{
    return pvConstruct<PYieldResult>(memory);
}

const PMethodDescriptor* TypePYieldResult::findMethod(const char* name) const
{
    return pvFindMethodIn(kMethods, name);
}

const PMethodDescriptor* TypePYieldResult::findMethodByIndex(int index) const
{
    return pvFindMethodByIndexIn(kMethods, index);
}

int TypePYieldResult::compare(const PVariable* left, const PVariable* right) const
{
    if (!left || !right || left->getScriptType() != this || right->getScriptType() != this)
        return ParserType::compare(left, right);
    const auto& a = static_cast<const PYieldResult&>(*left);
    const auto& b = static_cast<const PYieldResult&>(*right);
    // Byte order is not numeric order: on a little-endian machine -1.0 is 00 00 80 BF and 0.0 is
    // all zeros, so -1.0 sorts after 0.0.
    int order = std::memcmp(&a.waitTime.value, &b.waitTime.value, sizeof(float));
    if (order == 0)
        order = std::memcmp(&a.returnCode.value, &b.returnCode.value, sizeof(int32_t));
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}
