// "ControllerMap" and "MenuController": junctions holding the GUI manager's controller map
// and one controller's menu state. Never true as a condition; no conversions.
#pragma once

#include "gui/bindings/GuiBindingFrame.h"

class ControllerMap;
class MenuControllerState;

class ControllerMapJunction final : public GuiTargetJunction<ControllerMapJunction, ControllerMap> {
public:
    static constexpr int kFirstCode = PMethodIndex::kBindingBase;
    // One past the last own code. With the base at 0x100, the frame ends calls 0x100 to 0x11c
    // itself, while 0x11d and above go to PVariable.
    static constexpr int kEndCode = 0x11d;
    // The frame compares a code with this only after its range test, so -1 can never match and
    // isValid has no effect here; kNullify works the same way.
    static constexpr int kIsValid = -1;
    static constexpr int kNullify = -1;
    static constexpr bool kTrueWhenHeld = false;
    using GuiTargetJunction::GuiTargetJunction;
    static ParserType* type();
};

class MenuControllerJunction final : public GuiTargetJunction<MenuControllerJunction, MenuControllerState> {
public:
    static constexpr int kFirstCode = PMethodIndex::kBindingBase;
    // Own codes end at 0x114 here, so the same code 0x115 that the controller map takes as its own
    // goes to PVariable.
    static constexpr int kEndCode = 0x115;
    static constexpr int kIsValid = -1;
    static constexpr int kNullify = -1;
    static constexpr bool kTrueWhenHeld = false;
    using GuiTargetJunction::GuiTargetJunction;
    static ParserType* type();
};

extern TypeGuiBinding<ControllerMapJunction, false, false> gTypeControllerMapJunction;
extern TypeGuiBinding<MenuControllerJunction, false, false> gTypeMenuControllerJunction;
