/*
 * Checks the ray, segment, triangle, sphere and box tests in two ways: hand-placed shapes whose
 * answers can be worked out on paper, and random shapes compared with a sampled search or with a
 * second method. The tests share no state, and those with random input use a generator of their
 * own. Much of what they pin down is convention: whether a radius is passed plain or squared,
 * whether a parameter is a distance or a fraction of the move, and whether mere touching counts as
 * a hit. The file ends with a table for the bit scans.
 */
#include "Framework/BitScan.h"
#include "Framework/Intersect.h"

#include "MathExpect.h"

#include <cfloat>
#include <cmath>
#include <random>

TEST(RaySphere, Roots)
{
    float t1 = -9, t2 = -9;
    // The sphere's centre comes first, then the ray's origin. From x = -2 the unit sphere is
    // entered at 1 and left at 3.
    EXPECT_EQ(raySphereRoots(Point3(), Point3(-2, 0, 0), 1.0f, Point3(1, 0, 0), &t1, &t2), 2);
    EXPECT_FLOAT_EQ(t1, 1.0f);
    EXPECT_FLOAT_EQ(t2, 3.0f);
    // At height 1 the ray only touches the unit sphere, and the two roots fall together into one
    // at t = 2.
    EXPECT_EQ(raySphereRoots(Point3(), Point3(-2, 1, 0), 1.0f, Point3(1, 0, 0), &t1, &t2), 1);
    EXPECT_FLOAT_EQ(t1, 2.0f);
    EXPECT_EQ(raySphereRoots(Point3(), Point3(-2, 1.5f, 0), 1.0f, Point3(1, 0, 0), &t1, nullptr), 0);
    // The third argument is the squared radius: 4 means a radius of 2, so from the centre the far
    // root is 2. Either root pointer may be null.
    EXPECT_EQ(raySphereRoots(Point3(5, 5, 5), Point3(5, 5, 5), 4.0f, Point3(0, 1, 0), nullptr, &t2), 2);
    EXPECT_FLOAT_EQ(t2, 2.0f);
}

TEST(RaySphere, IntersectsAndDistance)
{
    const Point3 c(10, 0, 0);
    float t = -1;
    for (const Point3& dir : {Point3(1, 0, 0), Point3(-1, 0, 0), Point3(0, 0, 1)}) {
        EXPECT_TRUE(rayIntersectsSphere(Point3(10.5f, 0, 0), dir, c, 1.0f));   // inside: any direction
        EXPECT_TRUE(rayIntersectsSphereAt(Point3(10.5f, 0, 0), dir, c, 1.0f, t));
        // From inside, the distance is 0 and not the negative root behind the origin.
        EXPECT_EQ(t, 0.0f);
    }
    EXPECT_FALSE(rayIntersectsSphere(Point3(13, 0, 0), Point3(1, 0, 0), c, 1.0f));   // wholly behind
    EXPECT_FALSE(rayIntersectsSphere(Point3(0, 1.5f, 0), Point3(1, 0, 0), c, 1.0f)); // passes outside
    EXPECT_TRUE(rayIntersectsSphereAt(Point3(0, 0, 0), Point3(1, 0, 0), c, 1.0f, t));
    // The near side of the sphere is at x = 9. Unlike raySphereRoots, these functions take the
    // plain radius.
    EXPECT_FLOAT_EQ(t, 9.0f);
    // Sweeping a sphere is the same as casting a ray at a sphere with the radii added: 0.5 + 1 =
    // 1.5, just touched by a path 1.5 to the side. At 1.6 the path misses.
    EXPECT_TRUE(sphereSweepHitsSphereAt(Point3(0, 1.5f, 0), Point3(1, 0, 0), 0.5f, c, 1.0f, t));
    EXPECT_NEAR(t, 10.0f, 1e-5f);
    EXPECT_FALSE(sphereSweepHitsSphere(Point3(0, 1.6f, 0), Point3(1, 0, 0), 0.5f, c, 1.0f));
}

TEST(Spheres, ApartWithoutSquareRoots)
{
    // All three inputs are squares. Squared radii 1 and 4 mean radii 1 and 2, which touch at
    // distance 3, so the limit for the squared distance is 9. Exact touching, such as 1, 1 and 4,
    // does not count as apart.
    struct Case { float r1s, r2s, d2; bool apart; };
    for (const Case& c : {Case{1, 1, 4.0001f, true}, Case{1, 1, 4, false}, Case{0, 0, 0, false},
                          Case{1, 4, 9.01f, true}, Case{1, 4, 8.99f, false}, Case{4, 1, 1, false}})
        EXPECT_EQ(areSpheresApart(c.r1s, c.r2s, c.d2), c.apart) << c.r1s << " " << c.r2s << " " << c.d2;
}

TEST(Box, IntersectsSphere)
{
    const Bounds3 box{Point3(0, 0, 0), Point3(1, 1, 1)};
    EXPECT_TRUE(boxIntersectsSphere(box, Point3(0.5f, 0.5f, 0.5f), 0.01f));
    // The last argument is the squared radius. The nearest corner (1, 1, 1) is 1 away on each
    // axis, so 3 just touches, which counts, and 2.99 does not.
    EXPECT_TRUE(boxIntersectsSphere(box, Point3(2, 2, 2), 3.0f));    // corner at squared distance 3
    EXPECT_FALSE(boxIntersectsSphere(box, Point3(2, 2, 2), 2.99f));
    EXPECT_TRUE(boxIntersectsSphere(box, Point3(0.5f, -1, 0.5f), 1.0f));
}

