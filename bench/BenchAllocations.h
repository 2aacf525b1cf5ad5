// Counts the program's heap allocations, for benchmarks that show a path allocates
// nothing: the global operator new is replaced by one that counts. Include it in exactly
// one source of a benchmark program (each program here is one source).
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace benchcompare {

inline std::atomic<uint64_t> gAllocations{0};

// Allocations so far, from every thread.
inline uint64_t allocationCount()
{
    return gAllocations.load(std::memory_order_relaxed);
}

} // namespace benchcompare

void* operator new(size_t size)
{
    benchcompare::gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* block = std::malloc(size ? size : 1))
        return block;
    throw std::bad_alloc();
}

void operator delete(void* block) noexcept
{
    std::free(block);
}

void operator delete(void* block, size_t) noexcept
{
    std::free(block);
}
