/*
 * Keeps a few standard stack blocks for reuse and counts the stacks in use. acquire takes a block
 * out, and release puts it back or frees it. grow and move replace a block by a copy of another
 * capacity or address; once either succeeds the old pointer must not be used again, while a null
 * return leaves the old block valid.
 */
#include "parser/PVMStackPool.h"

#include "parser/PVAllocator.h"

#include <cstring>

namespace {

PVMStackBlock* gPooled[PVMStackPool::kMaxPooled];
int gPooledCount = 0;
int gLiveCount = 0;

size_t blockBytes(int capacity)
{
    return sizeof(PVMStackBlock) + size_t(capacity) * (sizeof(PVMSlot) + sizeof(int32_t));
}

PVMStackBlock* allocate(int capacity)
{
    auto* block = static_cast<PVMStackBlock*>(pvAlloc(blockBytes(capacity)));
    if (block) {
        block->capacity = capacity;
        block->reserved = 0;
    }
    return block;
}

} // namespace

PVMStackBlock* PVMStackPool::acquire()
{
    PVMStackBlock* block = gPooledCount > 0 ? gPooled[--gPooledCount] : allocate(kStandardSlots);
    if (block)
        ++gLiveCount;
    return block;
}

static PVMStackBlock* copyInto(int capacity, PVMStackBlock* block, int slots, int marks)
{
    if (capacity > PVMStackPool::kMaxSlots)
        return nullptr;
    PVMStackBlock* grown = allocate(capacity);
    if (!grown)
        return nullptr;
    // Slots and marks are copied separately because the marks begin after the full slot capacity,
    // so their offset shifts when the capacity changes.
    if (slots > 0)
        std::memcpy(grown->slots(), block->slots(), sizeof(PVMSlot) * size_t(slots));
    if (marks > 0)
        std::memcpy(grown->marks(), block->marks(), sizeof(int32_t) * size_t(marks));
    return grown;
}

PVMStackBlock* PVMStackPool::grow(PVMStackBlock* block, int slots, int marks)
{
    PVMStackBlock* grown = copyInto(block->capacity + kGrowth, block, slots, marks);
    if (grown) {
        // Offsets the decrement in release, so a growth leaves the live count unchanged.
        ++gLiveCount;
        release(block);
    }
    return grown;
}

PVMStackBlock* PVMStackPool::move(PVMStackBlock* block, int slots, int marks, int extra)
{
    PVMStackBlock* moved = copyInto(block->capacity + extra, block, slots, marks);
    if (moved)
        pvFree(block);
    return moved;
}

void PVMStackPool::release(PVMStackBlock* block)
{
    if (!block)
        return;
    --gLiveCount;
    // Only standard blocks are kept, which lets acquire hand out a pooled one without looking at
    // its capacity.
    if (gPooledCount < kMaxPooled && block->capacity == kStandardSlots)
        gPooled[gPooledCount++] = block;
    else
        pvFree(block);
}

int PVMStackPool::pooled()
{
    return gPooledCount;
}

int PVMStackPool::live()
{
    return gLiveCount;
}

void PVMStackPool::freePooled()
{
    while (gPooledCount > 0)
        pvFree(gPooled[--gPooledCount]);
}
