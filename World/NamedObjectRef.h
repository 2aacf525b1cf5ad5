// References to named world objects that survive the object's death: a NamedObjectRef
// keeps the object's pointer and id (with the pool build they belong to) together with its
// name, and whenever the pointer is stale it looks the name up again in the world's name table, so it reaches a new object
// of the same name. Their script types ("%s-ref" from the target type's name) derive from
// the abstract "WorldRefSuper"; one exists per target type in a symbol table.
//
// Main thread only.
#pragma once

#include "Framework/String.h"
#include "World/TypedObject.h"
#include "parser/PVariable.h"
#include "parser/ParserType.h"

#include <cstdint>

class NamedObject;
class PSymbolTable;
class PTypeSymbol;

// The value class of the abstract type: a bare value with no fields.
class NamedObjectRefSuper : public PVariable {
public:
    ParserType* getScriptType() const override;
};

// "WorldRefSuper", the abstract base of every named-object reference type.
class TypeNamedObjectRefSuper : public TypePVariable {
public:
    constexpr TypeNamedObjectRefSuper() = default;

    // The TypePVariable singleton.
    ParserType* getBaseType() const override;
    const char* getName() const override;
    int getInstanceSize() const override;
    PVariable* construct(void* memory) const override;
    int getCompiledSize() const override { return 4; }
};

extern TypeNamedObjectRefSuper gTypeNamedObjectRefSuper;

class NamedObjectRefType final : public TypeNamedObjectRefSuper {
public:
    // Use getNamedObjectRefType, which enters the type in a table.
    explicit NamedObjectRefType(ParserType* target);

    // Deletes the type.
    void release() override;
    // The target type's.
    bool canCastTo(const ParserType* type) const override;
    // The "WorldRefSuper" singleton.
    ParserType* getBaseType() const override;
    const char* getName() const override { return name_.c_str(); }
    const char* getGlobalName() const override { return nullptr; }
    int getInstanceSize() const override;
    // A reference with no name, no object, id 0 and no value.
    PVariable* construct(void* memory) const override;
    // The target's methods, with their indices.
    const PMethodDescriptor* findMethod(const char* name) const override;
    const PMethodDescriptor* findMethodByIndex(int index) const override;
    // True when the target type is the type, casts or converts to it; for a user reference
    // type, when the target is or casts to its referenced type; else for "varptr".
    bool canConvertTo(const ParserType* type, bool isExplicit) const override;
    bool isReferenceType() const override { return true; }
    bool isNamedOrScalarType() const override { return true; }
    bool supportsOperator(int) const override { return false; }
    // The target type's base type.
    ParserType* getValueBaseType() const override;
    // Two resolving references compare their values by the target type's compare; one
    // that does not resolve orders below one that does; two that do not are equal.
    int compare(const PVariable* left, const PVariable* right) const override;
    int getCompiledSize() const override { return 24; }

    ParserType* target() const { return target_; }

private:
    ParserType* target_;
    // Never cut: two long target names must not share one reference type.
    String name_;
};

class NamedObjectRef final : public PVariable {
public:
    explicit NamedObjectRef(NamedObjectRefType* type) : type_(type) {}

    ParserType* getScriptType() const override;
    // From a reference of the same type: name (its own copy), object, id and value. From
    // one of another target type it binds as bindReference does; from anything else, or
    // from itself, nothing changes.
    void copyFrom(const PVariable& other) override;
    bool isValid() const override { return resolve(); }
    // Calls go to the resolved value. Otherwise nothing is called and the call block is
    // popped ("isValid", index 4, answers 0 first in callMethod); an accessor pushes null
    // in place of its member.
    void callMethod(int index, PVMContext& context) override;
    void callMethodDirect(int index, PVMContext& context) override;
    // The object's script instance cast to the type; null when the reference does not
    // resolve.
    PVariable* castTo(ParserType* type) override;
    void convertTo(ParserType* type, PVariable& destination) override;
    // Refers to what the source refers to: a "NamedObject" value, another reference, or
    // the value a "varptr" points at; anything else clears the reference.
    void bindReference(PVariable* source) override;
    bool isTrue() const override { return resolve(); }
    PVariable* getElement(int) override { return nullptr; }
    // "Invalid ref to %s." or "Ref %s object \"%s\", id %x at %p.".
    int toString(char* buffer, int size) override;
    // A string entry sets the name; the object is found on first use.
    void setFromProperty(const PropertyEntry* entry, PVMContext& context) override;

    // Pointer, current id and name of the object (null clears the reference); the value
    // is found on first use.
    void setObject(NamedObject* object);
    // Refers to the object of that name (null: none), found on first use.
    void setName(const char* name);
    // Whether the reference reaches an object whose script instance fits the target type:
    // the stored object while it carries the stored id, else the object of the name in
    // the world's name table. Stale fields are cleared on the way.
    bool resolve() const;

    NamedObjectRefType* type() const { return type_; }
    // Null when the reference has no name.
    const char* name() const { return name_.empty() ? nullptr : name_.c_str(); }
    NamedObject* object() const;
    uint32_t id() const { return object_.id; }
    // The resolved script value (found by resolve), or null.
    PVariable* value() const { return value_; }

private:
    // Fills value from the object's script instance: the instance itself when its type is
    // or derives from the target, else its cast; false when neither fits.
    bool takeValueOf(NamedObject* object) const;
    // Name, object, id and value from a resolved object.
    void bindTo(NamedObject* object, PVariable* value);
    void clear();
    void callUnresolved(int index, PVMContext& context, bool answerIsValid);

    NamedObjectRefType* type_;
    String name_;
    // Pointer, id and the pool build they were taken in: a reference kept past its pool
    // (over a stop and a new start of play) is stale without reading the freed block.
    mutable WorldObjectRef object_;
    mutable PVariable* value_ = nullptr;
};

// The reference type of a target type in the table, made and registered (its symbol
// flagged 0x200) when the table holds none. An existing "%s-ref" symbol is taken only when
// it is a named-object reference type of that very target; any other symbol of the name
// gives null, as does a table that refuses the new type.
PTypeSymbol* getNamedObjectRefType(PSymbolTable* table, ParserType* target);
