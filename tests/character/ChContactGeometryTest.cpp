// The unit-sphere tests of the scene pass: swept contacts with a face, an edge and a corner,
// the overlap at the start, and the nearest point by region.
#include "character/ChContactGeometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

EllipsoidTriangle triangle(const Point3& a, const Point3& b, const Point3& c)
{
    EllipsoidTriangle t;
    t.set(a, b, c);
    return t;
}

SweepContact sweep(const EllipsoidTriangle& t, const Point3& v)
{
    const float length = v.length();
    SweepContact contact;
    EXPECT_TRUE(sweepUnitSphereTriangle(v, v * (1.0f / length), length, 1.0f / length, t, contact));
    return contact;
}

void expectPoint(const Point3& p, float x, float y, float z, float eps = 1e-6f)
{
    EXPECT_NEAR(p.x, x, eps);
    EXPECT_NEAR(p.y, y, eps);
    EXPECT_NEAR(p.z, z, eps);
}

} // namespace

TEST(ChContactGeometryTest, TheFaceIsMetFirstWhenTheSphereLandsInside)
{
    const EllipsoidTriangle t = triangle(Point3(-5, -5, 3), Point3(5, -5, 3), Point3(0, 5, 3));
    const SweepContact c = sweep(t, Point3(0, 0, 5));
    EXPECT_EQ(c.kind, SweepContact::kSwept);
    EXPECT_EQ(c.region, SweepContact::kFace);
    EXPECT_FLOAT_EQ(c.t, 0.4f);
    expectPoint(c.normal, 0, 0, -1);
    expectPoint(c.displacement, 0, 0, 1.999f);
    // Moving away, or along the plane out of reach: nothing.
    SweepContact none;
    EXPECT_FALSE(sweepUnitSphereTriangle(Point3(0, 0, -5), Point3(0, 0, -1), 5, 0.2f, t, none));
    EXPECT_FALSE(sweepUnitSphereTriangle(Point3(5, 0, 0), Point3(1, 0, 0), 5, 0.2f, t, none));
    // Too short a move to reach it.
    EXPECT_FALSE(sweepUnitSphereTriangle(Point3(0, 0, 1.5f), Point3(0, 0, 1), 1.5f, 1 / 1.5f, t, none));
}

TEST(ChContactGeometryTest, ACornerOrAnEdgeAheadOfTheSphere)
{
    // The triangle stands in the plane y = 0.5, its corner A pointing at the sphere.
    const SweepContact corner = sweep(triangle(Point3(3, 0.5f, 0), Point3(6, 0.5f, 5), Point3(6, 0.5f, -5)),
                                      Point3(5, 0, 0));
    EXPECT_EQ(corner.kind, SweepContact::kSwept);
    EXPECT_EQ(corner.region, SweepContact::kVertexA);
    EXPECT_FLOAT_EQ(corner.t, 0.426794916f);
    expectPoint(corner.displacement, 2.13297462f, 0, 0);
    expectPoint(corner.normal, -0.867025375f, -0.5f, 0);
    // Its edge A-B upright across the path: met at the same time.
    const SweepContact edge = sweep(triangle(Point3(3, 0.5f, -5), Point3(3, 0.5f, 5), Point3(6, 3, 0)),
                                    Point3(5, 0, 0));
    EXPECT_EQ(edge.kind, SweepContact::kSwept);
    EXPECT_EQ(edge.region, SweepContact::kEdgeAB);
    EXPECT_FLOAT_EQ(edge.t, 0.426794916f);
    expectPoint(edge.normal, -0.867025375f, -0.5f, 0, 1e-5f);
}

