// The dispatch loop: run, step and every instruction.
//
// The loop keeps the instruction pointer, the top slot, the lowest slot the code may
// consume (the floor), the last slot and the current frame in locals, and hands them back
// to the context before anything that may look at the context: a method call, a frame
// entry that grows the stack, the end of a run. Each instruction checks what the running
// program decides (room to push, slots to consume above the floor, non-null objects, value
// types, argument indices, the frame its offsets belong to); a failed check fails the call
// through failCall. The groups that pvmPrepareCode marks run several records in one step
// when their values are ints or floats, and record by record otherwise.

#include "parser/PFloat.h"
#include "parser/PInt.h"
#include "parser/POperator.h"
#include "parser/PVMCode.h"
#include "parser/PVMContext.h"
#include "parser/PVMFramePool.h"
#include "parser/PSymbol.h"
#include "parser/PVariable.h"
#include "parser/ParserType.h"

#include <cstring>
#include <typeinfo>

namespace {

// Runs nested inside each other, over every context.
int gRunDepth = 0;

// The plain run's dispatch table once it is filled, and whether a run is only made to fill
// it (PVMContext::runHandler).
void* const* gRunHandlers = nullptr;
bool gFillingHandlers = false;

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

// The value as a V when it is exactly one (V is a final value class), else null: the
// fast paths' check, two loads instead of a call.
template <class V>
inline V* exactly(PVariable* value)
{
    // The class's type_info is one object in the program, so comparing addresses is
    // enough; were it ever duplicated, the value would only take the slow path.
    // Mostly it is: the check guards against what hostile or mistyped code hands in.
    if (&typeid(*value) == &typeid(V)) [[likely]]
        return static_cast<V*>(value);
    return nullptr;
}

// Whether the values are there and exactly a V and a U (and a W): the null tests and the
// class tests each folded into one branch, so that a typed handler runs straight through.
template <class V, class U>
inline bool allExactly(const PVariable* v, const PVariable* u)
{
    if (!v | !u)
        return false;
    return (&typeid(*v) == &typeid(V)) & (&typeid(*u) == &typeid(U));
}

template <class V, class U, class W>
inline bool allExactly(const PVariable* v, const PVariable* u, const PVariable* w)
{
    if (!v | !u | !w)
        return false;
    return (&typeid(*v) == &typeid(V)) & (&typeid(*u) == &typeid(U)) & (&typeid(*w) == &typeid(W));
}

// The operators compiled code uses most, straight to the number types' own operations;
// every other code (and any other combination of operands) through their apply, which is
// what the types' applyOperator runs too. The likely marks keep the common operators in
// the handlers' straight line: the compiler takes a tested equality to fail otherwise.
[[gnu::always_inline]] inline void applyInt(int code, int32_t* left, const int32_t* right, int32_t* result)
{
    using namespace POperator;
    if (right && result) {
        if (code == kAdd) [[likely]] {
            *result = PInt::add(*left, *right);
            return;
        }
        if (code == kSubtract) [[likely]] {
            *result = PInt::subtract(*left, *right);
            return;
        }
    } else if (right) {
        if (code == kAddAssign) [[likely]] {
            *left = PInt::add(*left, *right);
            return;
        }
        if (code == kSubtractAssign) [[likely]] {
            *left = PInt::subtract(*left, *right);
            return;
        }
    }
    PInt::apply(code, left, right, result);
}

[[gnu::always_inline]] inline void applyFloat(int code, float* left, const float* right, float* result)
{
    using namespace POperator;
    if (right && result) {
        if (code == kAdd) [[likely]] {
            *result = *left + *right;
            return;
        }
        if (code == kSubtract) [[likely]] {
            *result = *left - *right;
            return;
        }
        if (code == kMultiply) [[likely]] {
            *result = *left * *right;
            return;
        }
    } else if (right) {
        if (code == kAddAssign) [[likely]] {
            *left += *right;
            return;
        }
        if (code == kSubtractAssign) [[likely]] {
            *left -= *right;
            return;
        }
    }
    PFloat::apply(code, left, right, result);
}

// Every operator code's answers to the orders less, equal and greater (bits 0, 1 and 2),
// or kNoAnswer for a code that is no comparison: a number comparison's answer without a
// switch on the code.
constexpr uint8_t kNoAnswer = 0x8;
struct CompareAnswers {
    uint8_t bits[256] = {};
    constexpr CompareAnswers()
    {
        for (int code = 0; code < 256; ++code) {
            if (!POperator::isComparison(code)) {
                bits[code] = kNoAnswer;
                continue;
            }
            for (int order = -1; order <= 1; ++order)
                bits[code] = uint8_t(bits[code] | POperator::compareAnswer(code, order) << (order + 1));
        }
    }
};
constexpr CompareAnswers kCompareAnswers;

// The order of two numbers as 0 (less), 1 (equal or unordered, as compareValues has it)
// or 2 (greater).
template <class T>
inline int orderIndex(T a, T b)
{
    return 1 + (a > b) - (a < b);
}

// POperator::compareAnswer for a number comparison's order index.
inline int32_t numberAnswer(uint8_t code, int order)
{
    const uint8_t bits = kCompareAnswers.bits[code];
    return (bits & kNoAnswer) ? -1 : (bits >> order) & 1;
}

// POperator::compareAnswer of a comparison sub-code for two numbers, without a table:
// unordered floats compare equal, as compareValues has it.
template <int kCode, class T>
inline int32_t codedAnswer(T a, T b)
{
    using namespace POperator;
    if constexpr (kCode == kEqual)
        return !(a < b) && !(a > b);
    else if constexpr (kCode == kNotEqual)
        return a < b || a > b;
    else if constexpr (kCode == kLess)
        return a < b;
    else if constexpr (kCode == kGreater)
        return a > b;
    else if constexpr (kCode == kGreaterEqual)
        return !(a < b);
    else
        return !(a > b);
}

// The binary operator of a coded arithmetic index (PVMInstruction::arithmeticIndex): add,
// subtract or multiply, as the number types' apply computes them.
template <int kIndex>
inline int32_t codedArithmetic(int32_t a, int32_t b)
{
    if constexpr (kIndex == 0)
        return PInt::add(a, b);
    else if constexpr (kIndex == 1)
        return PInt::subtract(a, b);
    else
        return PInt::multiply(a, b);
}

template <int kIndex>
inline float codedArithmetic(float a, float b)
{
    if constexpr (kIndex == 0)
        return a + b;
    else if constexpr (kIndex == 1)
        return a - b;
    else
        return a * b;
}

// numberAnswer for two numbers: the orderings that loops test most are answered directly,
// the others through the answers table.
template <class T>
[[gnu::always_inline]] inline int32_t answerFor(uint8_t code, T a, T b)
{
    if (code == POperator::kLess) [[likely]]
        return a < b;
    if (code == POperator::kLessEqual) [[likely]]
        return !(a > b);
    return numberAnswer(code, orderIndex(a, b));
}

// The truth of a condition: an int's without a call.
inline bool truthOf(PVariable* value)
{
    if (PInt* number = exactly<PInt>(value))
        return number->value != 0;
    return value->isTrue();
}

// `to` copies `from` when `from` may stand for a value of to's type: ints and floats
// directly, everything else through copyFrom. False, nothing copied, otherwise.
inline bool copyChecked(PVariable* to, PVariable* from)
{
    if (PInt* number = exactly<PInt>(to)) {
        if (PInt* other = exactly<PInt>(from)) {
            number->value = other->value;
            return true;
        }
    } else if (PFloat* number = exactly<PFloat>(to)) {
        if (PFloat* other = exactly<PFloat>(from)) {
            number->value = other->value;
            return true;
        }
    }
    if (!fits(from, to->getScriptType()))
        return false;
    to->copyFrom(*from);
    return true;
}

// What the loop takes for the current frame's layout while there is no frame: a layout
// that no code names, so that no local offset is ever taken as the frame's.
const PVMFrameLayout kNoFrame{};

// A local of the frame whose layout a record names: no record names kNoFrame, so a frame
// runs, and the local's address is never null.
template <class V>
[[gnu::always_inline]] inline V* runningLocal(PVMFrame* frame, uint32_t offset)
{
    if (!frame)
        __builtin_unreachable();
    return static_cast<V*>(frame->local(offset));
}

// The V that a value record (100, 101, 103) of a typed group pushes, or null when the
// record would fail or push something else: pvmPrepareCode proved its locals and constants
// to be Vs, so only the frame a local belongs to and an argument's value are looked at.
template <class V>
[[gnu::always_inline]] inline V* typedValue(const PVMInstruction& r, PVMFrame* frame, const PVMFrameLayout* layout,
                                            PVMSlot* stack)
{
    // Of the value records only a local names a layout, and the current one is never null
    // (kNoFrame without a frame): a match is a local of the running frame.
    if (r.frame == layout)
        return static_cast<V*>(frame->local(r.value));
    if (r.opcode == PVMInstruction::kConstant)
        return static_cast<V*>(r.operand.constant);
    if (r.opcode != PVMInstruction::kArgument || !frame || r.a >= frame->count)
        return nullptr;
    PVariable* value = stack[frame->countSlot - frame->count + r.a].object;
    return value ? exactly<V>(value) : nullptr;
}

// Where pvmPrepareCode found a typed group's value record: anywhere (typedValue looks at
// the record), a local, an argument or a constant.
enum ValuePlace { kAnyPlace, kLocalPlace, kArgumentPlace, kConstantPlace };

// typedValue for a record whose place is known, as a test: whether the record's value is a
// V, the value in `value` when it is. Only what the place leaves open is looked at: a
// placed local or constant is never null (a local of the running frame, a constant that
// pvmPrepareCode proved), so no pointer needs a test of its own.
template <class V, int kPlace>
[[gnu::always_inline]] inline bool placed(const PVMInstruction& r, PVMFrame* frame, const PVMFrameLayout* layout,
                                          PVMSlot* stack, V*& value)
{
    if constexpr (kPlace == kLocalPlace) {
        // Only code entered without its frame (hostile code) names another layout.
        if (r.frame != layout) [[unlikely]]
            return false;
        value = runningLocal<V>(frame, r.value);
        return true;
    } else if constexpr (kPlace == kConstantPlace) {
        value = static_cast<V*>(r.operand.constant);
        return true;
    } else if constexpr (kPlace == kArgumentPlace) {
        if (!frame || r.a >= frame->count)
            return false;
        PVariable* argument = stack[frame->countSlot - frame->count + r.a].object;
        value = argument ? exactly<V>(argument) : nullptr;
        return value != nullptr;
    } else {
        value = typedValue<V>(r, frame, layout, stack);
        return value != nullptr;
    }
}

// applyInt and applyFloat by the values' type, for the typed groups' common bodies.
[[gnu::always_inline]] inline void applyNumber(int code, int32_t* left, const int32_t* right, int32_t* result)
{
    applyInt(code, left, right, result);
}

[[gnu::always_inline]] inline void applyNumber(int code, float* left, const float* right, float* result)
{
    applyFloat(code, left, right, result);
}

bool isYieldResult(const PVariable* value)
{
    const char* name = value->getScriptType()->getName();
    return name && std::strcmp(name, "yield_result") == 0;
}

} // namespace

