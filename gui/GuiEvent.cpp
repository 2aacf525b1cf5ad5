/*
 * Gives the event record its script side: copying, conversion to text and construction in the
 * parser's memory. The address of gTypeGuiEvent identifies an event, which is what makes the cast
 * in copyFrom() valid. Text comes from getName(), which looks the id up in a table and falls back
 * to digits.
 */
#include "gui/GuiEvent.h"

#include "gui/GuiObjectJunction.h"
#include "parser/PFloat.h"
#include "parser/PStringBuffer.h"

#include <cstdio>

// constinit demands compile-time initialisation, so other globals can use this object during their
// own start-up.
constinit TypeGuiEvent gTypeGuiEvent;

ParserType* GuiEvent::getScriptType() const { return &gTypeGuiEvent; }

void GuiEvent::copyFrom(const PVariable& other)
{
    if (&other == this || other.getScriptType() != &gTypeGuiEvent)
        return;
    const auto& from = static_cast<const GuiEvent&>(other);
    id = from.id;
    controller = from.controller;
    integer = from.integer;
    value = from.value;
}

void GuiEvent::convertTo(ParserType* type, PVariable& destination)
{
    if (!guiObjectTypeConvertsTo(type))
        return;
    PStringBuffer* const text = destination.textValue();
    if (!text)
        return;
    // getName() may return this buffer itself, so it has to live until the text is assigned.
    char digits[16];
    text->assignText(getName(digits));
}

bool TypeGuiEvent::canConvertTo(const ParserType* type, bool) const { return guiObjectTypeConvertsTo(type); }

PVariable* TypeGuiEvent::construct(void* memory) const { return pvConstruct<GuiEvent>(memory); }

namespace {

struct NamedEvent {
    uint32_t id;
    const char* name;
};

constexpr NamedEvent kNames[] = {
    {gevt_None, "gevt_None"},
    {gevt_Right, "gevt_Right"},
    {gevt_Left, "gevt_Left"},
    {gevt_Up, "gevt_Up"},
    {gevt_Down, "gevt_Down"},
    {gevt_Back, "gevt_Back"},
    {gevt_Select, "gevt_Select"},
    {gevt_Start, "gevt_Start"},
    {gevt_Button, "gevt_Button"},
    {gevt_GainFocus, "gevt_GainFocus"},
    {gevt_LoseFocus, "gevt_LoseFocus"},
    {gevt_Update, "gevt_Update"},
    {gevt_ControlChange, "gevt_ControlChange"},
    {gevt_Initialize, "gevt_Initialize"},
    {gevt_Command, "gevt_Command"},
    {gevt_NetworkDropped, "gevt_NetworkDropped"},
    {gevt_LanguageChanged, "gevt_LanguageChanged"},
    {gevt_Motion, "gevt_Motion"},
    {gevt_OnLoad, "gevt_OnLoad"},
};

} // namespace

int32_t guiTruncate(float v) { return PFloat::toInt32(v); }

const char* GuiEvent::getName(char (&out)[16]) const
{
    // Ids are compared whole, not bit by bit: 0x6, right and left together, has no name and comes
    // out as "6".
    for (const NamedEvent& named : kNames) {
        if (named.id == id)
            return named.name;
    }
    // The id is printed as signed, so 0x80000000 gives "-2147483648", whose 11 characters and
    // terminator fit in 16.
    std::snprintf(out, sizeof out, "%d", static_cast<int>(id));
    return out;
}

int32_t GuiEvent::getInt2() const { return guiTruncate(value); }

bool GuiEvent::isControllerEvent() const
{
    switch (id) {
    case gevt_Right: case gevt_Left: case gevt_Up: case gevt_Down:
    case gevt_Back: case gevt_Select: case gevt_Start: case gevt_Button:
        return true;
    default:
        return false;
    }
}

void GuiEvent::getKeyAsciiChar(char (&out)[2]) const
{
    // A character code of 0 yields an empty string.
    out[0] = static_cast<char>(getKeyAscii());
    out[1] = '\0';
}
