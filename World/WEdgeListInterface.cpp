/*
 * Carries script calls to a WEdgeList. callMethod passes the index and kBodies to runWorldMethod,
 * while kMethods gives the names and argument types; both tables follow the order of the Method
 * enum. Bodies wrapped in onBound run only while the value holds an edge list, whereas
 * setFromWorldObject works on the value itself and so can bind an unbound one. An index the table
 * does not take goes on to WorldObjectInterface.
 */
#include "World/WEdgeListInterface.h"

#include "World/WEdgeList.h"
#include "parser/PFloat.h"
#include "parser/PInt.h"
#include "parser/PPoint3.h"

#include <iterator>

namespace {

using namespace PMethodTable;
using B = WEdgeListInterface;

// An argument list closes with gTypeInvalid, and the count given to method() leaves that mark out:
// kEdgeData has five entries and goes with kFour.
constexpr ParserType* kNone = &gTypeInvalid;
constexpr ParserType* const kInt[] = {&gTypePInt, &gTypeInvalid};
constexpr ParserType* const kObject[] = {&gTypeWorldObjectInterface, &gTypeInvalid};
constexpr ParserType* const kEdgeData[] = {&gTypePInt, &gTypePPoint3, &gTypePPoint3, &gTypePPoint3, &gTypeInvalid};
constexpr ParserType* const kClip[] = {&gTypePPoint3, &gTypePFloat, &gTypePInt, &gTypeInvalid};

constexpr PMethodEntry kMethods[] = {
    {"setFromWorldObject", method(B::kSetFromWorldObject, kNone, kObject, kOne)},
    {"getEdgeData", method(B::kGetEdgeData, kNone, kEdgeData, kFour)},
    {"getEdgeFlags", method(B::kGetEdgeFlags, &gTypePInt)},
    {"setEdgeFlags", method(B::kSetEdgeFlags, kNone, kInt, kOne)},
    {"clipPoint", method(B::kClipPoint, kNone, kClip, kThree)},
};
static_assert(pvRowsRunInOrder(kMethods, B::kSetFromWorldObject) && std::size(kMethods) == B::kMethodEnd - B::kSetFromWorldObject);

template <void (*Body)(WEdgeList&, const PVMCallBlock&)>
void onBound(B& self, const PVMCallBlock& call)
{
    if (WEdgeList* bound = self.getEdgeList())
        Body(*bound, call);
}

// Runs on unbound values too: anything but an edge list unbinds this value.
void setFromWorldObject(B& self, const PVMCallBlock& call)
{
    self.setObject(objectArgumentAs<WEdgeList>(call.arg(0)));
}

void getEdgeData(WEdgeList& edges, const PVMCallBlock& call)
{
    const int32_t* index = call.argInt(0);
    auto* start = call.argAs<PPoint3>(1);
    auto* end = call.argAs<PPoint3>(2);
    auto* normal = call.argAs<PPoint3>(3);
    // All arguments are checked before the first write, so one bad argument leaves all three
    // outputs as they were. In a list of 4 edges the indices -1 and 4 are both refused.
    if (!index || *index < 0 || *index >= edges.getEdgeCount() || !start || !end || !normal)
        return;
    Point3 p0, p1, n;
    edges.getEdgeData(*index, &p0, &p1, &n);
    start->set(p0);
    end->set(p1);
    normal->set(n);
}

void getEdgeFlags(WEdgeList& edges, const PVMCallBlock& call)
{
    // The cast keeps the bit pattern: flags of 0x80000000 reach the script as a negative number,
    // and setEdgeFlags turns that number back into the same flags.
    call.setResultInt(static_cast<int32_t>(edges.getEdgeFlags()));
}

void setEdgeFlags(WEdgeList& edges, const PVMCallBlock& call)
{
    if (const int32_t* flags = call.argInt(0))
        edges.setEdgeFlags(static_cast<uint32_t>(*flags));
}

void clipPoint(WEdgeList& edges, const PVMCallBlock& call)
{
    auto* point = call.argAs<PPoint3>(0);
    const float* margin = call.argFloat(1);
    const int32_t* index = call.argInt(2);
    if (!point || !margin || !index || *index < 0 || *index >= edges.getEdgeCount())
        return;
    Point3 p = point->get();
    edges.clipPoint(p, *margin, *index);
    point->set(p);
}

// Entry n serves kSetFromWorldObject + n. The assert below compares sizes, so the order has to be
// kept in step with kMethods by hand.
constexpr WorldMethod<B> kBodies[] = {
    setFromWorldObject, onBound<getEdgeData>, onBound<getEdgeFlags>, onBound<setEdgeFlags>, onBound<clipPoint>,
};
static_assert(std::size(kBodies) == std::size(kMethods));

} // namespace

// {table pointer, object pointer, id}: 12 bytes in 32-bit code, as its bases.
constinit TypeWEdgeListInterface gTypeWEdgeListInterface{"EdgeListInterface", &gTypeWorldObjectInterface, kMethods, 12};

ParserType* WEdgeListInterface::getScriptType() const
{
    return &gTypeWEdgeListInterface;
}

void WEdgeListInterface::copyFrom(const PVariable& other)
{
    setObject(copiedObjectAs<WEdgeList>(other));
}

void WEdgeListInterface::callMethod(int index, PVMContext& context)
{
    if (!runWorldMethod(*this, kBodies, kSetFromWorldObject, index, context))
        WorldObjectInterface::callMethod(index, context);
}

WEdgeList* WEdgeListInterface::getEdgeList() const
{
    return dynamic_cast<WEdgeList*>(getObject());
}
