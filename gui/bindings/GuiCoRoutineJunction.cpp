/*
 * Lets scripts name, end, query and attach GUI co-routines through a handle. Most methods go
 * through alive(), which resolves the handle and clears it when the co-routine is gone or killed,
 * so a stale junction turns empty on such a call. convertTo and isValid look without clearing. Own
 * codes all end in finish(), whether or not there was a co-routine.
 */
#include "gui/bindings/GuiCoRoutineJunction.h"

#include "gui/GuiCoRoutine.h"
#include "parser/PInt.h"
#include "parser/PStringBuffer.h"

namespace {
ParserType* const kString[] = {&gTypePString, &gTypeInvalid};
ParserType* const kCoRoutine[] = {&gTypeGuiCoRoutineJunction, &gTypeInvalid};
constexpr PMethodEntry kMethods[] = {
    {"setName", {GuiCoRoutineJunction::kSetName, 0, &gTypeInvalid, kString, nullptr}},
    {"kill", {GuiCoRoutineJunction::kKill, 0, &gTypeInvalid, nullptr, nullptr}},
    {"isAlive", {GuiCoRoutineJunction::kIsAlive, 0, &gTypePInt, nullptr, nullptr}},
    {"setCleanupFunction", {GuiCoRoutineJunction::kSetCleanupFunction, 0, &gTypeInvalid, kString, nullptr}},
    {"isValid", {GuiCoRoutineJunction::kIsValid, 0, &gTypePInt, nullptr, nullptr}},
    {"attach", {GuiCoRoutineJunction::kAttach, 0, &gTypeInvalid, kCoRoutine, nullptr}},
    {"detach", {GuiCoRoutineJunction::kDetach, 0, &gTypeInvalid, nullptr, nullptr}},
};
static_assert(pvRowsRunInOrder(kMethods, GuiCoRoutineJunction::kSetName));
} // namespace

// Two words in compiled code: the table pointer and the co-routine's handle.
constinit TypeGuiBinding<GuiCoRoutineJunction, true, false> gTypeGuiCoRoutineJunction{"GuiCoRoutine",
                                                                                     &gTypePVariable, kMethods, 8};

ParserType* GuiCoRoutineJunction::getScriptType() const { return &gTypeGuiCoRoutineJunction; }

void GuiCoRoutineJunction::setCoRoutine(GuiCoRoutine* coRoutine)
{
    handle_ = coRoutine ? coRoutine->getHandle() : GuiHandle{};
}

GuiCoRoutine* GuiCoRoutineJunction::alive()
{
    GuiCoRoutine* const coRoutine = getCoRoutine();
    if (coRoutine && !coRoutine->isKilled())
        return coRoutine;
    // Clearing here is what makes isValid and isTrue turn false after a call that found the
    // co-routine gone or killed.
    handle_ = GuiHandle{};
    return nullptr;
}

void GuiCoRoutineJunction::copyFrom(const PVariable& other)
{
    // Only the handle is copied, so both junctions then refer to the same co-routine. A source of
    // another type leaves this one unchanged.
    if (&other != this && other.getScriptType() == &gTypeGuiCoRoutineJunction)
        handle_ = static_cast<const GuiCoRoutineJunction&>(other).handle_;
}

void GuiCoRoutineJunction::convertTo(ParserType* type, PVariable& destination)
{
    if (!guiObjectTypeConvertsTo(type))
        return;
    PStringBuffer* const text = destination.textValue();
    if (!text)
        return;
    const GuiCoRoutine* const coRoutine = getCoRoutine();
    // The killed test is repeated here instead of calling alive(), so that converting to text does
    // not empty the junction.
    text->assignText(coRoutine && !coRoutine->isKilled() ? coRoutine->getName() : "");
}

void GuiCoRoutineJunction::callMethod(int index, PVMContext& context)
{
    if (index < kSetName || index >= kMethodEnd) {
        PVariable::callMethod(index, context);
        return;
    }
    const PVMCallBlock call(context);
    switch (index) {
    case kSetName:
        if (GuiCoRoutine* coRoutine = alive()) {
            const char* name = call.argText(0);
            coRoutine->setName(name ? name : "");
        }
        break;
    case kKill:
        if (GuiCoRoutine* coRoutine = alive()) {
            coRoutine->kill();
            // Emptied before finish(), so anything finish() runs already finds this junction
            // empty; the local pointer carries the last call.
            handle_ = GuiHandle{};
            coRoutine->finish();
        }
        break;
    case kIsAlive:
        call.setResultInt(alive() ? 1 : 0);
        break;
    case kSetCleanupFunction:
        if (GuiCoRoutine* coRoutine = alive())
            coRoutine->setCleanupFunction(call.argText(0));
        break;
    case kIsValid:
        // Looks at the stored slot only. If a co-routine was killed through another junction,
        // isValid gives 1 here, isAlive then gives 0 and clears the handle, and the next isValid
        // gives 0.
        call.setResultInt(handle_.slot != 0 ? 1 : 0);
        break;
    case kAttach:
        if (GuiCoRoutine* coRoutine = alive()) {
            // A missing or foreign argument attaches to null. A parent that is killed but still
            // exists is passed on, because getCoRoutine does not test for that.
            auto* parent = dynamic_cast<GuiCoRoutineJunction*>(call.arg(0));
            coRoutine->attach(parent ? parent->getCoRoutine() : nullptr);
        }
        break;
    case kDetach:
        if (GuiCoRoutine* coRoutine = alive())
            coRoutine->detach();
        break;
    default:
        break;
    }
    call.finish();
}