TEST(Box, RayHitsBox)
{
    const Point3 half(1, 1, 1);
    // The result is the distance in units of the direction's length, or -1 for a miss. An origin
    // inside the box gives 0 and the normal of the nearest face: from x = 0.9 that is the +x face,
    // 0.1 away.
    struct Case { Point3 origin, dir; float want; Point3 normal; };
    // In the diagonal case the y face is reached after 1.5 units in y, where x is still -1.5 and
    // outside the box. The x face is reached after 2 units in x, where y is -0.5 and inside, so
    // the distance is 2 / 0.7071 = 2.828.
    const Case cases[] = {
        {{0.9f, 0, 0}, {0, 1, 0}, 0, {1, 0, 0}},
        {{0, -0.95f, 0.2f}, {1, 0, 0}, 0, {0, -1, 0}},
        {{0, 0, 0}, {1, 0, 0}, 0, {0, 0, 1}},          // equal margins: z
        {{-5, 0, 0}, {1, 0, 0}, 4, {-1, 0, 0}},
        {{-5, 0, 0}, {0, 1, 0}, -1, {}},
        {{0, 5, 0}, {0, -1, 0}, 4, {0, 1, 0}},
        {{-5, 0, 0}, {2, 0, 0}, 2, {-1, 0, 0}},         // in units of the direction's length
        {{-3, -2.5f, 0}, {0.70710677f, 0.70710677f, 0}, 2.828427f, {-1, 0, 0}},   // the y face is missed
        {{-3, 0, 0.5f}, {0.6f, 0, 0.8f}, -1, {}},       // leaves through z before reaching x
        {{-5, 0, 0}, {1, 0.00005f, 0}, 4, {-1, 0, 0}},
        {{0, -5, 0}, {1, 0.00005f, 0}, -1, {}},         // flatter than 0.0001 along y: skipped
    };
    for (const Case& c : cases) {
        // Filled with a value that is no face normal, so a hit that fails to write its normal is
        // noticed.
        Point3 n(9, 9, 9);
        EXPECT_NEAR(rayHitsBox(half, c.origin, c.dir, &n), c.want, 1e-5f) << c.origin.x << " " << c.origin.y;
        // The normal has a meaning only after a hit, so it is not compared for the -1 cases.
        if (c.want >= 0) {
            EXPECT_TRUE(near3(n, c.normal, 0.0f));
        }
        EXPECT_NEAR(rayHitsBox(half, c.origin, c.dir, nullptr), c.want, 1e-5f);
    }
    Point3 n;
    // This variant takes the box centre as well: the near face is at x = 10 - 1 = 9, which is 4
    // from the origin at 5.
    EXPECT_FLOAT_EQ(rayHitsAlignedBox(Point3(10, 0, 0), half, Point3(5, 0, 0), Point3(1, 0, 0), &n), 4.0f);
    EXPECT_TRUE(near3(n, Point3(-1, 0, 0), 0.0f));
}

TEST(Lines, RayPlaneIntersect)
{
    float t = -1;
    EXPECT_TRUE(rayPlaneIntersect(Point3(0, 0, 5), Point3(0, 0, 1), Point3(1, 1, 1), Point3(0, 0, 2), t));
    // The plane lies at z = 5 and the ray starts at z = 1 with a z step of 2, so t counts
    // direction lengths: 4 / 2 = 2.
    EXPECT_FLOAT_EQ(t, 2.0f);
    t = 7;
    EXPECT_FALSE(rayPlaneIntersect(Point3(0, 0, 5), Point3(0, 0, 1), Point3(), Point3(1, 0, 0), t));
    // A parallel ray reports false and leaves the caller's value as it was.
    EXPECT_EQ(t, 7.0f);
}

TEST(Segments, DistanceToOriginAndClosestPoint)
{
    float t;
    // Returns the squared distance and the position along the segment as a fraction. When the
    // nearest point of the line lies outside the segment, the fraction is clamped: from (1, 1) to
    // (3, 1) it is 0, and the squared distance is 1 + 1 = 2.
    EXPECT_FLOAT_EQ(segmentDistance2ToOrigin(Point3(-1, 1, 0), Point3(1, 1, 0), t), 1.0f);
    EXPECT_FLOAT_EQ(t, 0.5f);
    EXPECT_FLOAT_EQ(segmentDistance2ToOrigin(Point3(1, 1, 0), Point3(3, 1, 0), t), 2.0f);
    EXPECT_EQ(t, 0.0f);
    EXPECT_FLOAT_EQ(segmentDistance2ToOrigin(Point3(-3, 1, 0), Point3(-1, 1, 0), t), 2.0f);
    EXPECT_EQ(t, 1.0f);
    EXPECT_FLOAT_EQ(segmentDistance2ToOrigin(Point3(0, 2, 0), Point3(0.01f, 2, 0), t), 4.0f);   // too short
    EXPECT_EQ(t, 0.0f);

    Point3 out;
    // The fourth component is set to a nonzero value to show that the function overwrites it with
    // 0.
    out.w = 5;
    // The return value is the clamped fraction, not a distance. For the point (1, 3, 0) further
    // down it is 1 / 4 of the way along.
    EXPECT_EQ(closestPointOnSegment(Point3(0, 0, 0), Point3(4, 0, 0), Point3(-1, 1, 0), out), 0.0f);
    EXPECT_TRUE(near3(out, Point3(0, 0, 0), 0.0f));
    EXPECT_EQ(out.w, 0.0f);
    EXPECT_EQ(closestPointOnSegment(Point3(0, 0, 0), Point3(4, 0, 0), Point3(5, 1, 0), out), 1.0f);
    EXPECT_TRUE(near3(out, Point3(4, 0, 0), 0.0f));
    EXPECT_FLOAT_EQ(closestPointOnSegment(Point3(0, 0, 0), Point3(4, 0, 0), Point3(1, 3, 0), out), 0.25f);
    EXPECT_TRUE(near3(out, Point3(1, 0, 0), 0.0f));
}

