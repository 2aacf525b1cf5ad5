// The root of one loaded interface: its script and the object that hosts it.
#pragma once

#include "gui/GuiObject.h"

class GuiInterface : public GuiObject {
public:
    GuiInterface() : GuiObject(kInterface, 0x2) {}
    bool isType(int code) const override { return code == kInterface || GuiObject::isType(code); }
    uint32_t getClassFlags() const override { return 0x2; }

    PScript* getScript() const { return script_; }
    void setScript(PScript* script) { script_ = script; }
    // The cross-reference or button showing this interface, or null.
    GuiObject* getHost() const { return host_; }
    void setHost(GuiObject* host) { host_ = host; }

private:
    PScript* script_ = nullptr;
    GuiObject* host_ = nullptr;
};

// Shows another interface's tree in place.
class GuiXref : public GuiObject {
public:
    GuiXref() : GuiObject(kXref, 0x80) {}
    bool isType(int code) const override { return code == kXref || GuiObject::isType(code); }
    uint32_t getClassFlags() const override { return 0x80; }
    GuiInterface* getInterface() const { return shown_; }
    void setInterface(GuiInterface* shown) { shown_ = shown; }

private:
    GuiInterface* shown_ = nullptr;
};
