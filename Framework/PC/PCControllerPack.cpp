/*
 * Turns the state of pads, mouse and keyboard into events for a sink, once per poll. Pads are
 * compared with the state stored at their last read and only differences are posted, while mouse
 * and keyboard deliver buffered records that are replayed in order. Window focus governs all of
 * it: it decides whether events are posted, whether keys count as held, and whether the cursor may
 * be hidden and the pointer confined. Since init opens the devices and shutdown puts the clip and
 * motors back before closing them, poll does nothing until init has run.
 */
#include "Framework/PC/PCControllerPack.h"

#include "Framework/AppDevice.h"
#include "Framework/PC/KeyTable.h"
#include "Framework/PEventManager.h"
#include "Framework/PackageApp.h"
#include "platform/system/System.h"
#include "platform/window/Window.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

PCControllerPack gControllerPack;

namespace {

using platform::input::BufferedRecord;
using platform::input::PadDescription;
using platform::input::PadLayout;
using platform::input::PadState;

constexpr int kFocusedPollLimit = 11;
constexpr int kSilentPolls = 2;
constexpr int kFilterSkipPad1 = 1000;
constexpr int kFilterSkipPad0 = 1001;
constexpr float kSliderDeadZone = 0.05f;
constexpr int kForceFeedbackWheel = 2;
// The pack's dead-zone factor of each axis X, Y, Z, Rx, Ry, Rz.
constexpr int kAxisFactor[6] = {0, 1, 2, 2, 3, 3};
constexpr int kProfileSplitTriggerFirst = 8;  // the three pads of one axis for both triggers

// D-pad bits from the hat: bit 0 up, 1 down, 2 left, 3 right.
int dpadBits(uint32_t pov)
{
    // Only the eight exact directions match; 4500 gives 1 | 8 = 9, up and right together, and any
    // other value, such as a centred hat, gives no bits.
    switch (pov) {
    case 0: return 1;
    case 4500: return 1 | 8;
    case 9000: return 8;
    case 13500: return 8 | 2;
    case 18000: return 2;
    case 22500: return 2 | 4;
    case 27000: return 4;
    case 31500: return 4 | 1;
    default: return 0;
    }
}

int sign(int32_t value)
{
    return (value > 0) - (value < 0);
}

// Known pads keep a layout their profile was written for; any other is read as the
// system orders it.
PadLayout layoutForProfile(int profileIndex)
{
    // The profile index alone picks the layout: 0 is Standard, 8 and above SplitTrigger, and 1 to
    // 7 Raw.
    if (profileIndex == 0)
        return PadLayout::Standard;
    if (profileIndex >= kProfileSplitTriggerFirst)
        return PadLayout::SplitTrigger;
    return PadLayout::Raw;
}

int64_t nowMilliseconds()
{
    int64_t ticks = 0, frequency = 0;
    if (!platform::readCounter(ticks) || !platform::readCounterFrequency(frequency) || frequency <= 0)
        return 0;
    // Whole seconds and the remainder are converted apart, so that ticks * 1000 cannot overflow on
    // a large counter. With 25000000 ticks at 10000000 per second this is 2 * 1000 + 500 = 2500.
    return ticks / frequency * 1000 + ticks % frequency * 1000 / frequency;
}

} // namespace

PCControllerPack::~PCControllerPack()
{
    shutdown();
}

// Init ----------------------------------------------------------------------------------------

bool PCControllerPack::init(WindowHandle window)
{
    if (initialised_)
        return true;
    window_ = window;
    if (!window_ || !platform::input::startPads())
        return false;
    // Set as soon as the pad system has started, so that shutdown stops it even when a later step
    // of init fails.
    initialised_ = true;
    if (!mouse_.open(*window_) || !keyboard_.open(*window_))
        return false;
    std::fill(std::begin(keyState_), std::end(keyState_), uint8_t(0));
    modifiers_ = 0;
    if (!enumeratePads())
        return false;
    int x = 0, y = 0;
    const bool inside = getPointerPosition(x, y);
    gEventManager->mirror().handleEvent(
        PEvent::pointerPosition(0, !inside, x + pointerOffsetX_, y + pointerOffsetY_));
    return true;
}

