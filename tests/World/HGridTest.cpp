/*
 * Checks the hierarchical grid that files world objects by size and position and answers rays,
 * sweeps and overlaps. The first tests pin down the arithmetic of levels, cells and buckets; the
 * fixture then installs a grid as the global spatial manager, so that adding, moving and removing
 * objects in the test world reaches it. Shapes count how often they are asked, which shows what a
 * query skipped as well as what it found. The last tests compare whole random scenes, first with
 * the base manager's brute force and then with the grid's own slower way of opening every bucket.
 */
#include "World/HGrid.h"

#include "tests/support/AllocationCounter.h"
#include "SpatialWorld.h"
#include "World/SPFilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <set>
#include <vector>

namespace {

using namespace worldtest;

// A real sphere or box shape that counts how often rays and sweeps ask it; with `forced` it
// answers that distance instead of its shape's.
class AskedInfo : public WCollisionInfo {
public:
    explicit AskedInfo(const XForm3* transform) : WCollisionInfo(transform) {}

    bool rayTest(const Point3& origin, const Point3& dir, float maxDistance, float* outDistance, Point3* outNormal,
                 uint32_t* outSurface, uint32_t required, uint32_t excluded, bool stop) override
    {
        ++asked;
        // A forced distance still respects the caller's limit: beyond maxDistance it is a miss.
        // Only the distance is written, so a test that forces one must not read the normal or the
        // surface.
        if (forced) {
            if (*forced > maxDistance)
                return false;
            *outDistance = *forced;
            return true;
        }
        return WCollisionInfo::rayTest(origin, dir, maxDistance, outDistance, outNormal, outSurface, required,
                                       excluded, stop);
    }
    bool sweepSphereTest(const Point3& origin, const Point3& dir, float radius, float maxDistance,
                         float* outDistance, Point3* outCentre, Point3* outNormal, uint32_t* outSurface,
                         uint32_t required, uint32_t excluded, bool stop) override
    {
        // Sweeps are counted as well, but they use the real shape even when a distance is forced.
        ++asked;
        return WCollisionInfo::sweepSphereTest(origin, dir, radius, maxDistance, outDistance, outCentre, outNormal,
                                               outSurface, required, excluded, stop);
    }

    int asked = 0;
    std::optional<float> forced;
};

// Lets a test move the query stamp, or have every bucket opened.
class StampedGrid : public HGrid {
public:
    void setStamp(uint32_t stamp) { queryStamp_ = stamp; }
    void openEveryBucket(bool open) { markEveryBucket_ = open; }
};

// Flag mask for the overlap queries: all 32 bits except bits 7 and 30.
constexpr uint32_t kAll = 0xbfffff7f;

class HGridTest : public PoolTest {
protected:
    // The body runs once the members exist, and the destructor's body runs before they are
    // destroyed, so the global pointer does not outlive the grid it points to.
    HGridTest() : saved_(gSpatialDataMgr) { gSpatialDataMgr = &grid; }
    ~HGridTest() override { gSpatialDataMgr = saved_; }

    void SetUp() override
    {
        PoolTest::SetUp();
        // Room for more objects than the grid's own pool.
        static const TypedObjectPool::SizeEntry table[] = {{256, 700}, {512, 64}, {19456, 4}, {0, 0}};
        ASSERT_TRUE(gTypedObjectPool.init(table));
    }
    void TearDown() override
    {
        // The fixture's grid is still the global manager during the base's teardown, since the
        // saved one comes back in the destructor; the grid is cleared after that.
        PoolTest::TearDown();
        grid.clear();
    }

    // A sphere (or, with `box`, a cube of that bounding radius) filed as it enters.
    SpatialObj* add(const Point3& at, float radius, uint32_t flags = WOF_SCENE_COLLIDABLE, bool box = false)
    {
        // The flags, shape and position are set before the object enters the world, because filing
        // needs the radius for the level and the position for the cell. The given flags are added
        // to those the object was built with.
        auto* object = allocate<SpatialObj>();
        EXPECT_NE(object, nullptr);
        object->setFlagsWord(object->getFlags() | flags);
        AskedInfo* info = object->giveInfo<AskedInfo>();
        if (box) {
            // A cube's corner lies h * sqrt(3) from its centre, so this half side gives the wanted
            // bounding radius: 0.3 makes h about 0.173.
            const float h = radius / std::sqrt(3.0f);
            info->setBox(Bounds3{Point3(-h, -h, -h), Point3(h, h, h)}, true);
        } else {
            Sphere sphere;
            // The sphere holds its radius squared: 0.3 is stored as 0.09.
            sphere.radius2 = radius * radius;
            info->setSphere(sphere, true);
        }
        object->place(at);
        world.addObject(object);
        return object;
    }
    static AskedInfo* info(SpatialObj* object) { return static_cast<AskedInfo*>(object->getCollisionInfo()); }

    WorldObject* ray(const Point3& origin, const Point3& dir, float length, float* distance = nullptr,
                     SPFilter* filter = nullptr, bool stop = false)
    {
        // Preset values let a miss be told from a hit: the object starts as null, and the distance
        // at -1, which no real hit gives.
        float d = -1.0f;
        WorldObject* hit = nullptr;
        grid.rayCast(origin, dir, d, nullptr, nullptr, &hit, length, filter, ~0u, 0, stop);
        if (distance)
            *distance = d;
        return hit;
    }
    std::vector<WorldObject*> sphere(const Point3& centre, float radius)
    {
        // The buffer is larger than any population used with this helper, then cut to the count
        // returned. The order is the grid's own, so tests expecting several objects sort or count
        // them.
        std::vector<WorldObject*> out(1024);
        out.resize(size_t(grid.overlapSphere(centre, radius, out.data(), int(out.size()), kAll, 0)));
        return out;
    }

