/*
 * Wraps SDL windows in a message model: what SDL and other processes report becomes messages in
 * one ring queue, which the program's loop fetches with getMessage or peekMessage and hands to the
 * window's procedure through dispatchMessage. Calls such as create, show and destroy send their
 * messages directly, before they return, while translated SDL events are posted. The queue also
 * holds the list of open windows, which it walks for channels, close requests and painting. A
 * window joins that list in create and leaves it in forget. The queue has no lock, so these calls
 * belong on one thread.
 */
#include "platform/window/Window.h"

#include "platform/window/WindowLocal.h"
#include "platform/system/System.h"

#include <SDL.h>

#include <array>
#include <cstdio>

namespace platform {

namespace {

constexpr char kWindowDataKey[] = "platform.window";

SDL_Window* sdl(void* handle)
{
    return static_cast<SDL_Window*>(handle);
}

// The attributes of the context platform/gpu will ask for; some back ends
// choose the window's pixel format from them, so they are set before creation.
void setContextAttributes()
{
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    // The device draws into its own framebuffer objects; the window surface
    // only receives the finished picture.
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
}

// Packs the width into the low 16 bits and the height into the next 16: 800 x 600 becomes
// 0x02580320.
intptr_t sizeParam(WindowSize size)
{
    return intptr_t((uint32_t(size.width) & 0xFFFFu) | ((uint32_t(size.height) & 0xFFFFu) << 16));
}

int sdlPosition(int position)
{
    return position == kDefaultWindowPosition ? int(SDL_WINDOWPOS_CENTERED) : position;
}

} // namespace

// The main thread's queue: a fixed ring, so posting never allocates.
class MessageQueue {
public:
    static constexpr int kCapacity = 1024;

    // A full ring refuses the new message and keeps the ones already waiting.
    bool post(const Message& message)
    {
        if (count_ == kCapacity)
            return false;
        items_[index(count_)] = message;
        ++count_;
        return true;
    }

    // Pointer movement reports the same WM_SETCURSOR again and again; one waiting is enough.
    bool postCoalesced(const Message& message)
    {
        // Only the newest message is compared, so a repeat that follows a different message is
        // queued again and the order of messages is kept.
        if (count_ > 0) {
            const Message& last = items_[index(count_ - 1)];
            if (last.window == message.window && last.message == message.message && last.wParam == message.wParam
                && last.lParam == message.lParam)
                return true;
        }
        return post(message);
    }

    bool front(Message& message) const
    {
        if (count_ == 0)
            return false;
        message = items_[head_];
        return true;
    }

    void popFront()
    {
        head_ = index(1);
        --count_;
    }

    void dropWindow(const Window* window)
    {
        // Compacts the ring in place. The write offset never passes the read offset, so no unread
        // message is overwritten: with A, B, A waiting, dropping A moves B to offset 0 and leaves
        // a count of 1.
        int kept = 0;
        for (int i = 0; i < count_; ++i) {
            const Message message = items_[index(i)];
            if (message.window != window)
                items_[index(kept++)] = message;
        }
        count_ = kept;
    }

    void addOpen(Window* window)
    {
        window->nextOpen_ = openWindows_;
        openWindows_ = window;
    }

    void removeOpen(Window* window)
    {
        // Walks the links rather than the windows, so removing the first window is the same step
        // as removing a later one. A window that is not in the list changes nothing.
        for (Window** link = &openWindows_; *link; link = &(*link)->nextOpen_) {
            if (*link == window) {
                *link = window->nextOpen_;
                window->nextOpen_ = nullptr;
                return;
            }
        }
    }

    Window* openWindows() const { return openWindows_; }

    Window* firstInvalid() const
    {
        for (Window* window = openWindows_; window; window = window->nextOpen_) {
            if (window->isInvalid())
                return window;
        }
        return nullptr;
    }

