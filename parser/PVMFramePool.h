// Call frames of the interpreter: carved one after the other from the frame chunks of a
// context, and the one global pool that keeps a few standard chunks. Main thread only.
//
// Which frames share a chunk follows the compiled frame sizes that the module states: a
// standard chunk holds 1008 compiled bytes (a 1024-byte chunk less its 16-byte header),
// and a frame of more than 1008 compiled bytes gets a chunk of its own, freed rather than
// pooled when it empties. Natively a standard chunk has room for twice its compiled
// capacity, the most that a frame grows when its 32-bit words become 64-bit (the frame
// header and every value type of the language grow by at most that); a frame that would
// grow more gets a chunk of its own too.
#pragma once

#include "parser/PFloat.h"
#include "parser/PInt.h"
#include "parser/PVMCode.h"
#include "parser/PVariable.h"
#include "parser/ParserType.h"

#include <cstdint>
#include <new>

// The header of every frame; the locals follow at the offsets of the layout.
struct PVMFrame {
    enum Flags : uint16_t {
        // Native code started a nested run above this frame; a return into it ends the run.
        kReentered = 0x1,
        // The call block that entered the frame has no result slot (the slot below it is
        // a word, or there is none): a returned or yielded value goes nowhere.
        kNoResult = 0x100,
    };

    // Most arguments a call block may hand to a frame.
    static constexpr int kMaxArguments = 0xFFFF;

    int32_t countSlot;  // stack index of the count slot of the call block that entered it
    uint16_t flags;
    uint16_t count;     // the argument count of that block
    const PVMFrameLayout* layout;
    PVMFrame* caller;  // the frame below; null for a frame started on an idle context

    int returnSlot() const { return countSlot - count - 1; }
    int resultSlot() const { return countSlot - count - 2; }
    PVariable* local(uint32_t offset) { return reinterpret_cast<PVariable*>(reinterpret_cast<char*>(this) + offset); }
};
static_assert(sizeof(PVMFrame) == kPVMFrameHeaderSize);

struct PVMFrameChunk {
    PVMFrameChunk* next;
    PVMFrameChunk* previous;
    uint32_t capacity;        // compiled bytes: 1008 for a standard chunk, else the frame's size
    uint32_t used;            // compiled bytes of the frames in it
    uint32_t nativeCapacity;  // native bytes of room
    uint32_t nativeUsed;

    bool isStandard() const;
    char* room() { return reinterpret_cast<char*>(this + 1); }
};
static_assert(sizeof(PVMFrameChunk) % kPVariableAlign == 0);

class PVMFramePool {
public:
    static constexpr uint32_t kChunkBytes = 1024;
    static constexpr uint32_t kChunkHeaderBytes = 16;
    static constexpr uint32_t kStandardCapacity = kChunkBytes - kChunkHeaderBytes;
    static constexpr uint32_t kStandardNativeRoom = 2 * kStandardCapacity;
    static constexpr int kMaxPooled = 8;

    // Carves a frame for the layout from the list's last chunk, or from a pooled or new
    // chunk linked at the end when the last one lacks the room; writes its header (the
    // layout, the caller, the count slot, count and flags given), constructs every local
    // by its type and counts a live frame. Null, with nothing changed, when the heap fails
    // or a type's construct does not build its local in place.
    static PVMFrame* allocFrame(PVMFrameChunkList& chunks, const PVMFrameLayout& layout, PVMFrame* caller,
                                int32_t countSlot, uint16_t count, uint16_t flags);
    // Destroys the locals (without freeing), gives the bytes back to the last chunk and,
    // when that chunk becomes empty, unlinks it and pools it (standard chunks, up to
    // kMaxPooled) or frees it. Frames are freed in the reverse order of allocation.
    static void freeFrame(PVMFrameChunkList& chunks, PVMFrame* frame);

    static int pooled();
    static int liveFrames() { return liveFrames_; }
    // Frees the pooled chunks.
    static void freePooled();

private:
    // The slow halves: a chunk linked at the end for a frame of the layout (null when the
    // heap fails), and the end of a chunk that has become empty.
    static PVMFrameChunk* addChunk(PVMFrameChunkList& chunks, const PVMFrameLayout& layout);
    static void dropLastChunk(PVMFrameChunkList& chunks);
    static bool buildLocals(PVMFrame* frame, const PVMFrameLayout& layout);
    static bool buildMixedLocals(PVMFrame* frame, const PVMFrameLayout& layout);
    template <class V>
    static void buildRun(PVMFrame* frame, uint32_t count);
    static void destroyLocals(PVMFrame* frame, uint32_t count);
    static void giveBack(PVMFrameChunkList& chunks, const PVMFrameLayout& layout)
    {
        PVMFrameChunk* chunk = chunks.last;
        chunk->used -= layout.compiledSize;
        chunk->nativeUsed -= layout.nativeSize;
        if (chunk->nativeUsed == 0)
            dropLastChunk(chunks);
    }

    static inline int liveFrames_ = 0;
};

inline bool PVMFrameChunk::isStandard() const
{
    return capacity == PVMFramePool::kStandardCapacity && nativeCapacity == PVMFramePool::kStandardNativeRoom;
}

