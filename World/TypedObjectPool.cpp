#include "World/TypedObjectPool.h"

#include "Framework/AssertionHandler.h"
#include "Framework/String.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* kSourceName = "World\\TypedObjectPool";
constexpr unsigned char kFillByte = 0xEA;
// Slot numbers and ids are 32-bit; keep the total well inside them.
constexpr uint64_t kMaxTotalSlots = 0x7FFFFFFF;
// Far beyond any table a world uses (the game's needs about 2 MB).
constexpr uint64_t kMaxBlockBytes = uint64_t(1) << 30;

// Builds of every pool in the process; never 0, so a reference taken with no pool built
// matches no build.
uint32_t gLastGeneration = 0;

uint32_t takeGeneration()
{
    if (++gLastGeneration == 0)
        ++gLastGeneration;
    return gLastGeneration;
}

void report(int line, const char* text)
{
    gAssertionHandler.report(line, kSourceName, text);
}

// The serial of slot 0 in a pool of `total` slots built after one whose last serial was
// `last`: the next multiple of the total plus one, so that ids stay slot number plus one
// modulo the total; 1 again once that would run past 32 bits.
uint32_t firstSerialAfter(uint32_t last, uint32_t total)
{
    if (total == 0)
        return 1;
    const uint64_t base = (uint64_t(last) + total - 1) / total * total;
    return base + total <= 0xFFFFFFFF ? static_cast<uint32_t>(base + 1) : 1;
}

// The header of a free slot, four words. It is only ever copied in and out of the slot's
// bytes: the slot held an object whose lifetime has ended (or none yet), so a header
// written or read through a cast pointer would be an access the optimiser may drop or
// reorder around the object's own stores.
struct FreeHeader {
    void* nullWord;
    uint32_t serial;
    uint32_t zero;
    void* next;
    void* previous;
};
static_assert(sizeof(FreeHeader) == TypedObjectPool::kHeaderSize);

FreeHeader readHeader(const void* slot)
{
    FreeHeader header;
    std::memcpy(&header, slot, sizeof header);
    return header;
}

void writeHeader(void* slot, const FreeHeader& header)
{
    std::memcpy(slot, &header, sizeof header);
}

void writeNext(void* slot, void* next)
{
    std::memcpy(static_cast<unsigned char*>(slot) + offsetof(FreeHeader, next), &next, sizeof next);
}

void writePrevious(void* slot, void* previous)
{
    std::memcpy(static_cast<unsigned char*>(slot) + offsetof(FreeHeader, previous), &previous,
                sizeof previous);
}

} // namespace

const TypedObjectPool::SizeEntry TypedObjectPool::kDefaultTable[] = {
    {256, 256}, {512, 128}, {19456, 20}, {65536, 4}, {0, 0},
};

constinit TypedObjectPool gTypedObjectPool;

uint32_t worldPoolGeneration()
{
    return gTypedObjectPool.getGeneration();
}

TypedObjectPool::~TypedObjectPool()
{
    // At exit the objects' destructors could reach globals already gone (script classes
    // of the world script): only the block goes.
    release();
}

