// The visibility walk: the current sectors following the camera, members collected once a
// frame, portals open, closed and blocked, occluders hiding members, the depth limit, the
// objects in no sector, the base collection, and the sectors in view.
#include "tests/World/SectorWorld.h"

#include "graphics/GrView.h"
#include "World/PortalFrustum.h"

#include <gtest/gtest.h>

namespace worldtest {
namespace {

using Sectors = std::vector<WSector*>;

// A (centre 0, half (10, 10, 5)) and B (centre (0, 20, 0)) joined by a door at y 10.
class SectorWalk : public SectorTest {
protected:
    // The base SetUp has to run first: it puts in place the pool, manager and renderer that the
    // sectors are built on. A covers y -10 to 10 and B covers y 10 to 30, so the door's 2 by 2
    // rectangle lies in the face they share.
    void SetUp() override
    {
        SectorTest::SetUp();
        a = sector(Point3(0, 0, 0), Point3(10, 10, 5));
        b = sector(Point3(0, 20, 0), Point3(10, 10, 5));
        door = portal(Point3(0, 10, 0), -1, -1, 1, 1, a, b);
    }
    // Copies the list in the manager's own order, so a comparison checks the order of the sectors
    // as well as which ones they are.
    Sectors current() const
    {
        Sectors found;
        for (int i = 0; i < mgr->currentSectors().count; ++i)
            found.push_back(mgr->currentSectors().at<WSector>(i));
        return found;
    }
    static GrFrustum fromA() { return lookAlongY(Point3(0, 0, 0)); }
    // Inside B, 15 beyond the door and looking back through it, so both B's objects at y 20 and
    // A's lie ahead.
    static GrFrustum fromB() { return lookAlongY(Point3(0, 25, 0), 1.0f, 100.0f, -1.0f); }

