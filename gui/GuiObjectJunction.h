// "GuiObject": the script value that stands for a GuiObject. It holds one pointer to
// the node and never owns it or keeps it alive; any number of junctions may hold the
// same node, and a junction whose node was deleted keeps the stale pointer. Every
// junction of a GUI object class derives from this one and shares its identity: it
// converts to "string" as the node's name, to another GUI object junction by copying
// the pointer, and compares by the node's address.
#pragma once

#include "parser/PBinding.h"

class GuiObject;

class GuiObjectJunction : public PVariable {
public:
    // The methods every GUI object junction has act on the junction itself: isValid (1
    // when it holds a node), nullify (empties it), isEqual (1 when both hold the same
    // node; two empty junctions are equal). The object methods follow from kMethodEnd.
    enum Method { kIsValid = PMethodIndex::kBindingBase, kNullify, kIsEqual, kMethodEnd };

    GuiObjectJunction() = default;
    explicit GuiObjectJunction(GuiObject* object) : target_(object) {}

    ParserType* getScriptType() const override;
    // Takes the other junction's node.
    void copyFrom(const PVariable& other) override;
    // To "string": the node's name, nothing for an empty junction; to another GUI object
    // junction: the node, whatever its type code.
    void convertTo(ParserType* type, PVariable& destination) override;
    bool isTrue() const override { return target_ != nullptr; }
    void callMethod(int index, PVMContext& context) override;

    // Beyond PVariable's slots: the type code of the class the junction is made for.
    virtual int getObjectType() const { return 0; }

    GuiObject* getObject() const { return target_; }
    void setObject(GuiObject* object) { target_ = object; }

private:
    GuiObject* target_ = nullptr;
};

// The type of every GUI object junction: converts to "string" only and orders two
// junctions by their nodes' addresses, so equality is identity.
template <class Junction>
class TypeGuiObjectBinding : public TypePBinding<Junction> {
public:
    using TypePBinding<Junction>::TypePBinding;

    bool canConvertTo(const ParserType* type, bool isExplicit) const override;
    bool isNamedOrScalarType() const override { return true; }
    int compare(const PVariable* left, const PVariable* right) const override;
};

// Whether the value is a junction of the GUI object family.
bool isGuiObjectJunction(const PVariable& value);
bool guiObjectTypeConvertsTo(const ParserType* type);
int compareGuiObjectJunctions(const PVariable* left, const PVariable* right);

template <class Junction>
bool TypeGuiObjectBinding<Junction>::canConvertTo(const ParserType* type, bool) const
{
    return guiObjectTypeConvertsTo(type);
}

template <class Junction>
int TypeGuiObjectBinding<Junction>::compare(const PVariable* left, const PVariable* right) const
{
    return compareGuiObjectJunctions(left, right);
}

class TypeGuiObjectJunction final : public TypeGuiObjectBinding<GuiObjectJunction> {
public:
    using TypeGuiObjectBinding::TypeGuiObjectBinding;
};

extern TypeGuiObjectJunction gTypeGuiObjectJunction;
