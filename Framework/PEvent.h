// The event record and the three small interfaces around it: handlers that consume
// events, sources that the event manager polls, and the modifier that may rewrite each
// posted event. Every per-frame step and every input reaches the system as a PEvent.
#pragma once

#include "Framework/VirtualBase.h"

#include <cstdint>
#include <cstring>

enum PEventType : int32_t {
    kEventPadControl = 0,       // {int port, int control code, float or byte value}
    kEventPadCount = 1,         // {byte pad count, byte pad mask}
    kEventUpdate = 3,           // {float dt}
    kEventRender = 4,           // {float 0}
    kEventPointerPosition = 5,  // {int port, byte outside, int x, int y}
    kEventMouseButton = 6,      // {int port, int button, byte down}
    kEventMouseWheel = 7,       // {int port, int notches}
    kEventKeyDown = 8,          // bytes {key code, modifiers, character, port}
    kEventKeyUp = 9,            // as key down
    kEventDeviceReset = 15,     // no payload
};

// Modifier bits of key events.
enum : uint8_t { kKeyModShift = 1, kKeyModCtrl = 2, kKeyModAlt = 4 };

// Engine key code of Enter.
constexpr uint8_t kKeyEnter = 3;

// The event record, copied by value: type, class bits, and four payload words whose
// shape depends on the type. Payload fields are read and written through memcpy so the
// record keeps its byte layout whatever the field type.
struct PEvent {
    int32_t type = 0;
    int32_t classBits = 0;  // a handler whose ignore mask shares a bit is skipped
    uint8_t payload[16] = {};

    int32_t intAt(int word) const { return load<int32_t>(word * 4); }
    float floatAt(int word) const { return load<float>(word * 4); }
    uint8_t byteAt(int offset) const { return payload[offset]; }

    void setInt(int word, int32_t value) { store(word * 4, value); }
    void setFloat(int word, float value) { store(word * 4, value); }
    void setByte(int offset, uint8_t value) { payload[offset] = value; }

    // The records the framework and the controller pack post; all carry class bits 0.
    static PEvent update(float dt);
    static PEvent render();
    static PEvent deviceReset();
    static PEvent padAnalog(int port, int code, float value);
    static PEvent padButton(int port, int code, bool pressed);
    static PEvent padCount(uint8_t count, uint8_t mask);
    static PEvent pointerPosition(int port, bool outside, int x, int y);
    static PEvent mouseButton(int port, int button, bool down);
    static PEvent mouseWheel(int port, int notches);
    static PEvent key(bool down, uint8_t code, uint8_t modifiers, uint8_t character, uint8_t port);

    // Field views of the typed payloads.
    int padPort() const { return intAt(0); }
    int padCode() const { return intAt(1); }
    float padValue() const { return floatAt(2); }
    uint8_t padButtonValue() const { return byteAt(8); }
    float updateDt() const { return floatAt(0); }
    uint8_t keyCode() const { return byteAt(0); }
    uint8_t keyModifiers() const { return byteAt(1); }
    uint8_t keyCharacter() const { return byteAt(2); }
    uint8_t keyPort() const { return byteAt(3); }

private:
    template <class T> T load(int offset) const
    {
        T value;
        std::memcpy(&value, payload + offset, sizeof value);
        return value;
    }
    template <class T> void store(int offset, T value) { std::memcpy(payload + offset, &value, sizeof value); }
};

// An event consumer. Handlers are served in order of priority, lower first; one that
// returns false from handleEvent consumes the event, so no later handler sees it.
class PEventHandler : public VirtualBase {
public:
    PEventHandler() = default;
    explicit PEventHandler(int32_t ignoreMask) : ignoreMask(ignoreMask) {}
    ~PEventHandler() override;
    virtual bool handleEvent(const PEvent& event) = 0;

    int32_t priority = 2;   // set again by the manager's addHandler
    bool pending = false;   // delivery flag of the dispatch in progress; the manager's
    int32_t ignoreMask = 0; // events sharing a class bit with this are not delivered
};

// Where events are posted.
class PEventSink {
public:
    virtual void post(const PEvent& event) = 0;

protected:
    ~PEventSink() = default;
};

// An event producer, polled by the event manager at the start of every update.
// The result is the source's own; the manager ignores it.
class PEventSource {
public:
    virtual bool poll(PEventSink& sink) = 0;

protected:
    ~PEventSource() = default;
};

// Rewrites posted events. *passThrough starts true; clearing it drops the posted event.
// Returns true when `out` holds an event to dispatch first.
class PEventModifier {
public:
    virtual bool modify(const PEvent& in, PEvent& out, bool* passThrough) = 0;

protected:
    ~PEventModifier() = default;
};
