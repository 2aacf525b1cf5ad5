/*
 * Gives scripts a handle on a world coroutine through a method table, a matching table of bodies
 * and a conversion to text. A script call enters callMethod, which picks the body by index. Bodies
 * that touch the coroutine go through liveCoroutine, so the stored pointer is not dereferenced
 * before the world has confirmed it. Pointer and serial are one pair, written together by bind and
 * copyFrom.
 */
#include "World/WCoRoutineInterface.h"

#include "World/TObjectInterface.h"
#include "World/WorldBase.h"
#include "World/WorldCoroutine.h"
#include "parser/PBaseTypes.h"
#include "parser/PInt.h"
#include "parser/PString.h"
#include "parser/PStringBuffer.h"

#include <iterator>

namespace {

using namespace PMethodTable;
using C = WCoRoutineInterface;

constexpr ParserType* kNone = &gTypeInvalid;
constexpr ParserType* const kText[] = {&gTypePString, &gTypeInvalid};

constexpr PMethodEntry kMethods[] = {
    {"setName", method(C::kSetName, kNone, kText, kOne)},
    {"kill", method(C::kKill, kNone)},
    {"isAlive", method(C::kIsAlive, &gTypePInt)},
    {"setCleanupFunction", method(C::kSetCleanupFunction, kNone, kText, kOne)},
    {"isValid", method(C::kIsValid, &gTypePInt)},
};
// The build stops when a method is added to the enum but not to the table, or the rows leave enum
// order.
static_assert(pvRowsRunInOrder(kMethods, C::kSetName) && std::size(kMethods) == C::kMethodEnd - C::kSetName);

void setName(C& self, const PVMCallBlock& call)
{
    WorldCoroutine* coroutine = self.liveCoroutine();
    const char* name = call.argText(0);
    if (coroutine && name)
        coroutine->setName(name);
}

void kill(C& self, const PVMCallBlock&)
{
    // Looked up before unbind, which clears the pointer and serial the lookup needs.
    WorldCoroutine* coroutine = self.liveCoroutine();
    self.unbind();
    // Its cleanup runs once: kill forgets the name before calling it.
    if (coroutine)
        coroutine->kill();
}

void isAlive(C& self, const PVMCallBlock& call)
{
    const WorldCoroutine* coroutine = self.liveCoroutine();
    // A coroutine can be finished and still listed by the world. It counts as not alive, and the
    // value is unbound just as for one that is gone.
    const bool alive = coroutine && !coroutine->isFinished();
    if (!alive)
        self.unbind();
    call.setResultInt(alive ? 1 : 0);
}

void setCleanupFunction(C& self, const PVMCallBlock& call)
{
    WorldCoroutine* coroutine = self.liveCoroutine();
    const char* name = call.argText(0);
    if (coroutine && name)
        coroutine->setCleanup(name);
}

void isValid(C& self, const PVMCallBlock& call)
{
    call.setResultInt(self.isValid() ? 1 : 0);
}

// Same order as the Method enum: isAlive is kSetName + 2 and so stands third.
constexpr WorldMethod<C> kBodies[] = {setName, kill, isAlive, setCleanupFunction, isValid};

} // namespace

// {table pointer, record pointer}: 8 bytes in 32-bit code.
constinit TypeWCoRoutineInterface gTypeWCoRoutineInterface{"WCoRoutine", &gTypePVariable, kMethods, 8};

ParserType* WCoRoutineInterface::getScriptType() const
{
    return &gTypeWCoRoutineInterface;
}

void WCoRoutineInterface::copyFrom(const PVariable& other)
{
    // A source of another type leaves this value unbound rather than keeping its old coroutine.
    const auto* source = dynamic_cast<const WCoRoutineInterface*>(&other);
    coroutine_ = source ? source->coroutine_ : nullptr;
    serial_ = source ? source->serial_ : 0;
}

void WCoRoutineInterface::callMethod(int index, PVMContext& context)
{
    // An index outside this class's own methods falls through to the base value.
    if (!runWorldMethod(*this, kBodies, kSetName, index, context))
        PVariable::callMethod(index, context);
}

void WCoRoutineInterface::convertTo(ParserType* type, PVariable& destination)
{
    if (!pvIsType(type, gTypePString, "string"))
        return;
    if (PStringBuffer* text = destination.textValue()) {
        const WorldCoroutine* coroutine = liveCoroutine();
        text->assignText(coroutine ? coroutine->name() : "NULL");
    }
}

void WCoRoutineInterface::bind(WorldCoroutine* coroutine)
{
    coroutine_ = coroutine;
    serial_ = coroutine ? coroutine->serial() : 0;
}

WorldCoroutine* WCoRoutineInterface::liveCoroutine() const
{
    // The serial tells the bound coroutine from a later one at the same address; a null pointer or
    // a missing world gives null.
    return coroutine_ && gWorld ? gWorld->listedCoroutine(coroutine_, serial_) : nullptr;
}

bool TypeWCoRoutineInterface::canConvertTo(const ParserType* type, bool) const
{
    return pvIsType(type, gTypePString, "string");
}
