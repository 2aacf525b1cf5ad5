/*
 * Hands out aligned heap blocks and takes them back, counting both in one shared pair of totals.
 */
#include "graphics/GrAlloc.h"

#include <new>

namespace {
// Passed to both new and delete, which must agree on it.
constexpr std::align_val_t kAlignment{16};
GrAllocCounts gCounts;
}

void* grAllocate(size_t size)
{
    void* const block = ::operator new(size ? size : 1, kAlignment);
    ++gCounts.allocated;
    return block;
}

void grFree(void* block)
{
    if (!block)
        return;
    ::operator delete(block, kAlignment);
    ++gCounts.freed;
}

GrAllocCounts grAllocCounts()
{
    return gCounts;
}
