/*
 * Watches the connected controllers and keeps a popup open while a required one is missing. Each
 * update compares the required ports with the event manager's pad mask, shows or hides the popup,
 * and rewrites its message from the localized texts. Depending on the mode, showing it also pauses
 * the application or calls a script function, and hiding it ends only a pause that the popup
 * itself began. An interface has to be loaded before there is a message to fill in, and the
 * message pointer is dropped whenever that interface goes.
 */
#include "gui/ControllerStatus.h"

#include "Framework/LocalizationManager.h"
#include "Framework/PEventManager.h"
#include "Framework/PackageApp.h"
#include "gui/GuiInterface.h"
#include "gui/GuiManager.h"
#include "gui/GuiText.h"

#include <cstdio>
#include <cstring>
#include <memory>

ControllerStatus* gControllerStatus = nullptr;

namespace {

std::unique_ptr<ControllerStatus> gOwnedControllerStatus;

// update sets this bit when at least one pad is connected, so the required ports can ask for a
// controller without naming a port.
constexpr uint32_t kAnyControllerBit = 1u << ControllerStatus::kAnyController;

// The application's text for the key, or the fallback.
const char* localized(const char* key, const char* fallback)
{
    const char* text = gLocalizationManager.lookup(key, nullptr, gApp ? gApp->getLanguage() : 0);
    return text ? text : fallback;
}

// A localized text is data, never a printf format: "%%" gives "%", the first "%i" or "%d"
// the number, and everything else is kept as written.
void formatPortMessage(const char* text, int port, char* out, size_t size)
{
    // For port 2, "Port %i of %i, 100%%" becomes "Port 2 of %i, 100%". Text that does not fit is
    // cut off, with one byte kept for the terminator, so size must be at least 1.
    size_t used = 0;
    bool numbered = false;
    const auto put = [&](char c) {
        if (used + 1 < size)
            out[used++] = c;
    };
    for (const char* p = text; *p; ++p) {
        if (p[0] == '%' && p[1] == '%') {
            put('%');
            ++p;
        } else if (p[0] == '%' && (p[1] == 'i' || p[1] == 'd') && !numbered) {
            char number[16];
            std::snprintf(number, sizeof number, "%d", port);
            for (const char* n = number; *n; ++n)
                put(*n);
            numbered = true;
            ++p;
        } else {
            put(*p);
        }
    }
    out[used] = '\0';
}

void copyMessage(const char* text, char* out, size_t size)
{
    // Going through "%s" keeps any percent sign in the text from being read as a format, and cuts
    // text that is too long.
    std::snprintf(out, size, "%s", text);
}

} // namespace

void startControllerStatus()
{
    gOwnedControllerStatus = std::make_unique<ControllerStatus>();
    gControllerStatus = gOwnedControllerStatus.get();
}

void stopControllerStatus()
{
    // The plain pointer is cleared first, so nothing can reach the object through it while the
    // destructor runs.
    gControllerStatus = nullptr;
    gOwnedControllerStatus.reset();
}

ControllerStatus::~ControllerStatus()
{
    // Hiding comes before unloading because it also ends a pause the popup began.
    if (isShown())
        hide();
    message_ = nullptr;
    if (getInterface())
        GuiPopup::unload();
}

bool ControllerStatus::show()
{
    const bool opened = GuiPopup::show();
    if (opened && mode_ == kPause) {
        // A pause that was there before stays when the popup closes.
        pausedByPopup_ = gApp && !gApp->isPaused();
        if (pausedByPopup_)
            gApp->setPaused(true);
    } else if (opened && mode_ == kCallFunction) {
        // The script function is left out while the application is already paused.
        if (!(gApp && gApp->isPaused()) && showFunction_ && gGuiMgr)
            gGuiMgr->vCallScriptV(showFunction_);
    }
    if (interface_)
        interface_->clearFlags(GuiObject::kHidden);
    return opened;
}