TEST(Lines, ClosestParamsAndPoints)
{
    float s, t;
    Point3 c1, c2;
    ASSERT_TRUE(closestPointsOfLines(Point3(0, 0, 0), Point3(2, 0, 0), Point3(3, -5, 1), Point3(0, 1, 0), s, t,
                                     &c1, &c2));
    // The parameters count direction lengths, so a direction of length 2 reaches x = 3 at 1.5. The
    // second line climbs from y = -5 to 0 in 5 steps, leaving a gap of 1 along z.
    EXPECT_FLOAT_EQ(s, 1.5f);
    EXPECT_FLOAT_EQ(t, 5.0f);
    EXPECT_TRUE(near3(c1, Point3(3, 0, 0), 1e-5f));
    EXPECT_TRUE(near3(c2, Point3(3, 0, 1), 1e-5f));
    EXPECT_TRUE(closestPointsOfLines(Point3(), Point3(1, 0, 0), Point3(0, 0, 1), Point3(0, 1, 0), s, t, nullptr,
                                     nullptr));
    // Opposite directions are parallel too: no single closest pair exists, and the result is
    // false.
    EXPECT_FALSE(closestParamsOfLines(Point3(), Point3(1, 0, 0), Point3(0, 1, 0), Point3(-2, 0, 0), s, t));
}

TEST(Segments, ClosestPointsOfSegments)
{
    float s, t;
    Point3 c1, c2;
    EXPECT_FLOAT_EQ(closestPointsOfSegments(Point3(-1, 0, 0), Point3(1, 0, 0), Point3(0, -1, 0), Point3(0, 1, 0),
                                            s, t, c1, c2), 0.0f);
    EXPECT_TRUE(near3(c1, Point3(), 1e-6f));
    EXPECT_TRUE(near3(c2, Point3(), 1e-6f));
    EXPECT_FLOAT_EQ(s, 0.5f);
    // The segments overlap for x from 1 to 2, so many pairs are equally close. Only the squared
    // distance, 3 * 3 = 9, has one right answer; the parameters are left unchecked.
    EXPECT_FLOAT_EQ(closestPointsOfSegments(Point3(0, 0, 0), Point3(2, 0, 0), Point3(1, 3, 0), Point3(5, 3, 0),
                                            s, t, c1, c2), 9.0f);   // parallel
    // Zero-length segments are valid input. With both collapsed, the parameters are 0 and the
    // squared distance is 9 + 16 = 25.
    EXPECT_FLOAT_EQ(closestPointsOfSegments(Point3(1, 1, 1), Point3(1, 1, 1), Point3(4, 5, 1), Point3(4, 5, 1),
                                            s, t, c1, c2), 25.0f);  // two points
    EXPECT_EQ(s, 0.0f);
    EXPECT_EQ(t, 0.0f);
    EXPECT_FLOAT_EQ(closestPointsOfSegments(Point3(0, 2, 0), Point3(0, 2, 0), Point3(-1, 0, 0), Point3(3, 0, 0),
                                            s, t, c1, c2), 4.0f);   // a point and a segment
    // The point projects to x = 0 on a segment from -1 to 3, a quarter of the way along.
    EXPECT_FLOAT_EQ(t, 0.25f);

    MathRandom rnd;
    for (int i = 0; i < 300; ++i) {
        const Point3 p1 = rnd.point(3), q1 = rnd.point(3), p2 = rnd.point(3), q2 = rnd.point(3);
        const float got = closestPointsOfSegments(p1, q1, p2, q2, s, t, c1, c2);
        EXPECT_GE(s, 0.0f);
        EXPECT_LE(s, 1.0f);
        EXPECT_GE(t, 0.0f);
        EXPECT_LE(t, 1.0f);
        float best = FLT_MAX;
        // A grid of 61 by 61 point pairs gives an upper bound for the true squared distance, since
        // each pair lies on the two segments.
        for (int a = 0; a <= 60; ++a)
            for (int b = 0; b <= 60; ++b)
                best = std::fmin(best, (p1 + (q1 - p1) * (a / 60.0f)).distFrom2(p2 + (q2 - p2) * (b / 60.0f)));
        // The result may exceed the best sample by rounding only. It may lie somewhat below it,
        // because the true closest pair can fall between samples; that allowance grows with the
        // distance, as a small shift changes a squared distance more when the points are far
        // apart.
        EXPECT_LE(got, best + 1e-4f);
        EXPECT_GE(got, best - 0.05f * std::sqrt(best) - 1e-3f);
    }
}

TEST(Triangles, ClosestPointOnTriangleRegions)
{
    const Point3 a(0, 0, 0), b(4, 0, 0), c(0, 4, 0);
    struct Case { Point3 p, want; };
    // One point for each region around the triangle: three vertices, three edges and the face. A
    // height above the plane drops out of the answer, as in (1, 1, 5), which goes to (1, 1, 0).
    const Case cases[] = {
        {{-1, -1, 3}, {0, 0, 0}},   // vertex a
        {{6, -1, 0}, {4, 0, 0}},    // vertex b
        {{-1, 6, 0}, {0, 4, 0}},    // vertex c
        {{2, -3, 1}, {2, 0, 0}},    // edge ab
        {{-2, 1, 0}, {0, 1, 0}},    // edge ac
        {{3, 3, 0}, {2, 2, 0}},     // edge bc
        {{1, 1, 5}, {1, 1, 0}},     // face
    };
    for (const Case& k : cases) {
        Point3 out;
        closestPointOnTriangle(k.p, a, b, c, out);
        EXPECT_TRUE(near3(out, k.want, 1e-6f)) << k.p.x << " " << k.p.y << " " << k.p.z;
    }
    // The radius is plain here. The nearest point to (3, 3) is (2, 2), at a distance of sqrt 2 =
    // 1.4142, between the two radii tried.
    EXPECT_TRUE(triangleWithinRadius(a, b, c, Point3(3, 3, 0), 1.42f));
    EXPECT_FALSE(triangleWithinRadius(a, b, c, Point3(3, 3, 0), 1.41f));
}

