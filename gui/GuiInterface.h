// The root of one loaded interface: its script, focus slots, script floats, the
// resources its file names, the light manager of its 3D content and the object that
// hosts it.
#pragma once

#include "Framework/String.h"
#include "gui/GuiContent.h"
#include "gui/GuiLightMgr.h"
#include "gui/GuiObject.h"

#include <memory>
#include <vector>

class GuiEvent;

class GuiInterface : public GuiObject {
public:
    static constexpr int kFloatSlots = 8;

    GuiInterface();
    // Sends the interface-gone event to itself (the interface counts as deleted from
    // then on, so a handler deleting it again does nothing), tells the GUI manager, then
    // deletes its contents, script and children while its light manager still stands.
    ~GuiInterface() override;
    bool isType(int code) const override { return code == kInterface || GuiObject::isType(code); }
    // Marks the subtree as inside an interface: interfaces drawn below skip the placement.
    void draw(float alpha) override;
    // The base transform, with the placement applied first unless drawing already
    // happens inside an interface.
    void getLocalXForm(XForm3& out) override;
    uint32_t getClassFlags() const override { return 0x2; }
    LightMgr* getOwnLightSet() override { return &lights_; }
    // The own manager unless inheriting from an idle one: then the host's answer, or the
    // parent's.
    LightMgr* getLightSet(bool inherit) override;
    // Its own class, so that a copy of code 1 is always a GuiInterface: identity
    // rotation at the origin, the attributes and the contents; the script, focus, floats
    // and host stay behind.
    GuiObject* clone(GuiObject* target) override;
    // As the draw composes it: the placement once, at the outermost interface through
    // parents and hosts, so that picking meets what is drawn.
    void getTreeXForm(XForm3& out) override;
    // The file name, cut to the buffer; false (empty) without one.
    bool getResourceName(char* buffer, size_t size, int which) override;

    // Maps an interface point (x, y, z) to (x, z, -y).
    static const XForm3& placement();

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
    // The root's own function in the interface's script, made the manager's current
    // script for the call, with the interface and the event; 0 without either.
    int processEvent(GuiEvent& event);

    // Script floats; indexes outside 0-7 store nothing and read 0.
    void setFloat(int index, float value);
    float getFloat(int index) const;

    // A content record for a resource of the file. The asset provider's kind for the
    // name's extension replaces the given kind; 0 (nothing added) for a record of the
    // same stored kind and name (without regard to case) already held, else 1.
    int addContent(const char* name, uint32_t kind);
    // Deletes the record at index and closes the gap; nothing outside the array.
    void removeContent(int index);
    int getContentCount() const { return static_cast<int>(contents_.size()); }
    GuiContent* getContent(int index) const;
    size_t getContentCapacity() const { return contents_.capacity(); }

    // The file's "attributes" word: copied by clone, read by nothing here.
    uint32_t getAttributes() const { return attributes_; }
    void setAttributes(uint32_t word) { attributes_ = word; }

    GuiLightMgr& getLightMgr() { return lights_; }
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
    String fileName_;
    std::unique_ptr<GuiScript> script_;
    GuiObject* focus_[kFocusSlots] = {};
    float floats_[kFloatSlots] = {};
    GuiObject* host_ = nullptr;
    std::vector<std::unique_ptr<GuiContent>> contents_;
    uint32_t attributes_ = 0;
    GuiLightMgr lights_;
};
