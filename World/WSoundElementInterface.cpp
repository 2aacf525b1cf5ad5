/*
 * Gives scripts three setters on a bound WSoundElement. callMethod tries kBodies from
 * kSetSoundFlags on and leaves other indexes to the base class; onBound finds the element and the
 * body stores the argument. The setters only store: the values count when the element next plays,
 * stops or fades.
 */
#include "World/WSoundElementInterface.h"

#include "World/WSoundElement.h"
#include "parser/PFloat.h"
#include "parser/PInt.h"
#include "parser/PPoint3.h"

#include <iterator>

namespace {

using namespace PMethodTable;
using B = WSoundElementInterface;

constexpr ParserType* kNone = &gTypeInvalid;
constexpr ParserType* const kInt[] = {&gTypePInt, &gTypeInvalid};
constexpr ParserType* const kFloat[] = {&gTypePFloat, &gTypeInvalid};
constexpr ParserType* const kPoint[] = {&gTypePPoint3, &gTypeInvalid};

constexpr PMethodEntry kMethods[] = {
    {"setSoundFlags", method(B::kSetSoundFlags, kNone, kInt, kOne)},
    {"setSoundPosition", method(B::kSetSoundPosition, kNone, kPoint, kOne)},
    {"setSoundFadeTime", method(B::kSetSoundFadeTime, kNone, kFloat, kOne)},
};
// Three rows must cover 0x10e to 0x110 in enum order.
static_assert(pvRowsRunInOrder(kMethods, B::kSetSoundFlags) && std::size(kMethods) == B::kMethodEnd - B::kSetSoundFlags);

// Does nothing when the value has no sound element bound.
template <void (*Body)(WSoundElement&, const PVMCallBlock&)>
void onBound(B& self, const PVMCallBlock& call)
{
    if (WSoundElement* bound = self.getSoundElement())
        Body(*bound, call);
}

void setSoundFlags(WSoundElement& sound, const PVMCallBlock& call)
{
    // The argument replaces the whole flag word, so bits to be kept must be passed again.
    if (const int32_t* flags = call.argInt(0))
        sound.setSoundFlags(*flags);
}

void setSoundPosition(WSoundElement& sound, const PVMCallBlock& call)
{
    Point3 position;
    // The point is read into a local, so a refused argument leaves the element's position as it
    // was.
    if (finitePointArg(call, 0, position))
        sound.setSoundPosition(position);
}

void setSoundFadeTime(WSoundElement& sound, const PVMCallBlock& call)
{
    // The time is used only while the kOwnFade flag is set.
    if (const float* seconds = call.argFloat(0))
        sound.setSoundFadeTime(*seconds);
}

constexpr WorldMethod<B> kBodies[] = {
    onBound<setSoundFlags>, onBound<setSoundPosition>, onBound<setSoundFadeTime>,
};
// Only the count is compared; the order has to follow kMethods by hand.
static_assert(std::size(kBodies) == std::size(kMethods));

} // namespace

// {table pointer, object pointer, id}: 12 bytes in 32-bit code, as its bases.
constinit TypeWSoundElementInterface gTypeWSoundElementInterface{"SoundElement", &gTypeNamedObjectInterface, kMethods, 12};

ParserType* WSoundElementInterface::getScriptType() const
{
    return &gTypeWSoundElementInterface;
}

void WSoundElementInterface::copyFrom(const PVariable& other)
{
    setObject(copiedObjectAs<WSoundElement>(other));
}

void WSoundElementInterface::callMethod(int index, PVMContext& context)
{
    if (!runWorldMethod(*this, kBodies, kSetSoundFlags, index, context))
        NamedObjectInterface::callMethod(index, context);
}

WSoundElement* WSoundElementInterface::getSoundElement() const
{
    // The cast gives null for a null object as well as for one of another class.
    return dynamic_cast<WSoundElement*>(getObject());
}
