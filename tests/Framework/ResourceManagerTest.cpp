// The resource cache: blocking gets, references, ageing and eviction, dependencies, and
// resources that outlive their bundle.
#include "Framework/BMountedBundle.h"
#include "Framework/BundleManager.h"
#include "Framework/FileManager.h"
#include "Framework/LoadBatch.h"
#include "Framework/ResourceManager.h"
#include "tests/support/BundleWriter.h"
#include "tests/support/RomBundle.h"
#include "tests/support/TestResourceKinds.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace testsupport;

namespace {

// Made with new instead of being read from a bundle. live counts the instances, so a test can tell
// when the manager has deleted one without touching the dead pointer.
class RunTimeThing : public ResourceBase {
public:
    RunTimeThing() { ++live; }
    ~RunTimeThing() override { --live; }
    ResourceType* getType() const override { return &gTestBlobKind; }
    static int live;
};
int RunTimeThing::live = 0;

// Resources first .. first + count - 1, each one stored byte.
Bytes manyResources(uint32_t first, uint32_t count)
{
    BundleWriter w;
    w.addType("TestBlob", 1);
    // The byte is the index cut to 8 bits, so contents repeat after 256 resources while the ids
    // stay distinct.
    for (uint32_t i = 0; i < count; ++i)
        w.addResource(first + i, "TestBlob", Bytes{uint8_t(i)});
    return w.build();
}

// Builds an image for the TestLinked kind: 32 zero bytes, a count, then the ids, low byte first.
// Creating such a resource fetches the named ids and holds references to them. linkedImage({2}) is
// 32 + 4 + 4 = 40 bytes.
Bytes linkedImage(const std::vector<ResourceId>& ids)
{
    Bytes image(32, 0);
    auto put = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            image.push_back(uint8_t(v >> (8 * i)));
    };
    put(uint32_t(ids.size()));
    for (ResourceId id : ids)
        put(id);
    return image;
}

class ResourceManagerTest : public ::testing::Test {
protected:
    // The kind is a global shared by the tests, so its counters start again from zero for each
    // one.
    ResourceManagerTest() { gTestBlobKind.counters = {}; }
    // Reset here too, so a test that stops early cannot leave allocations failing for the next.
    ~ResourceManagerTest() override { gTestBlobKind.failAllocations = false; }

    ResourceTestScope scope;
};

// Returning false from onRead asks for the load to be given up; calls proves that the notifier was
// consulted.
struct StopNotifier : FMReadNotifier {
    bool onRead() override
    {
        ++calls;
        return false;
    }
    int calls = 0;
};

} // namespace

TEST_F(ResourceManagerTest, InvalidIdsFailAtOnceWithoutABatch)
{
    RomBundle bundle(manyResources(1, 3));
    ASSERT_TRUE(bundle);
    ResourceRef ref;
    ASSERT_TRUE(gResourceManager.getResource(1, ref));
    ResourceBase* held = ref.get();
    // Taken after a successful load, so an unchanged count shows that the failing gets asked for
    // no buffer.
    const int allocs = gTestBlobKind.counters.allocs;
    EXPECT_FALSE(gResourceManager.getResource(0, ref));
    EXPECT_FALSE(gResourceManager.getResource(0xFFFFFFFF, ref));
    EXPECT_EQ(ref.get(), held) << "a failed get attaches nothing and leaves the reference alone";
    EXPECT_EQ(gTestBlobKind.counters.allocs, allocs);
    EXPECT_EQ(gResourceManager.getBatchCount(), 0);
    EXPECT_EQ(gResourceManager.findResource(0), nullptr);
}

TEST_F(ResourceManagerTest, IdInNoBundleGivesABatchDoneAtOnceThatFinishesFalse)
{
    RomBundle bundle(manyResources(1, 1));
    ResourceRef ref;
    EXPECT_FALSE(gResourceManager.getResource(77, ref));
    EXPECT_FALSE(ref);
    const ResourceId id = 77;
    LoadBatch* batch = gResourceManager.createLoadBatch(&id, 1, false);
    // Nothing has been pumped yet: with no resource to load, the batch is complete from the start.
    EXPECT_TRUE(gResourceManager.isBatchDone(batch));
    ASSERT_EQ(batch->requested().size(), 1u);
    // The unknown id becomes 0 but keeps its slot, so positions in the list still match those of
    // the caller's array.
    EXPECT_EQ(batch->requested()[0], 0u);
    // Finishing reports the missing resource and still removes the batch, so a false result here
    // does not mean it is pending.
    EXPECT_FALSE(gResourceManager.finishLoadBatch(batch, &ref));
    EXPECT_EQ(gResourceManager.getBatchCount(), 0);
}

