// Pad profiles: which control code each axis, slider and button of a pad produces, with
// the axis offset, scale and dead zone. Eleven are built in: the default (index 0) and
// ten known devices, matched on vendor | product << 16.
#pragma once

#include <cstdint>

// Control codes of PadControl events that a profile names specially.
constexpr uint32_t kControlNone = 56;          // the axis produces nothing
constexpr uint32_t kControlSplitTrigger = 9;   // on Z: two buttons, 15 (negative) and 16 (positive)
constexpr uint32_t kControlTriggerNegative = 15;
constexpr uint32_t kControlTriggerPositive = 16;
constexpr uint32_t kControlDpadUp = 9, kControlDpadDown = 10, kControlDpadLeft = 11, kControlDpadRight = 12;

struct PadAxisEntry {
    uint32_t code;
    float offset;
    float scale;
    float deadZone;  // sliders: not read
};

// Fifty 32-bit words.
struct PadProfile {
    static constexpr uint32_t kDefaultDevice = 0xFFFFFFFFu;

    uint32_t device;      // vendor | product << 16
    uint32_t buttonCount;
    PadAxisEntry axes[6]; // X, Y, Z, Rx, Ry, Rz
    PadAxisEntry sliders[2];
    uint32_t buttons[16]; // 0 past the button count
};
static_assert(sizeof(PadProfile) == 50 * 4);

constexpr int kPadProfileCount = 11;
extern const PadProfile kPadProfiles[kPadProfileCount];

// The index of the built-in profile for the device id; 0 (the default) when none matches.
int findPadProfile(uint32_t device);

// Maps v into [min, max] with a dead band of `fraction` of the half range around the centre.
float applyDeadZone(float min, float max, float fraction, float v);
