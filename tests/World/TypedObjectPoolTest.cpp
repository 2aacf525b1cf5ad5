// The pool: slot numbering and ids, reuse order, the free-slot headers, bad tables, the
// class registry and class tests.
#include "World/NamedObject.h"
#include "World/TypedObjectPool.h"
#include "WorldTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace worldtest;

namespace {

using Entry = TypedObjectPool::SizeEntry;

// Each row is a slot size and a slot count, closed by a zero row. The counts add up to 1024 + 1024
// + 40 = 2088 slots, and numbering runs on from row to row, so the rows begin at slots 0, 1024 and
// 2048.
constexpr Entry kGameTable[] = {{256, 1024}, {640, 1024}, {1280, 40}, {0, 0}};

// Allocates until the class's size class is empty (or `limit` objects).
template <class T>
std::vector<T*> allocateAll(int limit = 100000)
{
    // The objects stay live until the caller frees them or the pool shuts down. The loop ends at
    // the first null, so a full row cannot make it spin; a limit leaves some slots of the row free
    // for later steps.
    std::vector<T*> objects;
    while (static_cast<int>(objects.size()) < limit)
        if (T* object = allocate<T>())
            objects.push_back(object);
        else
            break;
    return objects;
}

struct TableCase {
    const char* name;
    const Entry* table;
    uint32_t total;
    uint32_t firstIds[3];  // a data object, Medium, Large
    uint32_t freedSecondRow;  // the id a freed first Medium's slot carries
};

class PoolTables : public ::testing::TestWithParam<TableCase> {
protected:
    void TearDown() override { gTypedObjectPool.shutdown(); }
};

} // namespace

TEST_P(PoolTables, FirstIdsFollowTheSlotNumbersAndAFreeAdvancesByTheTotal)
{
    const TableCase& c = GetParam();
    ASSERT_TRUE(gTypedObjectPool.init(c.table));
    EXPECT_EQ(gTypedObjectPool.getTotalSlots(), c.total);
    // The base is a multiple of the slot total, so an id modulo the total gives slot number plus
    // one whatever the base is.
    const uint32_t base = poolIdBase();
    EXPECT_EQ(base % c.total, 0u);
    TDataObject* data = allocate<TDataObject>();
    Medium* medium = allocate<Medium>();
    Large* large = allocate<Large>();
    ASSERT_TRUE(data && medium && large);
    EXPECT_EQ(data->getId(), base + c.firstIds[0]);
    EXPECT_EQ(medium->getId(), base + c.firstIds[1]);
    EXPECT_EQ(large->getId(), base + c.firstIds[2]);
    // The address is kept as a TypedObject pointer because the Medium is gone after the free; idAt
    // then reads the id word from the slot's memory. With the default table the first Medium has
    // 257, and the free raises it by 408 to 665.
    TypedObject* slot = medium;
    gTypedObjectPool.free(medium);
    EXPECT_EQ(TypedObject::idAt(slot), base + c.freedSecondRow);
}

// A null table selects the default one: its first row has 256 slots and its second 128, so Medium
// starts at 1 + 256 = 257 and Large at 257 + 128 = 385. In the game table a freed first Medium
// carries 1025 + 2088 = 3113.
INSTANTIATE_TEST_SUITE_P(
    Pool, PoolTables,
    ::testing::Values(TableCase{"Default", nullptr, 408, {1, 257, 385}, 257 + 408},
                      TableCase{"Game", kGameTable, 2088, {1, 1025, 2049}, 3113}),
    [](const ::testing::TestParamInfo<TableCase>& info) { return std::string(info.param.name); });

// The numbers expected in these tests rest on the default table: 256 slots for data objects, 128
// for Medium and 408 in all.
class Pool : public PoolTest {};