TEST_F(ResourceManagerTest, ReleasedResourceFetchedAgainIsTheSameObjectWithoutARead)
{
    RomBundle bundle(manyResources(0x10, 2));
    ResourceRef ref;
    ASSERT_TRUE(gResourceManager.getResource(0x11, ref));
    ResourceBase* first = ref.get();
    EXPECT_EQ(first->getId(), 0x11u);
    EXPECT_EQ(first->getBundle(), bundle.get());
    EXPECT_EQ(static_cast<TestBlob*>(first)->loadedCalls, 1);
    EXPECT_EQ(first->getAge(), 0u);
    ref.release();
    // Age is 0 while referenced, becomes 1 when the last reference goes, and grows by one with
    // each pump: 1 + 2 = 3 below.
    EXPECT_EQ(first->getAge(), 1u);
    gResourceManager.pump();
    gResourceManager.pump();
    EXPECT_EQ(first->getAge(), 3u);

    // A copy, so that the second get can be compared with the state just before it.
    const KindCounters before = gTestBlobKind.counters;
    ASSERT_TRUE(gResourceManager.getResource(0x11, ref));
    EXPECT_EQ(ref.get(), first);
    EXPECT_EQ(gTestBlobKind.counters.allocs, before.allocs) << "no buffers, so no read";
    EXPECT_EQ(gTestBlobKind.counters.creates, before.creates);
    EXPECT_EQ(first->getAge(), 0u);
    EXPECT_EQ(static_cast<TestBlob*>(first)->loadedCalls, 1);
}

TEST_F(ResourceManagerTest, OverTheMaximumOnePumpEvictsTheOldestFullyAged)
{
    // One more than the limit, so exactly one resource has to go.
    const uint32_t count = ResourceManager::kUnreferencedMaximum + 1;
    RomBundle bundle(manyResources(1, count));
    ASSERT_TRUE(bundle);
    {
        ResourceRef ref;
        for (uint32_t id = 1; id <= count; ++id) {
            ASSERT_TRUE(gResourceManager.getResource(id, ref));
            ref.release();  // id 1 is released first: the oldest
        }
    }
    ASSERT_EQ(gResourceManager.getUnreferencedCount(), int(count));
    gResourceManager.pump();
    gResourceManager.pump();
    ASSERT_EQ(gResourceManager.getUnreferencedCount(), int(count)) << "bundle resources of age 3 stay";
    // Oldest and newest are both at 1 + 2 pumps = 3, which also shows that the blocking gets above
    // did not age the list.
    ASSERT_EQ(gResourceManager.oldestUnreferenced()->getAge(), 3u);
    ASSERT_EQ(gResourceManager.newestUnreferenced()->getAge(), 3u);

    const int destroys = gTestBlobKind.counters.destroys;
    // Being over the limit was not enough while the ages were still reaching 3; this third pump is
    // the first to evict.
    gResourceManager.pump();
    EXPECT_EQ(gResourceManager.getUnreferencedCount(), ResourceManager::kUnreferencedMaximum);
    EXPECT_EQ(gResourceManager.findResource(1), nullptr);
    EXPECT_NE(gResourceManager.findResource(2), nullptr);
    EXPECT_EQ(gTestBlobKind.counters.destroys, destroys + 1) << "destroyed by its type";

    // At the limit itself nothing more leaves, however old the entries grow.
    gResourceManager.pump();
    EXPECT_EQ(gResourceManager.getUnreferencedCount(), ResourceManager::kUnreferencedMaximum) << "2048 stay";
}

