/*
 * Ties script values to GUI nodes through handles instead of pointers. Nodes go in through
 * setObject, copyFrom and convertTo, which store a handle; reads resolve that handle on each use,
 * so no pointer is cached between calls. isGuiObjectJunction is the gate before each downcast
 * here, which lets the free functions accept null or foreign values.
 */
#include "gui/GuiObjectJunction.h"

#include "gui/GuiObject.h"
#include "parser/PInt.h"
#include "parser/PString.h"
#include "parser/PStringBuffer.h"
#include "parser/PVMCallBlock.h"

#include <cstdint>
#include <cstring>

ParserType* GuiObjectJunction::getScriptType() const { return &gTypeGuiObjectJunction; }

bool isGuiObjectJunction(const PVariable& value)
{
    const ParserType* type = value.getScriptType();
    return type && type->isA(&gTypeGuiObjectJunction);
}

void GuiObjectJunction::setObject(GuiObject* object)
{
    handle_ = object ? object->getHandle() : GuiHandle{};
}

GuiObject* GuiObjectJunction::getObjectOfType(int code) const
{
    GuiObject* const object = getObject();
    return object && object->isType(code) ? object : nullptr;
}

void GuiObjectJunction::copyFrom(const PVariable& other)
{
    // The handle is copied unresolved, so a stale one stays stale in the copy. A foreign value
    // leaves this junction as it was rather than emptying it.
    if (&other != this && isGuiObjectJunction(other))
        handle_ = static_cast<const GuiObjectJunction&>(other).handle_;
}

void GuiObjectJunction::convertTo(ParserType* type, PVariable& destination)
{
    if (type == &gTypePString) {
        PStringBuffer* text = destination.textValue();
        const GuiObject* const object = getObject();
        // An empty junction leaves the destination text untouched, while a live node without a
        // name writes "".
        if (text && object)
            text->assignText(object->getName() ? object->getName() : "");
        return;
    }
    if (isGuiObjectJunction(destination))
        static_cast<GuiObjectJunction&>(destination).handle_ = handle_;
}

bool guiObjectTypeConvertsTo(const ParserType* type)
{
    return type == &gTypePString || (type && type->getName() && std::strcmp(type->getName(), "string") == 0);
}

int compareGuiObjectJunctions(const PVariable* left, const PVariable* right)
{
    // Null, foreign and empty values all become address 0, so they compare equal and sort before
    // any live node. Integers are compared because < on unrelated pointers has no specified order.
    const auto a = reinterpret_cast<uintptr_t>(guiObjectArgument(left));
    const auto b = reinterpret_cast<uintptr_t>(guiObjectArgument(right));
    return a < b ? -1 : (a > b ? 1 : 0);
}

GuiObject* guiObjectArgument(const PVariable* value)
{
    if (!value || !isGuiObjectJunction(*value))
        return nullptr;
    return static_cast<const GuiObjectJunction*>(value)->getObject();
}

bool setGuiObjectResult(const PVMCallBlock& call, GuiObject* object)
{
    PVariable* const result = call.result();
    if (!result || !isGuiObjectJunction(*result))
        return false;
    static_cast<GuiObjectJunction*>(result)->setObject(object);
    return true;
}

void popUnbuiltCall(PVMContext& context)
{
    const PVMCallBlock call(context);
    call.finish();
}
