/*
 * Lets scripts operate a WTrigger through a bound value. Two parallel tables drive it: kMethods
 * gives each method's name, id, result type and argument types, and kBodies holds the code to run,
 * both in the enum's order from kSetPrimitive. callMethod offers an index to kBodies first and
 * passes what is not handled there to the base class. onTrigger resolves the bound trigger and
 * hands it to the body with the call block.
 */
#include "World/WTriggerInterface.h"

#include "World/WTrigger.h"
#include "parser/PInt.h"
#include "parser/PPoint3.h"

#include <iterator>

namespace {

using namespace PMethodTable;
using T = WTriggerInterface;

// As a result type this marks a method that gives nothing; the argument lists below end with the
// same type.
constexpr ParserType* kNone = &gTypeInvalid;
constexpr ParserType* const kInt[] = {&gTypePInt, &gTypeInvalid};
constexpr ParserType* const kPoint[] = {&gTypePPoint3, &gTypeInvalid};
constexpr ParserType* const kIntPoint[] = {&gTypePInt, &gTypePPoint3, &gTypeInvalid};

constexpr PMethodEntry kMethods[] = {
    {"setPrimitive", method(T::kSetPrimitive, kNone, kIntPoint, kTwo)},
    {"setTriggerFlags", method(T::kSetTriggerFlags, kNone, kInt, kOne)},
    {"clearTriggerFlags", method(T::kClearTriggerFlags, kNone, kInt, kOne)},
    {"checkTriggerFlags", method(T::kCheckTriggerFlags, &gTypePInt, kInt, kOne)},
    {"checkAllTriggerFlags", method(T::kCheckAllTriggerFlags, &gTypePInt, kInt, kOne)},
    {"getInsideCount", method(T::kGetInsideCount, &gTypePInt)},
    {"getInsideObject", method(T::kGetInsideObject, &gTypeWorldObjectInterface, kInt, kOne)},
    {"testInside", method(T::kTestInside, &gTypePInt, kPoint, kOne)},
    {"getDimensions", method(T::kGetDimensions, &gTypePPoint3)},
};
// The ids from kSetPrimitive to kGetDimensions need nine rows in enum order. A new method takes an
// id, a row and a body at the same position.
static_assert(pvRowsRunInOrder(kMethods, T::kSetPrimitive) && std::size(kMethods) == T::kMethodEnd - T::kSetPrimitive);

// Wraps a body so that it never sees a null trigger. With no trigger bound the call does nothing
// and writes no result.
template <void (*Body)(WTrigger&, const PVMCallBlock&)>
void onTrigger(T& self, const PVMCallBlock& call)
{
    if (WTrigger* trigger = self.getTrigger())
        Body(*trigger, call);
}

void setPrimitive(WTrigger& trigger, const PVMCallBlock& call)
{
    // Both arguments are fetched before the trigger is touched, so a call lacking either one
    // changes nothing.
    const int32_t* kind = call.argInt(0);
    const auto* size = call.argAs<PPoint3>(1);
    if (kind && size)
        trigger.setPrimitive(*kind, size->get());
}

void setTriggerFlags(WTrigger& trigger, const PVMCallBlock& call)
{
    if (const int32_t* bits = call.argInt(0))
        trigger.setTriggerFlags(static_cast<uint32_t>(*bits));
}

void clearTriggerFlags(WTrigger& trigger, const PVMCallBlock& call)
{
    if (const int32_t* bits = call.argInt(0))
        trigger.clearTriggerFlags(static_cast<uint32_t>(*bits));
}

void checkTriggerFlags(WTrigger& trigger, const PVMCallBlock& call)
{
    // One shared bit is enough: flags 5 and mask 6 share bit 4 and give 1. A mask of 0 gives 0.
    if (const int32_t* bits = call.argInt(0))
        call.setResultInt((trigger.getTriggerFlags() & static_cast<uint32_t>(*bits)) != 0 ? 1 : 0);
}

void checkAllTriggerFlags(WTrigger& trigger, const PVMCallBlock& call)
{
    if (const int32_t* bits = call.argInt(0)) {
        const auto mask = static_cast<uint32_t>(*bits);
        // The whole mask must be set: flags 5 with mask 6 leave 4, which is not 6, and give 0. A
        // mask of 0 gives 1 here.
        call.setResultInt((trigger.getTriggerFlags() & mask) == mask ? 1 : 0);
    }
}

void getInsideCount(WTrigger& trigger, const PVMCallBlock& call)
{
    call.setResultInt(trigger.getInsideCount());
}

void getInsideObject(WTrigger& trigger, const PVMCallBlock& call)
{
    // A missing index still binds the result, to null, instead of leaving it as it was.
    const int32_t* index = call.argInt(0);
    // getInsideObject gives null outside the occupants and for one that is gone.
    bindResult(call, index ? trigger.getInsideObject(*index) : nullptr);
}

void testInside(WTrigger& trigger, const PVMCallBlock& call)
{
    if (const auto* point = call.argAs<PPoint3>(0))
        call.setResultInt(trigger.isInside(point->get()) ? 1 : 0);
}

void getDimensions(WTrigger& trigger, const PVMCallBlock& call)
{
    if (auto* result = call.resultAs<PPoint3>())
        result->set(trigger.getDimensions());
}

constexpr WorldMethod<T> kBodies[] = {
    onTrigger<setPrimitive>,         onTrigger<setTriggerFlags>, onTrigger<clearTriggerFlags>,
    onTrigger<checkTriggerFlags>,    onTrigger<checkAllTriggerFlags>, onTrigger<getInsideCount>,
    onTrigger<getInsideObject>,      onTrigger<testInside>,      onTrigger<getDimensions>,
};
// Only the count is checked; the order of the bodies has to be kept in step with the enum by hand.
static_assert(std::size(kBodies) == std::size(kMethods));

} // namespace

// {table pointer, object pointer, id}: 12 bytes in 32-bit code, as its bases.
constinit TypeWTriggerInterface gTypeWTriggerInterface{"TriggerInterface", &gTypeWorldObjectInterface, kMethods, 12};

ParserType* WTriggerInterface::getScriptType() const
{
    return &gTypeWTriggerInterface;
}

void WTriggerInterface::copyFrom(const PVariable& other)
{
    setObject(copiedObjectAs<WTrigger>(other));
}

void WTriggerInterface::callMethod(int index, PVMContext& context)
{
    if (!runWorldMethod(*this, kBodies, kSetPrimitive, index, context))
        WorldObjectInterface::callMethod(index, context);
}

WTrigger* WTriggerInterface::getTrigger() const
{
    // Gives null both for an unbound value and for an object of another class, which is the case
    // onTrigger tests for.
    return dynamic_cast<WTrigger*>(getObject());
}
