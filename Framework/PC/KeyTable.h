// The engine's key codes by keyboard scan code (extended keys at +0x80), with the
// characters a key gives without and with Shift. Scan codes not listed give key code 0
// and are ignored.
#pragma once

#include <array>
#include <cstdint>

// Engine key codes the controller pack treats specially.
constexpr uint8_t kKeyLeftShift = 22, kKeyRightShift = 23, kKeyLeftAlt = 24, kKeyRightAlt = 25,
                  kKeyLeftCtrl = 26, kKeyRightCtrl = 27;

struct KeyEntry {
    uint32_t code;
    uint8_t plain;
    uint8_t shifted;
    uint8_t spare[2];
};

extern const std::array<KeyEntry, 256> kKeyTable;
