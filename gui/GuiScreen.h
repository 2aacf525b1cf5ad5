// One page of the GUI: the interfaces it has loaded (the active ones, updated and drawn,
// and those found inside them through cross-references), the one that has the focus and
// receives the screen's events, and the screen's clocks. The GUI manager owns the
// screens and makes one of them active.
#pragma once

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

    GuiScreen() = default;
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
    // 8. The active interfaces in list order, each tree at alpha 1.
    virtual void draw();
    // 9. Advances the clocks, removes the interfaces queued for removal, then updates the
    // active interfaces from last to first.
    virtual void update(float dt);
    // 10. Deletes every active interface (last to first) and forgets every loaded one.
    virtual void destroyInterfaces();
    // 11. The GUI manager's load.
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
    // 24, 25. The full-screen fade; its quad and timing come with the screen's fades.
    virtual void fadeToColor(unsigned start, unsigned target, float duration, const char* functionName);
    virtual unsigned getFadeColor() const { return fadeColor_; }

    // Nothing when already focused. Unless flags bit 0, the focused interface first gets
    // gevt_LoseFocus for controller -1; then the new one (when not null) takes every
    // controller's focus for itself through setFocusAll(it, flags | 1).
    void setFocus(GuiInterface* interface, int flags);
    GuiInterface* getFocus() const { return focused_; }

    const std::vector<GuiInterface*>& activeInterfaces() const { return active_; }
    const std::vector<GuiInterface*>& loadedInterfaces() const { return loaded_; }
    float totalTime() const { return totalTime_; }
    float idleTimeout() const { return idleTimeout_; }

private:
    std::vector<GuiInterface*> active_;
    std::vector<GuiInterface*> loaded_;
    GuiInterface* focused_ = nullptr;
    std::vector<GuiInterface*> pendingRemovals_;
    std::vector<GuiObject*> adding_;   // interfaces whose trees addInterface is walking
    const PFuncSymbol* completionFunction_ = nullptr;
    GuiScript* completionScript_ = nullptr;
    bool finished_ = false;
    float totalTime_ = 0.0f;
    float lastDt_ = 0.0f;
    float idleStart_ = 0.0f;
    float restartTime_ = 0.0f;
    bool timeoutFired_ = false;
    bool timeoutEnabled_ = true;
    bool timeoutOption_ = true;
    float idleTimeout_ = kIdleTimeout;
    unsigned fadeColor_ = 0;
};