    StampedGrid grid;
    SpatialDataMgr* saved_;
    SpatialTestWorld world;
};

TEST(HGridShape, LevelsCellsAndBuckets)
{
    // Level n takes radii up to 0.375 * 2^n: 0.75 is the limit of level 1, so 0.76 goes to level
    // 2, and 12288 = 0.375 * 2^15 is the limit of level 15. Anything larger stays at 15, the top
    // level.
    const struct {
        float radius;
        int level;
    } levels[] = {{0.0f, 0}, {0.375f, 0}, {0.4f, 1}, {0.75f, 1}, {0.76f, 2}, {3.0f, 3}, {12288.0f, 15}, {12289.0f, 15}};
    for (const auto& c : levels)
        EXPECT_EQ(HGrid::levelForRadius(c.radius), c.level) << c.radius;

    // The expected buckets fit a sum modulo 1024 with 835 for each cx, 65 for each cy and 799 for
    // each level. Cell (-1, -1) gives 1024 - 900 = 124, and (8, -24) gives 6680 - 1560 = 5120,
    // which is 5 * 1024 and so bucket 0. The last two rows are collisions that
    // SharedBucketsListEachObjectOnce relies on.
    const struct {
        int32_t cx, cy;
        int level, bucket;
    } buckets[] = {{1, 0, 0, 835}, {0, 1, 0, 65}, {0, 0, 1, 799}, {-1, -1, 0, 124}, {8, -24, 0, 0}, {-13, 6, 0, 799}};
    for (const auto& c : buckets)
        EXPECT_EQ(HGrid::bucketOf(c.cx, c.cy, c.level), c.bucket) << c.cx << "," << c.cy;
    // Floor, not truncation; out-of-range and NaN coordinates stay defined.
    EXPECT_EQ(HGrid::cellOf(-0.5f, 1.0f), -1);
    // Coordinates beyond the range are clamped to 2^30 on either side, and NaN counts as cell 0.
    EXPECT_EQ(HGrid::cellOf(3e30f, 1.0f), 1 << 30);
    EXPECT_EQ(HGrid::cellOf(-3e30f, 1.0f), -(1 << 30));
    EXPECT_EQ(HGrid::cellOf(std::numeric_limits<float>::quiet_NaN(), 1.0f), 0);
    // Multiplied by a factor such as 835, these cells leave the 32-bit range; the bucket must
    // still not come out negative, as it is used as an index.
    EXPECT_GE(HGrid::bucketOf(1 << 30, -(1 << 30), 15), 0);
}

TEST_F(HGridTest, FilingTracksTheSmallestLevelAndFreesEveryEntry)
{
    EXPECT_EQ(grid.freeEntryCount(), 512);
    SpatialObj* big = add(Point3(0.5f, 0.5f, 0), 3.0f);
    SpatialObj* small = add(Point3(0.5f, 0.5f, 0), 0.3f);
    ASSERT_NE(big->gridEntry, nullptr);
    // Radius 3.0 is exactly the limit of level 3, and 0.3 fits level 0; the smaller of the two
    // sets the cell size the grid reports.
    EXPECT_EQ(big->gridEntry->level, 3);
    EXPECT_EQ(small->gridEntry->level, 0);
    EXPECT_EQ(grid.smallestLevel(), 0);
    EXPECT_EQ(grid.smallestCellSize(), 1.0f);
    // One bit per level in use: bit 0 for the small object and bit 3 for the big one.
    EXPECT_EQ(grid.occupiedLevels(), 0x9u);
    // An object at (-0.5, -0.5) sits in cell (-1, -1).
    SpatialObj* corner = add(Point3(-0.5f, -0.5f, 0), 0.3f);
    EXPECT_EQ(corner->gridEntry->bucket, 124);
    world.removeObject(corner);

    world.removeObject(small);
    EXPECT_EQ(small->gridEntry, nullptr);
    // With the small object gone the smallest level has to move up to the next one in use, where a
    // cell is 2^3 = 8 wide.
    EXPECT_EQ(grid.smallestLevel(), 3);
    EXPECT_EQ(grid.smallestCellSize(), 8.0f);
    world.removeObject(big);
    // An empty grid reports level 16, one past the top, while the cell size falls back to 1 rather
    // than to 2^16.
    EXPECT_EQ(grid.smallestLevel(), 16);
    EXPECT_EQ(grid.smallestCellSize(), 1.0f);
    EXPECT_EQ(grid.occupiedLevels(), 0u);
    EXPECT_EQ(grid.freeEntryCount(), 512);
    // The flag unions must empty along with their levels, or later queries would look into levels
    // that hold nothing.
    EXPECT_EQ(grid.flagUnion(0), 0u);
    EXPECT_EQ(grid.flagUnion(3), 0u);
}

TEST_F(HGridTest, SharedBucketsListEachObjectOnce)
{
    // (0, 0) and (8, -24) at level 0 share bucket 0; (-13, 6) at level 0 shares 799 with (0, 0)
    // at level 1.
    SpatialObj* a = add(Point3(0.5f, 0.5f, 0), 0.3f);
    SpatialObj* b = add(Point3(8.5f, -23.5f, 0), 0.3f);
    EXPECT_EQ(a->gridEntry->bucket, b->gridEntry->bucket);
    // Both objects lie sqrt(4^2 + 12^2), about 12.65, from this centre, so radius 13 takes in
    // both. Their shared bucket is reached through two different cells and must still list each
    // object once.
    std::vector<WorldObject*> found = sphere(Point3(4.5f, -11.5f, 0), 13.0f);
    EXPECT_EQ(std::count(found.begin(), found.end(), a), 1);
    EXPECT_EQ(std::count(found.begin(), found.end(), b), 1);
    EXPECT_EQ(found.size(), 2u);

    SpatialObj* c = add(Point3(-12.5f, 6.5f, 0), 0.3f);
    // Radius 0.7 puts this object at level 1, in cell (0, 0), so bucket 799 now holds entries of
    // two levels.
    SpatialObj* d = add(Point3(0.5f, 0.5f, 0), 0.7f);
    EXPECT_EQ(c->gridEntry->bucket, 799);
    EXPECT_EQ(d->gridEntry->bucket, 799);
    // The objects are about 7.16 from the centre, inside the radius of 8. The bucket is reached
    // once from level 0 and once from level 1.
    found = sphere(Point3(-6.0f, 3.5f, 0), 8.0f);
    EXPECT_EQ(std::count(found.begin(), found.end(), c), 1);
    EXPECT_EQ(std::count(found.begin(), found.end(), d), 1);
    EXPECT_EQ(std::count(found.begin(), found.end(), a), 1);
}

TEST_F(HGridTest, AFlagChangeKeepsTheEntryAndUpdatesTheLevelsUnion)
{
    SpatialObj* only = add(Point3(3.5f, 0.5f, 0), 0.3f, WOF_SCENE_COLLIDABLE | WOF_SOLID);
    HGridEntry* entry = only->gridEntry;
    SPSceneFilter scene;
    EXPECT_EQ(ray(Point3(0.5f, 0.5f, 0), Point3(1, 0, 0), 10.0f, nullptr, &scene), only);
    EXPECT_EQ(info(only)->asked, 1);

    // The object keeps its entry; what changes is the union of flags for its level. WOF_SOLID has
    // to survive in it, so the union cannot just be emptied.
    only->clearFlags(WOF_SCENE_COLLIDABLE);
    EXPECT_EQ(ray(Point3(0.5f, 0.5f, 0), Point3(1, 0, 0), 10.0f, nullptr, &scene), nullptr);
    EXPECT_EQ(only->gridEntry, entry);
    EXPECT_EQ(grid.flagUnion(0) & WOF_SCENE_COLLIDABLE, 0u);
    EXPECT_NE(grid.flagUnion(0) & WOF_SOLID, 0u);
    // The count is still 1: the filter turned the object away before its shape was asked.
    EXPECT_EQ(info(only)->asked, 1);

    only->setFlags(WOF_SCENE_COLLIDABLE);
    EXPECT_EQ(ray(Point3(0.5f, 0.5f, 0), Point3(1, 0, 0), 10.0f, nullptr, &scene), only);
    EXPECT_NE(grid.flagUnion(0) & WOF_SCENE_COLLIDABLE, 0u);
    EXPECT_EQ(info(only)->asked, 2);
}

TEST_F(HGridTest, TheMarginReachesIntoTheNeighbouringCells)
{
    // The object is filed in cell 0 but reaches x 1.365, while the query covers x 1.3 to 1.7,
    // wholly inside cell 1. It is found only if the query also looks into the cell next to its
    // own.
    SpatialObj* object = add(Point3(0.99f, 0.5f, 0), 0.375f);
    EXPECT_EQ(object->gridEntry->level, 0);
    EXPECT_EQ(sphere(Point3(1.5f, 0.5f, 0), 0.2f), std::vector<WorldObject*>{object});
    // Touching spheres are listed.
    EXPECT_EQ(sphere(Point3(0.99f, 2.375f, 0), 1.5f).size(), 1u);
}

TEST_F(HGridTest, AnAxisRayFindsObjectsInEveryCellItCrosses)
{
    const struct {
        float x, distance;
    } cases[] = {{1.5f, 0.7f}, {5.5f, 4.7f}, {9.5f, 8.7f}};
    // Each object is alone in the grid for its ray and removed afterwards, so a nearer one cannot
    // hide it. The distance is the gap between centre and origin less the radius: 5.5 - 0.5 - 0.3
    // = 4.7.
    for (const auto& c : cases) {
        SpatialObj* lone = add(Point3(c.x, 0.5f, 0), 0.3f);
        float distance = 0;
        EXPECT_EQ(ray(Point3(0.5f, 0.5f, 0), Point3(1, 0, 0), 10.0f, &distance), lone) << c.x;
        EXPECT_NEAR(distance, c.distance, 1e-5f) << c.x;
        world.removeObject(lone);
    }
}

// Rays with a slight slope, so that the grid walks from cell to cell instead of using the
// rectangle form it has for rays along an axis. Over 10 units y climbs from 0.6 to about 0.7, so
// the segment stays in row 0 at level 0.
class HGridWalkTest : public HGridTest {
protected:
    const Point3 origin{0.5f, 0.6f, 0.0f};
    Point3 dir() const
    {
        Point3 d(1.0f, 0.01f, 0.0f);
        return d * (1.0f / d.length());
    }
};

TEST_F(HGridWalkTest, AShapeFiledInACellTheSegmentNeverEntersIsHitThroughTheMargin)
{
    // The centre is in row 1, which the segment does not enter. At x 3.5 the ray has y 0.63, which
    // is 0.371 below the centre and just inside the radius of 0.375, so the shape is grazed about
    // 2.95 along.
    SpatialObj* beside = add(Point3(3.5f, 1.001f, 0), 0.375f);
    EXPECT_EQ(HGrid::cellOf(beside->gridEntry->y, 1.0f), 1);
    float distance = 0;
    EXPECT_EQ(ray(origin, dir(), 10.0f, &distance), beside);
    EXPECT_GT(distance, 2.5f);
    EXPECT_LT(distance, 3.1f);
}

TEST_F(HGridWalkTest, AHitInTheVisitedCellEndsTheWalkOneCellLater)
{
    // The first object is hit about 1.7 along, in the cell at x 2. The walk may look at one more
    // cell, but the second object is three cells on and must not be asked.
    SpatialObj* first = add(Point3(2.5f, 0.62f, 0), 0.3f);
    SpatialObj* second = add(Point3(5.5f, 0.65f, 0), 0.3f);
    EXPECT_EQ(ray(origin, dir(), 10.0f), first);
    EXPECT_EQ(info(second)->asked, 0);

    // Without the stop flag one more cell is visited and its nearer object wins; with it the
    // first hit returns before that cell is asked. The first answers far enough for the next
    // to be in reach.
    info(first)->forced = 2.9f;
    // Its near side is about 3.0 - 0.3 = 2.7 along: beyond the 1.7 the first object really has,
    // but nearer than the forced 2.9, so it wins if its cell is visited.
    SpatialObj* next = add(Point3(3.5f, 0.63f, 0), 0.3f);
    EXPECT_EQ(ray(origin, dir(), 10.0f, nullptr, nullptr, false), next);
    EXPECT_EQ(info(next)->asked, 1);
    EXPECT_EQ(ray(origin, dir(), 10.0f, nullptr, nullptr, true), first);
    // Still 1 from the ray before: with the stop flag this shape was not asked again.
    EXPECT_EQ(info(next)->asked, 1);
}

TEST_F(HGridWalkTest, ANearHitReturnsAtOnce)
{
    // The origin lies inside this sphere, so it would answer too if asked. That it is not asked
    // shows the near hit ended the ray within the bucket, not just before the next cell.
    SpatialObj* older = add(Point3(0.5f, 0.5f, 0), 0.3f);
    SpatialObj* near = add(origin, 0.3f);  // newer: first in the chain
    info(near)->forced = 0.0005f;
    SpatialObj* next = add(Point3(1.5f, 0.61f, 0), 0.3f);
    float distance = 0;
    EXPECT_EQ(ray(origin, dir(), 10.0f, &distance), near);
    EXPECT_FLOAT_EQ(distance, 0.0005f);
    EXPECT_EQ(info(older)->asked, 0);
    EXPECT_EQ(info(next)->asked, 0);
    // The rectangle form of a ray has no such return: the older one is asked too.
    EXPECT_NE(ray(origin, Point3(1, 0, 0), 10.0f, &distance), nullptr);
    EXPECT_EQ(info(older)->asked, 1);
}

TEST_F(HGridTest, CollisionFlagBitZeroHidesFromRaysAndSweepsOnly)
{
    SpatialObj* object = add(Point3(3.5f, 0.5f, 0), 0.3f);
    // Set on the collision info and not in the object's flags, so the flag unions and filters play
    // no part in hiding it.
    object->getCollisionInfo()->setCollisionFlags(WCollisionInfo::kHiddenFromGridRays);
    EXPECT_EQ(ray(Point3(0.5f, 0.5f, 0), Point3(1, 0, 0), 10.0f), nullptr);
    float distance = 0;
    WorldObject* hit = nullptr;
    EXPECT_FALSE(grid.sweepSphere(Point3(0.5f, 0.5f, 0), Point3(1, 0, 0), 0.2f, distance, nullptr, nullptr, nullptr,
                                  &hit, 10.0f, nullptr, ~0u, 0, false));
    // Neither the ray nor the sweep got as far as the shape, while the overlap below still lists
    // it.
    EXPECT_EQ(info(object)->asked, 0);
    EXPECT_EQ(sphere(Point3(3.5f, 0.5f, 0), 0.1f).size(), 1u);
    object->getCollisionInfo()->clearCollisionFlags(WCollisionInfo::kHiddenFromGridRays);
    EXPECT_TRUE(grid.sweepSphere(Point3(0.5f, 0.5f, 0), Point3(1, 0, 0), 0.2f, distance, nullptr, nullptr, nullptr,
                                 &hit, 10.0f, nullptr, ~0u, 0, false));
    EXPECT_EQ(hit, object);
    // The swept radius counts as well: 3.0 - 0.3 - 0.2 = 2.5.
    EXPECT_NEAR(distance, 2.5f, 1e-5f);
}

TEST_F(HGridTest, AGrownShapeIsFiledAtItsNewLevelAtTheNextQuery)
{
    SpatialObj* object = add(Point3(20.5f, 0.5f, 0), 0.3f);
    EXPECT_EQ(object->gridEntry->level, 0);
    Sphere grown;
    // Radius 3 squared, which belongs at level 3 instead of level 0.
    grown.radius2 = 9.0f;
    object->getCollisionInfo()->setSphere(grown, true);
    // The position is unchanged; placing the object marks it as moved, and the next query then
    // files it by its new radius.
    object->place(Point3(20.5f, 0.5f, 0));
    // Reaches x 17.5 only at its new size.
    EXPECT_EQ(sphere(Point3(17.0f, 0.5f, 0), 0.6f), std::vector<WorldObject*>{object});
    EXPECT_EQ(object->gridEntry->level, 3);
    // Bit 3 alone: level 0 is empty again once the object has left it.
    EXPECT_EQ(grid.occupiedLevels(), 0x8u);
}

TEST_F(HGridTest, AnEntryWhoseObjectLostItsShapeIsSkippedThenUnfiled)
{
    SpatialObj* lost = add(Point3(2.5f, 0.5f, 0), 0.3f);
    SpatialObj* kept = add(Point3(4.5f, 0.5f, 0), 0.3f);
    // The entry is still filed at this point, so queries must cope with an object that has no
    // collision info. The ray has to pass over it and reach the one behind.
    lost->dropInfo();
    EXPECT_EQ(ray(Point3(0.5f, 0.5f, 0), Point3(1, 0, 0), 10.0f), kept);
    EXPECT_EQ(sphere(Point3(2.5f, 0.5f, 0), 0.5f).size(), 0u);
    // Placing it makes the next query look at its filing again and drop the entry. That leaves 511
    // free, with one entry still used by the other object.
    lost->place(Point3(2.5f, 0.5f, 0));
    EXPECT_EQ(sphere(Point3(2.5f, 0.5f, 0), 0.5f).size(), 0u);
    EXPECT_EQ(lost->gridEntry, nullptr);
    EXPECT_EQ(grid.freeEntryCount(), 511);
}

TEST_F(HGridTest, BrokenAndHugeInputsStayBounded)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A NaN coordinate counts as cell 0, so the object does get an entry, but no distance test can
    // match it: the huge overlap below lists the other three objects.
    SpatialObj* broken = add(Point3(nan, 0.5f, 0), 0.3f);
    ASSERT_NE(broken->gridEntry, nullptr);
    SpatialObj* a = add(Point3(0.5f, 0.5f, 0), 0.3f);
    SpatialObj* b = add(Point3(-4000.5f, 2500.5f, 0), 0.3f);
    SpatialObj* c = add(Point3(6000.5f, -7000.5f, 0), 2.0f);
    std::vector<WorldObject*> found = sphere(Point3(), 1e7f);
    std::sort(found.begin(), found.end());
    std::vector<WorldObject*> expected{a, b, c};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);
    EXPECT_EQ(ray(Point3(-0.5f, 0.5f, 0), Point3(1, 0, 0), 10.0f), a);
    // A negative or NaN length gives no hit, although an object lies straight ahead.
    EXPECT_EQ(ray(Point3(-0.5f, 0.5f, 0), Point3(1, 0, 0), -1.0f), nullptr);
    EXPECT_EQ(ray(Point3(-0.5f, 0.5f, 0), Point3(1, 0, 0), nan), nullptr);
    float distance = 0;
    WorldObject* hit = nullptr;
    EXPECT_FALSE(grid.rayCast(Point3(-0.5f, 0.5f, 0), Point3(1, 0, 0), distance, nullptr, nullptr, &hit, -1.0f,
                              nullptr, ~0u, 0, false));
    // A long diagonal walk across more cells than there are buckets.
    const Point3 diagonal = Point3(1, -1.1666f, 0) * (1.0f / Point3(1, -1.1666f, 0).length());
    // The object sits 20000 along, half of the length. At cell size 1 the segment crosses about
    // 26000 columns, far more than the 1024 buckets, so the same buckets come round many times and
    // the walk must still reach the object and end.
    EXPECT_EQ(ray(Point3(-4000.5f, 2500.5f, 0) - diagonal * 20000.0f, diagonal, 40000.0f), b);
    // A sweep spanning the whole grid.
    EXPECT_TRUE(grid.sweepSphere(Point3(-1e7f, 0.5f, 0), Point3(1, 0, 0), 1e6f, distance, nullptr, nullptr, nullptr,
                                 &hit, 2e7f, nullptr, ~0u, 0, false));
}

