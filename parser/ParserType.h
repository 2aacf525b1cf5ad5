// Script type objects. One static singleton exists per built-in and native type (constant
// initialised, so usable from any static initialiser); types declared in scripts are heap
// objects released through their type symbol.
#pragma once

#include "Framework/VirtualBase.h"
#include "parser/PVAllocator.h"

#include <cstdint>

class PVariable;
class PSymbolTable;
class PTypeSymbol;
struct PMethodDescriptor;

class ParserType : public VirtualBase, public PVAllocated {
public:
    constexpr ParserType() = default;
    ParserType(const ParserType&) = delete;
    ParserType& operator=(const ParserType&) = delete;

    // The virtual operations, in slot order. The bodies here are the defaults that
    // TypePVariable and TypeInvalid share.

    // 0.
    ~ParserType() override = default;
    // 1. Releases a type made at run time; static singletons ignore it.
    virtual void release();
    // 2. Walks from this type through getBaseType and is true as soon as a type in the
    // chain is the asked type object; when the chain ends, answers isAByName with the asked
    // type's name (so a same-named type object outside the chain also matches).
    virtual bool isA(const ParserType* type) const;
    // 3. True when getName equals the name exactly, else the base type's answer.
    virtual bool isAByName(const char* name) const;
    // 4. Whether castTo can produce the type: isA.
    virtual bool canCastTo(const ParserType* type) const;
    // 5. The base type, or null.
    virtual ParserType* getBaseType() const;
    // 6. The script name of the type.
    virtual const char* getName() const = 0;
    // 7. Name of the script global that holds the type's single instance, or null. The
    // symbol table makes the global only when this pointer differs from the base type's.
    virtual const char* getGlobalName() const;
    // 8. Bytes an instance occupies natively, table pointer included.
    virtual int getInstanceSize() const = 0;
    // 9. Builds an instance in caller memory (getInstanceSize bytes at kPVariableAlign) and
    // returns it; null memory gives null. The caller destroys it with ~PVariable.
    virtual PVariable* construct(void* memory) const = 0;
    // 10. The descriptor of the method of that name (exact, case-sensitive), or null.
    virtual const PMethodDescriptor* findMethod(const char* name) const;
    // 11. Whether convertTo can produce the type; some conversions only when explicit.
    virtual bool canConvertTo(const ParserType* type, bool isExplicit) const;
    // 12. True only for reference types.
    virtual bool isReferenceType() const;
    // 13. A per-type constant flag.
    virtual bool isNamedOrScalarType() const;
    // 14. Whether applyOperator handles the operator code.
    virtual bool supportsOperator(int code) const;
    // 15. Element type of an array type; gTypeInvalid otherwise.
    virtual ParserType* getElementType() const;
    // 16. Finds or makes the reference type ("%s-ref") of `type` (this type when null) in the
    // table and returns its type symbol (pvMakeReferenceType); the linker's entry point for
    // reference types.
    virtual PTypeSymbol* makeReferenceType(PSymbolTable* table, ParserType* type);
    // 17. Finds or makes the array type ("%s[]%i") of `size` elements of `type` (this type
    // when null; a negative size counts as 0, 0 is growable) and returns its type symbol
    // (pvMakeArrayType); the linker's entry point for array types.
    virtual PTypeSymbol* makeArrayType(PSymbolTable* table, int size, ParserType* type);
    // 18. getBaseType; reference types answer for the referenced type.
    virtual ParserType* getValueBaseType() const;
    // 19. Applies an operator code; `zero` is always 0. A code the type does not handle
    // leaves left, right and result untouched.
    virtual void applyOperator(int code, PVariable* left, PVariable* right, int zero, PVariable* result) const;
    // 20. Ordering of two values of this type: negative, 0 or positive. The default
    // compares the bytes after the table pointer in memory order, as unsigned bytes.
    virtual int compare(const PVariable* left, const PVariable* right) const;
    // 21. Weighted blend of `count` values into result. The default copies the value of the
    // greatest weight (strictly greater than -1.0; ties keep the earlier one); when no
    // weight exceeds -1.0 the result is left untouched.
    virtual void blend(int count, PVariable* const* weights, PVariable* const* values, PVariable* result) const;

    // Beyond the slots.

    // Bytes an instance occupies in code compiled for 32-bit (table pointer included): the
    // module linker lays out frames and constants from it.
    virtual int getCompiledSize() const = 0;
    // The descriptor whose method index is `index`, or null: the per-type map from index to
    // descriptor through which getIntVar, getFloatVar and getStringVar find accessors. Each
    // type answers for its own methods and then asks its base type, as findMethod does.
    virtual const PMethodDescriptor* findMethodByIndex(int index) const;
};

// The type object of PVariable, "variable": the default of every binding type class. It
// offers the member-access protocol ("bindVar", "getIntVar", "getFloatVar",
// "getStringVar", "isValid", indices 0 to 4).
class TypePVariable : public ParserType {
public:
    constexpr TypePVariable() = default;

    const char* getName() const override;
    int getInstanceSize() const override;
    PVariable* construct(void* memory) const override;
    const PMethodDescriptor* findMethod(const char* name) const override;
    int getCompiledSize() const override;
    const PMethodDescriptor* findMethodByIndex(int index) const override;
};

// "void": ends argument-type lists and stands for "no result" in descriptors; entered in
// every symbol table as the type symbol "void". Its other slots answer null, 0 or false.
class TypeInvalid : public ParserType {
public:
    constexpr TypeInvalid() = default;

    const char* getName() const override;
    int getInstanceSize() const override;
    PVariable* construct(void* memory) const override;
    int getCompiledSize() const override;
};

extern TypePVariable gTypePVariable;
extern TypeInvalid gTypeInvalid;
// The argument-list entry that opens a variadic tail (see PMethodDescriptor). It is a
// "void" of its own, so code that takes it for a type sees "Invalid Type" and stops.
extern TypeInvalid gPVariadicMarker;
inline constexpr ParserType* kPVariadicArgs = &gPVariadicMarker;
