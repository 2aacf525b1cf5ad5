/*
 * Keeps the state a script call runs on: the operand stack, the marks that say which slots hold
 * words or code positions rather than objects, and the chain of frames. A call is a block of
 * slots, from the bottom: result, return position, arguments, argument count. pushCall builds such
 * a block and runEntry runs one already on the stack; returnFromFrame and failCall both take it
 * down to its result slot and resume at the saved position. The stack comes from PVMStackPool on
 * first use and goes back once pop, failCall or unwindTo empties it.
 */
#include "parser/PVMContext.h"

#include "parser/PSymbol.h"
#include "parser/PVAdapter.h"
#include "parser/PVMCallBlock.h"
#include "parser/PVMFramePool.h"
#include "parser/PVMStackPool.h"

// These statics are shared by all contexts, so a run bound or the stack-moving switch is not a
// per-context setting.
bool PVMContext::moveStackAtEveryEntry_ = false;
uint64_t PVMContext::runBoundLeft_ = UINT64_MAX;
bool PVMContext::runBounded_ = false;

PVMContext::~PVMContext()
{
    clear();
}

void PVMContext::initForScript(PSymbolTable* table, PVAdapter* adapter)
{
    clear();
    ownerTable_ = table;
    adapter_ = adapter ? adapter : &gSimpleVMAdapter;
}

// Unlike initForScript, this keeps the operand stack and callSlot_; only the frames and the
// instruction pointer are reset.
void PVMContext::attach(PSymbolTable* table, PVAdapter* adapter)
{
    // Frames cannot be dropped without leaving them: their locals would never be destroyed
    // and their chunks would be carved from again.
    leaveFrames(nullptr);
    instructionPointer_ = nullptr;
    ownerTable_ = table;
    adapter_ = adapter ? adapter : &gSimpleVMAdapter;
}

void PVMContext::clear()
{
    instructionPointer_ = nullptr;
    leaveFrames(nullptr);
    releaseStack();
    callSlot_ = -1;
}

PVAdapter& PVMContext::adapter() const
{
    return adapter_ ? *adapter_ : gSimpleVMAdapter;
}

// The result slot becomes the top, so the caller finds the result there, while the return
// position, arguments and count above it go together with their marks.
void PVMContext::returnFromFrame()
{
    PVMFrame* frame = currentFrame_;
    const int resultSlot = frame->resultSlot();
    instructionPointer_ = stack_[frame->returnSlot()].code;
    top_ = resultSlot;
    dropMarksAbove(resultSlot);
    // The caller link lies in the frame itself, so it is read before the frame is freed.
    currentFrame_ = frame->caller;
    PVMFramePool::freeFrame(chunks_, frame);
    --frameDepth_;
}

// Frees frames from the innermost outwards until stop is current. With null, or a frame that is
// not on the chain, every frame goes. The operand stack is not touched.
void PVMContext::leaveFrames(PVMFrame* stop)
{
    while (currentFrame_ && currentFrame_ != stop) {
        PVMFrame* frame = currentFrame_;
        currentFrame_ = frame->caller;
        PVMFramePool::freeFrame(chunks_, frame);
        --frameDepth_;
    }
}

// The stack

bool PVMContext::acquireStack()
{
    if (!stack_) {
        PVMStackBlock* block = PVMStackPool::acquire();
        if (!block)
            return false;
        block_ = block;
        stack_ = block->slots();
        marks_ = block->marks();
        capacity_ = block->capacity;
        top_ = -1;
        markCount_ = 0;
        return true;
    }
    // A stack already held is grown here when too few slots are free, so success means a usable
    // stack in both cases.
    if (freeSlots() < kMinFreeSlots)
        return growStack(false, true);
    return true;
}

bool PVMContext::growStack(bool fresh, bool grow)
{
    PVMStackBlock* block = fresh ? PVMStackPool::move(block_, top_ + 1, markCount_, grow ? kStackGrowth : 0)
                                 : PVMStackPool::grow(block_, top_ + 1, markCount_);
    // The members change only once the pool has handed over a block, so a failure leaves the
    // context on its old one.
    if (!block)
        return false;
    block_ = block;
    stack_ = block->slots();
    marks_ = block->marks();
    capacity_ = block->capacity;
    return true;
}

void PVMContext::releaseStack()
{
    PVMStackPool::release(block_);
    block_ = nullptr;
    stack_ = nullptr;
    marks_ = nullptr;
    capacity_ = 0;
    top_ = -1;
    markCount_ = 0;
}

// Growing can replace stack_ and marks_, so pointers into either must be read again after this
// call.
bool PVMContext::reserveSlot()
{
    if (!stack_) {
        if (!acquireStack())
            return false;
    } else if (top_ + 1 >= capacity_ && !growStack(false, true)) {
        return false;
    }
    ++top_;
    return true;
}

