// One page of the GUI: the interfaces it has loaded (the active ones, updated and drawn,
// and those found inside them through cross-references), the one that has the focus and
// receives the screen's events, the screen's clocks, a colour fade over the popup
// viewport and eight floats for scripts. The GUI manager owns the screens and makes one
// of them active.
//
// The completion and fade functions live in interface scripts that may be unloaded
// before the screen asks them: the screen holds their scripts weakly, and a script that
// is gone counts as no function.
#pragma once

#include "graphics/GrQuad.h"
#include "gui/GuiHandle.h"
#include "gui/GuiScriptRef.h"

#include <cstdint>
#include <vector>

class GuiInterface;
class GuiObject;
class GuiScript;
class PFuncSymbol;

class GuiScreen {
public:
    static constexpr float kIdleTimeout = 115.0f;
    static constexpr float kInputIdleTimeout = 110.0f;
    // The first update after construction advances the clock by at most 1/60 s.
    static constexpr float kFirstStep = 0.016666668f;
    // While a fade runs the screen steps by at most 1/30 s.
    static constexpr float kMaxFadeStep = 0.033333335f;
    static constexpr int kFloatCount = 8;

    // Fade start 0xFF000000, target 0, nothing shown (colour 0).
    GuiScreen();
    GuiScreen(const GuiScreen&) = delete;
    GuiScreen& operator=(const GuiScreen&) = delete;

    // The virtual operations, in slot order.

    // 1. Destroys the interfaces and resets the GUI camera controller's modes.
    virtual ~GuiScreen();
    // 2. The idle clock restarts from the total time, the timeout may fire again; update(0).
    virtual void restartTiming();
    // 3, 4. The function (float result, no arguments) that says whether the screen is done.
    virtual void setCompletionFunctionByName(const char* name);
    virtual void setCompletionFunction(const PFuncSymbol* function, GuiScript* script);
    // 5-7.
    virtual bool isActive() const { return false; }
    virtual bool isFinished() const { return finished_; }
    virtual void checkFinished();
    // 8. The active interfaces in list order, each tree at alpha 1; then, while the fade
    // colour's alpha is not 0, the fade quad over the popup viewport.
    virtual void draw();
    // 9. Advances the clocks (asking onTimeout once the idle time is up, until it answers
    // true), steps a running fade, removes the interfaces queued for removal, then
    // updates the active interfaces from last to first (with the fade's step while a
    // fade runs).
    virtual void update(float dt);
    // 10. Deletes every active interface (last to first) and forgets every loaded one.
    virtual void destroyInterfaces();
    // 11. The GUI manager's load, with gevt_OnLoad sent down the new tree.
    virtual GuiInterface* loadInterface(const char* name);
    // 12. Adds the interface and every interface nested in its tree through cross-
    // references as loaded; an activated one is also active, and is initialised, or
    // activated and focused when nothing has the focus yet.
    virtual void addInterface(GuiObject* interface, bool activate);
    // 13, 14. Queue an active / a loaded interface for removal at the next update.
    virtual void unloadActiveInterface(GuiInterface* interface);
    virtual void unloadLoadedInterface(GuiInterface* interface);
    // 15. Unfocuses it (with its lose-focus handling) and takes it off both lists.
    virtual void removeInterface(GuiInterface* interface);
    // 16. The interface when it is loaded here, else null.
    virtual GuiInterface* isLoaded(const GuiInterface* interface) const;
    // 17. The first loaded interface whose file name, without folders and extension,
    // equals name ignoring case.
    virtual GuiInterface* findInterface(const char* name) const;
    // 18. The camera back to its fixed mode, gevt_Initialize down the tree (into cross-
    // references), then the focus.
    virtual void activateInterface(GuiInterface* interface);
    // 19. To the focused interface's sendEvent; nothing without one.
    virtual void processEvent(int controller, int eventId, int integer, float value);
    // 20.
    virtual bool onTimeout() { return false; }
    // 21. Timeout 110 s, idle clock restarted.
    virtual void resetIdleTimer();
    // 22, 23.
    virtual void allowTimeout(bool enabled, bool option);
    virtual void setTimeout(float seconds) { idleTimeout_ = seconds; }
    // 24, 25. From the start colour (shown at once) to the target over the duration; the
    // named function (found by the GUI manager) is called once when it ends. A duration
    // that is not positive runs no fade and calls nothing.
    virtual void fadeToColor(unsigned start, unsigned target, float duration, const char* functionName);
    virtual unsigned getFadeColor() const { return fadeColor_; }

