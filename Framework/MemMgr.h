// The engine memory manager: one allocation interface that routes each request by a
// memory kind to the general heap or to the block pools. It serves the sound library's
// memory. No pool set is configured in the program, so everything goes to the heap;
// configurePools builds one (tests use it to reach the pool path).
#pragma once

#include <cstddef>
#include <cstdint>

struct MemStats {
    int32_t fields[6];
};

class MemMgr {
public:
    // Memory kinds; any other value is a caller error (null, or a release that does nothing).
    static constexpr int kAuto = 0, kHeap = 1, kPool = 2;

    struct PoolSpec {
        uint32_t blockSize;
        int32_t blockCount;
        bool exactSize;
    };

    static void* alloc(size_t size, int kind);
    static void* alignedAlloc(size_t size, size_t alignment, int kind);
    static void* realloc(void* pointer, size_t size, int kind);
    // Null is ignored. A kind-2 release of an address outside every pool does nothing.
    static void free(void* pointer, int kind);
    // Fills all six fields with -1 (no statistics are kept); 0.
    static int getStats(int kind, MemStats& stats);

    // Replaces the pool set by one pool per spec (block sizes ascending, distinct, at least
    // a pointer and a multiple of it); an empty list removes the pools. Blocks still out
    // in the old set must not be used or freed afterwards. False for a bad list or no memory.
    static bool configurePools(const PoolSpec* specs, int count);
};
