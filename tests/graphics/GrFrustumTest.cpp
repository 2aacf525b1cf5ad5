// Sphere tests against a view's frustum and against four portal planes.
#include "graphics/GrFrustum.h"
#include "graphics/GrView.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr float kRightAngle = static_cast<float>(M_PI / 2);

// Eye at the origin looking along +y, z up: right is +x.
void lookAlongY(GrView& view, float aspect)
{
    view.setPerspective(kRightAngle, 1.0f, 100.0f, aspect);
    view.lookAt(Point3(0, 0, 0), Point3(0, 10, 0), Point3(0, 0, 1));
}

struct SphereCase {
    const char* what;
    Point3 centre;
    float radius;
    bool intersects;
    bool contains;
    int classified;
};

} // namespace

TEST(GrFrustum, PerspectiveSphereTests)
{
    GrView view;
    lookAlongY(view, 1.0f);
    GrFrustum frustum;
    frustum.build(view, view.nearZ(), view.farZ());
    EXPECT_NEAR(frustum.vertical(), 1.0f, 1e-6f);
    EXPECT_NEAR(frustum.horizontal(), 1.0f, 1e-6f);
    EXPECT_FALSE(frustum.isOrthographic());

    // Slopes 1: at depth 10 the sides lie at x, z = +-10; a radius reaches sqrt(2) r across them.
    const SphereCase cases[] = {
        {"deep inside", {0, 50, 0}, 1.0f, true, true, 1},
        {"across the near plane", {0, 1, 0}, 0.5f, true, false, 2},
        {"behind the eye", {0, -5, 0}, 1.0f, false, false, 0},
        {"beyond the far plane", {0, 150, 0}, 10.0f, false, false, 0},
        {"across the far plane", {0, 100, 0}, 1.0f, true, false, 2},
        {"right of the side plane", {20, 10, 0}, 1.0f, false, false, 0},
        {"on the right side plane", {10, 10, 0}, 1.0f, true, false, 2},
        {"just inside the right side", {9, 10, 0}, 0.5f, true, true, 1},
        {"left is mirrored", {-9, 10, 0}, 0.5f, true, true, 1},
        {"above the top plane", {0, 10, 10.5f}, 0.2f, false, false, 0},
        {"below the bottom plane", {0, 10, -10.5f}, 0.2f, false, false, 0},
        {"touching the top by the radius factor", {0, 10, 10.5f}, 0.4f, true, false, 2},
    };
    for (const SphereCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(frustum.intersectsSphere(c.centre, c.radius), c.intersects);
        EXPECT_EQ(frustum.containsSphere(c.centre, c.radius), c.contains);
        EXPECT_EQ(frustum.classifySphere(c.centre, c.radius), c.classified);
    }
}

TEST(GrFrustum, TheHorizontalSlopeIsTheVerticalOneOverTheAspect)
{
    GrView view;
    lookAlongY(view, 0.5f); // twice as wide as high
    GrFrustum frustum;
    frustum.build(view, view.nearZ(), view.farZ());
    EXPECT_NEAR(frustum.horizontal(), 2.0f, 1e-6f);
    EXPECT_EQ(frustum.classifySphere(Point3(15, 10, 0), 1.0f), 1);
    EXPECT_EQ(frustum.classifySphere(Point3(0, 10, 15), 1.0f), 0);

    // The clip range is the one given, not the view's.
    frustum.build(view, 20.0f, 30.0f);
    EXPECT_EQ(frustum.classifySphere(Point3(0, 10, 0), 1.0f), 0);
    EXPECT_EQ(frustum.classifySphere(Point3(0, 25, 0), 1.0f), 1);
}

TEST(GrFrustum, TheEyeAndAxesComeFromTheCamera)
{
    GrView view;
    view.setPerspective(kRightAngle, 1.0f, 100.0f, 1.0f);
    view.lookAt(Point3(100, 0, 0), Point3(100, 0, -10), Point3(0, 1, 0)); // looking down -z
    GrFrustum frustum;
    frustum.build(view, view.nearZ(), view.farZ());
    EXPECT_NEAR(frustum.eye().x, 100.0f, 1e-4f);
    EXPECT_NEAR(frustum.forward().z, -1.0f, 1e-5f);
    EXPECT_EQ(frustum.classifySphere(Point3(100, 0, -50), 1.0f), 1);
    EXPECT_EQ(frustum.classifySphere(Point3(100, 0, 50), 1.0f), 0);
    EXPECT_EQ(frustum.classifySphere(Point3(0, 0, -50), 1.0f), 0);
}