void PCControllerPack::shutdown()
{
    for (int port = 0; port < kMaxPads; ++port) {
        // Motors are stopped while the device is still open.
        if (pads_[port].hasEffect && pads_[port].rumbleStrength)
            devices_[port].rumble(0, 0);
        devices_[port].close();
        pads_[port] = PadSlot{};
    }
    // Must come before the mouse is closed, because the saved clip is put back through mouse_.
    restoreClip();
    mouse_.close();
    keyboard_.close();
    if (initialised_)
        platform::input::stopPads();
    initialised_ = false;
    window_ = nullptr;
    // With the reported values back at zero, a later init leads to a new pad count event if any
    // pad is found.
    reportedCount_ = 0;
    reportedMask_ = 0;
    focusedPolls_ = 0;
    posting_ = false;
    std::fill(std::begin(keyState_), std::end(keyState_), uint8_t(0));
    modifiers_ = 0;
}

// Pads ----------------------------------------------------------------------------------------

bool PCControllerPack::enumeratePads()
{
    if (!initialised_)
        return false;
    PadDescription attached[16];
    const int count = platform::input::listPads(attached, int(std::size(attached)));
    PadDescription found[kMaxPads];
    int foundCount = 0;
    // Only as many new pads are collected as there are free ports. With more pads than ports, the
    // system's list order decides which are taken, and the sort below only orders those.
    int freePorts = kMaxPads - padCount();
    for (int i = 0; i < count && foundCount < freePorts; ++i) {
        bool known = false;
        // A pad is recognised by its instance, so one that already holds a port is not opened a
        // second time.
        for (int port = 0; port < kMaxPads; ++port)
            known = known || (pads_[port].present && devices_[port].instance() == attached[i].instance);
        if (!known)
            found[foundCount++] = attached[i];
    }
    // Equal ids keep the order they were found in.
    std::stable_sort(found, found + foundCount,
                     [](const PadDescription& a, const PadDescription& b) { return a.joystickId < b.joystickId; });
    // With ports 0 and 2 taken and new pads of ids 5 and 3, id 3 goes to port 1 and id 5 to port
    // 3. A pad that fails to open leaves its port empty and is tried again by the next poll.
    int next = 0;
    for (int port = 0; port < kMaxPads && next < foundCount; ++port) {
        if (!pads_[port].present)
            openPad(port, found[next++]);
    }
    return true;
}

void PCControllerPack::openPad(int port, const PadDescription& description)
{
    PadSlot& pad = pads_[port];
    platform::input::Pad& device = devices_[port];
    // The vendor fills the low 16 bits and the product the high 16: vendor 0x1234 with product
    // 0x5678 gives 0x56781234.
    const uint32_t id = uint32_t(description.vendor) | uint32_t(description.product) << 16;
    pad.profileIndex = findPadProfile(id);
    // Copied into the slot so that the button count can be lowered for this pad without touching
    // the shared table.
    pad.profile = kPadProfiles[pad.profileIndex];
    if (!device.open(description.instance, layoutForProfile(pad.profileIndex)))
        return;
    pad.present = true;
    pad.fresh = true;
    pad.joystickId = description.joystickId;
    // A negative device count is raised to 0 before the cast, which would otherwise turn it into a
    // huge unsigned number.
    pad.profile.buttonCount = std::min(pad.profile.buttonCount, uint32_t(std::max(device.buttonCount(), 0)));
    pad.forceFeedbackKind = description.driving ? kForceFeedbackWheel : 0;
    pad.hasEffect = description.driving && device.hasRumble();
    pad.rumbleStrength = 0;
    pad.previous = PadState{};
}

void PCControllerPack::dropDetachedPads()
{
    // Resetting the slot also drops the stored state and rumble strength, so the next pad on this
    // port inherits nothing.
    for (int port = 0; port < kMaxPads; ++port) {
        if (pads_[port].present && !devices_[port].isAttached()) {
            devices_[port].close();
            pads_[port] = PadSlot{};
        }
    }
}

