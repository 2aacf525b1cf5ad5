// Builds the interpreter's internal form by hand, as the module linker builds it from a
// module file: instructions through the PVMInstruction factories, frame layouts through
// pvmLayOutFrame with the compiled offsets the 32-bit compiler gives, code positions as
// labels resolved when the program is finished.
//
//   PVMCodeBuilder b;
//   auto frame = b.frame({&gTypePInt});            // one local
//   auto fib = b.here();
//   b.enter(frame).argument(0) ... .ret();
//   auto program = b.finish();
//   context.pushCall(program->at(fib), &result, 1, args);
#pragma once

#include "parser/PVMCode.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

class ParserType;
class PSymbol;
class PVariable;

// The code, layouts and locals a builder made; they live as long as the program.
class PVMProgram {
public:
    std::span<const PVMInstruction> code() const { return code_; }
    // The first instruction, and the position of a label.
    PVMCodePtr start() const { return code_.data(); }
    PVMCodePtr at(int label) const { return code_.data() + labels_[static_cast<size_t>(label)]; }
    const PVMFrameLayout* layout(int frame) const { return layouts_[static_cast<size_t>(frame)].get(); }
    // The native offset of local i of a frame.
    uint32_t offsetOf(int frame, int local) const { return layout(frame)->locals[local].offset; }

private:
    friend class PVMCodeBuilder;

    std::vector<PVMInstruction> code_;
    std::vector<std::unique_ptr<PVMFrameLayout>> layouts_;
    std::vector<std::unique_ptr<std::vector<PVMLocal>>> locals_;
    std::vector<size_t> labels_;
};

class PVMCodeBuilder {
public:
    using Label = int;
    using Frame = int;

    PVMCodeBuilder();

    // A frame layout of locals of these types, at the compiled offsets the 32-bit compiler
    // gives them (one after the other from the 12-byte header, each taking its compiled
    // size). The compiled frame size is the header plus the locals, or `compiledSize` when
    // it is larger (a compiler that reserved more). A layout that pvmLayOutFrame refuses
    // fails the test that asked for it.
    Frame frame(const std::vector<ParserType*>& locals = {}, uint32_t compiledSize = 0);
    const PVMFrameLayout* layoutOf(Frame frame) const;
    // The native offset of local i of a frame.
    uint32_t offsetOf(Frame frame, int local) const;

    // A label not placed yet, one placed at the next instruction, and placing one.
    Label label();
    Label here();
    PVMCodeBuilder& place(Label label);

    // The instructions, in the order of their opcodes.
    PVMCodeBuilder& local(Frame frame, int index);                 // 100
    PVMCodeBuilder& argument(uint8_t n);                           // 101
    PVMCodeBuilder& symbol(PSymbol* symbol);                       // 102
    PVMCodeBuilder& constant(PVariable* value);                    // 103
    PVMCodeBuilder& null();                                        // 104
    PVMCodeBuilder& code(Label target);                            // 105
    PVMCodeBuilder& word(uint32_t value);                          // 106
    PVMCodeBuilder& drop(uint8_t n);                               // 107
    PVMCodeBuilder& enter(Frame frame);                            // 108
    PVMCodeBuilder& op(uint8_t code, uint8_t kind, ParserType* type = nullptr);  // 109
    PVMCodeBuilder& call(uint32_t index);                          // 110
    PVMCodeBuilder& callDirect(uint32_t index);                    // 111
    PVMCodeBuilder& jumpIfTrue(Label target);                      // 112
    PVMCodeBuilder& jumpIfFalse(Label target);                     // 113
    PVMCodeBuilder& jump(Label target);                            // 114
    PVMCodeBuilder& cast(ParserType* type);                        // 115
    PVMCodeBuilder& convert(ParserType* type, Frame frame, int index);  // 116
    PVMCodeBuilder& bind(Frame frame, int index);                  // 117
    PVMCodeBuilder& copy(Frame frame, int index);                  // 118
    PVMCodeBuilder& callMember(uint32_t index);                    // 119
    PVMCodeBuilder& element();                                     // 120
    PVMCodeBuilder& returnValue();                                 // 121
    PVMCodeBuilder& ret();                                         // 122
    PVMCodeBuilder& yield();                                       // 123
    // Any record, for code that no compiler makes.
    PVMCodeBuilder& emit(const PVMInstruction& instruction);

    // A script call by jump, as compiled code makes it: after the result slot, beginCall
    // pushes the return position (105); the caller then pushes the arguments, and endCall
    // pushes their count (106), jumps to the entry (114) and places the return position.
    PVMCodeBuilder& beginCall(Label& returnPosition);
    PVMCodeBuilder& endCall(Label entry, uint32_t count, Label returnPosition);

    // Appends the closing end(), resolves the labels, runs pvmPrepareCode (unless told not
    // to) and hands the program over. Every label used must be placed.
    std::unique_ptr<PVMProgram> finish();
    // Whether finish runs pvmPrepareCode, as the linker does.
    void setPrepare(bool prepare) { prepare_ = prepare; }

private:
    struct Fixup {
        size_t instruction;
        Label label;
    };

    PVMCodeBuilder& add(const PVMInstruction& instruction);
    PVMCodeBuilder& addTarget(PVMInstruction instruction, Label target);

    std::unique_ptr<PVMProgram> program_;
    std::vector<Fixup> fixups_;
    bool prepare_ = true;
    static constexpr size_t kUnplaced = SIZE_MAX;
};
