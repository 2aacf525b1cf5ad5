// The GUI event record: what a script function receives with each GUI event. It is a
// script value of its own (script type "GuiEvent"), built on the stack for each
// delivery and passed by value: an id (one bit per kind of event), the controller it
// came from (-1 for events not tied to one), an integer and a float.
#pragma once

#include "parser/PVariable.h"
#include "parser/ParserType.h"

#include <cstdint>

constexpr int gevt_None = 1;
constexpr int gevt_Update = 0x4000;
constexpr int gevt_Initialize = 0x10000;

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
};

extern TypeGuiEvent gTypeGuiEvent;