int PVMContext::run()
{
    if (gRunDepth >= kMaxRunNesting)
        return failCall();
    RunLevel level;
    return runBounded_ ? execute<false, true>() : execute<false, false>();
}

int PVMContext::step()
{
    if (gRunDepth >= kMaxRunNesting)
        return failCall();
    RunLevel level;
    return runBounded_ ? execute<true, true>() : execute<true, false>();
}

void* PVMContext::runHandler(uint8_t handler, unsigned copy)
{
    using I = PVMInstruction;
    if (!gRunHandlers) {
        PVMContext filler;
        gFillingHandlers = true;
        filler.execute<false, false>();
        gFillingHandlers = false;
    }
    const unsigned k = copy % kRunHandlerCopies;
    if (k > 0) {
        static_assert(kRunHandlerCopies == 4, "three further copies of each");
        switch (handler) {
        case I::kLocal: return gRunHandlers[I::kLocalCopies + k - 1];
        case I::kArgument: return gRunHandlers[I::kArgumentCopies + k - 1];
        case I::kConstant: return gRunHandlers[I::kConstantCopies + k - 1];
        case I::kDropOne: return gRunHandlers[I::kDropOneCopies + k - 1];
        default: break;
        }
    }
    return gRunHandlers[handler];
}

template <bool kSingleStep, bool kBounded>
int PVMContext::execute()
{
    using I = PVMInstruction;
    // The plain run jumps through each record's own address, the others through the table
    // (their handlers differ: a single step runs no group, a bounded run spends).
    constexpr bool kThreaded = !kSingleStep && !kBounded;
    // A handler byte of any value lands somewhere: what no factory makes fails the call.
    static void* dispatch[256];
    static_assert(I::kHandlerCount <= 256);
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
        dispatch[I::kDropOne] = &&dropOne;
        dispatch[I::kLocalCopies] = &&local1;
        dispatch[I::kLocalCopies + 1] = &&local2;
        dispatch[I::kLocalCopies + 2] = &&local3;
        dispatch[I::kArgumentCopies] = &&argument1;
        dispatch[I::kArgumentCopies + 1] = &&argument2;
        dispatch[I::kArgumentCopies + 2] = &&argument3;
        dispatch[I::kConstantCopies] = &&constant1;
        dispatch[I::kConstantCopies + 1] = &&constant2;
        dispatch[I::kConstantCopies + 2] = &&constant3;
        dispatch[I::kDropOneCopies] = &&dropOne1;
        dispatch[I::kDropOneCopies + 1] = &&dropOne2;
        dispatch[I::kDropOneCopies + 2] = &&dropOne3;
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
        dispatch[I::kOperatorCompareInt] = &&opCompareInt;
        dispatch[I::kOperatorBinaryInt] = &&opBinaryInt;
        dispatch[I::kOperatorCompoundInt] = &&opCompoundInt;
        dispatch[I::kOperatorCompareFloat] = &&opCompareFloat;
        dispatch[I::kOperatorBinaryFloat] = &&opBinaryFloat;
        dispatch[I::kOperatorCompoundFloat] = &&opCompoundFloat;
        dispatch[I::kOperatorCompareIntCode + 0] = &&opEqualInt;
        dispatch[I::kOperatorCompareIntCode + 1] = &&opNotEqualInt;
        dispatch[I::kOperatorCompareIntCode + 2] = &&opLessInt;
        dispatch[I::kOperatorCompareIntCode + 3] = &&opGreaterInt;
        dispatch[I::kOperatorCompareIntCode + 4] = &&opGreaterEqualInt;
        dispatch[I::kOperatorCompareIntCode + 5] = &&opLessEqualInt;
        dispatch[I::kOperatorCompareFloatCode + 0] = &&opEqualFloat;
        dispatch[I::kOperatorCompareFloatCode + 1] = &&opNotEqualFloat;
        dispatch[I::kOperatorCompareFloatCode + 2] = &&opLessFloat;
        dispatch[I::kOperatorCompareFloatCode + 3] = &&opGreaterFloat;
        dispatch[I::kOperatorCompareFloatCode + 4] = &&opGreaterEqualFloat;
        dispatch[I::kOperatorCompareFloatCode + 5] = &&opLessEqualFloat;
        dispatch[I::kOperatorBinaryIntCode + 0] = &&opAddInt;
        dispatch[I::kOperatorBinaryIntCode + 1] = &&opSubtractInt;
        dispatch[I::kOperatorBinaryIntCode + 2] = &&opMultiplyInt;
        dispatch[I::kOperatorBinaryFloatCode + 0] = &&opAddFloat;
        dispatch[I::kOperatorBinaryFloatCode + 1] = &&opSubtractFloat;
        dispatch[I::kOperatorBinaryFloatCode + 2] = &&opMultiplyFloat;
        dispatch[I::kOperatorCompoundIntCode + 0] = &&opAddAssignInt;
        dispatch[I::kOperatorCompoundIntCode + 1] = &&opSubtractAssignInt;
        dispatch[I::kOperatorCompoundIntCode + 2] = &&opMultiplyAssignInt;
        dispatch[I::kOperatorCompoundFloatCode + 0] = &&opAddAssignFloat;
        dispatch[I::kOperatorCompoundFloatCode + 1] = &&opSubtractAssignFloat;
        dispatch[I::kOperatorCompoundFloatCode + 2] = &&opMultiplyAssignFloat;
        // One instruction per step: groups run record by record.
        dispatch[I::kGroupCompound] = kSingleStep ? &&ungrouped : &&groupCompound;
        dispatch[I::kGroupCompareBranch] = kSingleStep ? &&ungrouped : &&groupCompareBranch;
        dispatch[I::kGroupBinary] = kSingleStep ? &&ungrouped : &&groupBinary;
        dispatch[I::kGroupAssign] = kSingleStep ? &&ungrouped : &&groupAssign;
        dispatch[I::kGroupCall] = kSingleStep ? &&ungrouped : &&groupCall;
        dispatch[I::kGroupResultAndReturn] = kSingleStep ? &&ungrouped : &&groupResultAndReturn;
        dispatch[I::kGroupReturnValue] = kSingleStep ? &&ungrouped : &&groupReturnValue;
        dispatch[I::kGroupCompoundInt] = kSingleStep ? &&ungrouped : &&groupCompoundInt;
        dispatch[I::kGroupCompoundFloat] = kSingleStep ? &&ungrouped : &&groupCompoundFloat;
        dispatch[I::kGroupCompareBranchInt] = kSingleStep ? &&ungrouped : &&groupCompareBranchInt;
        dispatch[I::kGroupCompareBranchFloat] = kSingleStep ? &&ungrouped : &&groupCompareBranchFloat;
        dispatch[I::kGroupBinaryInt] = kSingleStep ? &&ungrouped : &&groupBinaryInt;
        dispatch[I::kGroupBinaryFloat] = kSingleStep ? &&ungrouped : &&groupBinaryFloat;
        dispatch[I::kGroupCompareBranchIntPlaced + 0] = kSingleStep ? &&ungrouped : &&groupCompareBranchIntLLL;
        dispatch[I::kGroupCompareBranchIntPlaced + 1] = kSingleStep ? &&ungrouped : &&groupCompareBranchIntLLC;
        dispatch[I::kGroupCompareBranchIntPlaced + 2] = kSingleStep ? &&ungrouped : &&groupCompareBranchIntLGL;
        dispatch[I::kGroupCompareBranchIntPlaced + 3] = kSingleStep ? &&ungrouped : &&groupCompareBranchIntLGC;
        dispatch[I::kGroupCompareBranchFloatPlaced + 0] = kSingleStep ? &&ungrouped : &&groupCompareBranchFloatLLL;
        dispatch[I::kGroupCompareBranchFloatPlaced + 1] = kSingleStep ? &&ungrouped : &&groupCompareBranchFloatLLC;
        dispatch[I::kGroupCompareBranchFloatPlaced + 2] = kSingleStep ? &&ungrouped : &&groupCompareBranchFloatLGL;
        dispatch[I::kGroupCompareBranchFloatPlaced + 3] = kSingleStep ? &&ungrouped : &&groupCompareBranchFloatLGC;
        dispatch[I::kGroupBinaryIntPlaced + 0] = kSingleStep ? &&ungrouped : &&groupBinaryIntLLL;
        dispatch[I::kGroupBinaryIntPlaced + 1] = kSingleStep ? &&ungrouped : &&groupBinaryIntLLC;
        dispatch[I::kGroupBinaryIntPlaced + 2] = kSingleStep ? &&ungrouped : &&groupBinaryIntLGL;
        dispatch[I::kGroupBinaryIntPlaced + 3] = kSingleStep ? &&ungrouped : &&groupBinaryIntLGC;
        dispatch[I::kGroupBinaryFloatPlaced + 0] = kSingleStep ? &&ungrouped : &&groupBinaryFloatLLL;
        dispatch[I::kGroupBinaryFloatPlaced + 1] = kSingleStep ? &&ungrouped : &&groupBinaryFloatLLC;
        dispatch[I::kGroupBinaryFloatPlaced + 2] = kSingleStep ? &&ungrouped : &&groupBinaryFloatLGL;
        dispatch[I::kGroupBinaryFloatPlaced + 3] = kSingleStep ? &&ungrouped : &&groupBinaryFloatLGC;
        dispatch[I::kGroupCompoundIntPlaced] = kSingleStep ? &&ungrouped : &&groupCompoundIntLL;
        dispatch[I::kGroupCompoundIntPlaced + 1] = kSingleStep ? &&ungrouped : &&groupCompoundIntLC;
        dispatch[I::kGroupCompoundFloatPlaced] = kSingleStep ? &&ungrouped : &&groupCompoundFloatLL;
        dispatch[I::kGroupCompoundFloatPlaced + 1] = kSingleStep ? &&ungrouped : &&groupCompoundFloatLC;
        dispatch[I::kGroupCallValues] = kSingleStep ? &&ungrouped : &&groupCallValues0;
        dispatch[I::kGroupCallValues + 1] = kSingleStep ? &&ungrouped : &&groupCallValues1;
        dispatch[I::kGroupCallValues + 2] = kSingleStep ? &&ungrouped : &&groupCallValues2;
        dispatch[I::kGroupCallValues + 3] = kSingleStep ? &&ungrouped : &&groupCallValues3;
        dispatch[I::kGroupCallBinaryInt] = kSingleStep ? &&ungrouped : &&groupCallBinaryInt;
        dispatch[I::kGroupCallBinaryFloat] = kSingleStep ? &&ungrouped : &&groupCallBinaryFloat;
        dispatch[I::kGroupCallBinaryIntPlaced + 0] = kSingleStep ? &&ungrouped : &&groupCallBinaryIntLLL;
        dispatch[I::kGroupCallBinaryIntPlaced + 1] = kSingleStep ? &&ungrouped : &&groupCallBinaryIntLLC;
        dispatch[I::kGroupCallBinaryIntPlaced + 2] = kSingleStep ? &&ungrouped : &&groupCallBinaryIntLGL;
        dispatch[I::kGroupCallBinaryIntPlaced + 3] = kSingleStep ? &&ungrouped : &&groupCallBinaryIntLGC;
        dispatch[I::kGroupCallBinaryFloatPlaced + 0] = kSingleStep ? &&ungrouped : &&groupCallBinaryFloatLLL;
        dispatch[I::kGroupCallBinaryFloatPlaced + 1] = kSingleStep ? &&ungrouped : &&groupCallBinaryFloatLLC;
        dispatch[I::kGroupCallBinaryFloatPlaced + 2] = kSingleStep ? &&ungrouped : &&groupCallBinaryFloatLGL;
        dispatch[I::kGroupCallBinaryFloatPlaced + 3] = kSingleStep ? &&ungrouped : &&groupCallBinaryFloatLGC;
        dispatch[I::kGroupReturnBinaryInt] = kSingleStep ? &&ungrouped : &&groupReturnBinaryInt;
        dispatch[I::kGroupReturnBinaryFloat] = kSingleStep ? &&ungrouped : &&groupReturnBinaryFloat;
        dispatch[I::kGroupReturnBinaryIntPlaced + 0] = kSingleStep ? &&ungrouped : &&groupReturnBinaryIntLLL;
        dispatch[I::kGroupReturnBinaryIntPlaced + 1] = kSingleStep ? &&ungrouped : &&groupReturnBinaryIntLLC;
        dispatch[I::kGroupReturnBinaryIntPlaced + 2] = kSingleStep ? &&ungrouped : &&groupReturnBinaryIntLGL;
        dispatch[I::kGroupReturnBinaryIntPlaced + 3] = kSingleStep ? &&ungrouped : &&groupReturnBinaryIntLGC;
        dispatch[I::kGroupReturnBinaryFloatPlaced + 0] = kSingleStep ? &&ungrouped : &&groupReturnBinaryFloatLLL;
        dispatch[I::kGroupReturnBinaryFloatPlaced + 1] = kSingleStep ? &&ungrouped : &&groupReturnBinaryFloatLLC;
        dispatch[I::kGroupReturnBinaryFloatPlaced + 2] = kSingleStep ? &&ungrouped : &&groupReturnBinaryFloatLGL;
        dispatch[I::kGroupReturnBinaryFloatPlaced + 3] = kSingleStep ? &&ungrouped : &&groupReturnBinaryFloatLGC;
        dispatchReady = true;
        if constexpr (kThreaded) {
            gRunHandlers = dispatch;
            if (gFillingHandlers)
                return kContinue;
        }
    }

    if (!stack_ && !acquireStack())
        return failCall();
    PVMCodePtr ip = instructionPointer_;
    // Nothing to run, or native code popped the stack below the suspended frame's call.
    if (!ip || (currentFrame_ && top_ < currentFrame_->countSlot))
        return failCall();
    PVMFrame* frame = currentFrame_;
    // The current frame's layout, kept beside it: a local's check is one comparison.
    const PVMFrameLayout* layout = frame ? frame->layout : &kNoFrame;
    const auto setFrame = [&](PVMFrame* f) {
        frame = f;
        layout = f ? f->layout : &kNoFrame;
    };
    PVMSlot* stack = stack_;
    PVMSlot* sp = stack + top_;
    PVMSlot* limit = stack + capacity_ - 1;
    PVMSlot* floor = stack + lowestConsumable();
    bool direct = false;
    // The argument count of the call block a frame entry stands on, and whether the block
    // has no result slot.
    intptr_t enteredCount = 0;
    bool enteredNoResult = false;

    // Whether the top n slots may be consumed, and whether n more may be pushed (compared
    // as addresses: floor <= sp + 1 and sp <= limit always hold, and n is at most 255, so
    // nothing wraps). Written so that a constant n folds into one comparison with the
    // bound: for one slot, sp itself against the floor or the limit.
    const auto address = [](const PVMSlot* slot) { return reinterpret_cast<uintptr_t>(slot); };
    const auto has = [&](unsigned n) { return address(sp) + sizeof(PVMSlot) - sizeof(PVMSlot) * n >= address(floor); };
    const auto room = [&](unsigned n = 1) { return address(sp) + sizeof(PVMSlot) * n <= address(limit); };
    // has for a count read from a record: the distance to the floor is never negative, so
    // one subtraction and one comparison.
    const auto hasCount = [&](unsigned n) {
        return address(sp) + sizeof(PVMSlot) - address(floor) >= sizeof(PVMSlot) * n;
    };
    // The object in a frame's result slot, or null when it has none.
    const auto resultOf = [&](const PVMFrame* f) -> PVariable* {
        if (f->flags & PVMFrame::kNoResult) [[unlikely]]
            return nullptr;
        return stack[f->resultSlot()].object;
    };
    const auto ownsOffset = [&] { return layout == ip->frame; };
    // Whether the current frame is the running code's own: a frame flagged re-entered is
    // the caller's of a call not yet in a frame of its own, which must not return from,
    // return a value into or yield from it (leaving it would destroy the caller's locals
    // under the native method that made the call).
    const auto ownsFrame = [&] { return frame && !(frame->flags & PVMFrame::kReentered); };
    // The value a group's value record (100, 101, 103) would push, or null when the record
    // would fail or push null: the group then runs record by record.
    // A local of the running frame is found by its layout alone (see typedValue).
    const auto valueOf = [&](const PVMInstruction& r) -> PVariable* {
        if (r.frame == layout) [[likely]]
            return frame->local(r.value);
        if (r.opcode == I::kConstant)
            return r.operand.constant;
        if (r.opcode != I::kArgument || !frame || r.a >= frame->count)
            return nullptr;
        return stack[frame->countSlot - frame->count + r.a].object;
    };
    // The floor after the frame or the marks changed: with the number of marks known, and
    // as the context holds it.
    const auto floorWith = [&](int marks) {
        const int aboveFrame = frame ? frame->countSlot + 1 : 0;
        const int aboveMarks = marks > 0 ? markedIndex(marks_[marks - 1]) + 1 : 0;
        return stack + (aboveFrame > aboveMarks ? aboveFrame : aboveMarks);
    };
    const auto floorNow = [&] { return floorWith(markCount_); };
    // Spends n of the run bound; false (nothing spent) when fewer are left. Without a
    // bound the code is not there at all.
    const auto spend = [](uint64_t n) {
        if constexpr (!kBounded)
            return true;
        if (runBoundLeft_ < n)
            return false;
        runBoundLeft_ -= n;
        return true;
    };

    // The typed groups (pvmPrepareCode): the work of their records, the values' classes
    // proven and their places given; false, nothing done, when a value does not fit and the
    // group must run record by record.
    const auto compoundTyped = [&]<class V, int kPlace0, int kPlace1>() __attribute__((always_inline)) -> bool {
        // a, b, 109 kind 7, 107 n
        const uint8_t below = static_cast<uint8_t>(ip[3].a - 1);
        V *l, *r;
        if (!placed<V, kPlace0>(ip[0], frame, layout, stack, l) || !placed<V, kPlace1>(ip[1], frame, layout, stack, r)
            || !room(2) || (below > 0 && !hasCount(below)))
            return false;
        applyNumber(ip[2].a, &l->value, &r->value, nullptr);
        sp -= below;
        ip += 4;
        return true;
    };
    const auto compareBranchTyped = [&]<class V, int kPlace0, int kPlace1, int kPlace2>()
                                        __attribute__((always_inline)) -> bool {
        // r, a, b, 109 kind 4, 112 or 113; r is an int
        PInt* out;
        V *l, *r;
        if (!placed<PInt, kPlace0>(ip[0], frame, layout, stack, out)
            || !placed<V, kPlace1>(ip[1], frame, layout, stack, l)
            || !placed<V, kPlace2>(ip[2], frame, layout, stack, r) || !room(3))
            return false;
        const int32_t holds = answerFor(ip[3].a, l->value, r->value);
        const int32_t value = holds >= 0 ? holds : out->value;
        const bool jumps = (value != 0) == (ip[4].opcode == I::kJumpIfTrue);
        // A jump the bound refuses fails at its own record, as step by step.
        if (jumps && !spend(1))
            return false;
        out->value = value;
        ip = jumps ? ip[4].operand.target : ip + 5;
        return true;
    };
    const auto binaryTyped = [&]<class V, int kPlace0, int kPlace1, int kPlace2>()
                                 __attribute__((always_inline)) -> bool {
        // r, a, b, 109 kind 6; r stays pushed
        V *out, *l, *r;
        if (!placed<V, kPlace0>(ip[0], frame, layout, stack, out)
            || !placed<V, kPlace1>(ip[1], frame, layout, stack, l)
            || !placed<V, kPlace2>(ip[2], frame, layout, stack, r) || !room(3))
            return false;
        applyNumber(ip[3].a, &l->value, &r->value, &out->value);
        (++sp)->object = out;
        ip += 4;
        return true;
    };
    const auto returnBinaryTyped = [&]<class V, int kPlace0, int kPlace1, int kPlace2>()
                                       __attribute__((always_inline)) -> bool {
        // r, a, b, 109 kind 6, 121: r returned without being pushed, into a result slot
        // that is a V (any other runs record by record), then the frame is left
        V *out, *l, *r;
        if (!placed<V, kPlace0>(ip[0], frame, layout, stack, out)
            || !placed<V, kPlace1>(ip[1], frame, layout, stack, l)
            || !placed<V, kPlace2>(ip[2], frame, layout, stack, r) || !room(3) || !ownsFrame())
            return false;
        PVariable* const target = resultOf(frame);
        V* const into = target ? exactly<V>(target) : nullptr;
        if (target && !into)
            return false;
        applyNumber(ip[3].a, &l->value, &r->value, &out->value);
        if (into)
            into->value = out->value;
        return true;
    };
    // A call block's result slot and return position, pushed unmarked.
    const auto pushBlockSlots = [&](PVariable* result, PVMCodePtr back) __attribute__((always_inline)) {
        (++sp)->object = result;
        (++sp)->code = back;
    };
    // A call block's two halves, as the split call groups push them: the result slot and
    // the marked return position; the marked count and the jump (its spend made sure of).
    const auto pushCallBlock = [&](PVariable* result, PVMCodePtr back) __attribute__((always_inline)) {
        pushBlockSlots(result, back);
        mark(codeMark(static_cast<int>(sp - stack)));
    };
    const auto jumpToEntry = [&](const PVMInstruction& count, const PVMInstruction& jump)
                                 __attribute__((always_inline)) {
        (++sp)->word = enteredCount = static_cast<intptr_t>(count.value);
        mark(wordMark(static_cast<int>(sp - stack)));
        spend(1);
        floor = sp + 1;
        ip = jump.operand.target;
    };
    // The whole calls by jump (pvmPrepareCode): the call block pushed, its marks set and
    // the jump taken to the callee's frame entry, which may then skip the block's checks;
    // false, nothing done, when a value or the room does not allow it and the records
    // must run one by one. At most as many slots are asked for as the records push on
    // their way, and the jump and the entry are sure of their spends.
    // The block's first two slots go in unmarked; the count follows with both marks in
    // one step, the number of marks read once and written once. The count is the group's
    // own: pvmPrepareCode found the count record to state it.
    const auto jumpWithBlock = [&]<int kCount>(const PVMInstruction& jump) __attribute__((always_inline)) {
        (++sp)->word = enteredCount = kCount;
        const int countSlot = static_cast<int>(sp - stack);
        const int marks = markCount_;
        marks_[marks] = codeMark(countSlot - kCount - 1);
        marks_[marks + 1] = wordMark(countSlot);
        markCount_ = marks + 2;
        spend(1);
        floor = sp + 1;
        ip = jump.operand.target;
    };
    const auto callWithValues = [&]<int kCount>() __attribute__((always_inline)) -> bool {
        // a value, 105, kCount values, 106 kCount, 114 to a 108
        PVariable* const result = valueOf(ip[0]);
        PVariable* values[kCount + 1];
        for (int i = 0; i < kCount; ++i)
            if (!(values[i] = valueOf(ip[2 + i])))
                return false;
        if (!result || !room(kCount + 3) || (kBounded && runBoundLeft_ < 2))
            return false;
        pushBlockSlots(result, ip[1].operand.target);
        for (int i = 0; i < kCount; ++i)
            (++sp)->object = values[i];
        jumpWithBlock.template operator()<kCount>(ip[kCount + 3]);
        return true;
    };
    const auto callWithBinary = [&]<class V, int kPlace0, int kPlace1, int kPlace2>()
                                    __attribute__((always_inline)) -> bool {
        // a value, 105, the binary r = a op b on Vs, 106 1, 114 to a 108
        PVariable* const result = valueOf(ip[0]);
        V *out, *l, *r;
        if (!result || !placed<V, kPlace0>(ip[2], frame, layout, stack, out)
            || !placed<V, kPlace1>(ip[3], frame, layout, stack, l)
            || !placed<V, kPlace2>(ip[4], frame, layout, stack, r) || !room(5) || (kBounded && runBoundLeft_ < 2))
            return false;
        pushBlockSlots(result, ip[1].operand.target);
        applyNumber(ip[5].a, &l->value, &r->value, &out->value);
        (++sp)->object = out;
        jumpWithBlock.template operator()<1>(ip[7]);
        return true;
    };
    // The operator records whose type is V (an int or a float): their work when the
    // values on the stack are exactly Vs (a comparison's result an int); false, nothing
    // done, otherwise, and the kind's own handler decides.
    // A comparison's sub-code is one of POperator's comparisons (kCode) or not known here (-1).
    const auto compareOn = [&]<class V, int kCode = -1>() __attribute__((always_inline)) -> bool {
        if (!has(3) || !allExactly<PInt, V, V>(sp[-2].object, sp[-1].object, sp[0].object))
            [[unlikely]] return false;
        PInt* out = static_cast<PInt*>(sp[-2].object);
        V* l = static_cast<V*>(sp[-1].object);
        V* r = static_cast<V*>(sp[0].object);
        if constexpr (kCode >= 0) {
            out->value = codedAnswer<kCode>(l->value, r->value);
        } else {
            const int32_t holds = numberAnswer(ip->a, orderIndex(l->value, r->value));
            if (holds >= 0)
                out->value = holds;
        }
        sp -= 2;
        ++ip;
        return true;
    };
    // A binary or compound operator's arithmetic index is known here (kIndex) or not (-1).
    const auto binaryOn = [&]<class V, int kIndex = -1>() __attribute__((always_inline)) -> bool {
        if (!has(3) || !allExactly<V, V, V>(sp[-2].object, sp[-1].object, sp[0].object))
            [[unlikely]] return false;
        V* out = static_cast<V*>(sp[-2].object);
        V* l = static_cast<V*>(sp[-1].object);
        V* r = static_cast<V*>(sp[0].object);
        if constexpr (kIndex >= 0)
            out->value = codedArithmetic<kIndex>(l->value, r->value);
        else
            applyNumber(ip->a, &l->value, &r->value, &out->value);
        sp -= 2;
        ++ip;
        return true;
    };
    const auto compoundOn = [&]<class V, int kIndex = -1>() __attribute__((always_inline)) -> bool {
        if (!has(2) || !allExactly<V, V>(sp[-1].object, sp[0].object))
            [[unlikely]] return false;
        V* l = static_cast<V*>(sp[-1].object);
        V* r = static_cast<V*>(sp[0].object);
        if constexpr (kIndex >= 0)
            l->value = codedArithmetic<kIndex>(l->value, r->value);
        else
            applyNumber(ip->a, &l->value, &r->value, nullptr);
        --sp;
        ++ip;
        return true;
    };
    constexpr int A = kAnyPlace, L = kLocalPlace, G = kArgumentPlace, C = kConstantPlace;

