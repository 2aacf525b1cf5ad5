/*
 * Checks boxes, spheres, planes, rays and cones with small inputs whose results can be worked out
 * by hand. Many cases sit on or just beside a limit: touching shapes, empty or coinciding spheres,
 * points on one line. Exact results are compared with a tolerance of 0, rounded ones with a small
 * tolerance.
 */
#include "Framework/Bounds3.h"
#include "Framework/Cone.h"
#include "Framework/Plane.h"
#include "Framework/Sphere.h"

#include "MathExpect.h"

#include <bit>

TEST(Bounds3, EmptyBoxBitPatternsAndGrowth)
{
    Bounds3 b;
    // Nonzero beforehand, so that the zeros checked below must come from setEmptyBounds.
    b.min.w = b.max.w = 3.0f;
    setEmptyBounds(b);
    // As floats these are about +1.7e38 for the minimum and -1.7e38 for the maximum. The box is
    // inside out, so the first point added replaces both corners.
    EXPECT_EQ(std::bit_cast<uint32_t>(b.min.y), 0x7EFFFFFFu);
    EXPECT_EQ(std::bit_cast<uint32_t>(b.max.z), 0xFEFFFFFFu);
    EXPECT_EQ(b.min.w, 0.0f);
    EXPECT_EQ(b.max.w, 0.0f);
    b.addPoint(Point3(1, -2, 3));
    EXPECT_TRUE(near3(b.min, Point3(1, -2, 3), 0.0f));
    EXPECT_TRUE(near3(b.max, Point3(1, -2, 3), 0.0f));
    b.addPoint(Point3(-1, 0, 5));
    EXPECT_TRUE(near3(b.min, Point3(-1, -2, 3), 0.0f));
    EXPECT_TRUE(near3(b.max, Point3(1, 0, 5), 0.0f));
}

TEST(Bounds3, CentreHalfSizeScaleClamp)
{
    Bounds3 b{Point3(0, 0, 0), Point3(2, 4, 6)};
    EXPECT_TRUE(near3(b.getCentre(), Point3(1, 2, 3), 0.0f));
    EXPECT_TRUE(near3(b.getHalfSize(), Point3(1, 2, 3), 0.0f));
    Point3 out;
    // Each axis is clamped alone: -1 rises to 0, 3 is within 0 to 4 and stays, 9 drops to 6.
    EXPECT_TRUE(near3(b.clampPoint(Point3(-1, 3, 9), out), Point3(0, 3, 6), 0.0f));
    // The centre (1, 2, 3) stays and the half-size doubles to (2, 4, 6), which gives the corners
    // (-1, -2, -3) and (3, 6, 9).
    b.scaleAboutCentre(2.0f);
    EXPECT_TRUE(near3(b.min, Point3(-1, -2, -3), 0.0f));
    EXPECT_TRUE(near3(b.max, Point3(3, 6, 9), 0.0f));
}

TEST(Bounds2, SetFromPointsGrowContain)
{
    Bounds2 b;
    b.setFromPoints(Point2(3, 1), Point2(-1, 2));
    EXPECT_EQ(b.minX, -1);
    EXPECT_EQ(b.maxX, 3);
    EXPECT_EQ(b.minY, 1);
    EXPECT_EQ(b.maxY, 2);
    // Equal values: the second point supplies the max (visible with signed zeros).
    b.setFromPoints(Point2(-0.0f, 0.0f), Point2(0.0f, -0.0f));
    // signbit is needed because -0.0 and 0.0 compare equal. In x the first point gives -0 as the
    // minimum and the second +0 as the maximum; in y the signs are the other way round.
    EXPECT_TRUE(std::signbit(b.minX));
    EXPECT_FALSE(std::signbit(b.maxX));
    EXPECT_FALSE(std::signbit(b.minY));
    EXPECT_TRUE(std::signbit(b.maxY));

    b.setFromPoints(Point2(0, 0), Point2(1, 1));
    b.addPoint(Point2(2, -1));
    EXPECT_TRUE(b.containsPoint(Point2(2, -1)));   // border included
    EXPECT_TRUE(b.containsPoint(Point2(1, 0.5f)));
    EXPECT_FALSE(b.containsPoint(Point2(2.01f, 0)));
}

TEST(Bounds2, IntersectsCircleIsStrict)
{
    Bounds2 b;
    b.setFromPoints(Point2(0, 0), Point2(2, 2));
    EXPECT_TRUE(b.intersectsCircle(1, 1, 0.01f));    // centre inside
    EXPECT_TRUE(b.intersectsCircle(3, 1, 1.01f));
    EXPECT_FALSE(b.intersectsCircle(3, 1, 1.0f));    // touching only
    // The third argument is compared with a squared distance: the nearest corner (2, 2) is 1 away
    // on both axes, 1 + 1 = 2, so 1.99 misses and 2.01 hits.
    EXPECT_FALSE(b.intersectsCircle(3, 3, 1.99f));   // corner at distance sqrt 2
    EXPECT_TRUE(b.intersectsCircle(3, 3, 2.01f));
}

