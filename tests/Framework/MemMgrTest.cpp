#include "Framework/MemMgr.h"

#include "Framework/BlockPool.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Pools live for one test; the program itself never configures any.
class MemMgrPoolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const MemMgr::PoolSpec specs[] = {{16, 4, false}, {64, 2, true}};
        ASSERT_TRUE(MemMgr::configurePools(specs, 2));
    }
    void TearDown() override { MemMgr::configurePools(nullptr, 0); }
};

TEST(MemMgrTest, WithoutPoolsEveryRequestGoesToTheHeapAndPoolRequestsFail)
{
    void* heap = MemMgr::alloc(100, MemMgr::kAuto);
    ASSERT_NE(heap, nullptr);
    std::memset(heap, 0xAB, 100);   // ASan: a real block of 100 bytes
    MemMgr::free(heap, MemMgr::kAuto);

    EXPECT_EQ(MemMgr::alloc(100, MemMgr::kPool), nullptr);
    EXPECT_EQ(MemMgr::alloc(100, 3), nullptr);
    EXPECT_EQ(MemMgr::realloc(nullptr, 10, 3), nullptr);
    MemMgr::free(nullptr, MemMgr::kAuto);
    MemMgr::free(nullptr, MemMgr::kPool);
    MemMgr::free(nullptr, 7);

    void* grown = MemMgr::realloc(nullptr, 8, MemMgr::kAuto);   // a heap realloc
    ASSERT_NE(grown, nullptr);
    grown = MemMgr::realloc(grown, 4000, MemMgr::kAuto);
    ASSERT_NE(grown, nullptr);
    std::memset(grown, 1, 4000);
    MemMgr::free(grown, MemMgr::kHeap);

    MemStats stats;
    std::memset(&stats, 0, sizeof stats);
    EXPECT_EQ(MemMgr::getStats(0, stats), 0);
    for (const int32_t field : stats.fields)
        EXPECT_EQ(field, -1);
}

TEST(MemMgrTest, AlignedBlocksAreAlignedAndFreedByTheOrdinaryRelease)
{
    for (const size_t alignment : {size_t(16), size_t(1024), size_t(4096)}) {
        void* block = MemMgr::alignedAlloc(3000, alignment, MemMgr::kAuto);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignment, 0u) << alignment;
        std::memset(block, 0, 3000);
        MemMgr::free(block, MemMgr::kAuto);
    }
    EXPECT_EQ(MemMgr::alignedAlloc(64, 1024, MemMgr::kPool), nullptr);
}

TEST_F(MemMgrPoolTest, RequestsTakeTheFittingPoolAndFallBackOnlyForAutomaticKind)
{
    void* small = MemMgr::alloc(10, MemMgr::kAuto);
    void* exact = MemMgr::alloc(64, MemMgr::kPool);
    ASSERT_NE(small, nullptr);
    ASSERT_NE(exact, nullptr);

    // 40 bytes: the 16-byte pool is too small and the 64-byte pool serves exactly 64.
    EXPECT_EQ(MemMgr::alloc(40, MemMgr::kPool), nullptr);
    void* fallback = MemMgr::alloc(40, MemMgr::kAuto);
    ASSERT_NE(fallback, nullptr);
    std::memset(fallback, 0, 40);
    MemMgr::free(fallback, MemMgr::kAuto);   // outside the pool area: the heap

    // Four 16-byte blocks, then the pool is empty and the automatic kind goes to the heap.
    void* more[3];
    for (void*& block : more)
        block = MemMgr::alloc(16, MemMgr::kPool);
    for (void* block : more)
        EXPECT_NE(block, nullptr);
    EXPECT_EQ(MemMgr::alloc(8, MemMgr::kPool), nullptr);
    void* heap = MemMgr::alloc(8, MemMgr::kAuto);
    ASSERT_NE(heap, nullptr);
    MemMgr::free(heap, MemMgr::kAuto);

    // A freed block is taken again.
    MemMgr::free(more[1], MemMgr::kAuto);
    EXPECT_EQ(MemMgr::alloc(12, MemMgr::kPool), more[1]);

    // A kind-2 release of a heap address does nothing (ASan would report a bad free).
    void* outside = MemMgr::alloc(200, MemMgr::kHeap);
    MemMgr::free(outside, MemMgr::kPool);
    EXPECT_EQ(MemMgr::realloc(outside, 300, MemMgr::kPool), nullptr);
    MemMgr::free(outside, MemMgr::kHeap);
}

