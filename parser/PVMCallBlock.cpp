#include "parser/PVMCallBlock.h"

#include "parser/PFloat.h"
#include "parser/PInt.h"
#include "parser/PModule.h"
#include "parser/PStringBuffer.h"
#include "parser/ParserType.h"

#include <new>

// Which slot a copy stands in, the constant it stands for, and its storage.
struct PVMConstantCopy {
    static constexpr size_t kSize = 16;
    PVMConstantCopy* next;
    int slot;
    PVariable* constant;
    PVariable* object;
    alignas(kPVariableAlign) unsigned char bytes[kSize];
};
static_assert(sizeof(PInt) <= PVMConstantCopy::kSize && sizeof(PFloat) <= PVMConstantCopy::kSize,
              "a constant's copy holds an int or a float");

namespace {

// Copies live only while their call runs, so few are alive at once: they come from a free
// list, filled first from a fixed set and then from the heap (never given back) for as
// many as were ever alive together. Main thread only, as contexts are.
constexpr int kFixedCopies = 16;
constinit PVMConstantCopy gFixedCopies[kFixedCopies] = {};
constinit int gFixedCopiesTaken = 0;
constinit PVMConstantCopy* gFreeCopies = nullptr;

PVMConstantCopy* takeCopy()
{
    if (PVMConstantCopy* copy = gFreeCopies) {
        gFreeCopies = copy->next;
        return copy;
    }
    if (gFixedCopiesTaken < kFixedCopies)
        return &gFixedCopies[gFixedCopiesTaken++];
    return new (std::nothrow) PVMConstantCopy;
}

void giveCopy(PVMConstantCopy* copy)
{
    copy->next = gFreeCopies;
    gFreeCopies = copy;
}

} // namespace

PVMCallBlock::PVMCallBlock(PVMContext& context)
    : context_(context), countSlot_(context.top()), count_(0), wellFormed_(false), resultMarked_(false)
{
    int count = 0;
    if (!context.isCallBlock(countSlot_, &count, &resultMarked_))
        return;
    count_ = count;
    wellFormed_ = true;
}

PVariable* PVMCallBlock::argInPlace(int i) const
{
    if (i < 0 || i >= count_)
        return nullptr;
    return context_.slot(countSlot_ - count_ + i).object;
}

PVariable* PVMCallBlock::arg(int i) const
{
    PVariable* value = argInPlace(i);
    if (value && pvIsModuleConstant(value)) [[unlikely]]
        return copyOf(countSlot_ - count_ + i, value);
    return value;
}

PVariable* PVMCallBlock::copyOf(int slot, PVariable* constant) const
{
    // Strings are left shared: only numbers are handed out to be written.
    if (!constant->intValue() && !constant->floatValue())
        return constant;
    ParserType* type = constant->getScriptType();
    const int size = type ? type->getInstanceSize() : 0;
    if (size <= 0 || size_t(size) > PVMConstantCopy::kSize)
        return constant;
    PVMConstantCopy* copy = takeCopy();
    if (!copy)
        return constant;
    PVariable* object = type->construct(copy->bytes);
    if (!object) {
        giveCopy(copy);
        return constant;
    }
    object->copyFrom(*constant);
    copy->next = copies_;
    copy->slot = slot;
    copy->constant = constant;
    copy->object = object;
    copies_ = copy;
    context_.slot(slot).object = object;
    return object;
}

void PVMCallBlock::dropCopies()
{
    while (PVMConstantCopy* copy = copies_) {
        copies_ = copy->next;
        // A block that was not finished leaves its slots to whoever reads them next.
        if (context_.hasStack() && copy->slot <= context_.top() && context_.slot(copy->slot).object == copy->object)
            context_.slot(copy->slot).object = copy->constant;
        copy->object->~PVariable();
        giveCopy(copy);
    }
}

PVariable* PVMCallBlock::result() const
{
    const int index = resultSlot();
    // The call may have emptied its own context (the script it ran in went).
    if (!wellFormed_ || index < 0 || resultMarked_ || !context_.hasStack() || index > context_.top())
        return nullptr;
    return context_.slot(index).object;
}

PVMCodePtr PVMCallBlock::returnCode() const
{
    if (!wellFormed_)
        return nullptr;
    return context_.slot(countSlot_ - count_ - 1).code;
}

const int32_t* PVMCallBlock::argInt(int i) const
{
    PVariable* value = argInPlace(i);
    return value ? value->intValue() : nullptr;
}

const float* PVMCallBlock::argFloat(int i) const
{
    PVariable* value = argInPlace(i);
    return value ? value->floatValue() : nullptr;
}

const char* PVMCallBlock::argText(int i) const
{
    PVariable* value = argInPlace(i);
    const PStringBuffer* text = value ? value->textValue() : nullptr;
    return text ? text->text() : nullptr;
}

bool PVMCallBlock::setResultInt(int32_t value) const
{
    PVariable* target = result();
    int32_t* slot = target ? target->intValue() : nullptr;
    if (!slot)
        return false;
    *slot = value;
    return true;
}

bool PVMCallBlock::setResultFloat(float value) const
{
    PVariable* target = result();
    float* slot = target ? target->floatValue() : nullptr;
    if (!slot)
        return false;
    *slot = value;
    return true;
}

bool PVMCallBlock::setResultText(const char* text) const
{
    PVariable* target = result();
    PStringBuffer* slot = target ? target->textValue() : nullptr;
    if (!slot)
        return false;
    slot->assignText(text);
    return true;
}

void PVMCallBlock::finish() const
{
    const int index = resultSlot();
    context_.popTo(index < -1 ? -1 : index);
}
