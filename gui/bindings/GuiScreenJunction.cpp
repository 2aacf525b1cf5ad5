#include "gui/bindings/GuiScreenJunction.h"

#include "gui/GuiScreen.h"
#include "parser/PInt.h"

namespace {
constexpr PMethodEntry kMethods[] = {
    {"isValid", {GuiScreenJunction::kIsValid, 0, &gTypePInt, nullptr, nullptr}},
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
    if (index < kIsValid || index >= kEndCode) {
        PVariable::callMethod(index, context);
        return;
    }
    const PVMCallBlock call(context);
    if (index == kIsValid)
        call.setResultInt(getScreen() ? 1 : 0);
    call.finish();
}

GuiScreen* guiScreenArgument(const PVariable* value)
{
    if (!value || value->getScriptType() != &gTypeGuiScreenJunction)
        return nullptr;
    return static_cast<const GuiScreenJunction*>(value)->getScreen();
}