    // ---- What scripts reach ----------------------------------------------------------
    // Loads the interface with this screen the manager's active one for the call (the
    // previous one back when the manager still lists it) and adds it active.
    GuiInterface* loadManagedInterface(const char* name);
    // The same, added loaded only, then initialised down its tree: neither updated nor
    // drawn by the screen.
    GuiInterface* loadInterfaceUnmanaged(const char* name);
    // The loaded interface at the index; null outside 0 to count - 1.
    GuiInterface* getInterfaceByIndex(int index) const;
    // From the current fade colour to the colour.
    void fadeToColor(unsigned colour, float seconds, const char* functionName);
    void fadeFromColor(unsigned from, unsigned to, float seconds, const char* functionName);
    // Entries 0-7; another index stores nothing and reads 0.
    void setFloat(int index, float value);
    float getFloat(int index) const;

    // Nothing when already focused. Unless flags bit 0, the focused interface first gets
    // gevt_LoseFocus for controller -1; then the new one (when not null) takes every
    // controller's focus for itself through setFocusAll(it, flags | 1).
    void setFocus(GuiInterface* interface, int flags);
    GuiInterface* getFocus() const { return focused_; }

    const std::vector<GuiInterface*>& activeInterfaces() const { return active_; }
    const std::vector<GuiInterface*>& loadedInterfaces() const { return loaded_; }
    float totalTime() const { return totalTime_; }
    float idleTimeout() const { return idleTimeout_; }
    bool isFading() const { return fadeDuration_ > fadeElapsed_; }
    float fadeElapsed() const { return fadeElapsed_; }
    float fadeDuration() const { return fadeDuration_; }

    // The handle script values keep for the screen (a slot taken at the first ask).
    GuiHandle getHandle() { return gGuiHandles.acquire(this, GuiHandleKind::Screen, handleSlot_); }

private:
    uint32_t handleSlot_ = 0;
    // Step 4 of the update: the step the fade took (the interfaces' step too).
    float stepFade(float dt);
    // The fade colour at the fraction, each byte between start and target.
    void applyFadeFraction(float fraction);
    GuiInterface* loadAsActiveScreen(const char* name, bool activate);

    std::vector<GuiInterface*> active_;
    std::vector<GuiInterface*> loaded_;
    GuiInterface* focused_ = nullptr;
    std::vector<GuiInterface*> pendingRemovals_;
    std::vector<GuiObject*> adding_;   // interfaces whose trees addInterface is walking
    const PFuncSymbol* completionFunction_ = nullptr;
    GuiScriptRef completionScript_;
    bool finished_ = false;
    float totalTime_ = 0.0f;
    float lastDt_ = 0.0f;
    float idleStart_ = 0.0f;
    float restartTime_ = 0.0f;
    bool timeoutFired_ = false;
    bool timeoutEnabled_ = true;
    bool timeoutOption_ = true;
    float idleTimeout_ = kIdleTimeout;
    OrthoQuad fadeQuad_;
    float fadeElapsed_ = 0.0f;
    float fadeDuration_ = 0.0f;
    uint32_t fadeTarget_ = 0;
    uint32_t fadeStart_ = 0xFF000000u;
    // The quad's colour, handed to its material when drawn (a material is made only then).
    uint32_t fadeColor_ = 0;
    const PFuncSymbol* fadeFunction_ = nullptr;
    GuiScriptRef fadeScript_;
    float floats_[kFloatCount] = {};
};
