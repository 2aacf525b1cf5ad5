#include "parser/PVMFramePool.h"

#include "parser/PVAllocator.h"
#include "parser/PVariable.h"
#include "parser/ParserType.h"

namespace {

PVMFrameChunk* gPooled[PVMFramePool::kMaxPooled];
int gPooledCount = 0;
int gLiveFrames = 0;

static_assert(sizeof(PVMFrameChunk) % kPVariableAlign == 0);

PVMFrameChunk* allocateChunk(uint32_t capacity, uint32_t nativeCapacity)
{
    auto* chunk = static_cast<PVMFrameChunk*>(pvAlloc(sizeof(PVMFrameChunk) + nativeCapacity));
    if (chunk)
        *chunk = PVMFrameChunk{nullptr, nullptr, capacity, 0, nativeCapacity, 0};
    return chunk;
}

PVMFrameChunk* takeStandardChunk()
{
    if (gPooledCount > 0)
        return gPooled[--gPooledCount];
    return allocateChunk(PVMFramePool::kStandardCapacity, PVMFramePool::kStandardNativeRoom);
}

void linkAtEnd(PVMFrameChunkList& chunks, PVMFrameChunk* chunk)
{
    chunk->previous = chunks.last;
    chunk->next = nullptr;
    if (chunks.last)
        chunks.last->next = chunk;
    else
        chunks.first = chunk;
    chunks.last = chunk;
}

void unlinkLast(PVMFrameChunkList& chunks)
{
    PVMFrameChunk* chunk = chunks.last;
    chunks.last = chunk->previous;
    if (chunks.last)
        chunks.last->next = nullptr;
    else
        chunks.first = nullptr;
}

void disposeChunk(PVMFrameChunk* chunk)
{
    if (chunk->isStandard() && gPooledCount < PVMFramePool::kMaxPooled) {
        chunk->next = chunk->previous = nullptr;
        gPooled[gPooledCount++] = chunk;
    } else {
        pvFree(chunk);
    }
}

// Gives a frame's bytes back to the last chunk, which is released once empty.
void giveBack(PVMFrameChunkList& chunks, const PVMFrameLayout& layout)
{
    PVMFrameChunk* chunk = chunks.last;
    chunk->used -= layout.compiledSize;
    chunk->nativeUsed -= layout.nativeSize;
    if (chunk->nativeUsed == 0) {
        unlinkLast(chunks);
        disposeChunk(chunk);
    }
}

void destroyLocals(PVMFrame* frame, uint32_t count)
{
    const PVMFrameLayout& layout = *frame->layout;
    while (count > 0) {
        --count;
        frame->local(layout.locals[count].offset)->~PVariable();
    }
}

} // namespace

bool PVMFrameChunk::isStandard() const
{
    return capacity == PVMFramePool::kStandardCapacity && nativeCapacity == PVMFramePool::kStandardNativeRoom;
}

PVMFrame* PVMFramePool::allocFrame(PVMFrameChunkList& chunks, const PVMFrameLayout& layout, PVMFrame* caller)
{
    const bool standard = layout.compiledSize <= kStandardCapacity && layout.nativeSize <= kStandardNativeRoom;
    PVMFrameChunk* chunk = chunks.last;
    const bool fits = chunk && chunk->isStandard() && standard && chunk->used + layout.compiledSize <= chunk->capacity
                      && chunk->nativeUsed + layout.nativeSize <= chunk->nativeCapacity;
    if (!fits) {
        chunk = standard ? takeStandardChunk() : allocateChunk(layout.compiledSize, layout.nativeSize);
        if (!chunk)
            return nullptr;
        linkAtEnd(chunks, chunk);
    }
    auto* frame = reinterpret_cast<PVMFrame*>(chunk->room() + chunk->nativeUsed);
    chunk->used += layout.compiledSize;
    chunk->nativeUsed += layout.nativeSize;
    *frame = PVMFrame{0, 0, 0, &layout, caller};
    for (uint32_t i = 0; i < layout.localCount; ++i) {
        void* memory = frame->local(layout.locals[i].offset);
        if (layout.locals[i].type->construct(memory) != memory) {
            destroyLocals(frame, i);
            giveBack(chunks, layout);
            return nullptr;
        }
    }
    ++gLiveFrames;
    return frame;
}

void PVMFramePool::freeFrame(PVMFrameChunkList& chunks, PVMFrame* frame)
{
    const PVMFrameLayout& layout = *frame->layout;
    destroyLocals(frame, layout.localCount);
    giveBack(chunks, layout);
    --gLiveFrames;
}

int PVMFramePool::pooled()
{
    return gPooledCount;
}

int PVMFramePool::liveFrames()
{
    return gLiveFrames;
}

void PVMFramePool::freePooled()
{
    while (gPooledCount > 0)
        pvFree(gPooled[--gPooledCount]);
}
