/*
 * Lets scripts test a screen and load interfaces onto it through a handle that is resolved again
 * on each call. callMethod passes codes outside its range to PVariable; for the others it opens a
 * call block, sets a result where the code has a method, and finishes the block. guiScreenArgument
 * goes the other way, taking the screen out of a script value for native code.
 */
#include "gui/bindings/GuiScreenJunction.h"

#include "gui/GuiInterface.h"
#include "gui/GuiObjectJunction.h"
#include "gui/GuiScreen.h"
#include "gui/bindings/GuiObjectJunctions.h"
#include "parser/PInt.h"
#include "parser/PString.h"

namespace {
constexpr ParserType* const kText[] = {&gTypePString, &gTypeInvalid};
constexpr PMethodEntry kMethods[] = {
    {"isValid", {GuiScreenJunction::kIsValid, 0, &gTypePInt, nullptr, nullptr}},
    {"loadInterface", PMethodTable::method(GuiScreenJunction::kLoadInterface, &gTypeGuiInterfaceJunction, kText,
                                           PMethodTable::kOne)},
};
}

// Two words in compiled code: the table pointer and the screen's handle.
constinit TypeGuiBinding<GuiScreenJunction, false, true> gTypeGuiScreenJunction{"GuiScreen", &gTypePVariable,
                                                                               kMethods, 8};

ParserType* GuiScreenJunction::getScriptType() const { return &gTypeGuiScreenJunction; }

void GuiScreenJunction::setScreen(GuiScreen* screen)
{
    handle_ = screen ? screen->getHandle() : GuiHandle{};
}

void GuiScreenJunction::copyFrom(const PVariable& other)
{
    if (&other != this && other.getScriptType() == &gTypeGuiScreenJunction)
        handle_ = static_cast<const GuiScreenJunction&>(other).handle_;
}

void GuiScreenJunction::callMethod(int index, PVMContext& context)
{
    // Tested before the call block is built, so PVariable::callMethod receives the context as it
    // came in.
    if (index < kIsValid || index >= kEndCode) {
        PVariable::callMethod(index, context);
        return;
    }
    const PVMCallBlock call(context);
    // Resolved once, so the null test and the load work on the same pointer.
    GuiScreen* const screen = getScreen();
    if (index == kIsValid) {
        call.setResultInt(screen ? 1 : 0);
    } else if (index == kLoadInterface) {
        const char* const name = call.argText(0);
        // A dead screen or a missing name still sets a result, a null object, and
        // loadManagedInterface is not called.
        setGuiObjectResult(call, screen && name ? screen->loadManagedInterface(name) : nullptr);
    }
    call.finish();
}

GuiScreen* guiScreenArgument(const PVariable* value)
{
    // The exact type match guards the cast; a stale handle is left to getScreen, which then
    // returns null.
    if (!value || value->getScriptType() != &gTypeGuiScreenJunction)
        return nullptr;
    return static_cast<const GuiScreenJunction*>(value)->getScreen();
}