#define PVM_DISPATCH() goto*(kThreaded ? ip->address : dispatch[ip->handler])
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
    mark(codeMark(static_cast<int>(sp - stack)));
    floor = sp + 1;
    ++ip;
    PVM_NEXT();

value: // 106
    if (!room())
        goto fail;
    (++sp)->word = static_cast<intptr_t>(ip->value);
    mark(wordMark(static_cast<int>(sp - stack)));
    floor = sp + 1;
    ++ip;
    PVM_NEXT();

drop: // 107
    if (!hasCount(ip->a))
        goto fail;
    sp -= ip->a;
    ++ip;
    PVM_NEXT();

dropOne: // 107 1
    if (!has(1))
        goto fail;
    --sp;
    ++ip;
    PVM_NEXT();

// The plain run's further copies of the handlers above (PVMContext::runHandler), each
// ending in a jump of its own. They are spelt out: through one shared lambda the compiler
// allocates the whole loop's registers worse.
local1:
    if (!ownsOffset() || !room())
        goto fail;
    (++sp)->object = frame->local(ip->value);
    ++ip;
    PVM_NEXT();
local2:
    if (!ownsOffset() || !room())
        goto fail;
    (++sp)->object = frame->local(ip->value);
    ++ip;
    PVM_NEXT();
