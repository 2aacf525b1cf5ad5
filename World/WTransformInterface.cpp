/*
 * Binds script methods to a WTransform. A call arrives as a method id in callMethod, is looked up
 * in a table of bodies, and reaches the transform only if one is bound; ids outside the table go
 * to the base class. The signature table, the body table and the Method enum share one order and
 * must change together.
 */
#include "World/WTransformInterface.h"

#include "World/WTransform.h"
#include "parser/PPoint3.h"
#include "parser/PXForm3.h"

#include <iterator>

namespace {

using namespace PMethodTable;
using B = WTransformInterface;

constexpr ParserType* kNone = &gTypeInvalid;
// The parameter list ends with the gTypeInvalid entry.
constexpr ParserType* const kXForm[] = {&gTypePXForm3, &gTypeInvalid};

constexpr PMethodEntry kMethods[] = {
    {"setXForm", method(B::kSetXForm, kNone, kXForm, kOne)},
    {"getPosition", method(B::kGetPosition, &gTypePPoint3)},
    {"getFacingVector", method(B::kGetFacingVector, &gTypePPoint3)},
    {"getFacing", method(B::kGetFacing, &gTypePPoint3)},
};
static_assert(pvRowsRunInOrder(kMethods, B::kSetXForm) && std::size(kMethods) == B::kMethodEnd - B::kSetXForm);

// Adapts a body taking a WTransform to the table's signature. When nothing is bound the body is
// skipped and no result is written.
template <void (*Body)(WTransform&, const PVMCallBlock&)>
void onBound(B& self, const PVMCallBlock& call)
{
    if (WTransform* bound = self.getTransformObject())
        Body(*bound, call);
}

void setPointResult(const PVMCallBlock& call, const Point3& p)
{
    if (auto* result = call.resultAs<PPoint3>())
        result->set(p);
}

void setXForm(WTransform& transform, const PVMCallBlock& call)
{
    if (const auto* m = call.argAs<PXForm3>(0))
        transform.setXForm(m->matrix());
}

void getPosition(WTransform& transform, const PVMCallBlock& call)
{
    setPointResult(call, transform.getPosition());
}

void getFacingVector(WTransform& transform, const PVMCallBlock& call)
{
    setPointResult(call, transform.getFacingVector());
}

void getFacing(WTransform& transform, const PVMCallBlock& call)
{
    // The angles are reordered for the script: yaw 90, pitch 10, roll 5 become the point (10, 5,
    // 90).
    float yaw = 0.0f, pitch = 0.0f, roll = 0.0f;
    transform.getYawPitchRoll(yaw, pitch, roll);
    setPointResult(call, Point3(pitch, roll, yaw));
}

// Indexed by id minus kSetXForm: 0x110 gives index 2, getFacingVector. The assertion below checks
// only the length, not the order.
constexpr WorldMethod<B> kBodies[] = {
    onBound<setXForm>, onBound<getPosition>, onBound<getFacingVector>, onBound<getFacing>,
};
static_assert(std::size(kBodies) == std::size(kMethods));

} // namespace

// {table pointer, object pointer, id}: 12 bytes in 32-bit code, as its bases.
constinit TypeWTransformInterface gTypeWTransformInterface{"WTransform", &gTypeNamedObjectInterface, kMethods, 12};

ParserType* WTransformInterface::getScriptType() const
{
    return &gTypeWTransformInterface;
}

void WTransformInterface::copyFrom(const PVariable& other)
{
    setObject(copiedObjectAs<WTransform>(other));
}

void WTransformInterface::callMethod(int index, PVMContext& context)
{
    if (!runWorldMethod(*this, kBodies, kSetXForm, index, context))
        NamedObjectInterface::callMethod(index, context);
}

WTransform* WTransformInterface::getTransformObject() const
{
    // The cast also yields null for a bound object of another class.
    return dynamic_cast<WTransform*>(getObject());
}