    // Takes what SDL and other processes have for the open windows.
    void collect()
    {
        // Without an open window SDL's video may not be running, and there is no channel to poll.
        if (!openWindows_)
            return;
        SDL_PumpEvents();
        SDL_Event event;
        // Translation only posts messages and updates window state. No procedure runs here, so the
        // list of open windows cannot change while it is walked.
        while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0)
            translate(event);
        for (Window* window = openWindows_; window; window = window->nextOpen_) {
            InstanceMessage posted;
            while (window->channel_.poll(posted))
                post({window, posted.message, uintptr_t(posted.wParam), intptr_t(posted.lParam)});
        }
    }

    // The quit request is kept outside the ring: a full ring cannot refuse it, and peekMessage
    // reports it only after the queued messages.
    bool quitPending = false;
    int quitCode = 0;

private:
    int index(int offset) const { return (head_ + offset) % kCapacity; }

    Window* windowOf(uint32_t windowId) const
    {
        SDL_Window* found = SDL_GetWindowFromID(windowId);
        if (!found)
            return nullptr;
        // The data pointer was stored by create. An SDL window without it, made by other code,
        // gives null and its events are skipped.
        Window* window = static_cast<Window*>(SDL_GetWindowData(found, kWindowDataKey));
        return window && window->isOpen() ? window : nullptr;
    }

    void translate(const SDL_Event& event)
    {
        switch (event.type) {
        case SDL_QUIT:
            // The system asks the program to end (a signal, the session closing).
            for (Window* window = openWindows_; window; window = window->nextOpen_)
                post({window, WM_CLOSE, 0, 0});
            break;
        case SDL_WINDOWEVENT:
            if (Window* window = windowOf(event.window.windowID))
                window->translateWindowEvent(&event.window);
            break;
        case SDL_MOUSEMOTION:
            // The low word holds the hit-test code and the high word the mouse message that caused
            // it. Neither contains the pointer's position, which is what lets repeated movement
            // coalesce.
            if (Window* window = windowOf(event.motion.windowID))
                postCoalesced({window, WM_SETCURSOR, uintptr_t(window), HTCLIENT | intptr_t(WM_MOUSEMOVE) << 16});
            break;
        default:
            break;
        }
    }

    std::array<Message, kCapacity> items_{};
    int head_ = 0;
    int count_ = 0;
    Window* openWindows_ = nullptr;
};

namespace {

MessageQueue& queue()
{
    // Made on first use, so it exists whenever the first window needs it.
    static MessageQueue theQueue;
    return theQueue;
}

} // namespace

// Window -----------------------------------------------------------------------------------

Window::~Window()
{
    destroy();
}

