/*
 * Forwards script calls to the one ControllerStatus object. The method table gives each name its
 * code and types, and callMethod switches on the same codes, reads the integer argument from the
 * call block and passes it to gControllerStatus. The junction has no state, so instances are
 * interchangeable.
 */
#include "gui/bindings/ControllerStatusJunction.h"

#include "gui/ControllerStatus.h"
#include "parser/PInt.h"
#include "parser/PSymbolTable.h"
#include "parser/PVMCallBlock.h"

namespace {

using namespace PMethodTable;

constexpr ParserType* const kInt[] = {&gTypePInt, &gTypeInvalid};

using J = ControllerStatusJunction;
constexpr PMethodEntry kMethods[] = {
    {"setMode", method(J::kSetMode, &gTypeInvalid, kInt, kOne)},
    {"setMaxAppControllers", method(J::kSetMaxAppControllers, &gTypeInvalid, kInt, kOne)},
    {"getRequiredPortsMask", method(J::kGetRequiredPortsMask, &gTypePInt)},
    {"addRequiredPort", method(J::kAddRequiredPort, &gTypeInvalid, kInt, kOne)},
    {"subtractRequiredPort", method(J::kSubtractRequiredPort, &gTypeInvalid, kInt, kOne)},
    {"clearRequiredPorts", method(J::kClearRequiredPorts, &gTypeInvalid)},
};
// Order and count must both match the enum: a new method needs a row here and an enumerator at the
// same position, or the build stops.
static_assert(pvRowsRunInOrder(kMethods, J::kSetMode) && std::size(kMethods) == J::kMethodEnd - J::kSetMode);

int32_t intArg(const PVMCallBlock& call)
{
    const int32_t* value = call.argInt(0);
    // An argument that cannot be read counts as 0, so setMode still runs, with mode 0.
    return value ? *value : 0;
}

} // namespace

// The table pointer only, in compiled code.
constinit TypeControllerStatusJunction gTypeControllerStatusJunction{"ControllerStatus", &gTypePVariable, kMethods,
                                                                     4, "gControllerStatus"};

ParserType* ControllerStatusJunction::getScriptType() const
{
    return &gTypeControllerStatusJunction;
}

void ControllerStatusJunction::callMethod(int index, PVMContext& context)
{
    // Codes outside the range get the context as it is; the call block is made only after this
    // test, so the base class handles the whole call.
    if (index < kSetMode || index >= kMethodEnd) {
        PVariable::callMethod(index, context);
        return;
    }
    const PVMCallBlock call(context);
    ControllerStatus* const status = gControllerStatus;
    switch (index) {
    case kSetMode:
        if (status)
            status->setMode(intArg(call));
        break;
    case kSetMaxAppControllers:
        if (status)
            status->setMaxAppControllers(intArg(call));
        break;
    case kGetRequiredPortsMask:
        // Without a status object the result is still written, as an empty mask.
        call.setResultInt(status ? int32_t(status->getRequiredPortsMask()) : 0);
        break;
    case kAddRequiredPort:
        if (status)
            status->addRequiredPort(intArg(call));
        break;
    case kSubtractRequiredPort:
        if (status)
            status->subtractRequiredPort(intArg(call));
        break;
    case kClearRequiredPorts:
        if (status)
            status->clearRequiredPorts();
        break;
    default:
        break;
    }
    // Own codes all arrive here, also when there was no object to act on, so the call always
    // leaves the stack.
    call.finish();
}

void addControllerStatusType(PSymbolTable& table)
{
    table.addType(&gTypeControllerStatusJunction);
}
