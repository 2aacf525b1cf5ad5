// The GUI cursor (script global "gGuiCursor"): a popup whose interface holds up to eight
// pointers, one per controller slot, moved by the mouse or by a stick, drawn above every
// other popup; it is never picked and lets every event pass. It also decides whether the
// system's own mouse pointer shows.
#pragma once

#include "Framework/GuiPopup.h"
#include "Framework/Point3.h"

#include <cstdint>

class ControllerPack;
class Gui2D;
class GuiObject;

class GuiCursor : public GuiPopup {
public:
    static constexpr int kSlots = 8;
    static constexpr float kSpeed = 240.0f;
    static constexpr float kStickThreshold = 0.05f;
    // Mode of a slot: the mouse, the first stick, the second stick.
    static constexpr int kMouse = 0, kFirstStick = 1, kSecondStick = 2;

    GuiCursor();

    bool show() override;
    void hide() override;
    // Resets the active screen's idle timer; every event passes.
    bool handleEvent(int port, int id, int value, float amount) override;
    // Nothing while shown; see the cursor's load in the readme of the GUI.
    void load(const char* interfaceName) override;
    void unload() override;
    bool update(float dt) override;
    // Always passes through and hits nothing.
    GuiObject* pickObject(float x, float y, uint32_t mask, int* part, Point3* point, bool* passThrough) override;

    bool isInitialized() const { return initialised_; }
    // Slots outside 0-7 (and -1 where it means every slot) change nothing and answer
    // null, the far-away point, 0 or false.
    GuiObject* getPointerObject(int i) const;
    // The position row of an active slot's object while initialised, else (-1e20, -1e20, -1e20).
    Point3 getPointerPosition(int i) const;
    void setPointerPosition(int i, const Point3& p);
    // Through the 2D layer's mapping to back-buffer pixels when there is a layer.
    Point3 getDevicePosition(int i) const;
    // The GUI manager's pick (mask 0x8) under the pointer; null when not initialised or
    // when the pointer is parked off screen (device x below -500).
    GuiObject* pickWithPointer(int i) const;
    // The interface's object of that name takes the slot, hiding the old one and, when
    // the slot is shown, taking over its position.
    void setPointer(int i, const char* name);
    const char* getPointerName(int i) const;
    // -1: every slot. The interface shows while any slot's object does.
    void showPointer(int i, bool visible);
    bool isPointerActive(int i) const;
    void setPointerMode(int i, int mode);
    int getPointerMode(int i) const;
    void setPointerOffset(int i, const Point3& offset);
    Point3 getPointerOffset(int i) const;
    void lock(int i) { setLocked(i, true); }
    void unlock(int i) { setLocked(i, false); }
    bool isLocked(int i) const;
    bool isOnScreen(int i) const;
    bool isDPDEnabled(int) const { return false; }
    void enableDPD(int, int) {}

    // Hides the system pointer while slot 0's pointer shows; otherwise shows it in a
    // window (or minimised, or in the menu loop) unless the mouse is captured.
    void applySystemPointer();
    // The rule itself.
    static bool systemPointerVisible(bool pointerShown, bool windowed, bool minimised, bool menuLoop, bool captured);

    Gui2D* getLayer() const { return layer_; }
    // Left, top, right, bottom.
    const float* getBounds() const { return bounds_; }
    float speed = kSpeed;
    // The pack whose system pointer the cursor shows or hides (the PC pack unless a
    // test gives its own).
    ControllerPack* pack;

private:
    static bool inRange(int i) { return i >= 0 && i < kSlots; }
    void setLocked(int i, bool locked);
    void clearSlots();
    void moveByMouse(int i, GuiObject& pointer);
    void moveByStick(int i, GuiObject& pointer, float dt);

    GuiObject* pointers_[kSlots] = {};
    bool active_[kSlots] = {};
    int offsets_[kSlots][2] = {};
    int modes_[kSlots] = {};
    bool locked_[kSlots] = {};
    Gui2D* layer_ = nullptr;
    float bounds_[4] = {};
    bool initialised_ = false;
};

extern GuiCursor gGuiCursor;
