/*
 * Builds interpreter code one instruction at a time into a program object that the builder owns
 * until it is finished. Frames and labels are plain indices into that program, so a frame must be
 * created before an instruction names it, while a label may be used before it is placed.
 * Instructions that name a label go in with a null target and a fixup. Finishing closes the code,
 * turns the fixups into pointers, optionally prepares the code, and hands the program over,
 * leaving the builder with a new empty one.
 */
#include "tests/support/PVMCodeBuilder.h"

#include "parser/ParserType.h"

#include <gtest/gtest.h>

PVMCodeBuilder::PVMCodeBuilder() : program_(std::make_unique<PVMProgram>()) {}

PVMCodeBuilder::Frame PVMCodeBuilder::frame(const std::vector<ParserType*>& locals, uint32_t compiledSize)
{
    auto entries = std::make_unique<std::vector<PVMLocal>>();
    uint32_t compiled = kPVMCompiledFrameHeaderSize;
    for (ParserType* type : locals) {
        // The compiled offset is the running total before this local is added: with a 12-byte
        // header, two locals of compiled size 8 get 12 and 20, and the total ends at 28. A null
        // type takes no space.
        entries->push_back(PVMLocal{type, 0, compiled});
        compiled += type ? static_cast<uint32_t>(type->getCompiledSize()) : 0;
    }
    if (compiledSize < compiled)
        compiledSize = compiled;
    auto layout = std::make_unique<PVMFrameLayout>();
    const bool laidOut = pvmLayOutFrame(*layout, entries->data(), static_cast<uint32_t>(entries->size()), compiledSize);
    EXPECT_TRUE(laidOut) << "frame layout refused";
    // The layout was given a raw pointer to the entries, and instructions hold raw pointers to the
    // layout, so the program keeps both on the heap, where they stay put as more frames are added.
    program_->layouts_.push_back(std::move(layout));
    program_->locals_.push_back(std::move(entries));
    return static_cast<Frame>(program_->layouts_.size() - 1);
}

const PVMFrameLayout* PVMCodeBuilder::layoutOf(Frame frame) const
{
    return program_->layout(frame);
}

uint32_t PVMCodeBuilder::offsetOf(Frame frame, int local) const
{
    const PVMFrameLayout* layout = layoutOf(frame);
    EXPECT_LT(static_cast<uint32_t>(local), layout->localCount);
    return layout->locals[local].offset;
}

PVMCodeBuilder::Label PVMCodeBuilder::label()
{
    program_->labels_.push_back(kUnplaced);
    return static_cast<Label>(program_->labels_.size() - 1);
}

PVMCodeBuilder::Label PVMCodeBuilder::here()
{
    const Label created = label();
    place(created);
    return created;
}

PVMCodeBuilder& PVMCodeBuilder::place(Label label)
{
    // Stores the index the next instruction will get. Uses are resolved only at the end, so
    // placing a label again moves its earlier uses too.
    program_->labels_[static_cast<size_t>(label)] = program_->code_.size();
    return *this;
}

PVMCodeBuilder& PVMCodeBuilder::add(const PVMInstruction& instruction)
{
    program_->code_.push_back(instruction);
    return *this;
}

PVMCodeBuilder& PVMCodeBuilder::addTarget(PVMInstruction instruction, Label target)
{
    // Must come before the append, while the size is still the index of the new instruction. An
    // index is kept because a pointer would dangle when the vector grows.
    fixups_.push_back(Fixup{program_->code_.size(), target});
    return add(instruction);
}

PVMCodeBuilder& PVMCodeBuilder::local(Frame frame, int index)
{
    return add(PVMInstruction::local(offsetOf(frame, index), layoutOf(frame)));
}

PVMCodeBuilder& PVMCodeBuilder::argument(uint8_t n)
{
    return add(PVMInstruction::argument(n));
}

PVMCodeBuilder& PVMCodeBuilder::symbol(PSymbol* symbol)
{
    return add(PVMInstruction::symbol(symbol));
}

PVMCodeBuilder& PVMCodeBuilder::constant(PVariable* value)
{
    return add(PVMInstruction::constant(value));
}

PVMCodeBuilder& PVMCodeBuilder::null()
{
    return add(PVMInstruction::null());
}

PVMCodeBuilder& PVMCodeBuilder::code(Label target)
{
    return addTarget(PVMInstruction::code(nullptr), target);
}

PVMCodeBuilder& PVMCodeBuilder::word(uint32_t value)
{
    return add(PVMInstruction::word(value));
}