// Opens the window hidden, lets the procedure accept it with WM_NCCREATE and then WM_CREATE, and
// only then shows it. An object that already has a window closes that one first. Each message may
// run code that destroys the window, so success is judged by isOpen at the end.
bool Window::create(const WindowDesc& desc)
{
    destroy();
    lastError_.clear();
    // A close request reaches the window as a message; it does not end SDL.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        lastError_ = SDL_GetError();
        return false;
    }
    // Records that this object holds one reference to SDL's video, which destroy gives back, also
    // when a later step here fails.
    videoStarted_ = true;
    setContextAttributes();

    int width = desc.width;
    int height = desc.height;
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN;
    if (desc.fullscreen) {
        // The display mode is checked before any window exists, so a refused mode
        // sends no message.
        SDL_DisplayMode wanted{};
        wanted.w = desc.fullscreenWidth > 0 ? desc.fullscreenWidth : desc.width;
        wanted.h = desc.fullscreenHeight > 0 ? desc.fullscreenHeight : desc.height;
        SDL_DisplayMode closest{};
        if (!SDL_GetClosestDisplayMode(0, &wanted, &closest)) {
            lastError_ = "no display mode of " + std::to_string(wanted.w) + "x" + std::to_string(wanted.h);
            destroy();
            return false;
        }
        // The window takes the wanted size, not the closest mode's, which served only to show that
        // a fitting mode exists.
        width = wanted.w;
        height = wanted.h;
        flags |= SDL_WINDOW_FULLSCREEN;
    }
    if (desc.resizable)
        flags |= SDL_WINDOW_RESIZABLE;
    if (desc.borderless)
        flags |= SDL_WINDOW_BORDERLESS;

    SDL_Window* window = SDL_CreateWindow(desc.title.c_str(), sdlPosition(desc.x), sdlPosition(desc.y), width,
                                          height, flags);
    if (!window) {
        lastError_ = SDL_GetError();
        destroy();
        return false;
    }
    SDL_SetWindowData(window, kWindowDataKey, this);
    handle_ = window;
    procedure_ = desc.procedure;
    title_ = desc.title;
    className_ = desc.className;
    // Remembered before any event is read, so an SDL size event that repeats the initial size
    // posts no WM_SIZE.
    reportedSize_ = clientSize();
    queue().addOpen(this);
    // A cursor chosen before video started could not be applied then, so it is applied now.
    applyCursor();

    // After a refusal here the window is forgotten first, so destroy finds no handle, sends no
    // WM_DESTROY and only releases video. A refused WM_CREATE below goes through the full destroy
    // with both closing messages.
    if (sendMessage(WM_NCCREATE, 0, 0) == 0) {
        // A window the procedure refused still receives its last message.
        forget();
        sendMessage(WM_NCDESTROY, 0, 0);
        procedure_ = nullptr;
        destroy();
        lastError_ = "the window procedure refused the window";
        return false;
    }
    if (sendMessage(WM_CREATE, 0, 0) == -1) {
        destroy();
        lastError_ = "the window procedure refused the window";
        return false;
    }
    if (!isOpen()) {
        lastError_ = "the window was destroyed while it was created";
        return false;
    }
    // Marks the whole window for painting, so the message loop finds a first WM_PAINT once nothing
    // else waits.
    invalid_ = true;
    openChannel();
    if (desc.visible)
        show(true);
    return isOpen();
}

// The window goes from SDL and the queue before WM_NCDESTROY, so what the
// procedure does then (shutting the application down) sees it closed.
void Window::destroy()
{
    // The flag stops recursion: a procedure that calls destroy while handling WM_DESTROY or
    // WM_NCDESTROY passes both blocks without effect, and the outer call finishes the work.
    if (handle_ && !destroying_) {
        destroying_ = true;
        if (active_)
            setActive(false, true);
        sendMessage(WM_DESTROY, 0, 0);
        forget();
        sendMessage(WM_NCDESTROY, 0, 0);
        procedure_ = nullptr;
        destroying_ = false;
    }
    // Reached without a window too, as after a failed create. SDL counts its video users, so the
    // cursor is forgotten only when the last one has gone, because SDL's cursors end with its
    // video.
    if (!handle_ && !destroying_ && videoStarted_) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        videoStarted_ = false;
        if (!SDL_WasInit(SDL_INIT_VIDEO))
            forgetAppliedCursor();
    }
}

// Closes the SDL window and takes it off the queue's lists.
void Window::forget()
{
    if (!handle_)
        return;
    // The channel closes while the object still counts as open, and the waiting messages go last,
    // so none is left in the queue pointing to a closed window.
    channel_.close();
    SDL_DestroyWindow(sdl(handle_));
    handle_ = nullptr;
    queue().removeOpen(this);
    queue().dropWindow(this);
    visible_ = false;
    minimised_ = false;
    active_ = false;
    invalid_ = false;
}

WindowSize Window::clientSize() const
{
    WindowSize size;
    if (handle_)
        SDL_GetWindowSize(sdl(handle_), &size.width, &size.height);
    return size;
}

void Window::setClientSize(int width, int height)
{
    if (!handle_)
        return;
    SDL_SetWindowSize(sdl(handle_), width, height);
    // Updated before the message is sent, so SDL's own event for the same size is not reported a
    // second time.
    reportedSize_ = clientSize();
    invalid_ = true;
    sendMessage(WM_SIZE, SIZE_RESTORED, sizeParam(reportedSize_));
}