TEST_F(ResourceManagerTest, RunTimeResourceDiesOnTheSecondPumpUnlessReferenced)
{
    auto* loose = new RunTimeThing;
    // A new run-time resource has no reference, so it is listed at age 1 from birth and the
    // manager will delete it unless something takes hold of it.
    EXPECT_EQ(loose->getAge(), 1u);
    EXPECT_FALSE(loose->isBundleResource());
    EXPECT_STREQ(loose->getDebugName(), "<Dynamically created resource>");
    gResourceManager.pump();
    EXPECT_EQ(RunTimeThing::live, 1);
    // loose dangles after this pump, so the checks look at the counter and not at the object.
    gResourceManager.pump();
    EXPECT_EQ(RunTimeThing::live, 0);

    auto* kept = new RunTimeThing;
    gResourceManager.pump();
    // Taking a reference after one pump rescues it; a second pump without one would have deleted
    // it.
    ResourceRef ref(kept);
    ResourceRef copy = ref;
    gResourceManager.pump();
    gResourceManager.pump();
    EXPECT_EQ(RunTimeThing::live, 1);
    ref.release();
    gResourceManager.pump();
    gResourceManager.pump();
    EXPECT_EQ(RunTimeThing::live, 1) << "the copy still holds it";
    copy.set(nullptr);
    // Ageing starts over at the last release. The pump it went through before being referenced
    // does not count, so it survives this one and goes with the next.
    gResourceManager.pump();
    EXPECT_EQ(RunTimeThing::live, 1);
    gResourceManager.pump();
    EXPECT_EQ(RunTimeThing::live, 0);
}

TEST_F(ResourceManagerTest, DerivedResourcesKeepTheirSourceIdAndAgeLikeRunTimeOnes)
{
    BundleWriter w;
    w.addType("TestBlob", 1);
    BundleResource r;
    r.id = 0x500;
    r.type = "TestBlob";
    r.parts.push_back({Bytes{1}, false, {}, 1});
    // Folder, name and extension are what the debug name is put together from.
    r.folder = "textures";
    r.name = "grass";
    r.extension = "dds";
    w.addResource(r);
    RomBundle bundle(w.build());
    ResourceRef source;
    ASSERT_TRUE(gResourceManager.getResource(0x500, source));
    EXPECT_STREQ(source->getDebugName(), "\\textures\\grass.dds.prd");

    auto* derived = new RunTimeThing;
    derived->setDerivedFrom(*source.get());
    auto* derivedTwice = new RunTimeThing;
    // Deriving from a derived resource passes on the original bundle id, so a chain of any length
    // here still leads to 0x500.
    derivedTwice->setDerivedFrom(*derived);
    auto* fromRunTime = new RunTimeThing;
    fromRunTime->setDerivedFrom(*derivedTwice);
    auto* plain = new RunTimeThing;
    auto* fromPlain = new RunTimeThing;
    // plain has no bundle id to pass on, so the source id is 0 and the name lookup finds nothing.
    fromPlain->setDerivedFrom(*plain);

    EXPECT_TRUE(derived->isDerived());
    EXPECT_EQ(derived->getSourceId(), 0x500u);
    EXPECT_EQ(derivedTwice->getSourceId(), 0x500u) << "the source's own source";
    EXPECT_EQ(fromRunTime->getSourceId(), 0x500u);
    EXPECT_EQ(fromPlain->getSourceId(), 0u);
    EXPECT_STREQ(derivedTwice->getDebugName(), "\\textures\\grass.dds.prd");
    EXPECT_STREQ(fromPlain->getDebugName(), "<Unknown Id>");
    EXPECT_EQ(gResourceManager.findResource(0x500), source.get()) << "derived ones are not in the buckets";

    gResourceManager.pump();
    // The five run-time objects have no references and go on the second pump. The bundle resource
    // stays because source holds it.
    gResourceManager.pump();
    EXPECT_EQ(RunTimeThing::live, 0);
    EXPECT_NE(gResourceManager.findResource(0x500), nullptr);
}

TEST_F(ResourceManagerTest, FlushEmptiesTheListAndRestoresTheMaximum)
{
    RomBundle bundle(manyResources(1, 20));
    {
        ResourceRef ref;
        for (uint32_t id = 1; id <= 20; ++id) {
            ASSERT_TRUE(gResourceManager.getResource(id, ref));
            ref.release();
        }
    }
    new RunTimeThing;
    EXPECT_EQ(gResourceManager.getUnreferencedCount(), 21);
    // The entries are still young and far below the limit, so flush() must disregard both age and
    // count.
    gResourceManager.flush();
    EXPECT_EQ(gResourceManager.getUnreferencedCount(), 0);
    EXPECT_EQ(gResourceManager.getUnreferencedMaximum(), ResourceManager::kUnreferencedMaximum);
    EXPECT_EQ(gResourceManager.findResource(5), nullptr);
    EXPECT_EQ(RunTimeThing::live, 0);
    EXPECT_EQ(TestBlob::live, 0);
}

