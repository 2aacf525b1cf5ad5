#include "gui/GuiCoRoutine.h"

#include "gui/GuiScript.h"

bool GuiCoRoutine::step(float)
{
    return !killed_;
}

const PFuncSymbol* GuiCoRoutine::findFunction(const char* name) const
{
    return script_ && name ? script_->findFunction(name) : nullptr;
}
