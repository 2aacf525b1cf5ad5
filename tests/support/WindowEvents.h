// Drives the window stand-in from outside as the system would: events put into SDL's
// queue for a window, and a look at SDL's own state.
#pragma once

#include <string>

namespace platform {
class Window;
}

namespace testsupport {

enum class WindowEvent { Close, FocusGained, FocusLost, Minimised, Maximised, Restored, Exposed, Entered, Shown, Hidden };

// Queues the SDL window event for the window (it must be open).
void pushWindowEvent(const platform::Window& window, WindowEvent event);
// The system asks the program to end.
void pushQuitEvent();
void pushMouseMotion(const platform::Window& window, int x, int y);
// A key press: no window message, dropped by the pump.
void pushKeyDown(const platform::Window& window);

// Keys by SDL scan code (the USB usage numbers).
namespace sdlKey {
constexpr int A = 4, B = 5, Z = 29, Digit1 = 30, Digit0 = 39, Enter = 40, Escape = 41, Backspace = 42, Tab = 43,
              Space = 44, Minus = 45, Slash = 56, CapsLock = 57, F1 = 58, F12 = 69, Home = 74, Delete = 76,
              Right = 79, Left = 80, Down = 81, Up = 82, KeypadDivide = 84, KeypadEnter = 88, Keypad7 = 95,
              Grave = 53, LeftCtrl = 224, LeftShift = 225, LeftAlt = 226, RightCtrl = 228, RightShift = 229,
              RightAlt = 230;
}
// A key going down or up in the window (a repeat when `repeat` is set).
void pushKey(const platform::Window& window, int sdlScancode, bool down, bool repeat = false);
// Pointer movement to (x, y) in client pixels by (dx, dy).
void pushMouseMotion(const platform::Window& window, int x, int y, int dx, int dy);
// SDL's button numbers: 1 left, 2 middle, 3 right, 4 and 5 the side buttons.
void pushMouseButton(const platform::Window& window, int sdlButton, bool down, int x, int y);
void pushMouseWheel(const platform::Window& window, int notches);

// Takes every waiting message without dispatching it (the quit among them) and
// validates the windows that want painting.
void drainMessages();

// The SDL video driver in use; empty while no video runs.
std::string videoDriver();
// Whether SDL shows the mouse cursor.
bool isCursorShown();

} // namespace testsupport