TEST_F(MemMgrPoolTest, ReallocKeepsABlockThatFitsAndMovesItsWholeBlockOtherwise)
{
    uint8_t* block = static_cast<uint8_t*>(MemMgr::alloc(16, MemMgr::kAuto));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 16; ++i)
        block[i] = uint8_t(i + 1);
    EXPECT_EQ(MemMgr::realloc(block, 12, MemMgr::kAuto), block);

    uint8_t* moved = static_cast<uint8_t*>(MemMgr::realloc(block, 20, MemMgr::kAuto));
    ASSERT_NE(moved, nullptr);
    EXPECT_NE(moved, block);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(moved[i], i + 1);
    // The old block went back to its pool.
    EXPECT_EQ(MemMgr::alloc(16, MemMgr::kPool), block);
    MemMgr::free(moved, MemMgr::kAuto);
}

TEST(MemMgrTest, AlignedRequestsUseAPoolOnlyWhenItsBlockSizeIsTheAlignment)
{
    const MemMgr::PoolSpec specs[] = {{16, 2, false}, {64, 2, false}};
    ASSERT_TRUE(MemMgr::configurePools(specs, 2));
    struct Case {
        size_t size, alignment;
        bool fromPool;
    };
    const Case cases[] = {
        {64, 64, true},    // a 64-byte pool, size a multiple of it
        {32, 16, true},    // 16 is a pool size; 32 fits the 64-byte pool
        {48, 32, false},   // no 32-byte pool
        {40, 64, false},   // not a multiple of the alignment
        {128, 64, false},  // larger than every block
        {64, 0, false},
    };
    for (const Case& c : cases) {
        void* block = MemMgr::alignedAlloc(c.size, c.alignment, MemMgr::kAuto);
        ASSERT_NE(block, nullptr);
        const BlockPool* none = nullptr;
        (void)none;
        const bool inPool = MemMgr::realloc(block, 1, MemMgr::kPool) == block;
        EXPECT_EQ(inPool, c.fromPool) << c.size << " / " << c.alignment;
        MemMgr::free(block, MemMgr::kAuto);
    }
    MemMgr::configurePools(nullptr, 0);
}

TEST(BlockPoolTest, SearchesBySizeAndByAddressOverOneSortedTable)
{
    // A lead of bytes before the pool area, so that the address just before it is one of ours.
    alignas(16) uint8_t memory[16 + 16 * 2 + 32 * 2 + 128];
    uint8_t* const area = memory + 16;
    BlockPoolRecord records[3];
    records[0] = BlockPoolRecord{2, 16, 0, area, nullptr};
    records[1] = BlockPoolRecord{2, 32, 1, area + 32, nullptr};
    records[2] = BlockPoolRecord{1, 128, 0, area + 96, nullptr};
    BlockPool pools;
    pools.count = 3;
    pools.largestBlockSize = 128;
    pools.records = records;

    const struct {
        uint32_t size;
        int record;
    } bySize[] = {{1, 0}, {16, 0}, {17, 1}, {32, 1}, {33, 2}, {128, 2}, {5000, 2}};
    for (const auto& c : bySize)
        EXPECT_EQ(pools.findBySize(c.size), &records[c.record]) << c.size;

    const struct {
        size_t offset;
        int record; // -1: none
    } byAddress[] = {{0, 0}, {31, 0}, {32, 1}, {95, 1}, {96, 2}, {223, 2}, {224, -1}};
    for (const auto& c : byAddress) {
        const BlockPoolRecord* expected = c.record < 0 ? nullptr : &records[c.record];
        EXPECT_EQ(pools.findByAddress(area + c.offset), expected) << c.offset;
    }
    EXPECT_EQ(pools.findByAddress(area - 1), nullptr);
    EXPECT_EQ(pools.blockSizeOf(area + 40), 32u);
    EXPECT_TRUE(pools.hasBlockSize(32));
    EXPECT_FALSE(pools.hasBlockSize(64));

    // Blocks carry no header: the free list threads through their first word.
    pools.freeBlock(area + 32);
    pools.freeBlock(area + 64);
    EXPECT_EQ(pools.allocBlock(20), nullptr) << "the 32-byte pool serves exactly 32";
    EXPECT_EQ(pools.allocBlock(32), area + 64);
    EXPECT_EQ(pools.allocBlock(32), area + 32);
    EXPECT_EQ(pools.allocBlock(32), nullptr);
}

} // namespace
