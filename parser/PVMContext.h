// The interpreter context: an instruction pointer, a value stack and a chain of call frames.
//
// Every script context holds one; world actors, world coroutines and GUI co-routines make
// their own, push a call of a script function and run it, and run it again after each
// yield. Native code and scripts call each other through the call block (PVMCallBlock):
// pushCall lays one out and run executes until the call returns (3) or a yield suspends the
// context (1), keeping frames and stack for the next run.
//
// The stack tells objects from plain words: every slot that holds a word or a code
// position (a call block's count and return slots, pushed with pushWord and pushCode or by
// the instructions 105 and 106) is marked with which of the two it holds, and the marks go
// as the slots are popped. So neither the interpreter nor a native method ever takes a word
// for an object or a code position, whatever code runs.
//
// Main thread only.
#pragma once

#include <cstdint>

class PVariable;
class PVAdapter;
class PSymbolTable;
class PFuncSymbol;
class PropertyEntry;
class ParserType;
struct PVMFrame;
struct PVMFrameChunk;
struct PVMStackBlock;
// One instruction of linked code (parser/PVMCode.h).
struct PVMInstruction;
using PVMCodePtr = const PVMInstruction*;

// Where a native call into scripts began (PVMContext::markCall): enough to take the call
// back when it does not return.
struct PVMCallMark {
    PVMFrame* frame;
    int top;
    PVMCodePtr instructionPointer;
    int callSlot;
    bool frameReentered;
};