TEST(ChContactGeometryTest, EdgesAndCornersEachByThemselves)
{
    const EllipsoidTriangle t = triangle(Point3(3, 0.5f, -5), Point3(3, 0.5f, 5), Point3(6, 3, 0));
    SweepContact c;
    // The edge's line passes beside the path; a segment behind the sphere is never met.
    ASSERT_TRUE(sweepUnitSphereEdge(t.a, t.b, Point3(5, 0, 0), Point3(1, 0, 0), t, c));
    EXPECT_FLOAT_EQ(c.t, 0.426794916f);
    expectPoint(c.displacement, 2.13297462f, 0, 0);
    EXPECT_FALSE(sweepUnitSphereEdge(Point3(-3, 0.5f, -5), Point3(-3, 0.5f, 5), Point3(5, 0, 0), Point3(1, 0, 0),
                                     t, c));
    // An edge through the sphere: embedded, pushed 1.001 off it.
    ASSERT_TRUE(sweepUnitSphereEdge(Point3(0.5f, 0, -5), Point3(0.5f, 0, 5), Point3(5, 0, 0), Point3(1, 0, 0), t, c));
    EXPECT_EQ(c.kind, SweepContact::kEmbedded);
    EXPECT_EQ(c.t, 0.0f);
    expectPoint(c.displacement, -0.501f, 0, 0);
    // A corner: met, missed to the side, embedded.
    ASSERT_TRUE(sweepUnitSphereVertex(Point3(3, 0.5f, 0), Point3(1, 0, 0), 5, t, c));
    EXPECT_FLOAT_EQ(c.t, 0.426794916f);
    EXPECT_FALSE(sweepUnitSphereVertex(Point3(3, 1.5f, 0), Point3(1, 0, 0), 5, t, c));
    EXPECT_FALSE(sweepUnitSphereVertex(Point3(-3, 0.5f, 0), Point3(1, 0, 0), 5, t, c));
    ASSERT_TRUE(sweepUnitSphereVertex(Point3(0, 0, 0.5f), Point3(1, 0, 0), 5, t, c));
    EXPECT_EQ(c.kind, SweepContact::kEmbedded);
    expectPoint(c.displacement, 0, 0, -0.501f);
}

TEST(ChContactGeometryTest, AnOverlapAtTheStartIsPushedOut)
{
    // A floor 0.5 above the centre, met by a move too short to sweep and by a sweep.
    const EllipsoidTriangle floor = triangle(Point3(-5, -5, 0.5f), Point3(5, -5, 0.5f), Point3(0, 5, 0.5f));
    SweepContact c;
    ASSERT_TRUE(closestPointTriangleRegion(floor, c));
    EXPECT_EQ(c.kind, SweepContact::kEmbedded);
    EXPECT_EQ(c.region, SweepContact::kFace);
    EXPECT_EQ(c.t, 0.0f);
    expectPoint(c.displacement, 0, 0, -0.501000047f, 0.0f);
    expectPoint(c.normal, 0, 0, -0.501000047f, 0.0f);
    const SweepContact swept = sweep(floor, Point3(0, 0, 1e-3f));
    EXPECT_EQ(swept.kind, SweepContact::kEmbedded);
    expectPoint(swept.displacement, 0, 0, -0.501f);
    // Out of reach: nothing.
    EXPECT_FALSE(closestPointTriangleRegion(
        triangle(Point3(-5, -5, 1.5f), Point3(5, -5, 1.5f), Point3(0, 5, 1.5f)), c));
}

TEST(ChContactGeometryTest, TheNearestPointNamesItsRegion)
{
    // A right triangle 0.5 below the centre, moved so that each region lies under it.
    struct Case {
        Point3 shift;
        int region;
    };
    const Case cases[] = {
        {Point3(0.2f, 0.2f, 0), SweepContact::kVertexA},  {Point3(-1.2f, 0.2f, 0), SweepContact::kVertexB},
        {Point3(-0.5f, 0.2f, 0), SweepContact::kEdgeAB},  {Point3(0.2f, -1.2f, 0), SweepContact::kVertexC},
        {Point3(0.2f, -0.5f, 0), SweepContact::kEdgeAC},  {Point3(-0.6f, -0.6f, 0), SweepContact::kEdgeBC},
        {Point3(-0.2f, -0.2f, 0), SweepContact::kFace},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.region);
        const Point3 s = k.shift + Point3(0, 0, -0.5f);
        SweepContact c;
        ASSERT_TRUE(closestPointTriangleRegion(triangle(s, s + Point3(1, 0, 0), s + Point3(0, 1, 0)), c));
        EXPECT_EQ(c.region, k.region);
        EXPECT_EQ(c.kind, SweepContact::kEmbedded);
        // Pushed to 1.001 from the nearest point.
        EXPECT_GT(c.displacement.length(), 0.0f);
    }
}

TEST(ChContactGeometryTest, OnlyATriangleOfSomeSizeContainsPoints)
{
    const EllipsoidTriangle t = triangle(Point3(0, 0, 0), Point3(1, 0, 0), Point3(0, 1, 0));
    EXPECT_TRUE(t.containsPoint(Point3(0.25f, 0.25f, 0)));
    EXPECT_FALSE(t.containsPoint(Point3(0.75f, 0.75f, 0)));
    EXPECT_FALSE(t.containsPoint(Point3(-0.1f, 0.5f, 0)));
    // |N|^2 below 0.01: a sliver contains nothing.
    const EllipsoidTriangle sliver = triangle(Point3(0, 0, 0), Point3(1, 0, 0), Point3(0, 0.05f, 0));
    EXPECT_FALSE(sliver.containsPoint(Point3(0.1f, 0.01f, 0)));
}