int PCControllerPack::padCount() const
{
    int count = 0;
    for (const PadSlot& pad : pads_)
        count += pad.present ? 1 : 0;
    return count;
}

int PCControllerPack::padMask() const
{
    int mask = 0;
    // Pads on ports 0 and 2 give 1 | 4 = 5.
    for (int port = 0; port < kMaxPads; ++port)
        mask |= pads_[port].present ? 1 << port : 0;
    return mask;
}

const PadProfile* PCControllerPack::padProfile(int port) const
{
    if (port < 0 || port >= kMaxPads || !pads_[port].present)
        return nullptr;
    return &pads_[port].profile;
}

int PCControllerPack::getForceFeedbackKind(int pad)
{
    if (pad < 0 || pad >= kMaxPads || !pads_[pad].present)
        return 0;
    return pads_[pad].forceFeedbackKind;
}

// The motors have no direction: the sign of the strength is lost.
void PCControllerPack::setForceFeedback(int index, float strength)
{
    if (index < 0 || index >= kMaxPads || !pads_[index].present || !pads_[index].hasEffect)
        return;
    PadSlot& pad = pads_[index];
    const float scaled = strength * 10000.0f;
    // NaN is caught first because clamp would let it through and converting it to int is
    // undefined. A strength of -0.5 becomes -5000, and then 5000 * 65535 / 10000 = 32767 for the
    // motors.
    const int magnitude = std::isnan(scaled) ? 0 : int(std::clamp(scaled, -10000.0f, 10000.0f));
    pad.rumbleStrength = uint16_t(std::abs(magnitude) * 65535 / 10000);
    devices_[index].rumble(pad.rumbleStrength, pad.rumbleStrength ? kRumbleMilliseconds : 0);
    pad.rumbleRenewedAt = nowMilliseconds();
}

void PCControllerPack::renewRumble(int port)
{
    PadSlot& pad = pads_[port];
    if (!pad.hasEffect || pad.rumbleStrength == 0)
        return;
    // Each command lasts 1000 ms and is sent again once 250 ms have passed, so the motors run
    // without a gap as long as polls come often enough. The strength stays stored until
    // setForceFeedback changes it or the slot is reset.
    const int64_t now = nowMilliseconds();
    if (now - pad.rumbleRenewedAt < int64_t(kRumbleMilliseconds / 4))
        return;
    devices_[port].rumble(pad.rumbleStrength, kRumbleMilliseconds);
    pad.rumbleRenewedAt = now;
}

