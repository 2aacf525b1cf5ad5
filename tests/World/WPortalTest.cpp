// Portals and occluders: their planes and spheres, the view clipped through a portal, and
// what an occluder hides from an eye.
#include "tests/World/SectorWorld.h"

#include "World/PortalFrustum.h"

#include <gtest/gtest.h>

namespace worldtest {
namespace {

void expectPoint(const Point3& p, float x, float y, float z)
{
    EXPECT_NEAR(p.x, x, 1e-6f);
    EXPECT_NEAR(p.y, y, 1e-6f);
    EXPECT_NEAR(p.z, z, 1e-6f);
}

class PortalTest : public SectorTest {
protected:
    void SetUp() override
    {
        SectorTest::SetUp();
        a = sector(Point3(0, 0, 0), Point3(10, 10, 5));
        b = sector(Point3(0, 20, 0), Point3(10, 10, 5));
    }
    static PortalFrustum camera(const Point3& eye)
    {
        PortalFrustum f;
        f.buildFromView(lookAlongY(eye));
        return f;
    }
    WSector *a = nullptr, *b = nullptr;
};

TEST_F(PortalTest, APortalsPlaneAndSphereAndItsOrientationAwayFromSector0)
{
    // Given either way round, the normal ends pointing from A toward B.
    for (const bool reversed : {false, true}) {
        SCOPED_TRACE(reversed);
        WPortal* p = reversed ? portal(Point3(0, 10, 0), 1, 1, -1, -1) : portal(Point3(0, 10, 0), -1, -1, 1, 1);
        expectPoint(p->renderCentre(), 0, 10, 0);
        EXPECT_FLOAT_EQ(p->renderRadius(), 1.4142135f);
        ASSERT_TRUE(p->connect(a, b));
        expectPoint(p->plane().n, 0, 1, 0);
        EXPECT_FLOAT_EQ(p->plane().d, -10.0f);
        EXPECT_EQ(p->otherSide(a), b);
        EXPECT_EQ(p->otherSide(b), a);
        world.removeObject(p);
        EXPECT_EQ(a->portals().count, 0);
        EXPECT_EQ(b->portals().count, 0);
    }
    // Not two distinct live sectors: nothing wired.
    WPortal* p = portal(Point3(0, 10, 0), -1, -1, 1, 1);
    EXPECT_FALSE(p->connect(a, a));
    EXPECT_FALSE(p->connect(a, nullptr));
    EXPECT_EQ(a->portals().count, 0);
}

TEST_F(PortalTest, TheViewThroughAPortalIsNarrowedToItsRectangle)
{
    WPortal* p = portal(Point3(0, 10, 0), -1, -1, 1, 1, a, b);
    const GrFrustum view = lookAlongY(Point3(0, 0, 0));
    const PortalFrustum full = camera(Point3(0, 0, 0));
    EXPECT_TRUE(full.fullView);
    // The eye sphere that holds the near plane's corners.
    EXPECT_FLOAT_EQ(view.nearZ() * std::sqrt(view.horizontal() * view.horizontal()
                                             + view.vertical() * view.vertical() + 1.0f),
                    1.7320508f);

    PortalFrustum through;
    ASSERT_TRUE(p->clipFrustum(full, 0, through));
    EXPECT_FALSE(through.fullView);
    EXPECT_NEAR(through.rect[PortalFrustum::kLeft], -0.1f, 1e-6f);
    EXPECT_NEAR(through.rect[PortalFrustum::kBottom], -0.1f, 1e-6f);
    EXPECT_NEAR(through.rect[PortalFrustum::kRight], 0.1f, 1e-6f);
    EXPECT_NEAR(through.rect[PortalFrustum::kTop], 0.1f, 1e-6f);
    EXPECT_FLOAT_EQ(through.nearDepth, 10.0f);
    expectPoint(through.planes[0].n, 0.9950372f, 0.0995037f, 0);
    expectPoint(through.planes[1].n, 0, 0.0995037f, -0.9950372f);
    expectPoint(through.planes[2].n, -0.9950372f, 0.0995037f, 0);
    expectPoint(through.planes[3].n, 0, 0.0995037f, 0.9950372f);

    struct Case {
        Point3 centre;
        int expected;
    };
    const Case cases[] = {{Point3(0, 20, 0), 1}, {Point3(2.5f, 20, 0), 2}, {Point3(3, 20, 0), 0}, {Point3(0, 5, 0), 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.centre.x + c.centre.y);
        EXPECT_EQ(through.classifySphere(c.centre, 0.5f), c.expected);
        EXPECT_EQ(through.containsSphere(c.centre, 0.5f), c.expected != 0);
    }

    // From the wrong side, from its back and from nearly on its plane.
    PortalFrustum none;
    EXPECT_FALSE(p->clipFrustum(camera(Point3(0, 20, 0)), 0, none));
    EXPECT_FALSE(p->clipFrustum(full, 1, none));
    // Beyond the far distance, and thinner than 0.001 on screen.
    PortalFrustum shortView;
    shortView.buildFromView(lookAlongY(Point3(0, 0, 0), 1.0f, 5.0f));
    EXPECT_FALSE(p->clipFrustum(shortView, 0, none));
    WPortal* thin = portal(Point3(0, 10, 0), -1, -0.005f, 1, 0.005f);
    ASSERT_TRUE(thin->connect(a, b));
    EXPECT_FALSE(thin->clipFrustum(full, 0, none));
    // The eye within 0.001 of the plane passes once a frame only.
    const PortalFrustum onPlane = camera(Point3(0, 9.9995f, 0));
    PortalFrustum edge;
    p->setFrameStamp(int32_t(mgr->frameStamp()));
    EXPECT_FALSE(p->clipFrustum(onPlane, 0, edge));
}

TEST_F(PortalTest, AnOccluderHidesWhatLiesWhollyBehindItFromTheEye)
{
    WOccluder* o = occluder(Point3(0, 5, 0), 2, WOccluder::kHidesObjects);
    o->updateForEye(Point3(0, 0, 0), 1);
    EXPECT_FALSE(o->occluderFlags() & WOccluder::kEdgeOn);
    struct Case {
        Point3 centre;
        bool hidden;
    };
    const Case cases[] = {
        {Point3(0, 10, 0), true}, {Point3(3, 10, 0), true}, {Point3(3.9f, 10, 0), false}, {Point3(0, 5.3f, 0), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.centre.x + c.centre.y);
        EXPECT_EQ(o->hidesSphere(c.centre, 0.5f), c.hidden);
    }
    EXPECT_NEAR(planeDistance(Point3(3, 10, 0), o->sidePlane(2)), 0.9284768f, 1e-6f);

    // Seen from the other side it turns to face away from that eye.
    o->updateForEye(Point3(0, 10, 0), 2);
    EXPECT_TRUE(o->hidesSphere(Point3(0, 0, 0), 0.5f));
    EXPECT_FALSE(o->hidesSphere(Point3(0, 10, 0), 0.5f));
    // Once a frame: a second eye in the same frame changes nothing.
    o->updateForEye(Point3(0, 0, 0), 2);
    EXPECT_TRUE(o->hidesSphere(Point3(0, 0, 0), 0.5f));

    // Edge-on: the eye within 0.001 of the plane.
    o->updateForEye(Point3(0, 5.0005f, 0), 3);
    EXPECT_TRUE(o->occluderFlags() & WOccluder::kEdgeOn);
}

TEST_F(PortalTest, APortalNamingAnOccluderIsBlockedFromTheSideItHides)
{
    WPortal* p = portal(Point3(0, 10, 0), -1, -1, 1, 1, a, b);
    WOccluder* o = occluder(Point3(0, 5, 0), 2, 0);
    o->joinPortal(p);
    EXPECT_EQ(p->occluders().count, 1);
    PortalFrustum out;
    mgr->collectSectorsInView(lookAlongY(Point3(0, 0, 0)), nullptr, 0);  // a new frame
    EXPECT_FALSE(p->clipFrustum(camera(Point3(0, 0, 0)), 0, out));
    EXPECT_TRUE(p->portalFlags() & WPortal::kBlockedFrom0);
    // From B the occluder lies behind the portal: it passes.
    mgr->collectSectorsInView(lookAlongY(Point3(0, 0, 0)), nullptr, 0);
    PortalFrustum fromB;
    fromB.buildFromView(lookAlongY(Point3(0, 20, 0), 1.0f, 100.0f, -1.0f));
    EXPECT_TRUE(p->clipFrustum(fromB, 1, out));
    // Leaving the world the occluder leaves the portal it joined; the portal its occluders.
    world.removeObject(o);
    EXPECT_EQ(p->occluders().count, 0);
    WOccluder* second = occluder(Point3(0, 5, 0), 2, 0, a);
    second->joinPortal(p);
    world.removeObject(p);
    EXPECT_EQ(second->joinedPortals().count, 0);
    EXPECT_EQ(a->occluders().count, 1);
}

} // namespace
} // namespace worldtest
