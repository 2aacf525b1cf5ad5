// The event manager: polls its sources at the start of every update, posts the update
// and render events, offers each posted event to an optional modifier and delivers it
// to its handlers in priority order until one consumes it.
//
// PEventManager is the interface, PEventManagerWMirror adds the joystick mirror (a
// built-in handler that keeps the latest state of every pad port and pointer) and
// LocalEventManager is the one implementation; the global `gEventManager` points at its
// constant-initialised instance. Posting and dispatching allocate nothing.
#pragma once

#include "Framework/PEvent.h"

#include <cstdint>

class PEventManager : public PEventSink {
public:
    void post(const PEvent& event) override = 0;
    virtual void init() = 0;
    virtual void shutdown() {}
    virtual void addSource(PEventSource* source) = 0;
    virtual void removeSource(PEventSource* source) = 0;
    virtual void addHandler(PEventHandler* handler, bool beforeEqual, int priority) = 0;
    virtual void removeHandler(PEventHandler* handler) = 0;
    virtual void update(float dt) = 0;
    virtual void render() = 0;
    virtual ~PEventManager() = default;
    virtual void setModifier(PEventModifier* modifier) = 0;
};

// The mirrored state of one controller port.
struct JoystickPort {
    float axes[4] = {};         // control codes 0, 2, 1, 3, in this order
    uint8_t buttons[18] = {};   // control codes 9-26 (byte i = code 9 + i)
    float extra[8] = {};        // control codes 27-34
    float triggers[2] = {};     // control codes 7, 8
    uint8_t pointerOutside = 0; // from PointerPosition events
    int32_t pointerX = 0;
    int32_t pointerY = 0;
    float further[3] = {};      // control codes 4, 5, 6

    // The mirrored value of an analog control code (0-8, 27-34); 0 for any other code.
    float analog(int code) const;
    // The mirrored state of a button control code (9-26); false for any other code.
    bool button(int code) const;
};

// Records every pad, pointer and pad-count event; never consumes. Its ignore mask is 1,
// so events of class bit 1 pass it by.
class JoystickMirror : public PEventHandler {
public:
    static constexpr int kPortCount = 4;

    constexpr JoystickMirror() { priority = 0; ignoreMask = 1; }
    bool handleEvent(const PEvent& event) override;

    const JoystickPort& port(int index) const { return ports_[index]; }
    int padCount() const { return padCount_; }
    int padMask() const { return padMask_; }

private:
    JoystickPort ports_[kPortCount];
    int32_t padCount_ = 0;
    int32_t padMask_ = 0;
};

class PEventManagerWMirror : public PEventManager {
public:
    // Adds the mirror as a handler of priority 0, before handlers of equal priority.
    void init() override;

    JoystickMirror& mirror() { return mirror_; }
    const JoystickMirror& mirror() const { return mirror_; }

protected:
    JoystickMirror mirror_;
};

class LocalEventManager : public PEventManagerWMirror {
public:
    static constexpr int kMaxSources = 8;
    static constexpr int kMaxHandlers = 16;

    constexpr LocalEventManager() = default;

    // Offers the event to the modifier, then dispatches.
    void post(const PEvent& event) override;
    // Appends a source. A ninth is refused through the assertion hook.
    void addSource(PEventSource* source) override;
    // The last source takes the removed one's place; an unlisted source is ignored.
    void removeSource(PEventSource* source) override;
    // Places the handler after those of its priority (beforeEqual false) or before them
    // (true). A handler added twice is listed twice; a seventeenth is refused through the
    // assertion hook. Safe to call from inside a dispatch: the new handler misses the
    // event in progress.
    void addHandler(PEventHandler* handler, bool beforeEqual, int priority) override;
    // Removes the first listing, keeping the order; an unlisted handler is ignored.
    void removeHandler(PEventHandler* handler) override;
    // Polls every source in order, then posts the update event {dt}.
    void update(float dt) override;
    // Posts the render event.
    void render() override;
    void setModifier(PEventModifier* modifier) override { modifier_ = modifier; }

    int sourceCount() const { return sourceCount_; }
    PEventSource* source(int index) const { return sources_[index]; }
    int handlerCount() const { return handlerCount_; }
    PEventHandler* handler(int index) const { return handlers_[index]; }

private:
    void dispatch(const PEvent& event);

    PEventModifier* modifier_ = nullptr;
    PEventSource* sources_[kMaxSources] = {};
    int32_t sourceCount_ = 0;
    PEventHandler* handlers_[kMaxHandlers] = {};
    int32_t handlerCount_ = 0;
};

// The one event manager of the process.
extern LocalEventManager* const gEventManager;