TEST_F(ResourceManagerTest, FlushAlsoEvictsWhatTheEvictionsRelease)
{
    BundleWriter w;
    w.addType("TestLinked", 1);
    w.addResource(1, "TestLinked", linkedImage({}));
    w.addResource(2, "TestLinked", linkedImage({1}));
    w.addResource(3, "TestLinked", linkedImage({2}));
    RomBundle bundle(w.build());
    {
        ResourceRef ref;
        // ref lets go of 3 at the end of this scope. 2 and 1 are still held by the resource that
        // names them, so neither is listed.
        ASSERT_TRUE(gResourceManager.getResource(3, ref));
    }
    EXPECT_EQ(gResourceManager.getUnreferencedCount(), 1) << "3 holds 2, which holds 1";
    // Evicting 3 releases 2, and evicting 2 releases 1. Entries therefore join the list while it
    // is being emptied, and one pass over the original entries would leave them behind.
    gResourceManager.flush();
    EXPECT_EQ(gResourceManager.getUnreferencedCount(), 0);
    EXPECT_EQ(TestBlob::live, 0);
}

TEST_F(ResourceManagerTest, EvictUnreferencedLeavesReferencedResourcesAlone)
{
    RomBundle bundle(manyResources(1, 2));
    ResourceRef one;
    ResourceRef two;
    ASSERT_TRUE(gResourceManager.getResource(1, one));
    ASSERT_TRUE(gResourceManager.getResource(2, two));
    two.release();
    // False means that nothing was evicted; the referenced resource stays in the cache.
    EXPECT_FALSE(gResourceManager.evictUnreferenced(1));
    EXPECT_EQ(gResourceManager.findResource(1), one.get());
    EXPECT_EQ(gResourceManager.getUnreferencedCount(), 1);
    // No pump has run since the release, so this call does not wait for the resource to age.
    EXPECT_TRUE(gResourceManager.evictUnreferenced(2));
    EXPECT_EQ(gResourceManager.findResource(2), nullptr);
    EXPECT_EQ(gResourceManager.getUnreferencedCount(), 0);
    EXPECT_FALSE(gResourceManager.evictUnreferenced(2));
    EXPECT_FALSE(gResourceManager.evictUnreferenced(0));
}

TEST_F(ResourceManagerTest, DependenciesAreCreatedFirstDepthFirstInPairOrder)
{
    BundleWriter w;
    w.addType("TestLinked", 1);
    // A needs B and D; B needs C. A's image also names B and C, which creation finds cached.
    w.addResource(0xA, "TestLinked", linkedImage({0xB, 0xC}));
    w.addResource(0xB, "TestLinked", linkedImage({}));
    w.addResource(0xC, "TestLinked", linkedImage({}));
    w.addResource(0xD, "TestLinked", linkedImage({}));
    w.addDependency(0xA, 0xB);
    w.addDependency(0xA, 0xD);
    w.addDependency(0xB, 0xC);
    RomBundle bundle(w.build());
    // The fixture's constructor clears the counters of gTestBlobKind only, so the creation list of
    // this kind is emptied here.
    gTestLinkedKind.counters.created.clear();
    ResourceRef ref;
    ASSERT_TRUE(gResourceManager.getResource(0xA, ref));
    // A's first pair leads to B, whose own pair leads to C, so C is made first and then B. A's
    // second pair adds D, and A comes last, when everything it needs exists.
    EXPECT_EQ(gTestLinkedKind.counters.created, (std::vector<ResourceId>{0xC, 0xB, 0xD, 0xA}));
    const BundleDependency* pairs = nullptr;
    // The pairs of one resource lie side by side, so the returned count bounds the indexing of
    // pairs.
    ASSERT_EQ(gResourceManager.getDependencies(0xA, pairs), 2);
    EXPECT_EQ(pairs[1].needs, 0xDu);
    EXPECT_EQ(gResourceManager.getDependencies(0x99, pairs), 0);
    // These references come from A's image, which names B and C, not from its dependency pairs,
    // which name B and D.
    ASSERT_EQ(ref.as<TestBlob>()->refs.size(), 2u);
    EXPECT_EQ(ref.as<TestBlob>()->refs[1].get(), gResourceManager.findResource(0xC));
}