TEST_F(HGridTest, TheQueryStampWrapsWithoutHidingBuckets)
{
    SpatialObj* object = add(Point3(0.5f, 0.5f, 0), 0.3f);
    EXPECT_EQ(sphere(Point3(0.5f, 0.5f, 0), 0.1f).size(), 1u);  // its bucket's stamp is 1
    // Three queries from here take the 32-bit stamp across its wrap. A bucket wrongly taken as
    // visited already would drop the object from one of them.
    grid.setStamp(0xFFFFFFFEu);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(sphere(Point3(0.5f, 0.5f, 0), 0.1f), std::vector<WorldObject*>{object}) << i;
}

TEST_F(HGridTest, ThePoolGrowsPastFiveHundredTwelveObjects)
{
    std::vector<SpatialObj*> objects;
    // 600 objects in 20 rows of 30, two units apart, so each has a level 0 cell to itself; the
    // overlap's radius of 100 covers them all.
    for (int i = 0; i < 600; ++i)
        objects.push_back(add(Point3(float(i % 30) * 2.0f + 0.5f, float(i / 30) * 2.0f + 0.5f, 0), 0.3f));
    std::vector<WorldObject*> found = sphere(Point3(30, 20, 0), 100.0f);
    EXPECT_EQ(found.size(), 600u);
    // The set has the same size as the list, so no object was listed twice when the pool grew.
    EXPECT_EQ(std::set<WorldObject*>(found.begin(), found.end()).size(), 600u);
    for (SpatialObj* object : objects)
        world.removeObject(object);
    // The first 512 entries plus a second block of 512: what the pool gained stays in it when the
    // objects leave.
    EXPECT_EQ(grid.freeEntryCount(), 1024);
    EXPECT_EQ(grid.occupiedLevels(), 0u);
}