local3:
    if (!ownsOffset() || !room())
        goto fail;
    (++sp)->object = frame->local(ip->value);
    ++ip;
    PVM_NEXT();
argument1:
    if (!frame || ip->a >= frame->count || !room())
        goto fail;
    (++sp)->object = stack[frame->countSlot - frame->count + ip->a].object;
    ++ip;
    PVM_NEXT();
argument2:
    if (!frame || ip->a >= frame->count || !room())
        goto fail;
    (++sp)->object = stack[frame->countSlot - frame->count + ip->a].object;
    ++ip;
    PVM_NEXT();
argument3:
    if (!frame || ip->a >= frame->count || !room())
        goto fail;
    (++sp)->object = stack[frame->countSlot - frame->count + ip->a].object;
    ++ip;
    PVM_NEXT();
constant1:
    if (!room())
        goto fail;
    (++sp)->object = ip->operand.constant;
    ++ip;
    PVM_NEXT();
constant2:
    if (!room())
        goto fail;
    (++sp)->object = ip->operand.constant;
    ++ip;
    PVM_NEXT();
constant3:
    if (!room())
        goto fail;
    (++sp)->object = ip->operand.constant;
    ++ip;
    PVM_NEXT();
dropOne1:
    if (!has(1))
        goto fail;
    --sp;
    ++ip;
    PVM_NEXT();
