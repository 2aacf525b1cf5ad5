/*
 * Attaches a virtual joystick to SDL, opens it and feeds it values, so that a test can play the
 * part of a physical pad. The opened joystick is the state the methods share: while it is null,
 * after a failed attach or a detach, the setters do nothing. A constructor that succeeds holds one
 * reference on SDL's joystick subsystem, and detach() gives it back. Failures are reported to the
 * running test, not thrown.
 */
#include "tests/support/VirtualPad.h"

#include <SDL.h>

#include <gtest/gtest.h>

namespace testsupport {

namespace {

SDL_JoystickType sdlType(VirtualPadDesc::Type type)
{
    switch (type) {
    case VirtualPadDesc::Type::GameController: return SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    case VirtualPadDesc::Type::Wheel: return SDL_JOYSTICK_TYPE_WHEEL;
    case VirtualPadDesc::Type::Unknown: break;
    }
    return SDL_JOYSTICK_TYPE_UNKNOWN;
}

} // namespace

VirtualPad::VirtualPad(const VirtualPadDesc& desc)
{
    // Without this hint SDL drops joystick input while no window of the program has the focus.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) {
        ADD_FAILURE() << "SDL joysticks: " << SDL_GetError();
        return;
    }
    SDL_VirtualJoystickDesc virtualDesc{};
    virtualDesc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    virtualDesc.type = Uint16(sdlType(desc.type));
    virtualDesc.naxes = Uint16(desc.axes);
    virtualDesc.nbuttons = Uint16(desc.buttons);
    virtualDesc.nhats = Uint16(desc.hats);
    virtualDesc.vendor_id = desc.vendor;
    virtualDesc.product_id = desc.product;
    virtualDesc.name = "virtual test pad";
    // SDL hands this pointer back to onRumble, so the object must keep its address while the pad
    // is attached.
    virtualDesc.userdata = this;
    if (desc.rumble)
        virtualDesc.Rumble = onRumble;
    const int index = SDL_JoystickAttachVirtualEx(&virtualDesc);
    if (index < 0 || !(joystick_ = SDL_JoystickOpen(index))) {
        ADD_FAILURE() << "virtual pad: " << SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
        return;
    }
    // An untouched axis reads 0, the middle of its range, which for a trigger means half pulled;
    // -32768 is released. The right trigger is axis 5, so the pad needs at least 6 axes.
    if (desc.type == VirtualPadDesc::Type::GameController && desc.axes > padAxis::RightTrigger) {
        setAxis(padAxis::LeftTrigger, -32768);
        setAxis(padAxis::RightTrigger, -32768);
    }
}

VirtualPad::~VirtualPad()
{
    detach();
}

void VirtualPad::detach()
{
    if (!joystick_)
        return;
    SDL_Joystick* joystick = static_cast<SDL_Joystick*>(joystick_);
    const SDL_JoystickID instance = SDL_JoystickInstanceID(joystick);
    // SDL detaches by device index, which shifts as devices come and go, so the index is found
    // again from the instance ID.
    for (int index = 0; index < SDL_NumJoysticks(); ++index) {
        if (SDL_JoystickGetDeviceInstanceID(index) == instance) {
            SDL_JoystickDetachVirtual(index);
            break;
        }
    }
    SDL_JoystickClose(joystick);
    joystick_ = nullptr;
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

void VirtualPad::setAxis(int axis, int16_t value)
{
    if (joystick_)
        SDL_JoystickSetVirtualAxis(static_cast<SDL_Joystick*>(joystick_), axis, value);
}

void VirtualPad::setButton(int button, bool down)
{
    if (joystick_)
        SDL_JoystickSetVirtualButton(static_cast<SDL_Joystick*>(joystick_), button, down ? 1 : 0);
}

void VirtualPad::setHat(int hat, uint8_t bits)
{
    if (joystick_)
        SDL_JoystickSetVirtualHat(static_cast<SDL_Joystick*>(joystick_), hat, bits);
}

void VirtualPad::setPlayerIndex(int player)
{
    if (joystick_)
        SDL_JoystickSetPlayerIndex(static_cast<SDL_Joystick*>(joystick_), player);
}

int VirtualPad::onRumble(void* self, uint16_t low, uint16_t high)
{
    static_cast<VirtualPad*>(self)->rumbles_.emplace_back(low, high);
    return 0;
}

} // namespace testsupport
