// Value-stack blocks of the interpreter contexts, and the one global pool that keeps a few
// standard blocks so that starting and ending calls allocates nothing in the steady state.
// Main thread only.
#pragma once

#include "parser/PVMContext.h"

#include <cstdint>

// A capacity word, then that many slots, then as many mark entries: one per slot that holds
// a word or a code position rather than an object, in ascending order (see PVMContext).
struct PVMStackBlock {
    int32_t capacity;
    int32_t reserved;

    PVMSlot* slots() { return reinterpret_cast<PVMSlot*>(this + 1); }
    int32_t* marks() { return reinterpret_cast<int32_t*>(slots() + capacity); }
};
static_assert(sizeof(PVMStackBlock) % alignof(PVMSlot) == 0);

class PVMStackPool {
public:
    static constexpr int kStandardSlots = PVMContext::kStandardStackSlots;
    static constexpr int kGrowth = PVMContext::kStackGrowth;
    static constexpr int kMaxPooled = 4;
    // Largest stack a context may grow to; a growth beyond it fails like a heap failure.
    static constexpr int kMaxSlots = 1 << 20;

    // The last pooled block, or a new standard block; counts a live stack. Null when the
    // heap fails.
    static PVMStackBlock* acquire();
    // A block of kGrowth more slots holding the first `slots` slots and `marks` marks of
    // `block`, which is released. Null, with `block` untouched, when the heap fails or the
    // stack would exceed kMaxSlots.
    static PVMStackBlock* grow(PVMStackBlock* block, int slots, int marks);
    // The same with `extra` more slots (0 or kGrowth) in a block that never comes from the
    // pool, the old one freed outright, so that the old address is really given up: the
    // stack-moving switch of PVMContext.
    static PVMStackBlock* move(PVMStackBlock* block, int slots, int marks, int extra);
    // Uncounts the block; keeps it when fewer than kMaxPooled are pooled and it is a
    // standard block, else frees it.
    static void release(PVMStackBlock* block);

    static int pooled();
    static int live();
    // Frees the pooled blocks.
    static void freePooled();
};