TEST_F(Pool, AFreedIdNeverMatchesAgainEvenAfterTheSlotIsReused)
{
    std::vector<TDataObject*> objects;
    for (int i = 0; i < 5; ++i)
        objects.push_back(allocate<TDataObject>());
    TDataObject* five = objects[4];
    const uint32_t base = poolIdBase();
    ASSERT_EQ(five->getId(), base + 5);
    WorldObjectRef ref;
    ref.set(five);
    EXPECT_TRUE(ref.isValid());
    EXPECT_EQ(ref.get(), five);

    // Freeing adds the total of 408 to the id in the slot, 5 becoming 413, and the slot keeps that
    // id when it is next handed out. The reference still holds 5, so the mismatch makes it stale.
    gTypedObjectPool.free(five);
    EXPECT_EQ(TypedObject::idAt(five), base + 413);
    EXPECT_FALSE(ref.isValid());
    EXPECT_EQ(ref.get(), nullptr);

    // The slot comes back only after the 251 other free slots of its row.
    std::vector<TDataObject*> rest = allocateAll<TDataObject>(251);
    // 256 slots less four live and one just freed leaves 251, so one allocation more must return
    // the freed slot, which waits at the tail of the list.
    ASSERT_EQ(rest.size(), 251u);
    for (TDataObject* other : rest)
        EXPECT_NE(static_cast<TypedObject*>(other), ref.object);
    TDataObject* reused = allocate<TDataObject>();
    ASSERT_EQ(static_cast<TypedObject*>(reused), ref.object);
    EXPECT_EQ(reused->getId(), base + 413);
    EXPECT_FALSE(ref.isValid());
    EXPECT_EQ(allocate<TDataObject>(), nullptr);  // 256 live

    WorldObjectRef none;
    none.set(nullptr);
    EXPECT_EQ(none.object, nullptr);
    EXPECT_EQ(none.id, 0u);
    EXPECT_FALSE(none.isValid());
}

// A reference kept past its pool (the block freed, or another build in its place) is stale
// without reading the slot: under ASan a read of the freed block would be reported.
TEST_F(Pool, AReferenceKeptPastItsPoolIsStaleWithoutReadingTheFreedBlock)
{
    TDataObject* object = allocate<TDataObject>();
    ASSERT_NE(object, nullptr);
    WorldObjectRef ref;
    ref.set(object);
    // Generation 0 means that no pool is built, so a reference to a live object has to carry
    // another value. The generation, not the id, has to decide after the shutdown, because the
    // slot's memory is gone by then.
    EXPECT_NE(ref.generation, 0u);
    EXPECT_EQ(ref.generation, gTypedObjectPool.getGeneration());
    EXPECT_TRUE(ref.isValid());
    gTypedObjectPool.shutdown();
    EXPECT_EQ(gTypedObjectPool.getGeneration(), 0u);
    EXPECT_FALSE(ref.isValid());
    ASSERT_TRUE(gTypedObjectPool.init(nullptr));
    EXPECT_NE(gTypedObjectPool.getGeneration(), ref.generation);
    EXPECT_FALSE(ref.isValid());
    EXPECT_EQ(ref.get(), nullptr);
    // The new build's objects are valid again.
    WorldObjectRef fresh;
    fresh.set(allocate<TDataObject>());
    EXPECT_TRUE(fresh.isValid());
}

TEST_F(Pool, ARowHoldsItsCountAndFreedSlotsQueueBehindTheOtherFreeOnes)
{
    // With other slots free, those come first.
    const uint32_t base = poolIdBase();
    Medium* a = allocate<Medium>();
    Medium* b = allocate<Medium>();
    ASSERT_TRUE(a && b);
    gTypedObjectPool.free(a);
    gTypedObjectPool.free(b);
    Medium* next = allocate<Medium>();
    ASSERT_NE(next, nullptr);
    // Medium ids start at 257, so a and b took 257 and 258. Both are free again, yet the third
    // slot, 259, comes next because freed slots join the list at its tail.
    EXPECT_EQ(next->getId(), base + 259);
    EXPECT_NE(static_cast<void*>(next), static_cast<void*>(a));
    // Without this free one slot would stay taken and allocateAll would stop at 127.
    gTypedObjectPool.free(next);

    // A full row: the 129th object is null; then A's slot comes back before B's.
    std::vector<Medium*> all = allocateAll<Medium>();
    ASSERT_EQ(all.size(), 128u);
    EXPECT_EQ(allocate<Medium>(), nullptr);
    EXPECT_EQ(gTypedObjectPool.getSizeClass(1).freeCount, 0);
    Medium* first = all[10];
    Medium* second = all[20];
    const uint32_t firstId = first->getId();
    const uint32_t secondId = second->getId();
    gTypedObjectPool.free(first);
    gTypedObjectPool.free(second);
    EXPECT_EQ(gTypedObjectPool.getSizeClass(1).freeCount, 2);
    Medium* again = allocate<Medium>();
    Medium* againToo = allocate<Medium>();
    // With no other slot free, the two freed ones are the whole list and return in the order they
    // were freed. Each was freed once since its id was read, which adds 408 once.
    EXPECT_EQ(static_cast<void*>(again), static_cast<void*>(first));
    EXPECT_EQ(static_cast<void*>(againToo), static_cast<void*>(second));
    EXPECT_EQ(again->getId(), firstId + 408);
    EXPECT_EQ(againToo->getId(), secondId + 408);
}

