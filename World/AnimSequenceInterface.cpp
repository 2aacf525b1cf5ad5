/*
 * Gives scripts two handle types, one for a single animation sequence and one for an actor's
 * sequencer. A handle stores a pointer together with the actor and the serial of the actor's
 * animation controller; before a wrapped method body runs, the pointer is checked against the
 * sequencer that the actor reaches now. If it no longer matches, the body is skipped. Calls go by
 * index through parallel tables: the entry tables describe name, result and arguments, the body
 * tables hold the functions.
 */
#include "World/AnimSequenceInterface.h"

#include "World/ActorAnimController.h"
#include "World/AnimSequencer.h"
#include "World/TObjectInterface.h"
#include "World/WActor.h"
#include "parser/PFloat.h"
#include "parser/PInt.h"
#include "parser/PString.h"

#include <iterator>

namespace {

using namespace PMethodTable;
using Q = AnimSequenceInterface;
using L = AnimSequencerInterface;

// Marks a method without a result; the argument lists below also end with this type.
constexpr ParserType* kNone = &gTypeInvalid;
constexpr ParserType* kIntType = &gTypePInt;
constexpr ParserType* kFloatType = &gTypePFloat;
constexpr ParserType* const kInt[] = {&gTypePInt, &gTypeInvalid};
constexpr ParserType* const kIntInt[] = {&gTypePInt, &gTypePInt, &gTypeInvalid};
constexpr ParserType* const kFloat[] = {&gTypePFloat, &gTypeInvalid};
constexpr ParserType* const kText[] = {&gTypePString, &gTypeInvalid};

// ---- "AnimSequence" -------------------------------------------------------------

constexpr PMethodEntry kSequenceMethods[] = {
    {"isValid", method(Q::kIsValid, kIntType)},
    {"nullify", method(Q::kNullify, kNone)},
    {"getNext", method(Q::kGetNext, kIntType)},
    {"setNext", method(Q::kSetNext, kNone, kInt, kOne)},
    {"getPosition", method(Q::kGetPosition, kFloatType)},
    {"setPosition", method(Q::kSetPosition, kNone, kFloat, kOne)},
    {"setReverse", method(Q::kSetReverse, kNone, kInt, kOne)},
    {"isReverse", method(Q::kIsReverse, kIntType)},
    {"isComplete", method(Q::kIsComplete, kIntType)},
    {"setSpeed", method(Q::kSetSpeed, kNone, kFloat, kOne)},
    {"setTransitionTime", method(Q::kSetTransitionTime, kNone, kFloat, kOne)},
    {"getTransitionTime", method(Q::kGetTransitionTime, kFloatType)},
    {"getLoopCounter", method(Q::kGetLoopCounter, kIntType)},
    {"setLoop", method(Q::kSetLoop, kNone, kInt, kOne)},
    {"getName", method(Q::kGetName, &gTypePString)},
    {"setName", method(Q::kSetName, kNone, kText, kOne)},
};
// The enum numbers the methods and callMethod dispatches by that number, so a new method needs its
// enum value, row and body at the same place.
static_assert(pvRowsRunInOrder(kSequenceMethods, Q::kIsValid) &&
              std::size(kSequenceMethods) == Q::kMethodEnd - Q::kIsValid);

// When the sequence is gone the body is skipped and no result is written.
template <void (*Body)(GuiSequence&, const PVMCallBlock&)>
void onSequence(Q& self, const PVMCallBlock& call)
{
    if (GuiSequence* sequence = self.liveSequence())
        Body(*sequence, call);
}

// Not wrapped in onSequence, since it must answer for a dead handle as well.
void isValid(Q& self, const PVMCallBlock& call)
{
    call.setResultInt(self.isValid() ? 1 : 0);
}

void nullify(Q& self, const PVMCallBlock&)
{
    self.unbind();
}

// Takes the handle itself so that a dead one can answer -1; onSequence would set no result.
void getNext(Q& self, const PVMCallBlock& call)
{
    const GuiSequence* sequence = self.liveSequence();
    call.setResultInt(sequence ? sequence->getNext() : -1);
}

void setNext(GuiSequence& s, const PVMCallBlock& call)
{
    // Without a usable argument the sequence keeps its value.
    if (const int32_t* index = call.argInt(0))
        s.setNext(*index);
}

void getPosition(GuiSequence& s, const PVMCallBlock& call)
{
    call.setResultFloat(s.getPosition());
}

// One body serves the three float setters, with the setter as template parameter. The setter runs
// only when finiteFloatArgs accepts the argument; otherwise the 0 in the local value goes nowhere.
template <void (GuiSequence::*Set)(float)>
void setFloat(GuiSequence& s, const PVMCallBlock& call)
{
    float value = 0.0f;
    if (finiteFloatArgs(call, 0, 1, &value))
        (s.*Set)(value);
}

void setReverse(GuiSequence& s, const PVMCallBlock& call)
{
    if (const int32_t* on = call.argInt(0))
        s.setReverse(*on != 0);
}

void isReverse(GuiSequence& s, const PVMCallBlock& call)
{
    call.setResultInt(s.isReverse() ? 1 : 0);
}

void isComplete(GuiSequence& s, const PVMCallBlock& call)
{
    call.setResultInt(s.isComplete() ? 1 : 0);
}

void getTransitionTime(GuiSequence& s, const PVMCallBlock& call)
{
    call.setResultFloat(s.getTransitionTime());
}

void getLoopCounter(GuiSequence& s, const PVMCallBlock& call)
{
    call.setResultInt(s.getLoopCounter());
}

// The number goes into the field as given, negative ones included.
void setLoop(GuiSequence& s, const PVMCallBlock& call)
{
    if (const int32_t* limit = call.argInt(0))
        s.loopLimit = *limit;
}

void getName(GuiSequence& s, const PVMCallBlock& call)
{
    call.setResultText(s.getName());
}

void setName(GuiSequence& s, const PVMCallBlock& call)
{
    if (const char* name = call.argText(0))
        s.setName(name);
}

// Row i here must be the body of row i in kSequenceMethods. The assert below compares only the
// lengths, so two swapped bodies would still compile and run under each other's name.
constexpr WorldMethod<Q> kSequenceBodies[] = {
    isValid,
    nullify,
    getNext,
    onSequence<setNext>,
    onSequence<getPosition>,
    onSequence<setFloat<&GuiSequence::setPosition>>,
    onSequence<setReverse>,
    onSequence<isReverse>,
    onSequence<isComplete>,
    onSequence<setFloat<&GuiSequence::setSpeed>>,
    onSequence<setFloat<&GuiSequence::setTransitionTime>>,
    onSequence<getTransitionTime>,
    onSequence<getLoopCounter>,
    onSequence<setLoop>,
    onSequence<getName>,
    onSequence<setName>,
};
static_assert(std::size(kSequenceBodies) == std::size(kSequenceMethods));

// ---- "AnimSequencer" ------------------------------------------------------------

constexpr PMethodEntry kSequencerMethods[] = {
    {"isValid", method(L::kIsValid, kIntType)},
    {"getSequence", method(L::kGetSequence, &gTypeAnimSequenceInterface, kInt, kOne)},
    {"findSequence", method(L::kFindSequence, &gTypeAnimSequenceInterface, kText, kOne)},
    {"setSequence", method(L::kSetSequence, kNone, kIntInt, kTwo)},
    {"findSequenceIndex", method(L::kFindSequenceIndex, kIntType, kText, kOne)},
    {"getCurrentSequenceIndex", method(L::kGetCurrentSequenceIndex, kIntType)},
    {"getCurrentSequence", method(L::kGetCurrentSequence, &gTypeAnimSequenceInterface)},
    {"size", method(L::kSize, kIntType)},
};
static_assert(pvRowsRunInOrder(kSequencerMethods, L::kIsValid) &&
              std::size(kSequencerMethods) == L::kMethodEnd - L::kIsValid);

// Passes the handle along with the sequencer, because bodies that return a sequence need its actor
// for the new handle.
template <void (*Body)(L&, AnimSequencer&, const PVMCallBlock&)>
void onSequencer(L& self, const PVMCallBlock& call)
{
    if (AnimSequencer* sequencer = self.liveSequencer())
        Body(self, *sequencer, call);
}

void sequencerIsValid(L& self, const PVMCallBlock& call)
{
    call.setResultInt(self.isValid() ? 1 : 0);
}

// A sequence result bound to the item of that actor (unbound for none).
void setSequenceResult(const L& self, const PVMCallBlock& call, GuiSequence* sequence)
{
    // A null sequence binds the result to nothing, so a failed lookup hands the script an empty
    // handle instead of what the variable held before.
    if (auto* result = call.resultAs<AnimSequenceInterface>())
        result->bind(sequence ? self.liveActor() : nullptr, sequence);
}

void getSequence(L& self, AnimSequencer& list, const PVMCallBlock& call)
{
    // Index -1 is passed through like the others; the controller's update uses it to ask for the
    // sequence to play.
    if (const int32_t* index = call.argInt(0))
        setSequenceResult(self, call, list.getSequence(*index));
}

void findSequence(L& self, AnimSequencer& list, const PVMCallBlock& call)
{
    if (const char* name = call.argText(0))
        setSequenceResult(self, call, list.findSequence(name));
}

void setSequence(L&, AnimSequencer& list, const PVMCallBlock& call)
{
    // Both arguments are needed; with either one absent the current sequence stays.
    const int32_t* index = call.argInt(0);
    const int32_t* restart = call.argInt(1);
    if (index && restart)
        list.setSequence(*index, *restart != 0);
}

void findSequenceIndex(L&, AnimSequencer& list, const PVMCallBlock& call)
{
    if (const char* name = call.argText(0))
        call.setResultInt(list.findSequenceIndex(name));
}

void getCurrentSequenceIndex(L&, AnimSequencer& list, const PVMCallBlock& call)
{
    call.setResultInt(list.getCurrentSequenceIndex());
}

void getCurrentSequence(L& self, AnimSequencer& list, const PVMCallBlock& call)
{
    setSequenceResult(self, call, list.getCurrentSequence());
}

void size(L&, AnimSequencer& list, const PVMCallBlock& call)
{
    call.setResultInt(list.size());
}

// The first entry answers for dead handles itself; the others go through the liveness check. The
// order must match kSequencerMethods.
constexpr WorldMethod<L> kSequencerBodies[] = {
    sequencerIsValid,
    onSequencer<getSequence>,
    onSequencer<findSequence>,
    onSequencer<setSequence>,
    onSequencer<findSequenceIndex>,
    onSequencer<getCurrentSequenceIndex>,
    onSequencer<getCurrentSequence>,
    onSequencer<size>,
};
static_assert(std::size(kSequencerBodies) == std::size(kSequencerMethods));

} // namespace

