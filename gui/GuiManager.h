// The GUI manager in the form the object tree needs: the current script, the
// current-interface stack, the light-set and view stacks, the render-context bits,
// the count of drawn objects, the focused-interface question and delivery of an
// event to one object.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class GuiAssetProvider;
class GuiInterface;
class GuiObject;
class GuiScript;
class LightMgr;
class PFuncSymbol;

class GuiManager {
public:
    static constexpr int kStackDepth = 32;

    GuiManager();
    virtual ~GuiManager();
    GuiManager(const GuiManager&) = delete;
    GuiManager& operator=(const GuiManager&) = delete;

    // The active screen's focused interface; no screens yet, so none.
    virtual bool isFocusedInterface(const GuiObject* interface) const;
    // Calls the node's script function through the current script with the node and a
    // GuiEvent {id, controller, integer, value}; the function's int result. 0 without a
    // call for a null node, no current script or a node without a function.
    virtual int sendEventToObject(GuiObject* node, int eventId, int controller, int integer, float value);
    // A qualified function ("Module::function") in the current script; `script` receives
    // the script it was found in (null when none).
    virtual const PFuncSymbol* findScriptFunction(const char* name, GuiScript*& script);
    // A new asset provider, initialised.
    virtual std::unique_ptr<GuiAssetProvider> createAssetProvider();

    // Makes the asset provider once.
    void init();
    GuiAssetProvider* getAssetProvider() const { return assetProvider_.get(); }
    // An interface is being deleted: its script stops being current.
    void interfaceGone(GuiInterface* interface);

    // A new object of the class of a type code, flagged as made at run time; null
    // for codes no class is made for (1, 12, 17, 21, above 20, and classes not built).
    GuiObject* createObject(int code) const;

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
    void restoreRenderContextBits(uint32_t bits);
    void pushView();
    void popView();
    int viewDepth() const { return viewDepth_; }

    int drawnCount = 0;

private:
    GuiScript* currentScript_ = nullptr;
    std::unique_ptr<GuiAssetProvider> assetProvider_;
    std::vector<GuiObject*> interfaces_;
    std::vector<GuiScript*> scripts_;
    std::vector<bool> pushedScript_;
    LightMgr* lightSets_[kStackDepth] = {};
    int lightDepth_ = 0;
    int lightOverflow_ = 0;
    int viewDepth_ = 0;
    int viewOverflow_ = 0;
    uint32_t renderBits_ = 0;
};

// The one GUI manager; tests and the game install their subclass.
extern GuiManager* gGuiMgr;