TEST_F(Pool, AFreshBlockHoldsTheFillByteOutsideTheHeaders)
{
    const unsigned char* block = gTypedObjectPool.getBlock();
    ASSERT_NE(block, nullptr);
    ASSERT_EQ(gTypedObjectPool.getSizeClassCount(), 4);
    const int sizes[] = {512, 1024, 38912, 131072};  // the table's sizes on a 64-bit host
    size_t expectedOffset = 0;
    const uint32_t base = poolIdBase();
    uint32_t serial = base + 1;
    for (int i = 0; i < 4; ++i) {
        const TypedObjectPool::SizeClass& row = gTypedObjectPool.getSizeClass(i);
        // The sizes above hold for 64-bit pointers only; other hosts still check offsets, ids,
        // links and fill.
        if (sizeof(void*) == 8) {
            EXPECT_EQ(row.slotSize, sizes[i]);
        }
        EXPECT_EQ(row.offset, expectedOffset);
        EXPECT_EQ(row.freeCount, row.slotCount);
        for (int s = 0; s < row.slotCount; ++s) {
            const unsigned char* slot = block + row.offset + size_t(s) * size_t(row.slotSize);
            const void* words[4];
            // The header is read through memcpy because no object lives in a free slot. With
            // 8-byte pointers it holds a null word at 0, the id at 8, a zero at 12, the next free
            // slot at 16 and the previous one at 24.
            std::memcpy(words, slot, sizeof words);
            uint32_t id = 0;
            uint32_t zero = 1;
            std::memcpy(&id, slot + sizeof(void*), 4);
            std::memcpy(&zero, slot + sizeof(void*) + 4, 4);
            ASSERT_EQ(words[0], nullptr);
            ASSERT_EQ(id, serial++);
            // With 4-byte pointers the bytes read here are at offset 8, where the next link lies,
            // so the zero is checked only on 64-bit hosts.
            if (sizeof(void*) == 8) {
                ASSERT_EQ(zero, 0u);
            }
            // Neighbours on the row's list, in address order.
            ASSERT_EQ(words[2], s + 1 < row.slotCount ? slot + row.slotSize : nullptr);
            ASSERT_EQ(words[3], s > 0 ? slot - row.slotSize : nullptr);
            for (size_t at = TypedObjectPool::kHeaderSize; at < size_t(row.slotSize); ++at)
                ASSERT_EQ(slot[at], 0xEA) << "row " << i << " slot " << s << " byte " << at;
        }
        expectedOffset += size_t(row.slotCount) * size_t(row.slotSize);
    }
    EXPECT_EQ(gTypedObjectPool.getBlockSize(), expectedOffset);
    // Ids run on across the rows, so after 408 slots the one counter stands at base + 409.
    EXPECT_EQ(serial, base + 409u);
}

TEST_F(Pool, BadFreesAreReportedAndChangeNothing)
{
    TDataObject* object = allocate<TDataObject>();
    ASSERT_NE(object, nullptr);
    TDataObject outside;  // not in the pool
    // This address lies in the block but 16 bytes past a slot's start, so a range check alone
    // would accept it; refusing it takes a check for a slot boundary.
    auto* inside = reinterpret_cast<TypedObject*>(reinterpret_cast<unsigned char*>(object) + 16);
    reports().clear();
    gTypedObjectPool.free(nullptr);
    gTypedObjectPool.free(&outside);
    gTypedObjectPool.free(inside);
    EXPECT_EQ(reports().size(), 3u);
    EXPECT_EQ(gTypedObjectPool.getSizeClass(0).freeCount, 255);

    gTypedObjectPool.free(object);
    reports().clear();
    gTypedObjectPool.free(object);  // a second free would link the slot twice
    EXPECT_EQ(countReports("already free"), 1);
    EXPECT_EQ(gTypedObjectPool.getSizeClass(0).freeCount, 256);
    // Every slot comes out exactly once.
    std::vector<TDataObject*> all = allocateAll<TDataObject>();
    EXPECT_EQ(all.size(), 256u);
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
}