bool Window::setFullscreen(bool fullscreen, int width, int height, int refreshRate)
{
    if (!handle_)
        return false;
    SDL_Window* window = sdl(handle_);
    if (!fullscreen) {
        if (SDL_SetWindowFullscreen(window, 0) != 0) {
            lastError_ = SDL_GetError();
            return false;
        }
        // A width or height of 0 or less leaves the size to SDL when returning from fullscreen.
        if (width > 0 && height > 0)
            SDL_SetWindowSize(window, width, height);
        return true;
    }
    SDL_DisplayMode mode{};
    mode.w = width;
    mode.h = height;
    mode.refresh_rate = refreshRate;
    SDL_DisplayMode closest{};
    const int display = SDL_GetWindowDisplayIndex(window);
    // With no close match the requested mode itself is tried, and SDL decides below.
    if (SDL_GetClosestDisplayMode(display < 0 ? 0 : display, &mode, &closest))
        mode = closest;
    SDL_SetWindowSize(window, width, height);
    if (SDL_SetWindowDisplayMode(window, &mode) != 0 || SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN) != 0) {
        lastError_ = SDL_GetError();
        return false;
    }
    return true;
}

bool Window::isFullscreen() const
{
    return handle_ && (SDL_GetWindowFlags(sdl(handle_)) & SDL_WINDOW_FULLSCREEN) != 0;
}

// Showing activates the window and reports its size.
void Window::show(bool visible)
{
    if (!handle_ || visible == visible_)
        return;
    // Set before SDL is called, so the shown or hidden event that follows matches the state and
    // posts no second WM_SHOWWINDOW.
    visible_ = visible;
    if (visible) {
        SDL_ShowWindow(sdl(handle_));
        sendMessage(WM_SHOWWINDOW, 1, 0);
        // The procedure may have closed the window during the message before, so isOpen is asked
        // again before each further step.
        if (isOpen() && !active_)
            setActive(true, true);
        if (isOpen()) {
            reportedSize_ = clientSize();
            sendMessage(WM_SIZE, SIZE_RESTORED, sizeParam(reportedSize_));
        }
    } else {
        SDL_HideWindow(sdl(handle_));
        sendMessage(WM_SHOWWINDOW, 0, 0);
        if (isOpen() && active_)
            setActive(false, true);
    }
}

WindowPosition Window::position() const
{
    WindowPosition position;
    if (handle_)
        SDL_GetWindowPosition(sdl(handle_), &position.x, &position.y);
    return position;
}

void Window::raise()
{
    if (!handle_)
        return;
    if (SDL_GetWindowFlags(sdl(handle_)) & SDL_WINDOW_MINIMIZED)
        SDL_RestoreWindow(sdl(handle_));
    SDL_RaiseWindow(sdl(handle_));
}

// Icon files are small; a larger file is no icon worth reading.
bool Window::setIconFromFile(const std::string& hostPath)
{
    constexpr long kMaxIconFileSize = 4 << 20;
    if (!handle_)
        return false;
    std::FILE* file = std::fopen(hostPath.c_str(), "rb");
    if (!file)
        return false;
    std::vector<uint8_t> bytes;
    long size = -1;
    if (std::fseek(file, 0, SEEK_END) == 0)
        size = std::ftell(file);
    // A failed seek or tell leaves the size at -1, which ends here like an empty file. A short
    // read clears the bytes, so a partial file is never decoded.
    if (size > 0 && size <= kMaxIconFileSize && std::fseek(file, 0, SEEK_SET) == 0) {
        bytes.resize(size_t(size));
        if (std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size())
            bytes.clear();
    }
    std::fclose(file);
    IconImage image;
    if (bytes.empty() || !decodeIconFile(bytes.data(), bytes.size(), image))
        return false;
    // The surface borrows the pixels of image, which must outlive it. A row is width x 4 bytes,
    // 128 for a 32-pixel icon. SDL copies the icon, so the surface can be freed at once.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(image.rgba.data(), image.width, image.height, 32,
                                                              image.width * 4, SDL_PIXELFORMAT_RGBA32);
    if (!surface)
        return false;
    SDL_SetWindowIcon(sdl(handle_), surface);
    SDL_FreeSurface(surface);
    return true;
}

