// The interpreter context as the binding protocol and the built-ins see it: the value stack,
// the output adapter, the owner table and the instruction pointer that native callers store
// as a call's return slot. The interpreter completes this class with its frames, its runs
// and the pooled stacks; what is here keeps its meaning.
#pragma once

#include <cstdint>

class PVariable;
class PVAdapter;
class PSymbolTable;
// One instruction of linked code, in the form the interpreter runs; defined there.
struct PVMInstruction;
using PVMCodePtr = const PVMInstruction*;

// One value-stack slot: an object pointer, or a plain word (a call block's argument count)
// or a code position (its return slot).
union PVMSlot {
    PVariable* object;
    intptr_t word;
    PVMCodePtr code;
};
static_assert(sizeof(PVMSlot) == sizeof(void*));

class PVMContext {
public:
    // A standard stack block holds 255 slots; a grown one 128 more each time.
    static constexpr int kStandardStackSlots = 255;
    static constexpr int kStackGrowth = 128;
    // Free slots kept at every frame entry and by acquireStack.
    static constexpr int kMinFreeSlots = 128;

    PVMContext() = default;
    ~PVMContext();
    PVMContext(const PVMContext&) = delete;
    PVMContext& operator=(const PVMContext&) = delete;

    // Binds the context to a table and an adapter (gSimpleVMAdapter when null).
    void attach(PSymbolTable* table, PVAdapter* adapter = nullptr);

    // Output of the built-ins; gSimpleVMAdapter when none was given.
    PVAdapter& adapter() const;
    // The table of the script the context belongs to; null when unattached.
    PSymbolTable* ownerTable() const { return ownerTable_; }
    // The next instruction; null when idle. Native callers store it as the return slot.
    PVMCodePtr instructionPointer() const { return instructionPointer_; }

    // The value stack. Indices run from 0 (bottom) to top(); -1 is empty.
    // Makes sure a stack exists with at least kMinFreeSlots free slots. False when the
    // heap fails.
    bool acquireStack();
    bool hasStack() const { return stack_ != nullptr; }
    int top() const { return top_; }
    int capacity() const { return capacity_; }
    // capacity - top - 1.
    int freeSlots() const { return capacity_ - top_ - 1; }
    // Slot i, 0 <= i <= top(); not checked.
    PVMSlot& slot(int index) { return stack_[index]; }
    const PVMSlot& slot(int index) const { return stack_[index]; }
    // Pushes, growing the stack when it is full; false when the heap fails.
    bool push(PVariable* object);
    bool pushWord(intptr_t word);
    bool pushCode(PVMCodePtr code);
    // The top slot's object; null on an empty stack. When the stack becomes empty its
    // block is released and the context holds no stack.
    PVariable* pop();
    // Drops slots down to `index` (-1 .. top()), which becomes the top.
    void popTo(int index);

private:
    bool grow(int slots);
    void releaseStack();
    PVMSlot* reserveSlot();

    PVMCodePtr instructionPointer_ = nullptr;
    PVMSlot* stack_ = nullptr;
    int top_ = -1;
    int capacity_ = 0;
    PVAdapter* adapter_ = nullptr;
    PSymbolTable* ownerTable_ = nullptr;
};
