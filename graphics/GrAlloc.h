// The graphics allocator: blocks aligned to 16 bytes (what vector maths wants), for the
// graphics objects that are allocated through it rather than the standard heap. Counts
// the blocks it hands out and takes back. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

// A block of at least `size` bytes aligned to 16; never null (a size of 0 gives a block
// of its own).
void* grAllocate(size_t size);
// Takes a block of grAllocate back; null is ignored.
void grFree(void* block);

struct GrAllocCounts {
    uint64_t allocated = 0;
    uint64_t freed = 0;
};
// Blocks handed out and taken back since the process began.
GrAllocCounts grAllocCounts();
