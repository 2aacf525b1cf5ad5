// The triangle cache: when it refills, what it keeps per object and block, the corners in
// the world, the order of iteration, bad sizes, and a mesh loaded from a bundle file.
#include "Framework/BundleManager.h"
#include "Framework/FileManager.h"
#include "Framework/ResourceManager.h"
#include "Framework/XForm3.h"
#include "World/WTriangleCache.h"
#include "graphics/GrResourceTypes.h"
#include "graphics/KDTree.h"
#include "tests/graphics/CollisionTestSupport.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/BundleWriter.h"
#include "tests/support/RomBundle.h"
#include "tests/support/TempTree.h"
#include "SpatialWorld.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

namespace worldtest {

namespace {

using testsupport::CollisionMeshInput;

// `count` small triangles in rows of 20 cells of 0.05 from the origin, in the z = 0 plane,
// each with its own three vertices; all lie within 0.65 of (0.5, 0.4, 0). The surface byte's
// bits 0-4 name the material (one, flags 1).
CollisionMeshInput smallTriangles(int count, uint8_t surface = 0)
{
    CollisionMeshInput mesh;
    for (int i = 0; i < count; ++i) {
        // Index 25 falls in column 5 of row 1, which puts its first corner at (0.25, 0.05).
        const float x = float(i % 20) * 0.05f, y = float(i / 20) * 0.05f;
        // Read before the three pushes, so triangle i uses vertices 3i to 3i + 2 and shares none
        // with its neighbours.
        const uint32_t v = uint32_t(mesh.vertices.size());
        mesh.vertices.push_back({{x, y, 0}, {0, 0, 1}});
        mesh.vertices.push_back({{x + 0.04f, y, 0}, {0, 0, 1}});
        mesh.vertices.push_back({{x, y + 0.04f, 0}, {0, 0, 1}});
        mesh.triangles.push_back({{v, v + 1, v + 2}, surface});
    }
    return mesh;
}

XForm3 placed(const Point3& position)
{
    XForm3 t;
    t.setIdentity();
    t.row[3] = position;
    return t;
}

// One triangle copied out of the iteration, so results of two walks can be compared after the
// cache has changed.
struct Cached {
    std::array<Point3, 3> corners;
    uint32_t surface;
    WorldObject* object;
};

// A sphere of radius 1 here takes in the whole of any mesh from smallTriangles left at the origin,
// so counts in the tests depend on the cache's limits and not on its reach.
const Point3 kAround(0.5f, 0.4f, 0.0f);

// The cache under test has 8 entries and 8 blocks of 32 triangles, 256 in all. It gathers from a
// sphere 1.2 times the one asked for, and gathers again when twice the asked radius is less than
// the cached one. Most expected numbers below come from these five arguments, so changing them in
// SetUp means working the tests out again.
class WTriangleCacheTest : public SpatialTest {
protected:
    void SetUp() override
    {
        SpatialTest::SetUp();
        ASSERT_TRUE(cache.init(8, 8, 32, 1.2f, 2.0f));
    }

    // A world object holding the mesh, with the flags, through the transform.
    SpatialObj* meshObject(const CollisionMeshInput& mesh, const XForm3& transform,
                           uint32_t flags = WOF_STATIC_GEOMETRY | WOF_SCENE_COLLIDABLE)
    {
        // The mesh is built into a tree, written as an image and loaded back, so the cache queries
        // a loaded tree. The fixture keeps it, because the object gets only a raw pointer.
        trees.push_back(collisiontest::loadTree(testsupport::writeKDTreeImage(testsupport::buildKDTree(mesh))));
        EXPECT_NE(trees.back(), nullptr);
        SpatialObj* object = add(flags);
        object->setTransform(transform);
        object->giveInfo<WCollisionInfo>()->setMesh(trees.back().get(), true);
        return object;
    }
    SpatialObj* meshObject(int count) { return meshObject(smallTriangles(count), placed(Point3())); }

