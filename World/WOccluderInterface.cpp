/*
 * Lets scripts set an occluder's rectangle and flags. A call goes from callMethod through a table
 * of bodies that starts at the first method here, then through a wrapper that drops it when no
 * occluder is bound; what the table does not handle goes to the base class. The method rows and
 * the bodies have to stay in the same order.
 */
#include "World/WOccluderInterface.h"

#include "World/WOccluder.h"
#include "parser/PInt.h"
#include "parser/PPoint3.h"

#include <iterator>

namespace {

using namespace PMethodTable;
using B = WOccluderInterface;

constexpr ParserType* kNone = &gTypeInvalid;
constexpr ParserType* const kInt[] = {&gTypePInt, &gTypeInvalid};
constexpr ParserType* const kIntPoint[] = {&gTypePInt, &gTypePPoint3, &gTypeInvalid};

constexpr PMethodEntry kMethods[] = {
    {"setPrimitive", method(B::kSetPrimitive, kNone, kIntPoint, kTwo)},
    {"setOccluderFlags", method(B::kSetOccluderFlags, kNone, kInt, kOne)},
};
static_assert(pvRowsRunInOrder(kMethods, B::kSetPrimitive) && std::size(kMethods) == B::kMethodEnd - B::kSetPrimitive);

template <void (*Body)(WOccluder&, const PVMCallBlock&)>
void onBound(B& self, const PVMCallBlock& call)
{
    if (WOccluder* bound = self.getOccluder())
        Body(*bound, call);
}

// The rectangle of a size in the object's XZ plane: the kind is not read.
template <class Native>
void setRectangleXZ(Native& bound, const PVMCallBlock& call)
{
    // Size (4, 9, 6) gives the corners -2, -3 to 2, 3; y is dropped. Only the corners change, not
    // the plane or the bounds.
    if (const auto* size = call.argAs<PPoint3>(1)) {
        const Point3 s = size->get();
        bound.setRectangle(-s.x / 2.0f, -s.z / 2.0f, s.x / 2.0f, s.z / 2.0f);
    }
}

void setOccluderFlags(WOccluder& occluder, const PVMCallBlock& call)
{
    // Replaces the whole word, the edge-on bit included: passing 0x8 also drops the 0x4 that
    // postInit may have set.
    if (const int32_t* flags = call.argInt(0))
        occluder.setOccluderFlags(static_cast<uint32_t>(*flags));
}

constexpr WorldMethod<B> kBodies[] = {
    onBound<setRectangleXZ<WOccluder>>, onBound<setOccluderFlags>,
};
// Only the lengths are compared; two bodies in the wrong order would still compile.
static_assert(std::size(kBodies) == std::size(kMethods));

} // namespace

// {table pointer, object pointer, id}: 12 bytes in 32-bit code, as its bases.
constinit TypeWOccluderInterface gTypeWOccluderInterface{"OccluderInterface", &gTypeWorldObjectInterface, kMethods, 12};

ParserType* WOccluderInterface::getScriptType() const
{
    return &gTypeWOccluderInterface;
}

void WOccluderInterface::copyFrom(const PVariable& other)
{
    setObject(copiedObjectAs<WOccluder>(other));
}

void WOccluderInterface::callMethod(int index, PVMContext& context)
{
    if (!runWorldMethod(*this, kBodies, kSetPrimitive, index, context))
        WorldObjectInterface::callMethod(index, context);
}

WOccluder* WOccluderInterface::getOccluder() const
{
    return dynamic_cast<WOccluder*>(getObject());
}