// {table pointer, record pointer}: 8 bytes in 32-bit code.
constinit TypeAnimSequenceInterface gTypeAnimSequenceInterface{"AnimSequence", &gTypePVariable, kSequenceMethods, 8};
// constinit makes the compiler reject run-time initialisation, so the type object is ready before
// dynamic initialisers run.
constinit TypeAnimSequencerInterface gTypeAnimSequencerInterface{"AnimSequencer", &gTypePVariable,
                                                                 kSequencerMethods, 8};

// The cast turns away an empty reference and an object of another class. Serials start at 1, which
// leaves 0 free to mean any controller; another value must match, so a controller rebuilt at the
// same address is told apart.
AnimSequencer* actorSequencer(const WorldObjectRef& actor, uint32_t serial)
{
    auto* owner = dynamic_cast<WActor*>(actor.get());
    ActorAnimController* controller = owner ? owner->getAnimController() : nullptr;
    if (!controller || (serial != 0 && controller->serial() != serial))
        return nullptr;
    return &controller->sequencer();
}

// The serial of the actor's controller; 0 without one.
uint32_t controllerSerial(const WorldObjectRef& actor)
{
    auto* owner = dynamic_cast<WActor*>(actor.get());
    ActorAnimController* controller = owner ? owner->getAnimController() : nullptr;
    return controller ? controller->serial() : 0;
}