TEST_F(HGridTest, AShapeWiderThanTheTopLevelIsFoundFromItsNeighbours)
{
    // Wider than the 12288 limit of level 15, so this shape reaches further past its cell than
    // those the levels are sized for.
    SpatialObj* huge = add(Point3(), 20000.0f);
    EXPECT_EQ(huge->gridEntry->level, 15);
    // The centre of the query is 30000 away and the radii add up to 31000. With 9000, in the last
    // check, they make 29000 and fall short.
    EXPECT_EQ(sphere(Point3(-30000.0f, 0, 0), 11000.0f), std::vector<WorldObject*>{huge});
    // The ray passes the object's centre at about 18000, inside the radius of 20000, and enters it
    // roughly 15300 along, well within its length.
    EXPECT_EQ(ray(Point3(-30000.0f, 5.0f, 0), Point3(0.8f, 0.6f, 0), 25000.0f), huge);
    EXPECT_EQ(sphere(Point3(-30000.0f, 0, 0), 9000.0f).size(), 0u);
}

TEST_F(HGridTest, ResetForgetsEntriesAndFilesTheWorldsObjectsAgain)
{
    SpatialObj* a = add(Point3(0.5f, 0.5f, 0), 0.3f);
    SpatialObj* b = add(Point3(20.5f, 0.5f, 0), 3.0f);
    // The objects stay in the world but lose their entries, and all 512 are free again. They are
    // filed once more by the next query, not by the reset itself.
    grid.reset();
    EXPECT_EQ(a->gridEntry, nullptr);
    EXPECT_EQ(grid.freeEntryCount(), 512);
    // A filing after the reset takes the entry a had; a is filed again apart from it.
    SpatialObj* c = add(Point3(9.5f, 0.5f, 0), 0.3f);
    EXPECT_EQ(sphere(Point3(0.5f, 0.5f, 0), 0.1f), std::vector<WorldObject*>{a});
    EXPECT_EQ(sphere(Point3(9.5f, 0.5f, 0), 0.1f), std::vector<WorldObject*>{c});
    // If the old pointer had been kept, both objects would now share one entry, and removing one
    // would unfile the other.
    EXPECT_NE(a->gridEntry, c->gridEntry);
    // Filed again too, even though neither query came near it.
    EXPECT_EQ(b->gridEntry->level, 3);
    world.removeObject(a);
    world.removeObject(b);
    world.removeObject(c);
    EXPECT_EQ(grid.freeEntryCount(), 512);
    EXPECT_EQ(grid.occupiedLevels(), 0u);
}

