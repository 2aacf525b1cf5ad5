/*
 * Binds the script methods of a world effect to native code. A call arrives at callMethod by
 * index, is looked up in a table of bodies that runs parallel to the table of names and
 * signatures, and goes to the base class when it is not one of these. Most bodies need only the
 * bound effect and are wrapped so that an unbound value does nothing; those that may change the
 * binding take the script value itself. The effect's flag word is the state they share, and its
 * free-when-done bit decides whether stopping or killing drops the binding.
 */
#include "World/WorldEffectInterface.h"

#include "Framework/ResourceManager.h"
#include "World/WCollisionInfo.h"
#include "World/WorldEffect.h"
#include "graphics/EffectDef.h"
#include "parser/PFloat.h"
#include "parser/PInt.h"
#include "parser/PString.h"

#include <iterator>

namespace {

using namespace PMethodTable;
using B = WorldEffectInterface;

// Result type of the methods that return nothing; the same invalid type also closes each argument
// list below.
constexpr ParserType* kNone = &gTypeInvalid;
constexpr ParserType* const kInt[] = {&gTypePInt, &gTypeInvalid};
constexpr ParserType* const kIntInt[] = {&gTypePInt, &gTypePInt, &gTypeInvalid};
constexpr ParserType* const kFloat[] = {&gTypePFloat, &gTypeInvalid};

// A new method needs an enum value, a row here and a body in kBodies, all at the same position.
constexpr PMethodEntry kMethods[] = {
    {"create", method(B::kCreate, kNone, kIntInt, kTwo)},
    {"sCreate", method(B::kSCreate, kNone, kIntInt, kTwo)},
    {"setupCollisionInfo", method(B::kSetupCollisionInfo, kNone, kFloat, kOne)},
    {"start", method(B::kStart, kNone)},
    {"stop", method(B::kStop, kNone)},
    {"kill", method(B::kKill, kNone)},
    {"isDone", method(B::kIsDone, &gTypePInt)},
    {"getFxName", method(B::kGetFxName, &gTypePString)},
    {"setTurnOffWhenObjectDies", method(B::kSetTurnOffWhenObjectDies, kNone, kInt, kOne)},
    {"setNoDeleteFx", method(B::kSetNoDeleteFx, kNone, kInt, kOne)},
    {"getFollowFlags", method(B::kGetFollowFlags, &gTypePInt)},
    {"setFollowFlags", method(B::kSetFollowFlags, kNone, kInt, kOne)},
    {"clearFollowFlags", method(B::kClearFollowFlags, kNone, kInt, kOne)},
};
static_assert(pvRowsRunInOrder(kMethods, B::kCreate) && std::size(kMethods) == B::kMethodEnd - B::kCreate);

// Adapts a body that needs only the effect to the signature of the body table. With nothing bound
// the body is skipped, so no result is written.
template <void (*Body)(WorldEffect&, const PVMCallBlock&)>
void onBound(B& self, const PVMCallBlock& call)
{
    if (WorldEffect* bound = self.getWorldEffect())
        Body(*bound, call);
}

// The bits "create" and "sCreate" never take from their argument.
constexpr uint32_t kRequestBits = WorldEffect::kStartRequested | WorldEffect::kStopRequested | WorldEffect::kPlaying;

void create(WorldEffect& effect, const PVMCallBlock& call)
{
    const int32_t* id = call.argInt(0);
    const int32_t* flags = call.argInt(1);
    if (id && flags)
        effect.createFromResourceId(static_cast<uint32_t>(*id), static_cast<uint32_t>(*flags));
}

// Runs on unbound values too: the value ends bound to the spawned effect, or unbound.
void sCreate(B& self, const PVMCallBlock& call)
{
    const int32_t* id = call.argInt(0);
    const int32_t* flags = call.argInt(1);
    if (!id || !flags)
        return;
    ResourceRef definition;
    WorldEffect* effect = nullptr;
    // A resource that loads but is no effect definition leaves the effect null, which unbinds the
    // value below.
    if (gResourceManager.getResource(static_cast<ResourceId>(*id), definition) && asEffectDef(definition)) {
        XForm3 origin;
        origin.setIdentity();
        effect = WorldEffect::spawn(definition, origin);
    }
    // Runs after a failed load or spawn too, so the value does not go on holding the effect of an
    // earlier call.
    self.setObject(effect);
    if (!effect)
        return;
    const auto bits = static_cast<uint32_t>(*flags);
    // ORing keeps the flags the spawned effect already has. With an argument of 0x21 the mask
    // leaves 0x20 to be set here, and bit 0x1 turns into a start() call below.
    effect->setEffectFlags(effect->getEffectFlags() | (bits & ~kRequestBits));
    if (bits & WorldEffect::kStartRequested)
        effect->start();
}

void setupCollisionInfo(WorldEffect& effect, const PVMCallBlock& call)
{
    if (const float* radius = call.argFloat(0))
        effect.setupCollisionInfo(*radius);
}

void start(WorldEffect& effect, const PVMCallBlock&)
{
    effect.start();
}

// Takes the script value because it may have to unbind it; an effect without the free-when-done
// bit stays bound for later calls.
void stop(B& self, const PVMCallBlock&)
{
    if (WorldEffect* effect = self.getWorldEffect()) {
        effect->stop();
        if (effect->getEffectFlags() & WorldEffect::kFreeWhenDone)
            self.setObject(nullptr);
    }
}

void kill(B& self, const PVMCallBlock&)
{
    if (WorldEffect* effect = self.getWorldEffect()) {
        effect->killEffect();
        if (effect->getEffectFlags() & WorldEffect::kFreeWhenDone)
            self.setObject(nullptr);
    }
}

void isDone(WorldEffect& effect, const PVMCallBlock& call)
{
    call.setResultInt(effect.isDone() ? 1 : 0);
}

void getFxName(WorldEffect& effect, const PVMCallBlock& call)
{
    if (const ResourceBase* definition = effect.getDefinition().get())
        call.setResultText(definition->getDebugName());
}

// One body serves both switches, with the bit fixed at compile time. Non-zero sets it and zero
// clears it: flags 0x208 become 0x228 when kScriptKeep is switched on.
template <uint32_t Bit>
void setControlBit(WorldEffect& effect, const PVMCallBlock& call)
{
    if (const int32_t* on = call.argInt(0))
        effect.setEffectFlags(*on ? effect.getEffectFlags() | Bit : effect.getEffectFlags() & ~Bit);
}

void getFollowFlags(WorldEffect& effect, const PVMCallBlock& call)
{
    call.setResultInt(static_cast<int32_t>(effect.getEffectFlags()));
}

// Adds to the flags instead of replacing them: 0x8 with an argument of 0x30 gives 0x38.
void setFollowFlags(WorldEffect& effect, const PVMCallBlock& call)
{
    if (const int32_t* bits = call.argInt(0))
        effect.setEffectFlags(effect.getEffectFlags() | static_cast<uint32_t>(*bits));
}

void clearFollowFlags(WorldEffect& effect, const PVMCallBlock& call)
{
    if (const int32_t* bits = call.argInt(0))
        effect.setEffectFlags(effect.getEffectFlags() & ~static_cast<uint32_t>(*bits));
}

// Same order as kMethods. The assertion below compares only the counts, so two swapped rows would
// still compile and run each other's body.
constexpr WorldMethod<B> kBodies[] = {
    onBound<create>,
    sCreate,
    onBound<setupCollisionInfo>,
    onBound<start>,
    stop,
    kill,
    onBound<isDone>,
    onBound<getFxName>,
    onBound<setControlBit<WorldEffect::kScriptOff>>,
    onBound<setControlBit<WorldEffect::kScriptKeep>>,
    onBound<getFollowFlags>,
    onBound<setFollowFlags>,
    onBound<clearFollowFlags>,
};
static_assert(std::size(kBodies) == std::size(kMethods));

} // namespace

// {table pointer, object pointer, id}: 12 bytes in 32-bit code, as its bases.
constinit TypeWorldEffectInterface gTypeWorldEffectInterface{"WorldEffect", &gTypeWorldObjectInterface, kMethods, 12};

ParserType* WorldEffectInterface::getScriptType() const
{
    return &gTypeWorldEffectInterface;
}

void WorldEffectInterface::copyFrom(const PVariable& other)
{
    setObject(copiedObjectAs<WorldEffect>(other));
}

// kCreate maps to row 0, so index 0x14e reaches row 3, "start".
void WorldEffectInterface::callMethod(int index, PVMContext& context)
{
    if (!runWorldMethod(*this, kBodies, kCreate, index, context))
        WorldObjectInterface::callMethod(index, context);
}

// The cast gives null for an unbound value and for an object of another class alike, so callers
// need a single test.
WorldEffect* WorldEffectInterface::getWorldEffect() const
{
    return dynamic_cast<WorldEffect*>(getObject());
}
