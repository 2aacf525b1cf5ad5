// The one GUI manager of the process (script global "gGuiMgr"). A menu event handler at
// priority 2: it turns menu input into GUI events and routes them to the popups and the
// active screen, updates and draws screens and popups each frame, chooses the display
// preset and the GUI's 2D projection, owns the screens, the GUI camera controller, the
// co-routines and the asset provider, keeps the current script and resolves script
// functions by their qualified names ("Hud::hudMessage"). From init to shutdown it is
// the popups' host.
#pragma once

#include "Framework/GuiPopup.h"
#include "Framework/MenuEventHandler.h"
#include "Framework/Random.h"
#include "graphics/GrRenderState.h"
#include "graphics/GrView.h"
#include "gui/GuiDisplayPreset.h"
#include "gui/GuiHandle.h"
#include "gui/GuiPostEffect.h"

#include <cstdint>
#include <memory>
#include <vector>

class GuiAssetProvider;
class GuiCamController;
class GuiCamera;
class GuiCoRoutine;
class GuiEvent;
class GuiInterface;
class GuiObject;
class GuiScreen;
class GuiScript;
class LightMgr;
class PFuncSymbol;
class PVMContext;
class String;

class GuiManager : public MenuEventHandler, public GuiPopupHost, public GuiFrameworkHost {
public:
    static constexpr int kStackDepth = 32;
    static constexpr int kMaxPopups = 8;
    static constexpr int kNoFamily = 6;
    static constexpr uint32_t kRandomSeed = 0xC0EDBABE;
    static constexpr int kEventPriority = 2;
    // The GUI's default 3D view.
    static constexpr float kFieldOfView = 0.7180783f;
    static constexpr float kNearZ = 1.0f;
    static constexpr float kFarZ = 10000.0f;

    // Event-blocking bits: menu actions (0x1 held, 0x2 once), pointer events (0x4 held,
    // 0x8 once), keys (0x10 held, 0x20 once).
    static constexpr uint32_t kBlockActions = 0x1, kBlockOneAction = 0x2;
    static constexpr uint32_t kBlockPointer = 0x4, kBlockOnePointer = 0x8;
    static constexpr uint32_t kBlockKeys = 0x10, kBlockOneKey = 0x20;

    // Render-context bits: inside a 2D layer, inside an interface, a view pushed.
    static constexpr uint32_t kIn2D = 0x1, kInInterface = 0x2, kViewPushed = 0x4;

    GuiManager();

    // The virtual operations, in slot order after the menu handler's.

    // 1. Shuts down when still initialised; the camera controller and 2D view go.
    ~GuiManager() override;
    // 2. A device reset applies row 0 of the family first; then the menu handling.
    bool handleEvent(const PEvent& event) override;
    // 3-5. Input to GUI events; false consumes the event (see the blocking bits).
    bool onMenuAction(int controller, int action) override;
    bool onPointerEvent(int controller, int kind, int value, int amount) override;
    bool onKeyEvent(int controller, int kind, int32_t keyWord, bool down) override;
    // 6-8.
    virtual bool isInitialized() const { return initialised_; }
    virtual void init();
    virtual void shutdown();
    // 9. Every registered popup, last to first, disallowed and unloaded.
    virtual void unloadPopups();
    // 10, 11. Once per frame.
    virtual void update(float dt);
    virtual void draw();
    // 12, 13. The GUI render state prepared and pushed; popped. Preparing clears its
    // masks and resets the after-effects' values; each present, enabled post-effect slot
    // is evaluated at the GUI camera's position (without a camera it is handed over as it
    // stands); then bloom and blur go to the after-effects and, with fog, the fog to the
    // render state (linear, the colour with the maximum density as its alpha, start, end).
    virtual void setupRender(bool withFog);
    virtual void popRenderState();
    // 14. A frame of the GUI's own when none is open (cleared to the colour), the
    // identity root transform, the camera's view current (the previous one saved).
    void beginDraw(uint32_t clearColour) override;
    // 15. The saved view back, the transform popped, the GUI's own frame ended.
    void endDraw() override;
    // 16, 17.
    virtual std::unique_ptr<GuiAssetProvider> createAssetProvider();
    virtual GuiAssetProvider* getAssetProvider() const { return assetProvider_.get(); }
    // 18. The active screen's focused interface.
    virtual bool isFocusedInterface(const GuiObject* interface) const;
    // 19-22. Screens: made (active when none is or when asked), destroyed, activated
    // (timing restarted) and made active.
    virtual GuiScreen* createScreen(bool makeActive);
    virtual void destroyScreen(GuiScreen* screen);
    virtual void activateScreen(GuiScreen* screen);
    virtual void setActiveScreen(GuiScreen* screen) { activeScreen_ = screen; }
    // The script forms of activation: a screen the manager does not list changes nothing;
    // setFocus does not restart the timing and takes null for no active screen.
    void setFocus(GuiScreen* screen);
    bool listsScreen(const GuiScreen* screen) const;
    // 23.
    virtual std::unique_ptr<GuiScript> createScript();
    // 24. Co-routines deleted, every loaded interface's script loaded again by its module
    // name and the interface initialised again, focus kept.
    virtual void reloadInterfaces();
    // 25. A new family: row 0 applied, then every loaded interface told.
    virtual void setDisplayFamily(int family);
    // 26. Makes row index (at least 0, at most the family's last) of the family the
    // preset in force and lays out the popups' and camera's views and the 2D view.
    virtual void applyDisplayMode(int index);

