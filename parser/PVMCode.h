// The linked, pre-decoded form of script code that the interpreter runs.
//
// A module's code is an array of PVMInstruction records, one per instruction of the module
// file, in file order, followed by one PVMInstruction::end(). Every operand is native and
// absolute: symbols, constants and types are pointers, code positions are PVMCodePtr into
// the same array (the next instruction is always `this + 1`), frame offsets are native byte
// offsets into the frame laid out by pvmLayOutFrame, and method indices are plain numbers.
// The linker builds the records only with the factory functions below, which also set the
// interpreter's dispatch handler, fills the code positions once every record has its place,
// and then calls pvmPrepareCode on the whole array. The fields stay readable for
// disassembly; `opcode` is always the file's opcode, whatever `handler` says, and
// `address` is always the handler's own code in the interpreter's plain run (for the
// handlers that have copies, one of them).
//
// What the linker guarantees (the interpreter does not check it again):
// - every pointer operand that the table below names is non-null and lives as long as the
//   code; every code position points at an instruction of the same array;
// - each frame-offset operand (100, 116, 117, 118) is the native offset of a local of the
//   layout it names in `frame`, and that local's type is the one the layout states;
// - each layout's locals lie inside its native size, in compiled-offset order.
// What only the running program decides (argument counts, stack depth, null objects, the
// types of values, which frame is current, recursion) the interpreter checks itself, and a
// call that breaks a rule fails cleanly: it ends as if it had returned, result untouched.
//
//  opcode  factory                    operands used
//  100     local(offset, frame)       value = native offset; frame = the layout it addresses
//  101     argument(n)                a = n
//  102     symbol(s)                  operand.symbol
//  103     constant(v)                operand.constant
//  104     null()                     -
//  105     code(target)               operand.target (a return position)
//  106     word(v)                    value = v (an argument count)
//  107     drop(n)                    a = n
//  108     enter(layout)              operand.layout
//  109     op(code, kind, type)       a = operator code, b = kind, operand.type (null for
//                                     kinds 2, 3 and 5)
//  110     call(index)                value = method index (0 for a reference of 0xFFFF)
//  111     callDirect(index)          value = method index
//  112     jumpIfTrue(target)         operand.target
//  113     jumpIfFalse(target)        operand.target
//  114     jump(target)               operand.target
//  115     cast(type)                 operand.type
//  116     convert(type, offset, frame) operand.type, value = native offset, frame
//  117     bind(offset, frame)        value = native offset, frame
//  118     copy(offset, frame)        value = native offset, frame
//  119     callMember(index)          value = method index
//  120     element()                  -
//  121     returnValue()              -
//  122     ret()                      -
//  123     yield()                    -
//  0       end()                      closes the array; running into it fails the call
#pragma once

#include "parser/PVMContext.h"

#include <cstddef>
#include <cstdint>

class ParserType;
class PSymbol;
class PVariable;

// One local of a frame: its type and where it lies, natively and in the module file.
struct PVMLocal {
    ParserType* type;
    uint32_t offset;          // native byte offset in the frame (PVMFrame header included)
    uint32_t compiledOffset;  // the offset the module file gives (12-byte header included)
};

// A frame's description. Frames are carved by their compiled size, as the module states it
// (so that which frames share a frame chunk is what it always was), and laid out by their
// native size.
struct PVMFrameLayout {
    // Every local is an "int" or a "float": the frame builds them without a call and has
    // nothing to destroy.
    static constexpr uint16_t kNumbersOnly = 0x1;
    // With kNumbersOnly, at least one local, and the locals all "int" (or all "float") and
    // packed one after the other from the frame header: the frame builds them in one run.
    static constexpr uint16_t kAllInts = 0x2;
    static constexpr uint16_t kAllFloats = 0x4;

    uint32_t compiledSize;  // the module's frame size in bytes, its 12-byte header included
    uint32_t nativeSize;    // bytes of the native frame, PVMFrame header included
    uint16_t localCount;
    uint16_t flags;          // set by pvmLayOutFrame
    const PVMLocal* locals;  // localCount entries in compiled-offset order (null when none)

