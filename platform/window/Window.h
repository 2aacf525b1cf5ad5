// The window stand-in: top-level windows with an OpenGL-capable surface, the
// window messages the application's window procedure handles, the message
// queue and its pump, the mouse cursor and message boxes.
//
// SDL video is initialised for as long as a window exists. A window is made
// with the attributes of an OpenGL 3.3 core context; platform/gpu creates the
// context on it through nativeHandle().
//
// Messages keep the Win32 numbers and meanings. What SDL reports
// (close requests, focus, minimising, resizing, exposure, pointer movement)
// becomes messages in one queue, in the order it happened; the sequences
// Win32 sends synchronously stay synchronous: creating a window sends
// WM_NCCREATE and WM_CREATE (and, when it is shown, the activation messages)
// before create returns, and destroying one sends the deactivation messages,
// WM_DESTROY and, last, WM_NCDESTROY before destroy returns. Events SDL
// reports that are no window message (keys, buttons, pads) are dropped from
// SDL's queue by the pump: the input stand-in reads input state or watches
// events as they arrive (SDL_AddEventWatch), never SDL's queue.
//
// A window open with a class name can be posted messages by other processes
// through the instance stand-in's channel windowChannelName(class, title),
// as a window found by class and title is posted them on Win32.
//
// Main thread only, except messageBox.
#pragma once

#include "platform/instance/Instance.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Window messages.
constexpr uint32_t WM_NULL = 0x0000;
constexpr uint32_t WM_CREATE = 0x0001;
constexpr uint32_t WM_DESTROY = 0x0002;
constexpr uint32_t WM_SIZE = 0x0005;           // wParam SIZE_*, lParam width | height << 16
constexpr uint32_t WM_ACTIVATE = 0x0006;       // wParam WA_*
constexpr uint32_t WM_SETFOCUS = 0x0007;
constexpr uint32_t WM_KILLFOCUS = 0x0008;
constexpr uint32_t WM_PAINT = 0x000F;
constexpr uint32_t WM_CLOSE = 0x0010;
constexpr uint32_t WM_QUIT = 0x0012;           // wParam the exit code
constexpr uint32_t WM_ERASEBKGND = 0x0014;
constexpr uint32_t WM_SHOWWINDOW = 0x0018;     // wParam 1 shown, 0 hidden
constexpr uint32_t WM_ACTIVATEAPP = 0x001C;    // wParam 1 the application becomes active, 0 inactive
constexpr uint32_t WM_SETCURSOR = 0x0020;      // wParam the window, lParam hit-test code | mouse message << 16
constexpr uint32_t WM_NCCREATE = 0x0081;
constexpr uint32_t WM_NCDESTROY = 0x0082;
constexpr uint32_t WM_SYSCOMMAND = 0x0112;     // wParam SC_*
constexpr uint32_t WM_INITMENUPOPUP = 0x0117;
constexpr uint32_t WM_MOUSEMOVE = 0x0200;
constexpr uint32_t WM_ENTERMENULOOP = 0x0211;
constexpr uint32_t WM_EXITMENULOOP = 0x0212;
constexpr uint32_t WM_POWERBROADCAST = 0x0218; // no counterpart here: never delivered
constexpr uint32_t WM_USER = 0x0400;

constexpr uintptr_t WA_INACTIVE = 0;
constexpr uintptr_t WA_ACTIVE = 1;
constexpr uintptr_t SIZE_RESTORED = 0;
constexpr uintptr_t SIZE_MINIMIZED = 1;
constexpr uintptr_t SIZE_MAXIMIZED = 2;
constexpr uintptr_t SC_MINIMIZE = 0xF020;
constexpr uintptr_t SC_MAXIMIZE = 0xF030;
constexpr uintptr_t SC_CLOSE = 0xF060;
constexpr uintptr_t SC_RESTORE = 0xF120;
constexpr uintptr_t SC_SCREENSAVE = 0xF140;
constexpr intptr_t HTCLIENT = 1;

class Window;

// A message as the queue holds it; a null window for WM_QUIT.
struct Message {
    Window* window = nullptr;
    uint32_t message = WM_NULL;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
};

