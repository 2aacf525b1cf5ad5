// Counts the program's heap allocations, for benchmarks that show a path allocates
// nothing: the global operator new is replaced by one that counts. Include it in exactly
// one source of a benchmark program (each program here is one source).
#pragma once

#include "bench/BenchCompare.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>
#include <vector>

namespace benchcompare {

inline std::atomic<uint64_t> gAllocations{0};

// Allocations so far, from every thread.
inline uint64_t allocationCount()
{
    return gAllocations.load(std::memory_order_relaxed);
}

// Heap allocations of `runs` runs after a warm-up run.
inline uint64_t allocationsOf(const std::function<bool()>& run, int runs)
{
    run();
    const uint64_t before = allocationCount();
    for (int i = 0; i < runs; ++i)
        run();
    return allocationCount() - before;
}

// Heap allocations of `runs` runs, with no warm-up run; `ok` turns false when a run
// answers false.
inline uint64_t allocationsOf(const std::function<bool()>& run, int runs, bool& ok)
{
    const uint64_t before = allocationCount();
    for (int i = 0; i < runs; ++i)
        ok = run() && ok;
    return allocationCount() - before;
}

// Prints each case's heap allocations in `runs` runs of the project's side (after a
// warm-up run); 1 when any case allocates.
inline int printAllocations(const std::vector<Case>& cases, int runs)
{
    int status = 0;
    for (const Case& c : cases) {
        const uint64_t allocations = allocationsOf(c.ours, runs);
        std::printf("%-30s %llu heap allocations in %d runs\n", c.name.c_str(),
                    static_cast<unsigned long long>(allocations), runs);
        if (allocations)
            status = 1;
    }
    std::printf("\n");
    return status;
}

// True when 20 runs after a warm-up run allocate nothing and each run is right; what
// fails is said on stderr under `name`.
inline bool allocatesNothing(const char* name, const std::function<bool()>& run)
{
    bool ok = run();
    const uint64_t before = allocationCount();
    for (int i = 0; i < 20; ++i)
        ok = run() && ok;
    const uint64_t allocations = allocationCount() - before;
    if (allocations != 0)
        std::fprintf(stderr, "%s: %llu heap allocations in 20 runs\n", name,
                     static_cast<unsigned long long>(allocations));
    if (!ok)
        std::fprintf(stderr, "%s: a run gave a wrong result\n", name);
    return ok && allocations == 0;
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
