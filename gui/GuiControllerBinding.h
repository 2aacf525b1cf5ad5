// What the script bindings of the controller map and of one controller's menu state
// convert on the GUI's side: GUI event ids into the menu actions they stand for, stored
// as mouse-button and key bindings of a menu state.
#pragma once

#include <cstdint>

class MenuControllerState;

// gevt_Up 1, gevt_Down 2, gevt_Left 3, gevt_Right 4, gevt_Select 5, gevt_Back 6,
// gevt_Start 7; any other id 0.
int guiEventToMenuAction(uint32_t eventId);
// Buttons 0 to 5; another button changes nothing. A non-zero option keeps the button's
// pointer event quiet (the action still fires).
void setMouseAction(MenuControllerState& state, int button, uint32_t eventId, int option);
// key: byte 0 the key code, byte 1 the modifier bits (as in the key event's word). With
// enable 0 the key is bound to no action.
void setKeyboardAction(MenuControllerState& state, int key, uint32_t eventId, int enable);
// The connected controllers, a bit a port.
int getPhysicalMask();