dropOne2:
    if (!has(1))
        goto fail;
    --sp;
    ++ip;
    PVM_NEXT();
dropOne3:
    if (!has(1))
        goto fail;
    --sp;
    ++ip;
    PVM_NEXT();

enter: // 108
    // The top slot must be the count slot of a well-formed call block: a word, and a code
    // position below the arguments.
    if (markCount_ < 1 || marks_[markCount_ - 1] != wordMark(static_cast<int>(sp - stack)))
        goto fail;
    enteredCount = sp->word;
enterCounted: { // the count slot on top is a word: enteredCount
    const int countSlot = static_cast<int>(sp - stack);
    const intptr_t count = enteredCount;
    if (markCount_ < 2 || count < 0 || count > countSlot - 1 || count > PVMFrame::kMaxArguments
        || marks_[markCount_ - 2] != codeMark(countSlot - static_cast<int>(count) - 1))
        goto fail;
    const int resultSlot = countSlot - static_cast<int>(count) - 2;
    enteredNoResult = resultSlot < 0 || (markCount_ >= 3 && markedIndex(marks_[markCount_ - 3]) == resultSlot);
}
enterBlock: { // a well-formed call block on top: enteredCount arguments, enteredNoResult
    const int countSlot = static_cast<int>(sp - stack);
    const intptr_t count = enteredCount;
    const bool noResult = enteredNoResult;
    if (frameDepth_ >= kMaxFrameDepth || !spend(1))
        goto fail;
    // freeSlots(), from the loop's own registers.
    const bool grow = limit - sp < kMinFreeSlots;
    if (grow || moveStackAtEveryEntry_) [[unlikely]] {
        top_ = countSlot;
        if (!growStack(moveStackAtEveryEntry_, grow))
            goto fail;
        stack = stack_;
        sp = stack + countSlot;
        limit = stack + capacity_ - 1;
    }
    const PVMFrameLayout* const enteredLayout = ip->operand.layout;
    PVMFrame* entered = PVMFramePool::allocFrame(chunks_, *enteredLayout, frame, countSlot, static_cast<uint16_t>(count),
                                                 noResult ? PVMFrame::kNoResult : 0);
    if (!entered)
        goto fail;
    currentFrame_ = frame = entered;
    layout = enteredLayout;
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
    if (!result || !operand)
        goto fail;
    if (type == &gTypePInt) {
        PInt* value = exactly<PInt>(operand);
        PInt* out = exactly<PInt>(result);
        if (value && out) {
            applyInt(ip->a, &value->value, nullptr, &out->value);
            --sp;
            ++ip;
            PVM_NEXT();
        }
    } else if (type == &gTypePFloat) {
        PFloat* value = exactly<PFloat>(operand);
        PFloat* out = exactly<PFloat>(result);
        if (value && out) {
            applyFloat(ip->a, &value->value, nullptr, &out->value);
            --sp;
            ++ip;
            PVM_NEXT();
        }
    }
    if (!type || !fits(operand, type) || !fits(result, type))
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
    if (!left || !right || !copyChecked(left, right))
        goto fail;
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
    if (!result || !left || !right)
        goto fail;
    int32_t holds;
    int32_t* answer;
    if (PInt* out = exactly<PInt>(result); out && type == &gTypePInt && exactly<PInt>(left) && exactly<PInt>(right)) {
        holds = numberAnswer(ip->a, orderIndex(static_cast<PInt*>(left)->value, static_cast<PInt*>(right)->value));
        answer = &out->value;
    } else if (out && type == &gTypePFloat && exactly<PFloat>(left) && exactly<PFloat>(right)) {
        holds = numberAnswer(ip->a, orderIndex(static_cast<PFloat*>(left)->value, static_cast<PFloat*>(right)->value));
        answer = &out->value;
    } else {
        answer = result->intValue();
        if (!answer || !type || !fits(left, type) || !fits(right, type))
            goto fail;
        holds = POperator::compareAnswer(ip->a, type->compare(left, right));
    }
    if (holds >= 0)
        *answer = holds;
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
    if (!result || !left || !right)
        goto fail;
    if (type == &gTypePInt) {
        PInt* l = exactly<PInt>(left);
        PInt* r = exactly<PInt>(right);
        PInt* out = exactly<PInt>(result);
        if (l && r && out) {
            applyInt(ip->a, &l->value, &r->value, &out->value);
            sp -= 2;
            ++ip;
            PVM_NEXT();
        }
    } else if (type == &gTypePFloat) {
        PFloat* l = exactly<PFloat>(left);
        PFloat* r = exactly<PFloat>(right);
        PFloat* out = exactly<PFloat>(result);
        if (l && r && out) {
            applyFloat(ip->a, &l->value, &r->value, &out->value);
            sp -= 2;
            ++ip;
            PVM_NEXT();
        }
    }
    if (!type || !fits(left, type) || !fits(right, type) || !fits(result, type))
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
    if (!left || !right)
        goto fail;
    if (type == &gTypePInt) {
        PInt* l = exactly<PInt>(left);
        PInt* r = exactly<PInt>(right);
        if (l && r) {
            applyInt(ip->a, &l->value, &r->value, nullptr);
            --sp;
            ++ip;
            PVM_NEXT();
        }
    } else if (type == &gTypePFloat) {
        PFloat* l = exactly<PFloat>(left);
        PFloat* r = exactly<PFloat>(right);
        if (l && r) {
            applyFloat(ip->a, &l->value, &r->value, nullptr);
            --sp;
            ++ip;
            PVM_NEXT();
        }
    }
    if (!type || !fits(left, type) || !fits(right, type))
        goto fail;
    type->applyOperator(ip->a, left, right, 0, nullptr);
    --sp;
    ++ip;
    PVM_NEXT();
}

