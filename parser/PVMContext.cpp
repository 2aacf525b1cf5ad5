#include "parser/PVMContext.h"

#include "parser/PSymbol.h"
#include "parser/PVAdapter.h"
#include "parser/PVAllocator.h"
#include "parser/PVMCallBlock.h"

#include <cstring>

PVMContext::~PVMContext()
{
    releaseStack();
}

void PVMContext::attach(PSymbolTable* table, PVAdapter* adapter)
{
    ownerTable_ = table;
    adapter_ = adapter ? adapter : &gSimpleVMAdapter;
}

PVAdapter& PVMContext::adapter() const
{
    return adapter_ ? *adapter_ : gSimpleVMAdapter;
}

bool PVMContext::acquireStack()
{
    if (!stack_)
        return grow(kStandardStackSlots);
    if (freeSlots() < kMinFreeSlots)
        return grow(capacity_ + kStackGrowth);
    return true;
}

bool PVMContext::grow(int slots)
{
    auto* block = static_cast<PVMSlot*>(pvAlloc(sizeof(PVMSlot) * static_cast<size_t>(slots)));
    if (!block)
        return false;
    if (stack_ && top_ >= 0)
        std::memcpy(block, stack_, sizeof(PVMSlot) * static_cast<size_t>(top_ + 1));
    pvFree(stack_);
    stack_ = block;
    capacity_ = slots;
    return true;
}

void PVMContext::releaseStack()
{
    pvFree(stack_);
    stack_ = nullptr;
    capacity_ = 0;
    top_ = -1;
}

PVMSlot* PVMContext::reserveSlot()
{
    if (!stack_ || top_ + 1 >= capacity_) {
        if (!(stack_ ? grow(capacity_ + kStackGrowth) : grow(kStandardStackSlots)))
            return nullptr;
    }
    return &stack_[++top_];
}

bool PVMContext::push(PVariable* object)
{
    PVMSlot* slot = reserveSlot();
    if (!slot)
        return false;
    slot->object = object;
    return true;
}

bool PVMContext::pushWord(intptr_t word)
{
    PVMSlot* slot = reserveSlot();
    if (!slot)
        return false;
    slot->word = word;
    return true;
}

bool PVMContext::pushCode(PVMCodePtr code)
{
    PVMSlot* slot = reserveSlot();
    if (!slot)
        return false;
    slot->code = code;
    return true;
}

PVariable* PVMContext::pop()
{
    if (top_ < 0)
        return nullptr;
    PVariable* object = stack_[top_--].object;
    if (top_ < 0)
        releaseStack();
    return object;
}

void PVMContext::popTo(int index)
{
    if (index >= -1 && index < top_)
        top_ = index;
}

// The interpreter runs the function here: it flags the current frame re-entered, moves the
// instruction pointer to the entry and runs until the function returns into that frame.
// Until it exists no code runs, and the call ends at once as for a function without an
// entry.
void PFuncSymbol::execute(int, PVMContext& context)
{
    PVMCallBlock(context).finish();
}