TEST_F(ResourceManagerTest, CreationMayFetchResourcesThatAreNotDependencies)
{
    BundleWriter w;
    w.addType("TestLinked", 1);
    // No dependency pairs are added, so the loader learns about 2 only while creating 1, and about
    // 3 only while creating 2. Gets therefore nest inside creation.
    w.addResource(1, "TestLinked", linkedImage({2}));
    w.addResource(2, "TestLinked", linkedImage({3}));
    w.addResource(3, "TestLinked", linkedImage({}));
    RomBundle bundle(w.build());
    ResourceRef ref;
    ASSERT_TRUE(gResourceManager.getResource(1, ref));
    EXPECT_NE(gResourceManager.findResource(3), nullptr);
    // The nested gets must close their own batches as well as the outer one.
    EXPECT_EQ(gResourceManager.getBatchCount(), 0);
}

TEST_F(ResourceManagerTest, SelfReferencesCyclesAndDeepChainsFailWithoutHanging)
{
    BundleWriter w;
    w.addType("TestLinked", 1);
    w.addResource(0x10, "TestLinked", linkedImage({0x10}));  // its image names itself
    w.addResource(0x20, "TestLinked", linkedImage({}));
    w.addResource(0x21, "TestLinked", linkedImage({}));
    w.addDependency(0x20, 0x21);
    w.addDependency(0x21, 0x20);                              // a dependency cycle
    w.addResource(0x30, "TestLinked", linkedImage({}));
    w.addDependency(0x30, 0x30);                              // a self-dependency
    w.addResource(0x40, "TestLinked", linkedImage({0x41}));
    w.addResource(0x41, "TestLinked", linkedImage({0x40}));  // images naming each other
    // Chains of 20 and of 40 dependencies.
    for (uint32_t i = 0; i < 40; ++i) {
        w.addResource(0x1000 + i, "TestLinked", linkedImage({}));
        w.addResource(0x2000 + i, "TestLinked", linkedImage({}));
        // Twenty resources, 0x1000 to 0x1013, are joined by 19 pairs and forty, 0x2000 to 0x2027,
        // by 39. The first chain loads and the second does not, so the depth bound lies between
        // them.
        if (i + 1 < 20)
            w.addDependency(0x1000 + i, 0x1000 + i + 1);
        if (i + 1 < 40)
            w.addDependency(0x2000 + i, 0x2000 + i + 1);
    }
    RomBundle bundle(w.build());
    ASSERT_TRUE(bundle);
    ResourceRef ref;
    EXPECT_FALSE(gResourceManager.getResource(0x10, ref));
    EXPECT_FALSE(gResourceManager.getResource(0x20, ref));
    EXPECT_FALSE(gResourceManager.getResource(0x30, ref));
    // There are no pairs between 0x40 and 0x41. The loop appears only when creation fetches the
    // ids in the images, so it has to be caught there and not in the dependency walk.
    EXPECT_FALSE(gResourceManager.getResource(0x40, ref));
    EXPECT_FALSE(ref);
    EXPECT_TRUE(gResourceManager.getResource(0x1000, ref));
    EXPECT_FALSE(gResourceManager.getResource(0x2000, ref)) << "deeper than the dependency bound";
    // A failure deep inside nested loads must still close the batches opened on the way.
    EXPECT_EQ(gResourceManager.getBatchCount(), 0);
    ref.release();
    gResourceManager.flush();
    // Buffers taken for resources whose creation failed have to be given back as well.
    EXPECT_EQ(gTestLinkedKind.counters.buffersHeld, 0);
}

TEST_F(ResourceManagerTest, LoadThatCannotGetMemoryFails)
{
    RomBundle bundle(manyResources(1, 3));
    gTestBlobKind.failAllocations = true;
    ResourceRef ref;
    EXPECT_FALSE(gResourceManager.getResource(2, ref));
    // At least one request for memory was made, so the failure comes from the allocation and not
    // from the lookup.
    EXPECT_GE(gTestBlobKind.counters.allocs, 1);
    gTestBlobKind.failAllocations = false;
    // The failure is not remembered: the same id loads once memory can be had.
    EXPECT_TRUE(gResourceManager.getResource(2, ref));
}