TEST(Triangles, ClosestPointMatchesASampledSearch)
{
    MathRandom rnd;
    for (int i = 0; i < 200; ++i) {
        const Point3 a = rnd.point(3), b = rnd.point(3), c = rnd.point(3), p = rnd.point(5);
        Point3 out;
        closestPointOnTriangle(p, a, b, c, out);
        float best = FLT_MAX;
        // Both weights stay nonnegative and their sum stays at most 1, so each sample lies inside
        // the triangle and no sample can be nearer than the true closest point.
        for (int u = 0; u <= 80; ++u)
            for (int v = 0; u + v <= 80; ++v)
                best = std::fmin(best, p.distFrom(a + (b - a) * (u / 80.0f) + (c - a) * (v / 80.0f)));
        EXPECT_LE(p.distFrom(out), best + 1e-4f);
        // The slack covers the spacing of the samples: the true closest point may lie between
        // them.
        EXPECT_GE(p.distFrom(out), best - 0.15f);
    }
}

TEST(Triangles, PointInTriangle)
{
    const Point3 a(0, 0, 0), b(4, 0, 0), c(0, 4, 0);
    EXPECT_TRUE(pointInTriangle(Point3(1, 1, 0), a, b, c));
    EXPECT_TRUE(pointInTriangle(Point3(2, 0, 0), a, b, c));   // border
    EXPECT_TRUE(pointInTriangle(Point3(1, 1, 0), a, c, b));   // either winding
    EXPECT_FALSE(pointInTriangle(Point3(3, 3, 0), a, b, c));
    EXPECT_FALSE(pointInTriangle(Point3(-0.1f, 1, 0), a, b, c));
}

TEST(Triangles, RayHitsTriangleFromEitherSideWithTheBorder)
{
    const Point3 a(0, 0, 0), b(4, 0, 0), c(0, 4, 0);
    struct Case {
        const char* what;
        Point3 origin, dir;
        bool hit;
        float t;
    };
    const Case cases[] = {
        {"from above", {1, 1, 5}, {0, 0, -1}, true, 5},
        {"from below (either side)", {1, 1, -2}, {0, 0, 1}, true, 2},
        {"slanted", {0, 0, 3}, {0.6f, 0, -0.8f}, true, 3.75f},
        {"on an edge", {2, 0, 1}, {0, 0, -1}, true, 1},
        {"on a corner", {0, 4, 1}, {0, 0, -1}, true, 1},
        {"beside", {3, 3, 1}, {0, 0, -1}, false, 0},
        {"behind the origin", {1, 1, 5}, {0, 0, 1}, false, 0},
        {"origin in the plane", {1, 1, 0}, {0, 0, 1}, true, 0},
        {"parallel", {1, 1, 1}, {1, 0, 0}, false, 0},
    };
    for (const Case& c0 : cases) {
        // Each case runs with b and c swapped as well, which turns the triangle's normal around;
        // hit and distance must not change.
        for (int winding = 0; winding < 2; ++winding) {
            float t = -1;
            // In the slanted case the ray drops 0.8 per unit from a height of 3, so t = 3 / 0.8 =
            // 3.75, where x is 2.25 and inside the triangle.
            const bool hit = winding ? rayHitsTriangle(c0.origin, c0.dir, a, c, b, t)
                                     : rayHitsTriangle(c0.origin, c0.dir, a, b, c, t);
            EXPECT_EQ(hit, c0.hit) << c0.what << ", winding " << winding;
            // The distance is compared only when both sides report a hit; after a miss it carries
            // no answer.
            if (hit && c0.hit) {
                EXPECT_NEAR(t, c0.t, 1e-5f) << c0.what << ", winding " << winding;
            }
        }
    }
}