TEST_F(Pool, ShutdownDestroysWhatIsLeftAndEmptiesThePool)
{
    Counting::destroyed = 0;
    // The data object lies before its owner, so the walk meets it first.
    Counting* child = allocate<Counting>();
    Counting* owner = allocate<Counting>();
    Counting* loose = allocate<Counting>();
    ASSERT_TRUE(child && owner && loose);
    // The owner takes the child over, so shutdown could reach the child twice, once in its walk
    // and once through the owner. Three destructions in all show that each object went once.
    owner->addDataObject(child);
    reports().clear();
    gTypedObjectPool.shutdown();
    EXPECT_EQ(Counting::destroyed, 3);
    EXPECT_TRUE(reports().empty()) << reports().front();
    EXPECT_EQ(gTypedObjectPool.getBlock(), nullptr);
    EXPECT_EQ(gTypedObjectPool.getSizeClassCount(), -1);
    EXPECT_FALSE(gTypedObjectPool.ownsBlock());
    EXPECT_EQ(allocate<TDataObject>(), nullptr);
    EXPECT_EQ(gTypedObjectPool.findClass("TDataObject"), nullptr);
}

TEST_F(Pool, APoolBuiltAgainCountsOnSoAReferenceFromBeforeStaysStale)
{
    // The same block, so the new pool's objects sit where the old ones did.
    alignas(16) static unsigned char memory[1 << 16];
    const Entry table[] = {{256, 4}, {512, 2}, {0, 0}};
    struct Step {
        const char* name;
        int frees;  // frees before the pool is built again (each adds the total)
    } steps[] = {{"fresh slots", 0}, {"a slot freed once", 1}, {"a slot freed thrice", 3}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        ASSERT_TRUE(gTypedObjectPool.init(table, memory, sizeof memory));
        const uint32_t total = gTypedObjectPool.getTotalSlots();
        ASSERT_EQ(total, 6u);
        TDataObject* object = allocate<TDataObject>();
        ASSERT_NE(object, nullptr);
        // The row full, so that a freed slot is the next one taken.
        EXPECT_EQ(allocateAll<TDataObject>().size(), 3u);
        // With the other three slots taken, the freed slot is the only free one in its row and
        // comes straight back. Three frees raise the id from base + 1 to base + 19, so the next
        // pool's base must lie beyond that, not just beyond base + 6.
        for (int i = 0; i < step.frees; ++i) {
            TypedObject* slot = object;
            gTypedObjectPool.free(object);
            object = allocate<TDataObject>();
            ASSERT_EQ(static_cast<TypedObject*>(object), slot);
        }
        WorldObjectRef kept;
        kept.set(object);
        const uint32_t keptId = object->getId();
        gTypedObjectPool.shutdown();

        ASSERT_TRUE(gTypedObjectPool.init(table, memory, sizeof memory));
        TDataObject* again = allocate<TDataObject>();
        ASSERT_EQ(static_cast<TypedObject*>(again), kept.object) << "the same slot";
        EXPECT_FALSE(kept.isValid()) << "the id kept from before matches nothing new";
        EXPECT_EQ(kept.get(), nullptr);
        EXPECT_GT(again->getId(), keptId);
        EXPECT_EQ(again->getId() % total, 1u) << "still slot number plus one modulo the total";
        gTypedObjectPool.shutdown();
    }
}

namespace {

struct BadTable {
    const char* name;
    std::vector<Entry> rows;
    int sizeClasses;
    uint32_t total;
    // The size after scaling, the 32-byte floor and rounding to 16, not the one in the row; it is
    // compared only when there is at least one size class.
    int firstSlotSize;
    bool dataObjectAllocates;
    int reportsOfTable;  // reports beyond the unplaceable test class
    bool builds = true;
};

class PoolBadTables : public ::testing::TestWithParam<BadTable> {
protected:
    void TearDown() override { gTypedObjectPool.shutdown(); }
};

} // namespace

TEST_P(PoolBadTables, BuildCleanlyAndAllocateWhatFits)
{
    const BadTable& c = GetParam();
    reports().clear();
    EXPECT_EQ(gTypedObjectPool.init(c.rows.data()), c.builds);
    EXPECT_EQ(gTypedObjectPool.getSizeClassCount(), c.sizeClasses);
    EXPECT_EQ(gTypedObjectPool.getTotalSlots(), c.total);
    if (c.sizeClasses > 0) {
        EXPECT_EQ(gTypedObjectPool.getSizeClass(0).slotSize, c.firstSlotSize);
    }
    // Messages about classes that fit no row also carry the init prefix, so they are subtracted to
    // leave only those about the table itself.
    EXPECT_EQ(countReports("TypedObjectPool::init") - countReports("fits no size class"), c.reportsOfTable);
    std::vector<TDataObject*> objects = allocateAll<TDataObject>();
    EXPECT_EQ(!objects.empty(), c.dataObjectAllocates);
    for (TDataObject* object : objects)
        gTypedObjectPool.free(object);
}

