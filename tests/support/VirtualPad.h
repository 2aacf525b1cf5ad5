// Pads for tests: SDL's virtual joysticks, attached for the life of the object and driven
// axis by axis, button by button. A game-controller pad of 15 buttons and 6 axes gets
// SDL's automatic mapping, whose button and axis numbers are below.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace testsupport {

struct VirtualPadDesc {
    enum class Type { GameController, Unknown, Wheel };
    Type type = Type::GameController;
    uint16_t vendor = 0;
    uint16_t product = 0;
    int axes = 6;
    int buttons = 15;
    int hats = 0;
    bool rumble = false;  // offers rumble; the strengths asked for are recorded
};

// Button and axis numbers of a game-controller pad.
namespace padButton {
constexpr int A = 0, B = 1, X = 2, Y = 3, Back = 4, Guide = 5, Start = 6, LeftStick = 7, RightStick = 8,
              LeftShoulder = 9, RightShoulder = 10, DpadUp = 11, DpadDown = 12, DpadLeft = 13, DpadRight = 14;
}
namespace padAxis {
constexpr int LeftX = 0, LeftY = 1, RightX = 2, RightY = 3, LeftTrigger = 4, RightTrigger = 5;
}
// Hat bits.
constexpr uint8_t kHatCentred = 0, kHatUp = 1, kHatRight = 2, kHatDown = 4, kHatLeft = 8;

class VirtualPad {
public:
    // Attaches the pad (starting SDL's joysticks for its life); a game controller's
    // triggers start released.
    explicit VirtualPad(const VirtualPadDesc& desc);
    ~VirtualPad();
    VirtualPad(const VirtualPad&) = delete;
    VirtualPad& operator=(const VirtualPad&) = delete;

    bool isAttached() const { return joystick_ != nullptr; }
    void detach();

    // Values are taken by the next update of SDL's joysticks.
    void setAxis(int axis, int16_t value);
    void setButton(int button, bool down);
    void setHat(int hat, uint8_t bits);
    void setPlayerIndex(int player);

    // Every rumble the pad was asked for: {low, high} motor strengths.
    const std::vector<std::pair<uint16_t, uint16_t>>& rumbles() const { return rumbles_; }

private:
    static int onRumble(void* self, uint16_t low, uint16_t high);

    void* joystick_ = nullptr;
    std::vector<std::pair<uint16_t, uint16_t>> rumbles_;
};

} // namespace testsupport
