/*
 * Forwards script heap requests to the current allocator; pvAlloc hands a null result to its
 * caller, while operator new aborts.
 */
#include "parser/PVAllocator.h"

#include <cstdio>
#include <cstdlib>

void* DefPVAllocator::allocate(size_t size)
{
    return std::malloc(size);
}

void DefPVAllocator::free(void* block)
{
    if (block)
        std::free(block);
}

namespace {
constinit DefPVAllocator gDefaultAllocator;
} // namespace

PVAllocator* gPVAllocator = &gDefaultAllocator;

void* pvAlloc(size_t size)
{
    return gPVAllocator->allocate(size);
}

void pvFree(void* block)
{
    gPVAllocator->free(block);
}

void* PVAllocated::operator new(size_t size)
{
    // Zero becomes 1 because malloc(0) may return null, which would abort as exhausted memory.
    void* block = pvAlloc(size ? size : 1);
    if (!block) {
        std::fputs("Script runtime: out of memory\n", stderr);
        std::abort();
    }
    return block;
}