    WSector *a = nullptr, *b = nullptr;
    WPortal* door = nullptr;
};

// Moves the eye from y 0 to 9 to 15 with the door at y 10: A alone is current, then both sectors
// while the eye is one unit short of the door, then B alone.
TEST_F(SectorWalk, TheCameraCarriesItsCurrentSectorsThroughThePortal)
{
    SectorObj* inA = object(Point3(0, 5, 0), 0.5f);
    SectorObj* inB = object(Point3(0, 20, 0), 0.5f);
    frame(fromA());
    EXPECT_EQ(current(), Sectors{a});
    EXPECT_EQ(timesCollected(inA), 1);
    EXPECT_EQ(timesCollected(inB), 1);  // through the door
    EXPECT_EQ(inB->node()->codes, std::vector<int>{1});
    EXPECT_EQ(mgr->portalDepth(), 0);
    // Read after the first frame, so whatever search found the starting sector is left out. The
    // equal count further down shows that the two moves were followed without another full search.
    const int searches = mgr->fullSearchCount();
    frame(lookAlongY(Point3(0, 9, 0)));
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(current(), (Sectors{a, b}));
    frame(lookAlongY(Point3(0, 15, 0)));
    EXPECT_EQ(current(), Sectors{b});
    EXPECT_EQ(mgr->fullSearchCount(), searches);
    // No sector keeps the pass's tag.
    EXPECT_FALSE(a->hasFlags(WOF_VISIBLE) || b->hasFlags(WOF_VISIBLE));
}

// The occluder at y 5 spans 2 to each side. Seen from y 0 the door's half width of 1 at y 10
// shrinks to 0.5 there, so the occluder covers it. From B the door is reached first, and since the
// occluder hides portals and not objects, inA behind it is still collected.
TEST_F(SectorWalk, AClosedPortalPassesNoViewAndABlockedOneOnlyFromItsOtherSide)
{
    SectorObj* inA = object(Point3(0, 2, 0), 0.5f);
    SectorObj* inB = object(Point3(0, 20, 0), 0.5f);
    struct Case {
        const char* what;
        uint32_t portalFlags;
        bool occluder;
        // Whether inB is expected in the view from A, and inA in the view from B.
        bool bFromA, aFromB;
    };
    const Case cases[] = {
        {"open", 0, false, true, true},
        {"closed", WPortal::kClosed, false, false, false},
        {"A's occluder hides A's portals", 0, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All cases share one door, so the flags of the case before have to go first; setting
        // alone would leave kClosed on for the third case.
        door->clearPortalFlags(~0u);
        door->setPortalFlags(c.portalFlags);
        WOccluder* o = c.occluder ? occluder(Point3(0, 5, 0), 2, WOccluder::kHidesPortals, a) : nullptr;
        frame(fromA());
        EXPECT_EQ(timesCollected(inA), 1);
        EXPECT_EQ(timesCollected(inB), c.bFromA ? 1 : 0);
        frame(fromB());
        EXPECT_EQ(timesCollected(inB), 1);
        EXPECT_EQ(timesCollected(inA), c.aFromB ? 1 : 0);
        if (o)
            world.removeObject(o);
    }
}

// The two portals share a rectangle but name the sectors in opposite order, so the walk can pass
// back and forth between A and B without end unless the depth stops it.
TEST_F(SectorTest, TwoPortalsJoiningTwoSectorsInOnePlaceStopAtDepth15)
{
    WSector* a = sector(Point3(0, 0, 0), Point3(10, 10, 5));
    // B's centre lies on A's side of the plane, so both portals face the same way.
    WSector* b = sector(Point3(0, 9.5f, 0), Point3(1, 5, 1));
    portal(Point3(0, 10, 0), -1, -1, 1, 1, a, b);
    portal(Point3(0, 10, 0), -1, -1, 1, 1, b, a);
    // Each object belongs to one sector: inA at x 5 is outside B's half width of 1, and inB at y
    // 13 is beyond A's edge at y 10.
    SectorObj* inA = object(Point3(5, 5, 0), 0.5f);
    SectorObj* inB = object(Point3(0, 13, 0), 0.5f);
    frame(lookAlongY(Point3(0, 0, 0)));
    EXPECT_EQ(timesCollected(inA), 1);
    EXPECT_EQ(timesCollected(inB), 1);
    // A at depths 0, 2 ... 14 and B at 1, 3 ... 15: 16 sector visits.
    ASSERT_EQ(inA->node()->codes.size(), 8u);
    ASSERT_EQ(inB->node()->codes.size(), 8u);
    // The first visit gives a code of its own and the seven repeats give 4, while the record is
    // added just once.
    EXPECT_EQ(inA->node()->count(4), 7);
    EXPECT_EQ(inB->node()->count(4), 7);
    EXPECT_EQ(inB->node()->codes.front(), 1);
    // The depth counts back down as the walk unwinds, so the next frame starts from 0.
    EXPECT_EQ(mgr->portalDepth(), 0);
}

TEST_F(SectorTest, OccludersHideMembersForTheFrameAndShowThemOnceGone)
{
    WSector* a = sector(Point3(0, 0, 0), Point3(10, 10, 5));
    WSector* b = sector(Point3(0, 9.5f, 0), Point3(1, 5, 1));
    portal(Point3(0, 10, 0), -1, -1, 1, 1, a, b);
    portal(Point3(0, 10, 0), -1, -1, 1, 1, b, a);
    SectorObj* seen = object(Point3(-5, 5, 0), 0.5f);
    // In the wall's shadow: the line from the eye to (8, 9) crosses y 5 at x 4.44, inside the
    // wall's x range of 3 to 7. The shadow at y 9 runs from x 5.4 to 12.6, so the whole sphere is
    // covered.
    SectorObj* behind = object(Point3(8, 9, 0), 0.5f);
    WOccluder* wall = occluder(Point3(5, 5, 0), 2, WOccluder::kHidesObjects, a);
    frame(lookAlongY(Point3(0, 0, 0)));
    EXPECT_EQ(timesCollected(seen), 1);
    EXPECT_EQ(timesCollected(behind), 0);
    // Hidden for the rest of the frame: A was reached seven more times.
    EXPECT_EQ(seen->node()->count(4), 7);
    // The member is dropped before its render node is made. This can be checked in the first frame
    // only, since a later one shows the member and makes the node.
    EXPECT_EQ(behind->getRenderNode(), nullptr);
    // Disabled (bit 0) it hides nothing.
    wall->setOccluderFlags(WOccluder::kHidesObjects | WOccluder::kDisabled);
    frame(lookAlongY(Point3(0, 0, 0)));
    EXPECT_EQ(timesCollected(behind), 1);
    wall->setOccluderFlags(WOccluder::kHidesObjects);
    frame(lookAlongY(Point3(0, 0, 0)));
    EXPECT_EQ(timesCollected(behind), 0);
    // Edge-on (the eye within 0.001 of its plane) it hides nothing.
    frame(lookAlongY(Point3(6, 5.0005f, 0)));
    EXPECT_TRUE(wall->occluderFlags() & WOccluder::kEdgeOn);
    EXPECT_EQ(timesCollected(behind), 1);
    // Its only occluder gone, the sector shows the member again the next frame.
    world.removeObject(wall);
    EXPECT_EQ(a->occluders().count, 0);
    frame(lookAlongY(Point3(0, 0, 0)));
    EXPECT_EQ(timesCollected(behind), 1);
}

// 300 members in a 20 by 15 grid all stand behind one large occluder. The 44 that are still drawn
// are those from index 256 up, which is where kHiddenBits ends.
TEST_F(SectorTest, MembersBeyondTheHiddenBitsAreStillDrawn)
{
    WSector* a = sector(Point3(0, 0, 0), Point3(10, 10, 5));
    std::vector<SectorObj*> members;
    for (int i = 0; i < 300; ++i) {
        SectorObj* m = object(Point3(float(i % 20) * 0.2f - 2.0f, 10.0f, float(i / 20) * 0.2f - 1.5f), 0.05f,
                              WOF_RENDERABLE | WOF_STATIC_GEOMETRY);
        a->addChild(m);
        members.push_back(m);
    }
    a->build();
    // Set after build so that this box is the one that stands. The y half of 11 takes in the
    // members at y 10 with their radius of 0.05, which a half of 10 would cut.
    a->setBox(Point3(0, 0, 0), Point3(10, 11, 5));
    ASSERT_EQ(a->staticMembers().count, 300);
    for (SectorObj* m : members)
        EXPECT_TRUE(m->hasFlags(WOF_SECTOR_OBJECT));
    occluder(Point3(0, 5, 0), 20, WOccluder::kHidesObjects, a);
    frame(lookAlongY(Point3(0, 0, 0)));
    EXPECT_EQ(visible.count(), 44);
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(timesCollected(members[size_t(i)]), i >= WSector::kHiddenBits ? 1 : 0) << i;
}

// B ends at y 30, so an object at y 60 lies beyond both boxes. It is found with the door closed
// and from either sector, while the one at x 80 fails the camera test: at y 20 the view reaches
// only x 20.
TEST_F(SectorWalk, ObjectsInNoSectorAreTestedAgainstTheCameraAlone)
{
    object(Point3(0, 5, 0), 0.5f);
    SectorObj* far = object(Point3(0, 60, 0), 0.5f, WOF_RENDERABLE | WOF_NO_SECTORS);
    SectorObj* aside = object(Point3(80, 20, 0), 0.5f, WOF_RENDERABLE | WOF_NO_SECTORS);
    door->setPortalFlags(WPortal::kClosed);
    frame(fromA());
    EXPECT_EQ(timesCollected(far), 1);
    EXPECT_EQ(timesCollected(aside), 0);
    frame(lookAlongY(Point3(0, 25, 0)));
    EXPECT_EQ(timesCollected(far), 1);
}

TEST_F(SectorTest, WithoutSectorsOrWithAnOrthographicViewTheBaseCollectionRuns)
{
    SectorObj* near = object(Point3(0, 5, 0), 0.5f);
    SectorObj* behind = object(Point3(0, -5, 0), 0.5f);
    frame(lookAlongY(Point3(0, 0, 0)));
    EXPECT_EQ(timesCollected(near), 1);
    EXPECT_EQ(timesCollected(behind), 0);

    // With sectors and a closed door, an orthographic view still sees through it.
    WSector* a = sector(Point3(0, 0, 0), Point3(10, 10, 5));
    WSector* b = sector(Point3(0, 20, 0), Point3(10, 10, 5));
    portal(Point3(0, 10, 0), -1, -1, 1, 1, a, b)->setPortalFlags(WPortal::kClosed);
    SectorObj* inB = object(Point3(0, 20, 0), 0.5f);
    frame(lookAlongY(Point3(0, 0, 0)));
    EXPECT_EQ(timesCollected(inB), 0);
    GrView ortho;
    ortho.setOrthoRect(Point2(-5, -5), Point2(5, 5), 1.0f, 100.0f);
    XForm3 camera;
    camera.setIdentity();
    // The axes of lookAlongY with right +X, up +Z and forward +Y, the eye staying at the origin.
    camera.row[1] = Point3(0, 0, 1);
    camera.row[2] = Point3(0, 1, 0);
    ortho.setCameraMatrix(camera);
    GrFrustum flat;
    flat.build(ortho, 1.0f, 100.0f);
    // Guards the last check, which would say nothing about the orthographic path if the frustum
    // were a perspective one.
    ASSERT_TRUE(flat.isOrthographic());
    frame(flat);
    EXPECT_EQ(timesCollected(inB), 1);
}

// The query starts from the current sectors the last frame left, so a frame has to come first. It
// stops at the capacity given, and it reads the portal flags at the time of the call: closing the
// door drops B without a new frame.
TEST_F(SectorWalk, TheSectorsInViewFromThoseOfTheLastPass)
{
    object(Point3(0, 5, 0), 0.5f);
    frame(fromA());
    WSector* found[4] = {};
    EXPECT_EQ(mgr->collectSectorsInView(fromA(), found, 1), 1);
    EXPECT_EQ(found[0], a);
    EXPECT_EQ(mgr->collectSectorsInView(fromA(), found, 4), 2);
    EXPECT_EQ(found[1], b);
    door->setPortalFlags(WPortal::kClosed);
    EXPECT_EQ(mgr->collectSectorsInView(fromA(), found, 4), 1);
}

TEST_F(SectorWalk, ASectorLeavingTheWorldWhileCurrentUnwiresItsPortals)
{
    SectorObj* inA = object(Point3(0, 9.8f, 0), 0.1f);
    SectorObj* inB = object(Point3(0, 20, 0), 0.5f);
    // The eye is 1.5 short of the door, more than the near distance of 1, and both sectors are
    // current already.
    frame(lookAlongY(Point3(0, 8.5f, 0)));
    ASSERT_EQ(current(), (Sectors{a, b}));
    ASSERT_EQ(linksOf(inB), Sectors{b});
    world.removeObject(b);
    // From here b dangles, so the checks below reach the sector's traces only through the door, A,
    // the object and the manager.
    b->kill();  // freed
    EXPECT_EQ(door->sector0(), nullptr);
    EXPECT_EQ(door->sector1(), nullptr);
    EXPECT_EQ(a->portals().count, 0);
    EXPECT_EQ(inB->sectorLinks, nullptr);
    EXPECT_EQ(mgr->sectorCount(), 1);
    frame(lookAlongY(Point3(0, 8.5f, 0)));
    EXPECT_EQ(current(), Sectors{a});
    EXPECT_EQ(timesCollected(inA), 1);
    // Losing its last link does not turn inB into one of the objects tested against the camera
    // alone; those above carry WOF_NO_SECTORS.
    EXPECT_EQ(timesCollected(inB), 0);
    PortalFrustum view, through;
    view.buildFromView(fromA());
    EXPECT_TRUE(door->clipFrustum(view, 0, through));  // geometry alone; no sector lists it
    world.removeObject(door);
}

} // namespace
} // namespace worldtest
