// The base of every value and native object that a script can hold.
//
// A PVariable carries only its virtual table; derived classes add their value or a pointer
// to the native object they stand for. Instances live in caller memory built by their
// type's construct (frame locals, symbol storage, members), or on the heap through the
// script allocator. Every instance sits at a multiple of kPVariableAlign, so no value class
// may need a stricter alignment.
#pragma once

#include "Framework/VirtualBase.h"
#include "parser/PVAllocator.h"

#include <cstddef>
#include <cstdint>
#include <new>

class ParserType;
class PVMContext;
class PVAdapter;
class PStringBuffer;
class PropertyEntry;
class PVMCallBlock;
struct Point3;

constexpr size_t kPVariableAlign = alignof(void*);

class PVariable : public VirtualBase, public PVAllocated {
public:
    constexpr PVariable() = default;
    PVariable(const PVariable&) = delete;
    PVariable& operator=(const PVariable&) = delete;

    // The virtual operations, in slot order.

    // 0. Destroys the value; a heap object is freed through the script allocator.
    ~PVariable() override = default;
    // 1. The object's type object; gTypePVariable by default.
    virtual ParserType* getScriptType() const;
    // 2. Assignment from a value of the same type. The default copies the bytes that follow
    // the table pointer (getInstanceSize of this type), and only from an object whose type
    // is this type or derives from it by pointer; a type whose value owns memory, or holds
    // a pointer into itself, copies explicitly.
    virtual void copyFrom(const PVariable& other);
    // 3. Whether the object is usable (for bindings: whether the native object exists).
    virtual bool isValid() const;
    // 4. Calls the method of that index with the call block on the context's value stack
    // (see PVMCallBlock). Every method that is not a member accessor leaves the top index
    // at the block's result slot, whether or not it wrote a result; an accessor pushes its
    // member instead. An index that a class does not handle goes to its base class's
    // callMethod and at last here, to the member-access protocol.
    virtual void callMethod(int index, PVMContext& context);
    // 5. The same without script-class override resolution (an explicit base-class call).
    virtual void callMethodDirect(int index, PVMContext& context);
    // 6. The object viewed as another type; itself by default.
    virtual PVariable* castTo(ParserType* type);
    // 7. Writes this value converted to the type into the destination; nothing by default.
    virtual void convertTo(ParserType* type, PVariable& destination);
    // 8. Makes a reference variable refer to the target; nothing by default.
    virtual void bindReference(PVariable* target);
    // 9. Truth value for the conditional jumps; false by default.
    virtual bool isTrue() const;
    // 10. Array element, or null.
    virtual PVariable* getElement(int index);
    // 11. Text form into a caller buffer of `size` bytes, cut and always terminated;
    // returns the characters written. The default converts into a temporary "string" and
    // copies its text, or writes "N/A" when the value does not convert.
    virtual int toString(char* buffer, int size);
    // 12. Debug text: "%s value " with the type name, then the toString text.
    virtual void dump(PVAdapter& adapter);
    // 13. Takes a value from a property-book entry. The default (parser/PInvoke.cpp) takes
    // only a nested set: each entry whose tag begins with a letter and names a method of
    // this object's type goes to it. An accessor's member takes the entry through its own
    // setFromProperty; a setter is called with the entry (one temporary of its first
    // argument type) or, for a nested set, with the set's entries (callWithPropertySet).
    // Other entries are skipped.
    virtual void setFromProperty(const PropertyEntry* entry, PVMContext& context);

    // Native access to the basic values, in place of reading "the word after the table
    // pointer": only an "int" answers intValue, a "float" floatValue and a "string"
    // textValue; every other object answers null, so a value of the wrong type is never
    // misread.
    virtual int32_t* intValue();
    virtual float* floatValue();
    virtual PStringBuffer* textValue();

    // The member-access protocol ("bindVar", "getIntVar", "getFloatVar", "getStringVar",
    // "isValid", indices 0 to 4) run on this object for a call block that stays on the
    // stack; other indices do nothing. PVariable::callMethod is this, then the block popped;
    // an object pointer runs it on the object it points at.
    void runMemberAccess(int index, const PVMCallBlock& call);

    // Native calls of a method by index (variadic forms in parser/PInvoke.h). Each makes
    // sure the context has a stack with PVMContext::kMinFreeSlots free, lays out a call
    // block {result, return = the context's instruction pointer, arguments, count} and
    // calls the object's callMethod; the block is gone afterwards, and an emptied stack is
    // back in its pool. The forms without a result give the block a null result slot, so
    // a result the method writes is dropped; the Int forms give it a local "int" (0) and
    // return its value. A call that does not end (a script method that yields) is taken
    // back (PVMContext::unwindTo) and gives 0. A null object does nothing.
    static void invoke(PVariable* object, int index, PVMContext& context);
    static int32_t invokeInt(PVariable* object, int index, PVMContext& context);
    static void invokeWithArgs(PVariable* object, int index, PVMContext& context, int count,
                               PVariable* const* arguments);
    static int32_t invokeWithArgsInt(PVariable* object, int index, PVMContext& context, int count,
                                     PVariable* const* arguments);
    // A method taking one "Point3" and giving one: the argument is made from `vector`, the
    // result slot is a local "Point3" (the origin), and its coordinates go to `out`, which
    // is returned. A call that does not end gives the origin.
    static Point3& invokePoint3(PVariable* object, int index, PVMContext& context, const Point3& vector,
                                Point3& out);

    // getScriptType, then that type's isA.
    bool isOfType(const ParserType* type) const;
    // When this value's type isA the destination's type, the destination copies it; else,
    // when this type converts to the destination's (explicitly), convertTo writes it; else
    // false.
    bool convertInto(PVariable& destination);
};

// Builds a T in caller memory with every byte (padding included) zeroed first, so that the
// default byte copy and compare see defined bytes. Null memory gives null.
template <class T, class... Args>
T* pvConstruct(void* memory, Args&&... args)
{
    if (!memory)
        return nullptr;
    __builtin_memset(memory, 0, sizeof(T));
    return ::new (memory) T(static_cast<Args&&>(args)...);
}
