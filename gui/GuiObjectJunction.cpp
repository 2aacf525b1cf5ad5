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

void GuiObjectJunction::copyFrom(const PVariable& other)
{
    if (&other != this && isGuiObjectJunction(other))
        target_ = static_cast<const GuiObjectJunction&>(other).target_;
}

void GuiObjectJunction::callMethod(int index, PVMContext& context)
{
    if (index < kIsValid || index >= kMethodEnd) {
        PVariable::callMethod(index, context);
        return;
    }
    const PVMCallBlock call(context);
    switch (index) {
    case kIsValid:
        call.setResultInt(target_ ? 1 : 0);
        break;
    case kNullify:
        target_ = nullptr;
        break;
    case kIsEqual: {
        const PVariable* other = call.arg(0);
        const GuiObject* otherTarget =
            other && isGuiObjectJunction(*other) ? static_cast<const GuiObjectJunction*>(other)->target_ : nullptr;
        call.setResultInt(otherTarget == target_ ? 1 : 0);
        break;
    }
    default:
        break;
    }
    call.finish();
}

void GuiObjectJunction::convertTo(ParserType* type, PVariable& destination)
{
    if (type == &gTypePString) {
        PStringBuffer* text = destination.textValue();
        if (text && target_)
            text->assignText(target_->getName() ? target_->getName() : "");
        return;
    }
    if (isGuiObjectJunction(destination))
        static_cast<GuiObjectJunction&>(destination).target_ = target_;
}

bool guiObjectTypeConvertsTo(const ParserType* type)
{
    return type == &gTypePString || (type && type->getName() && std::strcmp(type->getName(), "string") == 0);
}

int compareGuiObjectJunctions(const PVariable* left, const PVariable* right)
{
    auto address = [](const PVariable* value) -> uintptr_t {
        if (!value || !isGuiObjectJunction(*value))
            return 0;
        return reinterpret_cast<uintptr_t>(static_cast<const GuiObjectJunction*>(value)->getObject());
    };
    const uintptr_t a = address(left), b = address(right);
    return a < b ? -1 : (a > b ? 1 : 0);
}
