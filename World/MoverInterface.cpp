/*
 * Lets scripts act on a mover: fetch the script instance of the object it moves, and switch the
 * mover on or off. A call arrives at callMethod with an index and runs the matching body from
 * kBodies, or goes on to the base class. Both bodies ask getMover afresh and do nothing once the
 * mover or its moved object is gone. The two derived value types override only their script type
 * and the mover class that copyFrom accepts.
 */
#include "World/MoverInterface.h"

#include "World/WMover.h"
#include "World/WorldObject.h"
#include "parser/PInt.h"
#include "parser/PVariablePointer.h"

#include <iterator>

namespace {

using namespace PMethodTable;
using M = MoverInterface;

constexpr ParserType* const kInt[] = {&gTypePInt, &gTypeInvalid};

constexpr PMethodEntry kMethods[] = {
    {"getObjVar", method(M::kGetObjVar, &gTypePVariablePointer)},
    {"setActive", method(M::kSetActive, &gTypeInvalid, kInt, kOne)},
};
static_assert(pvRowsRunInOrder(kMethods, M::kGetObjVar) && std::size(kMethods) == M::kMethodEnd - M::kGetObjVar);

// The moved object while the mover's reference to it is valid, else null.
WorldObject* movedObject(const WMover& mover)
{
    // A cast of null gives null, so an invalid reference and an object of another class end the
    // same way.
    return dynamic_cast<WorldObject*>(mover.getObject().get());
}

void getObjVar(M& self, const PVMCallBlock& call)
{
    const WMover* mover = self.getMover();
    if (WorldObject* object = mover ? movedObject(*mover) : nullptr)
        setResultInstance(call, object);
}

// The mover may be freed by switching it off; a call into its own script holds the free
// back until that call ends (TScriptedObject::ScriptCall).
void setActive(M& self, const PVMCallBlock& call)
{
    WMover* mover = self.getMover();
    const int32_t* on = call.argInt(0);
    // Any nonzero argument switches the mover on; a null argument pointer leaves it as it was.
    if (mover && on && movedObject(*mover))
        mover->setActive(*on != 0);
}

// Same order as kMethods, to be kept by hand: the assert below compares only the counts.
constexpr WorldMethod<M> kBodies[] = {getObjVar, setActive};
static_assert(std::size(kBodies) == std::size(kMethods));

} // namespace

// {table pointer, object pointer, id}: 12 bytes in 32-bit code, as its bases.
constinit TypeMoverInterface gTypeMoverInterface{"MoverInterface", &gTypeTScriptedObjectInterface, kMethods, 12};
constinit TypeScriptedMoverInterface gTypeScriptedMoverInterface{"ScriptedMoverInterface", &gTypeMoverInterface,
                                                                 {}, 12};
constinit TypeLinkedMoverInterface gTypeLinkedMoverInterface{"LinkedMover", &gTypeMoverInterface, {}, 12};

ParserType* MoverInterface::getScriptType() const
{
    return &gTypeMoverInterface;
}

void MoverInterface::copyFrom(const PVariable& other)
{
    setObject(copiedObjectAs<WMover>(other));
}

void MoverInterface::callMethod(int index, PVMContext& context)
{
    if (!runWorldMethod(*this, kBodies, kGetObjVar, index, context))
        TScriptedObjectInterface::callMethod(index, context);
}

WMover* MoverInterface::getMover() const
{
    return dynamic_cast<WMover*>(getObject());
}

ParserType* ScriptedMoverInterface::getScriptType() const
{
    return &gTypeScriptedMoverInterface;
}

void ScriptedMoverInterface::copyFrom(const PVariable& other)
{
    setObject(copiedObjectAs<WScriptedMover>(other));
}

ParserType* LinkedMoverInterface::getScriptType() const
{
    return &gTypeLinkedMoverInterface;
}

void LinkedMoverInterface::copyFrom(const PVariable& other)
{
    setObject(copiedObjectAs<LinkedMover>(other));
}
