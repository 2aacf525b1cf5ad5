/*
 * Builds the event records that the framework and its input sources post. Each function fills a
 * fresh record whose payload starts as zeros, so bytes it does not set read as 0. Int and float
 * setters count in words of four bytes while setByte counts in bytes, and the readers in the
 * header and in the handlers rely on these positions.
 */
#include "Framework/PEvent.h"

PEventHandler::~PEventHandler() = default;

PEvent PEvent::update(float dt)
{
    PEvent e;
    e.type = kEventUpdate;
    e.setFloat(0, dt);
    return e;
}

PEvent PEvent::render()
{
    PEvent e;
    e.type = kEventRender;
    e.setFloat(0, 0.0f);
    return e;
}

PEvent PEvent::deviceReset()
{
    PEvent e;
    e.type = kEventDeviceReset;
    return e;
}

PEvent PEvent::padAnalog(int port, int code, float value)
{
    PEvent e;
    e.type = kEventPadControl;
    e.setInt(0, port);
    e.setInt(1, code);
    e.setFloat(2, value);
    return e;
}

PEvent PEvent::padButton(int port, int code, bool pressed)
{
    PEvent e;
    e.type = kEventPadControl;
    e.setInt(0, port);
    e.setInt(1, code);
    // Byte 8 is the start of word 2, where padAnalog puts its float; a reader tells the two apart
    // by the control code.
    e.setByte(8, pressed ? 1 : 0);
    return e;
}

PEvent PEvent::padCount(uint8_t count, uint8_t mask)
{
    PEvent e;
    e.type = kEventPadCount;
    e.setByte(0, count);
    e.setByte(1, mask);
    return e;
}

PEvent PEvent::pointerPosition(int port, bool outside, int x, int y)
{
    PEvent e;
    e.type = kEventPointerPosition;
    e.setInt(0, port);
    // Byte 4 is the start of word 1. The coordinates begin at word 2, byte 8, so the flag has a
    // word to itself.
    e.setByte(4, outside ? 1 : 0);
    e.setInt(2, x);
    e.setInt(3, y);
    return e;
}

PEvent PEvent::mouseButton(int port, int button, bool down)
{
    PEvent e;
    e.type = kEventMouseButton;
    e.setInt(0, port);
    e.setInt(1, button);
    e.setByte(8, down ? 1 : 0);
    return e;
}

PEvent PEvent::mouseWheel(int port, int notches)
{
    PEvent e;
    e.type = kEventMouseWheel;
    e.setInt(0, port);
    e.setInt(1, notches);
    return e;
}

PEvent PEvent::key(bool down, uint8_t code, uint8_t modifiers, uint8_t character, uint8_t port)
{
    PEvent e;
    e.type = down ? kEventKeyDown : kEventKeyUp;
    e.setByte(0, code);
    e.setByte(1, modifiers);
    e.setByte(2, character);
    e.setByte(3, port);
    return e;
}
