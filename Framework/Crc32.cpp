/*
 * Computes a CRC-32 a byte at a time from a 256-entry table built at compile time. The caller can
 * feed data in pieces by passing each result back in.
 */
#include "Framework/Crc32.h"

#include <array>

namespace {

constexpr std::array<uint32_t, 256> makeTable()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        // One round for each bit of the index. Entry 128 shifts down to 1 in seven rounds, and the
        // eighth makes it 0xEDB88320.
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

constexpr std::array<uint32_t, 256> kTable = makeTable();

inline uint32_t step(uint32_t crc, uint8_t byte)
{
    return (crc >> 8) ^ kTable[(crc ^ byte) & 0xFF];
}

} // namespace

uint32_t Crc32(uint32_t previous, const void* data, size_t length)
{
    if (!data)
        return 0;
    const auto* p = static_cast<const uint8_t*>(data);
    // Undoes the complement of the previous result, so a chained call resumes the running value; 0
    // starts from all ones.
    uint32_t crc = ~previous;
    // Eight bytes a pass, then the rest one at a time.
    for (; length >= 8; length -= 8, p += 8) {
        crc = step(crc, p[0]);
        crc = step(crc, p[1]);
        crc = step(crc, p[2]);
        crc = step(crc, p[3]);
        crc = step(crc, p[4]);
        crc = step(crc, p[5]);
        crc = step(crc, p[6]);
        crc = step(crc, p[7]);
    }
    for (; length > 0; --length, ++p)
        crc = step(crc, *p);
    return ~crc;
}
