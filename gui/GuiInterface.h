// The root of one loaded interface (its script and the object that hosts it) and the
// cross-reference that shows another interface's tree in place.
#pragma once

#include "Framework/String.h"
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
    // The module of that name as the interface's script. A script it had goes first: every
    // node's function unbound (names kept pending), the objects made at run time deleted.
    // A null name ends there (true). Otherwise a new script from the GUI manager loads the
    // module and stays attached; false when that fails. On success every node, the
    // interface first and then its subtree in pre-order, binds its function name in it
    // (names it lacks stay pending).
    bool setScript(const char* moduleName);
    static constexpr int kFocusSlots = 4;
    // setFocusAll options: send no gevt_LoseFocus; keep the slots already filled.
    static constexpr int kNoLoseFocus = 0x1;
    static constexpr int kKeepFilled = 0x2;

    // Routes one GUI event in the interface's script: the interface's own events (gone,
    // network dropped, language changed, controller change) to itself, focus events to
    // the controller's focus (each controller's for controller -1; the interface itself
    // for an empty slot), everything else to the controller's focus only. Nothing
    // without a script, for gevt_None, or for a slot-routed controller outside 0-3.
    void sendEvent(int controller, int eventId, int integer, float value);
    // Controller -1: setFocusAll(object, 0 when notifying, else both options), null.
    // Otherwise the slot takes the object, with gevt_LoseFocus to a different old
    // occupant and gevt_GainFocus to a new non-null one when notifying; the old occupant
    // without notifying, null with. Null for a controller outside -1 to 3.
    GuiObject* setFocus(int controller, GuiObject* object, bool notify);
    void setFocusAll(GuiObject* object, int options);
    // Null outside 0-3.
    GuiObject* getFocus(int controller) const;
    // Empties the slots holding the node or one of its descendants (it is going).
    void forgetFocus(const GuiObject* node);

    // The name the interface was loaded under; null when none.
    const char* getFileName() const { return fileName_.empty() ? nullptr : fileName_.c_str(); }
    void setFileName(const char* text) { fileName_ = text ? text : ""; }

    // The cross-reference or button showing this interface, or null.
    GuiObject* getHost() const { return host_; }
    void setHost(GuiObject* host) { host_ = host; }

private:
    std::unique_ptr<GuiScript> script_;
    String fileName_;
    GuiObject* focus_[kFocusSlots] = {};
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
