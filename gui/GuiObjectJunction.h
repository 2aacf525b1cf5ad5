// "GuiObject": the script value that stands for a GuiObject. It keeps the node's handle
// (gui/GuiHandle.h), never owns the node or keeps it alive, and reads empty once the node
// is deleted, whoever deletes it; any number of junctions may hold the same node. Every
// junction of a GUI object class derives from this one and shares its identity: it
// converts to "string" as the node's name, to another GUI object junction by copying the
// handle (whatever the node's type code), and compares by the node's address.
//
// Dispatch: the codes 0x100 to 0x149 are GuiObject's own (gui/bindings/GuiObjectMethods.cpp);
// 0x100 to 0x102 act on the junction itself, the others on its live node, and do nothing on
// an empty junction. Other codes go to PVariable.
#pragma once

#include "gui/GuiHandle.h"
#include "parser/PBinding.h"

class GuiObject;
class PVMCallBlock;

class GuiObjectJunction : public PVariable {
public:
    // isValid (1 when it holds a node), nullify (empties it), isEqual (1 when both hold
    // the same node; two empty junctions are equal).
    enum Method { kIsValid = PMethodIndex::kBindingBase, kNullify, kIsEqual, kMethodEnd };
    // The end of GuiObject's own codes; its subclasses' start here.
    static constexpr int kOwnEnd = 0x14a;

    GuiObjectJunction() = default;
    explicit GuiObjectJunction(GuiObject* object) { setObject(object); }

    ParserType* getScriptType() const override;
    // Takes the other junction's node.
    void copyFrom(const PVariable& other) override;
    // To "string": the node's name, nothing for an empty junction; to another GUI object
    // junction: the node, whatever its type code.
    void convertTo(ParserType* type, PVariable& destination) override;
    bool isTrue() const override { return getObject() != nullptr; }
    void callMethod(int index, PVMContext& context) override;

    // Beyond PVariable's slots: the type code of the class the junction is made for.
    virtual int getObjectType() const { return 0; }

    // The node while it lives; null for an empty junction or a deleted node.
    GuiObject* getObject() const { return static_cast<GuiObject*>(gGuiHandles.resolve(handle_, GuiHandleKind::Node)); }
    void setObject(GuiObject* object);
    // The node when it is of the type code (its isType), else null.
    GuiObject* getObjectOfType(int code) const;

private:
    GuiHandle handle_;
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

// The reader and writer every GUI method table uses. The node a GUI-typed argument
// passes: a live junction's node; null for an empty, stale or foreign value.
GuiObject* guiObjectArgument(const PVariable* value);
// A GUI object result: the result slot, a junction of the declared type, takes the node
// (null empties it). False, nothing written, when the result is no GUI object junction.
bool setGuiObjectResult(const PVMCallBlock& call, GuiObject* object);
// A call of a code whose method is not built: popped, the result left as it was made.
void popUnbuiltCall(PVMContext& context);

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
