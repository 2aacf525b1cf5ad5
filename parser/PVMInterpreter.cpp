// The dispatch loop: run, step and every instruction.
//
// The loop keeps the instruction pointer, the top slot, the lowest slot the code may
// consume (the floor), the last slot and the current frame in locals, and hands them back
// to the context before anything that may look at the context: a method call, a frame
// entry that grows the stack, the end of a run. Each instruction checks what the running
// program decides (room to push, slots to consume above the floor, non-null objects, value
// types, argument indices, the frame its offsets belong to); a failed check fails the call
// through failCall.

#include "parser/PVMCode.h"
#include "parser/PVMContext.h"
#include "parser/PVMFramePool.h"
#include "parser/PSymbol.h"
#include "parser/PVariable.h"
#include "parser/ParserType.h"

#include <cstring>

namespace {

// Runs nested inside each other, over every context.
int gRunDepth = 0;

struct RunLevel {
    RunLevel() { ++gRunDepth; }
    ~RunLevel() { --gRunDepth; }
    RunLevel(const RunLevel&) = delete;
    RunLevel& operator=(const RunLevel&) = delete;
};

// Whether the value may stand where an instruction wants a value of `wanted`: its type is
// that type object or derives from it.
inline bool fits(const PVariable* value, const ParserType* wanted)
{
    for (const ParserType* type = value->getScriptType(); type; type = type->getBaseType())
        if (type == wanted)
            return true;
    return false;
}

bool isYieldResult(const PVariable* value)
{
    const char* name = value->getScriptType()->getName();
    return name && std::strcmp(name, "yield_result") == 0;
}

// The comparison sub-codes of the operator instruction: whether a compare answer `order`
// satisfies `code`; false for a code that stores nothing.
inline bool compareHolds(int code, int order, bool* stores)
{
    *stores = true;
    switch (code) {
    case 0: return order == 0;
    case 1: return order != 0;
    case 16: return order < 0;
    case 17: return order > 0;
    case 18: return order >= 0;
    case 19: return order <= 0;
    default: *stores = false; return false;
    }
}

} // namespace

int PVMContext::run()
{
    if (gRunDepth >= kMaxRunNesting)
        return failCall();
    RunLevel level;
    return execute<false>();
}

int PVMContext::step()
{
    if (gRunDepth >= kMaxRunNesting)
        return failCall();
    RunLevel level;
    return execute<true>();
}

