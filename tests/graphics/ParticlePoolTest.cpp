// The particle pool: allocation order through the free-bit maps, block growth, frees
// of foreign pointers and the release of empty blocks.
#include "graphics/ParticlePool.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(ParticlePool, FillsBlocksInOrderAndRefillsTheLowestFreeRecord)
{
    ParticlePool pool;
    std::vector<Particle*> records;
    for (uint32_t i = 0; i < ParticlePool::kBlockRecords + 2; ++i)
        records.push_back(pool.allocate());
    EXPECT_EQ(pool.blockCount(), 2u);
    EXPECT_EQ(pool.liveCount(), ParticlePool::kBlockRecords + 2);
    // Records of one block are consecutive in bit order.
    for (uint32_t i = 1; i < ParticlePool::kBlockRecords; ++i)
        ASSERT_EQ(records[i], records[0] + i) << i;

    // The first block with room gives its first set bit: 37 before 100, and both before
    // any record of the second block.
    pool.free(records[100]);
    pool.free(records[37]);
    EXPECT_EQ(pool.allocate(), records[37]);
    EXPECT_EQ(pool.allocate(), records[100]);
    EXPECT_EQ(pool.allocate(), records[ParticlePool::kBlockRecords + 1] + 1);

    for (Particle* p : records)
        pool.free(p);
    pool.free(records[ParticlePool::kBlockRecords + 1] + 1);
    EXPECT_EQ(pool.liveCount(), 0u);
    EXPECT_TRUE(pool.allFree());
    pool.releaseFreeBlocks();
    EXPECT_EQ(pool.blockCount(), 0u);
    EXPECT_NE(pool.allocate(), nullptr);
    EXPECT_EQ(pool.blockCount(), 1u);
}

TEST(ParticlePool, IgnoresForeignPointersAndSecondFrees)
{
    ParticlePool pool;
    Particle* a = pool.allocate();
    Particle* b = pool.allocate();
    Particle outside{};
    pool.free(&outside);
    pool.free(nullptr);
    // Inside the block but not on a record boundary.
    pool.free(reinterpret_cast<Particle*>(reinterpret_cast<char*>(b) + 4));
    EXPECT_EQ(pool.liveCount(), 2u);
    pool.free(a);
    pool.free(a);
    EXPECT_EQ(pool.liveCount(), 1u);
    EXPECT_FALSE(pool.allFree());
    pool.releaseFreeBlocks();
    EXPECT_EQ(pool.blockCount(), 1u);
    pool.free(b);
}

TEST(ParticlePool, ReleaseKeepsTheChainOfBlocksStillInUse)
{
    ParticlePool pool;
    std::vector<Particle*> records;
    for (uint32_t i = 0; i < 3 * ParticlePool::kBlockRecords; ++i)
        records.push_back(pool.allocate());
    // Empty the first and third blocks; the second keeps one record.
    Particle* kept = records[ParticlePool::kBlockRecords + 5];
    for (Particle* p : records)
        if (p != kept)
            pool.free(p);
    pool.releaseFreeBlocks();
    EXPECT_EQ(pool.blockCount(), 1u);
    EXPECT_EQ(pool.liveCount(), 1u);
    // The remaining block serves the next records, then one block is appended.
    for (uint32_t i = 1; i < ParticlePool::kBlockRecords; ++i)
        ASSERT_NE(pool.allocate(), nullptr);
    EXPECT_EQ(pool.blockCount(), 1u);
    pool.allocate();
    EXPECT_EQ(pool.blockCount(), 2u);
}

}  // namespace
