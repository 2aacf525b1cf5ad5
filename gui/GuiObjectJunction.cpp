#include "gui/GuiObjectJunction.h"

#include "gui/GuiObject.h"
#include "parser/PString.h"
#include "parser/PStringBuffer.h"

#include <cstdint>
#include <cstring>

// Two words in compiled code: the table pointer and the node.
constinit TypeGuiObjectJunction gTypeGuiObjectJunction{"GuiObject", &gTypePVariable, {}, 8};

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
