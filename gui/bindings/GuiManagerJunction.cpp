#include "gui/bindings/GuiManagerJunction.h"

#include "gui/GuiManager.h"
#include "gui/bindings/GuiCoRoutineJunction.h"
#include "parser/PInt.h"

namespace {
ParserType* const kInstallArguments[] = {&gTypePString, &gTypePString, &gTypeGuiObjectJunction, &gTypePInt,
                                         &gTypeInvalid};
ParserType* const kString[] = {&gTypePString, &gTypeInvalid};
constexpr PMethodEntry kManagerMethods[] = {
    {"installCoRoutine",
     {GuiManagerJunction::kInstallCoRoutine, 0, &gTypeGuiCoRoutineJunction, kInstallArguments, nullptr}},
    {"findCoRoutine", {GuiManagerJunction::kFindCoRoutine, 0, &gTypeGuiCoRoutineJunction, kString, nullptr}},
};
static_assert(pvRowsRunInOrder(kManagerMethods, GuiManagerJunction::kInstallCoRoutine));

// The co-routine into the call's result (null empties it).
void setCoRoutineResult(const PVMCallBlock& call, GuiCoRoutine* coRoutine)
{
    if (auto* result = call.resultAs<GuiCoRoutineJunction>())
        result->setCoRoutine(coRoutine);
}
} // namespace

// One word in compiled code: the table pointer only.
constinit TypeGuiBinding<GuiManagerJunction, false, false> gTypeGuiManagerJunction{
    "GuiManager", &gTypePVariable, kManagerMethods, 4, "gGuiMgr"};
constinit TypeGuiBinding<GuiCursorJunction, false, false> gTypeGuiCursorJunction{"GuiCursor", &gTypePVariable, {},
                                                                                4, "gGuiCursor"};

ParserType* GuiManagerJunction::type() { return &gTypeGuiManagerJunction; }
ParserType* GuiCursorJunction::type() { return &gTypeGuiCursorJunction; }

void GuiManagerJunction::callMethod(int index, PVMContext& context)
{
    if (index != kInstallCoRoutine && index != kFindCoRoutine) {
        GuiTargetJunction::callMethod(index, context);
        return;
    }
    const PVMCallBlock call(context);
    GuiCoRoutine* found = nullptr;
    if (gGuiMgr && index == kInstallCoRoutine) {
        const int32_t* argument = call.argInt(3);
        found = gGuiMgr->installCoRoutine(call.argText(0), call.argText(1), guiObjectArgument(call.arg(2)),
                                          argument ? *argument : 0);
    } else if (gGuiMgr) {
        found = gGuiMgr->findCoRoutine(call.argText(0));
    }
    setCoRoutineResult(call, found);
    call.finish();
}