TEST_F(ResourceManagerTest, NotifierAnsweringFalseStopsTheLoad)
{
    BundleWriter w;
    w.addType("TestBlob", 1);
    w.addResource(1, "TestBlob", Bytes(5000, 'c'), true);
    RomBundle bundle(w.build());
    StopNotifier stop;
    // The global keeps a pointer to a local object, so it has to be cleared before the test
    // returns. The EXPECT between the two assignments does not leave the function early.
    gFileManager.notifier = &stop;
    ResourceRef ref;
    EXPECT_FALSE(gResourceManager.getResource(1, ref));
    gFileManager.notifier = nullptr;
    EXPECT_GE(stop.calls, 1);
    EXPECT_EQ(gResourceManager.getBatchCount(), 0) << "an abandoned batch does not stay behind";
    EXPECT_EQ(gTestBlobKind.counters.buffersHeld, 0);
    // The abandoned load leaves nothing that blocks a fresh one, and the last of the 5000 bytes
    // shows that it arrives whole.
    EXPECT_TRUE(gResourceManager.getResource(1, ref));
    EXPECT_EQ(ref.as<TestBlob>()->parts[0].data()[4999], 'c');
}

TEST_F(ResourceManagerTest, OnlyTheFirstBatchFinishes)
{
    RomBundle bundle(manyResources(1, 4));
    const ResourceId a[] = {1, 2};
    const ResourceId b[] = {3};
    LoadBatch* first = gResourceManager.createLoadBatch(a, 2, false);
    LoadBatch* second = gResourceManager.createLoadBatch(b, 1, false);
    // Pumping loads both batches. The order of creation matters only for finishing them.
    gResourceManager.pump();
    gResourceManager.pump();
    ASSERT_TRUE(gResourceManager.isBatchDone(first));
    ASSERT_TRUE(gResourceManager.isBatchDone(second));
    ResourceRef refs[2];
    // The second batch is loaded, but the first was created earlier and is still open. The refusal
    // does not consume the batch, so the same pointer can be finished later.
    EXPECT_FALSE(gResourceManager.finishLoadBatch(second, refs));
    EXPECT_EQ(gResourceManager.getBatchCount(), 2) << "it stays pending";
    EXPECT_TRUE(gResourceManager.finishLoadBatch(first, refs));
    // References are handed out in the order of the requested ids, so slot 1 holds id 2.
    EXPECT_EQ(refs[1]->getId(), 2u);
    // The caller may pass null when it wants no references; the resource is still created and
    // cached.
    EXPECT_TRUE(gResourceManager.finishLoadBatch(second, nullptr));
    EXPECT_NE(gResourceManager.findResource(3), nullptr);
    EXPECT_EQ(gResourceManager.getBatchCount(), 0);
}

TEST_F(ResourceManagerTest, UnlinkedResourcesAreNeitherListedNorDeleted)
{
    auto* owned = new RunTimeThing;
    // Takes the object off the unreferenced list and out of the manager's care, so the test must
    // delete it itself.
    owned->unlinkDynamic();
    EXPECT_EQ(owned->getAge(), 0u);
    EXPECT_EQ(gResourceManager.getUnreferencedCount(), 0);
    {
        // Dropping the last reference would normally list the resource again at age 1; an unlinked
        // one must stay off the list.
        ResourceRef ref(owned);
    }
    EXPECT_EQ(gResourceManager.getUnreferencedCount(), 0);
    // Four pumps, twice what an ordinary run-time resource survives.
    for (int i = 0; i < 4; ++i)
        gResourceManager.pump();
    EXPECT_EQ(RunTimeThing::live, 1);
    delete owned;
    EXPECT_EQ(RunTimeThing::live, 0);
}

TEST_F(ResourceManagerTest, DeletingAResourceClearsItsReferences)
{
    auto* thing = new RunTimeThing;
    ResourceRef ref(thing);
    // The destructor has to null the references that still point here, or ref would touch freed
    // memory when it goes out of scope.
    delete thing;
    EXPECT_FALSE(ref);
    EXPECT_EQ(gResourceManager.getUnreferencedCount(), 0);
}