TEST_F(HGridTest, QueriesFilingAndMovesAllocateNothing)
{
    // Without a working counter the final zero would prove nothing.
    if (!testsupport::AllocationCounter::available())
        GTEST_SKIP() << "allocations are counted in sanitized builds";
    std::vector<SpatialObj*> objects;
    // Exactly as many objects as the pool has entries, so the pool has no reason to grow. Radii
    // run from 0.2 to 15.2, which spreads them over levels 0 to 6. They are not added here,
    // because adding is part of what is measured.
    for (int i = 0; i < 512; ++i) {
        auto* object = allocate<SpatialObj>();
        object->setFlagsWord(object->getFlags() | WOF_SCENE_COLLIDABLE);
        object->giveSphere(0.2f + float(i % 16));
        object->place(Point3(float(i % 23) * 7.0f, float(i / 23) * 7.0f, 0));
        objects.push_back(object);
    }
    WorldObject* out[64];
    float distance = 0;
    WorldObject* hit = nullptr;
    SPSceneFilter scene;
    auto run = [&] {
        for (SpatialObj* object : objects)
            world.addObject(object);
        // Moves come right before a query, so the counted run includes filing them again.
        for (int i = 0; i < 512; i += 3)
            objects[size_t(i)]->place(Point3(float(i % 19) * 9.0f, float(i % 13) * 11.0f, 1.0f));
        grid.rayCast(Point3(-1, 3, 0), Point3(0.8f, 0.6f, 0), distance, nullptr, nullptr, &hit, 200.0f, &scene, ~0u,
                     0, false);
        for (int i = 0; i < 512; i += 5)
            objects[size_t(i)]->place(Point3(float(i % 17) * 5.0f, float(i % 11) * 3.0f, 1.0f));
        grid.sweepSphere(Point3(-1, 3, 0), Point3(0.6f, 0.8f, 0), 1.0f, distance, nullptr, nullptr, nullptr, &hit,
                         200.0f, nullptr, ~0u, 0, false);
        grid.overlapSphere(Point3(50, 50, 0), 30.0f, out, 64, kAll, 0);
        grid.overlapCircle(Point3(50, 50, 0), 30.0f, out, 64, kAll, 0);
        grid.overlapBox(Bounds3{Point3(0, 0, -5), Point3(40, 40, 5)}, out, 64, kAll, 0);
        for (SpatialObj* object : objects)
            world.removeObject(object);
    };
    // Once for the moved list's block, which the base keeps.
    run();
    // Counting starts after the first run, so what is allocated once and then kept is left out.
    testsupport::AllocationCounter counter;
    run();
    EXPECT_EQ(counter.count(), 0u);
}