bool TypedObjectPool::init(const SizeEntry* table, void* memory, size_t memorySize)
{
    if (sizeClassCount_ >= 0 || block_)
        shutdown();
    if (!table)
        table = kDefaultTable;

    // 1. The size classes; totals in 64 bits.
    int count = 0;
    uint64_t slots = 0;
    uint64_t bytes = 0;
    bool tooBig = false;
    for (const SizeEntry* row = table; row->slotSize > 0; ++row) {
        if (count == kMaxSizeClasses) {
            report(__LINE__, "TypedObjectPool::init: more than 8 size classes; the first 8 are used");
            break;
        }
        uint64_t size = uint64_t(row->slotSize) * kSlotScale;
        size = std::max<uint64_t>(size, kHeaderSize);
        size = (size + kSlotAlign - 1) / kSlotAlign * kSlotAlign;
        const uint64_t n = row->slotCount > 0 ? uint64_t(row->slotCount) : 0;
        if (size > 0x7FFFFFFF || slots + n > kMaxTotalSlots || size * n > kMaxBlockBytes - bytes) {
            tooBig = true;
            break;
        }
        SizeClass& sizeClass = sizeClasses_[count++];
        sizeClass = SizeClass{};
        sizeClass.slotSize = static_cast<int32_t>(size);
        sizeClass.firstSlot = static_cast<int32_t>(slots);
        sizeClass.slotCount = static_cast<int32_t>(n);
        sizeClass.offset = static_cast<size_t>(bytes);
        slots += n;
        bytes += size * n;
    }
    if (tooBig) {
        report(__LINE__, "TypedObjectPool::init: the size-class table is too large");
        sizeClassCount_ = 0;
        placeClasses();
        return false;
    }

    // 2. The block.
    const bool callerFits = memory && memorySize >= bytes &&
                            reinterpret_cast<uintptr_t>(memory) % kSlotAlign == 0;
    if (memory && !callerFits)
        report(__LINE__, "TypedObjectPool::init: the memory given is too small or not 16-byte aligned");
    if (callerFits) {
        block_ = static_cast<unsigned char*>(memory);
        ownsBlock_ = false;
    } else if (bytes > 0) {
        block_ = static_cast<unsigned char*>(std::aligned_alloc(kSlotAlign, static_cast<size_t>(bytes)));
        if (!block_) {
            report(__LINE__, "TypedObjectPool::init: out of memory for the pool");
            sizeClassCount_ = 0;
            placeClasses();
            return false;
        }
        ownsBlock_ = true;
    }
    blockSize_ = static_cast<size_t>(bytes);
    sizeClassCount_ = count;
    generation_ = takeGeneration();
    totalSlots_ = static_cast<uint32_t>(slots);

    // 3. Fill; 4. the free lists with serials in address order, from the first multiple
    // of the total above every serial an earlier pool gave.
    if (block_)
        std::memset(block_, kFillByte, blockSize_);
    nextSerial_ = firstSerialAfter(lastSerial_, totalSlots_);
    for (int i = 0; i < count; ++i) {
        SizeClass& sizeClass = sizeClasses_[i];
        sizeClass.freeCount = sizeClass.slotCount;
        for (int32_t s = 0; s < sizeClass.slotCount; ++s) {
            unsigned char* slot = block_ + sizeClass.offset + size_t(s) * size_t(sizeClass.slotSize);
            writeHeader(slot, FreeHeader{nullptr, nextSerial_++, 0, nullptr, nullptr});
            appendFree(sizeClass, slot);
        }
    }
    if (totalSlots_ > 0)
        lastSerial_ = nextSerial_ - 1;

    // 5. and 6. The classes.
    linkWorldClasses();
    placeClasses();
    return true;
}

void TypedObjectPool::placeClasses()
{
    int count = 0;
    for (TypedObjectClass* c = typedObjectClasses(); c; c = c->next)
        ++count;
    classes_ = std::make_unique<const TypedObjectClass*[]>(size_t(count));
    classCount_ = count;
    int i = 0;
    for (TypedObjectClass* c = typedObjectClasses(); c; c = c->next) {
        int sizeClass = 0;
        const int rows = std::max(sizeClassCount_, 0);
        while (sizeClass < rows && sizeClasses_[sizeClass].slotSize < c->instanceSize)
            ++sizeClass;
        c->sizeClass = sizeClass;
        if (sizeClass == rows && c->construct && rows > 0) {
            char text[AssertionHandler::kTextSize];
            formatToBuffer(text, sizeof text, "TypedObjectPool::init: class %s (%d bytes) fits no size class",
                           c->className, c->instanceSize);
            report(__LINE__, text);
        }
        c->baseClass = nullptr;
        if (c->baseClassName)
            for (TypedObjectClass* b = typedObjectClasses(); b; b = b->next)
                if (std::strcmp(b->className, c->baseClassName) == 0) {
                    c->baseClass = b;
                    break;
                }
        classes_[size_t(i++)] = c;
    }
    std::sort(classes_.get(), classes_.get() + count, [](const TypedObjectClass* a, const TypedObjectClass* b) {
        return std::strcmp(a->className, b->className) < 0;
    });
}

void TypedObjectPool::shutdown()
{
    // Objects still in their slots go first, in address order; destroying one may free
    // others (an owner its data objects), which the walk then finds free.
    shuttingDown_ = true;
    for (int i = 0; i < sizeClassCount_; ++i) {
        const SizeClass& sizeClass = sizeClasses_[i];
        for (int32_t s = 0; s < sizeClass.slotCount; ++s) {
            unsigned char* slot = block_ + sizeClass.offset + size_t(s) * size_t(sizeClass.slotSize);
            void* tablePointer = nullptr;
            std::memcpy(&tablePointer, slot, sizeof tablePointer);
            if (tablePointer)
                free(reinterpret_cast<TypedObject*>(slot));
        }
    }
    shuttingDown_ = false;
    release();
}

void TypedObjectPool::release()
{
    if (ownsBlock_)
        std::free(block_);
    block_ = nullptr;
    blockSize_ = 0;
    ownsBlock_ = false;
    sizeClassCount_ = -1;
    totalSlots_ = 0;
    nextSerial_ = 0;
    generation_ = 0;
    classes_.reset();
    classCount_ = 0;
}

