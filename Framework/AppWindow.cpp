/*
 * Creates the main window from the application's settings and turns its messages into calls on the
 * application. create passes this object as the window's procedure, so messages come to
 * windowProcedure, where the application's filters run before the switch. The window can go in two
 * ways: destroy lets WM_NCDESTROY through, which shuts the application down and ends the pump,
 * while close detaches the procedure first and the application hears nothing.
 */
#include "Framework/AppWindow.h"

#include "Framework/AppDevice.h"
#include "Framework/AppWin32.h"
#include "Framework/PC/PCControllerPack.h"
#include "Framework/PlatformUtils.h"

namespace {

// Window style bits that decide how the window looks.
constexpr uint32_t kStyleVisible = 0x10000000;
constexpr uint32_t kStyleCaption = 0x00C00000;
constexpr uint32_t kStyleThickFrame = 0x00040000;

uint16_t lowWord(intptr_t value)
{
    return uint16_t(uintptr_t(value) & 0xFFFFu);
}

uint16_t highWord(intptr_t value)
{
    return uint16_t((uintptr_t(value) >> 16) & 0xFFFFu);
}

// Only the exact value kUseDefaultPosition becomes the platform's own marker; other positions,
// negative ones too, pass unchanged.
int platformPosition(int position)
{
    return position == kUseDefaultPosition ? platform::kDefaultWindowPosition : position;
}

} // namespace

bool AppWindow::create(int width, int height)
{
    if (window_.isOpen())
        return true;
    // The call also takes the instance lock, so in other run modes the lock is neither tested nor
    // taken here.
    if (app_.runMode == 1 && app_.isAnotherInstanceRunning())
        return false;
    if (!app_.chosenCursor) {
        app_.chosenCursor = platform::loadStandardCursor(platform::StandardCursor::Arrow);
        app_.currentCursor = app_.chosenCursor;
    }
    platform::WindowDesc desc;
    desc.width = width;
    desc.height = height;
    desc.procedure = this;
    // The class is named after the application: other processes find the window by
    // it and the title.
    desc.className = app_.getAppName();
    if (app_.windowed) {
        // Sizes here are client sizes already, and no menu bar takes room from them.
        desc.title = app_.getAppName();
        desc.x = platformPosition(app_.windowX);
        desc.y = platformPosition(app_.windowY);
        desc.visible = (app_.windowStyle & kStyleVisible) != 0;
        desc.resizable = (app_.windowStyle & kStyleThickFrame) != 0;
        // The caption is two bits and both must be set: the default style 0x10CF0000 gives
        // visible, resizable and not borderless, while 0x00800000 alone counts as borderless.
        desc.borderless = (app_.windowStyle & kStyleCaption) != kStyleCaption;
        if (!window_.create(desc))
            return false;
        // The class cursor shows over the new window.
        platform::setCursor(app_.currentCursor);
    } else {
        platform::setCursor(nullptr);
        const AppDevice* device = appDevice();
        desc.fullscreen = true;
        // An existing device decides the display mode; the requested size serves only without one.
        desc.fullscreenWidth = device ? device->fullScreenWidth() : width;
        desc.fullscreenHeight = device ? device->fullScreenHeight() : height;
        desc.borderless = true;
        if (!window_.create(desc)) {
            restoreDisplay();
            return false;
        }
    }
    if (!window_.isOpen())
        return false;
    window_.update();
    return true;
}

void AppWindow::resizeToClient(int width, int height)
{
    window_.setClientSize(width, height);
}

platform::WindowSize AppWindow::getClientSize() const
{
    return window_.clientSize();
}

void AppWindow::restoreDisplay()
{
    if (window_.isOpen() && window_.isFullscreen())
        window_.setFullscreen(false, 0, 0, 0);
}

void AppWindow::destroy()
{
    window_.destroy();
}

void AppWindow::close()
{
    // Must come before the destruction, or WM_NCDESTROY would run shutdown. That branch is then
    // skipped, so handle_ is cleared by hand.
    window_.setProcedure(nullptr);
    window_.destroy();
    handle_ = nullptr;
}

// The filters see every message first; a veto ends it there with the filter's result.
intptr_t AppWindow::windowProcedure(platform::Window& window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    intptr_t result = 0;
    if (!app_.filterWindowMessage(message, wParam, lParam, &result))
        return result;

    // A case that breaks goes on to the default procedure; one that returns keeps the message from
    // it.
    switch (message) {
    case platform::WM_NCCREATE:
        handle_ = &window;
        setMainWindowHandle(&window);
        break;
    case platform::WM_SETFOCUS:
        if (app_.runMode == 1 || app_.runMode == 2)
            gControllerPack.flushBufferedInput();
        break;
    case platform::WM_PAINT:
        // The window's surface belongs to the device's GL context, so no plain
        // rectangle is drawn here: the device's frames cover the window.
        app_.paintWindow();
        window.validate();
        break;
    case platform::WM_CLOSE:
        app_.requestQuit();
        // Default handling would destroy the window at once; here it stays until the quit request
        // is acted on.
        return 0;
    case platform::WM_ERASEBKGND:
        // Non-zero reports the background as erased, so nothing is painted over the device's
        // picture.
        return 1;
    case platform::WM_ACTIVATEAPP:
        // Only run mode 1 follows the activation; the others stay active when another application
        // comes to the front.
        app_.setActive(app_.runMode == 1 ? wParam != 0 : true);
        break;
    case platform::WM_SETCURSOR:
        platform::setCursor(app_.getCurrentCursor());
        return 1;
    case platform::WM_SYSCOMMAND:
        if (wParam == platform::SC_SCREENSAVE)
            return 0;
        break;
    case platform::WM_INITMENUPOPUP:
        // For example, lParam 0x00010003 gives position 3 in the window menu.
        app_.onInitMenuPopup(reinterpret_cast<void*>(wParam), lowWord(lParam), highWord(lParam) != 0);
        break;
    case platform::WM_ENTERMENULOOP:
        app_.inMenuLoop = true;
        menuLoopPaused_ = app_.isPaused();
        app_.setPaused(true);
        // Read before setCursor replaces it, or leaving the menu would bring back the arrow.
        menuLoopCursor_ = app_.getCurrentCursor();
        app_.setCursor(platform::loadStandardCursor(platform::StandardCursor::Arrow));
        break;
    case platform::WM_EXITMENULOOP:
        app_.setCursor(menuLoopCursor_);
        app_.setPaused(menuLoopPaused_);
        app_.inMenuLoop = false;
        break;
    case platform::WM_POWERBROADCAST:
        return kBroadcastQueryDeny;
    case platform::WM_NCDESTROY:
        // Cleared first, so shutdown already sees no window; the quit message follows once
        // shutdown is done.
        handle_ = nullptr;
        app_.shutdown();
        platform::postQuitMessage(0);
        break;
    default:
        break;
    }
    return window.defaultProcedure(message, wParam, lParam);
}
