// The frame of the GUI junctions that are not GUI objects: a junction holding its target
// by pointer or by handle (or none, for the manager and the cursor) and the type that
// names it.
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

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

// One method of a GUI table: its name, its descriptor (the code first) and its body, so a
// method is one row. Body is the table's function type; its first parameters say what a
// body acts on (a live node, the manager).
template <class Body>
struct GuiMethodRow {
    const char* name;
    PMethodDescriptor descriptor;
    Body body;
};

// The name and descriptor half of the rows, for the type's findMethod.
template <class Body, size_t N>
constexpr std::array<PMethodEntry, N> guiMethodEntries(const GuiMethodRow<Body> (&rows)[N])
{
    std::array<PMethodEntry, N> entries{};
    for (size_t i = 0; i < N; ++i)
        entries[i] = PMethodEntry{rows[i].name, rows[i].descriptor};
    return entries;
}

// True when the rows' codes run from `first` in row order without gaps: compiled modules
// link against the codes.
template <class Body, size_t N>
constexpr bool guiRowsRunInOrder(const GuiMethodRow<Body> (&rows)[N], int32_t first)
{
    for (size_t i = 0; i < N; ++i) {
        if (rows[i].descriptor.index != first + static_cast<int32_t>(i))
            return false;
    }
    return true;
}

// The row of a code, or null when the code is not the table's.
template <class Body, size_t N>
const GuiMethodRow<Body>* guiMethodRow(const GuiMethodRow<Body> (&rows)[N], int index)
{
    const auto at = static_cast<uint32_t>(index - rows[0].descriptor.index);
    return at < N ? &rows[at] : nullptr;
}

// How a junction keeps its target. By pointer, for what outlives every script value (the
// manager, the cursor, the controller maps):
template <class Target>
class GuiPointerHold {
public:
    Target* get() const { return target_; }
    void set(Target* target) { target_ = target; }

private:
    Target* target_ = nullptr;
};

// By handle (gui/GuiHandle.h), for what can go while values hold it (sequences,
// sequencers): empty once the target is deleted, also when its address is reused.
template <class Target, GuiHandleKind Kind>
class GuiHandleHold {
public:
    Target* get() const { return static_cast<Target*>(gGuiHandles.resolve(handle_, Kind)); }
    void set(Target* target) { handle_ = guiHandleOf(target); }

private:
    GuiHandle handle_;
};

template <class Self, class Target, class Hold = GuiPointerHold<Target>>
class GuiTargetJunction : public PVariable {
public:
    GuiTargetJunction() = default;
    explicit GuiTargetJunction(Target* target) { hold_.set(target); }

    ParserType* getScriptType() const override { return Self::type(); }
    void copyFrom(const PVariable& other) override
    {
        const ParserType* type = other.getScriptType();
        if (&other != this && type && type->isA(Self::type()))
            hold_ = static_cast<const GuiTargetJunction&>(other).hold_;
    }
    bool isTrue() const override { return Self::kTrueWhenHeld && getTarget() != nullptr; }
    void callMethod(int index, PVMContext& context) override
    {
        if (index < Self::kFirstCode || index >= Self::kEndCode) {
            PVariable::callMethod(index, context);
            return;
        }
        const PVMCallBlock call(context);
        if (index == Self::kIsValid)
            call.setResultInt(getTarget() ? 1 : 0);
        else if (index == Self::kNullify)
            hold_.set(nullptr);
        call.finish();
    }

    Target* getTarget() const { return hold_.get(); }
    void setTarget(Target* target) { hold_.set(target); }

private:
    Hold hold_;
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