    // The local whose compiled offset is `compiledOffset`, or null: how the linker maps a
    // module's frame-offset operand to its native place.
    const PVMLocal* findCompiled(uint32_t compiledOffset) const;
};

// Bytes of the frame header that every native frame starts with (see PVMFrame).
inline constexpr uint32_t kPVMFrameHeaderSize = 24;
// The header of a compiled frame, before its first local.
inline constexpr uint32_t kPVMCompiledFrameHeaderSize = 12;

// Largest native frame the interpreter lays out.
inline constexpr uint32_t kPVMMaxNativeFrameSize = 1u << 20;

// Lays a frame out natively: the locals, given with their types and compiled offsets in
// compiled-offset order, are placed one after the other behind the native header, each at
// the alignment of a PVariable and taking its type's native instance size; fills each
// local's offset and the layout's sizes, count, flags and locals. False, with the layout
// untouched, when a type is null or has no instance size, when a local does not lie after
// the compiled header and inside the compiled size, when two locals overlap by their
// compiled sizes (or are not in increasing order), when there are more than 0xFFFF
// locals, or when the native size would exceed kPVMMaxNativeFrameSize.
bool pvmLayOutFrame(PVMFrameLayout& layout, PVMLocal* locals, uint32_t localCount, uint32_t compiledSize);

struct PVMInstruction {
    // The file's opcodes (the low seven bits of the opcode byte).
    enum Opcode : uint8_t {
        kEnd = 0,
        kLocal = 100, kArgument, kSymbol, kConstant, kNull, kCode, kValue, kDrop, kEnter,
        kOperator, kCall, kCallDirect, kJumpIfTrue, kJumpIfFalse, kJump, kCast, kConvert,
        kBind, kCopy, kCallMember, kElement, kReturnValue, kReturn, kYield,
    };
    // Kinds of the operator instruction (109).
    enum OperatorKind : uint8_t {
        kUnary = 0, kUnary1 = 1, kNot = 2, kAssign = 3, kCompare = 4, kNop = 5, kBinary = 6,
        kCompound = 7,
    };

