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

// Takes every waiting message without dispatching it (the quit among them) and
// validates the windows that want painting.
void drainMessages();

// The SDL video driver in use; empty while no video runs.
std::string videoDriver();
// Whether SDL shows the mouse cursor.
bool isCursorShown();

} // namespace testsupport
