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

    // Rewrites nothing yet: the keep flag stays set and the result is false.
    bool modify(const PEvent& in, PEvent& out, bool* passThrough) override;

    int32_t mouseLookCounter = 0;
    int32_t pendingWheelControl = 0;   // the wheel "button" still held; 0 none
    int32_t lastPointerX = INT_MAX;    // INT_MAX: not yet known
    int32_t lastPointerY = INT_MAX;
};

// The modifier's enable flag ("enableEventMod") and the wheel hold flag, which delays
// the wheel's release by one update.
extern uint8_t gKeyboardEventModEnabled;
extern uint8_t gKeyboardWheelHold;
