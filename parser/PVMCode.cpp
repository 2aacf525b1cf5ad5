#include "parser/PVMCode.h"

#include "parser/PFloat.h"
#include "parser/PInt.h"
#include "parser/PVariable.h"
#include "parser/ParserType.h"

#include <atomic>
#include <typeinfo>

namespace {

// Which copy of each handler the next record given it takes. Records may be made on
// several loading threads at once; which copy a record gets changes nothing but how the
// jumps spread.
std::atomic<uint8_t> gHandlerTurns[256];

PVMInstruction make(uint8_t opcode)
{
    PVMInstruction instruction{};
    instruction.opcode = opcode;
    instruction.setHandler(opcode);
    return instruction;
}

// An operator record's own handler: its kind's, or for a comparison, a binary or a
// compound operator on ints or floats the typed one (by its sub-code where it has one).
uint8_t operatorHandler(uint8_t code, uint8_t kind, const ParserType* type)
{
    using I = PVMInstruction;
    if (!I::isOperatorKind(kind))
        return I::kEnd;
    if (type == &gTypePInt || type == &gTypePFloat) {
        const int typed = type == &gTypePInt ? I::kOperatorCompareInt : I::kOperatorCompareFloat;
        const int coded = type == &gTypePInt ? I::kOperatorCompareIntCode : I::kOperatorCompareFloatCode;
        if (kind == I::kCompare)
            return static_cast<uint8_t>(I::compareIndex(code) < 0 ? typed : coded + I::compareIndex(code));
        const int arithmetic = I::arithmeticIndex(kind, code);
        if (kind == I::kBinary) {
            const int codedBinary = type == &gTypePInt ? I::kOperatorBinaryIntCode : I::kOperatorBinaryFloatCode;
            return static_cast<uint8_t>(arithmetic < 0 ? typed + 1 : codedBinary + arithmetic);
        }
        if (kind == I::kCompound) {
            const int codedCompound = type == &gTypePInt ? I::kOperatorCompoundIntCode : I::kOperatorCompoundFloatCode;
            return static_cast<uint8_t>(arithmetic < 0 ? typed + 2 : codedCompound + arithmetic);
        }
    }
    return static_cast<uint8_t>(I::kOperatorHandlers + kind);
}

PVMInstruction makeTarget(uint8_t opcode, PVMCodePtr target)
{
    PVMInstruction instruction = make(opcode);
    instruction.operand.target = target;
    return instruction;
}

PVMInstruction makeFrameOffset(uint8_t opcode, uint32_t offset, const PVMFrameLayout* frame)
{
    PVMInstruction instruction = make(opcode);
    instruction.value = offset;
    instruction.frame = frame;
    return instruction;
}

PVMInstruction makeIndex(uint8_t opcode, uint32_t index)
{
    PVMInstruction instruction = make(opcode);
    instruction.value = index;
    return instruction;
}

uint32_t alignUp(uint32_t value, uint32_t alignment)
{
    return (value + alignment - 1) & ~(alignment - 1);
}

} // namespace

void PVMInstruction::setHandler(uint8_t index)
{
    handler = index;
    address = PVMContext::runHandler(index, gHandlerTurns[index].fetch_add(1, std::memory_order_relaxed));
}

const PVMLocal* PVMFrameLayout::findCompiled(uint32_t compiledOffset) const
{
    // Locals are in compiled-offset order.
    uint32_t low = 0, high = localCount;
    while (low < high) {
        const uint32_t middle = low + (high - low) / 2;
        if (locals[middle].compiledOffset < compiledOffset)
            low = middle + 1;
        else
            high = middle;
    }
    return low < localCount && locals[low].compiledOffset == compiledOffset ? &locals[low] : nullptr;
}