// The procedure that receives a window's messages; what it returns is the
// message's result. What it does not handle it passes to
// Window::defaultProcedure.
class WindowProcedure {
public:
    virtual intptr_t windowProcedure(Window& window, uint32_t message, uintptr_t wParam, intptr_t lParam) = 0;

protected:
    ~WindowProcedure() = default;
};

struct WindowSize {
    int width = 0;
    int height = 0;
};

struct WindowPosition {
    int x = 0;
    int y = 0;
};

// An icon as an image: rows top to bottom, four bytes R, G, B, A a pixel.
struct IconImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
};

// Reads an icon file (".ico") from memory: the entry nearest 32 x 32 among those stored
// as PNG or as a 32-bit uncompressed bitmap (other entries are passed over). Every
// count, size and offset is checked against the data; false for a malformed file or one
// without a usable entry.
bool decodeIconFile(const uint8_t* data, size_t size, IconImage& image);

// Where the system places a window: centred on the display.
constexpr int kDefaultWindowPosition = INT32_MIN;

struct WindowDesc {
    std::string title;
    int width = 640;               // the client size
    int height = 480;
    int x = kDefaultWindowPosition;
    int y = kDefaultWindowPosition;
    bool fullscreen = false;
    // The display mode a full-screen window sets; 0 x 0 takes the window's size.
    int fullscreenWidth = 0;
    int fullscreenHeight = 0;
    bool visible = true;
    bool resizable = false;
    bool borderless = false;
    // Receives the window's messages from WM_NCCREATE on; null: default processing.
    WindowProcedure* procedure = nullptr;
    // With a class name the window can be posted messages from other processes.
    std::string className;
};

class Window {
public:
    Window() = default;
    // Destroys the window, with its messages.
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Opens the window. False (with the reason in lastError()) when SDL video
    // cannot start, the window or its display mode cannot be made, or the
    // procedure refuses WM_NCCREATE (0) or WM_CREATE (-1); a refusal sends
    // the destroy messages of a window that existed. A window already open is
    // destroyed first.
    bool create(const WindowDesc& desc);
    // Sends the destroy messages and closes the window; nothing when closed.
    // Messages still queued for it are dropped.
    void destroy();

    bool isOpen() const { return handle_ != nullptr; }
    const std::string& lastError() const { return lastError_; }

    // The procedure that receives the messages from now on (null: default
    // processing). An owner that goes before its window detaches it first.
    void setProcedure(WindowProcedure* procedure) { procedure_ = procedure; }

    // The size of the drawing area in pixels; 0 x 0 when closed.
    WindowSize clientSize() const;
    // Resizes the drawing area, then sends WM_SIZE.
    void setClientSize(int width, int height);

    // Full screen at the given mode (a refresh rate of 0 takes the display's),
    // or back to a window of the given client size (0 x 0 keeps the size).
    // False with lastError() when the display refuses.
    bool setFullscreen(bool fullscreen, int width, int height, int refreshRate);
    bool isFullscreen() const;

    void show(bool visible);
    bool isVisible() const { return visible_; }
    bool isMinimised() const { return minimised_; }
    // Whether the window is the active one (it has the keyboard focus).
    bool isActive() const { return active_; }

    // The top-left corner of the window on the desktop; 0, 0 when closed.
    WindowPosition position() const;
    // Brings the window to the front with the focus, restoring it when minimised.
    void raise();
    // Makes the icon file's image (decodeIconFile) the window's icon. False, with the
    // icon as it was, when the file cannot be read or decoded or the window is closed.
    bool setIconFromFile(const std::string& hostPath);

    // The title; also renames the channel other processes post to.
    void setTitle(const std::string& title);
    const std::string& title() const { return title_; }

    // Painting: an invalid window is sent WM_PAINT when the queue holds
    // nothing else, until it is validated (default processing of WM_PAINT
    // validates). update sends WM_PAINT at once when the window is invalid.
    void invalidate() { invalid_ = isOpen(); }
    void validate() { invalid_ = false; }
    bool isInvalid() const { return invalid_; }
    void update();

