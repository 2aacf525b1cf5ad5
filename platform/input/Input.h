// The input stand-in: the keyboard and mouse of the main window as buffered
// records, and game pads polled for their whole state, in the shapes the
// controller pack was written against (scan codes, relative mouse axes,
// joystick states with axes at -500..500 and the hat in hundredths of a degree).
//
// Keyboard and mouse records come from an SDL event watch, so they are seen
// as SDL receives them (the window's pump drops input events from SDL's queue).
// Each device queues its records in order, at most kQueueCapacity of them; a
// read takes what the caller has room for and leaves the rest for the next.
// The pointer position and buttons are tracked from the same events.
//
// Pads are SDL joysticks. SDL is told to keep pad changes while no window has
// its keyboard focus: what is posted is the controller pack's own focus rule.
// A pad that SDL maps as a game controller can be read in one of the fixed
// layouts below instead of SDL's raw order.
//
// Main thread only (the event watch also runs where SDL pushes events).
#pragma once

#include <cstdint>

namespace platform {

class Window;

namespace input {

// A buffered record of the keyboard or the mouse.
struct BufferedRecord {
    uint32_t offset = 0;  // keyboard: the scan code; mouse: one of the offsets below
    uint32_t data = 0;    // keyboard and buttons: 0x80 down, 0 up; axes: the relative motion
};

// Mouse record offsets. The wheel moves 120 a notch.
constexpr uint32_t kMouseX = 0;
constexpr uint32_t kMouseY = 4;
constexpr uint32_t kMouseWheel = 8;
constexpr uint32_t kMouseButton0 = 12;  // left; +1 right, +2 middle, +3 the fourth (X1)
constexpr uint32_t kRecordDown = 0x80;
constexpr int kWheelDelta = 120;
constexpr int kQueueCapacity = 1024;

// Keyboard scan codes (extended keys at +0x80).
namespace scan {
constexpr uint8_t Escape = 0x01, Digit1 = 0x02, Digit0 = 0x0B, Minus = 0x0C, Equals = 0x0D, Backspace = 0x0E,
                  Tab = 0x0F, Q = 0x10, P = 0x19, LeftBracket = 0x1A, RightBracket = 0x1B, Enter = 0x1C,
                  LeftCtrl = 0x1D, A = 0x1E, L = 0x26, Semicolon = 0x27, Apostrophe = 0x28, Grave = 0x29,
                  LeftShift = 0x2A, Backslash = 0x2B, Z = 0x2C, M = 0x32, Comma = 0x33, Period = 0x34,
                  Slash = 0x35, RightShift = 0x36, KeypadMultiply = 0x37, LeftAlt = 0x38, Space = 0x39,
                  CapsLock = 0x3A, F1 = 0x3B, F10 = 0x44, NumLock = 0x45, ScrollLock = 0x46, Keypad7 = 0x47,
                  Keypad8 = 0x48, Keypad9 = 0x49, KeypadMinus = 0x4A, Keypad4 = 0x4B, Keypad5 = 0x4C,
                  Keypad6 = 0x4D, KeypadPlus = 0x4E, Keypad1 = 0x4F, Keypad2 = 0x50, Keypad3 = 0x51,
                  Keypad0 = 0x52, KeypadDecimal = 0x53, F11 = 0x57, F12 = 0x58, KeypadEnter = 0x9C,
                  RightCtrl = 0x9D, KeypadDivide = 0xB5, PrintScreen = 0xB7, RightAlt = 0xB8, Home = 0xC7,
                  Up = 0xC8, PageUp = 0xC9, Left = 0xCB, Right = 0xCD, End = 0xCF, Down = 0xD0,
                  PageDown = 0xD1, Insert = 0xD2, Delete = 0xD3;
} // namespace scan

// The keyboard of one window. Key repeats are not records.
class Keyboard {
public:
    Keyboard() = default;
    ~Keyboard();
    Keyboard(const Keyboard&) = delete;
    Keyboard& operator=(const Keyboard&) = delete;

    // Starts buffering the keys pressed in the window; false with SDL's reason
    // on the debugger output when SDL cannot start. Open again: the new window.
    bool open(const Window& window);
    void close();
    bool isOpen() const { return watching_; }

    // Moves up to `room` records, oldest first, into `records`; the count.
    int read(BufferedRecord* records, int room);
    void flush();

private:
    friend struct Watch;
    uint32_t windowId_ = 0;
    bool watching_ = false;
    BufferedRecord queue_[kQueueCapacity];
    int head_ = 0;
    int count_ = 0;
};

// The mouse over one window.
class Mouse {
public:
    Mouse() = default;
    ~Mouse();
    Mouse(const Mouse&) = delete;
    Mouse& operator=(const Mouse&) = delete;

