// "GuiManager" (global "gGuiMgr") and "GuiCursor" (global "gGuiCursor"): junctions without
// a target, standing for the one GUI manager and the one GUI cursor, which their methods
// reach directly. One word in compiled code; never true as a condition.
//
// The manager's codes run 0x100-0x132 (gui/bindings/GuiManagerJunction.cpp); the methods
// act on gGuiMgr and do nothing while there is none.
#pragma once

#include "gui/bindings/GuiBindingFrame.h"

class GuiManager;
class GuiCursor;

class GuiManagerJunction final : public GuiTargetJunction<GuiManagerJunction, GuiManager> {
public:
    static constexpr int kYCallScriptV = 0x12c;
    static constexpr int kInstallCoRoutine = 0x130;
    static constexpr int kFindCoRoutine = 0x131;
    static constexpr int kFirstCode = PMethodIndex::kBindingBase;
    static constexpr int kEndCode = 0x133;
    static constexpr int kIsValid = -1;
    static constexpr int kNullify = -1;
    static constexpr bool kTrueWhenHeld = false;

    static ParserType* type();
    void callMethod(int index, PVMContext& context) override;
};

class GuiCursorJunction final : public GuiTargetJunction<GuiCursorJunction, GuiCursor> {
public:
    static constexpr int kFirstCode = PMethodIndex::kBindingBase;
    static constexpr int kEndCode = 0x116;
    static constexpr int kIsValid = -1;
    static constexpr int kNullify = -1;
    static constexpr bool kTrueWhenHeld = false;

    static ParserType* type();
};

extern TypeGuiBinding<GuiManagerJunction, false, false> gTypeGuiManagerJunction;
extern TypeGuiBinding<GuiCursorJunction, false, false> gTypeGuiCursorJunction;