void PCControllerPack::postPadChanges(int index, const PadState& state, PEventSink& sink)
{
    // Reads the stored state but does not update it; poll replaces it after this call.
    const PadSlot& pad = pads_[index];
    const PadState& before = pad.previous;
    const int port = eventPortOf(index);
    const PadProfile& profile = pad.profile;

    const int32_t now[6] = {state.x, state.y, state.z, state.rx, state.ry, state.rz};
    const int32_t was[6] = {before.x, before.y, before.z, before.rx, before.ry, before.rz};
    for (int axis = 0; axis < 6; ++axis) {
        const PadAxisEntry& entry = profile.axes[axis];
        if (now[axis] == was[axis] || entry.code == kControlNone)
            continue;
        // One axis carries both triggers here, so its sign is turned into two buttons. Going from
        // -400 to 300 releases the negative trigger and then presses the positive one; a change
        // that keeps the sign posts nothing.
        if (axis == 2 && entry.code == kControlSplitTrigger) {
            const int from = sign(was[axis]), to = sign(now[axis]);
            if (from != to && from != 0)
                sink.post(PEvent::padButton(port, from < 0 ? kControlTriggerNegative : kControlTriggerPositive, false));
            if (from != to && to != 0)
                sink.post(PEvent::padButton(port, to < 0 ? kControlTriggerNegative : kControlTriggerPositive, true));
            continue;
        }
        const float fraction = entry.deadZone * deadZoneFactors[kAxisFactor[axis]];
        // The raw value is scaled by 1/500 before the profile's offset and scale apply: 250 with
        // offset 0 and scale 1 gives 0.5.
        const float v = (float(now[axis]) * 0.002f + entry.offset) * entry.scale;
        sink.post(PEvent::padAnalog(port, int(entry.code), applyDeadZone(-1.0f, 1.0f, fraction, v)));
    }

    for (int slider = 0; slider < 2; ++slider) {
        const PadAxisEntry& entry = profile.sliders[slider];
        if (state.slider[slider] == before.slider[slider] || entry.code == kControlNone)
            continue;
        // Sliders are converted like the axes but use the fixed dead zone, not the profile's value
        // or the adjustable factors.
        const float v = (float(state.slider[slider]) * 0.002f + entry.offset) * entry.scale;
        sink.post(PEvent::padAnalog(port, int(entry.code), applyDeadZone(-1.0f, 1.0f, kSliderDeadZone, v)));
    }

    // Only the first hat is read. Moving from up (1) to up and right (9) differs in bit 3 alone,
    // so just the press of right is posted.
    const int bits = dpadBits(state.pov[0]), oldBits = dpadBits(before.pov[0]);
    constexpr uint32_t kDpadCodes[4] = {kControlDpadUp, kControlDpadDown, kControlDpadLeft, kControlDpadRight};
    for (int bit = 0; bit < 4; ++bit) {
        if (((bits ^ oldBits) >> bit) & 1)
            sink.post(PEvent::padButton(port, int(kDpadCodes[bit]), (bits >> bit) & 1));
    }

    // Buttons past what the profile tables (code 0) post nothing.
    const int buttons = std::min(int(profile.buttonCount), 16);
    // The limit is the smaller of the pad's lowered button count and 16. Bit 0x80 marks a button
    // as down, and only a change of that bit is posted.
    for (int button = 0; button < buttons; ++button) {
        const bool down = state.buttons[button] & 0x80;
        if (down == bool(before.buttons[button] & 0x80) || profile.buttons[button] == 0)
            continue;
        sink.post(PEvent::padButton(port, int(profile.buttons[button]), down));
    }
}

// Poll ----------------------------------------------------------------------------------------

bool PCControllerPack::hasFocus() const
{
    return window_ && window_->isActive();
}

bool PCControllerPack::inMenuLoop() const
{
    return gApp && gApp->isInMenuLoop();
}

// A pad that fails to read is left out of this frame only; mouse and keyboard are read
// as usual.
bool PCControllerPack::poll(PEventSink& sink)
{
    if (!initialised_)
        return true;
    // Losing focus sets the count back to 0, so the silent polls start over when it returns. The
    // cap keeps the count from growing without end.
    focusedPolls_ = hasFocus() ? std::min(focusedPolls_ + 1, kFocusedPollLimit) : 0;
    posting_ = focusedPolls_ > kSilentPolls;

    platform::input::updatePads();
    // Detached pads go first, so that a port freed here can be filled by the enumeration in the
    // same poll.
    dropDetachedPads();
    enumeratePads();
    for (int index = 0; index < kMaxPads; ++index) {
        PadSlot& pad = pads_[index];
        // A filtered pad keeps its old stored state and its rumble is not renewed. Once the filter
        // is lifted, the next read is compared with the state from before it was set.
        if (!pad.present || (index == 1 && padFilter_ == kFilterSkipPad1) ||
            (index == 0 && padFilter_ == kFilterSkipPad0))
            continue;
        PadState state;
        // The stored state survives a failed read, so the next good one is compared with the last
        // state actually seen.
        if (!devices_[index].read(state))
            continue;
        // The first state read only serves as the baseline; without this, anything already held
        // would be posted as a change from the empty state.
        if (pad.fresh)
            pad.fresh = false;
        else if (posting_)
            postPadChanges(index, state, sink);
        // Stored during silent polls too, so that changes made then are not posted late.
        pad.previous = state;
        renewRumble(index);
    }

    const int count = padCount(), mask = padMask();
    // The reported values change only when the event is posted, so a pad attached or removed
    // during silent polls is announced by the first poll that posts.
    if (posting_ && (count != reportedCount_ || mask != reportedMask_)) {
        sink.post(PEvent::padCount(uint8_t(count), uint8_t(mask)));
        reportedCount_ = count;
        reportedMask_ = mask;
    }

    pollMouse(sink);
    pollKeyboard(sink);
    return true;
}