    // ---- Screens and interfaces ----------------------------------------------------
    GuiScreen* getActiveScreen() const { return activeScreen_; }
    int getScreenCount() const;
    // The screens in creation order (none of them null outside a walk).
    GuiScreen* getScreen(int index) const;
    // The first screen that has the interface loaded; null when none.
    GuiScreen* findScreen(const GuiInterface* interface) const;
    GuiScreen* findScreenByName(const char* name) const;
    // The asset provider's load, sending `event` down the new tree (0 or -1: the
    // provider's default load event); null when the file does not load.
    GuiInterface* loadInterface(const char* name, int event);
    // An interface is being deleted: no longer the current script's, no screen's.
    void forgetInterface(GuiInterface* interface);
    void interfaceGone(GuiInterface* interface) { forgetInterface(interface); }

    // ---- Popups --------------------------------------------------------------------
    // The popup's index; a new one appended (popups changed) while fewer than 8 are
    // registered, else refused with one assertion report (-1).
    int registerPopup(GuiPopup* popup);
    // The last popup takes its place.
    void unregisterPopup(GuiPopup* popup);
    int getPopupCount() const { return popupCount_; }
    GuiPopup* getPopup(int index) const;
    // Re-sorts now (the next popup update does it when popups changed).
    void sortPopups();
    // Whether popup a sorts before popup b (serves before, draws over).
    static bool sortsBefore(const GuiPopup& a, const GuiPopup& b);
    // The routing of one GUI event: the shown popups in order until one consumes it,
    // then the active screen.
    void dispatchGuiEvent(int controller, int eventId, int integer, float value);

    // The shown popups in order pick in their interfaces: a hit is the answer, and a
    // shown popup with an interface ends the search without one. Then the active
    // screen's focused interface. `part` and `point` may be null.
    GuiObject* pickObject(float x, float y, uint32_t mask, int* part = nullptr, Point3* point = nullptr);

    // ---- Display -------------------------------------------------------------------
    int getDisplayFamily() const { return family_; }
    // Null until the first applyDisplayMode.
    const GuiDisplayPreset* getCurrentPreset() const { return preset_; }
    int isWidescreen() const { return preset_ && (preset_->flags & GuiDisplayPreset::kWidescreen) ? 1 : 0; }
    // Width, height, x, y of the current preset; 0 x 0 before the first.
    const int* getPopupViewport() const { return popupViewport_; }
    GrView& get2DView() { return view2D_; }
    // The back buffer the display follows, read now (0 x 0 without a device).
    void readBackBufferSize(int& width, int& height) const { getBackBufferSize(width, height); }
    // The viewport at the popup viewport clamped to the back buffer, depth 0-1; fov
    // 0.7180783, near 1, far 10000, the preset's aspect; eye (0, -1, 0) at the origin,
    // up +Z.
    void layoutDefault3DView(GrView& view) const;