TypedObject* TypedObjectPool::allocate(const TypedObjectClass* record)
{
    if (!record || !record->construct)
        return nullptr;
    const int index = record->sizeClass;
    if (index < 0 || index >= sizeClassCount_)
        return nullptr;
    SizeClass& sizeClass = sizeClasses_[index];
    void* slot = sizeClass.freeHead;
    if (!slot)
        return nullptr;
    // Unlink.
    const FreeHeader header = readHeader(slot);
    sizeClass.freeHead = header.next;
    if (header.next)
        writePrevious(header.next, nullptr);
    else
        sizeClass.freeTail = nullptr;
    --sizeClass.freeCount;
    const uint32_t serial = header.serial;

    TypedObject* object = record->construct(slot);
    if (!object) {
        // Back at the head, as if never taken.
        writeHeader(slot, FreeHeader{nullptr, serial, 0, sizeClass.freeHead, nullptr});
        if (sizeClass.freeHead)
            writePrevious(sizeClass.freeHead, slot);
        else
            sizeClass.freeTail = slot;
        sizeClass.freeHead = slot;
        ++sizeClass.freeCount;
        return nullptr;
    }
    // Constructors leave the id alone, but a constructed object holds no earlier value.
    object->id_ = serial;
    return object;
}

void TypedObjectPool::free(TypedObject* object)
{
    const int index = slotClassOf(object);
    if (index < 0) {
        report(__LINE__, object ? "TypedObjectPool::free: not an object of the pool"
                                : "TypedObjectPool::free: null object");
        return;
    }
    void* tablePointer = nullptr;
    std::memcpy(&tablePointer, object, sizeof tablePointer);
    if (!tablePointer) {
        // Freed twice: linking the slot again would corrupt its list. The walk of
        // shutdown meets this for data objects freed before their owners.
        if (!shuttingDown_)
            report(__LINE__, "TypedObjectPool::free: the slot is already free");
        return;
    }
    // The next serial is worked out while the object lives. Computed after the destructor
    // call, g++ 12.2 at -O2 and above turns the add-and-select into code that keeps the old
    // id (a fault of its peephole pass), so a stale reference would read valid.
    uint32_t serial = object->id_ + totalSlots_;
    if (serial == 0)
        serial = totalSlots_;
    lastSerial_ = std::max(lastSerial_, serial);
    object->~TypedObject();

    void* slot = object;
    writeHeader(slot, FreeHeader{nullptr, serial, 0, nullptr, nullptr});
    appendFree(sizeClasses_[index], slot);
    ++sizeClasses_[index].freeCount;
}

void TypedObjectPool::appendFree(SizeClass& sizeClass, void* slot)
{
    writeNext(slot, nullptr);
    writePrevious(slot, sizeClass.freeTail);
    if (sizeClass.freeTail)
        writeNext(sizeClass.freeTail, slot);
    else
        sizeClass.freeHead = slot;
    sizeClass.freeTail = slot;
}

TypedObject* TypedObjectPool::liveObjectAt(const void* address) const
{
    if (slotClassOf(address) < 0)
        return nullptr;
    // A free slot's first word is null where a live object's table pointer is.
    void* tablePointer = nullptr;
    std::memcpy(&tablePointer, address, sizeof tablePointer);
    return tablePointer ? static_cast<TypedObject*>(const_cast<void*>(address)) : nullptr;
}

int TypedObjectPool::slotClassOf(const void* address) const
{
    if (!address || !block_)
        return -1;
    const auto at = reinterpret_cast<uintptr_t>(address);
    const auto base = reinterpret_cast<uintptr_t>(block_);
    if (at < base || at - base >= blockSize_)
        return -1;
    const size_t offset = at - base;
    for (int i = 0; i < sizeClassCount_; ++i) {
        const SizeClass& sizeClass = sizeClasses_[i];
        const size_t span = size_t(sizeClass.slotCount) * size_t(sizeClass.slotSize);
        if (offset >= sizeClass.offset && offset - sizeClass.offset < span)
            return (offset - sizeClass.offset) % size_t(sizeClass.slotSize) == 0 ? i : -1;
    }
    return -1;
}

const TypedObjectClass* TypedObjectPool::findClass(const char* name) const
{
    if (!name || !classes_)
        return nullptr;
    int low = 0;
    int high = classCount_ - 1;
    while (low <= high) {
        const int middle = low + (high - low) / 2;
        const int order = std::strcmp(classes_[size_t(middle)]->className, name);
        if (order == 0)
            return classes_[size_t(middle)];
        if (order < 0)
            low = middle + 1;
        else
            high = middle - 1;
    }
    return nullptr;
}
