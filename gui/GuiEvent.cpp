#include "gui/GuiEvent.h"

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

PVariable* TypeGuiEvent::construct(void* memory) const { return pvConstruct<GuiEvent>(memory); }
