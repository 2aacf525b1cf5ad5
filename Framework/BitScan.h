// Bit scans of 32-bit values (one instruction each).
#pragma once

#include <bit>
#include <cstdint>

// The index of the lowest 1 bit; -1 when value is 0.
inline int lowestSetBit(uint32_t value)
{
    return value == 0 ? -1 : std::countr_zero(value);
}

// The index of the highest 1 bit; -1 when value is 0.
inline int highestSetBit(uint32_t value)
{
    return int(std::bit_width(value)) - 1;
}
