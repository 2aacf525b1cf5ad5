// Script values bound to pooled objects: "TypedObject", "ScriptedObject" and
// "NamedObject", the base of every world, character and game binding of a pooled object.
//
// A value holds {object pointer, object id}: the object by reference only, never keeping
// it alive. It is valid while the pointer is set and the object still carries the id, so
// a value bound to an object that was freed stays stale, also after the slot is reused.
// Method indices follow the binding pattern (parser/PBinding.h): "TypedObject" 0x100 to
// 0x105, "ScriptedObject" 0x106 to 0x10b, "NamedObject" 0x10c and 0x10d; types below
// continue from kMethodEnd.
#pragma once

#include "World/TypedObject.h"
#include "parser/PBinding.h"

class TScriptedObject;
class NamedObject;
class WorldObject;

class TObjectInterface : public PVariable {
public:
    enum Method {
        kGetTypeName = PMethodIndex::kBindingBase,
        kIsKindOf,
        kIsWorldObject,
        kIsEqualTo,
        kGetWorldObject,
        kGetId,
        kMethodEnd,
    };

    TObjectInterface() = default;

    ParserType* getScriptType() const override;
    // Binds to the other value's object when that value is valid; unbound otherwise.
    void copyFrom(const PVariable& other) override;
    // The pointer is set and the object's id is the stored one.
    bool isValid() const override { return ref_.isValid(); }
    // The pointer is set; the id is not compared.
    bool isTrue() const override { return ref_.object != nullptr; }

    // Beyond PVariable's slots: binds the value to the object, storing its current id (0
    // for null). Native code binds values through it.
    virtual void setObject(TypedObject* object);

    // The bound object while the value is valid, else null.
    TypedObject* getObject() const { return ref_.get(); }
    const WorldObjectRef& ref() const { return ref_; }

protected:
    WorldObjectRef ref_;
};

class TScriptedObjectInterface : public TObjectInterface {
public:
    enum Method {
        kFindDataObjectByName = TObjectInterface::kMethodEnd,
        kFindDataObjectByType,
        kGetDataObjectByIndex,
        kGetNumDataObjects,
        kSendMessage,
        kGetParent,
        kMethodEnd,
    };

    ParserType* getScriptType() const override;
    // The bound object as a scripted object while the value is valid, else null.
    TScriptedObject* getScriptedObject() const;
};

class NamedObjectInterface : public TScriptedObjectInterface {
public:
    enum Method {
        kSetName = TScriptedObjectInterface::kMethodEnd,
        kGetName,
        kMethodEnd,
    };

    ParserType* getScriptType() const override;
    // "setName" renames the object (and so moves it in the name table); "getName" gives
    // its name. Nothing on an unbound or stale value.
    void callMethod(int index, PVMContext& context) override;
    // The bound object as a named object while the value is valid, else null.
    NamedObject* getNamedObject() const;
};

// The type classes; each binding's type derives from its base binding's type.
class TypeTObjectInterface : public TypePBinding<TObjectInterface> {
public:
    using TypePBinding::TypePBinding;
    bool isNamedOrScalarType() const override { return true; }
};

template <class Binding, class BaseType>
class TypeTObjectBinding : public BaseType {
public:
    using BaseType::BaseType;
    int getInstanceSize() const override { return static_cast<int>(sizeof(Binding)); }
    PVariable* construct(void* memory) const override { return pvConstruct<Binding>(memory); }
};

class TypeTScriptedObjectInterface : public TypeTObjectBinding<TScriptedObjectInterface, TypeTObjectInterface> {
public:
    using TypeTObjectBinding::TypeTObjectBinding;
};

class TypeNamedObjectInterface
    : public TypeTObjectBinding<NamedObjectInterface, TypeTScriptedObjectInterface> {
public:
    using TypeTObjectBinding::TypeTObjectBinding;
    // The named-object reference type of the type (this one when null), whose values find
    // their object again by name (World/NamedObjectRef.h).
    PTypeSymbol* makeReferenceType(PSymbolTable* table, ParserType* type) override;
};

extern TypeTObjectInterface gTypeTObjectInterface;
extern TypeTScriptedObjectInterface gTypeTScriptedObjectInterface;
extern TypeNamedObjectInterface gTypeNamedObjectInterface;

// The world object a script value refers to: a named-object reference that resolves, or a
// bound value whose valid object is a world object; null for anything else (an int, a
// string, a stale or unbound value).
WorldObject* referencedWorldObject(PVariable* value);