// The one-pass test agrees with the plane hit followed by the point-in-triangle test away
// from the borders, where rounding may fall either way.
TEST(Triangles, RayHitsTriangleAgreesWithThePlaneAndPointInTriangleTests)
{
    std::mt19937 engine(5);
    auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(engine); };
    int hits = 0, compared = 0;
    for (int i = 0; i < 4000; ++i) {
        const Point3 a(uniform(-2, 2), uniform(-2, 2), uniform(1, 5)), b(uniform(-2, 2), uniform(-2, 2), uniform(1, 5)),
            c(uniform(-2, 2), uniform(-2, 2), uniform(1, 5));
        const Point3 origin(uniform(-1, 1), uniform(-1, 1), uniform(-1, 7));
        Point3 dir(uniform(-0.5f, 0.5f), uniform(-0.5f, 0.5f), uniform(-1, 1));
        // With a unit direction the plane parameter and the triangle's t are both distances and
        // can be compared directly.
        dir.normalize();
        const Point3 n = cross(b - a, c - a);
        float s = 0;
        // The plane test treats the ray as a line, so points behind the origin are ruled out here
        // by the sign.
        bool expected = rayPlaneIntersect(a, n, origin, dir, s) && s >= 0.0f;
        if (expected) {
            // Weights of the plane point: skip those within a margin of the border.
            const Point3 hitPoint = origin + dir * s;
            // This is the squared length of the unnormalised normal. Dividing by it turns the
            // products below into weights that are 1 at their own vertex, 0 on the opposite edge
            // and sum to 1.
            const float area = dotVectors(n, n);
            const float wa = dotVectors(cross(b - hitPoint, c - hitPoint), n) / area;
            const float wb = dotVectors(cross(c - hitPoint, a - hitPoint), n) / area;
            const float wc = 1.0f - wa - wb;
            // A weight near 0 means the point is close to an edge, and a tiny s means the origin
            // is almost in the plane. In both, rounding could make the two methods differ, so the
            // case is left out of the count.
            if (std::fabs(wa) < 1e-3f || std::fabs(wb) < 1e-3f || std::fabs(wc) < 1e-3f || s < 1e-3f)
                continue;
            expected = pointInTriangle(hitPoint, a, b, c);
        }
        ++compared;
        float t = -1;
        ASSERT_EQ(rayHitsTriangle(origin, dir, a, b, c, t), expected) << "case " << i;
        if (expected) {
            ++hits;
            // The tolerance grows with the distance, as the rounding error does.
            EXPECT_NEAR(t, s, 1e-3f * (1.0f + s)) << "case " << i;
        }
    }
    // Guards against a run in which the filter above drops most cases, or in which hardly any ray
    // hits.
    EXPECT_GT(compared, 3000);
    EXPECT_GT(hits, 150);
}

TEST(SweepSphere, Plane)
{
    Plane ground;
    ground.n = Point3(0, 0, 1);
    ground.d = 0;
    Point3 point;
    float t;
    // The third argument is the whole move, and t is the fraction of it done at contact. A centre
    // 0.5 above the plane with radius 1 already touches: the fraction is 0 and the point is the
    // centre dropped onto the plane.
    EXPECT_TRUE(sweepSpherePlane(Point3(1, 2, 0.5f), 1.0f, Point3(0, 0, -5), ground, point, t));   // touching
    EXPECT_EQ(t, 0.0f);
    EXPECT_TRUE(near3(point, Point3(1, 2, 0), 1e-6f));
    EXPECT_TRUE(sweepSpherePlane(Point3(1, 2, 5), 1.0f, Point3(0, 0, -8), ground, point, t));
    // The centre has to come down from 5 to 1, one radius above the plane: 4 of the 8 units moved.
    // A move of only 2 stops short and gives false.
    EXPECT_FLOAT_EQ(t, 0.5f);
    EXPECT_TRUE(near3(point, Point3(1, 2, 0), 1e-6f));
    EXPECT_TRUE(sweepSpherePlane(Point3(0, 0, -5), 1.0f, Point3(0, 0, 8), ground, point, t));   // from below
    EXPECT_FLOAT_EQ(t, 0.5f);
    EXPECT_TRUE(near3(point, Point3(0, 0, 0), 1e-6f));
    EXPECT_FALSE(sweepSpherePlane(Point3(0, 0, 5), 1.0f, Point3(0, 0, 8), ground, point, t));    // away
    EXPECT_FALSE(sweepSpherePlane(Point3(0, 0, 5), 1.0f, Point3(3, 0, 0), ground, point, t));    // parallel
    EXPECT_FALSE(sweepSpherePlane(Point3(0, 0, 5), 1.0f, Point3(0, 0, -2), ground, point, t));   // short
}

TEST(SweepSphere, Point)
{
    // The direction is a unit vector and the number after it is 1 / length of the sweep, so 0.1
    // means a sweep of 10.
    const Point3 dir(1, 0, 0), fallback(0, 0, 1);
    Point3 contact;
    float f;
    EXPECT_TRUE(sweepSpherePoint(Point3(0, 0, 0), 1.0f, dir, 0.1f, Point3(5, 0.6f, 0), fallback, contact, f));
    // The point is 0.6 to the side, so the centre stops sqrt(1 - 0.36) = 0.8 before it, at x =
    // 4.2. As a fraction of 10 that is 0.42. The contact output is the sphere's centre at that
    // moment, not the touched point.
    EXPECT_NEAR(f, 0.42f, 1e-6f);
    EXPECT_TRUE(near3(contact, Point3(4.2f, 0, 0), 1e-5f));
    EXPECT_TRUE(sweepSpherePoint(Point3(0, 0, 0), 1.0f, dir, 0.1f, Point3(0, 0.5f, 0), fallback, contact, f));
    EXPECT_EQ(f, 0.0f);   // already holding the point
    // On initial overlap the centre is pushed straight away from the point until it is one radius
    // off: from 0.5 below it to 1 below it.
    EXPECT_TRUE(near3(contact, Point3(0, -0.5f, 0), 1e-6f));
    EXPECT_TRUE(sweepSpherePoint(Point3(2, 2, 2), 1.0f, dir, 0.1f, Point3(2, 2, 2), fallback, contact, f));
    EXPECT_TRUE(near3(contact, Point3(2, 2, 3), 1e-6f));   // coincident: along the fallback normal
    EXPECT_FALSE(sweepSpherePoint(Point3(0, 0, 0), 1.0f, dir, 0.1f, Point3(-5, 0, 0), fallback, contact, f));
    EXPECT_FALSE(sweepSpherePoint(Point3(0, 0, 0), 1.0f, dir, 0.1f, Point3(5, 1.5f, 0), fallback, contact, f));
    // A sweep of 1 / 0.5 = 2 is too short for the 4 units needed to touch.
    EXPECT_FALSE(sweepSpherePoint(Point3(0, 0, 0), 1.0f, dir, 0.5f, Point3(5, 0, 0), fallback, contact, f));
}

