// "varptr": the object pointer of the language. Bindings return script-visible objects in
// it, and scripts reach the members of the object it points at through the member-access
// protocol. The object is not owned: whoever hands it out keeps it alive while scripts
// may hold the pointer.
#pragma once

#include "parser/PVariable.h"
#include "parser/ParserType.h"

#include <cstdint>

class PVariablePointer final : public PVariable {
public:
    // Method indices: the member-access protocol applied to the target, then "isEqual".
    enum Method : int32_t { kBindVar = 0, kGetIntVar, kGetFloatVar, kGetStringVar, kIsValid, kIsEqual };

    explicit PVariablePointer(PVariable* target = nullptr) : target_(target) {}

    ParserType* getScriptType() const override;
    // Copies the pointer of another "varptr".
    void copyFrom(const PVariable& other) override;
    // "bindVar" and the three member reads run on the target; without a target they do
    // nothing. "isValid" answers whether the pointer is non-null (the target is not asked),
    // "isEqual" whether another varptr points at the same object. Every call pops its call
    // block.
    void callMethod(int index, PVMContext& context) override;
    // To "int": the target's object id (see objectId), since a pointer does not fit.
    void convertTo(ParserType* type, PVariable& destination) override;
    bool isTrue() const override { return target_ != nullptr; }
    // "0x%lx" with the pointer.
    int toString(char* buffer, int size) override;

    PVariable* target() const { return target_; }
    void setTarget(PVariable* target) { target_ = target; }

    // A stable 32-bit id of an object: 0 for null; otherwise the same id every time for
    // the same address, and different ids for different addresses.
    static uint32_t objectId(const PVariable* object);

private:
    PVariable* target_;
};

class TypePVariablePointer final : public TypePVariable {
public:
    constexpr TypePVariablePointer() = default;

    // The TypePVariable singleton.
    ParserType* getBaseType() const override;
    const char* getName() const override;
    int getInstanceSize() const override;
    PVariable* construct(void* memory) const override;
    const PMethodDescriptor* findMethod(const char* name) const override;
    const PMethodDescriptor* findMethodByIndex(int index) const override;
    // "int", explicit or not.
    bool canConvertTo(const ParserType* type, bool isExplicit) const override;
    bool isNamedOrScalarType() const override { return true; }
    // The pointers by signed value: -1, 0 or 1.
    int compare(const PVariable* left, const PVariable* right) const override;
    int getCompiledSize() const override { return 8; }
};

extern TypePVariablePointer gTypePVariablePointer;