    std::vector<Cached> walk()
    {
        std::vector<Cached> out;
        cache.beginIteration();
        const Point3* triangle = nullptr;
        uint32_t surface = 0;
        WorldObject* object = nullptr;
        // Only corners, surface word and object are kept; the triangle pointer itself is not used
        // after the next call.
        while (cache.nextTriangle(triangle, &surface, &object))
            out.push_back({{triangle[0], triangle[1], triangle[2]}, surface, object});
        cache.endIteration();
        return out;
    }
    // Triangles per object, as the iteration gives them.
    std::map<WorldObject*, int> perObject()
    {
        // An object whose entry has no triangles does not appear here. Reading a missing key with
        // [] adds it with 0, so tests that check size() must do so before they read single counts.
        std::map<WorldObject*, int> counts;
        for (const Cached& c : walk())
            ++counts[c.object];
        return counts;
    }

    // Destroyed with the fixture, after TearDown has run, so the trees outlast the test body and
    // the teardown of the world.
    std::vector<std::unique_ptr<KDTree>> trees;
    WTriangleCache cache;
};

// x, y, z each within 1e-5.
bool near(const Point3& a, const Point3& b)
{
    return std::fabs(a.x - b.x) < 1e-5f && std::fabs(a.y - b.y) < 1e-5f && std::fabs(a.z - b.z) < 1e-5f;
}

// Each cached triangle is the mesh triangle whose corners go through `transform` to its
// corners, and every mesh triangle is cached once.
void expectCorners(const std::vector<Cached>& cached, const CollisionMeshInput& mesh, const XForm3& transform)
{
    // Equal sizes together with the one-to-one matching below prove that nothing is missing and
    // nothing is doubled. A failure here ends only this helper, and the calling test goes on.
    ASSERT_EQ(cached.size(), mesh.triangles.size());
    std::vector<bool> seen(mesh.triangles.size());
    for (const Cached& c : cached) {
        bool matched = false;
        for (size_t t = 0; t < mesh.triangles.size() && !matched; ++t) {
            std::array<Point3, 3> world;
            for (int k = 0; k < 3; ++k) {
                const auto& p = mesh.vertices[mesh.triangles[t].vertex[k]].position;
                const Point3 local(p[0], p[1], p[2]);
                // Points are row vectors: each coordinate scales one of the rows 0 to 2, and row 3
                // adds the translation. It is written out so that the expected corners do not come
                // from the transform's own methods.
                world[size_t(k)] = Point3(local.x * transform.row[0].x + local.y * transform.row[1].x
                                              + local.z * transform.row[2].x + transform.row[3].x,
                                          local.x * transform.row[0].y + local.y * transform.row[1].y
                                              + local.z * transform.row[2].y + transform.row[3].y,
                                          local.x * transform.row[0].z + local.y * transform.row[1].z
                                              + local.z * transform.row[2].z + transform.row[3].z);
            }
            // A mesh triangle already taken cannot match again, so a triangle cached twice fails.
            // Corners must also agree in order; the same triangle starting at another corner is no
            // match.
            if (!seen[t] && near(c.corners[0], world[0]) && near(c.corners[1], world[1])
                && near(c.corners[2], world[2])) {
                seen[t] = true;
                matched = true;
            }
        }
        EXPECT_TRUE(matched) << c.corners[0].x << " " << c.corners[0].y << " " << c.corners[0].z;
    }
}

} // namespace

// Float32 thresholds: 1.2 x 3 = 3.60000014, 1.2 x 1 = 1.20000005, 2 x 0.6 = 1.20000005.
TEST_F(WTriangleCacheTest, RefillsWhenTheSphereLeavesOrShrinksTooFar)
{
    cache.update(Point3(), 3.0f, 1);
    EXPECT_EQ(cache.getCachedRadius(), 3.60000014f);
    EXPECT_EQ(cache.getCachedRadius2(), 3.60000014f * 3.60000014f);
    cache.update(Point3(), 1.0f, 1);  // 2 x 1 < 3.6
    EXPECT_EQ(cache.getCachedRadius(), 1.20000005f);

    struct Case {
        const char* what;
        Point3 centre;
        float radius;
        bool refills;
        float cached;
    };
    // A refill is due when distance plus radius exceeds the cached 1.2, or twice the radius is
    // below it. 0.2 + 1 just fits and 0.21 + 1 does not; 2 x 0.59 = 1.18 is too small, and the new
    // cached radius is 0.59 x 1.2 = 0.708.
    const Case cases[] = {
        {"moved 0.2: still inside", {0.2f, 0, 0}, 1.0f, false, 1.20000005f},
        {"moved 0.21: out", {0.21f, 0, 0}, 1.0f, true, 1.20000005f},
        {"radius 1.1", {0, 0, 0}, 1.1f, false, 1.20000005f},
        {"radius 0.6: twice is not less", {0, 0, 0}, 0.6f, false, 1.20000005f},
        {"radius 0.59", {0, 0, 0}, 0.59f, true, 0.708000004f},
        {"radius 1.25: larger than the cached sphere", {0, 0, 0}, 1.25f, true, 1.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cache.update(Point3(), 1.0f, 1);
        // Radius 5 fits in no sphere cached so far, and on the way back 2 x 1 is less than 6, so
        // both calls refill. Each case thus starts from the same sphere, whatever the case before
        // it left.
        cache.update(Point3(1, 1, 1), 5.0f, 1);  // leave, then come back: cached 1.2 at the origin
        cache.update(Point3(), 1.0f, 1);
        ASSERT_EQ(cache.getCachedRadius(), 1.20000005f);
        cache.update(c.centre, c.radius, 1);
        EXPECT_EQ(cache.getCachedRadius(), c.cached);
        EXPECT_EQ(cache.getCachedCentre().x, c.refills ? c.centre.x : 0.0f);
    }
    // The last case left a sphere of 1.5 at the origin, which holds radius 1 and is not over twice
    // it, so the mask alone causes this refill.
    cache.update(Point3(), 1.0f, 2);  // a new mask
    EXPECT_EQ(cache.getSurfaceMask(), 2u);
}

TEST_F(WTriangleCacheTest, AStaticMeshIsNotAskedAgainUntilARefill)
{
    meshObject(20);
    meshObject(10);
    cache.update(kAround, 1.0f, 1);
    EXPECT_EQ(cache.getTriangleCount(), 30u);
    // The stamp goes up by one for each mesh queried, so an unchanged stamp proves that the
    // triangles came from the cache.
    const uint32_t stamp = kdQueryStamp;
    cache.update(kAround, 1.0f, 1);
    EXPECT_EQ(kdQueryStamp, stamp);
    EXPECT_EQ(cache.getTriangleCount(), 30u);
    EXPECT_EQ(walk().size(), 30u);

    // Another mask refills every entry: both meshes are asked again.
    cache.update(kAround, 1.0f, 3);
    EXPECT_EQ(kdQueryStamp - stamp, 2u);
    EXPECT_EQ(cache.getTriangleCount(), 30u);
    EXPECT_EQ(walk().size(), 30u);
}

TEST_F(WTriangleCacheTest, EntriesAndBlocksBoundWhatIsKept)
{
    // Nine objects in range: the overlap asks for eight, each takes an entry.
    std::vector<SpatialObj*> objects;
    for (int i = 0; i < 9; ++i)
        objects.push_back(meshObject(1));
    cache.update(kAround, 1.0f, 1);
    EXPECT_EQ(perObject().size(), 8u);
    // The object added last is the one left out.
    EXPECT_EQ(perObject().count(objects[8]), 0u);
}

TEST_F(WTriangleCacheTest, OneMeshFillsEveryBlockAndNoMore)
{
    // 300 triangles would need ten blocks of 32; the eight there are hold 256, and the rest of the
    // mesh is dropped without an error.
    meshObject(300);
    cache.update(kAround, 1.0f, 1);
    EXPECT_EQ(cache.getTriangleCount(), 256u);
    EXPECT_EQ(walk().size(), 256u);
}

TEST_F(WTriangleCacheTest, MeshesTakeWholeBlocks)
{
    // A block belongs to one entry, so the 24 free places in the second block of a are lost to the
    // others. With two blocks each for a and b, c gets 4 x 32 = 128 of its 200 triangles.
    SpatialObj* a = meshObject(40);
    SpatialObj* b = meshObject(40);  // 32 + 8: two blocks each
    SpatialObj* c = meshObject(200);
    cache.update(kAround, 1.0f, 1);
    std::map<WorldObject*, int> counts = perObject();
    EXPECT_EQ(counts[a], 40);
    EXPECT_EQ(counts[b], 40);
    EXPECT_EQ(counts[c], 128);  // the four blocks left
    EXPECT_EQ(cache.getTriangleCount(), 208u);

    // Newest entry first; within an entry, the mesh's order.
    const std::vector<Cached> cached = walk();
    ASSERT_EQ(cached.size(), 208u);
    EXPECT_EQ(cached.front().object, c);
    // c fills places 0 to 127, b 128 to 167 and a 168 to 207.
    EXPECT_EQ(cached[128].object, b);
    EXPECT_EQ(cached.back().object, a);
}

TEST_F(WTriangleCacheTest, CornersAndSurfacesInTheWorld)
{
    // The surface byte comes out as the top eight bits of the cached word and the material's flags
    // as the low bits, hence 0xA0000001 below.
    const CollisionMeshInput mesh = smallTriangles(12, 0xA0);
    XForm3 turned;
    turned.setIdentity();
    // A quarter turn takes local (x, y) to (-y, x), and row 3 then adds 10 to x.
    turned.setRotationZ(1.5707964f);
    turned.row[3] = Point3(10, 0, 0);
    meshObject(mesh, turned);
    // The local point (0.5, 0.4) lies at (9.6, 0.5) in the world.
    cache.update(Point3(9.6f, 0.5f, 0), 1.0f, 1);
    const std::vector<Cached> cached = walk();
    expectCorners(cached, mesh, turned);
    for (const Cached& c : cached)
        EXPECT_EQ(c.surface, 0xA0000001u);

    // Translations within 0.001 of zero are not applied; larger ones are.
    struct Case {
        float x;
        float applied;
    };
    // The 0.0009 left out is ninety times the tolerance in near, so expectCorners can tell the two
    // outcomes apart.
    for (const Case c : {Case{0.0009f, 0.0f}, Case{0.002f, 0.002f}}) {
        SCOPED_TRACE(c.x);
        ASSERT_TRUE(cache.init(8, 8, 32, 1.2f, 2.0f));  // empty again
        // Takes out the object of the round before; its triangles would otherwise be in range too
        // and break the count in expectCorners.
        world.removeObject(world.objectList().first);
        meshObject(mesh, placed(Point3(c.x, 0, 0)));
        cache.update(kAround, 1.0f, 1);
        expectCorners(walk(), mesh, placed(Point3(c.applied, 0, 0)));
    }
}

TEST_F(WTriangleCacheTest, EntriesOfDeadOrNoLongerStaticObjectsAreDropped)
{
    SpatialObj* dying = meshObject(10);
    SpatialObj* turning = meshObject(20);
    SpatialObj* staying = meshObject(5);
    cache.update(kAround, 1.0f, 1);
    ASSERT_EQ(cache.getTriangleCount(), 35u);

    // The cache is not told of the death. The next update has to find it out, even though sphere
    // and mask are the same and nothing else needs a refill.
    gTypedObjectPool.free(dying);
    uint32_t stamp = kdQueryStamp;
    cache.update(kAround, 1.0f, 1);
    std::map<WorldObject*, int> counts = perObject();
    EXPECT_EQ(counts.size(), 2u);
    EXPECT_EQ(counts[turning], 20);
    EXPECT_EQ(counts[staying], 5);
    EXPECT_EQ(cache.getTriangleCount(), 25u);
    // Dropping one entry does not make the cache ask the other meshes again.
    EXPECT_EQ(kdQueryStamp, stamp);

    // No longer static: dropped, then found again and filled anew on every update.
    turning->clearFlags(WOF_STATIC_GEOMETRY);
    for (int round = 0; round < 3; ++round) {
        stamp = kdQueryStamp;
        cache.update(kAround, 1.0f, 1);
        // One query in each round is the turning object's; the static one keeps its triangles. The
        // total stays at 25, so the old copy goes before the new one is added.
        EXPECT_EQ(kdQueryStamp - stamp, 1u);
        EXPECT_EQ(cache.getTriangleCount(), 25u);
        EXPECT_EQ(walk().front().object, turning);  // the newest entry
    }
}

// An object without a mesh holds an entry with no triangles; an entry another object had
// before comes to it empty.
TEST_F(WTriangleCacheTest, AnObjectWithoutAMeshTakesAnEntryAndNoTriangles)
{
    SpatialObj* before = meshObject(20);
    cache.update(kAround, 1.0f, 1);
    ASSERT_EQ(cache.getTriangleCount(), 20u);
    gTypedObjectPool.free(before);
    // It has bounds in range but no mesh. If the entry freed above kept its old blocks, the 20
    // triangles would show up again under this object.
    SpatialObj* plain = add(WOF_STATIC_GEOMETRY | WOF_SCENE_COLLIDABLE, kAround);
    plain->giveSphere(0.5f);
    cache.update(kAround, 1.0f, 1);
    EXPECT_EQ(cache.getTriangleCount(), 0u);
    EXPECT_TRUE(walk().empty());
    // Now an entry that owns no blocks is dropped, and the fill after it shows that the entries
    // and blocks can still be used.
    gTypedObjectPool.free(plain);
    cache.update(kAround, 1.0f, 1);
    EXPECT_EQ(cache.getTriangleCount(), 0u);
    SpatialObj* after = meshObject(12);
    cache.update(kAround, 1.0f, 1);
    EXPECT_EQ(cache.getTriangleCount(), 12u);
    EXPECT_EQ(perObject()[after], 12);
}

// Dropped entries give their blocks back empty: a later fill owns only its own triangles.
TEST_F(WTriangleCacheTest, AFillAfterDropsHoldsOnlyTheNewTriangles)
{
    SpatialObj* a = meshObject(40);
    SpatialObj* b = meshObject(60);
    cache.update(kAround, 1.0f, 1);
    ASSERT_EQ(cache.getTriangleCount(), 100u);
    gTypedObjectPool.free(a);
    // Another surface byte than the meshes of a and b have, so a triangle left behind in a reused
    // block shows by its word as well as by the count.
    const CollisionMeshInput later = smallTriangles(150, 0x60);
    SpatialObj* c = meshObject(later, placed(Point3()));
    cache.update(kAround, 1.0f, 1);
    std::map<WorldObject*, int> counts = perObject();
    EXPECT_EQ(counts.size(), 2u);
    EXPECT_EQ(counts[b], 60);
    // 150 triangles take five blocks, four full and one with 22.
    EXPECT_EQ(counts[c], 150);  // 2 blocks of b's kept, the 6 others cover 150
    EXPECT_EQ(cache.getTriangleCount(), 210u);
    for (const Cached& cached : walk())
        EXPECT_EQ(cached.surface, cached.object == c ? 0x60000001u : 0x00000001u);

    // A refill after the drops: the same, every block owned once.
    cache.update(kAround, 1.0f, 5);
    counts = perObject();
    EXPECT_EQ(counts[b], 60);
    EXPECT_EQ(counts[c], 150);
    EXPECT_EQ(cache.getTriangleCount(), 210u);
}

TEST_F(WTriangleCacheTest, BadSizesAreRefusedAndTheCacheStays)
{
    meshObject(40);
    cache.update(kAround, 1.0f, 1);
    const std::vector<Cached> before = walk();
    ASSERT_EQ(before.size(), 40u);
    struct Case {
        int entries, blocks, perBlock;
    };
    // Zero and negative sizes fail, and so do too large ones: 40000 entries or blocks are refused
    // even where the triangles would be few, and 65537 in a block is one more than the largest
    // size accepted below.
    const Case refused[] = {
        {0, 8, 32}, {40000, 8, 32}, {8, 8, 100000}, {8, 0, 32}, {8, 40000, 1}, {8, 8, 0}, {-1, 8, 32}, {1, 1, 65537},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(testing::Message() << c.entries << " " << c.blocks << " " << c.perBlock);
        EXPECT_FALSE(cache.init(c.entries, c.blocks, c.perBlock, 1.2f, 2.0f));
        // A refused init must leave the old memory and its contents alone, so the walk still gives
        // the 40 triangles cached before.
        EXPECT_EQ(cache.getEntryCount(), 8);
        EXPECT_EQ(cache.getTotalCapacity(), 256);
        EXPECT_EQ(walk().size(), before.size());
        EXPECT_EQ(cache.getTriangleCount(), 40u);
    }
    // A successful init also forgets the cached sphere: the update after it has the same centre,
    // radius and mask as the first one and still fills the cache.
    ASSERT_TRUE(cache.init(32767, 1, 65536, 1.2f, 2.0f));  // the largest accepted
    EXPECT_EQ(cache.getTriangleCount(), 0u);
    cache.update(kAround, 1.0f, 1);
    EXPECT_EQ(walk().size(), 40u);
}

TEST_F(WTriangleCacheTest, NothingIsCachedWithoutMemory)
{
    meshObject(10);
    // Never given memory by init. Iterating and updating it must still be harmless, and the
    // surface and object outputs may be null.
    WTriangleCache empty;
    const Point3* triangle = nullptr;
    empty.beginIteration();
    EXPECT_FALSE(empty.nextTriangle(triangle, nullptr, nullptr));
    empty.update(kAround, 1.0f, 1);
    empty.beginIteration();
    EXPECT_FALSE(empty.nextTriangle(triangle, nullptr, nullptr));
    EXPECT_EQ(empty.getTriangleCount(), 0u);

    cache.update(kAround, 1.0f, 1);  // nothing in range yet: empty, then released
    ASSERT_EQ(walk().size(), 10u);
    cache.release();
    EXPECT_TRUE(walk().empty());
    // Update does not bring memory back after release. Only another init does, and the cache then
    // starts empty.
    cache.update(kAround, 1.0f, 1);
    EXPECT_TRUE(walk().empty());
    EXPECT_EQ(cache.getTriangleCount(), 0u);

    ASSERT_TRUE(cache.init(8, 8, 32, 1.2f, 2.0f));
    EXPECT_TRUE(walk().empty());  // an empty cache: the first call ends the walk
}

TEST_F(WTriangleCacheTest, UpdatesAndIterationAllocateNothing)
{
    if (!testsupport::AllocationCounter::available())
        GTEST_SKIP() << "allocations are counted in sanitized builds";
    meshObject(40);
    // Without the static flag this mesh is queried on every update, so the loop covers repeated
    // fills as well as kept entries.
    SpatialObj* moving = meshObject(smallTriangles(30), placed(Point3(0.1f, 0, 0)), WOF_SCENE_COLLIDABLE);
    // Made after the scene is built, so only the loop's allocations count, the first update among
    // them.
    testsupport::AllocationCounter counter;
    size_t seen = 0;
    for (int step = 0; step < 40; ++step) {
        // The centre drifts by 0.05 and jumps back every ten steps, which mixes updates that keep
        // the sphere with updates that refill it. Even from x = 0.95 the far corner at the origin
        // is about 1.03 away, inside the cached 1.2, so no triangle drops out.
        const Point3 centre(kAround.x + 0.05f * float(step % 10), kAround.y, 0);
        cache.update(centre, 1.0f, step < 20 ? 1u : 3u);
        // Iterated by hand, because walk() fills a vector and would itself allocate.
        cache.beginIteration();
        const Point3* triangle = nullptr;
        while (cache.nextTriangle(triangle, nullptr, nullptr))
            ++seen;
        cache.endIteration();
    }
    EXPECT_EQ(counter.count(), 0u);
    // Each of the 40 steps must give the 40 static and the 30 moving triangles.
    EXPECT_EQ(seen, 40u * 70u);
    (void)moving;
}

// A KD-tree image in a bundle file on disk, loaded through the resource manager, on a
// static scene object turned and moved in a world.
class WTriangleCacheFileTest : public WTriangleCacheTest {
protected:
    void SetUp() override
    {
        WTriangleCacheTest::SetUp();
        startFileManager();
        // The temporary folder has to be a search root before the test mounts its bundle by a
        // relative path.
        ASSERT_NE(gFileManager.addSearchRoot(tree.enginePath("").c_str()), nullptr);
        provideGraphicsResourceTypes();
    }
    void TearDown() override
    {
        WTriangleCacheTest::TearDown();  // the objects let go of the mesh first
        // Bundles and resources are let go while the file manager is still running.
        gBundleManager.unmountAll();
        gResourceManager.flush();
        stopFileManager();
    }

    testsupport::TempTree tree;
    testsupport::ResourceTestScope scope;
};

TEST_F(WTriangleCacheFileTest, CachesWhatTheLoadedMeshReportsInTheWorld)
{
    const CollisionMeshInput field = testsupport::makeTerrainMesh(1, 1, 12, 3, 77);
    testsupport::BundleWriter writer;
    writer.addType("KDTree", KDTree::kVersion);
    // addResource returns a reference, so the folder, name and extension set below reach the image
    // that build() makes.
    testsupport::BundleResource& entry = writer.addResource(
        0x7201, "KDTree", testsupport::writeKDTreeImage(testsupport::buildKDTree(field)), true);
    entry.folder = "level";
    entry.name = "ground";
    entry.extension = "kdt";
    const testsupport::Bytes bytes = writer.build();
    tree.write("Bundles/Level.bd9", std::string(bytes.begin(), bytes.end()));
    // Found although the case and the separators differ from the path written above.
    ASSERT_NE(gBundleManager.mountBundle("bundles\\level.bd9"), nullptr);

    // This reference lasts to the end of the test body, longer than any use of the plain mesh
    // pointer below.
    ResourceRef loaded;
    ASSERT_TRUE(gResourceManager.getResource(0x7201, loaded));
    auto* mesh = loaded.as<KDTree>();
    ASSERT_EQ(mesh->getType(), &gRTKDTree);

    XForm3 transform;
    transform.setIdentity();
    transform.setRotationZ(0.6f);
    transform.row[3] = Point3(-20, 5, 1);
    SpatialObj* ground = add(WOF_STATIC_GEOMETRY | WOF_SCENE_COLLIDABLE);
    ground->setTransform(transform);
    ground->giveInfo<WCollisionInfo>()->setMesh(mesh, true);

    Point3 centre;
    // The sphere is chosen in the mesh's own space and taken to the world, so it stays over the
    // terrain if the placement is changed.
    transform.transformPoint(Point3(6.2f, 5.7f, 1.0f), centre);
    cache.update(centre, 2.0f, 0xF);

    // What the mesh itself reports in the cached sphere, taken to the world by hand.
    Point3 local;
    // The placement only turns and moves, so the cached radius of 2.4 holds in the mesh's space
    // too and only the centre needs the inverse.
    transform.mulInversePoint(cache.getCachedCentre(), local);
    // Three vertex ids for each triangle, and room for 256 triangles, as many as the cache holds.
    std::vector<uint32_t> ids(3 * 256), surfaces(256);
    const int count =
        mesh->querySphere(local, cache.getCachedRadius(), 0xF, ids.data(), surfaces.data(), 256, nullptr);
    // More than 20 makes the comparison worth something. Below 256, neither the query nor the
    // cache was cut off, so both must hold the same set.
    ASSERT_GT(count, 20);
    ASSERT_LT(count, 256);
    CollisionMeshInput expected;
    std::vector<Point3> corners(size_t(3 * count));
    mesh->getVertices(ids.data(), 3 * count, corners.data(), nullptr);
    // Rebuilds the reported triangles as a small mesh in local space, which is the form
    // expectCorners takes; it applies the transform itself.
    for (int t = 0; t < count; ++t) {
        const uint32_t v = uint32_t(expected.vertices.size());
        for (int k = 0; k < 3; ++k) {
            const Point3& p = corners[size_t(3 * t + k)];
            expected.vertices.push_back({{p.x, p.y, p.z}, {0, 0, 1}});
        }
        // The surface byte is a filler, since expectCorners does not look at it; the words are
        // compared on their own below.
        expected.triangles.push_back({{v, v + 1, v + 2}, 0});
    }
    const std::vector<Cached> cached = walk();
    expectCorners(cached, expected, transform);
    for (const Cached& c : cached)
        EXPECT_EQ(c.object, ground);
    std::vector<uint32_t> words;
    for (const Cached& c : cached)
        words.push_back(c.surface);
    // Both lists are sorted so that only the set of words counts, not the order in which triangles
    // were reported.
    std::sort(words.begin(), words.end());
    // Cuts off the unused places first; their zeros would otherwise sort to the front and break
    // the comparison.
    surfaces.resize(size_t(count));
    std::sort(surfaces.begin(), surfaces.end());
    EXPECT_EQ(words, surfaces);
}

} // namespace worldtest
