/*
 * Holds the shown and allowed states of a popup and passes the work on its interface to the
 * installed host. load takes an interface from the host and registers the popup, and unload gives
 * both back; update, draw and pickObject reach the host only while an interface is loaded. The two
 * host pointers are plain globals that this code does not own.
 */
#include "Framework/GuiPopup.h"

#include <cstdarg>
#include <cstdio>

namespace {

// Constant initialisation sets these before any constructor runs, so a static popup built early
// reads null.
constinit GuiPopupHost* gHost = nullptr;
constinit GuiFrameworkHost* gFrameworkHost = nullptr;

} // namespace

void setGuiFrameworkHost(GuiFrameworkHost* host)
{
    gFrameworkHost = host;
}

GuiFrameworkHost* guiFrameworkHost()
{
    return gFrameworkHost;
}

void GuiFrameworkText::setTextf(const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    // Longer text is cut to 1023 characters and still ends in a zero.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    setText(text);
}

void setGuiPopupHost(GuiPopupHost* host)
{
    gHost = host;
}

GuiPopupHost* guiPopupHost()
{
    return gHost;
}

// The view is made by the host when the popup first loads: static popups are built
// before any GUI manager exists.
GuiPopup::GuiPopup() = default;

GuiPopup::~GuiPopup()
{
    if (interface_)
        unload();
}

bool GuiPopup::show()
{
    if (shown_ || !allowed_)
        return false;
    // The state changes before the host is told, so a host that reads isShown in the call sees the
    // new value.
    shown_ = true;
    if (gHost)
        gHost->popupsChanged();
    return true;
}

void GuiPopup::hide()
{
    if (!shown_)
        return;
    shown_ = false;
    if (gHost)
        gHost->popupsChanged();
}

bool GuiPopup::handleEvent(int, int id, int, float)
{
    if (gHost)
        gHost->resetIdleTimer();
    return id == gevt_ControlChange;
}

void GuiPopup::load(const char* interfaceName)
{
    // Set directly and not through hide, so popupsChanged is not called here.
    shown_ = false;
    allowed_ = true;
    if (gHost)
        gHost->layoutPopup(*this);
    if (interface_) {
        if (gHost)
            gHost->releaseInterface(interface_);
        interface_ = nullptr;
    }
    if (!gHost || !interfaceName)
        return;
    interface_ = gHost->loadInterface(interfaceName);
    if (interface_)
        gHost->registerPopup(*this);
}

void GuiPopup::unload()
{
    if (interface_ && gHost)
        gHost->releaseInterface(interface_);
    interface_ = nullptr;
    shown_ = false;
    if (gHost)
        gHost->unregisterPopup(*this);
}

void GuiPopup::forgetInterface()
{
    interface_ = nullptr;
    shown_ = false;
    if (gHost)
        gHost->unregisterPopup(*this);
}

bool GuiPopup::update(float dt)
{
    if (interface_ && shown_ && gHost)
        gHost->updateInterface(*interface_, dt);
    return false;
}

void GuiPopup::draw()
{
    if (interface_ && shown_ && gHost)
        gHost->drawPopup(*this);
}

void GuiPopup::setAllowed(bool allowed)
{
    if (shown_ && !allowed)
        hide();
    allowed_ = allowed;
}

GuiObject* GuiPopup::pickObject(float x, float y, uint32_t mask, int* part, Point3* point, bool* passThrough)
{
    // passThrough is written on both paths and must not be null.
    if (!interface_ || !gHost) {
        *passThrough = true;
        return nullptr;
    }
    *passThrough = false;
    return gHost->pickInInterface(*interface_, x, y, mask, part, point);
}