// The frame chunks of one context, in the order they were linked (parser/PVMFramePool.h).
struct PVMFrameChunkList {
    PVMFrameChunk* first = nullptr;
    PVMFrameChunk* last = nullptr;
};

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
    // Frames one context may hold, and runs that may nest inside each other (over every
    // context: each nested run sits on the native stack). A frame entry or a run beyond
    // them fails its call.
    static constexpr int kMaxFrameDepth = 4096;
    static constexpr int kMaxRunNesting = 128;

    // What step and run report.
    enum RunResult { kContinue = 0, kYielded = 1, kReturned = 3 };

    PVMContext() = default;
    // Calls clear.
    ~PVMContext();
    PVMContext(const PVMContext&) = delete;
    PVMContext& operator=(const PVMContext&) = delete;

    // Makes the context fresh for the script of `table`: clear, then the table and the
    // adapter (gSimpleVMAdapter when null).
    void initForScript(PSymbolTable* table, PVAdapter* adapter = nullptr);
    // Binds the context to a table and an adapter (gSimpleVMAdapter when null) and clears
    // the instruction pointer and the frames (every frame is left; the stack stays).
    void attach(PSymbolTable* table, PVAdapter* adapter = nullptr);
    // Instruction pointer 0, every frame left (locals destroyed, chunks returned) and the
    // stack back to its pool.
    void clear();

    // Output of the built-ins; gSimpleVMAdapter when none was given.
    PVAdapter& adapter() const;
    // The table of the script the context belongs to; null when unattached.
    PSymbolTable* ownerTable() const { return ownerTable_; }
    // The next instruction; null when idle. Native callers store it as the return slot.
    PVMCodePtr instructionPointer() const { return instructionPointer_; }
    // The innermost frame, null when no script function is active.
    PVMFrame* currentFrame() const { return currentFrame_; }
    // Frames the context holds.
    int frameDepth() const { return frameDepth_; }
    // The context's frame chunks, in the order they were linked; null when none.
    const PVMFrameChunk* firstChunk() const { return chunks_.first; }
    const PVMFrameChunk* lastChunk() const { return chunks_.last; }

    // The value stack. Indices run from 0 (bottom) to top(); -1 is empty.
    // Without a stack, takes a pooled block or a new standard one (255 slots); with a stack
    // of fewer than kMinFreeSlots free slots, grows it by kStackGrowth. False when the heap
    // fails.
    bool acquireStack();
    bool hasStack() const { return stack_ != nullptr; }
    int top() const { return top_; }
    int capacity() const { return capacity_; }
    // capacity - top - 1.
    int freeSlots() const { return capacity_ - top_ - 1; }
    // Slot i, 0 <= i <= top(); not checked.
    PVMSlot& slot(int index) { return stack_[index]; }
    const PVMSlot& slot(int index) const { return stack_[index]; }
    // Pushes, growing the stack when it is full; false when the heap fails. pushWord and
    // pushCode mark their slot.
    bool push(PVariable* object);
    bool pushWord(intptr_t word);
    bool pushCode(PVMCodePtr code);
    // The top slot's object (null for a marked slot, and on an empty stack). When the stack
    // becomes empty its block is released and the context holds no stack.
    PVariable* pop();
    // Drops slots down to `index` (-1 .. top()), which becomes the top.
    void popTo(int index);
    // Whether slot i holds a word or a code position rather than an object.
    bool isMarked(int index) const;
    // Whether the slot at `countSlot` is the count slot of a well-formed call block: a word
    // n >= 0 pushed as a word, a code position pushed as one n + 1 slots below it, and n
    // unmarked arguments between them. Gives n, and whether the result slot (one below the
    // return slot) is marked; it is an object slot when it exists and is not marked.
    bool isCallBlock(int countSlot, int* count, bool* resultMarked = nullptr) const;

    // Instruction pointer = address; acquires a stack when there is none.
    void setEntry(PVMCodePtr address);
    // Flags the current frame re-entered (without one, acquires a stack), pushes the call
    // block {result, return = the current instruction pointer, arguments, count} and sets
    // the instruction pointer to the entry. Returns the count slot's index, or -1 when the
    // heap fails (nothing pushed then).
    int pushCall(PVMCodePtr entry, PVariable* result, int count, PVariable* const* arguments);
    // pushCall with the arguments given one by one (at most `count` of them are pushed).
    template <class... Arguments>
    int pushCallVarArgs(PVMCodePtr entry, PVariable* result, int count, Arguments*... arguments)
    {
        PVariable* const list[] = {static_cast<PVariable*>(arguments)..., nullptr};
        return pushCall(entry, result, count < int(sizeof...(Arguments)) ? count : int(sizeof...(Arguments)), list);
    }
    // pushCallVarArgs with the entry of a function symbol (none for null).
    template <class... Arguments>
    int pushFunctionCall(const PFuncSymbol* function, PVariable* result, int count, Arguments*... arguments)
    {
        return pushCallVarArgs(functionEntry(function), result, count, arguments...);
    }
    // Shifts the pending call's arguments up one slot, puts the instance below them as
    // argument 0 and increases the count. Nothing when the top is no call block or the
    // heap fails.
    bool insertSelf(PVariable* instance);

    // Steps until a step reports kYielded or kReturned, and reports that.
    int run();
    // Executes one instruction: kContinue, kYielded or kReturned.
    int step();
    // A nested run of the call block on top: flags the current frame re-entered, sets the
    // instruction pointer to the entry and runs, so that the run ends when the callee
    // returns into the flagged frame (or yields). A call of a function value and of a
    // script-class method arrive here.
    int runEntry(PVMCodePtr entry);

    // The state before a native call is pushed.
    PVMCallMark markCall() const;
    // Brings the context back to `mark` once a native call begun there has ended or has
    // been given up: the frames entered since are left (a yield suspended them), the stack
    // drops to the mark's top (and goes back to its pool when that empties it), and the
    // instruction pointer and the re-entered flag of the mark's frame are as they were.
    // The native call helpers end every call with it, since their callers expect the
    // called code to have run to its end.
    void unwindTo(const PVMCallMark& mark);

    // Calls the method `index` of `object` with the entries of the nested set `set` as its
    // arguments (parser/PInvoke.cpp): one temporary per entry, of the argument type at its
    // place in `argTypes`, takes the entry through setFromProperty; the walk stops at the
    // list's end ("Invalid Type", which the variadic marker also reads as) or at the end of
    // the set. A result the method writes is dropped.
    void callWithPropertySet(const PropertyEntry* set, int index, ParserType* const* argTypes, PVariable& object);

    // Leaves the current frame (there must be one): the instruction pointer becomes the
    // return slot's code position, the top the result slot, the caller becomes current and
    // the frame's locals are destroyed and its bytes given back.
    void returnFromFrame();

    // For tests of the code around the interpreter: with the switch on, every frame entry
    // moves the stack to a fresh block (growing it as usual), so that a pointer kept across
    // a frame entry shows at once.
    static void setMoveStackAtEveryEntry(bool on);
    static bool movesStackAtEveryEntry();

    // A bound on the work of every run, over all contexts, for fuzzing: each jump taken and
    // each frame entered spends one, and once `spends` are spent every further one fails
    // its call. Loops and recursion cannot go on without spending, so any code ends, nested
    // runs included; a grouped run spends exactly what the same code spends step by step.
    // Unbounded unless set; runs and steps begun while no bound is set spend nothing.
    static void setRunBound(uint64_t spends);
    static void clearRunBound();
    static uint64_t runBoundLeft() { return runBoundLeft_; }

    // The code of the plain (unbounded, not single-step) run that dispatch index `handler`
    // names; what PVMInstruction::setHandler stores in a record. The handlers that code runs
    // most have kRunHandlerCopies identical copies (`copy`, taken modulo their number), so
    // that records of one kind that follow each other jump on from different places and
    // each jump has fewer places to predict; the others have one, whatever `copy` says.
    static constexpr unsigned kRunHandlerCopies = 4;
    static void* runHandler(uint8_t handler, unsigned copy = 0);