TEST(Sphere, AddPoint)
{
    // The fourth value of a Sphere is the squared radius, unlike BoundSphere::set, which takes the
    // radius itself.
    Sphere s{0, 0, 0, 1};
    s.addPoint(Point3(0.5f, 0, 0));
    EXPECT_EQ(s.radius2, 1.0f);
    // The old far side at x = -1 and the new point at x = 3 become the ends of a diameter: centre
    // 1, radius 2, squared 4.
    s.addPoint(Point3(3, 0, 0));
    EXPECT_TRUE(near3(s.getCentre(), Point3(1, 0, 0), 1e-6f));
    EXPECT_FLOAT_EQ(s.radius2, 4.0f);

    Sphere empty;
    empty.addPoint(Point3(1, 2, 3));   // takes the point with radius 0, never NaN
    EXPECT_TRUE(near3(empty.getCentre(), Point3(1, 2, 3), 0.0f));
    EXPECT_EQ(empty.radius2, 0.0f);
    empty.addPoint(Point3(1, 2, 5));
    EXPECT_TRUE(near3(empty.getCentre(), Point3(1, 2, 4), 1e-6f));
    EXPECT_FLOAT_EQ(empty.radius2, 1.0f);
}

TEST(Sphere, Merge)
{
    // The fourth numbers are squared radii, and a negative one marks an empty sphere. In the last
    // row the spheres reach from x = -1 to 5, so the result has centre 2 and radius 3, stored as
    // 9.
    struct Case { Sphere a, b, want; };
    const Case cases[] = {
        {{1, 2, 3, 4}, {9, 9, 9, -1}, {1, 2, 3, 4}},       // empty other: unchanged
        {{0, 0, 0, -1}, {9, 8, 7, 4}, {9, 8, 7, 4}},       // empty this: copies
        {{1, 1, 1, 4}, {1, 1, 1, 9}, {1, 1, 1, 9}},        // same centre: the larger
        {{1, 1, 1, 9}, {1, 1, 1, 4}, {1, 1, 1, 9}},
        {{0, 0, 0, 100}, {2, 0, 0, 1}, {0, 0, 0, 100}},    // other inside
        {{2, 0, 0, 1}, {0, 0, 0, 100}, {0, 0, 0, 100}},    // this inside the other
        {{0, 0, 0, 1}, {4, 0, 0, 1}, {2, 0, 0, 9}},        // both grow into one
    };
    for (const Case& c : cases) {
        Sphere s = c.a;
        s.merge(c.b);
        EXPECT_TRUE(near3(s.getCentre(), c.want.getCentre(), 1e-6f));
        EXPECT_FLOAT_EQ(s.radius2, c.want.radius2);
    }
}

TEST(BoundSphere, SetKeepsTheSign)
{
    BoundSphere b;
    b.set(1, 2, 3, -1);
    // Squaring alone would turn -1 into 1 and make an empty sphere look like a unit sphere.
    EXPECT_EQ(b.radius2, -1.0f);
    EXPECT_TRUE(b.isEmpty());
    b.set(1, 2, 3, 2);
    EXPECT_EQ(b.radius2, 4.0f);
}

TEST(BoundSphere, AddPointHasSlack)
{
    BoundSphere b;
    b.set(0, 0, 0, 1);
    b.addPoint(Point3(1.0004f, 0, 0));   // 1.0004^2 is within 1 + 0.001
    EXPECT_EQ(b.radius, 1.0f);
    // 1.0004 squared is about 1.0008 and 1.0006 squared about 1.0012, so the limit of 1.001 lies
    // between the two points.
    b.addPoint(Point3(0, 1.0006f, 0));   // 1.0006^2 is not
    EXPECT_GT(b.radius, 1.0f);

    b.set(0, 0, 0, 1);
    b.addPoint(Point3(3, 0, 0));
    EXPECT_FLOAT_EQ(b.radius, 2.0f);
    EXPECT_FLOAT_EQ(b.radius2, 4.0f);
    EXPECT_TRUE(near3(b.getCentre(), Point3(1, 0, 0), 1e-6f));

    BoundSphere empty;
    empty.addPoint(Point3(5, 5, 5));
    EXPECT_EQ(empty.radius, 0.0f);
    EXPECT_EQ(empty.radius2, 0.0f);
    EXPECT_TRUE(near3(empty.getCentre(), Point3(5, 5, 5), 0.0f));
}

