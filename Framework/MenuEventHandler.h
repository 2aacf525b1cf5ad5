// The event handler that drives menus: it turns pad controls, bound keys and mouse
// buttons into menu actions (MenuControllerState), repeats held directions on its clock
// and hands every action to onMenuAction. The GUI manager and the load screen's handler
// derive from it.
//
// An event is consumed when a subclass's answer to it is false: onMenuAction for a pad
// control, a pad count or the action a key or mouse button is bound to, onPointerEvent
// for a pointer move or a mouse button, onKeyEvent for a key. Every other event passes
// on, and so do events whose port (or mouse button) lies outside the records, which are
// ignored. The clock is the sum of the update dts seen, so it advances
// only while the handler is attached. Nothing here allocates per event.
#pragma once

#include "Framework/ControllerMap.h"
#include "Framework/MenuControllerState.h"
#include "Framework/PEvent.h"

#include <cstdint>

class MenuEventHandler : public PEventHandler {
public:
    static constexpr int kControllerCount = 4;
    static constexpr int kPointerMove = 15;
    static constexpr int kPointerButton = 16;
    static constexpr int kKeyEvent = 17;

    MenuEventHandler();
    MenuEventHandler(const MenuEventHandler&) = delete;
    MenuEventHandler& operator=(const MenuEventHandler&) = delete;
    // Detaches; the key bindings go with the records.
    ~MenuEventHandler() override;                                              // 0
    bool handleEvent(const PEvent& event) override;                            // 1
    // An action of a controller index (for action 14, the pad count); false consumes
    // the event that produced it.
    virtual bool onMenuAction(int controller, int action) { return true; }     // 2
    // kind kPointerMove with x, y, or kPointerButton with button, down; false consumes.
    virtual bool onPointerEvent(int port, int kind, int a, int b) { return true; }  // 3
    // kind kKeyEvent; the key word holds the code, modifiers, character and port bytes;
    // false consumes.
    virtual bool onKeyEvent(int port, int kind, int32_t keyWord, bool down) { return true; }  // 4

    // Unless attached: takes the controller pack's published map, switches the pack's
    // raw pad ports off and joins the event manager before handlers of equal priority.
    void attach(int priority);
    void detach();
    bool isAttached() const { return attached; }

    // The records of two controller indices change places, key bindings and all; each
    // keeps its own port field.
    void exchangeRecords(int a, int b);

    MenuControllerState controllerStates[kControllerCount];
    bool attached = false;
    float clock = 0.0f;
    ControllerMap controllerMap;
    PEvent lastPadEvent;   // the last PadControl or PadCount event received

private:
    bool handlePadControl(const PEvent& event);
    void update(float dt);
    // Whether the event passes on.
    bool handleMouseButton(const PEvent& event);
    bool handleKey(const PEvent& event);
    // Whether the pad holding the controller index is attached (the mirror's pad mask).
    bool isPadAttached(int controller) const;
};
