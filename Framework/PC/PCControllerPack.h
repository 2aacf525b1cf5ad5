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
    // Drops the keyboard and mouse input buffered so far (the window regained the focus).
    void flushBufferedInput();
    // Added to every reported pointer position (the 16:9 window's left margin).
    void setPointerOffset(int x, int y);
    int pointerOffsetX() const { return pointerOffsetX_; }
    int pointerOffsetY() const { return pointerOffsetY_; }
    // -1 none, 1000 skips pad 1, 1001 skips pad 0.
    void setPadFilter(int filter);
    int padFilter() const { return padFilter_; }

    bool isInitialised() const { return initialised_; }
    bool isExclusive() const { return exclusive_; }

private:
    WindowHandle window_ = nullptr;
    bool initialised_ = false;
    bool exclusive_ = false;
    int pointerOffsetX_ = 0;
    int pointerOffsetY_ = 0;
    int padFilter_ = -1;
};

extern PCControllerPack gControllerPack;