    // Calls the procedure with the message at once.
    intptr_t sendMessage(uint32_t message, uintptr_t wParam, intptr_t lParam);
    // Queues the message for the window; false when it is closed or the queue is full.
    bool postMessage(uint32_t message, uintptr_t wParam, intptr_t lParam);
    // What the system does with a message nobody handles: WM_NCCREATE continues
    // the creation (1); WM_CLOSE destroys the window; WM_SYSCOMMAND carries out
    // SC_CLOSE (sending WM_CLOSE), SC_MINIMIZE, SC_MAXIMIZE and SC_RESTORE;
    // WM_PAINT validates; WM_ERASEBKGND answers 1; everything else 0.
    intptr_t defaultProcedure(uint32_t message, uintptr_t wParam, intptr_t lParam);

    // The SDL window, for the stand-ins built on the same window (gpu, input).
    void* nativeHandle() const { return handle_; }

private:
    friend class MessageQueue;

    // Sends (or queues, for what SDL reports) the activation or deactivation messages.
    void setActive(bool active, bool send);
    void deliver(uint32_t message, uintptr_t wParam, intptr_t lParam, bool send);
    void translateWindowEvent(const void* event);
    void openChannel();
    void forget();

    void* handle_ = nullptr;
    bool videoStarted_ = false;
    std::string lastError_;
    WindowProcedure* procedure_ = nullptr;
    std::string title_;
    std::string className_;
    bool visible_ = false;
    bool minimised_ = false;
    bool active_ = false;
    bool invalid_ = false;
    bool destroying_ = false;
    MessageChannel channel_;       // open when the window has a class name and no other has its name
    WindowSize reportedSize_;      // the size WM_SIZE last reported
    Window* nextOpen_ = nullptr;   // the list of open windows
};

// The message queue of the main thread. Every look first takes what SDL has
// reported and what other processes posted. Order: queued messages, then
// WM_QUIT once posted, then WM_PAINT for an invalid window.
// peekMessage: true with the next message, removed from the queue when
// `remove` is set (a WM_PAINT stays until its window is validated).
bool peekMessage(Message& message, bool remove);
// Waits for the next message and removes it; 0 for WM_QUIT, else 1.
int getMessage(Message& message);
// Hands the message to its window's procedure; 0 when it has no open window.
intptr_t dispatchMessage(const Message& message);
// Makes the queue answer WM_QUIT with the exit code once it is empty; the
// quit stays pending until it is taken.
void postQuitMessage(int exitCode);

// The mouse cursor. Handles are the system's shared cursors and stay valid for
// the whole process; null hides the cursor.
struct Cursor;
using CursorHandle = const Cursor*;
enum class StandardCursor : int { Arrow = 32512, IBeam = 32513, Wait = 32514, Cross = 32515, Hand = 32649 };
CursorHandle loadStandardCursor(StandardCursor cursor);
// Shows the cursor over every window (a window made later shows it too);
// returns the previous one.
CursorHandle setCursor(CursorHandle cursor);
CursorHandle currentCursor();

// Message boxes. `type` combines one button set, one icon and the default button.
constexpr uint32_t MB_OK = 0x0;
constexpr uint32_t MB_OKCANCEL = 0x1;
constexpr uint32_t MB_ABORTRETRYIGNORE = 0x2;
constexpr uint32_t MB_YESNOCANCEL = 0x3;
constexpr uint32_t MB_YESNO = 0x4;
constexpr uint32_t MB_RETRYCANCEL = 0x5;
constexpr uint32_t MB_ICONERROR = 0x10;
constexpr uint32_t MB_ICONQUESTION = 0x20;
constexpr uint32_t MB_ICONWARNING = 0x30;
constexpr uint32_t MB_ICONINFORMATION = 0x40;
constexpr uint32_t MB_DEFBUTTON1 = 0x000;
constexpr uint32_t MB_DEFBUTTON2 = 0x100;
constexpr uint32_t MB_DEFBUTTON3 = 0x200;
// Answers.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// Shows a modal box over `owner` (may be null) and returns the button chosen.
// With no display (SDL's offscreen or dummy video driver, or no box can be
// shown) it writes "<caption>: <text>" to stderr and answers the default
// button, or the headless answer when one is set. Any thread.
int messageBox(const Window* owner, const char* text, const char* caption, uint32_t type);
// The answer boxes give with no display, whatever their default button; 0
// restores the default buttons. Returns the previous setting.
int setHeadlessMessageBoxAnswer(int answer);

} // namespace platform