TEST_F(ResourceManagerTest, UnmountingEvictsUnreferencedAndDetachesReferencedResources)
{
    // Held by pointer so that the bundle can be unmounted in the middle of the test while kept is
    // still alive.
    auto bundle = std::make_unique<RomBundle>(manyResources(1, 3));
    ResourceRef kept;
    ASSERT_TRUE(gResourceManager.getResource(1, kept));
    {
        ResourceRef loose;
        // The reference ends with this scope, so 2 is cached but unreferenced when the bundle
        // goes. 3 is not loaded at all, which is why one destroy is expected.
        ASSERT_TRUE(gResourceManager.getResource(2, loose));
    }
    const int destroys = gTestBlobKind.counters.destroys;
    bundle.reset();  // unmounts

    EXPECT_EQ(gTestBlobKind.counters.destroys, destroys + 1) << "the unreferenced one went with its bundle";
    EXPECT_EQ(gResourceManager.findResource(2), nullptr);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->getBundle(), nullptr) << "no pointer to the deleted bundle";
    EXPECT_EQ(gResourceManager.findResource(1), nullptr) << "a detached resource is no longer cached";
    EXPECT_FALSE(kept->isBundleResource());
    EXPECT_TRUE(kept->getFlags() & ResourceBase::kDetached);
    // Resource 1 was stored with byte 0, and it can still be read after the bundle is gone.
    EXPECT_EQ(kept.as<TestBlob>()->parts[0].data()[0], 0) << "its data is its own";
    EXPECT_STREQ(kept->getDebugName(), "<Unknown Id>");
    const BundleDependency* pairs = nullptr;
    // The dependency table leaves with the bundle, so even a surviving resource has no pairs.
    EXPECT_EQ(gResourceManager.getDependencies(1, pairs), 0);

    kept.release();
    // Once detached, it ages like a run-time resource: released at age 1, it goes on the second
    // pump although the list is far below its limit.
    gResourceManager.pump();
    gResourceManager.pump();
    EXPECT_EQ(gTestBlobKind.counters.destroys, destroys + 2) << "destroyed by its type once aged";
    EXPECT_EQ(TestBlob::live, 0);
}

TEST_F(ResourceManagerTest, UnmountingAlsoEvictsWhatItsEvictionsRelease)
{
    BundleWriter w;
    w.addType("TestLinked", 1);
    w.addResource(1, "TestLinked", linkedImage({}));
    w.addResource(2, "TestLinked", linkedImage({1}));
    w.addResource(3, "TestLinked", linkedImage({2}));
    w.addResource(4, "TestLinked", linkedImage({}));
    w.addResource(5, "TestLinked", linkedImage({}));
    auto bundle = std::make_unique<RomBundle>(w.build());
    {
        ResourceRef ref;
        // Fetching into the same reference releases the previous resource, so 3 is listed first,
        // then 4, and 5 at the end of the scope.
        for (ResourceId id : {3u, 4u, 5u})
            ASSERT_TRUE(gResourceManager.getResource(id, ref));
    }
    ASSERT_EQ(gResourceManager.oldestUnreferenced()->getId(), 3u);
    // 1 and 2 are held through 3, so they are loaded but not listed.
    ASSERT_EQ(gResourceManager.getUnreferencedCount(), 3);
    // 3 is the oldest entry, and evicting it lists 2 while the unmount is still at work. The
    // clean-up has to pick up such late arrivals.
    bundle.reset();
    EXPECT_EQ(gResourceManager.getUnreferencedCount(), 0) << "3 released 2, which released 1";
    EXPECT_EQ(TestBlob::live, 0);
}

TEST_F(ResourceManagerTest, EvictBundleResourcesKeepsOtherBundlesAndReferencedOnes)
{
    RomBundle a(manyResources(1, 2));
    RomBundle b(manyResources(10, 2));
    // Declared after both bundles, so it lets go of its resource before they unmount.
    ResourceRef held;
    ASSERT_TRUE(gResourceManager.getResource(1, held));
    {
        ResourceRef r;
        for (ResourceId id : {2u, 10u, 11u}) {
            ASSERT_TRUE(gResourceManager.getResource(id, r));
            r.release();
        }
    }
    // Of this bundle's two resources, 2 is unreferenced and goes, while 1 stays because held
    // refers to it. 10 and 11 are just as unreferenced but belong to b.
    gResourceManager.evictBundleResources(a.get());
    EXPECT_EQ(gResourceManager.findResource(2), nullptr);
    EXPECT_NE(gResourceManager.findResource(1), nullptr);
    EXPECT_NE(gResourceManager.findResource(10), nullptr);
    EXPECT_NE(gResourceManager.findResource(11), nullptr);
}
