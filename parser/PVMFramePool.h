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

#include "parser/PVMCode.h"

#include <cstdint>

class PVariable;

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

class PVMFramePool {
public:
    static constexpr uint32_t kChunkBytes = 1024;
    static constexpr uint32_t kChunkHeaderBytes = 16;
    static constexpr uint32_t kStandardCapacity = kChunkBytes - kChunkHeaderBytes;
    static constexpr uint32_t kStandardNativeRoom = 2 * kStandardCapacity;
    static constexpr int kMaxPooled = 8;

    // Carves a frame for the layout from the list's last chunk, or from a pooled or new
    // chunk linked at the end when the last one lacks the room; records the layout and the
    // caller, constructs every local by its type and counts a live frame. The count slot
    // and flags are the caller's to set. Null, with nothing changed, when the heap fails
    // or a type's construct does not build its local in place.
    static PVMFrame* allocFrame(PVMFrameChunkList& chunks, const PVMFrameLayout& layout, PVMFrame* caller);
    // Destroys the locals (without freeing), gives the bytes back to the last chunk and,
    // when that chunk becomes empty, unlinks it and pools it (standard chunks, up to
    // kMaxPooled) or frees it. Frames are freed in the reverse order of allocation.
    static void freeFrame(PVMFrameChunkList& chunks, PVMFrame* frame);

    static int pooled();
    static int liveFrames();
    // Frees the pooled chunks.
    static void freePooled();
};
