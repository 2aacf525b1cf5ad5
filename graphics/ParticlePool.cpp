/*
 * Hands out particle records from a linked list of fixed-size blocks, each with a bitmap in which
 * a set bit marks a free record. allocate and free keep the bitmap, the block's live count and the
 * pool's total in step. Freeing a record only sets its bit; memory goes back in releaseFreeBlocks
 * or the destructor. Blocks are not moved, so a record's address holds until its block is deleted.
 */
#include "graphics/ParticlePool.h"

#include <bit>
#include <cstdint>
#include <new>

ParticlePool gParticlePool;

ParticlePool::~ParticlePool()
{
    while (first_) {
        Block* next = first_->next;
        delete first_;
        first_ = next;
    }
}

ParticlePool::Block* ParticlePool::createBlock()
{
    Block* block = new (std::nothrow) Block;
    if (!block)
        return nullptr;
    for (uint32_t& word : block->freeBits)
        word = 0xFFFFFFFFu;
    block->liveCount = 0;
    block->next = nullptr;
    return block;
}

bool ParticlePool::isEmpty(const Block& block)
{
    for (const uint32_t word : block.freeBits)
        if (word != 0xFFFFFFFFu)
            return false;
    return true;
}

Particle* ParticlePool::allocate()
{
    Block** link = &first_;
    // link stops at the first block with room, or at the null link ending the list, where a new
    // block is then attached.
    while (*link && (*link)->liveCount >= kBlockRecords)
        link = &(*link)->next;
    if (!*link) {
        Block* block = createBlock();
        if (!block)
            return nullptr;
        *link = block;
        ++blockCount_;
    }
    Block& block = **link;
    for (uint32_t w = 0; w < kMapWords; ++w) {
        const uint32_t word = block.freeBits[w];
        if (word == 0)
            continue;
        // Takes the lowest free record. A word of 0b1100 gives bit 2, and word & (word - 1) leaves
        // 0b1000; in word 1 that is record 34.
        const uint32_t bit = uint32_t(std::countr_zero(word));
        block.freeBits[w] = word & (word - 1);
        ++block.liveCount;
        ++liveCount_;
        return &block.records[w * 32 + bit];
    }
    return nullptr;  // a live count below 4096 always leaves a set bit
}

void ParticlePool::free(Particle* record)
{
    const uintptr_t p = reinterpret_cast<uintptr_t>(record);
    for (Block* block = first_; block; block = block->next) {
        const uintptr_t base = reinterpret_cast<uintptr_t>(block->records);
        // Null lies below every block's records, so it matches none and is ignored, as is an
        // address from elsewhere.
        if (p < base || p >= base + sizeof(block->records))
            continue;
        if ((p - base) % sizeof(Particle) != 0)
            return;
        const uint32_t index = uint32_t((p - base) / sizeof(Particle));
        const uint32_t mask = 1u << (index % 32);
        uint32_t& word = block->freeBits[index / 32];
        // The record is already free; going on would lower both counts a second time.
        if (word & mask)
            return;
        word |= mask;
        --block->liveCount;
        --liveCount_;
        return;
    }
}

void ParticlePool::releaseFreeBlocks()
{
    Block** link = &first_;
    while (*link) {
        Block* block = *link;
        if (isEmpty(*block)) {
            *link = block->next;
            delete block;
            --blockCount_;
        } else {
            // link advances only past a kept block; after a removal it already leads to the
            // following one.
            link = &block->next;
        }
    }
}

bool ParticlePool::allFree() const
{
    for (const Block* block = first_; block; block = block->next)
        if (!isEmpty(*block))
            return false;
    return true;
}