// The typed operator records: the kind's own handler when the values do not fit, reached
// through the table so that the compiler keeps each record's fitting path straight.
opCompareInt:
    if (compareOn.template operator()<PInt>())
        PVM_NEXT();
    goto* dispatch[I::kOperatorHandlers + I::kCompare];
opEqualInt:
    if (compareOn.template operator()<PInt, POperator::kEqual>())
        PVM_NEXT();
    goto* dispatch[I::kOperatorHandlers + I::kCompare];
opNotEqualInt:
    if (compareOn.template operator()<PInt, POperator::kNotEqual>())
        PVM_NEXT();
    goto* dispatch[I::kOperatorHandlers + I::kCompare];
opLessInt:
    if (compareOn.template operator()<PInt, POperator::kLess>())
        PVM_NEXT();
    goto* dispatch[I::kOperatorHandlers + I::kCompare];
opGreaterInt:
    if (compareOn.template operator()<PInt, POperator::kGreater>())
        PVM_NEXT();
    goto* dispatch[I::kOperatorHandlers + I::kCompare];
opGreaterEqualInt:
    if (compareOn.template operator()<PInt, POperator::kGreaterEqual>())
        PVM_NEXT();
    goto* dispatch[I::kOperatorHandlers + I::kCompare];
opLessEqualInt:
    if (compareOn.template operator()<PInt, POperator::kLessEqual>())
        PVM_NEXT();
    goto* dispatch[I::kOperatorHandlers + I::kCompare];
opEqualFloat:
    if (compareOn.template operator()<PFloat, POperator::kEqual>())
        PVM_NEXT();
    goto* dispatch[I::kOperatorHandlers + I::kCompare];
opNotEqualFloat:
    if (compareOn.template operator()<PFloat, POperator::kNotEqual>())
        PVM_NEXT();
    goto* dispatch[I::kOperatorHandlers + I::kCompare];
opLessFloat:
    if (compareOn.template operator()<PFloat, POperator::kLess>())
        PVM_NEXT();
    goto* dispatch[I::kOperatorHandlers + I::kCompare];
opGreaterFloat:
    if (compareOn.template operator()<PFloat, POperator::kGreater>())
        PVM_NEXT();
    goto* dispatch[I::kOperatorHandlers + I::kCompare];
opGreaterEqualFloat:
    if (compareOn.template operator()<PFloat, POperator::kGreaterEqual>())
        PVM_NEXT();
    goto* dispatch[I::kOperatorHandlers + I::kCompare];
opLessEqualFloat:
    if (compareOn.template operator()<PFloat, POperator::kLessEqual>())
        PVM_NEXT();
    goto* dispatch[I::kOperatorHandlers + I::kCompare];
opBinaryInt:
    if (binaryOn.template operator()<PInt>())
        PVM_NEXT();
    goto* dispatch[I::kOperatorHandlers + I::kBinary];
opCompoundInt:
    if (compoundOn.template operator()<PInt>())
        PVM_NEXT();
    goto* dispatch[I::kOperatorHandlers + I::kCompound];
opCompareFloat:
    if (compareOn.template operator()<PFloat>())
        PVM_NEXT();
    goto* dispatch[I::kOperatorHandlers + I::kCompare];
opBinaryFloat:
    if (binaryOn.template operator()<PFloat>())
        PVM_NEXT();
    goto* dispatch[I::kOperatorHandlers + I::kBinary];
opCompoundFloat:
    if (compoundOn.template operator()<PFloat>())
        PVM_NEXT();
    goto* dispatch[I::kOperatorHandlers + I::kCompound];
opAddInt:
    if (binaryOn.template operator()<PInt, 0>())
        PVM_NEXT();
    goto* dispatch[I::kOperatorHandlers + I::kBinary];
opSubtractInt:
    if (binaryOn.template operator()<PInt, 1>())
        PVM_NEXT();
    goto* dispatch[I::kOperatorHandlers + I::kBinary];
opMultiplyInt:
    if (binaryOn.template operator()<PInt, 2>())
        PVM_NEXT();
    goto* dispatch[I::kOperatorHandlers + I::kBinary];
opAddFloat:
    if (binaryOn.template operator()<PFloat, 0>())
        PVM_NEXT();
    goto* dispatch[I::kOperatorHandlers + I::kBinary];
opSubtractFloat:
    if (binaryOn.template operator()<PFloat, 1>())
        PVM_NEXT();
    goto* dispatch[I::kOperatorHandlers + I::kBinary];
opMultiplyFloat:
    if (binaryOn.template operator()<PFloat, 2>())
        PVM_NEXT();
    goto* dispatch[I::kOperatorHandlers + I::kBinary];
opAddAssignInt:
    if (compoundOn.template operator()<PInt, 0>())
        PVM_NEXT();
    goto* dispatch[I::kOperatorHandlers + I::kCompound];
opSubtractAssignInt:
    if (compoundOn.template operator()<PInt, 1>())
        PVM_NEXT();
    goto* dispatch[I::kOperatorHandlers + I::kCompound];
opMultiplyAssignInt:
    if (compoundOn.template operator()<PInt, 2>())
        PVM_NEXT();
    goto* dispatch[I::kOperatorHandlers + I::kCompound];
opAddAssignFloat:
    if (compoundOn.template operator()<PFloat, 0>())
        PVM_NEXT();
    goto* dispatch[I::kOperatorHandlers + I::kCompound];
opSubtractAssignFloat:
    if (compoundOn.template operator()<PFloat, 1>())
        PVM_NEXT();
    goto* dispatch[I::kOperatorHandlers + I::kCompound];
