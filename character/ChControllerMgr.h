// The character system's controller manager: keeps a record of each of the eight pads from
// the pad events, switches the pads' slots on and off as ports are held and released, and
// writes the records into the step block before every world step. The game's controller
// manager derives from it.
#pragma once

#include "World/ControllerMgr.h"
#include "World/WorldStepInput.h"

#include <cstdint>

struct ChPadSlot {
    int32_t on = 0;
    int32_t previousOn = 0;
    ChPadInput record{};
};

class ChControllerMgr : public ControllerMgr {
public:
    static constexpr int kSlotCount = WorldStepInput::kPortCount;

    // 1. The base's handling; then a pad control event of ports 0-7 goes into its slot.
    //    The event goes on to later handlers.
    bool handleEvent(const PEvent& event) override;
    // 2. The base's start of play; every slot off and cleared, its sticks from the event
    //    mirror's port (which holds four: ports 4-7 start at zero).
    void onStartPlay() override;
    // 4. Every slot in the bit mask (-1 all) is switched on or off; the old value becomes
    //    its previous one.
    void setPorts(bool on, int mask) override;
    // 5. Every slot in the mask exchanges its value and its previous one.
    void restorePorts(int mask) override;
    // 6. Unless the application is paused after stepping (only noted), the slots follow
    //    the held-ports mask, each pad's record goes into the block (zeros while off, the
    //    reset flag raised for a slot just switched on or on resuming), then the base's
    //    pause codes.
    void capture(WorldStepInput* block) override;

    // Codes 0-3 the sticks (y negated), 9-26 the buttons by the down byte, 35-37 and 40-42
    // the motion vectors, 39 and 44 the motion values; other codes are ignored.
    void applyPadEvent(const PEvent& event);

    const ChPadSlot& getSlot(int i) const { return slots_[i & (kSlotCount - 1)]; }

private:
    ChPadSlot slots_[kSlotCount];
};