void ControllerStatus::hide()
{
    GuiPopup::hide();
    if (interface_)
        interface_->setFlags(GuiObject::kHidden);
    missingPort_ = -1;
    missingExtensionPort_ = -1;
    // Cleared before the pause is lifted, so a second hide cannot lift a pause that someone else
    // set later.
    if (pausedByPopup_) {
        pausedByPopup_ = false;
        if (gApp)
            gApp->setPaused(false);
    }
}

void ControllerStatus::load(const char* interfaceName)
{
    if (isShown())
        hide();
    missingPort_ = -1;
    missingExtensionPort_ = -1;
    pausedByPopup_ = false;
    // The old pointer belongs to the previous interface and must not outlive it if the new one
    // fails to load.
    message_ = nullptr;
    layerMask = 2;
    aboveMask = 1;
    GuiPopup::load(interfaceName);
    if (!interface_)
        return;
    GuiObject* const text = interface_->findObject(kMessageName);
    // The type is checked before the cast; an object of another type leaves no message, and
    // refreshMessage then does nothing.
    message_ = text && text->isType(GuiObject::kText) ? static_cast<GuiText*>(text) : nullptr;
    interface_->setFlags(GuiObject::kHidden);
}

void ControllerStatus::unload()
{
    if (isShown())
        hide();
    GuiPopup::unload();
    message_ = nullptr;
}

void ControllerStatus::setMode(int mode)
{
    // Switching off hides the popup at once. Other modes take effect at the next show, as one
    // already open is not shown again.
    mode_ = mode;
    if (mode_ == kOff && isShown())
        hide();
}

uint32_t ControllerStatus::getExtensionMask(uint32_t)
{
    // With all bits set, no required port counts as lacking its extension.
    return 0xFFFFFFFFu;
}

bool ControllerStatus::update(float dt)
{
    if (mode_ == kOff) {
        if (isShown())
            hide();
        return isShown();
    }
    uint32_t connected = uint32_t(gEventManager->mirror().padMask());
    if (connected != 0)
        connected |= kAnyControllerBit;
    const uint32_t present = getExtensionMask(connected);
    // With ports 0 and 2 required and only 0 connected, bit 2 remains and port 2 is reported.
    const uint32_t missing = requiredPorts_ & ~connected;
    const uint32_t missingExtension = requiredPorts_ & ~present;
    int missingPort = -1;
    int missingExtensionPort = -1;
    // Later bits overwrite earlier ones, so the highest missing port is named. A port without a
    // controller is not also counted as lacking an extension.
    for (int bit = 0; bit < 32; ++bit) {
        const uint32_t mask = 1u << bit;
        if (missing & mask)
            missingPort = bit;
        else if (missingExtension & mask)
            missingExtensionPort = bit;
    }
    if (missingPort == -1 && missingExtensionPort == -1) {
        if (isShown())
            hide();
        return GuiPopup::update(dt);
    }
    if (!isShown())
        show();
    missingPort_ = missingPort;
    missingExtensionPort_ = missingExtensionPort;
    refreshMessage();
    return GuiPopup::update(dt);
}

void ControllerStatus::refreshMessage()
{
    if (!message_)
        return;
    const char* text = "";
    int port = -1;
    // A missing controller takes precedence over a missing extension.
    if (missingPort_ == -1) {
        if (missingExtensionPort_ != -1) {
            text = localized("CS_MissingExtension", "(Is not localized) Controller extension is missing on port %i");
            port = missingExtensionPort_;
        }
    } else if (missingPort_ == kAnyController) {
        text = localized("CS_GenericMissingController", "(Is not localized) Controller is not present");
    } else {
        text = localized("CS_MissingController", "(Is not localized) Controller is missing on port %i");
        port = missingPort_;
    }
    char message[kMaxMessage + 1];
    // Ports count from 0 inside and from 1 on screen, so port 0 is shown as 1.
    if (port >= 0 && maxAppControllers_ > 1)
        formatPortMessage(text, port + 1, message, sizeof message);
    else
        copyMessage(text, message, sizeof message);
    // The same text again would only lay the text out anew.
    if (std::strcmp(message_->getText(), message) != 0)
        message_->setText(message);
}
