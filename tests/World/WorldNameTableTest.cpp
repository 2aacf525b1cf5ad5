// The world's name table and renaming.
#include "Framework/String.h"
#include "World/NamedObject.h"
#include "World/WorldNameTable.h"
#include "WorldTestSupport.h"

#include <gtest/gtest.h>

using namespace worldtest;

namespace {

class Names : public PoolTest {
protected:
    void TearDown() override
    {
        gWorldNameTable.clear();
        PoolTest::TearDown();
    }
    static Tag* named(const char* name)
    {
        Tag* tag = allocate<Tag>();
        if (tag)
            tag->rename(name);
        return tag;
    }
};

} // namespace

TEST_F(Names, NamesDifferingInCaseHashAlikeAndShareABucket)
{
    struct Case {
        const char* name;
        uint32_t hash;
    } cases[] = {{"Door", 226728626u}, {"DOOR", 226728626u}, {"door", 226728626u}};
    for (const Case& c : cases) {
        EXPECT_EQ(hashNoCase(c.name), c.hash) << c.name;
        EXPECT_EQ(WorldNameTable::bucketOf(hashNoCase(c.name)), 98) << c.name;
    }
    // Other names in the same bucket.
    for (const char* name : {"yz", "zv"})
        EXPECT_EQ(WorldNameTable::bucketOf(hashNoCase(name)), 98) << name;

    Tag* door = named("Door");
    Tag* yz = named("yz");
    Tag* zv = named("zv");
    ASSERT_TRUE(door && yz && zv);
    EXPECT_EQ(door->nameHash(), 226728626u);
    for (const char* name : {"Door", "DOOR", "dOoR"})
        EXPECT_EQ(gWorldNameTable.find(name), door) << name;
    EXPECT_EQ(gWorldNameTable.find("YZ"), yz);
    EXPECT_EQ(gWorldNameTable.find("zv"), zv);
    for (const char* name : {"Doo", "Doors", "", "xy"})
        EXPECT_EQ(gWorldNameTable.find(name), nullptr) << name;
    EXPECT_EQ(gWorldNameTable.find(nullptr), nullptr);

    // Each leaves from anywhere in the chain; the others stay found.
    gTypedObjectPool.free(yz);
    EXPECT_EQ(gWorldNameTable.find("yz"), nullptr);
    EXPECT_EQ(gWorldNameTable.find("door"), door);
    EXPECT_EQ(gWorldNameTable.find("zv"), zv);
}

TEST_F(Names, OfTwoObjectsWithOneNameTheLaterIsFound)
{
    Tag* first = named("Door");
    Tag* second = named("DOOR");
    EXPECT_EQ(gWorldNameTable.find("door"), second);
    gTypedObjectPool.free(second);
    EXPECT_EQ(gWorldNameTable.find("door"), first);
}

TEST_F(Names, RenamingMovesTheObjectAndAnEmptyNameRemovesIt)
{
    Tag* tag = named("Lamp");
    ASSERT_NE(tag, nullptr);
    EXPECT_STREQ(tag->getName(), "Lamp");
    tag->rename("Torch");
    EXPECT_EQ(gWorldNameTable.find("lamp"), nullptr);
    EXPECT_EQ(gWorldNameTable.find("torch"), tag);
    tag->rename(tag->name().c_str());  // its own text
    EXPECT_EQ(gWorldNameTable.find("torch"), tag);
    for (const char* empty : {"", static_cast<const char*>(nullptr)}) {
        tag->rename("Torch");
        tag->rename(empty);
        EXPECT_EQ(gWorldNameTable.find("torch"), nullptr);
        EXPECT_EQ(tag->getName(), nullptr);
    }
    // Inserting twice links nothing twice; removing an unlisted object changes nothing.
    tag->rename("Torch");
    gWorldNameTable.insert(tag);
    gTypedObjectPool.free(tag);
    EXPECT_EQ(gWorldNameTable.find("torch"), nullptr);
    Tag* loose = allocate<Tag>();
    gWorldNameTable.remove(loose);
    EXPECT_EQ(gWorldNameTable.bucketHead(98), nullptr);
}

TEST_F(Names, ClearFreesOwnersWhoseNamedDataObjectIsNextInTheChain)
{
    // The owner enters last, so it heads the chain with its data object right behind it:
    // freeing the owner frees the data object, which leaves the chain.
    Tag* part = named("yz");
    Tag* owner = named("Door");
    Tag* other = named("zv");
    ASSERT_TRUE(part && owner && other);
    owner->addDataObject(part);
    Counting::destroyed = 0;
    Counting* unnamed = allocate<Counting>();  // in no chain: stays
    ASSERT_EQ(gWorldNameTable.bucketHead(98), other);

    gWorldNameTable.clear();
    for (int b = 0; b < WorldNameTable::kBucketCount; ++b)
        EXPECT_EQ(gWorldNameTable.bucketHead(b), nullptr) << b;
    EXPECT_EQ(gTypedObjectPool.getSizeClass(0).freeCount, 255);
    EXPECT_EQ(Counting::destroyed, 0);
    EXPECT_EQ(unnamed->getDataObjectCount(), 0);

    // The other order: the data object first, then its owner, which no longer lists it.
    Tag* owner2 = named("zv");
    Tag* part2 = named("yz");
    owner2->addDataObject(part2);
    reports().clear();
    gWorldNameTable.clear();
    EXPECT_TRUE(reports().empty());
    EXPECT_EQ(gTypedObjectPool.getSizeClass(0).freeCount, 255);
}