// An orthographic frustum reads its bounds back from the projection and uses the full
// extents as its reach (conservative: nothing visible is culled). All three tests measure
// from the bounds' centre, so a rectangle far off the eye's axis keeps what lies in it.
TEST(GrFrustum, OrthographicBoundsAndTheCentreShift)
{
    GrView view;
    // left 0, right 20, top 10, bottom 0: centred on (10, 5).
    view.setOrthoRect(Point2(0, 10), Point2(20, 0), 0.0f, 50.0f);
    ASSERT_TRUE(view.isOrthographic());
    EXPECT_EQ(view.fieldOfView(), 1.0f);
    GrFrustum frustum;
    frustum.build(view, view.nearZ(), view.farZ());
    ASSERT_TRUE(frustum.isOrthographic());
    EXPECT_NEAR(frustum.horizontal(), 20.0f, 1e-4f);
    EXPECT_NEAR(frustum.vertical(), 10.0f, 1e-4f);
    // left 100, right 120, top 60, bottom 50: centred on (110, 55), far from the eye.
    GrView shifted;
    shifted.setOrthoRect(Point2(100, 60), Point2(120, 50), 0.0f, 50.0f);
    GrFrustum away;
    away.build(shifted, shifted.nearZ(), shifted.farZ());

    struct Case {
        const char* what;
        const GrFrustum& frustum;
        Point3 centre;
        float radius;
        bool intersects, contains;
        int classified;
    };
    const Case cases[] = {
        {"at the bounds' centre", frustum, {10, 5, 25}, 1.0f, true, true, 1},
        {"left of the rectangle by 25 from its centre", frustum, {-15, 5, 25}, 1.0f, false, false, 0},
        {"far right, outside even the full extent", frustum, {45, 5, 25}, 1.0f, false, false, 0},
        {"above by 16 from the centre", frustum, {10, 21, 25}, 1.0f, false, false, 0},
        {"behind the near plane", frustum, {10, 5, -2}, 1.0f, false, false, 0},
        {"across the far plane", frustum, {10, 5, 50}, 1.0f, true, false, 2},
        // Full extents: a sphere just outside the right edge is still taken as inside.
        {"just outside the right edge", frustum, {25, 5, 25}, 1.0f, true, true, 1},
        {"off the axis: at its centre", away, {110, 55, 25}, 1.0f, true, true, 1},
        {"off the axis: on its left edge (the full extent reaches past it)", away, {100, 52, 25}, 1.0f, true, true, 1},
        {"off the axis: across its reach", away, {129.5f, 55, 25}, 1.0f, true, false, 2},
        {"off the axis: beside it, on the eye's axis", away, {0, 0, 25}, 1.0f, false, false, 0},
        {"off the axis: left of it by 25 from its centre", away, {85, 55, 25}, 1.0f, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.frustum.intersectsSphere(c.centre, c.radius), c.intersects);
        EXPECT_EQ(c.frustum.containsSphere(c.centre, c.radius), c.contains);
        EXPECT_EQ(c.frustum.classifySphere(c.centre, c.radius), c.classified);
    }
}

TEST(GrFrustum, FourPlaneTests)
{
    // The square 0 <= x <= 10, 0 <= y <= 10.
    Plane planes[4];
    planes[0].n = Point3(1, 0, 0);
    planes[0].d = 0.0f;
    planes[1].n = Point3(-1, 0, 0);
    planes[1].d = 10.0f;
    planes[2].n = Point3(0, 1, 0);
    planes[2].d = 0.0f;
    planes[3].n = Point3(0, -1, 0);
    planes[3].d = 10.0f;
    EXPECT_EQ(planeDistance(Point3(3, 4, 7), planes[1]), 7.0f);

    struct Case {
        const char* what;
        Point3 centre;
        float radius;
        bool touches, inside;
        int classified;
    };
    const Case cases[] = {
        {"inside", {5, 5, 0}, 1.0f, true, true, 1},
        {"crossing one plane", {0.5f, 5, 0}, 1.0f, true, false, 2},
        {"reaching a plane exactly", {1, 5, 0}, 1.0f, true, false, 2},
        {"behind by exactly the radius", {-1, 5, 0}, 1.0f, true, false, 2},
        {"behind", {-2, 5, 0}, 1.0f, false, false, 0},
        {"behind the last plane", {5, 12, 0}, 1.0f, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(sphereTouchesPlanes4(c.centre, c.radius, planes), c.touches);
        EXPECT_EQ(sphereInsidePlanes4(c.centre, c.radius, planes), c.inside);
        EXPECT_EQ(classifySpherePlanes4(c.centre, c.radius, planes), c.classified);
    }
}