bool pvmLayOutFrame(PVMFrameLayout& layout, PVMLocal* locals, uint32_t localCount, uint32_t compiledSize)
{
    if (compiledSize < kPVMCompiledFrameHeaderSize || localCount > 0xFFFF || (localCount > 0 && !locals))
        return false;
    constexpr uint32_t alignment = static_cast<uint32_t>(kPVariableAlign);
    uint64_t compiledEnd = kPVMCompiledFrameHeaderSize;
    uint64_t native = kPVMFrameHeaderSize;
    for (uint32_t i = 0; i < localCount; ++i) {
        const ParserType* type = locals[i].type;
        if (!type)
            return false;
        const int nativeSize = type->getInstanceSize();
        const int compiled = type->getCompiledSize();
        if (nativeSize <= 0 || compiled <= 0)
            return false;
        if (locals[i].compiledOffset < compiledEnd)
            return false;
        compiledEnd = uint64_t(locals[i].compiledOffset) + uint64_t(compiled);
        if (compiledEnd > compiledSize)
            return false;
        native = alignUp(static_cast<uint32_t>(native), alignment) + uint64_t(nativeSize);
        if (native > kPVMMaxNativeFrameSize)
            return false;
    }
    native = alignUp(static_cast<uint32_t>(native), alignment);
    uint32_t place = kPVMFrameHeaderSize;
    uint16_t flags = PVMFrameLayout::kNumbersOnly;
    bool allInts = localCount > 0, allFloats = localCount > 0;
    for (uint32_t i = 0; i < localCount; ++i) {
        place = alignUp(place, alignment);
        locals[i].offset = place;
        place += static_cast<uint32_t>(locals[i].type->getInstanceSize());
        if (locals[i].type != &gTypePInt && locals[i].type != &gTypePFloat)
            flags = 0;
        allInts = allInts && locals[i].type == &gTypePInt && locals[i].offset == kPVMFrameHeaderSize + i * sizeof(PInt);
        allFloats = allFloats && locals[i].type == &gTypePFloat
                    && locals[i].offset == kPVMFrameHeaderSize + i * sizeof(PFloat);
    }
    if (allInts)
        flags |= PVMFrameLayout::kAllInts;
    if (allFloats)
        flags |= PVMFrameLayout::kAllFloats;
    layout.compiledSize = compiledSize;
    layout.nativeSize = static_cast<uint32_t>(native);
    layout.localCount = static_cast<uint16_t>(localCount);
    layout.flags = flags;
    layout.locals = localCount ? locals : nullptr;
    return true;
}

PVMInstruction PVMInstruction::local(uint32_t offset, const PVMFrameLayout* frame)
{
    return makeFrameOffset(kLocal, offset, frame);
}

PVMInstruction PVMInstruction::argument(uint8_t n)
{
    PVMInstruction instruction = make(kArgument);
    instruction.a = n;
    return instruction;
}

PVMInstruction PVMInstruction::symbol(PSymbol* symbol)
{
    PVMInstruction instruction = make(kSymbol);
    instruction.operand.symbol = symbol;
    return instruction;
}

PVMInstruction PVMInstruction::constant(PVariable* constant)
{
    PVMInstruction instruction = make(kConstant);
    instruction.operand.constant = constant;
    return instruction;
}

PVMInstruction PVMInstruction::null()
{
    return make(kNull);
}

PVMInstruction PVMInstruction::code(PVMCodePtr target)
{
    return makeTarget(kCode, target);
}

PVMInstruction PVMInstruction::word(uint32_t value)
{
    return makeIndex(kValue, value);
}

PVMInstruction PVMInstruction::drop(uint8_t n)
{
    PVMInstruction instruction = make(kDrop);
    instruction.a = n;
    instruction.setHandler(instruction.ownHandler());
    return instruction;
}

PVMInstruction PVMInstruction::enter(const PVMFrameLayout* layout)
{
    PVMInstruction instruction = make(kEnter);
    instruction.operand.layout = layout;
    return instruction;
}

PVMInstruction PVMInstruction::op(uint8_t code, uint8_t kind, ParserType* type)
{
    PVMInstruction instruction = make(kOperator);
    instruction.a = code;
    instruction.b = kind;
    instruction.operand.type = operatorKindHasType(kind) ? type : nullptr;
    instruction.setHandler(operatorHandler(code, kind, instruction.operand.type));
    return instruction;
}

PVMInstruction PVMInstruction::call(uint32_t index)
{
    return makeIndex(kCall, index);
}

PVMInstruction PVMInstruction::callDirect(uint32_t index)
{
    return makeIndex(kCallDirect, index);
}

PVMInstruction PVMInstruction::jumpIfTrue(PVMCodePtr target)
{
    return makeTarget(kJumpIfTrue, target);
}

PVMInstruction PVMInstruction::jumpIfFalse(PVMCodePtr target)
{
    return makeTarget(kJumpIfFalse, target);
}

