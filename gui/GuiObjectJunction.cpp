#include "gui/GuiObjectJunction.h"

#include "gui/GuiObject.h"
#include "parser/PInt.h"
#include "parser/PString.h"
#include "parser/PStringBuffer.h"
#include "parser/PVMCallBlock.h"

#include <cstdint>
#include <cstring>

namespace {
ParserType* const kObjectArgument[] = {&gTypeGuiObjectJunction, &gTypeInvalid};

constexpr PMethodEntry kMethods[] = {
    {"isValid", {GuiObjectJunction::kIsValid, 0, &gTypePInt, nullptr, nullptr}},
    {"nullify", {GuiObjectJunction::kNullify, 0, &gTypeInvalid, nullptr, nullptr}},
    {"isEqual", {GuiObjectJunction::kIsEqual, 0, &gTypePInt, kObjectArgument, nullptr}},
};
}

// Two words in compiled code: the table pointer and the node.
constinit TypeGuiObjectJunction gTypeGuiObjectJunction{"GuiObject", &gTypePVariable, kMethods, 8};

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
    if (&other != this && isGuiObjectJunction(other))
        handle_ = static_cast<const GuiObjectJunction&>(other).handle_;
}

void GuiObjectJunction::callMethod(int index, PVMContext& context)
{
    if (index < kIsValid || index >= kOwnEnd) {
        PVariable::callMethod(index, context);
        return;
    }
    const PVMCallBlock call(context);
    switch (index) {
    case kIsValid:
        call.setResultInt(getObject() ? 1 : 0);
        break;
    case kNullify:
        handle_ = GuiHandle{};
        break;
    case kIsEqual:
        call.setResultInt(guiObjectArgument(call.arg(0)) == getObject() ? 1 : 0);
        break;
    default:
        break;
    }
    call.finish();
}

void GuiObjectJunction::convertTo(ParserType* type, PVariable& destination)
{
    if (type == &gTypePString) {
        PStringBuffer* text = destination.textValue();
        const GuiObject* const object = getObject();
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
