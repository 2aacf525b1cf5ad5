/*
 * Lets scripts set the shape of a collider through one method added to those of the world object
 * interface. A call passes from callMethod to a wrapper that finds the bound collider, and then to
 * the body that checks the arguments.
 */
#include "World/WColliderInterface.h"

#include "World/WCollider.h"
#include "parser/PInt.h"
#include "parser/PPoint3.h"

#include <iterator>

namespace {

using namespace PMethodTable;
using B = WColliderInterface;

constexpr ParserType* kNone = &gTypeInvalid;
constexpr ParserType* const kIntPoint[] = {&gTypePInt, &gTypePPoint3, &gTypeInvalid};

constexpr PMethodEntry kMethods[] = {
    {"setPrimitive", method(B::kSetPrimitive, kNone, kIntPoint, kTwo)},
};
static_assert(pvRowsRunInOrder(kMethods, B::kSetPrimitive) && std::size(kMethods) == B::kMethodEnd - B::kSetPrimitive);

// Wraps a body written for a collider as one for the script value; with no collider bound the call
// does nothing.
template <void (*Body)(WCollider&, const PVMCallBlock&)>
void onBound(B& self, const PVMCallBlock& call)
{
    if (WCollider* bound = self.getCollider())
        Body(*bound, call);
}

void setPrimitive(WCollider& collider, const PVMCallBlock& call)
{
    const int32_t* kind = call.argInt(0);
    const auto* size = call.argAs<PPoint3>(1);
    // Both arguments must have the expected type, otherwise the collider keeps its shape.
    if (kind && size)
        collider.setPrimitive(*kind, size->get());
}

constexpr WorldMethod<B> kBodies[] = {
    onBound<setPrimitive>,
};
// Keeps one body for each table row, since a method's index selects its body.
static_assert(std::size(kBodies) == std::size(kMethods));

} // namespace

// {table pointer, object pointer, id}: 12 bytes in 32-bit code, as its bases.
constinit TypeWColliderInterface gTypeWColliderInterface{"ColliderInterfaceBase", &gTypeWorldObjectInterface, kMethods, 12};

ParserType* WColliderInterface::getScriptType() const
{
    return &gTypeWColliderInterface;
}

void WColliderInterface::copyFrom(const PVariable& other)
{
    setObject(copiedObjectAs<WCollider>(other));
}

void WColliderInterface::callMethod(int index, PVMContext& context)
{
    if (!runWorldMethod(*this, kBodies, kSetPrimitive, index, context))
        WorldObjectInterface::callMethod(index, context);
}

WCollider* WColliderInterface::getCollider() const
{
    // Null when nothing is bound or the bound object is not a collider.
    return dynamic_cast<WCollider*>(getObject());
}
