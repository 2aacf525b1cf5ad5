// The reference array: capacity in steps of 4 that never shrinks, and entries released
// from the last down.
#include "Framework/ResourceManager.h"
#include "Framework/ResourceRefArray.h"
#include "tests/support/RomBundle.h"
#include "tests/support/TestResourceKinds.h"

#include <gtest/gtest.h>

namespace {

// Just enough of a resource to be referenced: getType() hands out the shared test kind and nothing
// is loaded.
class Thing : public ResourceBase {
public:
    ResourceType* getType() const override { return &testsupport::gTestBlobKind; }
};

// A resource's list links sit in tagged bases, so the cast to tag 1 picks the list that chains the
// unreferenced resources, newest first.
ResourceBase* nextUnreferenced(ResourceBase* r)
{
    return static_cast<IListNode<ResourceBase, 1>*>(r)->next;
}

class ResourceRefArrayTest : public ::testing::Test {
protected:
    testsupport::ResourceTestScope scope;
};

TEST_F(ResourceRefArrayTest, CapacityRoundsUpToFourAndNeverShrinks)
{
    ResourceRefArray array;
    EXPECT_EQ(array.capacity(), 0);
    // 5 rounds up to the next multiple of 4, which is 8; reserving makes room but adds no entries.
    array.reserve(5);
    EXPECT_EQ(array.capacity(), 8);
    EXPECT_EQ(array.count(), 0);
    array.reserve(2);
    EXPECT_EQ(array.capacity(), 8);
    array.resize(9);
    EXPECT_EQ(array.capacity(), 12);
    // Index 8 is the ninth entry, new from the resize and still empty.
    EXPECT_FALSE(array[8]);
    array.clear();
    EXPECT_EQ(array.count(), 0);
    EXPECT_EQ(array.capacity(), 12);
}

TEST_F(ResourceRefArrayTest, ShrinkingReleasesFromTheLastDownAndGrowingKeepsTheEntries)
{
    // Declared before the array so that the array is destroyed first, while the things it refers
    // to still exist.
    Thing things[5];
    ResourceRefArray array;
    for (Thing& thing : things)
        array.append(&thing);  // grows past 4: entries survive the move
    ASSERT_EQ(array.count(), 5);
    EXPECT_EQ(array.capacity(), 8);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(array[i].get(), &things[i]);
        EXPECT_TRUE(things[i].isReferenced());
    }

    array.resize(2);
    EXPECT_EQ(array.count(), 2);
    EXPECT_EQ(array.capacity(), 8);
    EXPECT_TRUE(things[1].isReferenced());
    // Released 4, 3, 2: the newest unreferenced is 2, then 3, then 4.
    EXPECT_EQ(gResourceManager.newestUnreferenced(), &things[2]);
    EXPECT_EQ(nextUnreferenced(&things[2]), &things[3]);
    EXPECT_EQ(nextUnreferenced(&things[3]), &things[4]);

    // Releases 1 and then 0, so 0 ends up newest, ahead of 1 and the earlier 2.
    array.clear();
    EXPECT_EQ(gResourceManager.newestUnreferenced(), &things[0]);
    EXPECT_EQ(nextUnreferenced(&things[0]), &things[1]);
    EXPECT_EQ(nextUnreferenced(&things[1]), &things[2]);
}

} // namespace