// Sizes are doubled first: 256 gives 512, 8 gives 16 and is raised to 32, and 100 gives 200,
// rounded up to 208. Data objects keep to their own row, so NegativeCount allocates none although
// the next row has two free slots. Empty still builds, with no size classes, whereas the huge
// tables make init return false.
INSTANTIATE_TEST_SUITE_P(
    Pool, PoolBadTables,
    ::testing::Values(
        // A negative count is 0: the data objects' row is empty, so they allocate nothing.
        BadTable{"NegativeCount", {{256, -3}, {512, 2}, {0, 0}}, 2, 2, 512, false, 0},
        // Below the header: raised to 32 bytes (too small for a data object).
        BadTable{"TinySlots", {{8, 4}, {256, 2}, {0, 0}}, 2, 6, 32, true, 0},
        // Not a multiple of 16 once scaled: rounded up.
        BadTable{"OddSize", {{100, 3}, {0, 0}}, 1, 3, 208, true, 0},
        // Nine rows: the first eight, reported.
        BadTable{"NineRows", {{256, 1}, {256, 1}, {256, 1}, {256, 1}, {256, 1}, {256, 1}, {256, 1}, {256, 1},
                              {256, 1}, {0, 0}},
                 8, 8, 512, true, 1},
        // No row at all.
        BadTable{"Empty", {{0, 5}}, 0, 0, 0, false, 0},
        // Blocks no host should hold: refused, an empty pool.
        BadTable{"HugeSlots", {{0x40000000, 2}, {0, 0}}, 0, 0, 0, false, 1, false},
        BadTable{"HugeCounts", {{65536, 0x7FFFFFFF}, {65536, 0x7FFFFFFF}, {0, 0}}, 0, 0, 0, false, 1, false}),
    [](const ::testing::TestParamInfo<BadTable>& info) { return std::string(info.param.name); });

TEST(PoolMemory, CallerMemoryIsUsedOnlyWhenLargeAndAlignedEnough)
{
    const Entry table[] = {{256, 4}, {0, 0}};
    constexpr size_t needed = 4 * 256 * TypedObjectPool::kSlotScale;
    // Sixteen spare bytes let the misaligned case start at memory + 8 and still have all the bytes
    // it names inside the array.
    alignas(16) unsigned char memory[needed + 16];
    struct Case {
        const char* name;
        unsigned char* at;
        size_t size;
        bool used;
    } cases[] = {
        {"fits", memory, needed, true},
        {"short", memory, needed - 1, false},
        {"misaligned", memory + 8, needed, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reports().clear();
        // Unfit memory does not fail init: the pool reports it and uses a block of its own, which
        // ownsBlock tells apart from the caller's.
        ASSERT_TRUE(gTypedObjectPool.init(table, c.at, c.size));
        EXPECT_EQ(gTypedObjectPool.getBlock() == c.at, c.used);
        EXPECT_EQ(gTypedObjectPool.ownsBlock(), !c.used);
        EXPECT_EQ(countReports("memory given"), c.used ? 0 : 1);
        const uint32_t base = poolIdBase();
        TDataObject* object = allocate<TDataObject>();
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->getId(), base + 1);
        gTypedObjectPool.shutdown();
    }
}

TEST_F(Pool, AbstractAndOversizedClassesAllocateNothing)
{
    // Usable indexes run from 0 to 3, so 4 means too large for every row, while the -1 below
    // belongs to a class that no build has placed.
    EXPECT_EQ(Huge::sClass.sizeClass, 4);  // the size-class count
    EXPECT_EQ(allocate<Huge>(), nullptr);
    EXPECT_EQ(countReports("TestHuge"), 1);
    EXPECT_EQ(countReports("fits no size class"), 1);  // abstract classes are not reported
    const TypedObjectClass* const abstracts[] = {&TypedObject::sClass, &TScriptedObject::sClass, &NamedObject::sClass,
                                                 &WorldObjectStub::sClass, &gAbstractTestClass};
    for (const TypedObjectClass* abstract : abstracts)
        EXPECT_EQ(gTypedObjectPool.allocate(abstract), nullptr) << abstract->className;
    EXPECT_EQ(gTypedObjectPool.allocate(nullptr), nullptr);

    // A class registered after the pool was built has no size class (the record lives on,
    // as every record does).
    static TypedObjectClass late(64, &constructTypedObject<TDataObject>, "TestLate", "TDataObject");
    EXPECT_EQ(late.sizeClass, -1);
    EXPECT_EQ(gTypedObjectPool.allocate(&late), nullptr);
}

