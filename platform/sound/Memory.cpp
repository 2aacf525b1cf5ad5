// The stand-in's memory: every block it takes for project data, waves and stream buffers
// goes through the callbacks it was given, or first fit through a given pool. A small
// header in front of each block keeps its size so the figures stay exact.
#include "platform/sound/SoundLocal.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace sound {

namespace {

// Kept at 16 so that adding it to a 16-aligned block leaves the caller's pointer 16-aligned too.
// It has room for two size_t words: the pool's block size, then the caller's byte count.
constexpr size_t kHeader = 16;

// Laid over the start of a free block only. Once the block is handed out, its first word still
// holds the block size, but the word of next is overwritten with the byte count.
struct PoolBlock {
    size_t size; // whole block, header included
    PoolBlock* next;
};

struct MemoryState {
    std::mutex lock;
    AllocFn alloc = nullptr;
    ReallocFn realloc = nullptr;
    FreeFn free = nullptr;
    uint8_t* pool = nullptr;
    size_t poolLength = 0;
    PoolBlock* freeList = nullptr; // address order
    size_t current = 0;
    size_t maximum = 0;
};

MemoryState& state()
{
    static MemoryState memory;
    return memory;
}

void* poolTake(MemoryState& m, size_t size)
{
    // Every block stays a multiple of 16, which keeps all later headers aligned. A request for 100
    // bytes arrives here as 116 with its header and becomes 128.
    size = (size + 15) & ~size_t(15);
    PoolBlock** link = &m.freeList;
    for (PoolBlock* block = m.freeList; block; link = &block->next, block = block->next) {
        if (block->size < size)
            continue;
        // Split only if the remainder can hold a list node and a header. Where both are 16 bytes,
        // taking 128 from a block of 1024 leaves 896 on the list, while taking 128 from 144 would
        // leave 16, so the whole 144 goes out.
        if (block->size - size >= sizeof(PoolBlock) + kHeader) {
            PoolBlock* rest = reinterpret_cast<PoolBlock*>(reinterpret_cast<uint8_t*>(block) + size);
            rest->size = block->size - size;
            rest->next = block->next;
            *link = rest;
        } else {
            size = block->size;
            *link = block->next;
        }
        *reinterpret_cast<size_t*>(block) = size;
        return block;
    }
    return nullptr;
}

void poolGive(MemoryState& m, void* raw)
{
    PoolBlock* block = static_cast<PoolBlock*>(raw);
    block->size = *static_cast<size_t*>(raw);
    PoolBlock** link = &m.freeList;
    // Find the place by address. The merging below relies on neighbours in the list being the
    // nearest free blocks in memory.
    while (*link && *link < block)
        link = &(*link)->next;
    block->next = *link;
    *link = block;
    // Merge with the following block, then with the preceding one.
    if (block->next && reinterpret_cast<uint8_t*>(block) + block->size == reinterpret_cast<uint8_t*>(block->next)) {
        block->size += block->next->size;
        block->next = block->next->next;
    }
    if (link != &m.freeList) {
        // link points at the next field of the preceding block, so stepping back by that field's
        // offset gives the block itself. The list head is no such field, hence the test before.
        PoolBlock* previous = reinterpret_cast<PoolBlock*>(reinterpret_cast<uint8_t*>(link) - offsetof(PoolBlock, next));
        if (reinterpret_cast<uint8_t*>(previous) + previous->size == reinterpret_cast<uint8_t*>(block)) {
            previous->size += block->size;
            previous->next = block->next;
        }
    }
}

void* rawAlloc(MemoryState& m, size_t size)
{
    if (m.pool)
        return poolTake(m, size);
    // The callbacks take an unsigned size, so a larger request is refused instead of being cut
    // short.
    if (size > UINT32_MAX)
        return nullptr;
    return m.alloc ? m.alloc(unsigned(size)) : std::malloc(size);
}

void rawFree(MemoryState& m, void* raw)
{
    if (m.pool)
        poolGive(m, raw);
    else if (m.free)
        m.free(raw);
    else
        std::free(raw);
}

} // namespace

int memoryInitialize(void* pool, int poolLength, AllocFn alloc, ReallocFn realloc, FreeFn free, unsigned flags)
{
    MemoryState& m = state();
    std::lock_guard<std::mutex> lock(m.lock);
    if (m.current != 0)
        return kErrNotReady; // blocks are still out under the old setting
    if (pool) {
        // The comparison is made in int, so a negative length fails here and never turns into a
        // huge size_t.
        if (poolLength < int(sizeof(PoolBlock) + kHeader) || reinterpret_cast<uintptr_t>(pool) % 16 != 0)
            return kErrInvalidParam;
        m.pool = static_cast<uint8_t*>(pool);
        // Rounded down to whole 16-byte units, so a pool of 1000 bytes is used as 992.
        m.poolLength = size_t(poolLength) & ~size_t(15);
        m.freeList = reinterpret_cast<PoolBlock*>(m.pool);
        m.freeList->size = m.poolLength;
        m.freeList->next = nullptr;
        m.alloc = nullptr;
        m.realloc = nullptr;
        m.free = nullptr;
    } else {
        // All three callbacks are needed when no pool is given, so malloc and free serve only
        // until the first successful call.
        if (!alloc || !realloc || !free)
            return kErrInvalidParam;
        m.pool = nullptr;
        m.poolLength = 0;
        m.freeList = nullptr;
        m.alloc = alloc;
        m.realloc = realloc;
        m.free = free;
    }
    m.maximum = 0;
    return kOk;
}

int memoryGetStats(int* current, int* maximum)
{
    MemoryState& m = state();
    std::lock_guard<std::mutex> lock(m.lock);
    if (current)
        *current = int(m.current);
    if (maximum)
        *maximum = int(m.maximum);
    return kOk;
}

void* memAlloc(size_t size)
{
    MemoryState& m = state();
    std::lock_guard<std::mutex> lock(m.lock);
    // Leaves room for the header and for the pool's rounding up, so neither sum can wrap around.
    if (size > SIZE_MAX - 2 * kHeader)
        return nullptr;
    uint8_t* raw = static_cast<uint8_t*>(rawAlloc(m, size + kHeader));
    if (!raw)
        return nullptr;
    // The pool keeps its own block size in the first word; the byte count sits after it.
    reinterpret_cast<size_t*>(raw)[1] = size;
    // Counts the caller's bytes without header or rounding. memFree subtracts the same stored
    // number.
    m.current += size;
    if (m.current > m.maximum)
        m.maximum = m.current;
    return raw + kHeader;
}

void memFree(void* block)
{
    if (!block)
        return;
    MemoryState& m = state();
    std::lock_guard<std::mutex> lock(m.lock);
    uint8_t* raw = static_cast<uint8_t*>(block) - kHeader;
    m.current -= reinterpret_cast<size_t*>(raw)[1];
    rawFree(m, raw);
}

size_t memUsed()
{
    MemoryState& m = state();
    std::lock_guard<std::mutex> lock(m.lock);
    return m.current;
}

} // namespace sound
