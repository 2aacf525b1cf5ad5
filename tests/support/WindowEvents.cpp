/*
 * Builds SDL events by hand and puts them into SDL's queue, where the program's message pump meets
 * them like real input. Each event is zeroed first, so fields not set here read as 0, and it is
 * addressed to its window by SDL's window ID, except for the quit, which belongs to no window.
 * Pushing changes only the queue: SDL's own keyboard and mouse state stays as it was. The
 * remaining functions empty the message queue and read SDL's state.
 */
#include "tests/support/WindowEvents.h"

#include "platform/window/Window.h"

#include <SDL.h>

namespace testsupport {

namespace {

Uint32 idOf(const platform::Window& window)
{
    return SDL_GetWindowID(static_cast<SDL_Window*>(window.nativeHandle()));
}

Uint8 sdlEvent(WindowEvent event)
{
    switch (event) {
    case WindowEvent::Close: return SDL_WINDOWEVENT_CLOSE;
    case WindowEvent::FocusGained: return SDL_WINDOWEVENT_FOCUS_GAINED;
    case WindowEvent::FocusLost: return SDL_WINDOWEVENT_FOCUS_LOST;
    case WindowEvent::Minimised: return SDL_WINDOWEVENT_MINIMIZED;
    case WindowEvent::Maximised: return SDL_WINDOWEVENT_MAXIMIZED;
    case WindowEvent::Restored: return SDL_WINDOWEVENT_RESTORED;
    case WindowEvent::Exposed: return SDL_WINDOWEVENT_EXPOSED;
    case WindowEvent::Entered: return SDL_WINDOWEVENT_ENTER;
    case WindowEvent::Shown: return SDL_WINDOWEVENT_SHOWN;
    case WindowEvent::Hidden: return SDL_WINDOWEVENT_HIDDEN;
    }
    // Reached only by a value outside the enumeration; every named event returns above.
    return SDL_WINDOWEVENT_NONE;
}

} // namespace

void pushWindowEvent(const platform::Window& window, WindowEvent event)
{
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = idOf(window);
    e.window.event = sdlEvent(event);
    SDL_PushEvent(&e);
}

void pushQuitEvent()
{
    SDL_Event e{};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
}

void pushMouseMotion(const platform::Window& window, int x, int y)
{
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = idOf(window);
    e.motion.x = x;
    e.motion.y = y;
    SDL_PushEvent(&e);
}

void pushKeyDown(const platform::Window& window)
{
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.windowID = idOf(window);
    e.key.keysym.scancode = SDL_SCANCODE_A;
    e.key.keysym.sym = SDLK_a;
    SDL_PushEvent(&e);
}

void pushKey(const platform::Window& window, int sdlScancode, bool down, bool repeat)
{
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = idOf(window);
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat ? 1 : 0;
    e.key.keysym.scancode = SDL_Scancode(sdlScancode);
    // The key code follows from the scan code through SDL's current keyboard layout, so the two
    // agree as they do in a real key event.
    e.key.keysym.sym = SDL_GetKeyFromScancode(SDL_Scancode(sdlScancode));
    SDL_PushEvent(&e);
}

void pushMouseMotion(const platform::Window& window, int x, int y, int dx, int dy)
{
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = idOf(window);
    e.motion.x = x;
    e.motion.y = y;
    // The relative movement is given by the caller and not worked out from earlier positions, so
    // (dx, dy) need not match the change in (x, y).
    e.motion.xrel = dx;
    e.motion.yrel = dy;
    SDL_PushEvent(&e);
}

void pushMouseButton(const platform::Window& window, int sdlButton, bool down, int x, int y)
{
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.windowID = idOf(window);
    e.button.button = Uint8(sdlButton);
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = x;
    e.button.y = y;
    SDL_PushEvent(&e);
}

void pushMouseWheel(const platform::Window& window, int notches)
{
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.windowID = idOf(window);
    // Positive notches scroll away from the user, as the direction is set to normal and not
    // flipped.
    e.wheel.y = notches;
    e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    SDL_PushEvent(&e);
}

void drainMessages()
{
    platform::Message message;
    while (platform::peekMessage(message, true)) {
        // Win32 goes on giving a paint message until its window is validated, and no paint handler
        // runs here to do that.
        if (message.message == platform::WM_PAINT && message.window)
            message.window->validate();
    }
}

std::string videoDriver()
{
    if (!SDL_WasInit(SDL_INIT_VIDEO))
        return {};
    const char* driver = SDL_GetCurrentVideoDriver();
    // SDL gives null when no driver is current, and a std::string must not be built from null.
    return driver ? driver : "";
}

bool isCursorShown()
{
    // SDL_QUERY asks for the state without changing it.
    return SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE;
}

} // namespace testsupport
