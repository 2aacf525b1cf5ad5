// The frame of the GUI junctions that are not GUI objects: a junction holding a pointer to
// its target (or none, for the manager and the cursor) and the type that names it.
//
// Self gives kFirstCode and kEndCode (its own codes), kIsValid and kNullify (the codes of
// those two methods when it has them, else -1) and a static type(). Its own codes whose
// methods are not built pop their call with the result left; other codes go to
// PVariable.
#pragma once

#include "gui/GuiObjectJunction.h"
#include "parser/PBinding.h"
#include "parser/PString.h"
#include "parser/PVMCallBlock.h"

#include <cstring>

template <class Self, class Target>
class GuiTargetJunction : public PVariable {
public:
    GuiTargetJunction() = default;
    explicit GuiTargetJunction(Target* target) : target_(target) {}

    ParserType* getScriptType() const override { return Self::type(); }
    void copyFrom(const PVariable& other) override
    {
        const ParserType* type = other.getScriptType();
        if (&other != this && type && type->isA(Self::type()))
            target_ = static_cast<const GuiTargetJunction&>(other).target_;
    }
    bool isTrue() const override { return Self::kTrueWhenHeld && target_ != nullptr; }
    void callMethod(int index, PVMContext& context) override
    {
        if (index < Self::kFirstCode || index >= Self::kEndCode) {
            PVariable::callMethod(index, context);
            return;
        }
        const PVMCallBlock call(context);
        if (index == Self::kIsValid)
            call.setResultInt(target_ ? 1 : 0);
        else if (index == Self::kNullify)
            target_ = nullptr;
        call.finish();
    }

    Target* getTarget() const { return target_; }
    void setTarget(Target* target) { target_ = target; }

protected:
    Target* target_ = nullptr;
};

// The type of a GUI junction: converts to "string" when ToString, is a named or scalar
// type when Named.
template <class Junction, bool ToString, bool Named>
class TypeGuiBinding final : public TypePBinding<Junction> {
public:
    using TypePBinding<Junction>::TypePBinding;

    bool canConvertTo(const ParserType* type, bool) const override { return ToString && guiObjectTypeConvertsTo(type); }
    bool isNamedOrScalarType() const override { return Named; }
};
