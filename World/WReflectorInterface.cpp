/*
 * Lets scripts size a mirror and set its flags. A method index picks a row of kMethods and the
 * body at the same place in kBodies; onBound finds the WReflector first, and a value bound to none
 * does nothing.
 */
#include "World/WReflectorInterface.h"

#include "World/WReflector.h"
#include "parser/PInt.h"
#include "parser/PPoint3.h"

#include <iterator>

namespace {

using namespace PMethodTable;
using B = WReflectorInterface;

constexpr ParserType* kNone = &gTypeInvalid;
constexpr ParserType* const kInt[] = {&gTypePInt, &gTypeInvalid};
constexpr ParserType* const kIntPoint[] = {&gTypePInt, &gTypePPoint3, &gTypeInvalid};

constexpr PMethodEntry kMethods[] = {
    {"setPrimitive", method(B::kSetPrimitive, kNone, kIntPoint, kTwo)},
    {"setReflectorFlags", method(B::kSetReflectorFlags, kNone, kInt, kOne)},
};
// Rows and bodies both count from kSetPrimitive, so a new method needs its enum value, row and
// body at the same place in each.
static_assert(pvRowsRunInOrder(kMethods, B::kSetPrimitive) && std::size(kMethods) == B::kMethodEnd - B::kSetPrimitive);

template <void (*Body)(WReflector&, const PVMCallBlock&)>
void onBound(B& self, const PVMCallBlock& call)
{
    if (WReflector* bound = self.getReflector())
        Body(*bound, call);
}

void setPrimitive(WReflector& reflector, const PVMCallBlock& call)
{
    // The size is argument 1; argument 0, an integer, goes unread. A size of 4 in x and 2 in y
    // makes (-2, -1) to (2, 1).
    if (const auto* size = call.argAs<PPoint3>(1))
        reflector.setPrimitive(size->get());
}

void setReflectorFlags(WReflector& reflector, const PVMCallBlock& call)
{
    if (const int32_t* flags = call.argInt(0))
        reflector.setReflectorFlags(static_cast<uint32_t>(*flags));
}

constexpr WorldMethod<B> kBodies[] = {
    onBound<setPrimitive>, onBound<setReflectorFlags>,
};
static_assert(std::size(kBodies) == std::size(kMethods));

} // namespace

// {table pointer, object pointer, id}: 12 bytes in 32-bit code, as its bases.
constinit TypeWReflectorInterface gTypeWReflectorInterface{"ReflectorInterface", &gTypeWorldObjectInterface, kMethods, 12};

ParserType* WReflectorInterface::getScriptType() const
{
    return &gTypeWReflectorInterface;
}

void WReflectorInterface::copyFrom(const PVariable& other)
{
    setObject(copiedObjectAs<WReflector>(other));
}

void WReflectorInterface::callMethod(int index, PVMContext& context)
{
    // Methods inherited from the base have indices below kSetPrimitive and are passed on to it.
    if (!runWorldMethod(*this, kBodies, kSetPrimitive, index, context))
        WorldObjectInterface::callMethod(index, context);
}

WReflector* WReflectorInterface::getReflector() const
{
    return dynamic_cast<WReflector*>(getObject());
}