private:
    static PVMCodePtr functionEntry(const PFuncSymbol* function);
    // The lowest slot the current code may consume: above the current frame's count slot
    // and above the highest marked slot.
    int lowestConsumable() const;
    // Grows the stack by kStackGrowth, or with `fresh` moves it to a new block (growing it
    // only with `grow`).
    bool growStack(bool fresh, bool grow);
    void releaseStack();
    bool reserveSlot();
    // A mark: the slot's index and whether it holds a word (0) or a code position (1).
    static int32_t wordMark(int index) { return index * 2; }
    static int32_t codeMark(int index) { return index * 2 + 1; }
    static int markedIndex(int32_t mark) { return mark >> 1; }
    void mark(int32_t mark) { marks_[markCount_++] = mark; }
    void dropMarksAbove(int index)
    {
        int count = markCount_;
        while (count > 0 && markedIndex(marks_[count - 1]) > index)
            --count;
        markCount_ = count;
    }
    void leaveFrames(PVMFrame* stop);
    // Ends the call that the innermost run serves as if it had returned, result untouched.
    int failCall();
    // kBounded: the run bound is spent (a separate copy, so that unbounded runs, the
    // game's, carry no trace of it). Each copy starts on a page of its own: where the
    // handlers fall against page and line boundaries moved the loop's speed by a fifth (a
    // shift of a few hundred bytes from code added anywhere else was enough), and aligned
    // so, their placement depends on the loop's own code alone.
    template <bool kSingleStep, bool kBounded>
    [[gnu::aligned(4096)]] int execute();

    PVMCodePtr instructionPointer_ = nullptr;
    PVMFrame* currentFrame_ = nullptr;
    PVMStackBlock* block_ = nullptr;
    PVMSlot* stack_ = nullptr;
    int32_t* marks_ = nullptr;  // ascending marks (wordMark, codeMark) of the marked slots
    int top_ = -1;
    int capacity_ = 0;
    int markCount_ = 0;
    int frameDepth_ = 0;
    // The count slot of the call that the innermost run started (for a failure before
    // its callee entered a frame).
    int callSlot_ = -1;
    PVMFrameChunkList chunks_;
    PVAdapter* adapter_ = nullptr;
    PSymbolTable* ownerTable_ = nullptr;

    static bool moveStackAtEveryEntry_;
    static uint64_t runBoundLeft_;
    static bool runBounded_;
};

// Frees the pooled stack blocks and frame chunks; true when no stack and no frame is live.
// The game and the world call it when they leave a mode.
bool pvReleaseVMPools();