void Window::setTitle(const std::string& title)
{
    if (!handle_) {
        title_ = title;
        return;
    }
    SDL_SetWindowTitle(sdl(handle_), title.c_str());
    // The channel's name is built from the class name and title, so only a changed title needs the
    // channel opened again.
    if (title == title_)
        return;
    title_ = title;
    openChannel();
}

void Window::update()
{
    // Paints now instead of waiting for the queue to run empty. The flag is not cleared here; that
    // is left to the handling of WM_PAINT, whose default calls validate.
    if (invalid_)
        sendMessage(WM_PAINT, 0, 0);
}

intptr_t Window::sendMessage(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    if (procedure_)
        return procedure_->windowProcedure(*this, message, wParam, lParam);
    return defaultProcedure(message, wParam, lParam);
}

bool Window::postMessage(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    return isOpen() && queue().post({this, message, wParam, lParam});
}

intptr_t Window::defaultProcedure(uint32_t message, uintptr_t wParam, intptr_t)
{
    switch (message) {
    case WM_NCCREATE:
        return 1;
    case WM_CLOSE:
        destroy();
        return 0;
    case WM_SYSCOMMAND:
        if (!handle_)
            return 0;
        // The low four bits are not part of the command and are masked off: 0xF063 counts as
        // 0xF060, SC_CLOSE.
        switch (wParam & 0xFFF0u) {
        case SC_CLOSE:
            // Sent as a message rather than calling destroy, so the procedure can answer WM_CLOSE
            // itself and keep the window open.
            sendMessage(WM_CLOSE, 0, 0);
            break;
        case SC_MINIMIZE:
            SDL_MinimizeWindow(sdl(handle_));
            break;
        case SC_MAXIMIZE:
            SDL_MaximizeWindow(sdl(handle_));
            break;
        case SC_RESTORE:
            SDL_RestoreWindow(sdl(handle_));
            break;
        default:
            break;
        }
        return 0;
    case WM_PAINT:
        validate();
        return 0;
    case WM_ERASEBKGND:
        return 1;
    default:
        return 0;
    }
}

// Direct calls send. Translated SDL events post, because they are read inside peekMessage, where
// the procedure must not run.
void Window::deliver(uint32_t message, uintptr_t wParam, intptr_t lParam, bool send)
{
    if (send)
        sendMessage(message, wParam, lParam);
    else
        queue().post({this, message, wParam, lParam});
}

// The system's order: becoming active, the application first, then the
// window, then the focus; becoming inactive, the window, the application, the focus.
void Window::setActive(bool active, bool send)
{
    // Changed before the messages go out, so a procedure that asks sees the new state, and a focus
    // event for the same state is ignored.
    active_ = active;
    if (active) {
        deliver(WM_ACTIVATEAPP, 1, 0, send);
        deliver(WM_ACTIVATE, WA_ACTIVE, 0, send);
        deliver(WM_SETFOCUS, 0, 0, send);
    } else {
        deliver(WM_ACTIVATE, WA_INACTIVE, 0, send);
        deliver(WM_ACTIVATEAPP, 0, 0, send);
        deliver(WM_KILLFOCUS, 0, 0, send);
    }
}

