// The controller pack over the platform's keyboard, mouse and pads. One global instance,
// `gControllerPack`, initialised by the application with the main window and polled by
// the event manager.
#pragma once

#include "Framework/ControllerPack.h"

class PCControllerPack : public ControllerPack {
public:
    bool poll(PEventSink& sink) override;
    bool init(WindowHandle window) override;
    virtual ~PCControllerPack();
    // Whether devices found from now on are opened exclusively.
    virtual void setExclusive(bool exclusive);

    bool isInitialised() const { return initialised_; }
    bool isExclusive() const { return exclusive_; }

private:
    WindowHandle window_ = nullptr;
    bool initialised_ = false;
    bool exclusive_ = false;
};

extern PCControllerPack gControllerPack;