void PCControllerPack::pollMouse(PEventSink& sink)
{
    if (!useMouse_ || !hasFocus()) {
        if (gApp) {
            // While the mouse is not being read, only capture hides the cursor; cursorVisible_ has
            // no say in this branch.
            if (mouseCapture_ && pointerInside_ && hasFocus() && !inMenuLoop())
                gApp->setCursor(nullptr);
            else
                gApp->setCursor(gApp->getChosenCursor());
        }
        restoreClip();
        return;
    }
    BufferedRecord records[kRecordsPerRead];
    // Read before the posting_ test, so that records arriving in silent polls are taken and
    // dropped, not posted later.
    const int count = mouse_.read(records, kRecordsPerRead);
    if (!posting_)
        return;
    for (int i = 0; i < count; ++i) {
        const BufferedRecord& record = records[i];
        const int32_t value = int32_t(record.data);
        if (record.offset == platform::input::kMouseX || record.offset == platform::input::kMouseY) {
            // A movement record only signals that the pointer moved; its amount is not used. The
            // position comes from getPointerPosition, and it is read before updateCapture, which
            // warps the pointer back to the centre.
            if (value == 0)
                continue;
            int x = 0, y = 0;
            const bool inside = getPointerPosition(x, y);
            sink.post(PEvent::pointerPosition(0, !inside, x + pointerOffsetX_, y + pointerOffsetY_));
            updateCursor();
            updateCapture();
        } else if (record.offset == platform::input::kMouseWheel) {
            // Integer division leaves whole steps of kWheelDelta, cut toward zero.
            if (value != 0)
                sink.post(PEvent::mouseWheel(0, value / platform::input::kWheelDelta));
        } else if (record.offset >= platform::input::kMouseButton0 && record.offset < platform::input::kMouseButton0 + 4) {
            int x = 0, y = 0;
            if (getPointerPosition(x, y))
                sink.post(PEvent::mouseButton(0, int(record.offset - platform::input::kMouseButton0), value != 0));
        }
    }
}

void PCControllerPack::pollKeyboard(PEventSink& sink)
{
    if (!useKeyboard_)
        return;
    BufferedRecord records[kRecordsPerRead];
    const int count = keyboard_.read(records, kRecordsPerRead);
    // Records are already read at this point, so those from silent or unfocused polls are
    // discarded. Held keys are cleared without posting any key events.
    if (!posting_ || !hasFocus()) {
        std::fill(std::begin(keyState_), std::end(keyState_), uint8_t(0));
        modifiers_ = 0;
        return;
    }
    for (int i = 0; i < count; ++i)
        postKey(records[i], sink);
}

// A modifier holds while either of its keys is down.
void PCControllerPack::postKey(const BufferedRecord& record, PEventSink& sink)
{
    // The mask keeps the index within the 256 entries of the table.
    const KeyEntry& entry = kKeyTable[record.offset & 0xFF];
    if (entry.code == 0)
        return;
    const bool down = record.data & platform::input::kRecordDown;
    // The key's own state is stored before the modifiers are worked out, so pressing Shift already
    // posts with kKeyModShift set and releasing the last Shift posts without it.
    keyState_[entry.code] = down ? 1 : 0;
    modifiers_ = (keyState_[kKeyLeftShift] || keyState_[kKeyRightShift] ? kKeyModShift : 0) |
                 (keyState_[kKeyLeftCtrl] || keyState_[kKeyRightCtrl] ? kKeyModCtrl : 0) |
                 (keyState_[kKeyLeftAlt] || keyState_[kKeyRightAlt] ? kKeyModAlt : 0);
    // Shift alone selects the shifted character and no modifier the plain one; any combination
    // with Ctrl or Alt gives character 0.
    const uint8_t character = modifiers_ == kKeyModShift ? entry.shifted : modifiers_ == 0 ? entry.plain : 0;
    sink.post(PEvent::key(down, uint8_t(entry.code), uint8_t(modifiers_), character, 0));
}