    // The interpreter's dispatch index: the opcode itself, except that each 109 kind has
    // its own (kOperatorHandlers + kind, or a typed one for numbers), everything that must
    // not run has kEnd, and the first record of a group that pvmPrepareCode found has the
    // group's handler.
    static constexpr uint8_t kOperatorHandlers = 124;
    enum GroupHandler : uint8_t {
        kGroupCompound = kOperatorHandlers + kCompound + 1,  // a op= b, then drop n
        kGroupCompareBranch,                                 // r = a cmp b, then 112 or 113 on r
        kGroupBinary,                                        // r = a op b, r pushed
        kGroupAssign,                                        // a = b, then drop n
        kGroupCall,                                          // 106 n, 114 to a 108: the call
        kGroupResultAndReturn,                               // a result slot, then 105
        kGroupReturnValue,                                   // a value, then 121
        // The same shapes typed: the operator's type is "int" (or "float") and every local
        // and constant among the values is proven to be one (a compare's result an "int")
        // by its frame layout or its object, so only arguments are checked when they run.
        kGroupCompoundInt,
        kGroupCompoundFloat,
        kGroupCompareBranchInt,
        kGroupCompareBranchFloat,
        kGroupBinaryInt,
        kGroupBinaryFloat,
        // The typed groups again where their values stand in the common places, so that no
        // value record's opcode is looked at when they run. A compare or a binary: the
        // first value a local, the second a local (+ 0) or an argument (+ 2), the third a
        // local (+ 0) or a constant (+ 1). A compound: the first a local, the second a
        // local (+ 0) or a constant (+ 1).
        kGroupCompareBranchIntPlaced,
        kGroupCompareBranchFloatPlaced = kGroupCompareBranchIntPlaced + 4,
        kGroupBinaryIntPlaced = kGroupCompareBranchFloatPlaced + 4,
        kGroupBinaryFloatPlaced = kGroupBinaryIntPlaced + 4,
        kGroupCompoundIntPlaced = kGroupBinaryFloatPlaced + 4,
        kGroupCompoundFloatPlaced = kGroupCompoundIntPlaced + 2,
        // A whole call by jump: a value for the result slot, 105, the arguments, 106 n and
        // 114 to a 108, run as one step into the callee's frame entry. The arguments are
        // n value records (kGroupCallValues + n, n up to 3), or one typed binary group
        // (placed as the binary groups are, when its values stand so).
        kGroupCallValues = kGroupCompoundFloatPlaced + 2,
        kGroupCallBinaryInt = kGroupCallValues + 4,
        kGroupCallBinaryFloat,
        kGroupCallBinaryIntPlaced,
        kGroupCallBinaryFloatPlaced = kGroupCallBinaryIntPlaced + 4,
        // A typed binary group whose result is returned (121 after it), placed as the
        // binary groups are.
        kGroupReturnBinaryInt = kGroupCallBinaryFloatPlaced + 4,
        kGroupReturnBinaryFloat,
        kGroupReturnBinaryIntPlaced,
        kGroupReturnBinaryFloatPlaced = kGroupReturnBinaryIntPlaced + 4,
        // An operator record (109) of kind 4, 6 or 7 whose type is "int" (or "float"): its
        // kind's handler with the type known. The record's own handler, grouped or not.
        kOperatorCompareInt = kGroupReturnBinaryFloatPlaced + 4,
        kOperatorBinaryInt,
        kOperatorCompoundInt,
        kOperatorCompareFloat,
        kOperatorBinaryFloat,
        kOperatorCompoundFloat,
        // The comparisons again by their sub-code (+ compareIndex): the answer without a
        // table. kOperatorCompareInt and kOperatorCompareFloat keep the codes that are none.
        kOperatorCompareIntCode,
        kOperatorCompareFloatCode = kOperatorCompareIntCode + 6,
        // The binary and compound operators that loops use most again by their sub-code
        // (+ arithmeticIndex): the operation without a test of the code. The typed
        // handlers keep the other codes.
        kOperatorBinaryIntCode = kOperatorCompareFloatCode + 6,
        kOperatorBinaryFloatCode = kOperatorBinaryIntCode + 3,
        kOperatorCompoundIntCode = kOperatorBinaryFloatCode + 3,
        kOperatorCompoundFloatCode = kOperatorCompoundIntCode + 3,
        // A drop (107) of one slot, the most common count: its check without the count.
        kDropOne = kOperatorCompoundFloatCode + 3,
        // The plain run's further copies of the handlers that code runs most, all but the
        // first of PVMContext::kRunHandlerCopies each (PVMContext::runHandler): the same
        // code at other places, never a record's handler.
        kLocalCopies,
        kArgumentCopies = kLocalCopies + PVMContext::kRunHandlerCopies - 1,
        kConstantCopies = kArgumentCopies + PVMContext::kRunHandlerCopies - 1,
        kDropOneCopies = kConstantCopies + PVMContext::kRunHandlerCopies - 1,
    };
    static constexpr int kHandlerCount = kDropOneCopies + PVMContext::kRunHandlerCopies - 1;
    // A comparison sub-code's place among the coded comparisons (equal, not equal, less,
    // greater, greater or equal, less or equal), or -1 for a code that is none.
    static constexpr int compareIndex(uint8_t code)
    {
        return code == 0 ? 0 : code == 1 ? 1 : code >= 16 && code <= 19 ? code - 14 : -1;
    }
    // A binary (kind 6) or compound (kind 7) operator's place among the coded ones: add,
    // subtract and multiply (+=, -= and *=), or -1 for any other code or kind.
    static constexpr int arithmeticIndex(uint8_t kind, uint8_t code)
    {
        if (kind == kBinary)
            return code == 3 ? 0 : code == 4 ? 1 : code == 2 ? 2 : -1;
        if (kind == kCompound)
            return code >= 34 && code <= 36 ? code - 34 : -1;
        return -1;
    }
    // The typed group handler (kGroupCompoundInt .. kGroupBinaryFloat) that a placed one
    // stands for; any other handler as it is.
    static uint8_t typedGroupOf(uint8_t handler);

