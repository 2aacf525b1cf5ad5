// The controller pack over the platform's keyboard, mouse and pads (platform/input). One
// global instance, `gControllerPack`, initialised by the application with the main window
// and polled by the event manager at the start of every update.
//
// Pads take physical ports 0-3. Pads found by one enumeration are sorted by joystick id
// and take the free ports lowest first; the first enumeration (at init) therefore orders
// them by id. A pad that is detached empties its port (the others keep theirs); a pad
// attached later takes the lowest free port, gets its profile and force feedback and
// posts nothing on its first poll. PadCount {count, mask of the ports holding a pad} is
// posted whenever either changes.
//
// Nothing is posted in the first two polls after the window becomes active; while it is
// not active no key is down.
#pragma once

#include "Framework/ControllerPack.h"
#include "Framework/PC/PadProfile.h"
#include "platform/input/Input.h"

#include <cstdint>

class PCControllerPack : public ControllerPack {
public:
    static constexpr int kMaxPads = 4;
    static constexpr int kRecordsPerRead = 32;
    // A strength goes to the motors for this long; poll renews it once a quarter of it has passed.
    static constexpr uint32_t kRumbleMilliseconds = 1000;

    PCControllerPack() = default;
    PCControllerPack(const PCControllerPack&) = delete;
    PCControllerPack& operator=(const PCControllerPack&) = delete;

    bool poll(PEventSink& sink) override;                     // 0
    // Opens the keyboard, the mouse and the pads of the window and hands the pointer's
    // position straight to the event manager's mirror. Once initialised, true at once.
    bool init(WindowHandle window) override;                   // 1
    bool isReady() override { return true; }                  // 2
    // Empties the keyboard's (when used) and the mouse's (when used) buffered records.
    void flushBufferedInput() override;                        // 5
    // Wheels with force feedback: both motors at |strength| (clamped to 1); 0 stops them.
    void setForceFeedback(int pad, float strength) override;   // 18
    int getForceFeedbackKind(int pad) override;                // 21
    void setCursorVisible(bool visible) override;              // 22
    bool isCursorVisible() override { return cursorVisible_; } // 24
    void setMouseCapture(bool capture) override;               // 25
    bool isMouseCaptured() override { return mouseCapture_; }  // 27
    int getMouseButtons() override;                            // 28
    void setPointerOffset(int x, int y) override;              // 29
    bool isKeyDown(int keyCode) override;                      // 30
    int getModifierKeys() override { return modifiers_; }      // 31
    virtual ~PCControllerPack();                               // 32
    virtual void setUseMouse(bool use) { useMouse_ = use; }    // 33
    virtual void setUseKeyboard(bool use) { useKeyboard_ = use; }  // 34
    // A flag the application raises before its packages start; nothing reads it.
    virtual void setStartupFlag(bool raised) { startupFlag_ = raised; }  // 35
    // Whether devices found from now on are opened exclusively.
    virtual void setExclusive(bool exclusive) { exclusive_ = exclusive; }  // 36

    // -1 none, 1000 skips pad 1, 1001 skips pad 0.
    void setPadFilter(int filter) { padFilter_ = filter; }
    // The pointer in the device's target units (without the offset); true when it lies
    // inside the target. The stored position is updated either way.
    bool getPointerPosition(int& x, int& y);
    // Takes the pads attached since the last enumeration; false when the pads' system
    // cannot be used.
    bool enumeratePads();
    // Releases every device and forgets the window (it is going); init may follow.
    void shutdown();

    int pointerOffsetX() const { return pointerOffsetX_; }
    int pointerOffsetY() const { return pointerOffsetY_; }
    int padFilter() const { return padFilter_; }
    bool isInitialised() const { return initialised_; }
    bool isExclusive() const { return exclusive_; }
    bool startupFlag() const { return startupFlag_; }
    int padCount() const;
    // Bit i: port i holds a pad.
    int padMask() const;
    // The profile a port's pad uses (its button count lowered to the pad's); null for an
    // empty port.
    const PadProfile* padProfile(int port) const;

private:
    // A port's pad; its device is devices_[port].
    struct PadSlot {
        bool present = false;
        bool fresh = false;
        PadProfile profile{};
        int profileIndex = 0;
        int joystickId = 0;
        int forceFeedbackKind = 0;  // 0 none, 2 steering wheel
        bool hasEffect = false;     // the wheel's motors can be driven
        uint16_t rumbleStrength = 0;
        int64_t rumbleRenewedAt = 0;
        platform::input::PadState previous{};
    };

    bool hasFocus() const;
    bool inMenuLoop() const;
    void dropDetachedPads();
    void openPad(int port, const platform::input::PadDescription& description);
    void postPadChanges(int port, const platform::input::PadState& state, PEventSink& sink);
    void renewRumble(int port);
    void pollMouse(PEventSink& sink);
    void pollKeyboard(PEventSink& sink);
    void postKey(const platform::input::BufferedRecord& record, PEventSink& sink);
    void updateCursor();
    void updateCapture();
    void restoreClip();

    WindowHandle window_ = nullptr;
    bool initialised_ = false;
    platform::input::Keyboard keyboard_;
    platform::input::Mouse mouse_;
    PadSlot pads_[kMaxPads];
    platform::input::Pad devices_[kMaxPads];
    int reportedCount_ = 0;
    int reportedMask_ = 0;
    int padFilter_ = -1;
    int focusedPolls_ = 0;   // 0-11
    bool posting_ = false;
    uint8_t keyState_[256] = {};
    int modifiers_ = 0;
    bool useMouse_ = true;
    bool useKeyboard_ = true;
    bool exclusive_ = false;
    bool cursorVisible_ = true;
    bool mouseCapture_ = false;
    bool startupFlag_ = false;
    bool clipSaved_ = false;
    bool hadClip_ = false;
    platform::input::Mouse::Rect savedClip_;
    int pointerX_ = 0;
    int pointerY_ = 0;
    bool pointerInside_ = false;
    int pointerOffsetX_ = 0;
    int pointerOffsetY_ = 0;
};

extern PCControllerPack gControllerPack;