// Covers contact with the inside of a segment only; its ends are left to the point sweep. That is
// why the last sphere, centred at x = 1.2, gets no contact although the end at x = 1 is within its
// radius.
TEST(SweepSphere, Edge)
{
    const Point3 a(-1, 0, 0), b(1, 0, 0), fallback(0, 0, 1);
    Point3 contact;
    float f;
    EXPECT_TRUE(sweepSphereEdge(Point3(0, -3, 0), 0.5f, Point3(0, 5, 0), Point3(0, 1, 0), a, b, fallback, contact, f));
    // The centre travels from y = -3 to -0.5, one radius from the edge: 2.5 of the 5 units. The
    // move of 2 near the end of this group falls short of that.
    EXPECT_FLOAT_EQ(f, 0.5f);
    EXPECT_TRUE(near3(contact, Point3(0, -0.5f, 0), 1e-5f));
    // Passing beyond an end, or moving away.
    EXPECT_FALSE(sweepSphereEdge(Point3(3, -3, 0), 0.5f, Point3(0, 5, 0), Point3(0, 1, 0), a, b, fallback, contact, f));
    EXPECT_FALSE(sweepSphereEdge(Point3(0, -3, 0), 0.5f, Point3(0, -5, 0), Point3(0, -1, 0), a, b, fallback, contact, f));
    EXPECT_FALSE(sweepSphereEdge(Point3(0, -3, 0), 0.5f, Point3(0, 2, 0), Point3(0, 1, 0), a, b, fallback, contact, f));
    // A centre on the edge: the fallback normal.
    EXPECT_TRUE(sweepSphereEdge(Point3(0.5f, 0, 0), 0.5f, Point3(0, 5, 0), Point3(0, 1, 0), a, b, fallback, contact, f));
    EXPECT_EQ(f, 0.0f);
    EXPECT_TRUE(near3(contact, Point3(0.5f, 0, 0.5f), 1e-6f));
    // Touching the line beside the segment: no contact.
    EXPECT_FALSE(sweepSphereEdge(Point3(1.2f, 0.1f, 0), 0.5f, Point3(1, 0, 0), Point3(1, 0, 0), a, b, fallback, contact, f));
}

TEST(SweepSphere, EdgeAlreadyTouchingUsesTheRadius)
{
    // A sphere of radius 2 whose centre is 1.5 from the edge already touches it:
    // fraction 0, the contact centre pushed out to the radius.
    const Point3 a(-1, 0, 0), b(1, 0, 0);
    Point3 contact;
    float f = -1;
    ASSERT_TRUE(sweepSphereEdge(Point3(0.25f, 1.5f, 0), 2.0f, Point3(0, -3, 0), Point3(0, -1, 0), a, b,
                                Point3(0, 0, 1), contact, f));
    EXPECT_EQ(f, 0.0f);
    EXPECT_TRUE(near3(contact, Point3(0.25f, 2.0f, 0), 1e-6f));
}

TEST(SweepSphere, DegenerateEdgeIsLeftToTheVertices)
{
    Point3 contact;
    float f;
    // Both ends are the same point, so there is no line to measure a perpendicular distance from.
    EXPECT_FALSE(sweepSphereEdge(Point3(0, -3, 0), 0.5f, Point3(0, 5, 0), Point3(0, 1, 0), Point3(1, 0, 0),
                                 Point3(1, 0, 0), Point3(0, 0, 1), contact, f));
}

