// Cross-references and buttons. A cross-reference shows another interface's tree in
// place and owns that interface: it goes with the cross-reference or when another
// replaces it. A button is a cross-reference whose interface holds its states, with a
// script function name for each of its three states.
#pragma once

#include "gui/GuiObject.h"

class GuiInterface;

class GuiXref : public GuiObject {
public:
    GuiXref() : GuiObject(kXref, 0x80) {}
    // Deletes the interface it shows.
    ~GuiXref() override;
    bool isType(int code) const override { return code == kXref || GuiObject::isType(code); }
    uint32_t getClassFlags() const override { return 0x80; }
    // Its own class, so that a copy of code 7 is always a GuiXref; the copy shows nothing.
    GuiObject* clone(GuiObject* target) override { return GuiObject::clone(target ? target : new GuiXref()); }

    GuiInterface* getInterface() const { return shown_; }
    // Takes the interface over (from the cross-reference that held it, if another did),
    // becomes its host and deletes the one it showed before.
    void setInterface(GuiInterface* shown);
    // The shown interface is going: the reference is dropped, nothing deleted.
    void forgetInterface(const GuiInterface* going);

protected:
    GuiXref(uint16_t type, uint32_t flags) : GuiObject(type, flags) {}

private:
    GuiInterface* shown_ = nullptr;
};

class GuiButton : public GuiXref {
public:
    static constexpr int kStateCount = 3;
    static constexpr size_t kStateFunctionSize = 40;  // 39 characters and the terminator

    GuiButton() : GuiXref(kButton, 0x88) {}
    bool isType(int code) const override { return code == kButton || GuiXref::isType(code); }
    uint32_t getClassFlags() const override { return 0x88; }
    GuiObject* clone(GuiObject* target) override;

    int getState() const { return state_; }
    // The shown interface's descendant "StatesGroup", or null.
    GuiObject* getStatesGroup() const;
    // States 0-2; a longer name is cut to 39 characters, null empties it, other states
    // change nothing and read "".
    void setStateFunction(int state, const char* name);
    const char* getStateFunction(int state) const;

private:
    int state_ = 0;
    char stateFunctions_[kStateCount][kStateFunctionSize] = {};
};
