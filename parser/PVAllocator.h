// The allocator through which the script runtime allocates: symbols, value stacks, frame
// chunks, modules, script-class data and type objects made at run time.
#pragma once

#include <cstddef>
#include <new>

class PVAllocator {
public:
    virtual void* allocate(size_t size) = 0;
    // Frees a block from allocate; null is allowed.
    virtual void free(void* block) = 0;

protected:
    ~PVAllocator() = default;
};

// The C runtime's malloc and free.
class DefPVAllocator final : public PVAllocator {
public:
    void* allocate(size_t size) override;
    void free(void* block) override;
};

// The current allocator; starts at a static DefPVAllocator. Whoever replaces it must do so
// while no block of the previous one is live.
extern PVAllocator* gPVAllocator;

void* pvAlloc(size_t size);
void pvFree(void* block);

// Gives a class operator new and delete through the script allocator, so that deleting an
// object through its base frees it where it came from. Out of memory ends the program, as
// the engine's other heap users do.
struct PVAllocated {
    static void* operator new(size_t size);
    static void operator delete(void* block) noexcept { pvFree(block); }
    // In-place construction stays available beside the class's own operator new.
    static void* operator new(size_t, void* memory) noexcept { return memory; }
    static void operator delete(void*, void*) noexcept {}
};
