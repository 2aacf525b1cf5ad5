// A script function the GUI manager runs again on every GUI update until it finishes:
// one returning "yield_result" runs on an interpreter context of its own and resumes where
// it yielded, after the wait it yielded; any other is called afresh each update for as
// long as it answers non-zero. The manager owns every co-routine in one list.
#pragma once

#include "Framework/String.h"
#include "gui/GuiHandle.h"
#include "gui/GuiObjectJunction.h"
#include "parser/PYieldResult.h"

#include <memory>

class GuiObject;
class GuiScript;
class PFuncSymbol;
class PVMContext;

class GuiCoRoutine {
public:
    // Flag bit 0: killed when its parent ends.
    static constexpr int kAttached = 1;

    GuiCoRoutine();
    // A record named `name` in a script it does not own, with nothing to run: its first
    // step ends it.
    GuiCoRoutine(const char* name, GuiScript* script);
    // Finishes it, clears the parent of those hanging on it and frees its context, then
    // its own script.
    ~GuiCoRoutine();
    GuiCoRoutine(const GuiCoRoutine&) = delete;
    GuiCoRoutine& operator=(const GuiCoRoutine&) = delete;

    // Finds the function (in its own script loaded from `module`, or by name through the
    // manager without one) and makes it ready to run; a yielding one hangs on `parent`.
    bool install(const char* module, const char* function, GuiObject* object, int flags, GuiCoRoutine* parent);
    // One update's step by dt; false once it has ended (the manager then deletes it).
    bool step(float dt);
    // Kills and finishes the attached co-routines hanging on it (last to first), then calls
    // its cleanup function once.
    void finish();

    // The function of that name in the co-routine's script; null without one.
    const PFuncSymbol* findFunction(const char* name) const;

    const char* getName() const { return name_.c_str(); }
    void setName(const char* name) { name_ = name; }
    GuiScript* getScript() const { return script_; }
    bool isKilled() const { return killed_; }
    void kill() { killed_ = true; }
    void setCleanupFunction(const char* name) { cleanup_ = name ? name : ""; }
    GuiCoRoutine* getParent() const { return parent_; }
    int getFlags() const { return flags_; }
    float getWait() const { return wait_; }
    float getElapsed() const { return elapsed_; }
    void attach(GuiCoRoutine* parent);
    void detach();
    // The parent is not owned: one going away is forgotten.
    void forgetParent(const GuiCoRoutine* gone);
    // The script it runs in without owning it is going: it ends without its cleanup.
    void forgetScript(const GuiScript* gone);
    // The handle script values keep for it (a slot taken at the first ask).
    GuiHandle getHandle() { return gGuiHandles.acquire(this, GuiHandleKind::CoRoutine, handleSlot_); }

private:
    String name_;
    GuiScript* script_ = nullptr;
    std::unique_ptr<PVMContext> context_;
    const PFuncSymbol* function_ = nullptr;
    GuiCoRoutine* parent_ = nullptr;
    String cleanup_;
    GuiObjectJunction object_;
    PYieldResult yieldResult_;
    float wait_ = 0.0f;
    float elapsed_ = 0.0f;
    int flags_ = 0;
    std::unique_ptr<GuiScript> ownedScript_;
    bool killed_ = false;
    uint32_t handleSlot_ = 0;
};