// Slots below the returned index belong to the current frame's call block or lie at or under a
// marked slot. With a frame's count slot at 6 and the topmost mark at 9, the answer is 10.
int PVMContext::lowestConsumable() const
{
    const int aboveFrame = currentFrame_ ? currentFrame_->countSlot + 1 : 0;
    const int aboveMarks = markCount_ > 0 ? markedIndex(marks_[markCount_ - 1]) + 1 : 0;
    return aboveFrame > aboveMarks ? aboveFrame : aboveMarks;
}

bool PVMContext::push(PVariable* object)
{
    if (!reserveSlot())
        return false;
    stack_[top_].object = object;
    return true;
}

bool PVMContext::pushWord(intptr_t word)
{
    if (!reserveSlot())
        return false;
    stack_[top_].word = word;
    // Marks are appended for the new top slot, which keeps them ascending; isMarked and
    // isCallBlock rely on that order.
    mark(wordMark(top_));
    return true;
}

bool PVMContext::pushCode(PVMCodePtr code)
{
    if (!reserveSlot())
        return false;
    stack_[top_].code = code;
    mark(codeMark(top_));
    return true;
}

PVariable* PVMContext::pop()
{
    if (top_ < 0)
        return nullptr;
    // As marks ascend, only the last one can name the top slot. A marked slot is consumed too, but
    // yields null because it holds no object.
    const bool marked = markCount_ > 0 && markedIndex(marks_[markCount_ - 1]) == top_;
    PVariable* object = marked ? nullptr : stack_[top_].object;
    if (marked)
        --markCount_;
    if (--top_ < 0)
        releaseStack();
    return object;
}

// An index at or above the top changes nothing. Unlike pop, this keeps the stack block even when
// it empties, so callers release it themselves.
void PVMContext::popTo(int index)
{
    if (index >= -1 && index < top_) {
        top_ = index;
        dropMarksAbove(index);
    }
}

bool PVMContext::isMarked(int index) const
{
    // Finds the first mark not below index. With marks at 2, 5 and 9 and index 5, the search ends
    // at the second mark, which matches.
    int low = 0, high = markCount_;
    while (low < high) {
        const int middle = (low + high) / 2;
        if (markedIndex(marks_[middle]) < index)
            low = middle + 1;
        else
            high = middle;
    }
    return low < markCount_ && markedIndex(marks_[low]) == index;
}

bool PVMContext::isCallBlock(int countSlot, int* count, bool* resultMarked) const
{
    if (!stack_ || countSlot < 1 || countSlot > top_)
        return false;
    // The count slot's mark, then the mark below it must be the return slot's.
    int k = markCount_ - 1;
    while (k >= 0 && markedIndex(marks_[k]) > countSlot)
        --k;
    if (k < 1 || marks_[k] != wordMark(countSlot))
        return false;
    const intptr_t n = stack_[countSlot].word;
    // With the count slot at 7 and a count of 3, the return position must be marked at slot 3 and
    // the result slot is 2. The range check comes first, so a bad count cannot give a negative
    // return slot.
    if (n < 0 || n > countSlot - 1 || marks_[k - 1] != codeMark(countSlot - static_cast<int>(n) - 1))
        return false;
    if (count)
        *count = static_cast<int>(n);
    // The marks ascend, so a mark of the result slot is the one below the return slot's.
    if (resultMarked)
        *resultMarked = k >= 2 && markedIndex(marks_[k - 2]) == countSlot - static_cast<int>(n) - 2;
    return true;
}

// Calls

PVMCodePtr PVMContext::functionEntry(const PFuncSymbol* function)
{
    return function ? function->entry() : nullptr;
}

void PVMContext::setEntry(PVMCodePtr address)
{
    instructionPointer_ = address;
    if (!stack_)
        acquireStack();
}

int PVMContext::pushCall(PVMCodePtr entry, PVariable* result, int count, PVariable* const* arguments)
{
    if (count < 0 || !arguments)
        count = 0;
    // The old flags are saved because the frame may already be re-entered, and a failed push has
    // to put back exactly that state.
    const uint16_t flags = currentFrame_ ? currentFrame_->flags : 0;
    if (currentFrame_)
        currentFrame_->flags |= PVMFrame::kReentered;
    else if (!acquireStack())
        return -1;
    const int base = top_;
    // The current instruction pointer becomes the return position, so it must be pushed before
    // entry replaces it.
    bool pushed = push(result) && pushCode(instructionPointer_);
    for (int i = 0; pushed && i < count; ++i)
        pushed = push(arguments[i]);
    if (!pushed || !pushWord(count)) {
        popTo(base);
        if (currentFrame_)
            currentFrame_->flags = flags;
        return -1;
    }
    instructionPointer_ = entry;
    callSlot_ = top_;
    return top_;
}

