/*
 * Holds the built-in table of pad layouts, the look-up that picks a row by device id, and the
 * arithmetic that reshapes a raw axis value around a dead band. A caller gets an index from
 * findPadProfile and reads the row from kPadProfiles. Nothing here keeps state: the table is
 * constant and both functions depend on their arguments and that table alone.
 */
#include "Framework/PC/PadProfile.h"

#include <cmath>

namespace {

constexpr PadAxisEntry kNone = {kControlNone, 0.0f, 1.0f, 0.0f};
// A plain axis entry: the given code, no offset, unit scale and a dead zone of 1.0.
constexpr PadAxisEntry stick(uint32_t code)
{
    return {code, 0.0f, 1.0f, 1.0f};
}

// The pad whose Z is one axis for both triggers, split into two buttons.
constexpr PadProfile splitTriggerPad(uint32_t device)
{
    // Z is taken by the triggers, so stick codes 2 and 3 move to Rx and Ry, where the default
    // profile has them on Z and Rx.
    return {device, 14,
            {stick(0), stick(1), {kControlSplitTrigger, 0.0f, 1.0f, 1.0f}, stick(2), stick(3), kNone},
            {kNone, kNone},
            {19, 20, 21, 22, 18, 17, 14, 13, 26, 25, 16, 15}};
}

} // namespace

// Row 0 must stay the default, because findPadProfile returns 0 when nothing matches. The low half
// of an id is the vendor: 0x028E045E is vendor 0x045E, product 0x028E. A new row needs
// kPadProfileCount raised with it.
const PadProfile kPadProfiles[kPadProfileCount] = {
    {PadProfile::kDefaultDevice, 14,
     {stick(0), stick(1), stick(2), stick(3), kNone, kNone},
     {kNone, kNone},
     {19, 20, 21, 22, 14, 13, 24, 23, 18, 17, 16, 15, 26, 25}},
    {0x262A05FD, 12,
     {stick(0), stick(1), stick(2), kNone, kNone, stick(3)},
     {kNone, kNone},
     {21, 22, 23, 19, 20, 24, 18, 17, 16, 15, 14, 13}},
    {0x00030E8F, 12,
     {stick(0), stick(1), stick(3), kNone, kNone, stick(2)},
     {kNone, kNone},
     {22, 20, 19, 21, 16, 15, 18, 17, 14, 13, 25, 26}},
    {0x11288631, 12,
     {stick(0), stick(1), stick(3), kNone, kNone, stick(2)},
     {kNone, kNone},
     {22, 20, 19, 21, 16, 15, 18, 17, 14, 13, 25, 26}},
    {0x06676666, 16,
     {stick(0), stick(1), stick(2), stick(3), kNone, kNone},
     {kNone, kNone},
     {22, 20, 19, 21, 16, 15, 18, 17, 14, 25, 26, 13, 9, 12, 10, 11}},
    {0xCA03046D, 10,
     {{0, 0.0f, 1.0f, 0.0f}, {7, -1.0f, -0.5f, 0.1f}, kNone, kNone, kNone, {8, -1.0f, -0.5f, 0.1f}},
     {{7, 0.0f, 1.0f, 0.0f}, kNone},
     {18, 17, 20, 19, 11, 12, 14, 13, 10, 9}},
    {0xC294046D, 12,
     {{0, 0.0f, 1.0f, 0.0f}, {7, 0.0f, -1.0f, 0.1f}, kNone, kNone, kNone, {8, -1.0f, -0.5f, 0.1f}},
     {{7, 0.0f, 1.0f, 0.0f}, kNone},
     {19, 22, 20, 21, 17, 18, 15, 16, 14, 13, 9, 10}},
    {0x01EB045E, 4,
     {{0, 0.0f, 1.0f, 0.0f}, {7, 0.0f, -1.0f, 0.1f}, kNone, kNone, kNone, kNone},
     {kNone, kNone},
     {17, 18, 9, 10}},
    splitTriggerPad(0x028E045E),
    splitTriggerPad(0x0719045E),
    splitTriggerPad(0x02A1045E),
};

int findPadProfile(uint32_t device)
{
    for (int i = 0; i < kPadProfileCount; ++i) {
        if (kPadProfiles[i].device == device)
            return i;
    }
    return 0;
}

float applyDeadZone(float min, float max, float fraction, float v)
{
    // For min -1, max 1 and fraction 0.1, half is 1, centre 0 and band 0.1, so inputs from -0.1 to
    // 0.1 count as centred.
    const float half = (max - min) / 2.0f;
    const float centre = min + half;
    const float band = half * fraction;
    if (v >= centre - band && v <= centre + band)
        return std::fabs(centre) <= 0.001f ? 0.0f : centre;
    if (v > centre + band) {
        // Stretches what lies beyond the band over the full half range, so the output starts at
        // centre without a jump. With the numbers above, 0.55 gives 0.45 / 0.9 = 0.5, and 1.0
        // still gives 1.0.
        const float value = centre + half * (v - (centre + band)) / (half - band);
        return value > max ? max : value;
    }
    const float value = centre - half * std::fabs((v - (centre - band)) / (half - band));
    return value < min ? min : value;
}