TEST(SweepSphere, TriangleFaceVertexAndEdge)
{
    const Point3 a(0, 0, 0), b(10, 0, 0), c(0, 10, 0);
    const Point3 down(0, 0, -1);
    // The sweep length 10 and its reciprocal 0.1 are passed together and have to match. Unlike the
    // point and edge sweeps, the result is a distance and not a fraction.
    float dist;
    Point3 centre, normal;

    ASSERT_TRUE(sweepSphereTriangle(Point3(2, 2, 5), down, 1.0f, 10.0f, 0.1f, a, b, c, dist, centre, &normal, 0.0f));
    // The sphere stops with its centre one radius above the face: 5 - 1 = 4.
    EXPECT_FLOAT_EQ(dist, 4.0f);
    EXPECT_TRUE(near3(centre, Point3(2, 2, 1), 1e-5f));
    EXPECT_TRUE(near3(normal, Point3(0, 0, 1), 1e-6f));

    ASSERT_TRUE(sweepSphereTriangle(Point3(2, 2, -5), Point3(0, 0, 1), 1.0f, 10.0f, 0.1f, a, b, c, dist, centre,
                                    &normal, 0.0f));
    EXPECT_TRUE(near3(normal, Point3(0, 0, -1), 1e-6f));   // faces the sphere
    EXPECT_TRUE(near3(centre, Point3(2, 2, -1), 1e-5f));

    // Aimed past the corner at a: the vertex contact.
    ASSERT_TRUE(sweepSphereTriangle(Point3(-0.5f, -0.5f, 5), down, 1.0f, 10.0f, 0.1f, a, b, c, dist, centre,
                                    &normal, 0.0f));
    // The corner is sqrt 0.5 away sideways, so the centre stops at a height of sqrt(1 - 0.5) above
    // it, after about 4.29.
    EXPECT_NEAR(dist, 5.0f - std::sqrt(0.5f), 1e-5f);
    EXPECT_TRUE(near3(normal, centre - a, 0.0f));
    EXPECT_TRUE(near3(centre, Point3(-0.5f, -0.5f, std::sqrt(0.5f)), 1e-5f));

    // Beside the edge a-b: the edge contact, its normal perpendicular to the edge.
    ASSERT_TRUE(sweepSphereTriangle(Point3(5, -0.5f, 5), down, 1.0f, 10.0f, 0.1f, a, b, c, dist, centre, &normal,
                                    0.0f));
    // The edge is 0.5 to the side, so the centre stops at a height of sqrt(1 - 0.25) = 0.866,
    // after about 4.134. The normal leans outwards and up, away from the edge.
    EXPECT_NEAR(dist, 5.0f - std::sqrt(0.75f), 1e-5f);
    EXPECT_NEAR(normal.x, 0.0f, 1e-4f);
    EXPECT_LT(normal.y, 0.0f);
    EXPECT_GT(normal.z, 0.0f);

    EXPECT_FALSE(sweepSphereTriangle(Point3(20, 20, 5), down, 1.0f, 10.0f, 0.1f, a, b, c, dist, centre, nullptr, 0.0f));
    EXPECT_FALSE(sweepSphereTriangle(Point3(2, 2, 5), down, 1.0f, 10.0f, 0.1f, a, b, Point3(20, 0, 0), dist, centre,
                                     nullptr, 0.0f));   // degenerate
    // A face below the minimum area is reached through its edges and vertices only.
    const Point3 sa(0, 0, 0), sb(0.1f, 0, 0), sc(0, 0.1f, 0);
    // The triangle's area is 0.1 * 0.1 / 2 = 0.005, below the minimum of 1 given here but above
    // the 0.001 of the second call. With the face left out, the slanted edge is touched first: it
    // is 0.04 / sqrt 2 = 0.028 to the side, which gives about 4.0004 in place of 4.
    ASSERT_TRUE(sweepSphereTriangle(Point3(0.03f, 0.03f, 5), down, 1.0f, 10.0f, 0.1f, sa, sb, sc, dist, centre,
                                    &normal, 1.0f));
    EXPECT_GT(dist, 4.0002f);   // an edge at 0.03; the face would give 4
    EXPECT_LT(dist, 4.01f);
    ASSERT_TRUE(sweepSphereTriangle(Point3(0.03f, 0.03f, 5), down, 1.0f, 10.0f, 0.1f, sa, sb, sc, dist, centre,
                                    &normal, 0.001f));
    EXPECT_FLOAT_EQ(dist, 4.0f);
}

TEST(Boxes, BoxAgainstOrientedBox)
{
    OrientedBox ob;
    ob.centre = Point3(2.5f, 0, 0);
    ob.axis[0] = Point3(1, 0, 0);
    ob.axis[1] = Point3(0, 1, 0);
    ob.axis[2] = Point3(0, 0, 1);
    ob.halfExtent[0] = ob.halfExtent[1] = ob.halfExtent[2] = 1;
    // The half extents add up to 2, less than the 2.5 between the centres. At 1.9 the boxes
    // overlap.
    EXPECT_FALSE(boxIntersectsOrientedBox(Point3(), Point3(1, 1, 1), ob, false));
    ob.centre = Point3(1.9f, 0, 0);
    EXPECT_TRUE(boxIntersectsOrientedBox(Point3(), Point3(1, 1, 1), ob, false));

    // Face axes overlap but an edge axis separates.
    XForm3 m;
    m.setYawPitchRoll(kPi * 5 / 8, kPi * 2 / 8, 0);
    for (int k = 0; k < 3; ++k)
        ob.axis[k] = m.row[k];
    ob.halfExtent[0] = 2;
    ob.centre = Point3(2.5f, 2, 0.5f);
    // With true only the face axes are tried, so the answer can be a hit for boxes that an edge
    // axis separates. With false the edge axes are tried too and the gap is found.
    EXPECT_TRUE(boxIntersectsOrientedBox(Point3(), Point3(1, 1, 1), ob, true));
    EXPECT_FALSE(boxIntersectsOrientedBox(Point3(), Point3(1, 1, 1), ob, false));
    OrientedBox aligned;
    aligned.axis[0] = Point3(1, 0, 0);
    aligned.axis[1] = Point3(0, 1, 0);
    aligned.axis[2] = Point3(0, 0, 1);
    aligned.halfExtent[0] = aligned.halfExtent[1] = aligned.halfExtent[2] = 1;
    EXPECT_FALSE(orientedBoxesCollide(aligned, ob, nullptr, nullptr, nullptr));
}

namespace {

// Builds a box with equal half extents. The rows of the rotation become its axes; without a
// rotation the axes are those of the world.
OrientedBox cube(const Point3& centre, float half, const XForm3* rotation = nullptr)
{
    OrientedBox b;
    b.centre = centre;
    for (int k = 0; k < 3; ++k) {
        b.axis[k] = rotation ? rotation->row[k] : identityXForm().row[k];
        b.halfExtent[k] = half;
    }
    return b;
}

} // namespace

