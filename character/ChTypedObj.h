// The character-part registry: every piece of a character (controllers, components,
// variables, procedural animations, sequences, states, the mover and its modes) is a
// ChTypedObj whose type is registered by name, so that character data can name the type of
// each piece as a text and the system can create it by that name.
//
// Each type has one static ChTypeRecord, pushed on its registry's registration list when it
// is constructed (static initialisation, before the entry function). The registry's sorted
// array is built once, at initCharacterSystem or at the first lookup that finds it empty;
// names compare byte for byte (case-sensitive). Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

class ChTypedObj;
class ChTypeRegistry;

// Builds an object of the type: in place at `memory`, or with null on the heap (null when
// the allocation fails). Sizes are native sizeof; alignment at most 16.
using ChTypeFactory = ChTypedObj* (*)(void* memory);

// The factory of a creatable type T.
template <class T>
ChTypedObj* constructChTyped(void* memory)
{
    static_assert(alignof(T) <= 16, "part memory is 16-byte aligned");
    return memory ? ::new (memory) T : new (std::nothrow) T;
}

struct ChTypeRecord {
    // Fills the record and pushes it at the head of the registry's list (the global one
    // unless given). A null factory makes the type abstract.
    ChTypeRecord(const char* name, const char* parentName, ChTypeFactory factory, size_t instanceSize);
    ChTypeRecord(const char* name, const char* parentName, ChTypeFactory factory, size_t instanceSize,
                 ChTypeRegistry& registry);
    ChTypeRecord(const ChTypeRecord&) = delete;
    ChTypeRecord& operator=(const ChTypeRecord&) = delete;

    const char* name;        // unique in its registry
    const char* parentName;  // null when the parent is not registered
    ChTypeFactory factory;   // null for abstract types
    size_t instanceSize;
    ChTypeRegistry* registry;
    ChTypeRecord* next;      // registration list
};

class ChTypeRegistry {
public:
    constexpr ChTypeRegistry() = default;
    ChTypeRegistry(const ChTypeRegistry&) = delete;
    ChTypeRegistry& operator=(const ChTypeRegistry&) = delete;

    // The sorted array of every record on the list; the number of records.
    int build();
    // The record of that exact name, or null (builds first when the array is empty).
    const ChTypeRecord* find(const char* name);
    // A new heap object of the named type; null for an unknown or abstract type.
    ChTypedObj* createByName(const char* name);
    // r is base or descends from it; at most the registry's count of parents is followed,
    // so a cycle of parent names ends.
    bool isKindOf(const ChTypeRecord* r, const ChTypeRecord* base);

    int getCount() const { return count_; }
    int getCapacity() const { return capacity_; }
    const ChTypeRecord* getRecord(int i) const { return i >= 0 && i < count_ ? records_[i] : nullptr; }
    const ChTypeRecord* getListHead() const { return head_; }

private:
    friend struct ChTypeRecord;

    ChTypeRecord* head_ = nullptr;
    std::unique_ptr<const ChTypeRecord*[]> records_;
    int capacity_ = 0;
    int count_ = 0;
};

extern constinit ChTypeRegistry gChTypeRegistry;

// The base of every character part.
class ChTypedObj {
public:
    explicit ChTypedObj(const ChTypeRecord* type) : type_(type) {}
    ChTypedObj(const ChTypedObj&) = delete;
    ChTypedObj& operator=(const ChTypedObj&) = delete;
    virtual ~ChTypedObj() = default;

    const ChTypeRecord* getTypeRecord() const { return type_; }
    // The object's own type is base or descends from it (in the object's registry).
    bool isKindOf(const ChTypeRecord* base) const;

private:
    const ChTypeRecord* type_;
};
