/*
 * Turns controller input and hold requests into the pause code of a world step's block.
 * onStartPlay resets the per-play state and joins the event manager's handlers, and onStopPlay
 * leaves them. In between, handleEvent acts on the skip control at once, while holdPorts and
 * queuePauseCode only set fields that a later capture reads.
 */
#include "World/ControllerMgr.h"

#include "Framework/PEventManager.h"
#include "Framework/PackageApp.h"
#include "World/CameraMgr.h"
#include "World/WorldBase.h"
#include "World/WorldStepInput.h"

ControllerMgr* gControllerMgr = nullptr;

namespace {

bool applicationPaused()
{
    return gApp && gApp->isPaused();
}

} // namespace

ControllerMgr::ControllerMgr()
{
    priority = kPriority;
    gControllerMgr = this;
}

ControllerMgr::~ControllerMgr()
{
    if (gControllerMgr == this)
        gControllerMgr = nullptr;
}

bool ControllerMgr::handleEvent(const PEvent& event)
{
    // The value word is a float or a button byte: any set bit counts as pressed.
    if (event.type == kEventPadControl && event.padPort() == 0 && event.padCode() == kSkipTrackCode &&
        event.intAt(2) != 0 && !applicationPaused() && trackMode_)
        CameraMgr::skipTrackToEnd(trackMode_);
    return true;
}

void ControllerMgr::onStartPlay()
{
    suspendedSeen_ = 0;
    pendingPauseCode_ = 0;
    pendingPauseArgument_ = 0;
    heldPorts_ = 0;
    previousHeldPorts_ = 0;
    gEventManager->addHandler(this, false, kPriority);
    // The camera manager deletes its modes when play stops, so the pointer is looked up anew at
    // each start.
    trackMode_ = gCameraMgr ? gCameraMgr->findTrackMode() : nullptr;
}

void ControllerMgr::onStopPlay()
{
    gEventManager->removeHandler(this);
}

void ControllerMgr::holdPorts(bool hold, int port)
{
    if (port >= WorldStepInput::kPortCount)
        return;
    // Port 3 gives the mask 0x08, and -1 gives 0xFF for all eight.
    const uint8_t mask = port < 0 ? 0xFF : static_cast<uint8_t>(1u << port);
    heldPorts_ = hold ? static_cast<uint8_t>(heldPorts_ | mask) : static_cast<uint8_t>(heldPorts_ & ~mask);
}

void ControllerMgr::enablePorts(bool enable, int port)
{
    if (port >= WorldStepInput::kPortCount)
        return;
    const uint8_t mask = port < 0 ? 0xFF : static_cast<uint8_t>(1u << port);
    enabledPorts_ = enable ? static_cast<uint8_t>(enabledPorts_ | mask) : static_cast<uint8_t>(enabledPorts_ & ~mask);
}

bool ControllerMgr::isSuspendedStep()
{
    // The counter is 0 right after a reset and idle before one.
    const uint32_t steps = gWorld ? gWorld->getStepCounter() : 0;
    return applicationPaused() && steps != 0 && steps != WorldBase::kStepCounterIdle;
}

void ControllerMgr::capture(WorldStepInput* block)
{
    // 1.
    if (isSuspendedStep()) {
        suspendedSeen_ = 1;
        return;
    }
    // 2.
    suspendedSeen_ = 0;
    if (!block)
        return;
    previousHeldPorts_ = heldPorts_;
    // The held ports are compared with the world's own state, not with the previous capture, so
    // the code is written again on each capture until the world reports the change.
    const bool worldHeld = gWorld && gWorld->isInputHeld();
    if (heldPorts_ && !worldHeld) {
        block->pauseCode = WorldStepInput::kHoldInput;
        block->pauseArgument = 0;
    } else if (!heldPorts_ && worldHeld) {
        block->pauseCode = WorldStepInput::kReleaseInput;
        block->pauseArgument = 0;
    }
    // A queued code waits while the block already carries one, such as a hold written just above.
    // Writing it empties the queue, so it goes out once.
    if (block->pauseCode == WorldStepInput::kPauseNone) {
        block->pauseCode = pendingPauseCode_;
        block->pauseArgument = pendingPauseArgument_;
        pendingPauseCode_ = 0;
        pendingPauseArgument_ = 0;
    }
}
