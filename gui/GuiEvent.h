// The GUI event record: what a script function receives with each GUI event. It is a
// script value of its own (script type "GuiEvent"), built on the stack for each
// delivery and passed by value: an id (one bit per kind of event), the controller it
// came from (-1 for events not tied to one), an integer and a float.
#pragma once

#include "parser/PVariable.h"
#include "parser/ParserType.h"

#include <cstdint>

#include "Framework/GuiPopup.h"   // gevt_Select, gevt_ControlChange

// Float to int the way the GUI reads its numbers: truncated, saturating at the int range,
// NaN 0.
int32_t guiTruncate(float v);

constexpr int gevt_None = 0x1;
constexpr int gevt_Right = 0x2;
constexpr int gevt_Left = 0x4;
constexpr int gevt_Up = 0x8;
constexpr int gevt_Down = 0x10;
constexpr int gevt_Back = 0x20;
constexpr int gevt_Start = 0x80;
constexpr int gevt_Button = 0x100;
constexpr int gevt_GainFocus = 0x1000;
constexpr int gevt_LoseFocus = 0x2000;
constexpr int gevt_Update = 0x4000;
constexpr int gevt_Initialize = 0x10000;
constexpr int gevt_Command = 0x40000;
constexpr int gevt_NetworkDropped = 0x80000;
constexpr int gevt_LanguageChanged = 0x100000;
constexpr int gevt_Motion = 0x200000;
constexpr int gevt_OnLoad = 0x400000;
// Ids without a script name: pointer moved (x, y), pointer button (button, down), a key
// (the key word, down), the interface going, menu action 22.
constexpr int kGuiEventPointerMove = 0x200;
constexpr int kGuiEventPointerButton = 0x400;
constexpr int kGuiEventKey = 0x800;
constexpr int kGuiEventInterfaceGone = 0x20000;
constexpr int kGuiEventAction22 = 0x800000;

class GuiEvent final : public PVariable {
public:
    GuiEvent() = default;
    GuiEvent(uint32_t eventId, int32_t eventController, int32_t eventInteger, float eventValue)
        : id(eventId), controller(eventController), integer(eventInteger), value(eventValue)
    {
    }

    ParserType* getScriptType() const override;
    // Copies id, controller, integer and float from another event.
    void copyFrom(const PVariable& other) override;
    // To "string": its name (below); to nothing else.
    void convertTo(ParserType* type, PVariable& destination) override;

    // Its name from the table of named ids ("gevt_Right" ...), else the id in decimal;
    // out holds at least 16 characters.
    const char* getName(char (&out)[16]) const;

    // The readers and writers scripts call. The "Int2" family reads the float as an int
    // (truncated, saturating, NaN 0) and writes an int into it.
    uint32_t getId() const { return id; }
    int32_t getController() const { return controller; }
    int32_t getInt() const { return integer; }
    float getFloat() const { return value; }
    int32_t getInt2() const;
    int32_t getButton() const { return getInt2(); }
    int32_t getMouseX() const { return integer; }
    int32_t getMouseY() const { return getInt2(); }
    int32_t getMouseButton() const { return integer; }
    int32_t getMouseState() const { return getInt2(); }
    int32_t getKeyState() const { return getInt2(); }
    void setId(uint32_t v) { id = v; }
    void setController(int32_t v) { controller = v; }
    void setInt(int32_t v) { integer = v; }
    void setFloat(float v) { value = v; }
    void setInt2(int32_t v) { value = static_cast<float>(v); }
    bool isControllerEvent() const;
    bool isPointerEvent() const { return id == kGuiEventPointerMove || id == kGuiEventPointerButton; }
    bool isMouseEvent() const { return isPointerEvent(); }
    bool isMouseLeftClick() const { return id == kGuiEventPointerButton && integer == 0; }
    bool isMouseRightClick() const { return id == kGuiEventPointerButton && integer == 1; }
    bool isMouseMiddleClick() const { return id == kGuiEventPointerButton && integer == 2; }
    // Bytes 0, 1 and 2 of the key word.
    int32_t getKeyCode() const { return integer & 0xFF; }
    int32_t getKeyModifiers() const { return (integer >> 8) & 0xFF; }
    int32_t getKeyAscii() const { return (integer >> 16) & 0xFF; }
    // A one-character string of the character code.
    void getKeyAsciiChar(char (&out)[2]) const;

    uint32_t id = 0;
    int32_t controller = 0;
    int32_t integer = 0;
    float value = 0.0f;
};

class TypeGuiEvent final : public TypePVariable {
public:
    constexpr TypeGuiEvent() = default;

    ParserType* getBaseType() const override { return &gTypePVariable; }
    const char* getName() const override { return "GuiEvent"; }
    int getInstanceSize() const override { return static_cast<int>(sizeof(GuiEvent)); }
    // An empty event in the given memory; null memory gives null.
    PVariable* construct(void* memory) const override;
    // Five words in compiled code: the table pointer and the four fields.
    int getCompiledSize() const override { return 20; }
    // Only to "string"; an explicit conversion asks nothing more.
    bool canConvertTo(const ParserType* type, bool isExplicit) const override;
};

extern TypeGuiEvent gTypeGuiEvent;