PVMInstruction PVMInstruction::jump(PVMCodePtr target)
{
    return makeTarget(kJump, target);
}

PVMInstruction PVMInstruction::cast(ParserType* type)
{
    PVMInstruction instruction = make(kCast);
    instruction.operand.type = type;
    return instruction;
}

PVMInstruction PVMInstruction::convert(ParserType* type, uint32_t offset, const PVMFrameLayout* frame)
{
    PVMInstruction instruction = makeFrameOffset(kConvert, offset, frame);
    instruction.operand.type = type;
    return instruction;
}

PVMInstruction PVMInstruction::bind(uint32_t offset, const PVMFrameLayout* frame)
{
    return makeFrameOffset(kBind, offset, frame);
}

PVMInstruction PVMInstruction::copy(uint32_t offset, const PVMFrameLayout* frame)
{
    return makeFrameOffset(kCopy, offset, frame);
}

PVMInstruction PVMInstruction::callMember(uint32_t index)
{
    return makeIndex(kCallMember, index);
}

PVMInstruction PVMInstruction::element()
{
    return make(kElement);
}

PVMInstruction PVMInstruction::returnValue()
{
    return make(kReturnValue);
}

PVMInstruction PVMInstruction::ret()
{
    return make(kReturn);
}

PVMInstruction PVMInstruction::yield()
{
    return make(kYield);
}

PVMInstruction PVMInstruction::end()
{
    return make(kEnd);
}

bool PVMInstruction::hasTarget() const
{
    return opcode == kCode || opcode == kJumpIfTrue || opcode == kJumpIfFalse || opcode == kJump;
}

bool PVMInstruction::operatorKindHasType(uint8_t kind)
{
    return kind == kUnary || kind == kUnary1 || kind == kCompare || kind == kBinary || kind == kCompound;
}

uint8_t PVMInstruction::ownHandler() const
{
    if (opcode == kOperator)
        return operatorHandler(a, b, operand.type);
    if (opcode == kDrop && a == 1)
        return kDropOne;
    return isOpcode(opcode) ? opcode : uint8_t(kEnd);
}

uint8_t PVMInstruction::typedGroupOf(uint8_t handler)
{
    if (handler < kGroupCompareBranchIntPlaced || handler >= kGroupCompoundFloatPlaced + 2)
        return handler;
    if (handler < kGroupCompareBranchFloatPlaced)
        return kGroupCompareBranchInt;
    if (handler < kGroupBinaryIntPlaced)
        return kGroupCompareBranchFloat;
    if (handler < kGroupBinaryFloatPlaced)
        return kGroupBinaryInt;
    if (handler < kGroupCompoundIntPlaced)
        return kGroupBinaryFloat;
    return handler < kGroupCompoundFloatPlaced ? kGroupCompoundInt : kGroupCompoundFloat;
}

