// The fixed-size block pools behind the memory manager's pool path. One sorted table of
// records at the start of a pool area serves both searches: a request's pool by block
// size and a block's pool by its address (blocks carry no header).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

struct BlockPoolRecord {
    int32_t blockCount = 0;
    uint32_t blockSize = 0;
    int32_t exactSize = 0;   // non-zero: serves only requests of exactly blockSize
    uint8_t* base = nullptr;
    void* freeHead = nullptr; // a free block's first word links to the next
};

// A free block's link word, copied in and out of its bytes: the block held the caller's
// object, whose lifetime has ended, so a store through a cast pointer could be dropped.
inline void* readBlockLink(const void* block)
{
    void* next = nullptr;
    std::memcpy(&next, block, sizeof next);
    return next;
}

inline void writeBlockLink(void* block, void* next)
{
    std::memcpy(block, &next, sizeof next);
}

// The pool set. Records are sorted by block size, ascending; their block ranges follow
// each other in the pool area in the same order.
struct BlockPool {
    int32_t count = 0;
    uint32_t largestBlockSize = 0;
    uint32_t areaSize = 0;
    BlockPoolRecord* records = nullptr; // also the start of the pool area

    // The record for a request of `size`: an exact match, else the neighbour that would
    // serve it (the last record when size exceeds every block size). count must be > 0.
    BlockPoolRecord* findBySize(uint32_t size) const;
    // The record whose blocks hold `pointer`, or null.
    BlockPoolRecord* findByAddress(const void* pointer) const;
    // A block for `size`, or null (no fitting pool or its free list is empty).
    void* allocBlock(uint32_t size);
    // Pushes a block back onto its pool's free list; an address of no pool does nothing.
    void freeBlock(void* pointer);
    // The block size of the pool holding `pointer`; 0 for an address of no pool.
    uint32_t blockSizeOf(const void* pointer) const;
    bool hasBlockSize(uint32_t size) const;
    // Whether `pointer` lies inside the pool area (records included).
    bool inArea(const void* pointer) const;
};