opMultiplyAssignFloat:
    if (compoundOn.template operator()<PFloat, 2>())
        PVM_NEXT();
    goto* dispatch[I::kOperatorHandlers + I::kCompound];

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
    setFrame(currentFrame_);
    stack = stack_;
    sp = stack + top_;
    limit = stack + capacity_ - 1;
    floor = floorNow();
    if (!ip || (frame && top_ < frame->countSlot))
        goto fail;
    PVM_NEXT();
}

jumpIfTrue: { // 112
    if (!has(1) || !sp->object)
        goto fail;
    const bool truth = truthOf(sp->object);
    if (truth && !spend(1))
        goto fail;
    --sp;
    ip = truth ? ip->operand.target : ip + 1;
    PVM_NEXT();
}

jumpIfFalse: { // 113
    if (!has(1) || !sp->object)
        goto fail;
    const bool truth = truthOf(sp->object);
    if (!truth && !spend(1))
        goto fail;
    --sp;
    ip = truth ? ip + 1 : ip->operand.target;
    PVM_NEXT();
}

jump: // 114
    if (!spend(1))
        goto fail;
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
    if (!copyChecked(local, sp->object))
        goto fail;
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
    if (!ownsFrame() || !has(1))
        goto fail;
    PVariable* returned = sp->object;
    // With no result slot (a native caller that expects none) the value goes nowhere.
    if (PVariable* target = resultOf(frame))
        if (!returned || !copyChecked(target, returned))
            goto fail;
    goto leaveOwned;
}

leave: // 122
    if (!ownsFrame())
        goto fail;
leaveOwned: { // returnFromFrame's work, from the loop's registers
    PVMFrame* const left = frame;
    PVMFrame* const caller = left->caller;
    const int resultSlot = left->resultSlot();
    const PVMCodePtr back = stack[left->returnSlot()].code;
    // Mostly the body has left no marked slot, and the top mark is the count's. The mark
    // below it is then the return position's: the entry found the two on top, and no code
    // of the frame reaches below its floor. Below those every mark is at or under the
    // result slot, so dropping the two is all of dropMarksAbove's work.
    int marks = markCount_;
    if (marks >= 2 && marks_[marks - 1] == wordMark(left->countSlot)) [[likely]] {
        marks -= 2;
        markCount_ = marks;
    } else {
        dropMarksAbove(resultSlot);
        marks = markCount_;
    }
    PVMFramePool::freeFrame(chunks_, left);
    --frameDepth_;
    setFrame(currentFrame_ = caller);
    sp = stack + resultSlot;
    if (!caller || (caller->flags & PVMFrame::kReentered)) {
        instructionPointer_ = back;
        top_ = resultSlot;
        if (!caller)
            return kReturned;
        caller->flags &= ~PVMFrame::kReentered;
        if (resultSlot < 0)
            releaseStack();
        return kReturned;
    }
    ip = back;
    // The frame returned into must still stand on its call block: a frame entered on the
    // call block of another (two entries on one block) leaves the stack below it.
    if (!ip || resultSlot < caller->countSlot)
        goto fail;
    floor = floorWith(marks);
    // A call made as a statement drops its result slot next: that drop runs here, as it
    // would on its own, without a dispatch of its own.
    if constexpr (!kSingleStep) {
        if (ip->handler == I::kDropOne) [[likely]] {
            if (has(1)) {
                --sp;
                ++ip;
            }
        } else if (ip->handler == I::kDrop && hasCount(ip->a)) {
            sp -= ip->a;
            ++ip;
        }
    }
    PVM_NEXT();
}

yield: { // 123
    if (!ownsFrame() || !has(1))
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
    if (target && (!yielded || !copyChecked(target, yielded)))
        goto fail;
    instructionPointer_ = ip + 1;
    top_ = static_cast<int>(sp - stack);
    return kYielded;
}

// Groups (pvmPrepareCode): each does what its records do, on ints and floats, and runs
// its first record alone when anything differs (the records after it are never groups).
groupCompound: { // a, b, 109 kind 7, 107 n
    const uint8_t below = static_cast<uint8_t>(ip[3].a - 1);
    PVariable* left = valueOf(ip[0]);
    PVariable* right = valueOf(ip[1]);
    if (!room(2) || !left || !right || (below > 0 && !hasCount(below)))
        goto ungrouped;
    if (ip[2].operand.type == &gTypePInt) {
        PInt* l = exactly<PInt>(left);
        PInt* r = exactly<PInt>(right);
        if (!l || !r)
            goto ungrouped;
        applyInt(ip[2].a, &l->value, &r->value, nullptr);
    } else {
        PFloat* l = exactly<PFloat>(left);
        PFloat* r = exactly<PFloat>(right);
        if (!l || !r)
            goto ungrouped;
        applyFloat(ip[2].a, &l->value, &r->value, nullptr);
    }
    sp -= below;
    ip += 4;
    PVM_NEXT();
}

groupCompareBranch: { // r, a, b, 109 kind 4, 112 or 113
    PVariable* result = valueOf(ip[0]);
    PVariable* left = valueOf(ip[1]);
    PVariable* right = valueOf(ip[2]);
    if (!room(3) || !result || !left || !right)
        goto ungrouped;
    PInt* out = exactly<PInt>(result);
    if (!out)
        goto ungrouped;
    int order;
    if (ip[3].operand.type == &gTypePInt) {
        PInt* l = exactly<PInt>(left);
        PInt* r = exactly<PInt>(right);
        if (!l || !r)
            goto ungrouped;
        order = orderIndex(l->value, r->value);
    } else {
        PFloat* l = exactly<PFloat>(left);
        PFloat* r = exactly<PFloat>(right);
        if (!l || !r)
            goto ungrouped;
        order = orderIndex(l->value, r->value);
    }
    const int32_t holds = numberAnswer(ip[3].a, order);
    const int32_t value = holds >= 0 ? holds : out->value;
    const bool jumps = (value != 0) == (ip[4].opcode == I::kJumpIfTrue);
    // A jump the bound refuses fails at its own record, as step by step.
    if (jumps && !spend(1))
        goto ungrouped;
    out->value = value;
    ip = jumps ? ip[4].operand.target : ip + 5;
    PVM_NEXT();
}

groupBinary: { // r, a, b, 109 kind 6; r stays pushed
    PVariable* result = valueOf(ip[0]);
    PVariable* left = valueOf(ip[1]);
    PVariable* right = valueOf(ip[2]);
    if (!room(3) || !result || !left || !right)
        goto ungrouped;
    if (ip[3].operand.type == &gTypePInt) {
        PInt* out = exactly<PInt>(result);
        PInt* l = exactly<PInt>(left);
        PInt* r = exactly<PInt>(right);
        if (!out || !l || !r)
            goto ungrouped;
        applyInt(ip[3].a, &l->value, &r->value, &out->value);
    } else {
        PFloat* out = exactly<PFloat>(result);
        PFloat* l = exactly<PFloat>(left);
        PFloat* r = exactly<PFloat>(right);
        if (!out || !l || !r)
            goto ungrouped;
        applyFloat(ip[3].a, &l->value, &r->value, &out->value);
    }
    (++sp)->object = result;
    ip += 4;
    PVM_NEXT();
}

groupAssign: { // a, b, 109 kind 3, 107 n
    const uint8_t below = static_cast<uint8_t>(ip[3].a - 1);
    PVariable* left = valueOf(ip[0]);
    PVariable* right = valueOf(ip[1]);
    if (!room(2) || !left || !right || (below > 0 && !hasCount(below)))
        goto ungrouped;
    if (PInt* l = exactly<PInt>(left)) {
        PInt* r = exactly<PInt>(right);
        if (!r)
            goto ungrouped;
        l->value = r->value;
    } else if (PFloat* l = exactly<PFloat>(left)) {
        PFloat* r = exactly<PFloat>(right);
        if (!r)
            goto ungrouped;
        l->value = r->value;
    } else {
        goto ungrouped;
    }
    sp -= below;
    ip += 4;
    PVM_NEXT();
}

groupCall: // 106 n, 114 to a 108: the count pushed, then straight into the frame entry
    // The jump spends one here, the entry its own; with less left, record by record.
    if (!room() || (kBounded && runBoundLeft_ < 2))
        goto ungrouped;
    jumpToEntry(ip[0], ip[1]);
    // The entry need not check the count again; a jump target that is no 108 runs as itself.
    if (ip->handler != I::kEnter)
        PVM_DISPATCH();
    goto enterCounted;

groupResultAndReturn: { // a value, 105: the result slot and the return position
    PVariable* result = valueOf(ip[0]);
    if (!room(2) || !result)
        goto ungrouped;
    pushCallBlock(result, ip[1].operand.target);
    floor = sp + 1;
    ip += 2;
    PVM_NEXT();
}

