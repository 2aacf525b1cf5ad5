// The event modifier that turns keyboard and mouse input into a virtual pad on port 0,
// so the game and its menus, written for pads, play with keyboard and mouse. The
// application installs its one instance at start-up.
#pragma once

#include "Framework/PEvent.h"

#include <climits>
#include <cstdint>

class QVKeyboardEventMod : public PEventModifier {
public:
    QVKeyboardEventMod() = default;
    virtual ~QVKeyboardEventMod() = default;

    // Always leaves the keep flag set, so the incoming event is dispatched too; true when
    // `out` holds a pad control event of port 0 (a mapped key, a mouse button, the wheel's
    // press or release). The pointer's look controls 2 and 3 are posted through the event
    // manager. Nothing while gKeyboardEventModEnabled is 0.
    bool modify(const PEvent& in, PEvent& out, bool* passThrough) override;

    int32_t mouseLookCounter = 0;
    int32_t pendingWheelControl = 0;   // the wheel "button" still held; 0 none
    int32_t lastPointerX = INT_MAX;    // INT_MAX: not yet known
    int32_t lastPointerY = INT_MAX;

private:
    bool mapKey(const PEvent& in, PEvent& out);
    bool mapWheel(const PEvent& in, PEvent& out);
    void movePointer(const PEvent& in);
    bool onUpdate(PEvent& out);

    // Keys whose key-down pressed their button, so that their key-up releases it whatever
    // the modifiers are by then (Tab and Escape are not mapped under Alt).
    bool pressedByKey_[256] = {};
};

// The modifier's enable flag ("enableEventMod") and the wheel hold flag, which delays
// the wheel's release by one update.
extern uint8_t gKeyboardEventModEnabled;
extern uint8_t gKeyboardWheelHold;
