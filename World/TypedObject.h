// Pooled world objects and their class registry.
//
// Every class of pooled object has one static TypedObjectClass record. Records register
// themselves on the registry list while static objects are built, before the program's
// entry function; the pool (World/TypedObjectPool.h) resolves base classes and size
// classes when it is built and finds records by name. An object's id is its pool slot's
// serial: the pool writes it, constructors never do, and freeing the slot advances it, so
// a WorldObjectRef taken before the free never matches again.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <new>

class TypedObject;

// Builds an object of the class in the slot memory given and returns it.
using TypedObjectConstruct = TypedObject* (*)(void* memory);

// The construct callback of a constructible class T.
template <class T>
TypedObject* constructTypedObject(void* memory)
{
    return ::new (memory) T;
}

struct TypedObjectClass {
    // Fills the record (no base record, size class -1) and pushes it at the front of the
    // registry. A null construct callback makes the class abstract.
    TypedObjectClass(int32_t instanceSize, TypedObjectConstruct construct, const char* className,
                     const char* baseClassName);
    TypedObjectClass(const TypedObjectClass&) = delete;
    TypedObjectClass& operator=(const TypedObjectClass&) = delete;

    TypedObjectClass* next;
    int32_t instanceSize;
    TypedObjectConstruct construct;
    const char* className;       // unique, compared byte for byte
    const char* baseClassName;   // null for the root
    TypedObjectClass* baseClass; // resolved when a pool is built; null until then
    int32_t sizeClass;           // index into the pool's size classes; -1 until built
};

// The registry: the last record registered first.
TypedObjectClass* typedObjectClasses();

// The abstract root of pooled objects; it has no state.
class TypedObjectBase {
public:
    TypedObjectBase() = default;
    TypedObjectBase(const TypedObjectBase&) = delete;
    TypedObjectBase& operator=(const TypedObjectBase&) = delete;
    // Releases the object's own resources; the memory belongs to the pool.
    virtual ~TypedObjectBase() = default;
};

class TypedObject : public TypedObjectBase {
public:
    // Leaves the id alone: the pool writes it.
    TypedObject() {}  // NOLINT: a defaulted constructor would zero the id on value-initialisation

    // 1. The object's own class record.
    virtual const TypedObjectClass* getClassInfo() const;

    // True when the object's class, or a class along its base records, is `record`.
    bool isKindOf(const TypedObjectClass* record) const;

    uint32_t getId() const { return id_; }

    // The id word of the slot at `object`, live or free: the object's id, or the free
    // slot's serial after the object was freed. Read as plain memory, so a reference may
    // ask about an object that is gone (while the pool's block exists).
    static uint32_t idAt(const TypedObject* object);

    static TypedObjectClass sClass;

private:
    friend class TypedObjectPool;

    uint32_t id_;
};

// The build of the world's pool (gTypedObjectPool) now standing: each init takes a new
// number from a process-wide counter, and 0 means no pool is built.
uint32_t worldPoolGeneration();

// A reference to a pooled object that notices when the object is freed: {pointer, id}, and
// the pool's build it was taken in, so that a reference kept past its pool (whose block is
// gone, or holds another build's objects) is stale without reading the slot.
struct WorldObjectRef {
    TypedObject* object = nullptr;
    uint32_t id = 0;
    uint32_t generation = 0;

    // Stores the object, its current id and the pool's build ({null, 0, 0} for no object).
    void set(TypedObject* target)
    {
        object = target;
        id = target ? target->getId() : 0;
        generation = target ? worldPoolGeneration() : 0;
    }
    // Taken in the pool standing now, the pointer set and the object still carrying the
    // stored id.
    bool isValid() const
    {
        return generation == worldPoolGeneration() && object && TypedObject::idAt(object) == id;
    }
    // The object while the reference is valid, else null.
    TypedObject* get() const { return isValid() ? object : nullptr; }
};

static_assert(sizeof(void*) != 8 || sizeof(WorldObjectRef) == 16, "the build number lives in the padding");