    uint8_t opcode;   // Opcode
    uint8_t handler;  // set by the factories
    uint8_t a;        // 101, 107: n; 109: operator code
    uint8_t b;        // 109: kind
    uint32_t value;   // 100, 116-118: native frame offset; 106: the value; 110, 111, 119: index
    union Operand {
        const void* none;
        PSymbol* symbol;               // 102
        PVariable* constant;           // 103
        PVMCodePtr target;             // 105, 112, 113, 114
        const PVMFrameLayout* layout;  // 108
        ParserType* type;              // 109, 115, 116
    } operand;
    const PVMFrameLayout* frame;  // 100, 116, 117, 118: the layout whose frame `value` addresses
    // Where the unbounded run's code for `handler` begins, so that it dispatches with one
    // jump through the record; set together with `handler` (setHandler).
    void* address;

    // Gives the record a dispatch index and its address: of a handler with copies
    // (PVMContext::runHandler), the records given it take the copies in turn.
    void setHandler(uint8_t index);

    static PVMInstruction local(uint32_t offset, const PVMFrameLayout* frame);
    static PVMInstruction argument(uint8_t n);
    static PVMInstruction symbol(PSymbol* symbol);
    static PVMInstruction constant(PVariable* constant);
    static PVMInstruction null();
    static PVMInstruction code(PVMCodePtr target);
    static PVMInstruction word(uint32_t value);
    static PVMInstruction drop(uint8_t n);
    static PVMInstruction enter(const PVMFrameLayout* layout);
    // A kind above 7 makes an instruction that fails the call when it runs.
    static PVMInstruction op(uint8_t code, uint8_t kind, ParserType* type);
    static PVMInstruction call(uint32_t index);
    static PVMInstruction callDirect(uint32_t index);
    static PVMInstruction jumpIfTrue(PVMCodePtr target);
    static PVMInstruction jumpIfFalse(PVMCodePtr target);
    static PVMInstruction jump(PVMCodePtr target);
    static PVMInstruction cast(ParserType* type);
    static PVMInstruction convert(ParserType* type, uint32_t offset, const PVMFrameLayout* frame);
    static PVMInstruction bind(uint32_t offset, const PVMFrameLayout* frame);
    static PVMInstruction copy(uint32_t offset, const PVMFrameLayout* frame);
    static PVMInstruction callMember(uint32_t index);
    static PVMInstruction element();
    static PVMInstruction returnValue();
    static PVMInstruction ret();
    static PVMInstruction yield();
    static PVMInstruction end();

    // Whether the opcode's operand is a code position (105, 112, 113, 114), which the
    // linker fills once every instruction has its place.
    bool hasTarget() const;
    // The handler the factories give this record (its own, never a group's).
    uint8_t ownHandler() const;
    // Whether `opcode` (low seven bits) is one of 100 to 123.
    static bool isOpcode(uint8_t opcode) { return opcode >= kLocal && opcode <= kYield; }
    // Whether the 109 kind is one of 0 to 7, and whether it carries a type operand.
    static bool isOperatorKind(uint8_t kind) { return kind <= kCompound; }
    static bool operatorKindHasType(uint8_t kind);
};
static_assert(sizeof(PVMInstruction) == 32);

// Marks the groups of instructions that the interpreter can run in one step: the common
// statement and condition shapes of compiled code on ints and floats (a compound
// assignment or an assignment and its drop, a comparison and its conditional jump, a binary
// operator with its three operands) and of calls by jump (the result slot and the return
// position; the count and the jump to the callee's frame entry; the whole call when its
// arguments are plain values or one typed binary; a value or a typed binary returned). Only
// the first record's handler changes; the records, their operands and their meaning stay
// as they are, every record of a group can still be jumped to, and a group whose values do
// not fit at run time (another type, a foreign frame, too little stack) runs record by
// record. A group whose locals and constants the frame layouts and the constants' own
// classes prove to be of its operator's type gets the typed handler of its shape. The
// linker calls it once the array is complete; code that skips it runs the same, only
// slower.
void pvmPrepareCode(PVMInstruction* code, size_t count);
