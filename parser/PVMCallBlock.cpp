#include "parser/PVMCallBlock.h"

#include "parser/PStringBuffer.h"
#include "parser/PVariable.h"

PVMCallBlock::PVMCallBlock(PVMContext& context)
    : context_(context), countSlot_(context.top()), count_(0), wellFormed_(false), resultMarked_(false)
{
    int count = 0;
    if (!context.isCallBlock(countSlot_, &count, &resultMarked_))
        return;
    count_ = count;
    wellFormed_ = true;
}

PVariable* PVMCallBlock::arg(int i) const
{
    if (i < 0 || i >= count_)
        return nullptr;
    return context_.slot(countSlot_ - count_ + i).object;
}

PVariable* PVMCallBlock::result() const
{
    const int index = resultSlot();
    if (!wellFormed_ || index < 0 || resultMarked_)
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
    PVariable* value = arg(i);
    return value ? value->intValue() : nullptr;
}

const float* PVMCallBlock::argFloat(int i) const
{
    PVariable* value = arg(i);
    return value ? value->floatValue() : nullptr;
}

const char* PVMCallBlock::argText(int i) const
{
    PVariable* value = arg(i);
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
