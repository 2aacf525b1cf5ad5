#include "game/QVKeyboardEventMod.h"

uint8_t gKeyboardEventModEnabled = 1;
uint8_t gKeyboardWheelHold = 0;

bool QVKeyboardEventMod::modify(const PEvent&, PEvent&, bool*)
{
    return false;
}
