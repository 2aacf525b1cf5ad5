// The pool every world object lives in: one block of fixed-size slots in up to eight size
// classes, each class's free slots on a doubly linked list.
//
// A free slot starts with a header of four words {0 in place of a table pointer, serial
// (32 bits, then 32 zero bits), next free slot, previous free slot}; a live object's first
// two words are its table pointer and its id, and the id is the slot's serial. Serials run
// from 1 to the total slot count when the first pool is built; freeing a slot adds the
// total slot count to its serial (0 becomes the total), so every id is its slot number plus
// one modulo the total and a freed slot never repeats an id. Freed slots go to the tail of
// their list: a slot is reused only after every other free slot of its size class.
// A pool built again (a level reloaded or another entered) counts on from the last serial
// the pool gave before, to the next multiple of its total, so a reference kept natively
// from before never matches a new object. Serials start from 1 again only once they would
// run past 32 bits.
//
// Slot sizes in a table are those of the 32-bit layout; on a 64-bit host every slot is
// twice as large (kSlotScale), so the same table holds the same objects. Slot numbers and
// ids depend only on the counts.
//
// Allocating and freeing take constant time and never touch the heap. Main thread only.
#pragma once

#include "World/TypedObject.h"

#include <cstddef>
#include <cstdint>
#include <memory>

class TypedObjectPool {
public:
    // One row of a size-class table; a table ends at the first row whose slot size is 0
    // or less.
    struct SizeEntry {
        int32_t slotSize;
        int32_t slotCount;
    };

    static constexpr int kMaxSizeClasses = 8;
    static constexpr int kSlotScale = sizeof(void*) / 4;
    static constexpr size_t kHeaderSize = 4 * sizeof(void*);
    static constexpr size_t kSlotAlign = 16;
    // {256, 256}, {512, 128}, {19456, 20}, {65536, 4}.
    static const SizeEntry kDefaultTable[];

    struct SizeClass {
        int32_t slotSize = 0;   // bytes, as laid out in the block
        int32_t firstSlot = 0;  // number of its first slot in the pool's numbering
        int32_t slotCount = 0;
        int32_t freeCount = 0;
        size_t offset = 0;      // of its first slot in the block
        void* freeHead = nullptr;
        void* freeTail = nullptr;
    };

    constexpr TypedObjectPool() = default;
    // Frees the block without destroying what is left in it (see shutdown).
    ~TypedObjectPool();
    TypedObjectPool(const TypedObjectPool&) = delete;
    TypedObjectPool& operator=(const TypedObjectPool&) = delete;

    // Builds the pool from the table (null: the default table) in `memory` of `memorySize`
    // bytes, or in a block of its own when memory is null. Rows: at most the first eight;
    // a negative count counts as 0; a slot size is scaled, then raised to the header size
    // and to a multiple of 16. Caller memory that is too small or not 16-byte aligned is
    // reported and not used. Every byte of the block is 0xEA outside the slot headers.
    // Then every registered class gets its base record and the first size class its
    // instances fit (the size-class count when none: such a constructible class is
    // reported), and the sorted class array is made. A pool already built is shut down
    // first. False, with an empty pool, when the block cannot be had.
    bool init(const SizeEntry* table, void* memory = nullptr, size_t memorySize = 0);
    // Destroys every object still in a slot, frees the block when the pool owns it and the
    // class array; the size-class count becomes -1.
    void shutdown();

    // A new object of the class with its id set, or null: an abstract class, a class
    // without a size class, or no free slot in its size class.
    TypedObject* allocate(const TypedObjectClass* record);
    // Destroys the object and returns its slot. Null, an address that is not a slot's and
    // a free slot are reported and left alone.
    void free(TypedObject* object);
    // The record of exactly that name (byte for byte), or null.
    const TypedObjectClass* findClass(const char* name) const;

    int getSizeClassCount() const { return sizeClassCount_; }
    const SizeClass& getSizeClass(int index) const { return sizeClasses_[index]; }
    uint32_t getTotalSlots() const { return totalSlots_; }
    int getClassCount() const { return classCount_; }
    const TypedObjectClass* getClass(int index) const { return classes_[index]; }
    const unsigned char* getBlock() const { return block_; }
    size_t getBlockSize() const { return blockSize_; }
    bool ownsBlock() const { return ownsBlock_; }
    // True when `address` is the start of a slot of the pool.
    bool isSlot(const void* address) const { return slotClassOf(address) >= 0; }
    // The live object whose slot starts at `address`, or null (no slot, or a free one).
    // Reads only the pool's own memory, so a plain pointer kept past its object may be
    // asked.
    TypedObject* liveObjectAt(const void* address) const;
    // This build's number (see worldPoolGeneration); 0 while not built.
    uint32_t getGeneration() const { return generation_; }

private:

    // The size class whose slot starts at the address, or -1.
    int slotClassOf(const void* address) const;
    void appendFree(SizeClass& sizeClass, void* slot);
    void placeClasses();
    void release();

    unsigned char* block_ = nullptr;
    size_t blockSize_ = 0;
    int sizeClassCount_ = -1;
    uint32_t totalSlots_ = 0;
    bool ownsBlock_ = false;
    bool shuttingDown_ = false;
    SizeClass sizeClasses_[kMaxSizeClasses] = {};
    uint32_t nextSerial_ = 0;
    // The highest serial any slot has held, kept when the pool is shut down.
    uint32_t lastSerial_ = 0;
    uint32_t generation_ = 0;
    int classCount_ = 0;
    std::unique_ptr<const TypedObjectClass*[]> classes_;
};

extern TypedObjectPool gTypedObjectPool;

// Refers to every class record of the world library, so that a program linked against it
// keeps them all, and reports a record missing from the registry (a pool built while
// static objects are still being made). Called by TypedObjectPool::init.
void linkWorldClasses();
