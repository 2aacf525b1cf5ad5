/*
 * Delivers each event to the handlers in priority order and mirrors the controller state for code
 * that would rather ask than listen. An update polls the sources, which post their input through
 * the optional modifier into dispatch, and then posts the update event itself. The handler list is
 * kept sorted on insertion and may change while an event is being delivered. init has to run
 * before the mirror receives anything.
 */
#include "Framework/PEventManager.h"

#include "Framework/AssertionHandler.h"

namespace {

// Initialised at compile time, so the pointer below is usable even from the constructors of other
// static objects.
constinit LocalEventManager gLocalEventManager;

} // namespace

LocalEventManager* const gEventManager = &gLocalEventManager;

// Joystick mirror ------------------------------------------------------------------------

float JoystickPort::analog(int code) const
{
    // The axes are not stored in code order: codes 0, 2, 1, 3 fill slots 0 to 3.
    // JoystickMirror::handleEvent writes with the same mapping, so both must change together.
    switch (code) {
    case 0: return axes[0];
    case 2: return axes[1];
    case 1: return axes[2];
    case 3: return axes[3];
    case 4: case 5: case 6: return further[code - 4];
    case 7: case 8: return triggers[code - 7];
    default: break;
    }
    if (code >= 27 && code <= 34)
        return extra[code - 27];
    return 0.0f;
}

bool JoystickPort::button(int code) const
{
    // Codes 9 to 26 are slots 0 to 17; the range is tested before the table is read.
    return code >= 9 && code <= 26 && buttons[code - 9] != 0;
}

bool JoystickMirror::handleEvent(const PEvent& event)
{
    switch (event.type) {
    case kEventPadControl: {
        const int index = event.padPort();
        const int code = event.padCode();
        // Events outside the table are ignored here, and the default case below relies on it: what
        // is left there is 9 to 34.
        if (index < 0 || index >= kPortCount || code < 0 || code > 34)
            break;
        JoystickPort& p = ports_[index];
        // For a button the payload holds a byte at this place, and the float read here is not
        // used.
        const float value = event.padValue();
        switch (code) {
        case 0: p.axes[0] = value; break;
        case 2: p.axes[1] = value; break;
        case 1: p.axes[2] = value; break;
        case 3: p.axes[3] = value; break;
        case 4: case 5: case 6: p.further[code - 4] = value; break;
        case 7: case 8: p.triggers[code - 7] = value; break;
        default:
            if (code <= 26)
                p.buttons[code - 9] = event.padButtonValue();
            else
                p.extra[code - 27] = value;
            break;
        }
        break;
    }
    case kEventPointerPosition: {
        const int index = event.intAt(0);
        if (index < 0 || index >= kPortCount)
            break;
        JoystickPort& p = ports_[index];
        p.pointerOutside = event.byteAt(4);
        p.pointerX = event.intAt(2);
        p.pointerY = event.intAt(3);
        break;
    }
    case kEventPadCount:
        padCount_ = event.byteAt(0);
        padMask_ = event.byteAt(1);
        break;
    default:
        break;
    }
    // The mirror only observes; returning true lets later handlers have the event.
    return true;
}

// Manager ---------------------------------------------------------------------------------

void PEventManagerWMirror::init()
{
    // Priority 0, ahead of its equals, so handlers of a higher number find the mirror already up
    // to date with the event they receive.
    addHandler(&mirror_, true, 0);
}

void LocalEventManager::post(const PEvent& event)
{
    if (!modifier_) {
        dispatch(event);
        return;
    }
    bool passThrough = true;
    PEvent rewritten;
    // The modifier can replace the event, add one before it, let it through or drop it, depending
    // on its result and on passThrough.
    if (modifier_->modify(event, rewritten, &passThrough))
        dispatch(rewritten);
    if (passThrough)
        dispatch(event);
}

void LocalEventManager::addSource(PEventSource* source)
{
    if (sourceCount_ >= kMaxSources) {
        // The table is fixed; a source past it is refused rather than written past the end.
        gAssertionHandler.report(__LINE__, __FILE__, "LocalEventManager::addSource: too many event sources");
        return;
    }
    sources_[sourceCount_++] = source;
}

void LocalEventManager::removeSource(PEventSource* source)
{
    for (int i = 0; i < sourceCount_; ++i) {
        if (sources_[i] == source) {
            // The last source fills the gap, so removal can change the polling order.
            sources_[i] = sources_[--sourceCount_];
            sources_[sourceCount_] = nullptr;
            return;
        }
    }
}

void LocalEventManager::addHandler(PEventHandler* handler, bool beforeEqual, int priority)
{
    if (handlerCount_ >= kMaxHandlers) {
        gAssertionHandler.report(__LINE__, __FILE__, "LocalEventManager::addHandler: too many event handlers");
        return;
    }
    // Not pending, so a handler added during a dispatch does not receive the event under way.
    handler->priority = priority;
    handler->pending = false;
    // For priority 2 in a list of 1, 2, 2, 3, inserting before equals gives bound 2 and slot 1;
    // inserting after them gives bound 3 and slot 3.
    const int bound = beforeEqual ? priority : priority + 1;
    int at = 0;
    while (at < handlerCount_ && handlers_[at]->priority < bound)
        ++at;
    for (int i = handlerCount_; i > at; --i)
        handlers_[i] = handlers_[i - 1];
    handlers_[at] = handler;
    ++handlerCount_;
}

void LocalEventManager::removeHandler(PEventHandler* handler)
{
    for (int i = 0; i < handlerCount_; ++i) {
        if (handlers_[i] == handler) {
            // Shifts the rest down instead of moving the last one in, since the list has to stay
            // sorted.
            for (int j = i + 1; j < handlerCount_; ++j)
                handlers_[j - 1] = handlers_[j];
            handlers_[--handlerCount_] = nullptr;
            return;
        }
    }
}

void LocalEventManager::update(float dt)
{
    // Input is posted before the update event, so handlers step the frame with this frame's input.
    for (int i = 0; i < sourceCount_; ++i)
        sources_[i]->poll(*this);
    post(PEvent::update(dt));
}

void LocalEventManager::render()
{
    post(PEvent::render());
}

// Handlers may add or remove handlers, themselves included, while they run. The pending
// flags make every handler see the event at most once; when the list changed under the
// walk it starts again from the front and skips those already served.
void LocalEventManager::dispatch(const PEvent& event)
{
    for (int i = 0; i < handlerCount_; ++i)
        handlers_[i]->pending = (handlers_[i]->ignoreMask & event.classBits) == 0;

    int i = 0;
    while (i < handlerCount_) {
        PEventHandler* const handler = handlers_[i];
        if (!handler->pending) {
            ++i;
            continue;
        }
        // Cleared before the call, so a walk that starts again does not serve this handler twice.
        handler->pending = false;
        if (!handler->handleEvent(event))
            return;
        // The handler may be gone by now, so only its address is compared. If B removes itself
        // from A, B, C, slot 1 holds C; the walk restarts, skips A and serves C.
        if (i >= handlerCount_ || handlers_[i] != handler)
            i = 0;
        else
            ++i;
    }
}
