// The one pool every emitter's particles live in: a chain of fixed blocks of 4096
// records, each with a free-bit map, so that birth and death take constant time and
// touch the heap only to add a block.
#pragma once

#include "graphics/Particle.h"

#include <cstdint>

class ParticlePool {
public:
    static constexpr uint32_t kBlockRecords = 4096;
    static constexpr uint32_t kMapWords = kBlockRecords / 32;

    ParticlePool() = default;
    ~ParticlePool();
    ParticlePool(const ParticlePool&) = delete;
    ParticlePool& operator=(const ParticlePool&) = delete;

    // A record from the first block in chain order with room (a block is appended when
    // none has): its first non-zero map word, that word's lowest set bit. The record is
    // not cleared. Null when no block can be added; the chain is then as it was.
    Particle* allocate();
    // Returns a record to its block; a pointer that is no record of a block, or a record
    // already free, is ignored.
    void free(Particle* record);
    // Deletes every block with no live record.
    void releaseFreeBlocks();

    uint32_t blockCount() const { return blockCount_; }
    uint32_t liveCount() const { return liveCount_; }
    // Whether every record of every block is free (each map word all ones).
    bool allFree() const;

private:
    struct Block {
        Particle records[kBlockRecords];
        uint32_t freeBits[kMapWords];   // bit set = free; record = word x 32 + bit
        uint32_t liveCount;
        Block* next;
    };

    static Block* createBlock();
    static bool isEmpty(const Block& block);

    Block* first_ = nullptr;
    uint32_t blockCount_ = 0;
    uint32_t liveCount_ = 0;
};

extern ParticlePool gParticlePool;
