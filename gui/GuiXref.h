// Cross-references and buttons. A cross-reference shows another interface's tree in
// place, as if it were its child, and owns that interface: it goes with the
// cross-reference or when another replaces it. A button is a cross-reference whose
// interface holds a "StatesGroup": each child of the group is one look of the button,
// one of them shown, and entering a state may call the script function named for it.
#pragma once

#include "gui/GuiHandle.h"
#include "gui/GuiObject.h"

class GuiInterface;

class GuiXref : public GuiObject {
public:
    GuiXref() : GuiObject(kXref, 0x80) {}
    // Deletes the interface it shows.
    ~GuiXref() override;
    bool isType(int code) const override { return code == kXref || GuiObject::isType(code); }
    void draw(float fade) override;
    // The base update, then the shown tree's, forced.
    void update(float dt) override;
    // False without children asked; else the shown tree's box joined with this node's.
    bool getBounds(Bounds3& box, bool includeChildren) override;
    uint32_t getClassFlags() const override { return 0x80; }
    // The copy loads the shown interface's file again (under an active screen with
    // gevt_OnLoad, and the screen lists the copy's interface).
    GuiObject* clone(GuiObject* target) override;
    void onDisplayChange(int value) override;
    // The shown interface's file name; false (empty) without one.
    bool getResourceName(char* buffer, size_t size, int which) override;

    GuiInterface* getReference() const { return reference_; }
    // Takes the interface over (from the cross-reference that held it, which empties),
    // becomes its host and deletes the one it showed before. An interface that holds this
    // cross-reference through parents and hosts is refused: it would show inside itself.
    // False when refused.
    virtual bool setInterface(GuiInterface* shown);
    // The shown interface is going: the reference is dropped, nothing deleted.
    void forgetInterface(const GuiInterface* going);
    // Whether node is this cross-reference or holds it through parents and hosts.
    bool isHeldBy(const GuiObject* node) const;

protected:
    GuiXref(uint16_t type, uint32_t flags) : GuiObject(type, flags) {}
    // The cross-reference part of a copy into target (never null).
    void copyXrefInto(GuiXref& target) const;

private:
    GuiInterface* reference_ = nullptr;
};

class GuiButton : public GuiXref {
public:
    static constexpr int kStateCount = 3;
    static constexpr size_t kStateFunctionSize = 40;  // 39 characters and the terminator

    GuiButton() : GuiXref(kButton, 0x88) {}
    bool isType(int code) const override { return code == kButton || GuiXref::isType(code); }
    // The states group's tree only.
    void draw(float fade) override;
    // The states group's box; false without the group or its child of the shown state.
    bool getBounds(Bounds3& box, bool includeChildren) override;
    int hitTest(const Point3& point) override;
    int pick(const Ray& ray, float& distance) override;
    uint32_t getClassFlags() const override { return 0x88; }
    // A fresh interface from the same file, state 0 shown, the state functions and the
    // states' looks (quad colours, sizes and textures, texts) of this one.
    GuiObject* clone(GuiObject* target) override;
    // Finds the states group and shows its first child only.
    bool setInterface(GuiInterface* shown) override;

    int getState() const { return state_; }
    // Hides the shown state's child, shows that index's and calls its function with the
    // button; nothing for the current state, without a group or a child at either index.
    void changeState(int index);
    // Every plain text of the states group that is named, and not ":"-prefixed, takes the
    // text (or the identifier's translation).
    void setText(const char* text);
    void setLocalizedText(const char* identifier);
    // The interface's descendant "StatesGroup", or null (also once a script deleted it).
    GuiObject* getStatesGroup() const;
    // States 0-2; a longer name is cut to 39 characters, null empties it, other states
    // change nothing and read "".
    void setStateFunction(int state, const char* name);
    const char* getStateFunction(int state) const;

    // Makes target look like source node by node: trees loaded from the same file.
    static void copyStateVisuals(GuiObject* source, GuiObject* target);

private:
    int state_ = 0;
    GuiHandle statesGroup_;
    char stateFunctions_[kStateCount][kStateFunctionSize] = {};
};
