// The platform-neutral controller pack: the event source that turns keyboard, mouse and
// pads into events. PCControllerPack (Framework/PC) is the implementation; the base
// keeps the published controller map and the axis dead-zone factors.
//
// Pad events carry a port: with raw pad ports (the default) the pad's physical port
// 0-3, otherwise the controller index the published map gives that port (-1 for a port
// the map leaves unmapped). The menu handler's controller map publishes itself here
// through setRemapTable and switches raw ports off when it attaches.
#pragma once

#include "Framework/ControllerMap.h"
#include "Framework/PEvent.h"
#include "Framework/WindowHandle.h"

#include <cstdint>

// The constant description of the pack that getPackInfo points at.
struct ControllerPackInfo {
    int32_t portCount;       // physical pad ports
    int32_t controlCodeCount; // control codes 0..count-1 of PadControl events
};

class ControllerPack : public PEventSource {
public:
    static constexpr int kPortCount = 4;
    static constexpr int kDeadZoneCount = 8;

    ControllerPack();

    bool poll(PEventSink& sink) override = 0;                     // 0
    // Binds the pack to the main window; a second call returns true at once.
    virtual bool init(WindowHandle window) = 0;                    // 1
    virtual bool isReady() { return false; }                      // 2
    virtual void setAxisDeadZones(const float factors[kDeadZoneCount]);  // 3
    virtual void getAxisDeadZones(float factors[kDeadZoneCount]);  // 4
    // Drops the keyboard and mouse input buffered so far (the window regained the focus).
    virtual void flushBufferedInput() {}                           // 5
    virtual void setRawPadPorts(bool raw) { rawPadPorts = raw; }   // 6
    // Publishes a map (a ControllerMap passes as its record): copies the port and player
    // bytes and rebuilds the reverse map; a controller index two ports claim is the first's.
    virtual void setRemapTable(const ControllerMapRecord& map);    // 7
    // Copies the published record out.
    virtual void getRemapTable(ControllerMapRecord& map);          // 8
    // The physical port holding the controller index; -1 for none.
    virtual int getPortOfController(int controller);               // 9
    virtual void reserved10() {}                                   // 10-16: nothing
    virtual void reserved11() {}
    virtual void reserved12() {}
    virtual void reserved13() {}
    virtual void reserved14() {}
    virtual void reserved15() {}
    virtual void reserved16() {}
    virtual const ControllerPackInfo* getPackInfo();               // 17
    virtual void setForceFeedback(int pad, float strength) {}      // 18
    virtual void reserved19() {}                                   // 19, 20: nothing
    virtual void reserved20() {}
    // 0 none, 2 steering wheel.
    virtual int getForceFeedbackKind(int pad) { return 0; }        // 21
    virtual void setCursorVisible(bool visible) {}                 // 22
    virtual void hideCursor() { setCursorVisible(false); }         // 23
    virtual bool isCursorVisible() { return false; }               // 24
    virtual void setMouseCapture(bool capture) {}                  // 25
    virtual void releaseMouseCapture() { setMouseCapture(false); } // 26
    virtual bool isMouseCaptured() { return false; }               // 27
    // The mouse buttons held now: bit 0 left, 1 right, 2 middle, 3 the fourth button.
    virtual int getMouseButtons() { return 0; }                    // 28
    // Added to every reported pointer position (the 16:9 window's left margin).
    virtual void setPointerOffset(int x, int y) {}                 // 29
    // By engine key code.
    virtual bool isKeyDown(int keyCode) { return false; }          // 30
    // kKeyModShift, kKeyModCtrl, kKeyModAlt.
    virtual int getModifierKeys() { return 0; }                    // 31

    bool rawPadPorts = true;
    ControllerMapRecord published;          // identity, no players
    int8_t reverseMap[kPortCount];          // the physical port of each controller index, -1 none
    float deadZoneFactors[kDeadZoneCount];  // 0.35 for the first four axes, 0 for the rest

protected:
    ~ControllerPack() = default;
    // The port a pad event of physical port `pad` carries.
    int eventPortOf(int pad) const;
};