namespace {

// A record that pushes a value the group can read in place: a local, an argument or a
// constant; the group's first value must be a local or an argument (it is written).
bool isValue(const PVMInstruction& r)
{
    return r.opcode == PVMInstruction::kLocal || r.opcode == PVMInstruction::kArgument
           || r.opcode == PVMInstruction::kConstant;
}

bool isTarget(const PVMInstruction& r)
{
    return r.opcode == PVMInstruction::kLocal || r.opcode == PVMInstruction::kArgument;
}

bool isNumberOperator(const PVMInstruction& r, uint8_t kind)
{
    return r.opcode == PVMInstruction::kOperator && r.b == kind
           && (r.operand.type == &gTypePInt || r.operand.type == &gTypePFloat);
}

bool isDrop(const PVMInstruction& r)
{
    return r.opcode == PVMInstruction::kDrop && r.a >= 1;
}

// Whether the value a record pushes is sure to be of `type` ("int" or "float") whenever
// the record pushes it: a local of that type in its layout, or a constant of exactly that
// class. An argument is never sure (the typed groups check it when they run).
bool provenOf(const PVMInstruction& r, const ParserType* type)
{
    if (r.opcode == PVMInstruction::kConstant) {
        const PVariable* value = r.operand.constant;
        return value && (type == &gTypePInt ? typeid(*value) == typeid(PInt) : typeid(*value) == typeid(PFloat));
    }
    if (r.opcode != PVMInstruction::kLocal || !r.frame)
        return false;
    for (uint32_t i = 0; i < r.frame->localCount; ++i)
        if (r.frame->locals[i].offset == r.value)
            return r.frame->locals[i].type == type;
    return false;
}

// Whether a group value may be read as `type`: proven, or an argument (checked then).
bool typedAs(const PVMInstruction& r, const ParserType* type)
{
    return r.opcode == PVMInstruction::kArgument || provenOf(r, type);
}

// The typed handler of a group shape when its values allow it, else the shape's own.
uint8_t typedHandler(uint8_t intHandler, uint8_t floatHandler, uint8_t shape, const ParserType* type,
                     bool valuesTyped)
{
    if (!valuesTyped)
        return shape;
    return type == &gTypePInt ? intHandler : floatHandler;
}

// A typed compare or binary group's placed handler when its values stand where one of
// them expects (see PVMInstruction::GroupHandler), else its typed handler `typed`.
uint8_t placedHandler(uint8_t typed, uint8_t intPlaced, uint8_t floatPlaced, const PVMInstruction* c)
{
    using I = PVMInstruction;
    const bool secondArgument = c[1].opcode == I::kArgument, thirdConstant = c[2].opcode == I::kConstant;
    if (c[0].opcode != I::kLocal || (c[1].opcode != I::kLocal && !secondArgument)
        || (c[2].opcode != I::kLocal && !thirdConstant))
        return typed;
    const uint8_t first = typed == I::typedGroupOf(intPlaced) ? intPlaced : floatPlaced;
    return static_cast<uint8_t>(first + (secondArgument ? 2 : 0) + (thirdConstant ? 1 : 0));
}

// The binary group's handler at `c` (typed, placed or untyped), or 0 when no binary group
// starts there.
uint8_t binaryAt(const PVMInstruction* c, size_t left)
{
    using I = PVMInstruction;
    if (left < 4 || !isTarget(c[0]) || !isValue(c[1]) || !isValue(c[2]) || !isNumberOperator(c[3], I::kBinary))
        return 0;
    const ParserType* type = c[3].operand.type;
    const uint8_t handler = typedHandler(I::kGroupBinaryInt, I::kGroupBinaryFloat, I::kGroupBinary, type,
                                         typedAs(c[0], type) && typedAs(c[1], type) && typedAs(c[2], type));
    if (handler == I::kGroupBinary)
        return handler;
    return placedHandler(handler, I::kGroupBinaryIntPlaced, I::kGroupBinaryFloatPlaced, c);
}

// For a typed binary group's handler (typed or placed), the same of a family laid out as
// the binary groups are: an int and a float handler, then four placed ones for each.
uint8_t inBinaryFamily(uint8_t binary, uint8_t intTyped, uint8_t intPlaced, uint8_t floatPlaced)
{
    using I = PVMInstruction;
    const bool ints = I::typedGroupOf(binary) == I::kGroupBinaryInt;
    if (binary == I::kGroupBinaryInt || binary == I::kGroupBinaryFloat)
        return static_cast<uint8_t>(intTyped + (ints ? 0 : 1));
    return static_cast<uint8_t>((ints ? intPlaced : floatPlaced) + binary
                                - (ints ? I::kGroupBinaryIntPlaced : I::kGroupBinaryFloatPlaced));
}

// Whether `c` is the end of a call by jump with n arguments: 106 n, then 114 to a 108.
bool isCallByJump(const PVMInstruction* c, uint32_t n)
{
    return c[0].opcode == PVMInstruction::kValue && c[0].value == n && c[1].opcode == PVMInstruction::kJump
           && c[1].operand.target && c[1].operand.target->opcode == PVMInstruction::kEnter;
}

// The length of a whole call by jump that starts at `c` (0 for none), its handler in
// `handler`: a value and 105, then n values (n up to 3) or one binary on ints or floats
// whose values are typed as its operator, then 106 n and 114 to a 108.
size_t callAt(const PVMInstruction* c, size_t left, uint8_t& handler)
{
    using I = PVMInstruction;
    if (left < 4 || !isValue(c[0]) || c[1].opcode != I::kCode)
        return 0;
    if (const uint8_t binary = binaryAt(c + 2, left - 2); binary && left >= 8 && isCallByJump(c + 6, 1)) {
        if (binary == I::kGroupBinary)
            return 0;
        handler = inBinaryFamily(binary, I::kGroupCallBinaryInt, I::kGroupCallBinaryIntPlaced,
                                 I::kGroupCallBinaryFloatPlaced);
        return 8;
    }
    for (uint32_t n = 0; n <= 3 && left >= 4 + n; ++n) {
        if (isCallByJump(c + 2 + n, n)) {
            handler = static_cast<uint8_t>(I::kGroupCallValues + n);
            return 4 + n;
        }
        if (!isValue(c[2 + n]))
            return 0;
    }
    return 0;
}

// The length of the group that starts at `c` (0 for none), its handler in `handler`.
size_t groupAt(const PVMInstruction* c, size_t left, uint8_t& handler)
{
    using I = PVMInstruction;
    if (const size_t length = callAt(c, left, handler))
        return length;
    if (left >= 5 && isTarget(c[0]) && isValue(c[1]) && isValue(c[2]) && isNumberOperator(c[3], I::kCompare)
        && (c[4].opcode == I::kJumpIfTrue || c[4].opcode == I::kJumpIfFalse)) {
        const ParserType* type = c[3].operand.type;
        handler = typedHandler(I::kGroupCompareBranchInt, I::kGroupCompareBranchFloat, I::kGroupCompareBranch, type,
                               typedAs(c[0], &gTypePInt) && typedAs(c[1], type) && typedAs(c[2], type));
        if (handler != I::kGroupCompareBranch)
            handler = placedHandler(handler, I::kGroupCompareBranchIntPlaced, I::kGroupCompareBranchFloatPlaced, c);
        return 5;
    }
    if (const uint8_t binary = binaryAt(c, left)) {
        if (binary != I::kGroupBinary && left >= 5 && c[4].opcode == I::kReturnValue) {
            handler = inBinaryFamily(binary, I::kGroupReturnBinaryInt, I::kGroupReturnBinaryIntPlaced,
                                     I::kGroupReturnBinaryFloatPlaced);
            return 5;
        }
        handler = binary;
        return 4;
    }
    if (left >= 4 && isTarget(c[0]) && isValue(c[1]) && isNumberOperator(c[2], I::kCompound) && isDrop(c[3])) {
        const ParserType* type = c[2].operand.type;
        handler = typedHandler(I::kGroupCompoundInt, I::kGroupCompoundFloat, I::kGroupCompound, type,
                               typedAs(c[0], type) && typedAs(c[1], type));
        if (handler != I::kGroupCompound && c[0].opcode == I::kLocal
            && (c[1].opcode == I::kLocal || c[1].opcode == I::kConstant))
            handler = static_cast<uint8_t>((handler == I::kGroupCompoundInt ? I::kGroupCompoundIntPlaced
                                                                             : I::kGroupCompoundFloatPlaced)
                                           + (c[1].opcode == I::kConstant ? 1 : 0));
        return 4;
    }
    if (left >= 4 && isTarget(c[0]) && isValue(c[1]) && c[2].opcode == I::kOperator && c[2].b == I::kAssign
        && isDrop(c[3])) {
        handler = I::kGroupAssign;
        return 4;
    }
    if (left >= 2 && c[0].opcode == I::kValue && c[1].opcode == I::kJump && c[1].operand.target
        && c[1].operand.target->opcode == I::kEnter) {
        handler = I::kGroupCall;
        return 2;
    }
    if (left >= 2 && isValue(c[0]) && c[1].opcode == I::kCode) {
        handler = I::kGroupResultAndReturn;
        return 2;
    }
    if (left >= 2 && isValue(c[0]) && c[1].opcode == I::kReturnValue) {
        handler = I::kGroupReturnValue;
        return 2;
    }
    return 0;
}

// Gives a record its own handler back, unless it has it: then it keeps the copy its
// factory gave it.
void ownHandlerBack(PVMInstruction& r)
{
    const uint8_t own = r.ownHandler();
    if (r.handler != own)
        r.setHandler(own);
}

} // namespace

void pvmPrepareCode(PVMInstruction* code, size_t count)
{
    for (size_t i = 0; i < count;) {
        uint8_t handler = 0;
        const size_t length = groupAt(code + i, count - i, handler);
        if (length == 0) {
            ownHandlerBack(code[i]);
            ++i;
            continue;
        }
        code[i].setHandler(handler);
        for (size_t k = 1; k < length; ++k)
            ownHandlerBack(code[i + k]);
        i += length;
    }
}
