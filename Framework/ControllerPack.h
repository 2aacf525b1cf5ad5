// The platform-neutral controller pack: the event source that turns keyboard, mouse and
// pads into events. PCControllerPack (Framework/PC) is the implementation.
#pragma once

#include "Framework/PEvent.h"
#include "Framework/WindowHandle.h"

class ControllerPack : public PEventSource {
public:
    bool poll(PEventSink& sink) override = 0;
    // Binds the pack to the main window; a second call returns true at once.
    virtual bool init(WindowHandle window) = 0;

protected:
    ~ControllerPack() = default;
};