// ---- AnimSequenceInterface ------------------------------------------------------

ParserType* AnimSequenceInterface::getScriptType() const
{
    return &gTypeAnimSequenceInterface;
}

// A source of another type leaves this handle empty. The serial is copied, not read afresh: a
// stale source must give a stale copy.
void AnimSequenceInterface::copyFrom(const PVariable& other)
{
    const auto* source = dynamic_cast<const AnimSequenceInterface*>(&other);
    sequence_ = source ? source->sequence_ : nullptr;
    serial_ = source ? source->serial_ : 0;
    actor_ = source ? source->actor_ : WorldObjectRef{};
}

void AnimSequenceInterface::callMethod(int index, PVMContext& context)
{
    if (!runWorldMethod(*this, kSequenceBodies, kIsValid, index, context))
        PVariable::callMethod(index, context);
}

// The order matters: the serial is read from the actor just stored, and the sequence is looked up
// under that serial. A null sequence, or one that is not in this actor's list, leaves all three
// fields empty, so a handle is bound whole or not at all.
void AnimSequenceInterface::bind(WActor* actor, GuiSequence* sequence)
{
    actor_.set(sequence ? actor : nullptr);
    serial_ = controllerSerial(actor_);
    const AnimSequencer* sequencer = actorSequencer(actor_, serial_);
    sequence_ = sequencer && sequencer->getSequenceIndex(sequence) >= 0 ? sequence : nullptr;
    if (!sequence_) {
        actor_ = WorldObjectRef{};
        serial_ = 0;
    }
}

