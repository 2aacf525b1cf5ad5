// The event handler that gathers controller input while a world plays and writes it, with
// the pause codes, into each step's block. The character system's controller manager
// derives from it and adds the pad records; the game's derives from that.
//
// One instance is reached through gControllerMgr. Main thread only.
#pragma once

#include "Framework/PEvent.h"

#include <cstdint>

class WTrackCam;
struct WorldStepInput;

class ControllerMgr : public PEventHandler {
public:
    static constexpr int32_t kPriority = 2;
    static constexpr int kSkipTrackCode = 19;

    // Priority 2, no port held; becomes gControllerMgr.
    ControllerMgr();
    // 0.
    ~ControllerMgr() override;

    // 1. Control code 19 pressed on port 0, while the application is not paused, skips a
    // skippable camera track. The event always goes on to later handlers (true).
    bool handleEvent(const PEvent& event) override;
    // 2. Clears the five bytes, joins the event manager's handlers, finds the camera's
    // "Track" mode.
    virtual void onStartPlay();
    // 3. Leaves the event manager's handlers.
    virtual void onStopPlay();
    // 4, 5. The pad slots of a subclass.
    virtual void setPorts(bool, int) {}
    virtual void restorePorts(int) {}
    // 6. While the application is paused after the world has stepped, only notes it;
    // otherwise the pause codes that the held ports call for (4 hold, 5 release), else
    // the pending code, go into the block.
    virtual void capture(WorldStepInput* block);

    // Holds or releases one port 0 to 7, or all eight for a negative port.
    void holdPorts(bool hold, int port);
    // Sets or clears one port's bit (0 to 7) of the enabled-port mask, or every bit for a
    // negative port; a port above 7 changes nothing.
    void enablePorts(bool enable, int port);
    // All eight ports are enabled at first.
    uint8_t enabledPorts() const { return enabledPorts_; }
    // The script query "isDelayed".
    bool isDelayed() const { return heldPorts_ != 0; }
    uint8_t heldPorts() const { return heldPorts_; }
    uint8_t previousHeldPorts() const { return previousHeldPorts_; }
    bool suspendedSeen() const { return suspendedSeen_ != 0; }
    // A code and argument that the next capture writes when the block has none.
    void queuePauseCode(uint8_t code, uint8_t argument)
    {
        pendingPauseCode_ = code;
        pendingPauseArgument_ = argument;
    }

protected:
    // The application is paused and the world has stepped since its reset: a capture only
    // notes it.
    static bool isSuspendedStep();

    uint8_t suspendedSeen_ = 0;
    uint8_t pendingPauseCode_ = 0;
    uint8_t pendingPauseArgument_ = 0;
    uint8_t heldPorts_ = 0;
    uint8_t previousHeldPorts_ = 0;
    uint8_t enabledPorts_ = 0xFF;
    WTrackCam* trackMode_ = nullptr;
};

// The controller manager, or null while none exists.
extern ControllerMgr* gControllerMgr;
