// The controller-status popup: it watches the connected pads every GUI update and, while a
// port the game requires is not connected, shows itself over everything with a localized
// message naming the port, and either pauses the application (mode 1) or calls a GUI script
// function as it opens (mode 2). Scripts configure it through the global "gControllerStatus"
// (gui/bindings/ControllerStatusJunction.h).
//
// One instance, gControllerStatus, is built at start-up row 7 and lives for the whole process;
// the game loads its interface and configures it at start-up. Without its interface it is no
// popup of the GUI manager, so it is never updated and stays inactive.
#pragma once

#include "Framework/GuiPopup.h"

#include <cstdint>

class GuiText;

class ControllerStatus : public GuiPopup {
public:
    enum Mode : int {
        kOff = 0,          // never shows
        kPause = 1,        // pauses the application while shown
        kCallFunction = 2, // calls the show function as it opens
    };
    // The required-ports bit that stands for any controller: connected while any port is.
    static constexpr int kAnyController = 20;
    // Messages are cut at this many characters.
    static constexpr int kMaxMessage = 500;
    static constexpr const char* kMessageName = "gtMessage";

    ControllerStatus() = default;

    // Shown now: in mode 1 the application is paused unless it already is (and the popup
    // remembers whether it paused it); in mode 2, unless the application is paused, the show
    // function is called. The interface becomes visible.
    bool show() override;
    // Hidden, both ports -1, and the application resumed when the popup paused it.
    void hide() override;
    // Hides (so a pause of its own ends) and unloads.
    ~ControllerStatus() override;
    // A shown popup hides first. Layer 2 below layer 1; the message is the interface's
    // "gtMessage" when that is a text; the interface starts hidden.
    void load(const char* interfaceName) override;
    // A shown popup hides first; the message text is forgotten.
    void unload() override;
    // Compares the required ports with the connected ones: shows with the highest missing
    // port's message, hides when none is missing; nothing but a hide in mode 0. Allocates
    // nothing (the message is set only when it changes). False: the GUI goes on updating.
    bool update(float dt) override;
    // The popup is always allowed.
    void setAllowed(bool) override {}

    // The message for the missing ports on the message text (none without one).
    virtual void refreshMessage();
    // The ports whose extension is present: every one here.
    virtual uint32_t getExtensionMask(uint32_t connected);

    // The name is kept, not copied (the game passes a constant).
    void setShowFunction(const char* name) { showFunction_ = name; }
    const char* getShowFunction() const { return showFunction_; }
    // Mode 0 hides a shown popup at once.
    void setMode(int mode);
    int getMode() const { return mode_; }
    // More than 1: the messages name the port.
    void setMaxAppControllers(int count) { maxAppControllers_ = count; }
    int getMaxAppControllers() const { return maxAppControllers_; }
    uint32_t getRequiredPortsMask() const { return requiredPorts_; }
    // Bit (port & 31): ports above 31 do not fit the mask.
    void addRequiredPort(int port) { requiredPorts_ |= portBit(port); }
    void subtractRequiredPort(int port) { requiredPorts_ &= ~portBit(port); }
    void clearRequiredPorts() { requiredPorts_ = 0; }

    int getMissingPort() const { return missingPort_; }
    int getMissingExtensionPort() const { return missingExtensionPort_; }
    bool hasPausedApplication() const { return pausedByPopup_; }
    GuiText* getMessageText() const { return message_; }

private:
    static uint32_t portBit(int port) { return 1u << (uint32_t(port) & 31u); }

    int mode_ = kOff;
    int missingPort_ = -1;
    int missingExtensionPort_ = -1;
    bool pausedByPopup_ = false;
    const char* showFunction_ = nullptr;
    int maxAppControllers_ = 8;
    GuiText* message_ = nullptr;
    uint32_t requiredPorts_ = 0;
};

// The one popup; null outside start-up's row 7 and its stop.
extern ControllerStatus* gControllerStatus;

// Row 7 of the start-up: builds the popup with its defaults; the stop deletes it.
void startControllerStatus();
void stopControllerStatus();