TEST(BoundSphere, Merges)
{
    BoundSphere a;
    a.set(0, 0, 0, 1);
    BoundSphere b;
    b.set(4, 0, 0, 1);
    // Together they span x = -1 to 5. Both radius and radius2 are checked because the two fields
    // have to stay in step.
    a.merge(b);
    EXPECT_TRUE(near3(a.getCentre(), Point3(2, 0, 0), 1e-6f));
    EXPECT_FLOAT_EQ(a.radius, 3.0f);
    EXPECT_FLOAT_EQ(a.radius2, 9.0f);

    BoundSphere big;
    big.set(0, 0, 0, 10);
    big.merge(b);   // inside: unchanged
    EXPECT_FLOAT_EQ(big.radius, 10.0f);
    b.merge(big);   // this inside the other: takes it
    EXPECT_FLOAT_EQ(b.radius, 10.0f);
    EXPECT_TRUE(near3(b.getCentre(), Point3(), 0.0f));

    BoundSphere same;
    same.set(0, 0, 0, 3);
    // With a common centre the distance is 0 and gives no direction to grow in; the larger radius
    // is taken.
    same.merge(big);
    EXPECT_FLOAT_EQ(same.radius, 10.0f);
    EXPECT_FLOAT_EQ(same.radius2, 100.0f);

    BoundSphere empty, other;
    other.set(1, 1, 1, 2);
    empty.merge(other);
    EXPECT_FLOAT_EQ(empty.radius, 2.0f);
    BoundSphere keep = other;
    BoundSphere nothing;
    keep.merge(nothing);
    EXPECT_FLOAT_EQ(keep.radius, 2.0f);

    BoundSphere fromSphere;
    fromSphere.mergeSphere(Sphere{3, 0, 0, 4});   // into an empty one
    EXPECT_FLOAT_EQ(fromSphere.radius, 2.0f);
    EXPECT_FLOAT_EQ(fromSphere.radius2, 4.0f);
    fromSphere.mergeSphere(Sphere{0, 0, 0, -1});  // an empty Sphere: unchanged, no NaN
    EXPECT_FLOAT_EQ(fromSphere.radius, 2.0f);
    // The sphere at 3 covers x = 1 to 5 and this one -5 to -1, so the union runs from -5 to 5
    // around the origin.
    fromSphere.mergeSphere(Sphere{-3, 0, 0, 4});
    EXPECT_FLOAT_EQ(fromSphere.radius, 5.0f);
    EXPECT_TRUE(near3(fromSphere.getCentre(), Point3(), 1e-6f));
}

TEST(Plane, SetFromPoints)
{
    Plane p;
    EXPECT_TRUE(p.setFromPoints(Point3(0, 0, 2), Point3(1, 0, 2), Point3(0, 1, 2)));
    EXPECT_TRUE(near3(p.n, Point3(0, 0, 1), 1e-6f));
    EXPECT_FLOAT_EQ(p.d, -2.0f);
    // The three points lie on one line and define no plane. The call returns false but still
    // leaves a usable result: a normal along +x, with -3 placing the plane through the first
    // point.
    EXPECT_FALSE(p.setFromPoints(Point3(3, 1, 1), Point3(4, 2, 2), Point3(5, 3, 3)));
    EXPECT_TRUE(near3(p.n, Point3(1, 0, 0), 0.0f));
    EXPECT_EQ(p.d, -3.0f);
}

TEST(Ray, SetFromPoints)
{
    Ray r;
    EXPECT_FLOAT_EQ(r.setFromPoints(Point3(1, 1, 1), Point3(1, 4, 5)), 5.0f);
    EXPECT_TRUE(near3(r.direction, Point3(0, 0.6f, 0.8f), 1e-6f));
    EXPECT_EQ(r.direction.w, 0.0f);
    // The points are 0.0005 apart, which is treated as no length: the result is 0 and the
    // direction falls back to +x, while the origin is still set.
    EXPECT_EQ(r.setFromPoints(Point3(1, 1, 1), Point3(1, 1, 1.0005f)), 0.0f);
    EXPECT_TRUE(near3(r.direction, Point3(1, 0, 0), 0.0f));
    EXPECT_TRUE(near3(r.origin, Point3(1, 1, 1), 0.0f));
}

TEST(Cone, IntersectsSphere)
{
    Cone cone;
    cone.set(Point3(), Point3(1, 0, 0), 10.0f, kPi / 6);   // half-angle 30 degrees
    EXPECT_NEAR(cone.sin2, 0.25f, 1e-6f);
    EXPECT_NEAR(cone.invSin, 2.0f, 1e-5f);
    EXPECT_NEAR(cone.cos2, 0.75f, 1e-6f);
    // At x = 5 the cone's radius is about 2.887, and a sphere of radius 0.5 touches the slanted
    // surface another 0.577 further out, so its centre is at about 3.464. The rows below go
    // slightly inside and outside this.
    const float edge = 5.0f * std::tan(kPi / 6) + 0.5f / std::cos(kPi / 6);   // tangent to the surface at x = 5
    struct Case { Point3 c; float r; bool want; };
    const Case cases[] = {
        {{5, 0, 0}, 0.1f, true},
        {{10.4f, 0, 0}, 0.5f, true},
        {{11, 0, 0}, 0.5f, false},          // beyond the length
        {{5, 5, 0}, 0.5f, false},           // outside the opening
        {{5, edge - 0.01f, 0}, 0.5f, true},
        {{5, 0, edge + 0.05f}, 0.5f, false},
        {{-0.3f, 0, 0}, 0.5f, true},        // holds the apex
        {{-2, 0, 0}, 0.5f, false},          // behind
    };
    // The centre is printed on failure to tell which row went wrong.
    for (const Case& c : cases)
        EXPECT_EQ(cone.intersectsSphere(c.c, c.r), c.want) << c.c.x << " " << c.c.y << " " << c.c.z;
}
