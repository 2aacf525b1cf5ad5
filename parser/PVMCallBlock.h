// The call block: how a call's arguments and result lie on the context's value stack.
//
// From bottom to top: the result slot (the object that receives the result, or null when
// none is expected), the return slot (the code position to resume at), the arguments
// (first lowest), and the argument count as a plain word. The top index designates the
// count slot t; argument i lies at t - count + i, the return slot at t - count - 1 and the
// result slot at t - count - 2. A native caller that pushed no result slot leaves the
// slot below its block in that place (index -1 on an otherwise empty stack: no result).
//
// A method reads its arguments and writes its result through this view, then calls
// finish(), which sets the top index to the result slot. A member accessor has no call
// block: it pushes its member instead and makes no PVMCallBlock.
//
// Scripts push a module's constants themselves, shared by every use of the literal. So
// that a native that writes an argument (an out-argument) cannot change a constant, arg
// gives an "int" or "float" constant as a private copy, made at the first ask and put in
// the argument's slot for the block's life; the typed reads (argInt, argFloat, argText)
// read in place and copy nothing.
#pragma once

#include "parser/PVMContext.h"

#include <cstdint>

class PVariable;
class PStringBuffer;
// A constant's copy that a call block hands out (PVMCallBlock.cpp).
struct PVMConstantCopy;

class PVMCallBlock {
public:
    // Reads the block whose count slot is on top. A block that is not well formed (see
    // PVMContext::isCallBlock: the count and return slots must be the marked words that
    // pushWord and pushCode leave) is taken as a block of no arguments and no result. A
    // marked result slot (the word of an enclosing block, below a block pushed without a
    // result slot) is no result either.
    explicit PVMCallBlock(PVMContext& context);
    // Puts each constant back in its slot while the block is still on the stack, then
    // destroys the copies.
    ~PVMCallBlock()
    {
        if (copies_) [[unlikely]]
            dropCopies();
    }
    PVMCallBlock(const PVMCallBlock&) = delete;
    PVMCallBlock& operator=(const PVMCallBlock&) = delete;

    PVMContext& context() const { return context_; }
    int count() const { return count_; }
    int countSlot() const { return countSlot_; }
    int resultSlot() const { return countSlot_ - count_ - 2; }

    // Argument i, or null when i is outside 0 .. count-1 or the slot holds null; a
    // module's "int" or "float" constant comes as the block's own copy (see above).
    PVariable* arg(int i) const;
    // The result object, or null when the block has none (its slot marked when the block
    // was read).
    PVariable* result() const;
    // The return slot's code position.
    PVMCodePtr returnCode() const;

    // Typed views of the arguments: null unless the argument is of that kind.
    const int32_t* argInt(int i) const;
    const float* argFloat(int i) const;
    // The text of a "string" argument, or null.
    const char* argText(int i) const;
    // For a binding's own value classes: the argument as a V, or null.
    template <class V>
    V* argAs(int i) const { return dynamic_cast<V*>(arg(i)); }
    template <class V>
    V* resultAs() const { return dynamic_cast<V*>(result()); }

    // Write the result when there is one of that kind; false (nothing written) otherwise.
    bool setResultInt(int32_t value) const;
    bool setResultFloat(float value) const;
    bool setResultText(const char* text) const;

    // Pops the block: the top index becomes the result slot.
    void finish() const;

private:
    // Argument i as it lies in its slot.
    PVariable* argInPlace(int i) const;
    PVariable* copyOf(int slot, PVariable* constant) const;
    void dropCopies();

    PVMContext& context_;
    int countSlot_;
    int count_;
    bool wellFormed_;
    bool resultMarked_;
    // The copies made, newest first; none on almost every call.
    mutable PVMConstantCopy* copies_ = nullptr;
};
