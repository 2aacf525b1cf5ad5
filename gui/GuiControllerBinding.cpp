/*
 * Turns GUI event ids into menu action numbers and writes them into a menu state as mouse-button
 * and key bindings.
 */
#include "gui/GuiControllerBinding.h"

#include "Framework/MenuControllerState.h"
#include "Framework/PEventManager.h"
#include "gui/GuiEvent.h"

int guiEventToMenuAction(uint32_t eventId)
{
    switch (eventId) {
    case gevt_Up:
        return 1;
    case gevt_Down:
        return 2;
    case gevt_Left:
        return 3;
    case gevt_Right:
        return 4;
    case gevt_Select:
        return 5;
    case gevt_Back:
        return 6;
    case gevt_Start:
        return 7;
    default:
        return 0;
    }
}

void setMouseAction(MenuControllerState& state, int button, uint32_t eventId, int option)
{
    // The index goes straight into two arrays below, so anything outside them is dropped here.
    if (button < 0 || button >= MenuControllerState::kMouseButtonCount)
        return;
    state.mouseButtonAction[button] = guiEventToMenuAction(eventId);
    state.mouseButtonQuiet[button] = option != 0 ? 1 : 0;
}

void setKeyboardAction(MenuControllerState& state, int key, uint32_t eventId, int enable)
{
    // A key of 0x0241 splits into key code 0x41 and modifier bits 0x02. Action 0 is written both
    // for enable 0 and for an event id without an action.
    state.setKeyboardAction(key & 0xFF, (key >> 8) & 0xFF, enable != 0 ? guiEventToMenuAction(eventId) : 0);
}

int getPhysicalMask() { return gEventManager ? gEventManager->mirror().padMask() : 0; }