TEST_F(Pool, ClassesAreFoundByExactNameInASortedArray)
{
    for (const char* name : {"TypedObject", "TScriptedObject", "NamedObject", "WorldObjectStub", "TDataObject"}) {
        const TypedObjectClass* record = gTypedObjectPool.findClass(name);
        ASSERT_NE(record, nullptr) << name;
        EXPECT_STREQ(record->className, name);
    }
    EXPECT_EQ(gTypedObjectPool.findClass("TDataObject"), &TDataObject::sClass);
    for (const char* name : {"worldobject", "tdataobject", "TDataObjec", "TDataObjectX", "", "ZZZ", "AAA"})
        EXPECT_EQ(gTypedObjectPool.findClass(name), nullptr) << name;
    EXPECT_EQ(gTypedObjectPool.findClass(nullptr), nullptr);

    int registered = 0;
    for (const TypedObjectClass* c = typedObjectClasses(); c; c = c->next)
        ++registered;
    // The count comes from the linked registry, so a class missing from the sorted array would
    // show. It is an assert because the loops below index the array by it.
    ASSERT_EQ(gTypedObjectPool.getClassCount(), registered);
    // Strictly less rules out duplicate names as well as a wrong order; with a name held twice,
    // the lookup below could return the wrong record.
    for (int i = 1; i < registered; ++i)
        EXPECT_LT(std::strcmp(gTypedObjectPool.getClass(i - 1)->className, gTypedObjectPool.getClass(i)->className), 0);
    for (int i = 0; i < registered; ++i)
        EXPECT_EQ(gTypedObjectPool.findClass(gTypedObjectPool.getClass(i)->className), gTypedObjectPool.getClass(i));

    // Base records resolved by name; the root has none.
    EXPECT_EQ(TDataObject::sClass.baseClass, &TScriptedObject::sClass);
    EXPECT_EQ(WorldObjectStub::sClass.baseClass, &NamedObject::sClass);
    EXPECT_EQ(NamedObject::sClass.baseClass, &TScriptedObject::sClass);
    EXPECT_EQ(TScriptedObject::sClass.baseClass, &TypedObject::sClass);
    EXPECT_EQ(TypedObject::sClass.baseClass, nullptr);
}

TEST_F(Pool, IsKindOfFollowsTheBaseRecords)
{
    ChainDerived* derived = allocate<ChainDerived>();
    ChainOther* other = allocate<ChainOther>();
    Orphan* orphan = allocate<Orphan>();
    ASSERT_TRUE(derived && other && orphan);
    EXPECT_EQ(derived->getClassInfo(), &ChainDerived::sClass);
    // isKindOf accepts the class itself and the records reached through baseClass. The refusals
    // cover a class beside it, one on another branch, a null record and a base that was never
    // resolved.
    struct Case {
        const TypedObject* object;
        const TypedObjectClass* record;
        bool kind;
    } cases[] = {
        {derived, &ChainDerived::sClass, true},   {derived, &ChainBase::sClass, true},
        {derived, &TDataObject::sClass, true},    {derived, &TScriptedObject::sClass, true},
        {derived, &TypedObject::sClass, true},    {derived, &ChainOther::sClass, false},
        {derived, &NamedObject::sClass, false},   {derived, nullptr, false},
        {other, &ChainBase::sClass, false},       {other, &TDataObject::sClass, true},
        // A base name that names no class: the class counts only as itself.
        {orphan, &Orphan::sClass, true},          {orphan, &TDataObject::sClass, false},
        {orphan, &TypedObject::sClass, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.object->isKindOf(c.record), c.kind)
            << c.object->getClassInfo()->className << " / " << (c.record ? c.record->className : "null");
}

TEST_F(Pool, TheIdWordFollowsTheTablePointer)
{
    // References read the id as plain memory; it must be the member the pool writes.
    TDataObject* object = allocate<TDataObject>();
    ASSERT_NE(object, nullptr);
    // If a change of class layout moved the id member, idAt would read some other word and
    // references would compare against that.
    EXPECT_EQ(TypedObject::idAt(object), object->getId());
}