// The grid and the base's brute force over the same random objects.
TEST_F(HGridTest, AgreesWithTheBruteForce)
{
    // A fixed seed, so that a failure comes back with the same scene and queries.
    std::mt19937 random(88);
    auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
    std::vector<SpatialObj*> objects;
    for (int i = 0; i < 300; ++i) {
        // One object in ten is large, which fills higher levels too. Those have even indexes, so
        // they are spheres; the boxes are the odd ones.
        const float radius = i % 10 == 0 ? uniform(2.0f, 20.0f) : uniform(0.1f, 2.0f);
        objects.push_back(add(Point3(uniform(-100, 100), uniform(-100, 100), uniform(-3, 3)), radius,
                              WOF_SCENE_COLLIDABLE, i % 2 == 1));
    }
    // Starting inside a shape hits it at 0, a tie the two settle in their own orders.
    auto outsideAll = [&](const Point3& at) {
        for (SpatialObj* object : objects) {
            // The extra 3.01 covers the widest sweep radius below, 3.0, so a sweep does not start
            // touching a shape either.
            const float reach = object->getCollisionInfo()->getBoundingRadius() + 3.01f;
            if ((object->getTransform().row[3] - at).length2() <= reach * reach)
                return false;
        }
        return true;
    };
    // Box sweeps round their shapes' corners generously: the sweeps ask spheres only.
    class SpheresOnly : public SPFilter {
    public:
        bool passes(const WorldObject* object) override
        {
            return object->getCollisionInfo()->getKind() == WCollisionInfo::kSphere;
        }
        bool passesFlags(uint32_t) override { return true; }
    } spheresOnly;
    SpatialDataMgr brute;
    for (int i = 0; i < 200; ++i) {
        Point3 origin(uniform(-110, 110), uniform(-110, 110), uniform(-2, 2));
        while (!outsideAll(origin))
            origin.set(uniform(-110, 110), uniform(-110, 110), uniform(-2, 2));
        Point3 dir(uniform(-1, 1), uniform(-1, 1), uniform(-0.2f, 0.2f));
        // Every seventh direction runs flat in y, so the form for rays along an axis is compared
        // as well.
        if (i % 7 == 0)
            dir.y = 0;
        dir = dir * (1.0f / dir.length());
        const float length = uniform(20, 200);
        float gridDistance = 0, bruteDistance = 0;
        WorldObject *gridHit = nullptr, *bruteHit = nullptr;
        grid.rayCast(origin, dir, gridDistance, nullptr, nullptr, &gridHit, length, nullptr, ~0u, 0, false);
        brute.rayCast(origin, dir, bruteDistance, nullptr, nullptr, &bruteHit, length, nullptr, ~0u, 0, false);
        EXPECT_EQ(gridHit, bruteHit) << "ray " << i;
        if (gridHit && bruteHit) {
            EXPECT_NEAR(gridDistance, bruteDistance, 1e-5f) << "ray " << i;
        }

        const float sweepRadius = uniform(0.1f, 3.0f);
        // Cleared, so that a sweep that misses cannot be compared by what the ray left behind.
        gridHit = bruteHit = nullptr;
        grid.sweepSphere(origin, dir, sweepRadius, gridDistance, nullptr, nullptr, nullptr, &gridHit, length,
                         &spheresOnly, ~0u, 0, false);
        brute.sweepSphere(origin, dir, sweepRadius, bruteDistance, nullptr, nullptr, nullptr, &bruteHit, length,
                          &spheresOnly, ~0u, 0, false);
        EXPECT_EQ(gridHit, bruteHit) << "sweep " << i;
        if (gridHit && bruteHit) {
            EXPECT_NEAR(gridDistance, bruteDistance, 1e-4f) << "sweep " << i;
        }

        // Room for more than the 300 objects, so neither side is cut short. The two list in
        // different orders, hence the sets.
        WorldObject* gridOut[400];
        WorldObject* bruteOut[400];
        const Point3 centre(uniform(-100, 100), uniform(-100, 100), uniform(-3, 3));
        const float radius = uniform(1, 40);
        auto asSet = [](WorldObject** out, int n) { return std::set<WorldObject*>(out, out + n); };
        EXPECT_EQ(asSet(gridOut, grid.overlapSphere(centre, radius, gridOut, 400, kAll, 0)),
                  asSet(bruteOut, brute.overlapSphere(centre, radius, bruteOut, 400, kAll, 0)))
            << "sphere " << i;
        EXPECT_EQ(asSet(gridOut, grid.overlapCircle(centre, radius, gridOut, 400, kAll, 0)),
                  asSet(bruteOut, brute.overlapCircle(centre, radius, bruteOut, 400, kAll, 0)))
            << "circle " << i;
        const Point3 half(uniform(0.5f, 30), uniform(0.5f, 30), uniform(0.5f, 5));
        const Bounds3 box{centre - half, centre + half};
        const std::set<WorldObject*> inGrid = asSet(gridOut, grid.overlapBox(box, gridOut, 400, kAll, 0));
        const std::set<WorldObject*> inBrute = asSet(bruteOut, brute.overlapBox(box, bruteOut, 400, kAll, 0));
        // Spheres: the grid's exact test lists a subset of the base's. Boxes are filed by
        // their bounding sphere, which reaches past their corners' axis extents.
        for (WorldObject* object : inGrid) {
            // Checked for spheres in one direction only: what the grid lists the base must list,
            // but the base may list more.
            if (object->getCollisionInfo()->getKind() == WCollisionInfo::kSphere) {
                EXPECT_EQ(inBrute.count(object), 1u) << "box " << i;
            }
        }
    }
}