template <bool kSingleStep>
int PVMContext::execute()
{
    using I = PVMInstruction;
    static void* dispatch[I::kHandlerCount];
    static bool dispatchReady = false;
    if (!dispatchReady) {
        for (void*& entry : dispatch)
            entry = &&bad;
        dispatch[I::kLocal] = &&local;
        dispatch[I::kArgument] = &&argument;
        dispatch[I::kSymbol] = &&symbol;
        dispatch[I::kConstant] = &&constant;
        dispatch[I::kNull] = &&null;
        dispatch[I::kCode] = &&code;
        dispatch[I::kValue] = &&value;
        dispatch[I::kDrop] = &&drop;
        dispatch[I::kEnter] = &&enter;
        dispatch[I::kCall] = &&call;
        dispatch[I::kCallDirect] = &&callDirect;
        dispatch[I::kJumpIfTrue] = &&jumpIfTrue;
        dispatch[I::kJumpIfFalse] = &&jumpIfFalse;
        dispatch[I::kJump] = &&jump;
        dispatch[I::kCast] = &&cast;
        dispatch[I::kConvert] = &&convert;
        dispatch[I::kBind] = &&bind;
        dispatch[I::kCopy] = &&copy;
        dispatch[I::kCallMember] = &&call;
        dispatch[I::kElement] = &&element;
        dispatch[I::kReturnValue] = &&returnValue;
        dispatch[I::kReturn] = &&leave;
        dispatch[I::kYield] = &&yield;
        dispatch[I::kOperatorHandlers + I::kUnary] = &&opUnary;
        dispatch[I::kOperatorHandlers + I::kUnary1] = &&opUnary;
        dispatch[I::kOperatorHandlers + I::kNot] = &&opNot;
        dispatch[I::kOperatorHandlers + I::kAssign] = &&opAssign;
        dispatch[I::kOperatorHandlers + I::kCompare] = &&opCompare;
        dispatch[I::kOperatorHandlers + I::kNop] = &&opNop;
        dispatch[I::kOperatorHandlers + I::kBinary] = &&opBinary;
        dispatch[I::kOperatorHandlers + I::kCompound] = &&opCompound;
        dispatchReady = true;
    }

    if (!stack_ && !acquireStack())
        return failCall();
    PVMCodePtr ip = instructionPointer_;
    if (!ip)
        return failCall();
    PVMFrame* frame = currentFrame_;
    PVMSlot* stack = stack_;
    PVMSlot* sp = stack + top_;
    PVMSlot* limit = stack + capacity_ - 1;
    PVMSlot* floor = stack + lowestConsumable();
    bool direct = false;

    // Whether the top n slots may be consumed, and whether one more may be pushed.
    const auto has = [&](int n) { return sp - floor >= n - 1; };
    const auto room = [&] { return sp < limit; };
    // The object in a frame's result slot, or null when it has none.
    const auto resultOf = [&](const PVMFrame* f) -> PVariable* {
        return (f->flags & PVMFrame::kNoResult) ? nullptr : stack[f->resultSlot()].object;
    };
    const auto ownsOffset = [&] { return frame && frame->layout == ip->frame; };

#define PVM_DISPATCH() goto* dispatch[ip->handler]
#define PVM_NEXT()                                  \
    do {                                            \
        if constexpr (kSingleStep) {                \
            instructionPointer_ = ip;               \
            top_ = static_cast<int>(sp - stack);    \
            return kContinue;                       \
        }                                           \
        PVM_DISPATCH();                             \
    } while (0)

    PVM_DISPATCH();

local: // 100
    if (!ownsOffset() || !room())
        goto fail;
    (++sp)->object = frame->local(ip->value);
    ++ip;
    PVM_NEXT();

argument: // 101
    if (!frame || ip->a >= frame->count || !room())
        goto fail;
    (++sp)->object = stack[frame->countSlot - frame->count + ip->a].object;
    ++ip;
    PVM_NEXT();

symbol: // 102
    if (!room())
        goto fail;
    (++sp)->object = ip->operand.symbol->getValue();
    ++ip;
    PVM_NEXT();

constant: // 103
    if (!room())
        goto fail;
    (++sp)->object = ip->operand.constant;
    ++ip;
    PVM_NEXT();

null: // 104
    if (!room())
        goto fail;
    (++sp)->object = nullptr;
    ++ip;
    PVM_NEXT();

code: // 105: a marked slot, below which nothing may be consumed
    if (!room())
        goto fail;
    (++sp)->code = ip->operand.target;
    marks_[markCount_++] = static_cast<int>(sp - stack);
    floor = sp + 1;
    ++ip;
    PVM_NEXT();

value: // 106
    if (!room())
        goto fail;
    (++sp)->word = static_cast<intptr_t>(ip->value);
    marks_[markCount_++] = static_cast<int>(sp - stack);
    floor = sp + 1;
    ++ip;
    PVM_NEXT();

drop: // 107
    if (!has(ip->a))
        goto fail;
    sp -= ip->a;
    ++ip;
    PVM_NEXT();

enter: { // 108
    // The top slot must be the count slot of a well-formed call block.
    const int countSlot = static_cast<int>(sp - stack);
    if (frameDepth_ >= kMaxFrameDepth || markCount_ < 2 || marks_[markCount_ - 1] != countSlot)
        goto fail;
    const intptr_t count = stack[countSlot].word;
    if (count < 0 || count > countSlot - 1 || count > PVMFrame::kMaxArguments
        || marks_[markCount_ - 2] != countSlot - count - 1)
        goto fail;
    const int resultSlot = countSlot - static_cast<int>(count) - 2;
    const bool noResult = resultSlot < 0 || (markCount_ >= 3 && marks_[markCount_ - 3] == resultSlot);
    top_ = countSlot;
    const bool grow = freeSlots() < kMinFreeSlots;
    if (grow || moveStackAtEveryEntry_) {
        if (!growStack(moveStackAtEveryEntry_, grow))
            goto fail;
        stack = stack_;
        sp = stack + countSlot;
        limit = stack + capacity_ - 1;
    }
    PVMFrame* entered = PVMFramePool::allocFrame(chunks_, *ip->operand.layout, frame);
    if (!entered)
        goto fail;
    entered->countSlot = countSlot;
    entered->count = static_cast<uint16_t>(count);
    entered->flags = noResult ? PVMFrame::kNoResult : 0;
    frame = currentFrame_ = entered;
    ++frameDepth_;
    floor = sp + 1;
    ++ip;
    PVM_NEXT();
}

opUnary: { // 109 kinds 0 and 1: result, operand
    if (!has(2))
        goto fail;
    PVariable* result = sp[-1].object;
    PVariable* operand = sp[0].object;
    ParserType* type = ip->operand.type;
    if (!result || !operand || !type || !fits(operand, type) || !fits(result, type))
        goto fail;
    type->applyOperator(ip->a, operand, nullptr, 0, result);
    --sp;
    ++ip;
    PVM_NEXT();
}

opNot: { // 109 kind 2: result, operand
    if (!has(2))
        goto fail;
    PVariable* result = sp[-1].object;
    PVariable* operand = sp[0].object;
    int32_t* truth = result ? result->intValue() : nullptr;
    if (!truth || !operand)
        goto fail;
    *truth = operand->isTrue() ? 0 : 1;
    --sp;
    ++ip;
    PVM_NEXT();
}

opAssign: { // 109 kind 3: left, right
    if (!has(2))
        goto fail;
    PVariable* left = sp[-1].object;
    PVariable* right = sp[0].object;
    if (!left || !right || !fits(right, left->getScriptType()))
        goto fail;
    left->copyFrom(*right);
    --sp;
    ++ip;
    PVM_NEXT();
}

opCompare: { // 109 kind 4: result, left, right
    if (!has(3))
        goto fail;
    PVariable* result = sp[-2].object;
    PVariable* left = sp[-1].object;
    PVariable* right = sp[0].object;
    ParserType* type = ip->operand.type;
    int32_t* answer = result ? result->intValue() : nullptr;
    if (!answer || !left || !right || !type || !fits(left, type) || !fits(right, type))
        goto fail;
    bool stores = false;
    const bool holds = compareHolds(ip->a, type->compare(left, right), &stores);
    if (stores)
        *answer = holds ? 1 : 0;
    sp -= 2;
    ++ip;
    PVM_NEXT();
}

opNop: // 109 kind 5
    ++ip;
    PVM_NEXT();

opBinary: { // 109 kind 6: result, left, right
    if (!has(3))
        goto fail;
    PVariable* result = sp[-2].object;
    PVariable* left = sp[-1].object;
    PVariable* right = sp[0].object;
    ParserType* type = ip->operand.type;
    if (!result || !left || !right || !type || !fits(left, type) || !fits(right, type) || !fits(result, type))
        goto fail;
    type->applyOperator(ip->a, left, right, 0, result);
    sp -= 2;
    ++ip;
    PVM_NEXT();
}

opCompound: { // 109 kind 7: left, right; the result goes into left
    if (!has(2))
        goto fail;
    PVariable* left = sp[-1].object;
    PVariable* right = sp[0].object;
    ParserType* type = ip->operand.type;
    if (!left || !right || !type || !fits(left, type) || !fits(right, type))
        goto fail;
    type->applyOperator(ip->a, left, right, 0, nullptr);
    --sp;
    ++ip;
    PVM_NEXT();
}

callDirect: // 111
    direct = true;
    goto invoke;
call: // 110, 119
    direct = false;
invoke: {
    if (!has(1) || !sp->object)
        goto fail;
    PVariable* object = (sp--)->object;
    PVMCodePtr next = ip + 1;
    instructionPointer_ = next;
    top_ = static_cast<int>(sp - stack);
    PVMFrame* calling = frame;
    const int callSlot = callSlot_;
    if (direct)
        object->callMethodDirect(static_cast<int>(ip->value), *this);
    else
        object->callMethod(static_cast<int>(ip->value), *this);
    callSlot_ = callSlot;
    if (!stack_)
        return kReturned;  // the call cleared the context
    if (currentFrame_ != calling && currentFrame_ && top_ < currentFrame_->countSlot) {
        // A run nested in the call yielded, and the stack its frames stood on has since been
        // popped: those frames cannot go on, and the call ends here.
        PVMFrame* f = currentFrame_;
        while (f && f != calling)
            f = f->caller;
        if (f != calling)
            goto failAfterCall;
        leaveFrames(calling);
        if (calling)
            calling->flags &= ~PVMFrame::kReentered;
        instructionPointer_ = next;
    }
    ip = instructionPointer_;
    frame = currentFrame_;
    stack = stack_;
    sp = stack + top_;
    limit = stack + capacity_ - 1;
    floor = stack + lowestConsumable();
    if (!ip || (frame && top_ < frame->countSlot))
        goto fail;
    PVM_NEXT();
}

jumpIfTrue: { // 112
    if (!has(1) || !sp->object)
        goto fail;
    const bool truth = (sp--)->object->isTrue();
    ip = truth ? ip->operand.target : ip + 1;
    PVM_NEXT();
}

jumpIfFalse: { // 113
    if (!has(1) || !sp->object)
        goto fail;
    const bool truth = (sp--)->object->isTrue();
    ip = truth ? ip + 1 : ip->operand.target;
    PVM_NEXT();
}

jump: // 114
    ip = ip->operand.target;
    PVM_NEXT();

cast: // 115
    if (!has(1) || !sp->object)
        goto fail;
    sp->object = sp->object->castTo(ip->operand.type);
    ++ip;
    PVM_NEXT();

convert: { // 116
    if (!has(1) || !sp->object || !ownsOffset())
        goto fail;
    PVariable* local = frame->local(ip->value);
    sp->object->convertTo(ip->operand.type, *local);
    sp->object = local;
    ++ip;
    PVM_NEXT();
}

bind: { // 117
    if (!has(1) || !sp->object || !ownsOffset())
        goto fail;
    PVariable* local = frame->local(ip->value);
    local->bindReference(sp->object);
    sp->object = local;
    ++ip;
    PVM_NEXT();
}

copy: { // 118
    if (!has(1) || !sp->object || !ownsOffset())
        goto fail;
    PVariable* local = frame->local(ip->value);
    if (!fits(sp->object, local->getScriptType()))
        goto fail;
    local->copyFrom(*sp->object);
    sp->object = local;
    ++ip;
    PVM_NEXT();
}

element: { // 120: array, index
    if (!has(2) || !sp[0].object || !sp[-1].object)
        goto fail;
    const int32_t* index = sp[0].object->intValue();
    if (!index)
        goto fail;
    PVariable* item = sp[-1].object->getElement(*index);
    if (!item)
        goto fail;
    (--sp)->object = item;
    ++ip;
    PVM_NEXT();
}

returnValue: { // 121
    if (!frame || !has(1))
        goto fail;
    PVariable* returned = sp->object;
    // With no result slot (a native caller that expects none) the value goes nowhere.
    if (PVariable* target = resultOf(frame)) {
        if (!returned || !fits(returned, target->getScriptType()))
            goto fail;
        target->copyFrom(*returned);
    }
    goto leave;
}

leave: { // 122
    if (!frame)
        goto fail;
    const int resultSlot = frame->resultSlot();
    PVMCodePtr back = stack[frame->returnSlot()].code;
    PVMFrame* caller = frame->caller;
    top_ = resultSlot;
    dropMarksAbove(resultSlot);
    PVMFramePool::freeFrame(chunks_, frame);
    --frameDepth_;
    frame = currentFrame_ = caller;
    sp = stack + resultSlot;
    if (!caller) {
        instructionPointer_ = back;
        return kReturned;
    }
    if (caller->flags & PVMFrame::kReentered) {
        caller->flags &= ~PVMFrame::kReentered;
        instructionPointer_ = back;
        if (top_ < 0)
            releaseStack();
        return kReturned;
    }
    ip = back;
    if (!ip)
        goto fail;
    floor = stack + lowestConsumable();
    PVM_NEXT();
}

yield: { // 123
    if (!frame || !has(1))
        goto fail;
    PVariable* yielded = sp->object;
    // The outermost of the consecutive "yield_result" slots of the callers, else the own.
    PVariable* target = resultOf(frame);
    for (const PVMFrame* caller = frame->caller; caller; caller = caller->caller) {
        PVariable* slot = resultOf(caller);
        if (!slot || !isYieldResult(slot))
            break;
        target = slot;
    }
    if (target) {
        if (!yielded || !fits(yielded, target->getScriptType()))
            goto fail;
        target->copyFrom(*yielded);
    }
    instructionPointer_ = ip + 1;
    top_ = static_cast<int>(sp - stack);
    return kYielded;
}

bad: // 0, 124 and everything else
    goto fail;

failAfterCall:
    return failCall();

fail:
    instructionPointer_ = ip;
    top_ = static_cast<int>(sp - stack);
    currentFrame_ = frame;
    return failCall();

#undef PVM_NEXT
#undef PVM_DISPATCH
}

template int PVMContext::execute<false>();
template int PVMContext::execute<true>();
