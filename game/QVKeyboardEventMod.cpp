/*
 * Makes keyboard and mouse drive the pad on port 0. One input event is either rewritten into a
 * single pad event, reported by returning true with `out` filled, or left alone; pointer movement
 * instead posts its pad events to the event manager. Wheel and pointer have no release of their
 * own, so update events supply it later from the state the earlier events left behind.
 */
#include "game/QVKeyboardEventMod.h"

#include "Framework/PEventManager.h"

uint8_t gKeyboardEventModEnabled = 1;
// Set with each wheel press so that the next update only clears it; the release waits for the
// update after that.
uint8_t gKeyboardWheelHold = 0;

namespace {

constexpr int kPort = 0;
// Pointer distance to axis value: a move from x 100 to x 90 gives 10 * 0.05 = 0.5. The result is
// not clamped here.
constexpr float kLookScale = 0.05f;
constexpr int kLookX = 2, kLookY = 3;
constexpr int kWheelUp = 17, kWheelDown = 18;
constexpr int kMouseButton0 = 15, kMouseButton1 = 16;

// How a key drives the pad: an axis with its key-down value, or a button.
struct KeyMapping {
    uint8_t key;
    int control;
    bool axis;
    float value;
    bool notUnderAlt;  // Alt+Tab and Alt+Escape belong to the desktop
};

constexpr uint8_t kKeyTab = 1, kKeyEscape = 9, kKeySpace = 10;

constexpr KeyMapping kKeys[] = {
    {'W', 1, true, -1.0f, false}, {'S', 1, true, 1.0f, false},  {'A', 0, true, -1.0f, false},
    {'D', 0, true, 1.0f, false},  {'X', 17, false, 0, false},    {'Z', 18, false, 0, false},
    {kKeySpace, 19, false, 0, false}, {'C', 20, false, 0, false}, {'E', 21, false, 0, false},
    {'Q', 22, false, 0, false},   {kKeyTab, 14, false, 0, true}, {kKeyEscape, 13, false, 0, true},
};

const KeyMapping* findKey(uint8_t key)
{
    for (const KeyMapping& mapping : kKeys)
        if (mapping.key == key)
            return &mapping;
    return nullptr;
}

PEvent control(const KeyMapping& mapping, bool down)
{
    return mapping.axis ? PEvent::padAnalog(kPort, mapping.control, down ? mapping.value : 0.0f)
                        : PEvent::padButton(kPort, mapping.control, down);
}

} // namespace

bool QVKeyboardEventMod::modify(const PEvent& in, PEvent& out, bool* passThrough)
{
    if (!gKeyboardEventModEnabled)
        return false;
    // Set for every event while the mapping is enabled, including those that return false below.
    if (passThrough)
        *passThrough = true;
    switch (in.type) {
    case kEventKeyDown:
    case kEventKeyUp:
        return mapKey(in, out);
    case kEventMouseWheel:
        return mapWheel(in, out);
    case kEventMouseButton: {
        const int button = in.intAt(1);
        if (button != 0 && button != 1)
            return false;
        out = PEvent::padButton(kPort, button == 0 ? kMouseButton0 : kMouseButton1, in.byteAt(8) != 0);
        return true;
    }
    case kEventPointerPosition:
        movePointer(in);
        // One movement can change two axes while `out` holds one event, so both are posted and the
        // pointer event itself is not rewritten.
        return false;
    case kEventUpdate:
        return onUpdate(out);
    default:
        return false;
    }
}

bool QVKeyboardEventMod::mapKey(const PEvent& in, PEvent& out)
{
    const uint8_t key = in.keyCode();
    const KeyMapping* const mapping = findKey(key);
    if (!mapping)
        return false;
    if (in.type == kEventKeyDown) {
        // Leaving before the key is marked pressed also keeps its later release from being mapped,
        // unless an earlier press was.
        if (mapping->notUnderAlt && in.keyModifiers() == kKeyModAlt)
            return false;
        pressedByKey_[key] = true;
        out = control(*mapping, true);
        return true;
    }
    // A release whose press was never mapped releases nothing.
    if (!pressedByKey_[key])
        return false;
    pressedByKey_[key] = false;
    out = control(*mapping, false);
    return true;
}

bool QVKeyboardEventMod::mapWheel(const PEvent& in, PEvent& out)
{
    const int notches = in.intAt(1);
    // One wheel press at a time: until its release has gone out, further notches are not mapped,
    // in either direction.
    if (pendingWheelControl != 0 || notches == 0)
        return false;
    pendingWheelControl = notches > 0 ? kWheelUp : kWheelDown;
    gKeyboardWheelHold = 1;
    out = PEvent::padButton(kPort, pendingWheelControl, true);
    return true;
}

void QVKeyboardEventMod::movePointer(const PEvent& in)
{
    const int32_t x = in.intAt(2);
    const int32_t y = in.intAt(3);
    // INT_MAX in both coordinates means no position is known yet; the first event then only
    // records one, which avoids a huge jump.
    if (lastPointerX != INT_MAX || lastPointerY != INT_MAX) {
        // Every further movement restarts the count, so the look axes are not centred while the
        // pointer keeps moving.
        mouseLookCounter = 1;
        // In 64 bits: positions far apart do not overflow.
        const int64_t dx = int64_t(lastPointerX) - x;
        const int64_t dy = int64_t(lastPointerY) - y;
        if (dx != 0)
            gEventManager->post(PEvent::padAnalog(kPort, kLookX, float(dx) * kLookScale));
        if (dy != 0)
            gEventManager->post(PEvent::padAnalog(kPort, kLookY, float(dy) * kLookScale));
    }
    lastPointerX = x;
    lastPointerY = y;
}

bool QVKeyboardEventMod::onUpdate(PEvent& out)
{
    bool rewritten = false;
    if (pendingWheelControl != 0) {
        if (gKeyboardWheelHold) {
            gKeyboardWheelHold = 0;
        } else {
            // The release takes the place of this update event, whereas the centring below is
            // posted and can happen in the same update.
            out = PEvent::padButton(kPort, pendingWheelControl, false);
            pendingWheelControl = 0;
            rewritten = true;
        }
    }
    // The first update after a movement turns 1 into 2, the second finds 2 and centres both axes,
    // so a look value lasts past one update.
    if (mouseLookCounter == 2) {
        mouseLookCounter = 0;
        gEventManager->post(PEvent::padAnalog(kPort, kLookX, 0.0f));
        gEventManager->post(PEvent::padAnalog(kPort, kLookY, 0.0f));
    } else if (mouseLookCounter == 1) {
        mouseLookCounter = 2;
    }
    return rewritten;
}
