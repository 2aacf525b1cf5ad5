// Sector membership, the link pool, the world bounds, reset and the manager's global.
#include "tests/World/SectorWorld.h"

#include "tests/graphics/CollisionTestSupport.h"
#include "graphics/KDTree.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/CollisionMeshWriter.h"
#include "World/WCollisionInfo.h"

#include <gtest/gtest.h>

namespace worldtest {
namespace {

using Sectors = std::vector<WSector*>;

// A (centre 0, half (10, 10, 5)) and B (centre (0, 20, 0)) joined by a portal at y 10; C
// far off at (0, 100, 0).
class Membership : public SectorTest {
protected:
    void SetUp() override
    {
        SectorTest::SetUp();
        a = sector(Point3(0, 0, 0), Point3(10, 10, 5));
        b = sector(Point3(0, 20, 0), Point3(10, 10, 5));
        c = sector(Point3(0, 100, 0), Point3(10, 10, 5));
        door = portal(Point3(0, 10, 0), -1, -1, 1, 1, a, b);
    }
    // Moves the object and runs the membership pass.
    void place(WorldObject* o, const Point3& at)
    {
        moveTo(o, at);
        mgr->processMoved();
    }

    WSector *a = nullptr, *b = nullptr, *c = nullptr;
    WPortal* door = nullptr;
};

TEST_F(Membership, AnObjectFollowsItsSectorsThroughPortalsAndIsSearchedForOnlyWhenLost)
{
    SectorObj* o = object(Point3(0, 5, 0), 1.0f);
    mgr->processMoved();
    EXPECT_EQ(linksOf(o), Sectors{a});
    EXPECT_EQ(mgr->fullSearchCount(), 1);  // it had no link yet

    struct Step {
        Point3 at;
        Sectors links;  // newest first
        int searches;   // full searches so far
    };
    const Step steps[] = {
        {Point3(0, 9.5f, 0), {b, a}, 1},  // B found behind A's portal; C never tested
        {Point3(0, 12, 0), {b}, 1},       // A's link returned
        {Point3(0, 100, 0), {c}, 2},      // teleported: no old sector or neighbour holds it
        {Point3(0, 5, 0), {a}, 3},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.at.y);
        place(o, step.at);
        EXPECT_EQ(linksOf(o), step.links);
        EXPECT_EQ(mgr->fullSearchCount(), step.searches);
    }
    EXPECT_EQ(a->linkCount(), 1);
    EXPECT_EQ(b->linkCount(), 0);
    EXPECT_EQ(c->linkCount(), 0);
    // No sector keeps a pass's tag.
    for (WSector* s : {a, b, c})
        EXPECT_FALSE(s->hasFlags(WOF_VISIBLE));
}

TEST_F(Membership, FlagsMoveAnObjectBetweenSectorsTheNoSectorsListAndNothing)
{
    SectorObj* o = object(Point3(0, 9.5f, 0), 1.0f);
    mgr->processMoved();
    ASSERT_EQ(linksOf(o).size(), 2u);

    o->setFlags(WOF_NO_SECTORS);
    mgr->processMoved();
    EXPECT_TRUE(linksOf(o).empty());
    ASSERT_EQ(mgr->noSectorObjects().count, 1);
    EXPECT_EQ(mgr->noSectorObjects()[0], o);
    // The manager's mark changes without a notification: the object is not queued again.
    EXPECT_TRUE(o->hasFlags(WOF_VISIBLE));
    EXPECT_EQ(mgr->movedList().count, 0);

    o->clearFlags(WOF_NO_SECTORS);
    mgr->processMoved();
    EXPECT_EQ(mgr->noSectorObjects().count, 0);
    EXPECT_FALSE(o->hasFlags(WOF_VISIBLE));
    EXPECT_EQ(linksOf(o).size(), 2u);

    o->clearFlags(WOF_RENDERABLE);
    mgr->processMoved();
    EXPECT_TRUE(linksOf(o).empty());
    EXPECT_EQ(mgr->freeLinkCount(), WSectorMgr::kLinkCount);

    // Without bounds (radius -1) it touches nothing, however near.
    o->setFlags(WOF_RENDERABLE);
    o->setBounds(Point3(), -1.0f);
    place(o, Point3(0, 0, 0));
    EXPECT_TRUE(linksOf(o).empty());

    // Leaving the world returns its links.
    o->setBounds(Point3(), 1.0f);
    place(o, Point3(0, 9.5f, 0));
    ASSERT_EQ(linksOf(o).size(), 2u);
    world.removeObject(o);
    EXPECT_EQ(o->sectorLinks, nullptr);
    EXPECT_EQ(mgr->freeLinkCount(), WSectorMgr::kLinkCount);
}

TEST_F(Membership, ThePoolEndsAt512LinksAndStaticMembersAreNeverLinked)
{
    std::vector<SectorObj*> objects;
    for (int i = 0; i < 513; ++i)
        objects.push_back(object(Point3(float(i % 10) - 5.0f, float(i / 100), 0), 0.1f));
    mgr->processMoved();
    int linked = 0;
    for (SectorObj* o : objects)
        linked += o->sectorLinks ? 1 : 0;
    EXPECT_EQ(linked, 512);
    EXPECT_EQ(a->linkCount(), 512);
    EXPECT_EQ(mgr->freeLinkCount(), 0);
    EXPECT_EQ(objects.back()->sectorLinks, nullptr);

    // Moving one of them re-links it from the same pool.
    world.removeObject(objects.front());
    place(objects.back(), Point3(0, 1, 0));
    EXPECT_EQ(linksOf(objects.back()), Sectors{a});
}

TEST_F(SectorTest, AnObjectTouching70SectorsKeepsEveryLinkAsItMovesAmongThem)
{
    std::vector<WSector*> all;
    for (int i = 0; i < 70; ++i)
        all.push_back(sector(Point3(float(i) * 0.1f, 0, 0), Point3(5, 5, 5)));
    SectorObj* o = object(Point3(3, 0, 0), 1.0f);
    mgr->processMoved();
    ASSERT_EQ(linksOf(o).size(), 70u);
    const int searches = mgr->fullSearchCount();
    for (float x : {3.5f, 4.0f, 2.0f}) {
        moveTo(o, Point3(x, 0.5f, 0));
        mgr->processMoved();
        EXPECT_EQ(linksOf(o).size(), 70u);
    }
    for (WSector* s : all) {
        EXPECT_EQ(s->linkCount(), 1);
        EXPECT_FALSE(s->hasFlags(WOF_VISIBLE));
    }
    EXPECT_EQ(mgr->fullSearchCount(), searches);
}

TEST_F(Membership, ResetTakesBackTheLinksObjectsAndSectorsStillHold)
{
    SectorObj* o = object(Point3(0, 9.5f, 0), 1.0f);
    mgr->processMoved();
    ASSERT_EQ(linksOf(o).size(), 2u);
    gSectorMgr = nullptr;
    // As a level template after placed objects.
    mgr->reset();
    EXPECT_EQ(gSectorMgr, mgr.get());
    EXPECT_EQ(o->sectorLinks, nullptr);
    EXPECT_EQ(a->linkCount(), 0);
    EXPECT_EQ(a->firstLink(), nullptr);
    EXPECT_EQ(mgr->freeLinkCount(), WSectorMgr::kLinkCount);
    // Queued again by the grid's reset: placed anew at the next pass.
    mgr->processMoved();
    EXPECT_EQ(linksOf(o).size(), 2u);
    world.removeObject(o);
    EXPECT_EQ(mgr->freeLinkCount(), WSectorMgr::kLinkCount);
}

TEST_F(SectorTest, TheGlobalFollowsResetAndDestruction)
{
    auto other = std::make_unique<WSectorMgr>();
    EXPECT_EQ(gSectorMgr, mgr.get());
    other->reset();
    EXPECT_EQ(gSectorMgr, other.get());
    other.reset();
    EXPECT_EQ(gSectorMgr, nullptr);
    // The default manager is a sector manager.
    EXPECT_NE(dynamic_cast<WSectorMgr*>(savedSpatial()), nullptr);
    mgr->reset();
}

TEST_F(SectorTest, WithoutASectorManagerSectorsPortalsAndOccludersOnlyJoinTheWorld)
{
    gSectorMgr = nullptr;
    WSector* s = sector(Point3(), Point3(1, 1, 1));
    WSector* t = sector(Point3(0, 5, 0), Point3(1, 1, 1));
    WPortal* p = portal(Point3(0, 1, 0), -1, -1, 1, 1);
    EXPECT_FALSE(p->connect(s, t));
    WOccluder* o = occluder(Point3(0, 0.5f, 0), 1, 0);
    o->postInit();
    for (WorldObject* each : {static_cast<WorldObject*>(s), static_cast<WorldObject*>(p), static_cast<WorldObject*>(o)})
        EXPECT_TRUE(each->hasFlags(WOF_IN_WORLD));
    EXPECT_FALSE(s->isRegistered());
    EXPECT_EQ(mgr->sectorCount(), 0);
    EXPECT_TRUE(s->portals().count == 0 && s->occluders().count == 0);
    world.unload();
    mgr->reset();
}

// Unit cubes [0, 1]^3 as collision meshes.
class WorldBounds : public SectorTest {
protected:
    void SetUp() override
    {
        SectorTest::SetUp();
        testsupport::CollisionMeshInput cube;
        for (int i = 0; i < 8; ++i)
            cube.vertices.push_back({{float(i & 1), float((i >> 1) & 1), float((i >> 2) & 1)}, {0, 0, 1}});
        cube.triangles = {{{0, 1, 3}, 0}, {{0, 3, 2}, 0}, {{4, 5, 7}, 0}, {{4, 7, 6}, 0}};
        tree = collisiontest::loadTree(testsupport::writeKDTreeImage(testsupport::buildKDTree(cube)));
        ASSERT_NE(tree, nullptr);
    }
    SectorObj* staticCube(const Point3& at, uint32_t flags = WOF_STATIC_GEOMETRY)
    {
        SectorObj* o = object(at, 1.0f, flags);
        o->makeCollisionInfo().setMesh(tree.get(), true);
        return o;
    }
    std::unique_ptr<KDTree> tree;
};

TEST_F(WorldBounds, TheStaticCollisionMeshesBoxesKeptUntilReset)
{
    Bounds3 bounds;
    EXPECT_FALSE(mgr->getWorldBounds(bounds));
    // A mesh without 0x400 and static geometry without a mesh count for nothing.
    staticCube(Point3(50, 0, 0), WOF_RENDERABLE);
    object(Point3(-50, 0, 0), 1.0f, WOF_STATIC_GEOMETRY);
    EXPECT_FALSE(mgr->getWorldBounds(bounds));

    staticCube(Point3(5, 0, 0));
    SectorObj* second = staticCube(Point3(-3, 2, 0));
    ASSERT_TRUE(mgr->getWorldBounds(bounds));
    EXPECT_EQ(std::vector<float>({bounds.min.x, bounds.min.y, bounds.min.z, bounds.max.x, bounds.max.y, bounds.max.z}),
              std::vector<float>({-3, 0, 0, 6, 3, 1}));

    // Kept: a moved mesh changes nothing until the reset.
    moveTo(second, Point3(-10, 0, 0));
    ASSERT_TRUE(mgr->getWorldBounds(bounds));
    EXPECT_EQ(bounds.min.x, -3.0f);
    mgr->reset();
    ASSERT_TRUE(mgr->getWorldBounds(bounds));
    EXPECT_EQ(bounds.min.x, -10.0f);
    world.unload();
}

} // namespace
} // namespace worldtest
