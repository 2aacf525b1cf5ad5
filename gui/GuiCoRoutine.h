// A script function the GUI manager runs again on every GUI update until it finishes.
// Its least form: the name scripts find it by, the script it runs in, the killed flag
// and the step the manager drives; installing one from a script comes with the
// co-routine runner.
#pragma once

#include "Framework/String.h"
#include "gui/GuiHandle.h"

class GuiScript;
class PFuncSymbol;

class GuiCoRoutine {
public:
    GuiCoRoutine() = default;
    GuiCoRoutine(const char* name, GuiScript* script) : name_(name), script_(script) {}
    // Script values holding it read empty from here on.
    virtual ~GuiCoRoutine() { gGuiHandles.release(handleSlot_); }
    GuiCoRoutine(const GuiCoRoutine&) = delete;
    GuiCoRoutine& operator=(const GuiCoRoutine&) = delete;

    // One step by dt; false once it has ended (the manager then deletes it).
    virtual bool step(float dt);

    // The function of that name in the co-routine's script; null without one.
    const PFuncSymbol* findFunction(const char* name) const;

    const char* getName() const { return name_.c_str(); }
    void setName(const char* name) { name_ = name; }
    GuiScript* getScript() const { return script_; }
    bool isKilled() const { return killed_; }
    void kill() { killed_ = true; }
    // The handle script values keep for it (a slot taken at the first ask).
    GuiHandle getHandle() { return gGuiHandles.acquire(this, GuiHandleKind::CoRoutine, handleSlot_); }

private:
    String name_;
    GuiScript* script_ = nullptr;
    bool killed_ = false;
    uint32_t handleSlot_ = 0;
};
