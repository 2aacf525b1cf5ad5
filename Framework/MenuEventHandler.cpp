/*
 * Routes incoming events to the hooks a subclass overrides. Each pad, key or mouse event is looked
 * up in the record of its port, and the hook's answer becomes the result that lets the event pass
 * or consumes it. Updates advance the clock that presses and repeats are timed on. Events arrive
 * after attach, which also fetches the map that isPadAttached needs.
 */
#include "Framework/MenuEventHandler.h"

#include "Framework/PC/PCControllerPack.h"
#include "Framework/PEventManager.h"

#include <utility>

namespace {

bool isRecordIndex(int index)
{
    return index >= 0 && index < MenuEventHandler::kControllerCount;
}

} // namespace

MenuEventHandler::MenuEventHandler()
{
    // The records all start with port 0; each needs its own index because its pushed queries read
    // that mirror port.
    for (int i = 0; i < kControllerCount; ++i)
        controllerStates[i].port = i;
    controllerMap.owner = this;
}

MenuEventHandler::~MenuEventHandler()
{
    detach();
}

void MenuEventHandler::attach(int priority)
{
    if (attached)
        return;
    gControllerPack.getRemapTable(controllerMap);
    gControllerPack.setRawPadPorts(false);
    gEventManager->addHandler(this, true, priority);
    attached = true;
}

void MenuEventHandler::detach()
{
    if (!attached)
        return;
    gEventManager->removeHandler(this);
    attached = false;
}

void MenuEventHandler::exchangeRecords(int a, int b)
{
    if (!isRecordIndex(a) || !isRecordIndex(b) || a == b)
        return;
    std::swap(controllerStates[a], controllerStates[b]);
    // The first swap carried the ports along, so this puts them back: for 0 and 2, record 0
    // briefly holds port 2. Otherwise each record would query the other's pad.
    std::swap(controllerStates[a].port, controllerStates[b].port);
}

bool MenuEventHandler::handleEvent(const PEvent& event)
{
    switch (event.type) {
    case kEventPadControl:
        return handlePadControl(event);
    case kEventPadCount:
        lastPadEvent = event;
        return onMenuAction(event.byteAt(0), kMenuActionPadCount);
    case kEventUpdate:
        update(event.updateDt());
        return true;
    case kEventPointerPosition:
        return onPointerEvent(event.intAt(0), kPointerMove, event.intAt(2), event.intAt(3));
    case kEventMouseButton:
        return handleMouseButton(event);
    case kEventKeyDown:
    case kEventKeyUp:
        return handleKey(event);
    default:
        return true;
    }
}

bool MenuEventHandler::handlePadControl(const PEvent& event)
{
    // Stored before the port check, so an event outside the records is still remembered.
    lastPadEvent = event;
    const int port = event.padPort();
    if (!isRecordIndex(port))
        return true;
    MenuControllerState& state = controllerStates[port];
    const int action = state.controlToAction(event);
    if (action == kMenuActionNone)
        return true;
    state.noteAction(action, clock);
    return onMenuAction(port, action);
}

void MenuEventHandler::update(float dt)
{
    clock += dt;
    for (int i = 0; i < kControllerCount; ++i) {
        MenuControllerState& state = controllerStates[i];
        if (!isPadAttached(i)) {
            // Drops a held direction when its pad goes away, so it cannot resume by itself on
            // return.
            state.noteUnattached(clock);
            continue;
        }
        const int action = state.repeatCheck(clock);
        if (action != kMenuActionNone) {
            // Moves the last repeat time; without it the action would be due at every update after
            // the first delay.
            state.noteAction(action, clock);
            onMenuAction(i, action);
        }
    }
}

bool MenuEventHandler::handleMouseButton(const PEvent& event)
{
    const int port = event.intAt(0);
    const int button = event.intAt(1);
    if (!isRecordIndex(port) || button < 0 || button >= MenuControllerState::kMouseButtonCount)
        return true;
    const bool down = event.byteAt(8) != 0;
    const MenuControllerState& state = controllerStates[port];
    bool passes = true;
    // A quiet button skips this report but still triggers its bound action.
    if (!state.mouseButtonQuiet[button])
        passes = onPointerEvent(port, kPointerButton, button, down);
    const int action = state.mouseButtonAction[button];
    // The hook stands first so that it runs even when the pointer hook has already answered false.
    if (down && action != kMenuActionNone)
        passes = onMenuAction(port, action) && passes;
    return passes;
}

bool MenuEventHandler::handleKey(const PEvent& event)
{
    const int port = event.keyPort();
    if (!isRecordIndex(port))
        return true;
    const bool down = event.type == kEventKeyDown;
    bool passes = onKeyEvent(port, kKeyEvent, event.intAt(0), down);
    // Bound actions come from the press alone. They are not noted in the record, so update does
    // not repeat them.
    if (!down)
        return passes;
    const uint16_t key = uint16_t(event.keyModifiers() << 8 | event.keyCode());
    const int action = controllerStates[port].keyAction(key);
    if (action != kMenuActionNone)
        passes = onMenuAction(port, action) && passes;
    return passes;
}

bool MenuEventHandler::isPadAttached(int controller) const
{
    for (int port = 0; port < ControllerMap::kPortCount; ++port) {
        // The map runs from port to controller, so this searches it backwards. If port 2 holds the
        // controller, mask bit 4 decides; a controller held by no port counts as not attached.
        if (controllerMap.portController[port] == controller)
            return (gEventManager->mirror().padMask() & (1 << port)) != 0;
    }
    return false;
}
