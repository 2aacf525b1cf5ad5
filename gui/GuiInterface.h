// The root of one loaded interface (its script and the object that hosts it) and the
// cross-reference that shows another interface's tree in place.
#pragma once

#include "gui/GuiObject.h"

#include <memory>

class GuiInterface : public GuiObject {
public:
    GuiInterface() : GuiObject(kInterface, 0x2) {}
    // Tells the GUI manager the interface goes, then deletes its script.
    ~GuiInterface() override;
    bool isType(int code) const override { return code == kInterface || GuiObject::isType(code); }
    uint32_t getClassFlags() const override { return 0x2; }
    // Its own class, so that a copy of code 1 is always a GuiInterface; the script and
    // host stay behind.
    GuiObject* clone(GuiObject* target) override { return GuiObject::clone(target ? target : new GuiInterface()); }

    // The interface's own script, owned; every script function of its tree runs in it.
    GuiScript* getScript() const { return script_.get(); }
    // Takes the script over, deleting the one it had.
    void setScript(std::unique_ptr<GuiScript> script);
    // The cross-reference or button showing this interface, or null.
    GuiObject* getHost() const { return host_; }
    void setHost(GuiObject* host) { host_ = host; }

private:
    std::unique_ptr<GuiScript> script_;
    GuiObject* host_ = nullptr;
};

// Shows another interface's tree in place.
class GuiXref : public GuiObject {
public:
    GuiXref() : GuiObject(kXref, 0x80) {}
    bool isType(int code) const override { return code == kXref || GuiObject::isType(code); }
    uint32_t getClassFlags() const override { return 0x80; }
    // Its own class, so that a copy of code 7 is always a GuiXref.
    GuiObject* clone(GuiObject* target) override { return GuiObject::clone(target ? target : new GuiXref()); }
    GuiInterface* getInterface() const { return shown_; }
    void setInterface(GuiInterface* shown) { shown_ = shown; }

private:
    GuiInterface* shown_ = nullptr;
};