// Frame entry and exit are the interpreter's hot path, and ints and floats its most common
// locals: those are built here without a call, and not destroyed at all, since they own
// nothing and their destructor does nothing (their storage is simply given back).
// `count` Vs one after the other from the frame header (kAllInts, kAllFloats): up to six
// as one straight run of stores, more two a turn (the loop's own work is as much as a
// number's). A number's constructor sets all it has (its table and its value), so the run
// skips the clearing that pvConstruct gives types that rely on zeroed memory.
template <class V, int kCount>
[[gnu::always_inline]] inline void buildNumbers(char* memory)
{
    for (int i = 0; i < kCount; ++i)
        ::new (memory + i * sizeof(V)) V();
}

template <class V>
inline void PVMFramePool::buildRun(PVMFrame* frame, uint32_t count)
{
    char* memory = reinterpret_cast<char*>(frame) + kPVMFrameHeaderSize;
    switch (count) {
    case 1: return buildNumbers<V, 1>(memory);
    case 2: return buildNumbers<V, 2>(memory);
    case 3: return buildNumbers<V, 3>(memory);
    case 4: return buildNumbers<V, 4>(memory);
    case 5: return buildNumbers<V, 5>(memory);
    case 6: return buildNumbers<V, 6>(memory);
    default: break;
    }
    char* const end = memory + count * sizeof(V);
    if (count & 1) {
        ::new (memory) V();
        memory += sizeof(V);
    }
    for (; memory != end; memory += 2 * sizeof(V)) {
        ::new (memory) V();
        ::new (memory + sizeof(V)) V();
    }
}

[[gnu::always_inline]] inline bool PVMFramePool::buildLocals(PVMFrame* frame, const PVMFrameLayout& layout)
{
    // The runs are built in the interpreter's own code: a call would cost as much as they do.
    if (layout.flags & PVMFrameLayout::kAllInts) [[likely]] {
        buildRun<PInt>(frame, layout.localCount);
        return true;
    }
    if (layout.flags & PVMFrameLayout::kAllFloats) {
        buildRun<PFloat>(frame, layout.localCount);
        return true;
    }
    return buildMixedLocals(frame, layout);
}

inline bool PVMFramePool::buildMixedLocals(PVMFrame* frame, const PVMFrameLayout& layout)
{
    const PVMLocal* locals = layout.locals;
    if (layout.flags & PVMFrameLayout::kNumbersOnly) {
        // The end is taken first: to the compiler the locals' stores might change the layout.
        const PVMLocal* const end = locals + layout.localCount;
        for (const PVMLocal* local = locals; local != end; ++local) {
            void* memory = frame->local(local->offset);
            if (local->type == &gTypePInt)
                pvConstruct<PInt>(memory);
            else
                pvConstruct<PFloat>(memory);
        }
        return true;
    }
    for (uint32_t i = 0; i < layout.localCount; ++i) {
        void* memory = frame->local(locals[i].offset);
        if (locals[i].type->construct(memory) != memory) {
            destroyLocals(frame, i);
            return false;
        }
    }
    return true;
}

inline void PVMFramePool::destroyLocals(PVMFrame* frame, uint32_t count)
{
    const PVMFrameLayout& layout = *frame->layout;
    if (layout.flags & PVMFrameLayout::kNumbersOnly) [[likely]]
        return;
    while (count > 0) {
        const PVMLocal& local = layout.locals[--count];
        frame->local(local.offset)->~PVariable();
    }
}

[[gnu::always_inline]] inline PVMFrame* PVMFramePool::allocFrame(PVMFrameChunkList& chunks, const PVMFrameLayout& layout,
                                                                 PVMFrame* caller, int32_t countSlot, uint16_t count,
                                                                 uint16_t flags)
{
    // A chunk of its own is full while its frame lives (its native room is the frame's
    // size, and every frame has a header), so only a standard chunk passes the room checks.
    PVMFrameChunk* chunk = chunks.last;
    const bool fits = chunk && chunk->used + layout.compiledSize <= chunk->capacity
                      && chunk->nativeUsed + layout.nativeSize <= chunk->nativeCapacity;
    if (!fits) [[unlikely]] {
        chunk = addChunk(chunks, layout);
        if (!chunk)
            return nullptr;
    }
    // The header is constructed, not assigned: the bytes may hold an earlier frame's
    // destroyed locals.
    auto* frame = ::new (chunk->room() + chunk->nativeUsed) PVMFrame{countSlot, flags, count, &layout, caller};
    chunk->used += layout.compiledSize;
    chunk->nativeUsed += layout.nativeSize;
    if (!buildLocals(frame, layout)) {
        giveBack(chunks, layout);
        return nullptr;
    }
    ++liveFrames_;
    return frame;
}

[[gnu::always_inline]] inline void PVMFramePool::freeFrame(PVMFrameChunkList& chunks, PVMFrame* frame)
{
    const PVMFrameLayout& layout = *frame->layout;
    destroyLocals(frame, layout.localCount);
    giveBack(chunks, layout);
    --liveFrames_;
}