void PCControllerPack::flushBufferedInput()
{
    if (useKeyboard_)
        keyboard_.flush();
    if (useMouse_)
        mouse_.flush();
}

// Pointer and cursor --------------------------------------------------------------------------

bool PCControllerPack::getPointerPosition(int& x, int& y)
{
    const platform::WindowSize client = window_ ? window_->clientSize() : platform::WindowSize{};
    int targetWidth = client.width, targetHeight = client.height;
    // Without a device, or with one whose target has no size, the client size serves as the target
    // and positions stay unscaled.
    if (const AppDevice* device = appDevice(); device && device->targetWidth() > 0 && device->targetHeight() > 0) {
        targetWidth = device->targetWidth();
        targetHeight = device->targetHeight();
    }
    const int cx = mouse_.pointerX(), cy = mouse_.pointerY();
    // Scales from client to target units and adds 0.5 to round: client x 100 in a window 1920 wide
    // with a target 1280 wide is 66.67, stored as 67. A client size of 0 would divide by zero, so
    // the position is then taken as it is.
    pointerX_ = client.width > 0 ? int(float(targetWidth) * float(cx) / float(client.width) + 0.5f) : cx;
    pointerY_ = client.height > 0 ? int(float(targetHeight) * float(cy) / float(client.height) + 0.5f) : cy;
    pointerInside_ = pointerX_ >= 0 && pointerX_ < targetWidth && pointerY_ >= 0 && pointerY_ < targetHeight;
    x = pointerX_;
    y = pointerY_;
    return pointerInside_;
}

void PCControllerPack::setPointerOffset(int x, int y)
{
    pointerOffsetX_ = x;
    pointerOffsetY_ = y;
}

int PCControllerPack::getMouseButtons()
{
    return mouse_.isOpen() ? int(mouse_.buttons()) : 0;
}

bool PCControllerPack::isKeyDown(int keyCode)
{
    // The range test guards the array, so a code outside 0 to 255 reads as not down.
    return keyCode >= 0 && keyCode < 256 && keyState_[keyCode] != 0;
}

void PCControllerPack::setCursorVisible(bool visible)
{
    cursorVisible_ = visible;
    updateCursor();
}

void PCControllerPack::setMouseCapture(bool capture)
{
    mouseCapture_ = capture;
    updateCapture();
    updateCursor();
}

void PCControllerPack::updateCursor()
{
    if (!gApp)
        return;
    // The cursor is hidden only over the focused window's target and outside menus. pointerInside_
    // is the result of the last getPointerPosition call, not a new measurement.
    const bool hide = (!cursorVisible_ || mouseCapture_) && pointerInside_ && hasFocus() && !inMenuLoop();
    gApp->setCursor(hide ? nullptr : gApp->getChosenCursor());
}

// The clip in force before the first capture is saved once and restored when the capture ends.
void PCControllerPack::updateCapture()
{
    // Capture is suspended, not cancelled, when focus is lost or a menu is open: mouseCapture_
    // stays set, and a later call takes the clip again.
    if (!mouseCapture_ || !hasFocus() || inMenuLoop()) {
        restoreClip();
        return;
    }
    const platform::WindowSize client = window_->clientSize();
    // Only the first call of a capture saves and confines; saving again would record the pack's
    // own clip as the one to restore.
    if (!clipSaved_) {
        hadClip_ = mouse_.confinement(savedClip_);
        clipSaved_ = true;
        mouse_.confine({0, 0, client.width, client.height});
    }
    // Done on every call during capture, so the pointer does not get stuck at the edge of the
    // clip; an 800 by 600 client puts it at 400, 300.
    mouse_.warp(client.width / 2, client.height / 2);
}

void PCControllerPack::restoreClip()
{
    // Does nothing unless a clip was saved, which lets poll and shutdown call it at any time.
    if (!clipSaved_)
        return;
    // If no clip was in force before the capture, the pointer is released instead of being
    // confined to an unset rectangle.
    if (hadClip_)
        mouse_.confine(savedClip_);
    else
        mouse_.release();
    clipSaved_ = false;
}