TEST(Boxes, OrientedBoxesCollide)
{
    Point3 n, contact;
    float depth = 0;
    // The first box ends at x = 0.5 and the second begins at 0.4, so the depth is 0.1. The normal
    // points from the first box to the second.
    ASSERT_TRUE(orientedBoxesCollide(cube(Point3(), 0.5f), cube(Point3(0.9f, 0, 0), 0.5f), &n, &contact, &depth));
    EXPECT_TRUE(near3(n, Point3(1, 0, 0), 1e-6f));
    EXPECT_NEAR(depth, 0.1f, 1e-6f);
    EXPECT_NEAR(contact.x, 0.4f, 1e-6f);   // the vertex of b deepest in a
    EXPECT_FALSE(orientedBoxesCollide(cube(Point3(), 0.5f), cube(Point3(1.1f, 0, 0), 0.5f), &n, &contact, &depth));

    // The overlaps are 0.8 along x, 0.15 along y and 0.9 along z. The smallest one decides both
    // depth and normal.
    ASSERT_TRUE(orientedBoxesCollide(cube(Point3(), 0.5f), cube(Point3(0.2f, -0.85f, 0.1f), 0.5f), &n, nullptr, &depth));
    EXPECT_TRUE(near3(n, Point3(0, -1, 0), 1e-6f));   // from a towards b
    EXPECT_NEAR(depth, 0.15f, 1e-5f);
    EXPECT_TRUE(orientedBoxesCollide(cube(Point3(), 0.5f), cube(Point3(0.2f, -0.85f, 0.1f), 0.5f), nullptr, nullptr, nullptr));

    // Edge across edge: a's top edge runs along y, b's bottom edge along x.
    XForm3 ry, rx;
    // Turned by 45 degrees, each cube has an edge sqrt 0.5 = 0.7071 from its centre. The lower
    // cube's edge is at z = 0.7071 and the upper one's at 1.4 - 0.7071 = 0.6929: they overlap by
    // 0.0142, and the contact is midway, at 0.7.
    ry.setRotationY(kPi / 4);
    rx.setRotationX(kPi / 4);
    ASSERT_TRUE(orientedBoxesCollide(cube(Point3(), 0.5f, &ry), cube(Point3(0, 0, 1.4f), 0.5f, &rx), &n, &contact,
                                     &depth));
    EXPECT_TRUE(near3(n, Point3(0, 0, 1), 1e-5f));
    EXPECT_NEAR(depth, std::sqrt(2.0f) - 1.4f, 1e-5f);
    EXPECT_TRUE(near3(contact, Point3(0, 0, 0.7f), 1e-5f));
}

TEST(Boxes, OrientedBoxesCollideAgreesWithTheSeparatingAxisTest)
{
    MathRandom rnd;
    int hits = 0;
    for (int i = 0; i < 400; ++i) {
        const XForm3 rb = rnd.rotation();
        OrientedBox a = cube(Point3(), 1.0f);
        a.halfExtent[1] = 0.5f;
        OrientedBox b = cube(rnd.point(2.5f), 0.7f, &rb);
        Point3 n, contact;
        float depth;
        const bool collide = orientedBoxesCollide(a, b, &n, &contact, &depth);
        // The first box has world axes, so it can be passed to the other test as centre and half
        // extents. That test runs with its edge axes included.
        const bool sat = boxIntersectsOrientedBox(a.centre, Point3(1, 0.5f, 1), b, false);
        if (collide) {
            ++hits;
            EXPECT_TRUE(sat);
            EXPECT_NEAR(n.length(), 1.0f, 1e-5f);
            EXPECT_GE(dotVectors(n, b.centre - a.centre), 0.0f);
            EXPECT_GE(depth, 0.0f);
            // Moving b out along the normal by the depth (and a little more) separates them.
            OrientedBox moved = b;
            // Moving by the exact depth would leave the boxes touching, where rounding decides;
            // the extra 0.001 makes a real gap. This ties normal and depth together: a wrong
            // direction or too small a depth would leave an overlap.
            moved.centre = b.centre + n * (depth + 1e-3f);
            EXPECT_FALSE(orientedBoxesCollide(a, moved, nullptr, nullptr, nullptr));
        }
    }
    // The checks above run only for colliding pairs, so enough of them have to occur.
    EXPECT_GT(hits, 20);
}

TEST(Circle, HitsTriangle2D)
{
    const Point2 a(0, 0), b(4, 0), c(0, 4);
    struct Case { Point2 centre; float r; bool want; };
    // The radius is plain. The circle at (2, -0.5) is 0.5 from the bottom edge, so 0.6 reaches it
    // and 0.4 does not. From (3, 3) the slanted edge is 2 / sqrt 2 = 1.414 away, between 1 and
    // 1.5.
    const Case cases[] = {
        {{1, 1}, 0.1f, true},      // centre inside
        {{-0.5f, -0.5f}, 0.8f, true},   // vertex within the radius
        {{2, -0.5f}, 0.6f, true},  // crosses an edge
        {{2, -0.5f}, 0.4f, false},
        {{3, 3}, 1.0f, false},
        {{3, 3}, 1.5f, true},      // edge b-c at distance sqrt 2
    };
    for (const Case& k : cases) {
        EXPECT_EQ(circleHitsTriangle2D(a, b, c, k.centre, k.r), k.want) << k.centre.x << " " << k.centre.y;
        EXPECT_EQ(circleHitsTriangle2D(a, c, b, k.centre, k.r), k.want) << "clockwise";
    }
}

TEST(BitScan, LowestAndHighest)
{
    struct Case { uint32_t v; int low, high; };
    // Bits are numbered from 0, and a value without set bits gives -1 in both directions. 0xF0 has
    // bits 4 to 7 set, and 0x00010100 has only bits 8 and 16, so the gap between them must not
    // stop either scan.
    for (const Case& c : {Case{0, -1, -1}, Case{1, 0, 0}, Case{0x80000000u, 31, 31}, Case{0xF0, 4, 7},
                          Case{0xFFFFFFFFu, 0, 31}, Case{0x00010100u, 8, 16}}) {
        EXPECT_EQ(lowestSetBit(c.v), c.low) << c.v;
        EXPECT_EQ(highestSetBit(c.v), c.high) << c.v;
    }
}