    // ---- Camera --------------------------------------------------------------------
    GuiCamController* getCamController() const { return camController_.get(); }
    // The camera controller's camera; null before the first init.
    GuiCamera* getCamera() const;
    void setCameraMode(int mode, float time);
    int getCameraMode() const;

    // ---- Controllers ---------------------------------------------------------------
    ControllerMap& getControllerTable() { return controllerMap; }
    // Null outside 0-3.
    MenuControllerState* getController(int index);
    const char* getControllerName(int) const { return "X"; }
    // Unmaps the port and moves every loaded interface's focus slots above its slot down.
    void removeController(int port);
    void setEventBlocking(uint32_t bits) { eventBlocking_ |= bits; }
    void clearEventBlocking(uint32_t bits) { eventBlocking_ &= ~bits; }
    uint32_t getEventBlocking() const { return eventBlocking_; }
    // Rumble and controller sounds are accepted and ignored.
    void enableRumble(int) {}
    void startRumble(int, float) {}
    void startRumbleTimed(int, float, float) {}
    void stopRumble(int) {}
    void enableControllerSfx(int) {}
    void screenFinished() {}

    // ---- Random numbers ------------------------------------------------------------
    // 0 seeds from the clock.
    void srand(uint32_t seed);
    // Bits 8-23 of the next value.
    int rand();
    // The next value x 2^-32, in [0, 1).
    float frand();
    AdditiveRandom& randomGenerator() { return random_; }

    // ---- Co-routines ---------------------------------------------------------------
    // A new co-routine, installed with the stepping one as would-be parent and listed; null
    // when its module or function is not found.
    GuiCoRoutine* installCoRoutine(const char* module, const char* function, GuiObject* object, int flags);
    // Takes the co-routine into the list (stepped after the screens).
    void adoptCoRoutine(std::unique_ptr<GuiCoRoutine> coRoutine);
    // The first one not killed with that name.
    GuiCoRoutine* findCoRoutine(const char* name) const;
    // Last to first. The one stepping, when there is one, is killed and unlisted here and
    // deleted once its step is over.
    void destroyAllCoRoutines();
    // Kills and finishes, last to first, the attached co-routines hanging on `parent` that
    // are not killed yet (so an attach cycle ends each once).
    void finishAttachedTo(const GuiCoRoutine* parent);
    // Those hanging on a co-routine going away hang on nothing.
    void forgetCoRoutineParent(const GuiCoRoutine* gone);
    // Co-routines running in a script going away end without their cleanup.
    void forgetCoRoutineScript(const GuiScript* gone);
    int getCoRoutineCount() const { return static_cast<int>(coRoutines_.size()); }
    GuiCoRoutine* getSteppingCoRoutine() const { return stepping_; }

    // Handed to the asset provider, which keeps none.
    void addSearchPath(const char* path);

    // ---- Post-effect values --------------------------------------------------------
    // The slot of the kind: present, enabled or not, evaluated in the field (none: handed
    // over as it stands) into the value, a value of the field's class bound to this
    // manager's record of the kind.
    void setPostEffect(GuiPostEffectKind kind, WValueField* field, PVariable* value, bool enabled);
    void clearPostEffects();
    const GuiPostEffectSlot& getPostEffect(GuiPostEffectKind kind) const { return postEffects_[int(kind)]; }
    // The records the slots' values are bound to and setupRender hands over.
    GuiBloom& getBloom() { return bloom_; }
    GuiFog& getFog() { return fog_; }
    GuiBlur& getBlur() { return blur_; }

    // ---- Scripts -------------------------------------------------------------------
    // A qualified function: the current script, then the other interface scripts of
    // every screen (last to first), then the co-routines' scripts. `script` receives the
    // script it was found in (null when none).
    virtual const PFuncSymbol* findScriptFunction(const char* name, GuiScript*& script);
    // Calls the node's script function through the current script with the node and a
    // GuiEvent {id, controller, integer, value}; the function's int result. 0 without a
    // call for a null node, no current script or a node without a function.
    virtual int sendEventToObject(GuiObject* node, int eventId, int controller, int integer, float value);

