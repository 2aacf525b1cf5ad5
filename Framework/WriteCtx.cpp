/*
 * Splits a write at the buffer's end: with 6 of 16 bytes buffered, 30 more go in as 10, 16 and 4.
 */
#include "Framework/WriteCtx.h"

#include <algorithm>
#include <cstring>

void WriteCtx::write(const void* bytes, uint32_t count)
{
    const auto* in = static_cast<const uint8_t*>(bytes);
    while (count > 0 && !failed_) {
        const uint32_t n = std::min(count, capacity_ - buffered_);
        std::memcpy(buffer_ + buffered_, in, n);
        buffered_ += n;
        in += n;
        count -= n;
        if (buffered_ == capacity_)
            flush();
    }
}
