// CRC-32 as save data uses it.
#pragma once

#include <cstddef>
#include <cstdint>

// The reflected CRC-32 of polynomial 0xEDB88320 (the zlib and PNG CRC) of
// length bytes, continuing from previous (0 to start): Crc32(Crc32(0, a), b)
// equals the CRC of a followed by b. A null data pointer gives 0 whatever the
// previous value and length.
uint32_t Crc32(uint32_t previous, const void* data, size_t length);