// The stored pointer may outlive its item, so it is given out only after being found in the
// current list. A replaced controller or a missing actor gives null.
GuiSequence* AnimSequenceInterface::liveSequence() const
{
    if (!sequence_)
        return nullptr;
    const AnimSequencer* sequencer = actorSequencer(actor_, serial_);
    return sequencer && sequencer->getSequenceIndex(sequence_) >= 0 ? sequence_ : nullptr;
}

// ---- AnimSequencerInterface -----------------------------------------------------

ParserType* AnimSequencerInterface::getScriptType() const
{
    return &gTypeAnimSequencerInterface;
}

void AnimSequencerInterface::copyFrom(const PVariable& other)
{
    const auto* source = dynamic_cast<const AnimSequencerInterface*>(&other);
    sequencer_ = source ? source->sequencer_ : nullptr;
    serial_ = source ? source->serial_ : 0;
    actor_ = source ? source->actor_ : WorldObjectRef{};
}

void AnimSequencerInterface::callMethod(int index, PVMContext& context)
{
    if (!runWorldMethod(*this, kSequencerBodies, kIsValid, index, context))
        PVariable::callMethod(index, context);
}

// Reads the serial first and then the sequencer under it. An actor without a controller leaves the
// handle empty.
void AnimSequencerInterface::bind(WActor* actor)
{
    actor_.set(actor);
    serial_ = controllerSerial(actor_);
    sequencer_ = actorSequencer(actor_, serial_);
    if (!sequencer_) {
        actor_ = WorldObjectRef{};
        serial_ = 0;
    }
}

AnimSequencer* AnimSequencerInterface::liveSequencer() const
{
    if (!sequencer_)
        return nullptr;
    // Compares addresses as well as the serial, so the sequencer is used only while the actor
    // still reaches the very one that was bound.
    return actorSequencer(actor_, serial_) == sequencer_ ? sequencer_ : nullptr;
}

WActor* AnimSequencerInterface::liveActor() const
{
    // The static cast holds because liveSequencer got its answer through a dynamic cast of the
    // same reference to WActor.
    return liveSequencer() ? static_cast<WActor*>(actor_.get()) : nullptr;
}