    // The call family: resolve by name, run in the script found; a name not found calls
    // nothing and gives 0, 0.0, the untouched string or null. Each runs under the
    // manager's walk guard: screens and nodes the function destroys go after the call.
    void vCallScriptV(const char* name);
    void vCallScriptI(const char* name, int a, int b);
    void vCallScriptF(const char* name, float a, float b);
    void vCallScriptS(const char* name, const char* a);
    void vCallScriptS2(const char* name, const char* a, const char* b);
    void vCallScriptS3(const char* name, const char* a, const char* b, const char* c);
    void vCallScriptE(const char* name, const GuiEvent& event);
    void vCallScriptO(const char* name, GuiObject* object);
    int iCallScriptV(const char* name);
    int iCallScriptI(const char* name, int a, int b);
    int iCallScriptS(const char* name, const char* a);
    int iCallScriptE(const char* name, const GuiEvent& event);
    float fCallScriptV(const char* name);
    float fCallScriptF(const char* name, float a, float b);
    float fCallScriptS(const char* name, const char* a);
    float fCallScriptE(const char* name, const GuiEvent& event);
    void sCallScriptV(const char* name, String& result);
    // Into the given result (a "string"), which a name not found leaves; false then.
    bool sCallScriptV(const char* name, PVariable* result);
    GuiObject* oCallScriptV(const char* name);
    // Pushes a call of the function onto the calling context with `result` as its result
    // slot, to run there next as a nested call; false (the caller goes on) when the name
    // is not found.
    bool yCallScriptV(PVMContext& caller, const char* name, PVariable* result = nullptr);

    // A new object of the class of a type code, flagged as made at run time; null
    // for codes no class is made for (1, 12, 17, 21, above 20, and classes not built).
    GuiObject* createObject(int code) const;
    // A node scripts made or took out of its tree: no interface owns it while it has no
    // parent, so the manager deletes it at shutdown when it is still parentless then.
    void keepRunTimeObject(GuiObject* object);
    int keptRunTimeObjectCount() const { return static_cast<int>(runTimeObjects_.size()); }

    // The application's language now, which localized texts translate into.
    int getLanguage() const { return getApplicationLanguage(); }

    GuiScript* getCurrentScript() const { return currentScript_; }
    void setCurrentScript(GuiScript* script) { currentScript_ = script; }

    // Interfaces being walked; a push of an interface with a script makes it current.
    void pushInterface(GuiObject* interface, GuiScript* script);
    void popInterface();
    GuiObject* currentInterface() const { return interfaces_.empty() ? nullptr : interfaces_.back(); }

    // Fixed stacks of 32; a push beyond is refused with one report and its pop matched.
    void pushLightSet(LightMgr* lights);
    void popLightSet();
    LightMgr* currentLightSet() const;
    int lightSetDepth() const { return lightDepth_; }

    uint32_t getRenderContextBits() const { return renderBits_; }
    void setRenderContextBits(uint32_t bits) { renderBits_ = bits; }
    // Back to a saved word; the view stack popped when bit 0x4 differs.
    void restoreRenderContextBits(uint32_t bits);
    // Saves the view (the device's current one when null is given).
    void pushView(GrView* view = nullptr);
    // Pops a view and makes it current when it is not.
    void popView();
    int viewDepth() const { return viewDepth_; }

    bool isFrameBegun() const { return frameBegun_; }
    const GrRenderState& renderState() const { return renderState_; }

    int drawnCount = 0;

    // ---- Popup host ----------------------------------------------------------------
    void popupsChanged() override { popupsChanged_ = true; }
    void resetIdleTimer() override;
    GuiInterface* loadInterface(const char* name) override { return loadInterface(name, 0); }
    void releaseInterface(GuiInterface* ui) override;
    void registerPopup(GuiPopup& popup) override { registerPopup(&popup); }
    void unregisterPopup(GuiPopup& popup) override { unregisterPopup(&popup); }
    void layoutPopup(GuiPopup& popup) override;
    void updateInterface(GuiInterface& ui, float dt) override;
    void drawPopup(GuiPopup& popup) override;
    GuiObject* pickInInterface(GuiInterface& ui, float x, float y, uint32_t mask, int* part, Point3* point) override;

