/*
 * Lets scripts shape a portal, change its flags and set its debug colour. callMethod hands an
 * index to a table of bodies, each wrapped so that it does nothing while no portal is bound, and
 * falls back to the base class for what the table does not handle. Arguments are checked for their
 * type in the bodies before the portal is touched. Rows and bodies are matched by position, so a
 * new method needs both, in the enum's order.
 */
#include "World/WPortalInterface.h"

#include "World/WPortal.h"
#include "parser/PColor.h"
#include "parser/PInt.h"
#include "parser/PPoint3.h"

#include <iterator>

namespace {

using namespace PMethodTable;
using B = WPortalInterface;

constexpr ParserType* kNone = &gTypeInvalid;
constexpr ParserType* const kInt[] = {&gTypePInt, &gTypeInvalid};
constexpr ParserType* const kIntPoint[] = {&gTypePInt, &gTypePPoint3, &gTypeInvalid};
constexpr ParserType* const kColor[] = {&gTypePColor, &gTypeInvalid};

constexpr PMethodEntry kMethods[] = {
    {"setPrimitive", method(B::kSetPrimitive, kNone, kIntPoint, kTwo)},
    {"setPortalFlags", method(B::kSetPortalFlags, kNone, kInt, kOne)},
    {"clearPortalFlags", method(B::kClearPortalFlags, kNone, kInt, kOne)},
    {"setDebugColor", method(B::kSetDebugColor, kNone, kColor, kOne)},
};
static_assert(pvRowsRunInOrder(kMethods, B::kSetPrimitive) && std::size(kMethods) == B::kMethodEnd - B::kSetPrimitive);

template <void (*Body)(WPortal&, const PVMCallBlock&)>
void onBound(B& self, const PVMCallBlock& call)
{
    if (WPortal* bound = self.getPortal())
        Body(*bound, call);
}

// The rectangle of a size in the object's XZ plane: the kind is not read.
template <class Native>
void setRectangleXZ(Native& bound, const PVMCallBlock& call)
{
    // Half the size goes to each side of the origin: (3, 7, 2) gives -1.5, -1 to 1.5, 1. The
    // portal's sphere and plane are not recomputed by this.
    if (const auto* size = call.argAs<PPoint3>(1)) {
        const Point3 s = size->get();
        bound.setRectangle(-s.x / 2.0f, -s.z / 2.0f, s.x / 2.0f, s.z / 2.0f);
    }
}

void setPortalFlags(WPortal& portal, const PVMCallBlock& call)
{
    // Bits are added to those already set: passing 1 closes the portal and keeps its blocked bits.
    if (const int32_t* bits = call.argInt(0))
        portal.setPortalFlags(static_cast<uint32_t>(*bits));
}

void clearPortalFlags(WPortal& portal, const PVMCallBlock& call)
{
    // Only the bits passed are removed, so 1 opens the portal again and 0 changes nothing.
    if (const int32_t* bits = call.argInt(0))
        portal.clearPortalFlags(static_cast<uint32_t>(*bits));
}

void setDebugColor(WPortal& portal, const PVMCallBlock& call)
{
    if (const auto* colour = call.argAs<PColor>(0))
        portal.setDebugColour(WPortalInterface::packDebugColor(colour->get()));
}

uint32_t colourByte(float component)
{
    // The negated test also catches NaN, which would otherwise reach the conversion to an integer.
    if (!(component > 0.0f))
        return 0;
    // The fraction is cut off, not rounded: 0.5 gives 127.5 and so 127. Values from 1 up are
    // capped, which keeps each component within its byte.
    return component >= 1.0f ? 255u : static_cast<uint32_t>(component * 255.0f);
}

constexpr WorldMethod<B> kBodies[] = {
    onBound<setRectangleXZ<WPortal>>, onBound<setPortalFlags>, onBound<clearPortalFlags>, onBound<setDebugColor>,
};
// This catches a missing body but not two that have changed places.
static_assert(std::size(kBodies) == std::size(kMethods));

} // namespace

// {table pointer, object pointer, id}: 12 bytes in 32-bit code, as its bases.
constinit TypeWPortalInterface gTypeWPortalInterface{"PortalInterface", &gTypeWorldObjectInterface, kMethods, 12};

ParserType* WPortalInterface::getScriptType() const
{
    return &gTypeWPortalInterface;
}

void WPortalInterface::copyFrom(const PVariable& other)
{
    setObject(copiedObjectAs<WPortal>(other));
}

void WPortalInterface::callMethod(int index, PVMContext& context)
{
    if (!runWorldMethod(*this, kBodies, kSetPrimitive, index, context))
        WorldObjectInterface::callMethod(index, context);
}

WPortal* WPortalInterface::getPortal() const
{
    return dynamic_cast<WPortal*>(getObject());
}

uint32_t WPortalInterface::packDebugColor(const Color& colour)
{
    // Alpha takes the top byte: a = 1, r = 0.5, g = 0, b = 1 pack to 0xff7f00ff.
    return colourByte(colour.a) << 24 | colourByte(colour.r) << 16 | colourByte(colour.g) << 8 | colourByte(colour.b);
}
