/*
 * Serves allocations from two sources: fixed-size block pools carved out of one area, and the C
 * heap. With kAuto, alloc and alignedAlloc try a pool when the request suits one and fall back to
 * the heap, while realloc and free tell the source by whether the pointer lies in the pool area.
 * An explicit kind must match the block's real source when it is resized or released. gPoolLock
 * guards the free lists, which configurePools builds.
 */
#include "Framework/MemMgr.h"

#include "Framework/BlockPool.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace {

BlockPool gPools;
// The pool path is entered from the sound library's stream thread as well as the main
// thread; the heap path relies on the C library's own locking.
std::mutex gPoolLock;

bool hasPools()
{
    return gPools.count > 0;
}

void* allocFromPool(size_t size)
{
    // The pool takes a 32-bit size; without this test a request of 2^32 + 16 bytes would be cut to
    // 16.
    if (size > UINT32_MAX)
        return nullptr;
    std::lock_guard<std::mutex> lock(gPoolLock);
    return gPools.allocBlock(uint32_t(size));
}

} // namespace

void* MemMgr::alloc(size_t size, int kind)
{
    const bool automatic = kind == kAuto;
    if (automatic)
        kind = hasPools() && size <= gPools.largestBlockSize ? kPool : kHeap;
    if (kind == kPool) {
        void* block = allocFromPool(size);
        // Only an automatic request moves on to the heap; an explicit kPool gets null when the
        // pools have no block for it.
        if (block || !automatic)
            return block;
        kind = kHeap;
    }
    if (kind != kHeap)
        return nullptr;
    return std::malloc(size);
}

void* MemMgr::alignedAlloc(size_t size, size_t alignment, int kind)
{
    const bool automatic = kind == kAuto;
    if (automatic) {
        const bool poolFits = hasPools() && size <= gPools.largestBlockSize && alignment != 0 &&
                              alignment <= UINT32_MAX && gPools.hasBlockSize(uint32_t(alignment)) &&
                              size % alignment == 0;
        kind = poolFits ? kPool : kHeap;
    }
    if (kind == kPool) {
        void* block = allocFromPool(size);
        if (block || !automatic)
            return block;
        kind = kHeap;
    }
    if (kind != kHeap)
        return nullptr;
    // Aligned heap blocks come from posix_memalign, so the ordinary free releases them.
    if (alignment < sizeof(void*))
        alignment = sizeof(void*);
    void* block = nullptr;
    // posix_memalign accepts only powers of two that are multiples of a pointer's size, hence the
    // raised minimum; other alignments fail here and give null. A size of 0 asks for 1 byte, since
    // a request for 0 may yield a null block.
    if (posix_memalign(&block, alignment, size ? size : 1) != 0)
        return nullptr;
    return block;
}

void* MemMgr::realloc(void* pointer, size_t size, int kind)
{
    if (kind == kAuto)
        kind = pointer && gPools.inArea(pointer) ? kPool : kHeap;
    if (kind == kHeap)
        return std::realloc(pointer, size);
    if (kind != kPool)
        return nullptr;

    uint32_t blockSize = 0;
    {
        std::lock_guard<std::mutex> lock(gPoolLock);
        blockSize = pointer ? gPools.blockSizeOf(pointer) : 0;
    }
    if (blockSize == 0)
        return nullptr;   // null or not a pool block: nothing to grow
    if (blockSize >= size)
        return pointer;
    // The lock must be released by now, because alloc may take the same non-recursive mutex. If
    // this fails, the old block stays valid and still belongs to the caller.
    void* moved = alloc(size, kAuto);
    if (!moved)
        return nullptr;
    std::memcpy(moved, pointer, blockSize);
    std::lock_guard<std::mutex> lock(gPoolLock);
    gPools.freeBlock(pointer);
    return moved;
}

void MemMgr::free(void* pointer, int kind)
{
    if (!pointer)
        return;
    if (kind == kAuto)
        kind = gPools.inArea(pointer) ? kPool : kHeap;
    if (kind == kHeap) {
        std::free(pointer);
    } else if (kind == kPool) {
        std::lock_guard<std::mutex> lock(gPoolLock);
        gPools.freeBlock(pointer);
    }
}

int MemMgr::getStats(int kind, MemStats& stats)
{
    for (int32_t& field : stats.fields)
        field = -1;
    return 0;
}

bool MemMgr::configurePools(const PoolSpec* specs, int count)
{
    if (count < 0 || (count > 0 && !specs))
        return false;
    size_t area = size_t(count) * sizeof(BlockPoolRecord);
    for (int i = 0; i < count; ++i) {
        const PoolSpec& spec = specs[i];
        if (spec.blockSize < sizeof(void*) || spec.blockSize % sizeof(void*) != 0 || spec.blockCount < 0 ||
            (i > 0 && spec.blockSize <= specs[i - 1].blockSize))
            return false;
        area += size_t(spec.blockSize) * size_t(spec.blockCount);
        if (area > UINT32_MAX)
            return false;
    }

    void* memory = nullptr;
    if (count > 0) {
        // The new area is obtained before the old pools are dropped, so a failure leaves them in
        // use.
        memory = std::malloc(area);
        if (!memory)
            return false;
    }

    std::lock_guard<std::mutex> lock(gPoolLock);
    // The records sit at the front of the area, so this frees the old pools' blocks along with
    // them; none of those blocks may still be in use.
    std::free(gPools.records);
    gPools = BlockPool{};
    if (count == 0)
        return true;

    BlockPoolRecord* records = static_cast<BlockPoolRecord*>(memory);
    uint8_t* next = static_cast<uint8_t*>(memory) + size_t(count) * sizeof(BlockPoolRecord);
    for (int i = 0; i < count; ++i) {
        BlockPoolRecord* record = new (&records[i]) BlockPoolRecord{};
        record->blockCount = specs[i].blockCount;
        record->blockSize = specs[i].blockSize;
        record->exactSize = specs[i].exactSize ? 1 : 0;
        record->base = next;
        // Thread the free list in address order.
        for (int b = specs[i].blockCount - 1; b >= 0; --b) {
            // Running from the last block to the first leaves block 0 at the head: three blocks
            // end up linked 0, 1, 2.
            void* block = next + size_t(b) * specs[i].blockSize;
            writeBlockLink(block, record->freeHead);
            record->freeHead = block;
        }
        next += size_t(specs[i].blockSize) * size_t(specs[i].blockCount);
    }
    gPools.count = count;
    gPools.largestBlockSize = specs[count - 1].blockSize;
    gPools.areaSize = uint32_t(area);
    gPools.records = records;
    return true;
}