PVMCodeBuilder& PVMCodeBuilder::drop(uint8_t n)
{
    return add(PVMInstruction::drop(n));
}

PVMCodeBuilder& PVMCodeBuilder::enter(Frame frame)
{
    return add(PVMInstruction::enter(layoutOf(frame)));
}

PVMCodeBuilder& PVMCodeBuilder::op(uint8_t code, uint8_t kind, ParserType* type)
{
    return add(PVMInstruction::op(code, kind, type));
}

PVMCodeBuilder& PVMCodeBuilder::call(uint32_t index)
{
    return add(PVMInstruction::call(index));
}

PVMCodeBuilder& PVMCodeBuilder::callDirect(uint32_t index)
{
    return add(PVMInstruction::callDirect(index));
}

PVMCodeBuilder& PVMCodeBuilder::jumpIfTrue(Label target)
{
    return addTarget(PVMInstruction::jumpIfTrue(nullptr), target);
}

PVMCodeBuilder& PVMCodeBuilder::jumpIfFalse(Label target)
{
    return addTarget(PVMInstruction::jumpIfFalse(nullptr), target);
}

PVMCodeBuilder& PVMCodeBuilder::jump(Label target)
{
    return addTarget(PVMInstruction::jump(nullptr), target);
}

PVMCodeBuilder& PVMCodeBuilder::cast(ParserType* type)
{
    return add(PVMInstruction::cast(type));
}

PVMCodeBuilder& PVMCodeBuilder::convert(ParserType* type, Frame frame, int index)
{
    return add(PVMInstruction::convert(type, offsetOf(frame, index), layoutOf(frame)));
}

PVMCodeBuilder& PVMCodeBuilder::bind(Frame frame, int index)
{
    return add(PVMInstruction::bind(offsetOf(frame, index), layoutOf(frame)));
}

PVMCodeBuilder& PVMCodeBuilder::copy(Frame frame, int index)
{
    return add(PVMInstruction::copy(offsetOf(frame, index), layoutOf(frame)));
}

PVMCodeBuilder& PVMCodeBuilder::callMember(uint32_t index)
{
    return add(PVMInstruction::callMember(index));
}

PVMCodeBuilder& PVMCodeBuilder::element()
{
    return add(PVMInstruction::element());
}

PVMCodeBuilder& PVMCodeBuilder::returnValue()
{
    return add(PVMInstruction::returnValue());
}

PVMCodeBuilder& PVMCodeBuilder::ret()
{
    return add(PVMInstruction::ret());
}

PVMCodeBuilder& PVMCodeBuilder::yield()
{
    return add(PVMInstruction::yield());
}

PVMCodeBuilder& PVMCodeBuilder::emit(const PVMInstruction& instruction)
{
    return add(instruction);
}

PVMCodeBuilder& PVMCodeBuilder::beginCall(Label& returnPosition)
{
    returnPosition = label();
    return code(returnPosition);
}

PVMCodeBuilder& PVMCodeBuilder::endCall(Label entry, uint32_t count, Label returnPosition)
{
    word(count);
    jump(entry);
    // Placed straight after the jump: if the jump is instruction 9, the pushed return position is
    // 10.
    return place(returnPosition);
}

std::unique_ptr<PVMProgram> PVMCodeBuilder::finish()
{
    // Comes first because no instruction may be added once pointers are taken. It also gives a
    // label placed after the last instruction something to point at.
    add(PVMInstruction::end());
    std::vector<PVMInstruction>& code = program_->code_;
    for (const Fixup& fixup : fixups_) {
        const size_t position = program_->labels_[static_cast<size_t>(fixup.label)];
        // A failed expectation does not stop the loop, so the target becomes null and the
        // remaining labels are still checked.
        EXPECT_NE(position, kUnplaced) << "label " << fixup.label << " used but never placed";
        code[fixup.instruction].operand.target = position == kUnplaced ? nullptr : code.data() + position;
    }
    // Labels that were never placed, used or not, now point at the closing instruction, which
    // keeps a later position lookup inside the code.
    for (size_t& position : program_->labels_)
        if (position == kUnplaced)
            position = code.size() - 1;
    if (prepare_)
        pvmPrepareCode(code.data(), code.size());
    fixups_.clear();
    // Moving the owner leaves the instruction storage where it is, so the resolved targets stay
    // valid. Earlier frame and label numbers belong to the returned program, not to the new one.
    auto done = std::move(program_);
    program_ = std::make_unique<PVMProgram>();
    return done;
}
