/*
 * Hands out and takes back fixed-size blocks through one free list per block size. Both bisections
 * rest on the records being in order by size and by address at once. Only the free lists change
 * here, and no lock is taken.
 */
#include "Framework/BlockPool.h"

BlockPoolRecord* BlockPool::findBySize(uint32_t size) const
{
    // With sizes 16, 32 and 64, a request for 20 ends at 32 and one for 100 at 64, which
    // allocBlock then turns down as too small.
    int lo = 0;
    int hi = count - 1;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        const uint32_t blockSize = records[mid].blockSize;
        if (blockSize == size)
            return &records[mid];
        if (blockSize < size)
            lo = mid + 1;
        else
            hi = mid;
    }
    // The first record whose block size is at least size, or the last record.
    return &records[lo];
}

BlockPoolRecord* BlockPool::findByAddress(const void* pointer) const
{
    const uint8_t* p = static_cast<const uint8_t*>(pointer);
    int lo = 0;
    int hi = count - 1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        BlockPoolRecord& record = records[mid];
        const uint8_t* end = record.base + size_t(record.blockCount) * record.blockSize;
        if (p < record.base)
            hi = mid - 1;
        else if (p >= end)
            lo = mid + 1;
        else
            return &record;
    }
    return nullptr;
}

void* BlockPool::allocBlock(uint32_t size)
{
    if (count <= 0)
        return nullptr;
    BlockPoolRecord* record = findBySize(size);
    if (size != record->blockSize && (record->exactSize || size > record->blockSize))
        return nullptr;
    void* block = record->freeHead;
    if (!block)
        return nullptr;
    record->freeHead = readBlockLink(block);
    return block;
}

void BlockPool::freeBlock(void* pointer)
{
    BlockPoolRecord* record = findByAddress(pointer);
    if (!record)
        return;
    // The link is written at the very address given, although findByAddress also accepts one
    // inside a block, so callers must pass the block's start.
    writeBlockLink(pointer, record->freeHead);
    record->freeHead = pointer;
}

uint32_t BlockPool::blockSizeOf(const void* pointer) const
{
    const BlockPoolRecord* record = findByAddress(pointer);
    return record ? record->blockSize : 0;
}

bool BlockPool::hasBlockSize(uint32_t size) const
{
    // findBySize returns a record even when count is 0, so count is tested first.
    return count > 0 && findBySize(size)->blockSize == size;
}

bool BlockPool::inArea(const void* pointer) const
{
    const uint8_t* start = reinterpret_cast<const uint8_t*>(records);
    const uint8_t* p = static_cast<const uint8_t*>(pointer);
    return start && p >= start && p < start + areaSize;
}