void Window::translateWindowEvent(const void* data)
{
    const SDL_WindowEvent& event = *static_cast<const SDL_WindowEvent*>(data);
    switch (event.event) {
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_HIDDEN: {
        const bool shown = event.event == SDL_WINDOWEVENT_SHOWN;
        if (shown != visible_) {
            visible_ = shown;
            deliver(WM_SHOWWINDOW, shown ? 1 : 0, 0, false);
        }
        break;
    }
    case SDL_WINDOWEVENT_EXPOSED:
        invalid_ = true;
        break;
    case SDL_WINDOWEVENT_SIZE_CHANGED: {
        const WindowSize size = clientSize();
        // While minimised, size changes are not reported; the size is read again when the window
        // is restored or maximised.
        if (!minimised_ && (size.width != reportedSize_.width || size.height != reportedSize_.height)) {
            reportedSize_ = size;
            invalid_ = true;
            const bool maximised = (SDL_GetWindowFlags(sdl(handle_)) & SDL_WINDOW_MAXIMIZED) != 0;
            deliver(WM_SIZE, maximised ? SIZE_MAXIMIZED : SIZE_RESTORED, sizeParam(size), false);
        }
        break;
    }
    case SDL_WINDOWEVENT_MINIMIZED:
        // reportedSize_ keeps its value, since the message carries a size of 0.
        if (!minimised_) {
            minimised_ = true;
            deliver(WM_SIZE, SIZE_MINIMIZED, 0, false);
        }
        break;
    case SDL_WINDOWEVENT_MAXIMIZED:
    case SDL_WINDOWEVENT_RESTORED:
        minimised_ = false;
        reportedSize_ = clientSize();
        invalid_ = true;
        deliver(WM_SIZE, event.event == SDL_WINDOWEVENT_MAXIMIZED ? SIZE_MAXIMIZED : SIZE_RESTORED,
                sizeParam(reportedSize_), false);
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        if (!active_)
            setActive(true, false);
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        if (active_)
            setActive(false, false);
        break;
    case SDL_WINDOWEVENT_ENTER:
        queue().postCoalesced({this, WM_SETCURSOR, uintptr_t(this), HTCLIENT | intptr_t(WM_MOUSEMOVE) << 16});
        break;
    case SDL_WINDOWEVENT_CLOSE:
        // The close box: a system command whose default processing sends WM_CLOSE.
        deliver(WM_SYSCOMMAND, SC_CLOSE, 0, false);
        break;
    default:
        break;
    }
}

// Messages already sent to the old name are kept.
void Window::openChannel()
{
    // Empties the old channel into the queue before closing it, then opens one under the current
    // title. A window without a class name gets no channel.
    InstanceMessage posted;
    while (channel_.poll(posted))
        queue().post({this, posted.message, uintptr_t(posted.wParam), intptr_t(posted.lParam)});
    channel_.close();
    if (handle_ && !className_.empty())
        channel_.open(windowChannelName(className_, title_));
}

// Queue ------------------------------------------------------------------------------------

bool peekMessage(Message& message, bool remove)
{
    // Looks in a fixed order: queued messages, then a pending quit, then a window that needs
    // painting. Painting therefore waits until everything else is handled.
    MessageQueue& q = queue();
    q.collect();
    if (q.front(message)) {
        if (remove)
            q.popFront();
        return true;
    }
    if (q.quitPending) {
        message = {nullptr, WM_QUIT, uintptr_t(q.quitCode), 0};
        if (remove)
            q.quitPending = false;
        return true;
    }
    if (Window* window = q.firstInvalid()) {
        // This message is made up on the spot and never stored, so remove has no effect on it: it
        // returns on each call until the window is validated.
        message = {window, WM_PAINT, 0, 0};
        return true;
    }
    return false;
}

int getMessage(Message& message)
{
    while (!peekMessage(message, true)) {
        // SDL's wait leaves the event in its queue for collect to take. The 10 ms limit is there
        // because a message from another process does not wake SDL and has to be polled for.
        if (queue().openWindows())
            SDL_WaitEventTimeout(nullptr, 10);
        else
            sleepMs(10);
    }
    return message.message == WM_QUIT ? 0 : 1;
}

intptr_t dispatchMessage(const Message& message)
{
    // WM_QUIT has no window, and a window may have closed after its message was fetched; both give
    // 0. The Window object itself must still exist.
    if (!message.window || !message.window->isOpen())
        return 0;
    return message.window->sendMessage(message.message, message.wParam, message.lParam);
}

void postQuitMessage(int exitCode)
{
    // A second call before the quit is fetched replaces the exit code; only one WM_QUIT is
    // reported.
    queue().quitPending = true;
    queue().quitCode = exitCode;
}

} // namespace platform