groupReturnValue: { // a value, 121: returned without being pushed
    PVariable* returned = valueOf(ip[0]);
    if (!room() || !returned || !ownsFrame())
        goto ungrouped;
    // A value that does not fit the result fails at the 121, as record by record.
    if (PVariable* target = resultOf(frame); target && !copyChecked(target, returned))
        goto ungrouped;
    goto leaveOwned;
}

// The typed groups, each place arrangement its own handler (see compoundTyped).

groupCompoundInt:
    if (compoundTyped.template operator()<PInt, A, A>())
        PVM_NEXT();
    goto ungrouped;

groupCompoundIntLL:
    if (compoundTyped.template operator()<PInt, L, L>())
        PVM_NEXT();
    goto ungrouped;

groupCompoundIntLC:
    if (compoundTyped.template operator()<PInt, L, C>())
        PVM_NEXT();
    goto ungrouped;

groupCompoundFloat:
    if (compoundTyped.template operator()<PFloat, A, A>())
        PVM_NEXT();
    goto ungrouped;

groupCompoundFloatLL:
    if (compoundTyped.template operator()<PFloat, L, L>())
        PVM_NEXT();
    goto ungrouped;

groupCompoundFloatLC:
    if (compoundTyped.template operator()<PFloat, L, C>())
        PVM_NEXT();
    goto ungrouped;

groupCompareBranchInt:
    if (compareBranchTyped.template operator()<PInt, A, A, A>())
        PVM_NEXT();
    goto ungrouped;

groupCompareBranchIntLLL:
    if (compareBranchTyped.template operator()<PInt, L, L, L>())
        PVM_NEXT();
    goto ungrouped;

groupCompareBranchIntLLC:
    if (compareBranchTyped.template operator()<PInt, L, L, C>())
        PVM_NEXT();
    goto ungrouped;

groupCompareBranchIntLGL:
    if (compareBranchTyped.template operator()<PInt, L, G, L>())
        PVM_NEXT();
    goto ungrouped;

groupCompareBranchIntLGC:
    if (compareBranchTyped.template operator()<PInt, L, G, C>())
        PVM_NEXT();
    goto ungrouped;

groupCompareBranchFloat:
    if (compareBranchTyped.template operator()<PFloat, A, A, A>())
        PVM_NEXT();
    goto ungrouped;

groupCompareBranchFloatLLL:
    if (compareBranchTyped.template operator()<PFloat, L, L, L>())
        PVM_NEXT();
    goto ungrouped;

groupCompareBranchFloatLLC:
    if (compareBranchTyped.template operator()<PFloat, L, L, C>())
        PVM_NEXT();
    goto ungrouped;

groupCompareBranchFloatLGL:
    if (compareBranchTyped.template operator()<PFloat, L, G, L>())
        PVM_NEXT();
    goto ungrouped;

groupCompareBranchFloatLGC:
    if (compareBranchTyped.template operator()<PFloat, L, G, C>())
        PVM_NEXT();
    goto ungrouped;

groupBinaryInt:
    if (binaryTyped.template operator()<PInt, A, A, A>())
        PVM_NEXT();
    goto ungrouped;

groupBinaryIntLLL:
    if (binaryTyped.template operator()<PInt, L, L, L>())
        PVM_NEXT();
    goto ungrouped;

groupBinaryIntLLC:
    if (binaryTyped.template operator()<PInt, L, L, C>())
        PVM_NEXT();
    goto ungrouped;

groupBinaryIntLGL:
    if (binaryTyped.template operator()<PInt, L, G, L>())
        PVM_NEXT();
    goto ungrouped;

groupBinaryIntLGC:
    if (binaryTyped.template operator()<PInt, L, G, C>())
        PVM_NEXT();
    goto ungrouped;

groupBinaryFloat:
    if (binaryTyped.template operator()<PFloat, A, A, A>())
        PVM_NEXT();
    goto ungrouped;

groupBinaryFloatLLL:
    if (binaryTyped.template operator()<PFloat, L, L, L>())
        PVM_NEXT();
    goto ungrouped;

groupBinaryFloatLLC:
    if (binaryTyped.template operator()<PFloat, L, L, C>())
        PVM_NEXT();
    goto ungrouped;

groupBinaryFloatLGL:
    if (binaryTyped.template operator()<PFloat, L, G, L>())
        PVM_NEXT();
    goto ungrouped;

groupBinaryFloatLGC:
    if (binaryTyped.template operator()<PFloat, L, G, C>())
        PVM_NEXT();
    goto ungrouped;

// The whole calls: into the frame entry without its checks, or the jump's target as itself.
groupCallValues0:
    if (!callWithValues.template operator()<0>())
        goto ungrouped;
    goto calledByJump;
groupCallValues1:
    if (!callWithValues.template operator()<1>())
        goto ungrouped;
    goto calledByJump;
groupCallValues2:
    if (!callWithValues.template operator()<2>())
        goto ungrouped;
    goto calledByJump;
groupCallValues3:
    if (!callWithValues.template operator()<3>())
        goto ungrouped;
    goto calledByJump;
groupCallBinaryInt:
    if (!callWithBinary.template operator()<PInt, A, A, A>())
        goto ungrouped;
    goto calledByJump;
groupCallBinaryIntLLL:
    if (!callWithBinary.template operator()<PInt, L, L, L>())
        goto ungrouped;
    goto calledByJump;
groupCallBinaryIntLLC:
    if (!callWithBinary.template operator()<PInt, L, L, C>())
        goto ungrouped;
    goto calledByJump;
groupCallBinaryIntLGL:
    if (!callWithBinary.template operator()<PInt, L, G, L>())
        goto ungrouped;
    goto calledByJump;
groupCallBinaryIntLGC:
    if (!callWithBinary.template operator()<PInt, L, G, C>())
        goto ungrouped;
    goto calledByJump;
groupCallBinaryFloat:
    if (!callWithBinary.template operator()<PFloat, A, A, A>())
        goto ungrouped;
    goto calledByJump;
groupCallBinaryFloatLLL:
    if (!callWithBinary.template operator()<PFloat, L, L, L>())
        goto ungrouped;
    goto calledByJump;
groupCallBinaryFloatLLC:
    if (!callWithBinary.template operator()<PFloat, L, L, C>())
        goto ungrouped;
    goto calledByJump;
groupCallBinaryFloatLGL:
    if (!callWithBinary.template operator()<PFloat, L, G, L>())
        goto ungrouped;
    goto calledByJump;
groupCallBinaryFloatLGC:
    if (!callWithBinary.template operator()<PFloat, L, G, C>())
        goto ungrouped;
    goto calledByJump;
calledByJump: // the block pushed has its result slot
    enteredNoResult = false;
    if (ip->handler != I::kEnter) [[unlikely]]
        PVM_DISPATCH();
    goto enterBlock;

// The binaries returned: the frame is left at once.
groupReturnBinaryInt:
    if (!returnBinaryTyped.template operator()<PInt, A, A, A>())
        goto ungrouped;
    goto leaveOwned;
groupReturnBinaryIntLLL:
    if (!returnBinaryTyped.template operator()<PInt, L, L, L>())
        goto ungrouped;
    goto leaveOwned;
groupReturnBinaryIntLLC:
    if (!returnBinaryTyped.template operator()<PInt, L, L, C>())
        goto ungrouped;
    goto leaveOwned;
groupReturnBinaryIntLGL:
    if (!returnBinaryTyped.template operator()<PInt, L, G, L>())
        goto ungrouped;
    goto leaveOwned;
groupReturnBinaryIntLGC:
    if (!returnBinaryTyped.template operator()<PInt, L, G, C>())
        goto ungrouped;
    goto leaveOwned;
groupReturnBinaryFloat:
    if (!returnBinaryTyped.template operator()<PFloat, A, A, A>())
        goto ungrouped;
    goto leaveOwned;
groupReturnBinaryFloatLLL:
    if (!returnBinaryTyped.template operator()<PFloat, L, L, L>())
        goto ungrouped;
    goto leaveOwned;
groupReturnBinaryFloatLLC:
    if (!returnBinaryTyped.template operator()<PFloat, L, L, C>())
        goto ungrouped;
    goto leaveOwned;
groupReturnBinaryFloatLGL:
    if (!returnBinaryTyped.template operator()<PFloat, L, G, L>())
        goto ungrouped;
    goto leaveOwned;
groupReturnBinaryFloatLGC:
    if (!returnBinaryTyped.template operator()<PFloat, L, G, C>())
        goto ungrouped;
    goto leaveOwned;

ungrouped: // a group's first record, alone
    goto* dispatch[ip->opcode];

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

template int PVMContext::execute<false, false>();
template int PVMContext::execute<false, true>();
template int PVMContext::execute<true, false>();
template int PVMContext::execute<true, true>();