bool PVMContext::insertSelf(PVariable* instance)
{
    const int countSlot = top_;
    int count = 0;
    if (!isCallBlock(countSlot, &count) || !reserveSlot())
        return false;
    // With the count slot at 5 and two arguments at 3 and 4, slot 6 takes the count 3, the
    // arguments move to 4 and 5, and the instance lands in 3. Copying runs downwards so that no
    // argument is overwritten before it has moved.
    stack_[countSlot + 1].word = count + 1;
    for (int i = countSlot; i > countSlot - count; --i)
        stack_[i] = stack_[i - 1];
    stack_[countSlot - count].object = instance;
    marks_[markCount_ - 1] = wordMark(countSlot + 1);
    if (callSlot_ == countSlot)
        callSlot_ = countSlot + 1;
    return true;
}

// The call block must already be complete with its count on top, since the top is taken as the
// call slot.
int PVMContext::runEntry(PVMCodePtr entry)
{
    if (currentFrame_)
        currentFrame_->flags |= PVMFrame::kReentered;
    instructionPointer_ = entry;
    callSlot_ = top_;
    return run();
}

int PVMContext::failCall()
{
    // The call's frames: from the current one down to the outermost one above the nearest
    // re-entered frame, whose caller the call returns into.
    PVMFrame* outermost = nullptr;
    for (PVMFrame* frame = currentFrame_; frame && !(frame->flags & PVMFrame::kReentered); frame = frame->caller)
        outermost = frame;
    PVMFrame* below = outermost ? outermost->caller : currentFrame_;
    // Without a frame of its own the call failed before entering one, so callSlot_ locates its
    // block instead.
    const int countSlot = outermost ? outermost->countSlot : callSlot_;
    leaveFrames(below);
    int count = 0;
    if (isCallBlock(countSlot, &count)) {
        instructionPointer_ = stack_[countSlot - count - 1].code;
        // With the count slot at 9 and two arguments, the return position is at 6 and slot 5, the
        // result, stays as the top.
        popTo(countSlot - count - 2);
    } else {
        instructionPointer_ = nullptr;
    }
    if (below && (below->flags & PVMFrame::kReentered)) {
        below->flags &= ~PVMFrame::kReentered;
        if (stack_ && top_ < 0)
            releaseStack();
    }
    callSlot_ = -1;
    return kReturned;
}

PVMCallMark PVMContext::markCall() const
{
    // Starting a nested call sets the flag on the current frame, so its earlier value is recorded
    // for unwindTo.
    const bool reentered = currentFrame_ && (currentFrame_->flags & PVMFrame::kReentered);
    return {currentFrame_, top_, instructionPointer_, callSlot_, reentered};
}

void PVMContext::unwindTo(const PVMCallMark& mark)
{
    leaveFrames(mark.frame);
    if (mark.top < top_)
        popTo(mark.top);
    // The flag is restored only if the marked frame is still on the chain; otherwise leaveFrames
    // has emptied it and mark.frame must not be touched.
    if (currentFrame_ && currentFrame_ == mark.frame) {
        if (mark.frameReentered)
            currentFrame_->flags |= PVMFrame::kReentered;
        else
            currentFrame_->flags &= ~PVMFrame::kReentered;
    }
    instructionPointer_ = mark.instructionPointer;
    callSlot_ = mark.callSlot;
    if (stack_ && top_ < 0)
        releaseStack();
}

void PVMContext::setMoveStackAtEveryEntry(bool on)
{
    moveStackAtEveryEntry_ = on;
}

bool PVMContext::movesStackAtEveryEntry()
{
    return moveStackAtEveryEntry_;
}

void PVMContext::setRunBound(uint64_t spends)
{
    runBoundLeft_ = spends;
    runBounded_ = true;
}

void PVMContext::clearRunBound()
{
    runBoundLeft_ = UINT64_MAX;
    runBounded_ = false;
}

bool pvReleaseVMPools()
{
    // Pooled memory is freed first; the result is true only if no stack block or frame is still in
    // use, so a context holding a stack makes it false.
    PVMStackPool::freePooled();
    PVMFramePool::freePooled();
    return PVMStackPool::live() == 0 && PVMFramePool::liveFrames() == 0;
}

// A function value's call: a nested run of the function on the context. A function without
// an entry (its module is gone, or it never linked) ends the call at once.
void PFuncSymbol::execute(int, PVMContext& context)
{
    if (!entry_) {
        PVMCallBlock(context).finish();
        return;
    }
    context.runEntry(entry_);
}
