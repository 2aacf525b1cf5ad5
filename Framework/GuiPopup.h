// The popup base of the GUI: an overlay with one interface of its own, above all GUI
// screens. The load screen and the controller-status popup derive from it.
//
// The popup lives in the framework because the framework's load screen derives from it;
// the GUI manager it talks to lives in the GUI system above. The manager reaches down
// through GuiPopupHost, which it installs when it starts. Without a host a popup loads
// no interface and draws nothing, but its shown and allowed states still work.
#pragma once

#include <cstdint>
#include <memory>

class GuiInterface;
class GuiObject;
class GuiPopup;
class PScript;
struct Point3;

// GUI event ids the framework's popups use.
constexpr int gevt_Select = 64;
constexpr int gevt_ControlChange = 0x8000;

// The popup's own view and 2D layout, made by the host.
class GuiPopupView {
public:
    virtual ~GuiPopupView() = default;
};

// What a popup asks of the GUI manager.
class GuiPopupHost {
public:
    virtual void popupsChanged() = 0;
    // Resets the idle timer of the active screen, when there is one.
    virtual void resetIdleTimer() = 0;
    // Loads the named interface; null when it cannot.
    virtual GuiInterface* loadInterface(const char* name) = 0;
    virtual void releaseInterface(GuiInterface* ui) = 0;
    virtual void registerPopup(GuiPopup& popup) = 0;
    virtual void unregisterPopup(GuiPopup& popup) = 0;
    // Sets the popup up as the GUI's default view and lays out its interface's 2D nodes
    // (GuiPopup::setView keeps the view).
    virtual void layoutPopup(GuiPopup& popup) = 0;
    // Updates the interface tree by dt.
    virtual void updateInterface(GuiInterface& ui, float dt) = 0;
    // Draws the popup's interface in its own view, restoring the previous view after.
    virtual void drawPopup(GuiPopup& popup) = 0;
    // Picks in the interface; the object hit, or null.
    virtual GuiObject* pickInInterface(GuiInterface& ui, float x, float y, uint32_t mask, int* part, Point3* point) = 0;

protected:
    ~GuiPopupHost() = default;
};

void setGuiPopupHost(GuiPopupHost* host);
GuiPopupHost* guiPopupHost();

// One text line of the debug overlay, made by the GUI manager with a text and a font.
class GuiFrameworkText {
public:
    virtual ~GuiFrameworkText() = default;
    // Justification by the word's first letter ("left", "center", "right", "top", ...).
    virtual void setJustify(const char* word) = 0;
    // The colour goes into the text's font style record; a text without one keeps its colour.
    virtual void setTextColor(uint32_t argb) = 0;
    virtual void setText(const char* text) = 0;
    // Height of the text the line was made with, in its font.
    virtual float initialTextHeight() const = 0;
    // Draws under the device's current transform.
    virtual void draw(float opacity) = 0;

    // Formats printf-style into a 1024-byte buffer and sets the result.
    void setTextf(const char* format, ...) __attribute__((format(printf, 2, 3)));
};

// What the framework's load screen and debug overlay ask of the GUI manager, beside
// GuiPopupHost. The manager installs it when it starts and removes it (null) when it
// stops; without a host these services do nothing.
class GuiFrameworkHost {
public:
    // The screen script of a loaded interface; null when it has none.
    virtual PScript* screenScript(GuiInterface& ui) = 0;
    // Hands a GUI event to the interface's script function; the call's result, else 0.
    virtual int sendEventToObject(GuiInterface& ui, int eventId, int controller, int value, float amount) = 0;
    // Opens a frame cleared to the colour when the device is in none, and makes the
    // GUI camera's view current; endDraw undoes what beginDraw did.
    virtual void beginDraw(uint32_t clearColor) = 0;
    virtual void endDraw() = 0;
    // Pushes the device's current view and makes the manager's own 2D view current when
    // it is not already; pop restores the view pushed.
    virtual void push2DView() = 0;
    virtual void pop2DView() = 0;
    // Shows or hides the system pointer as the GUI cursor and the window state require.
    virtual void updateSystemPointer() = 0;
    // A text line showing the text in the font; null when it cannot be made.
    virtual std::unique_ptr<GuiFrameworkText> createText(const char* text, const char* fontName) = 0;
    // The game's save-game popup; null when there is none.
    virtual GuiPopup* saveGamePopup() = 0;

protected:
    ~GuiFrameworkHost() = default;
};

// Null removes the host.
void setGuiFrameworkHost(GuiFrameworkHost* host);
GuiFrameworkHost* guiFrameworkHost();

class GuiPopup {
public:
    GuiPopup();

    // Shows the popup when it is allowed and not shown yet; true when it was shown now.
    virtual bool show();
    // Hides a shown popup.
    virtual void hide();
    // Unloads the interface and releases the view.
    virtual ~GuiPopup();
    // Resets the active screen's idle timer; true (passes) only for gevt_ControlChange,
    // false (consumed) for every other id.
    virtual bool handleEvent(int port, int id, int value, float amount);
    // Not shown, allowed, laid out anew, the old interface released and the named one
    // loaded (none for null); a popup with an interface registers with the manager.
    virtual void load(const char* interfaceName);
    // Releases the interface, hides and unregisters.
    virtual void unload();
    // The interface is being deleted by someone else: unloaded without releasing it.
    void forgetInterface();
    // Updates the interface tree while shown. False: the update goes on to other popups
    // and the screens; subclasses return true to take it.
    virtual bool update(float dt);
    // Draws the interface in the popup's own view while shown.
    virtual void draw();
    // Disallowing a shown popup hides it.
    virtual void setAllowed(bool allowed);
    // Picks in the interface (*passThrough false); without one passes through with null.
    virtual GuiObject* pickObject(float x, float y, uint32_t mask, int* part, Point3* point, bool* passThrough);

    GuiInterface* getInterface() const { return interface_; }
    bool isShown() const { return shown_; }
    bool isAllowed() const { return allowed_; }

    // Layer bits of the popup itself, and of the popups that lie above it (drawn over it
    // and served before it); 0 until a popup class sets its own.
    uint32_t layerMask = 0;
    uint32_t aboveMask = 0;

    GuiPopupView* view() const { return view_.get(); }
    void setView(std::unique_ptr<GuiPopupView> view) { view_ = std::move(view); }

protected:
    GuiPopup(const GuiPopup&) = delete;
    GuiPopup& operator=(const GuiPopup&) = delete;

    GuiInterface* interface_ = nullptr;
    std::unique_ptr<GuiPopupView> view_;
    bool shown_ = false;
    bool allowed_ = true;
};
