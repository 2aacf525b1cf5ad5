// Script values bound to pooled objects: "TypedObject", "ScriptedObject" and
// "NamedObject", the base of every world, character and game binding of a pooled object,
// and the frame every world binding shares: how a binding's method bodies are run by index
// and how object arguments and results are read and written.
//
// A value holds {object pointer, object id}: the object by reference only, never keeping
// it alive. It is valid while the pointer is set and the object still carries the id (in
// the pool build it was bound in), so a value bound to an object that was freed stays
// stale, also after the slot is reused or the pool is built again.
// Method indices follow the binding pattern (parser/PBinding.h): "TypedObject" 0x100 to
// 0x105, "ScriptedObject" 0x106 to 0x10b, "NamedObject" 0x10c and 0x10d; types below
// continue from kMethodEnd. A method on an unbound or stale value does nothing and leaves
// the result, unless its row says otherwise.
#pragma once

#include "World/TypedObject.h"
#include "parser/PBinding.h"
#include "parser/PVMCallBlock.h"

#include <cstddef>
#include <cstdint>

class PMethodIndexMap;
class PUserArrayVariable;
class TScriptedObject;
class NamedObject;
class WorldObject;
struct Point3;

// ---- The frame ---------------------------------------------------------------

// A method body of binding B: reads the call's arguments and writes its result; the call
// block is made before and popped after it.
template <class B>
using WorldMethod = void (*)(B& self, const PVMCallBlock& call);

// Runs the body of `index` from the binding's table of bodies, whose first body has the
// index `first` (the table runs in index order, as the method rows do). False when the
// index is not the table's: the caller hands it to its base binding.
template <class B, size_t N>
bool runWorldMethod(B& self, const WorldMethod<B> (&bodies)[N], int32_t first, int index, PVMContext& context)
{
    const auto at = static_cast<uint32_t>(index - first);
    if (at >= N)
        return false;
    PVMCallBlock call(context);
    bodies[at](self, call);
    call.finish();
    return true;
}

// The object an object-typed argument passes: a valid value's object (a script instance's
// through its native value), a resolving named-object reference's, null for anything else
// (unbound, stale, another kind).
TypedObject* objectArgument(PVariable* value);
template <class T>
T* objectArgumentAs(PVariable* value)
{
    return dynamic_cast<T*>(objectArgument(value));
}

// A "varptr" result: the object's script instance, null when there is no object or it has
// no instance. False (nothing written) when the result is no "varptr".
bool setResultInstance(const PVMCallBlock& call, const TScriptedObject* object);
// An object-typed result bound to the object (unbound for null); false when the result is
// no object value.
bool bindResult(const PVMCallBlock& call, TypedObject* object);

// Finite float arguments: `count` of them from argument `first` into `out`; false (out
// partly written) when one is missing or not finite. Setters that smooth or integrate
// take no NaN or infinity: a camera or pose fed one would keep it for good.
bool finiteFloatArgs(const PVMCallBlock& call, int first, int count, float* out);
// A "Point3" argument with finite components.
bool finitePointArg(const PVMCallBlock& call, int i, Point3& out);

// ---- The bindings ------------------------------------------------------------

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
    // The type's methods, else the member-access protocol.
    void callMethod(int index, PVMContext& context) override;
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
    void callMethod(int index, PVMContext& context) override;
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
    // its name.
    void callMethod(int index, PVMContext& context) override;
    // To "string": the object's name ("" for an unnamed one), "NULL" when the value is
    // unbound or stale.
    void convertTo(ParserType* type, PVariable& destination) override;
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
    // "string", for this type and every type below it.
    bool canConvertTo(const ParserType* type, bool isExplicit) const override;
    // The named-object reference type of the type (this one when null), whose values find
    // their object again by name (World/NamedObjectRef.h).
    PTypeSymbol* makeReferenceType(PSymbolTable* table, ParserType* type) override;
};

extern TypeTObjectInterface gTypeTObjectInterface;
extern TypeTScriptedObjectInterface gTypeTScriptedObjectInterface;
extern TypeNamedObjectInterface gTypeNamedObjectInterface;

// What a binding of one native class copies: the other value's object when that value is
// valid and its object is a T, else null, so a value bound to another class is unbound.
template <class T>
T* copiedObjectAs(const PVariable& other)
{
    const auto* source = dynamic_cast<const TObjectInterface*>(&other);
    return source ? dynamic_cast<T*>(source->getObject()) : nullptr;
}

// The world object a script value refers to: objectArgument's object when it is a world
// object, else null.
WorldObject* referencedWorldObject(PVariable* value);
// The array member of the object's script instance that the binding names at `member`;
// null when the class lacks it or it is no array.
PUserArrayVariable* boundMemberArray(const TScriptedObject& object, const PMethodIndexMap* members, int member);
