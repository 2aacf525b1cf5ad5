/*
 * Hands out and takes back slots in one shared table, so that a slot can be reused while handles
 * from before its release stop resolving. The caller's slotField links the two: acquire fills it
 * and release sets it to 0.
 */
#include "gui/GuiHandle.h"

GuiHandleTable gGuiHandles;

GuiHandle GuiHandleTable::acquire(void* thing, GuiHandleKind kind, uint32_t& slotField)
{
    if (!thing)
        return {};
    if (slotField == 0) {
        if (free_.empty()) {
            slotField = static_cast<uint32_t>(slots_.size());
            slots_.emplace_back();
        } else {
            slotField = free_.back();
            free_.pop_back();
        }
        Slot& s = slots_[slotField];
        s.thing = thing;
        s.kind = kind;
        ++live_;
    }
    return GuiHandle{slotField, slots_[slotField].generation};
}

void GuiHandleTable::release(uint32_t& slotField)
{
    if (slotField == 0 || slotField >= slots_.size())
        return;
    Slot& s = slots_[slotField];
    s.thing = nullptr;
    s.kind = GuiHandleKind::None;
    // A handle made at generation 1 no longer matches once this makes it 2.
    ++s.generation;
    free_.push_back(slotField);
    --live_;
    slotField = 0;
}