    bool open(const Window& window);
    // Also releases a confinement it set.
    void close();
    bool isOpen() const { return watching_; }

    int read(BufferedRecord* records, int room);
    void flush();

    // The pointer in the window's client pixels, as last seen (also outside the client).
    int pointerX() const { return x_; }
    int pointerY() const { return y_; }
    // Bit 0 left, 1 right, 2 middle, 3 the fourth button.
    uint32_t buttons() const { return buttons_; }

    // Moves the pointer to client pixels; the move makes no record.
    void warp(int x, int y);

    // Confines the pointer to a client rectangle, or releases it.
    struct Rect {
        int x = 0, y = 0, width = 0, height = 0;
    };
    void confine(const Rect& rect);
    void release();
    // The confinement in force: false when there is none.
    bool confinement(Rect& rect) const;

private:
    friend struct Watch;
    void push(uint32_t offset, uint32_t data);

    const Window* window_ = nullptr;
    uint32_t windowId_ = 0;
    bool watching_ = false;
    BufferedRecord queue_[kQueueCapacity];
    int head_ = 0;
    int count_ = 0;
    int x_ = 0;
    int y_ = 0;
    uint32_t buttons_ = 0;
};

// A pad's whole state, in the layout of a 272-byte joystick state.
struct PadState {
    int32_t x = 0, y = 0, z = 0, rx = 0, ry = 0, rz = 0;  // -500..500
    int32_t slider[2] = {};
    uint32_t pov[4] = {kPovCentred, kPovCentred, kPovCentred, kPovCentred};  // hundredths of a degree, clockwise from up
    uint8_t buttons[128] = {};  // 0x80 pressed
    int32_t velocity[8] = {};   // never reported
    int32_t acceleration[8] = {};
    int32_t force[8] = {};

    static constexpr uint32_t kPovCentred = 0xFFFFFFFFu;
};
static_assert(sizeof(PadState) == 272);

constexpr int kAxisRange = 500;

// How a pad is read. A layout other than Raw applies only to a pad SDL maps as
// a game controller; any other pad is read raw.
enum class PadLayout {
    // SDL's order: axes 0-5 as X, Y, Z, Rx, Ry, Rz, axes 6-7 as the sliders, the
    // first hat, buttons 0-127.
    Raw,
    // X, Y left stick; Z, Rx right stick; buttons A, B, X, Y, Back, Start, Guide, Misc,
    // LB, RB, LT, RT (pressed past half travel), LS, RS; the d-pad as the hat.
    Standard,
    // X, Y left stick; Z = left trigger - right trigger; Rx, Ry right stick; buttons A,
    // B, X, Y, LB, RB, Back, Start, LS, RS; the d-pad as the hat; Guide left out.
    SplitTrigger,
};

// An attached pad as the system lists it.
struct PadDescription {
    int32_t instance = -1;     // stays the pad's while it is attached
    uint16_t vendor = 0;
    uint16_t product = 0;
    bool driving = false;      // a steering wheel
    bool gameController = false;
    int joystickId = 0;        // the player index when the system gave one, else the list position
};

// Starts the pads' system (SDL's joystick and game-controller parts, with pad
// changes kept in the background); false with the reason on the debugger output.
// Counted: every start is matched by a stop.
bool startPads();
void stopPads();
// Takes the pads' changes since the last update (and finds pads attached or
// detached). Once a frame, before the pads are read.
void updatePads();
// Fills up to `room` descriptions of the attached pads, in the system's order; the count.
int listPads(PadDescription* pads, int room);

class Pad {
public:
    Pad() = default;
    ~Pad();
    Pad(const Pad&) = delete;
    Pad& operator=(const Pad&) = delete;

    // Opens the attached pad with the instance; false when there is none.
    bool open(int32_t instance, PadLayout layout);
    void close();
    bool isOpen() const { return joystick_ != nullptr; }
    int32_t instance() const { return instance_; }
    // The layout in use (Raw for a pad without a game-controller mapping).
    PadLayout layout() const { return layout_; }

    // False once the pad is detached.
    bool isAttached() const;
    int buttonCount() const;
    bool hasRumble() const;
    // The state as of the last updatePads; false when the pad is detached.
    bool read(PadState& state) const;
    // Both motors at `strength` (0-65535) for `milliseconds`; 0 stops them.
    bool rumble(uint16_t strength, uint32_t milliseconds);

private:
    void* joystick_ = nullptr;
    void* controller_ = nullptr;
    int32_t instance_ = -1;
    PadLayout layout_ = PadLayout::Raw;
};

} // namespace input
} // namespace platform
