/*
 * Collects pad events into one record a port and copies these records into the step block. Events
 * may arrive at any time between steps, and capture() takes the latest values. A slot's on switch
 * does not stop events from updating its record; it only decides whether capture() hands out the
 * record or zeros. The held-ports mask, setPorts() and restorePorts() change that switch.
 */
#include "character/ChControllerMgr.h"

#include "Framework/PEventManager.h"

bool ChControllerMgr::handleEvent(const PEvent& event)
{
    // The base sees the event first, and a false from it keeps the event out of the slots. The
    // port range is checked here because applyPadEvent() would wrap a bad port with its mask.
    if (ControllerMgr::handleEvent(event) && event.type == kEventPadControl && event.padPort() >= 0 &&
        event.padPort() < kSlotCount)
        applyPadEvent(event);
    return true;
}

void ChControllerMgr::applyPadEvent(const PEvent& event)
{
    ChPadInput& r = slots_[event.padPort() & (kSlotCount - 1)].record;
    const int code = event.padCode();
    const float v = event.padValue();
    switch (code) {
    case 0: r.leftX = v; return;
    case 1: r.leftY = -v; return;
    case 2: r.rightX = v; return;
    case 3: r.rightY = -v; return;
    case 35: case 36: case 37: r.motionA[code - 35] = v; return;
    case 40: case 41: case 42: r.motionB[code - 40] = v; return;
    case 39: r.motionValueA = v; return;
    case 44: r.motionValueB = v; return;
    default: break;
    }
    if (code >= 9 && code <= 26) {
        // Code 9 is bit 0 and code 26 is bit 17, the layout testInput() reads.
        const uint32_t bit = 1u << (code - 9);
        r.buttons = event.padButtonValue() ? r.buttons | bit : r.buttons & ~bit;
    }
}

void ChControllerMgr::onStartPlay()
{
    ControllerMgr::onStartPlay();
    for (int i = 0; i < kSlotCount; ++i) {
        ChPadSlot& slot = slots_[i];
        slot = ChPadSlot();
        if (i >= JoystickMirror::kPortCount || !gEventManager)
            continue;
        const JoystickPort& mirrored = gEventManager->mirror().port(i);
        slot.record.leftX = mirrored.analog(0);
        // The y axes are negated just as in applyPadEvent(), so a stick held at the start keeps
        // its sign when the next event comes.
        slot.record.leftY = -mirrored.analog(1);
        slot.record.rightX = mirrored.analog(2);
        slot.record.rightY = -mirrored.analog(3);
    }
}

void ChControllerMgr::setPorts(bool on, int mask)
{
    for (int i = 0; i < kSlotCount; ++i)
        if (mask & (1 << i)) {
            slots_[i].previousOn = slots_[i].on;
            slots_[i].on = on ? 1 : 0;
        }
}

void ChControllerMgr::restorePorts(int mask)
{
    for (int i = 0; i < kSlotCount; ++i)
        if (mask & (1 << i)) {
            // Being an exchange, a second call with the same mask undoes the first.
            const int32_t on = slots_[i].on;
            slots_[i].on = slots_[i].previousOn;
            slots_[i].previousOn = on;
        }
}

void ChControllerMgr::capture(WorldStepInput* block)
{
    if (isSuspendedStep()) {
        suspendedSeen_ = 1;
        return;
    }
    const bool resuming = suspendedSeen_ != 0;
    suspendedSeen_ = 0;
    // Only ports whose held bit changed touch the switch, so a value from setPorts() stays until
    // the port is next held or released.
    const uint8_t changed = heldPorts_ ^ previousHeldPorts_;
    for (int i = 0; i < kSlotCount; ++i) {
        ChPadSlot& slot = slots_[i];
        bool switchedOn = false;
        if ((changed >> i) & 1u) {
            if ((heldPorts_ >> i) & 1u) {
                slot.on = 0;
            } else {
                slot.on = 1;
                switchedOn = true;
            }
        }
        if (!block)
            continue;
        ChPadInput& out = block->ports[i];
        out = slot.on ? slot.record : ChPadInput{};
        // The flag goes on the block's copy, not on the slot's record, so it lasts one step.
        if (slot.on && (switchedOn || resuming))
            out.flags |= 1u;
    }
    ControllerMgr::capture(block);
}
