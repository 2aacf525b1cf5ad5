/*
 * Gives scripts the focus, float and event calls of an interface node. callMethod first sends
 * codes outside its range to GuiObjectJunction, then asks target() for the node and enters the
 * switch only when there is one. Once the call block exists, each path ends in finish().
 */
#include "gui/GuiEvent.h"
#include "gui/GuiInterface.h"
#include "gui/bindings/GuiObjectJunctions.h"
#include "parser/PFloat.h"
#include "parser/PInt.h"

namespace {
ParserType* const kIntObject[] = {&gTypePInt, &gTypeGuiObjectJunction, &gTypeInvalid};
ParserType* const kInt[] = {&gTypePInt, &gTypeInvalid};
ParserType* const kIntFloat[] = {&gTypePInt, &gTypePFloat, &gTypeInvalid};
ParserType* const kEvent[] = {&gTypeGuiEvent, &gTypeInvalid};
constexpr PMethodEntry kMethods[] = {
    {"setFocus", {GuiInterfaceJunction::kSetFocus, 0, &gTypeInvalid, kIntObject, nullptr}},
    {"getFocus", {GuiInterfaceJunction::kGetFocus, 0, &gTypeGuiObjectJunction, kInt, nullptr}},
    {"setFloat", {GuiInterfaceJunction::kSetFloat, 0, &gTypeInvalid, kIntFloat, nullptr}},
    {"getFloat", {GuiInterfaceJunction::kGetFloat, 0, &gTypePFloat, kInt, nullptr}},
    {"processEvent", {GuiInterfaceJunction::kProcessEvent, 0, &gTypeInvalid, kEvent, nullptr}},
};
static_assert(pvRowsRunInOrder(kMethods, GuiInterfaceJunction::kSetFocus));
// callMethod tests against kEndCode, so this ties the accepted range to the end of the type's own
// methods; neither can move alone.
static_assert(GuiInterfaceJunction::kOwnMethodEnd == GuiInterfaceJunction::kEndCode);

int intArgument(const PVMCallBlock& call, int i)
{
    const int32_t* const value = call.argInt(i);
    return value ? *value : 0;
}
} // namespace

// Two words in compiled code: the table pointer and the node's handle.
constinit TypeGuiObjectFamily<GuiInterfaceJunction> gTypeGuiInterfaceJunction{"GuiInterface", &gTypeGuiObjectJunction,
                                                                              kMethods, 8};

ParserType* GuiInterfaceJunction::type() { return &gTypeGuiInterfaceJunction; }

void GuiInterfaceJunction::callMethod(int index, PVMContext& context)
{
    if (index < kFirstCode || index >= kEndCode) {
        GuiObjectJunction::callMethod(index, context);
        return;
    }
    const PVMCallBlock call(context);
    // The cast makes no check of its own, so the junction must hold interface nodes only.
    auto* const ui = static_cast<GuiInterface*>(target());
    if (!ui) {
        // The call still has to leave the stack; getFocus and getFloat then leave their result as
        // it was.
        call.finish();
        return;
    }
    switch (index) {
    case kSetFocus:
        ui->setFocus(intArgument(call, 0), guiObjectArgument(call.arg(1)), true);
        break;
    case kGetFocus:
        setGuiObjectResult(call, ui->getFocus(intArgument(call, 0)));
        break;
    case kSetFloat:
        // A missing value skips the call, whereas a missing slot number is read as slot 0.
        if (const float* value = call.argFloat(1))
            ui->setFloat(intArgument(call, 0), *value);
        break;
    case kGetFloat: {
        const int slot = intArgument(call, 0);
        // Slots run from 0 to kFloatSlots - 1. For others the result is left alone, not set to
        // 0.0.
        if (slot >= 0 && slot < GuiInterface::kFloatSlots)
            call.setResultFloat(ui->getFloat(slot));
        break;
    }
    case kProcessEvent:
        // An argument that is not a GuiEvent is ignored, since there is no empty event to stand in
        // for it here.
        if (auto* event = call.argAs<GuiEvent>(0))
            ui->processEvent(*event);
        break;
    default:
        break;
    }
    call.finish();
}
