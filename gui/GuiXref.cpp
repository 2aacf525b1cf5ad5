#include "gui/GuiXref.h"

#include "gui/GuiInterface.h"

#include <cstring>

// ---- GuiXref -------------------------------------------------------------------------

GuiXref::~GuiXref()
{
    GuiInterface* const shown = shown_;
    shown_ = nullptr;
    delete shown;
}

void GuiXref::setInterface(GuiInterface* shown)
{
    if (shown == shown_)
        return;
    GuiInterface* const old = shown_;
    if (shown) {
        GuiObject* const host = shown->getHost();
        if (host && host != this && host->isType(kXref))
            static_cast<GuiXref*>(host)->forgetInterface(shown);
        shown->setHost(this);
    }
    shown_ = shown;
    delete old;
}

void GuiXref::forgetInterface(const GuiInterface* going)
{
    if (going && going == shown_)
        shown_ = nullptr;
}

// ---- GuiButton -----------------------------------------------------------------------

GuiObject* GuiButton::clone(GuiObject* target)
{
    auto* const copy = static_cast<GuiButton*>(GuiXref::clone(target ? target : new GuiButton()));
    std::memcpy(copy->stateFunctions_, stateFunctions_, sizeof stateFunctions_);
    return copy;
}

GuiObject* GuiButton::getStatesGroup() const
{
    GuiInterface* const ui = getInterface();
    return ui ? ui->findObject("StatesGroup") : nullptr;
}

void GuiButton::setStateFunction(int state, const char* name)
{
    if (state < 0 || state >= kStateCount)
        return;
    char* const slot = stateFunctions_[state];
    std::memset(slot, 0, kStateFunctionSize);
    if (name)
        std::strncpy(slot, name, kStateFunctionSize - 1);
}

const char* GuiButton::getStateFunction(int state) const
{
    return state >= 0 && state < kStateCount ? stateFunctions_[state] : "";
}
