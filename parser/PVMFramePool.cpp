/*
 * Supplies and retires frame chunks when the inline paths of the header cannot go on: allocFrame
 * comes here when the last chunk lacks room, giveBack when it empties. Chunks move between a
 * context's list and one global stack of spares.
 */
#include "parser/PVMFramePool.h"

#include "parser/PVAllocator.h"

namespace {

PVMFrameChunk* gPooled[PVMFramePool::kMaxPooled];
int gPooledCount = 0;

PVMFrameChunk* allocateChunk(uint32_t capacity, uint32_t nativeCapacity)
{
    // The frames' room directly follows the header in one allocation, where room() looks for it.
    void* memory = pvAlloc(sizeof(PVMFrameChunk) + nativeCapacity);
    if (!memory)
        return nullptr;
    return ::new (memory) PVMFrameChunk{nullptr, nullptr, capacity, 0, nativeCapacity, 0};
}

} // namespace

PVMFrameChunk* PVMFramePool::addChunk(PVMFrameChunkList& chunks, const PVMFrameLayout& layout)
{
    // Both sizes must fit: 900 compiled bytes with 2100 native ones exceed the 2016 of room, so
    // that frame gets its own chunk.
    const bool standard = layout.compiledSize <= kStandardCapacity && layout.nativeSize <= kStandardNativeRoom;
    PVMFrameChunk* chunk;
    if (!standard)
        chunk = allocateChunk(layout.compiledSize, layout.nativeSize);
    else if (gPooledCount > 0)
        chunk = gPooled[--gPooledCount];
    else
        chunk = allocateChunk(kStandardCapacity, kStandardNativeRoom);
    if (!chunk)
        return nullptr;
    // A reused chunk's use counts are already zero, so only its links need setting.
    chunk->previous = chunks.last;
    chunk->next = nullptr;
    if (chunks.last)
        chunks.last->next = chunk;
    else
        chunks.first = chunk;
    chunks.last = chunk;
    return chunk;
}

// The list must not be empty, and its last chunk must hold no frame.
void PVMFramePool::dropLastChunk(PVMFrameChunkList& chunks)
{
    PVMFrameChunk* chunk = chunks.last;
    chunks.last = chunk->previous;
    if (chunks.last)
        chunks.last->next = nullptr;
    else
        chunks.first = nullptr;
    if (chunk->isStandard() && gPooledCount < kMaxPooled) {
        chunk->next = chunk->previous = nullptr;
        gPooled[gPooledCount++] = chunk;
    } else {
        pvFree(chunk);
    }
}

int PVMFramePool::pooled()
{
    return gPooledCount;
}

void PVMFramePool::freePooled()
{
    while (gPooledCount > 0)
        pvFree(gPooled[--gPooledCount]);
}
