// The handles through which script values refer to GUI things (nodes, screens,
// co-routines, sequences, sequencers and post-effect records): one table of slots
// {pointer, generation, kind}. A
// thing takes a slot when a script value first holds it and gives it back when it goes;
// giving it back advances the slot's generation, so every value still holding the old
// {slot, generation} reads empty, also once the slot or the thing's address is reused.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

enum class GuiHandleKind : uint8_t { None, Node, Screen, CoRoutine, Sequence, Sequencer, Bloom, Fog, Blur };

// What a script value keeps: slot 0 is none.
struct GuiHandle {
    uint32_t slot = 0;
    uint32_t generation = 0;
};

class GuiHandleTable {
public:
    GuiHandleTable() = default;
    GuiHandleTable(const GuiHandleTable&) = delete;
    GuiHandleTable& operator=(const GuiHandleTable&) = delete;

    // The thing's handle; `slotField` is the thing's own record of its slot (0 while it
    // has none), filled by the first acquire. Null gives none.
    GuiHandle acquire(void* thing, GuiHandleKind kind, uint32_t& slotField);
    // The thing goes: its slot is freed for reuse and every handle to it reads empty.
    void release(uint32_t& slotField);
    // The thing of a live handle of that kind; null for none, a stale handle or another kind.
    void* resolve(const GuiHandle& handle, GuiHandleKind kind) const
    {
        if (handle.slot == 0 || handle.slot >= slots_.size())
            return nullptr;
        const Slot& s = slots_[handle.slot];
        return s.generation == handle.generation && s.kind == kind ? s.thing : nullptr;
    }
    // Slots in use.
    int liveCount() const { return live_; }

private:
    struct Slot {
        void* thing = nullptr;
        uint32_t generation = 1;
        GuiHandleKind kind = GuiHandleKind::None;
    };

    std::vector<Slot> slots_ = std::vector<Slot>(1);  // slot 0 is never used
    std::vector<uint32_t> free_;
    int live_ = 0;
};

extern GuiHandleTable gGuiHandles;

// A plain record's note of its slot (the post-effect values, which are copied as values):
// the slot goes back when the record goes, and a copy is another thing, so it starts
// with none and an assignment keeps the slot it has.
class GuiHandleSlot {
public:
    GuiHandleSlot() = default;
    GuiHandleSlot(const GuiHandleSlot&) {}
    GuiHandleSlot& operator=(const GuiHandleSlot&) { return *this; }
    ~GuiHandleSlot() { gGuiHandles.release(slot_); }

    GuiHandle acquire(void* thing, GuiHandleKind kind) { return gGuiHandles.acquire(thing, kind, slot_); }

private:
    uint32_t slot_ = 0;
};
