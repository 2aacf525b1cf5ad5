#include "platform/window/Window.h"

#include <SDL.h>

namespace platform {

namespace {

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

} // namespace

Window::~Window()
{
    destroy();
}

bool Window::create(const WindowDesc& desc)
{
    destroy();
    lastError_.clear();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        lastError_ = SDL_GetError();
        return false;
    }
    videoStarted_ = true;
    setContextAttributes();

    Uint32 flags = SDL_WINDOW_OPENGL;
    flags |= desc.visible ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
    if (desc.fullscreen)
        flags |= SDL_WINDOW_FULLSCREEN;
    SDL_Window* window = SDL_CreateWindow(desc.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                          desc.width, desc.height, flags);
    if (!window) {
        lastError_ = SDL_GetError();
        destroy();
        return false;
    }
    handle_ = window;
    return true;
}

void Window::destroy()
{
    if (handle_) {
        SDL_DestroyWindow(sdl(handle_));
        handle_ = nullptr;
    }
    if (videoStarted_) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        videoStarted_ = false;
    }
}

WindowSize Window::clientSize() const
{
    WindowSize size;
    if (handle_)
        SDL_GetWindowSize(sdl(handle_), &size.width, &size.height);
    return size;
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

void Window::show(bool visible)
{
    if (!handle_)
        return;
    if (visible)
        SDL_ShowWindow(sdl(handle_));
    else
        SDL_HideWindow(sdl(handle_));
}

} // namespace platform