// Opening only the buckets marked as holding a possible answer, in the order the visit
// reaches them, against opening every bucket reached: the same answers in the same order and
// the same shapes asked as often. Rays, sweeps and overlaps of every form, some with truncated
// outputs, in two scenes: crowded cells of many levels sharing buckets, where the marking
// looks at every entry, and more small shapes of one level than the pool's 512 under small
// queries, where it looks at the cells.
TEST_F(HGridTest, OpeningOnlyTheMarkedBucketsChangesNothing)
{
    std::mt19937 random(130);
    auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
    // The comparison covers all fields: the exact distance with no tolerance, the listed objects
    // in their order, and how often each shape was asked.
    struct Answer {
        bool found = false;
        WorldObject* hit = nullptr;
        float distance = 0;
        std::vector<WorldObject*> listed;
        std::vector<int> asked;
        bool operator==(const Answer&) const = default;
    };
    struct Scene {
        const char* name;
        int objects;
        // In the small scene no radius passes 0.3, so all 650 objects belong to level 0; in the
        // crowded one radii up to 40 reach level 7.
        float side, smallRadius, bigRadius, reach;
    } scenes[] = {{"crowded", 300, 35, 3, 40, 45}, {"small", 650, 16, 0.3f, 0.3f, 1.5f}};
    SPSceneFilter sceneFilter;
    for (const Scene& scene : scenes) {
        std::vector<SpatialObj*> objects;
        for (int i = 0; i < scene.objects; ++i) {
            const float radius = i % 9 == 0 ? uniform(0.05f, scene.bigRadius) : uniform(0.05f, scene.smallRadius);
            // A third of the objects carry one more flag, which some of the overlaps below ask
            // for.
            const uint32_t flags = i % 3 == 0 ? WOF_SCENE_COLLIDABLE | 0x2000u : WOF_SCENE_COLLIDABLE;
            const Point3 at(uniform(-scene.side, scene.side), uniform(-scene.side, scene.side), uniform(-3, 3));
            objects.push_back(add(at, radius, flags, i % 2 == 1));
        }
        // Each query once marking, once opening every bucket, with the shapes asked meanwhile.
        auto once = [&](bool openEvery, const std::function<Answer()>& query) {
            // The counters keep running over the whole test, so each query is measured by the
            // difference.
            std::vector<int> before;
            for (SpatialObj* object : objects)
                before.push_back(info(object)->asked);
            grid.openEveryBucket(openEvery);
            Answer answer = query();
            grid.openEveryBucket(false);
            for (size_t k = 0; k < objects.size(); ++k)
                answer.asked.push_back(info(objects[k])->asked - before[k]);
            return answer;
        };
        int answered = 0;
        auto both = [&](const char* kind, int i, const std::function<Answer()>& query) {
            // The marking run goes first and so also files any objects moved since the last query;
            // the second run then starts from the same grid.
            const Answer marked = once(false, query);
            EXPECT_TRUE(marked == once(true, query)) << scene.name << " " << kind << " " << i;
            if (marked.found || !marked.listed.empty())
                ++answered;
        };
        // Origins and centres may lie outside the area that holds the objects, so some queries
        // come in from beyond it or find nothing.
        const float side = scene.side + scene.reach;
        for (int i = 0; i < 300; ++i) {
            // Six times in the 300 rounds, 40 randomly picked objects are moved, so the marking is
            // also checked on a grid that has changed.
            if (i % 50 == 49) {
                for (int m = 0; m < 40; ++m)
                    objects[size_t(random() % objects.size())]->place(
                        Point3(uniform(-scene.side, scene.side), uniform(-scene.side, scene.side), uniform(-3, 3)));
            }
            const Point3 origin(uniform(-side, side), uniform(-side, side), uniform(-2, 2));
            Point3 dir(uniform(-1, 1), uniform(-1, 1), uniform(-0.3f, 0.3f));
            if (i % 5 == 0)
                dir.x = 0;  // the rectangle form
            dir = dir * (1.0f / dir.length());
            const float length = uniform(0.5f, 2.0f * scene.reach);
            const bool stop = i % 4 == 0;
            SPFilter* filter = i % 3 == 0 ? &sceneFilter : nullptr;
            both("ray", i, [&] {
                Answer answer;
                answer.found = grid.rayCast(origin, dir, answer.distance, nullptr, nullptr, &answer.hit, length,
                                            filter, ~0u, 0, stop);
                return answer;
            });
            const float sweepRadius = uniform(0, scene.reach / 16.0f);
            both("sweep", i, [&] {
                Answer answer;
                answer.found = grid.sweepSphere(origin, dir, sweepRadius, answer.distance, nullptr, nullptr, nullptr,
                                                &answer.hit, length, filter, ~0u, 0, stop);
                return answer;
            });

            const Point3 centre(uniform(-side, side), uniform(-side, side), uniform(-3, 3));
            const float radius = uniform(0.1f, scene.reach);
            // With room for three, the result depends on which objects are reached first, so a
            // change in visiting order shows up as a different list.
            const int capacity = i % 4 == 1 ? 3 : 512;
            const uint32_t anyOf = i % 6 == 2 ? 0x2000u : kAll;
            const float h = scene.reach * 0.7f;
            const Point3 half(uniform(0.1f, h), uniform(0.1f, h), uniform(0.5f, 5));
            for (int form = 0; form < 3; ++form) {
                both(form == 0 ? "sphere" : form == 1 ? "circle" : "box", i, [&] {
                    Answer answer;
                    // Full size for the query to write into, then cut to the count, so unused
                    // slots do not enter the comparison.
                    answer.listed.resize(512);
                    WorldObject** out = answer.listed.data();
                    int n = 0;
                    if (form == 0)
                        n = grid.overlapSphere(centre, radius, out, capacity, anyOf, 0);
                    else if (form == 1)
                        n = grid.overlapCircle(centre, radius, out, capacity, anyOf, 0);
                    else
                        n = grid.overlapBox(Bounds3{centre - half, centre + half}, out, capacity, anyOf, 0);
                    answer.listed.resize(size_t(n));
                    return answer;
                });
            }
        }
        // Two queries that both find nothing agree as well. Of the 1500 made per scene, more than
        // 300 must have an answer for the agreement to mean something.
        EXPECT_GT(answered, 300) << scene.name;
        for (SpatialObj* object : objects) {
            world.removeObject(object);
            // The blocks have to go back: the 300 objects of the first scene and the 650 of the
            // second come to 950, more than the pool's table has room for.
            gTypedObjectPool.free(object);
        }
    }
}

} // namespace