    // ---- Framework host -------------------------------------------------------------
    PScript* screenScript(GuiInterface& ui) override;
    // The interface root's function, run in the interface's script.
    int sendEventToObject(GuiInterface& ui, int eventId, int controller, int value, float amount) override;
    // The device's current view saved, the 2D view current; restored.
    void push2DView() override;
    void pop2DView() override;
    // The cursor's system-pointer rule.
    void updateSystemPointer() override;
    // A GUI text line in the font; null when the font does not load.
    std::unique_ptr<GuiFrameworkText> createText(const char* text, const char* fontName) override;
    // The game's save-game popup (gui/SaveGame.h), which the load screen keeps updating while
    // a load blocks; null until the game names it. A popup that goes takes itself away.
    GuiPopup* saveGamePopup() override { return saveGamePopup_; }
    void setSaveGamePopup(GuiPopup* popup) { saveGamePopup_ = popup; }

protected:
    // The screen createScreen appends; the game's manager makes its own kind.
    virtual GuiScreen* makeScreen();
    // What the display mode and the language follow: the device's back buffer, the
    // window's client area (0 x 0 when there is none) and the application's language.
    virtual void getBackBufferSize(int& width, int& height) const;
    virtual void getClientSize(int& width, int& height) const;
    virtual int getApplicationLanguage() const;

private:
    // While the manager updates, draws or routes, a destroyed screen leaves the list at
    // once (its slot nulled) and is deleted when the outermost walk ends.
    class Walk;
    void endWalk();
    // The popups registered now, copied for a walk; entries unregistered meanwhile are
    // skipped.
    int copyPopups(GuiPopup* (&out)[kMaxPopups]) const;
    bool isRegistered(const GuiPopup* popup) const;
    // Calls the loaded interfaces of every screen, screens last to first.
    template <class Visit>
    void forEachLoadedInterface(Visit visit);
    void layoutDisplay(GuiDisplayPreset& row);
    void deleteScreens();
    void deleteRunTimeObjects();
    void stepCoRoutines(float dt);
    bool blockResult(uint32_t heldBit, uint32_t onceBit);
    // The slot of the kind when it is present and enabled, evaluated first; else null.
    GuiPostEffectSlot* evaluatePostEffect(GuiPostEffectKind kind);

    GuiScript* currentScript_ = nullptr;
    std::unique_ptr<GuiAssetProvider> assetProvider_;
    std::vector<GuiScreen*> screens_;
    GuiScreen* activeScreen_ = nullptr;
    std::vector<GuiCoRoutine*> coRoutines_;
    GuiCoRoutine* stepping_ = nullptr;
    GuiCoRoutine* unlistedStepping_ = nullptr;   // deleted once its step is over
    int family_ = kNoFamily;
    GuiDisplayPreset presets_[kGuiDisplayPresetRows];
    GuiDisplayPreset* preset_ = nullptr;
    std::unique_ptr<GuiCamController> camController_;
    GrView* views_[kStackDepth] = {};
    int viewDepth_ = 0;
    int viewOverflow_ = 0;
    GrView view2D_;
    LightMgr* lightSets_[kStackDepth] = {};
    int lightDepth_ = 0;
    int lightOverflow_ = 0;
    GrRenderState renderState_;
    GuiPostEffectSlot postEffects_[kGuiPostEffectKinds];
    GuiBloom bloom_;
    GuiFog fog_;
    GuiBlur blur_;
    int popupViewport_[4] = {};
    bool frameBegun_ = false;
    bool initialised_ = false;
    int language_ = 0;
    GuiPopup* popups_[kMaxPopups] = {};
    GuiPopup* saveGamePopup_ = nullptr;
    int popupCount_ = 0;
    bool popupsChanged_ = false;
    bool popupOverflowReported_ = false;
    uint32_t eventBlocking_ = 0;
    uint32_t renderBits_ = 0;
    AdditiveRandom random_{kRandomSeed};
    std::vector<GuiObject*> interfaces_;
    std::vector<GuiScript*> scripts_;
    std::vector<bool> pushedScript_;
    int walkDepth_ = 0;
    bool screensRemoved_ = false;
    std::vector<GuiScreen*> doomedScreens_;
    std::vector<GuiHandle> runTimeObjects_;
};

// The one GUI manager; tests and the game install their subclass.
extern GuiManager* gGuiMgr;
