// Script references: reference types made on demand in a symbol table when a module names
// them ("%s-ref" from the referenced type's name), and their values, which refer to an
// object they do not own. A reference offers the methods of its target with the same
// indices; the interpreter binds references with its bind instruction (bindReference).
#pragma once

#include "parser/PStringBuffer.h"
#include "parser/PVariable.h"
#include "parser/ParserType.h"

#include <cstdint>

// The value class of the abstract reference type: a plain PVariable that answers the
// member-access protocol.
class PUserRefSuper : public PVariable {
public:
    ParserType* getScriptType() const override;
};

// "UserRefSuper", the abstract type of all references.
class TypePUserRefSuper : public TypePVariable {
public:
    constexpr TypePUserRefSuper() = default;

    // The TypePVariable singleton.
    ParserType* getBaseType() const override;
    const char* getName() const override;
    int getInstanceSize() const override;
    PVariable* construct(void* memory) const override;
    int getCompiledSize() const override { return 4; }
};

extern TypePUserRefSuper gTypePUserRefSuper;

class PUserRefType final : public TypePUserRefSuper {
public:
    // Use pvMakeReferenceType, which enters the type in a table.
    explicit PUserRefType(ParserType* referencedType);

    // Deletes the type.
    void release() override;
    // The referenced type's.
    bool canCastTo(const ParserType* type) const override;
    // The gTypePUserRefSuper singleton.
    ParserType* getBaseType() const override;
    const char* getName() const override;
    int getInstanceSize() const override;
    // An unbound reference.
    PVariable* construct(void* memory) const override;
    // The referenced type's methods, with their indices.
    const PMethodDescriptor* findMethod(const char* name) const override;
    const PMethodDescriptor* findMethodByIndex(int index) const override;
    // True when the referenced type isA the type, can cast or convert to it, or when the
    // type is "varptr".
    bool canConvertTo(const ParserType* type, bool isExplicit) const override;
    bool isReferenceType() const override { return true; }
    // The referenced type's base type.
    ParserType* getValueBaseType() const override;
    // Two bound references compare their targets by the referenced type's compare; an
    // unbound reference orders below a bound one; two unbound ones are equal.
    int compare(const PVariable* left, const PVariable* right) const override;
    int getCompiledSize() const override { return 32; }

    ParserType* referencedType() const { return referencedType_; }
    // 1 + the nesting of the referenced type (see pvTypeNesting).
    int nesting() const { return nesting_; }

private:
    ParserType* referencedType_;
    int nesting_;
    PStringBuffer name_;
};

class PUserRefVariable final : public PUserRefSuper {
public:
    explicit PUserRefVariable(PUserRefType* type) : type_(type) {}

    ParserType* getScriptType() const override;
    // Takes the other reference's type and target: both then refer to the same object.
    void copyFrom(const PVariable& other) override;
    // Calls go to the target. Unbound, "isValid" (index 4) answers 0, a member accessor
    // pushes null in place of its member, and any other call only pops its call block.
    void callMethod(int index, PVMContext& context) override;
    void callMethodDirect(int index, PVMContext& context) override;
    // The target's castTo; null when unbound.
    PVariable* castTo(ParserType* type) override;
    // The destination receives the target (copied, cast or converted), or, for a reference
    // or "varptr" destination, refers or points to it.
    void convertTo(ParserType* type, PVariable& destination) override;
    // Binds to an object of the referenced type, to what it casts to, to the target of
    // another reference or to the object a "varptr" points at; anything else unbinds.
    void bindReference(PVariable* object) override;
    bool isTrue() const override { return false; }
    // "Ref: Unitialized" (so spelt) when unbound, else "Ref: " and the target's text.
    int toString(char* buffer, int size) override;
    // "%s (PUserRefVariable with base type %s.)\n", then the target's dump when bound.
    void dump(PVAdapter& adapter) override;

    PUserRefType* type() const { return type_; }
    PVariable* target() const { return target_; }
    // Refers to `target`; a target that refers back to this reference (through other
    // references) unbinds it instead, since every call would go round for ever.
    void setTarget(PVariable* target);

private:
    // This reference's target as seen through `type`: the target itself when the
    // referenced type isA `type`, its castTo when it can cast to it; else null.
    PVariable* targetAs(const ParserType* type) const;
    void callUnbound(int index, PVMContext& context);

    PUserRefType* type_;
    PVariable* target_ = nullptr;
};

// Finds or makes the reference type of `type` in the table and returns its type symbol,
// which carries flag 0x200. Null for nesting deeper than PUserArrayType::kMaxNesting or
// when the table refuses the type.
PTypeSymbol* pvMakeReferenceType(PSymbolTable* table, ParserType* type);
