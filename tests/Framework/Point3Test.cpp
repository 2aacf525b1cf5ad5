/*
 * Checks the vector and colour arithmetic with small inputs worked out by hand, plus a random
 * round trip for spherical coordinates. A tolerance of 0.0f in near3 marks results that must be
 * exact, while those involving roots or trigonometry get some slack. Several cases sit close to
 * the squared-length limit of 1e-6, below which a vector counts as zero. Point3 carries a fourth
 * float that its constructors clear and its arithmetic must neither change nor read.
 */
#include "Framework/Color.h"
#include "Framework/Point2.h"
#include "Framework/Point3.h"

#include "MathExpect.h"

TEST(Point3, ConstructorsClearTheFourthFloat)
{
    const Point3 a;
    EXPECT_EQ(a.x, 0.0f);
    EXPECT_EQ(a.w, 0.0f);
    const Point3 b(1, 2, 3);
    EXPECT_EQ(b.w, 0.0f);
}

TEST(Point3, OperationsLeaveTheFourthFloat)
{
    Point3 p(1, 2, 3);
    // Any nonzero value works as a marker; with 0 an operation that wrongly cleared w would go
    // unnoticed.
    p.w = 7.0f;
    p.add(Point3(1, 1, 1)).sub(Point3(0, 0, 1));
    p.scale(2.0f);
    p.normalize();
    p.removeComponent(Point3(1, 0, 0));
    p.setMax(Point3(5, 5, 5));
    EXPECT_EQ(p.w, 7.0f);
    Point3 copy = p;
    EXPECT_EQ(copy.w, 7.0f);
}

TEST(Point3, Normalize)
{
    Point3 zero;
    // A vector too short to have a usable direction becomes the x axis, so callers get a unit
    // vector even from zero and there is no division by zero.
    zero.normalize();
    EXPECT_TRUE(near3(zero, Point3(1, 0, 0), 0.0f));
    Point3 tiny(0.0009f, 0, 0);   // squared length below 1e-6
    tiny.normalize();
    EXPECT_TRUE(near3(tiny, Point3(1, 0, 0), 0.0f));
    Point3 p(0, 3, 4);
    p.normalize();
    EXPECT_TRUE(near3(p, Point3(0, 0.6f, 0.8f), 1e-6f));
}

TEST(Point3, IsNearlyEqualUsesTheFloatThreshold)
{
    const Point3 o;
    EXPECT_TRUE(o.isNearlyEqual(Point3(0.0005f, 0.0005f, 0)));
    // A distance of 0.001 on one axis still counts as equal. On two axes the squared distance is
    // 2e-6 and the points differ.
    EXPECT_TRUE(o.isNearlyEqual(Point3(0.001f, 0, 0)));
    EXPECT_FALSE(o.isNearlyEqual(Point3(0.001f, 0.001f, 0)));
    EXPECT_FALSE(o.isNearlyEqual(Point3(0, 0, -0.0011f)));
}

TEST(Point3, IsNearlyZeroBelowASquaredLengthOf1e6)
{
    EXPECT_TRUE(Point3().isNearlyZero());
    EXPECT_TRUE(Point3(0.0009f, 0, 0).isNearlyZero());
    EXPECT_TRUE(Point3(0.0005f, -0.0005f, 0.0005f).isNearlyZero());  // 7.5e-7
    EXPECT_FALSE(Point3(0, 0.0011f, 0).isNearlyZero());
    EXPECT_FALSE(Point3(0.0006f, 0.0006f, 0.0006f).isNearlyZero());  // 1.08e-6
    Point3 p(0, 0, 0);
    p.w = 5.0f;  // the fourth float is not part of the length
    EXPECT_TRUE(p.isNearlyZero());
}

TEST(Point3, SetLeastParallelPicksTheSmallestDotFirstOnTies)
{
    struct Case { Point3 v, want; };
    // The candidates are (-x, y, z), (y, x, z) and (z, y, x), compared by the size of their dot
    // product with v, ignoring its sign. For (1, 0, 0) the dots are -1, 0 and 0, so the second
    // wins; a signed comparison would pick the first, which is antiparallel.
    const Case cases[] = {
        {{1, 0, 0}, {0, 1, 0}},      // (y, x, z)
        {{0, 0, 1}, {1, 0, 0}},      // (z, y, x)
        {{0, 1, 0}, {1, 0, 0}},      // (y, x, z)
        {{1, 1, 1}, {-1, 1, 1}},     // (-x, y, z)
        {{0, 1, 1}, {1, 0, 1}},      // tie of the last two: the first of them
        {{0, 0, 0}, {0, 0, 0}},      // all tie: the first
    };
    for (const Case& c : cases) {
        Point3 p;
        p.setLeastParallel(c.v);
        EXPECT_TRUE(near3(p, c.want, 0.0f)) << c.v.x << c.v.y << c.v.z;
    }
}

TEST(Point3, VectorFunctions)
{
    const Point3 a(1, 2, 3), b(-2, 0.5f, 4);
    Point3 out;
    EXPECT_TRUE(near3(point3Add(a, b, out), Point3(-1, 2.5f, 7), 0.0f));
    EXPECT_TRUE(near3(point3Sub(a, b, out), Point3(3, 1.5f, -1), 0.0f));
    EXPECT_TRUE(near3(a.getScaledBy(2, out), Point3(2, 4, 6), 0.0f));
    EXPECT_FLOAT_EQ(a.distFrom2(b), 9 + 2.25f + 1);
    EXPECT_FLOAT_EQ(a.distFrom(b), std::sqrt(12.25f));
    Point3 c = a;
    // The inputs must be read completely before out is written, otherwise the later components
    // would be computed from an already changed c.
    crossVectors(c, b, c);   // out may be an input
    EXPECT_TRUE(near3(c, Point3(2 * 4 - 3 * 0.5f, 3 * -2 - 1 * 4, 1 * 0.5f - 2 * -2), 1e-6f));
    Point3 m = a;
    m.setMin(b);
    EXPECT_TRUE(near3(m, Point3(-2, 0.5f, 3), 0.0f));
    Point3 r(1, 1, 0);
    // The dot product with the unit x axis is 1, so one whole axis is subtracted and only y
    // remains.
    r.removeComponent(Point3(1, 0, 0));
    EXPECT_TRUE(near3(r, Point3(0, 1, 0), 0.0f));
}

TEST(Point3, SphericalCoordinates)
{
    float radius, azimuth, elevation;
    cartesianToSpherical(Point3(), radius, azimuth, elevation);
    EXPECT_EQ(radius, 0.0f);
    EXPECT_EQ(elevation, 0.0f);
    cartesianToSpherical(Point3(0, 0, 1), radius, azimuth, elevation);
    // Elevation is measured with the sign flipped: straight up along z is minus a quarter turn.
    EXPECT_FLOAT_EQ(elevation, -kHalfPi);
    EXPECT_LT(sphericalToCartesian(1, 0, 0.5f).z, 0.0f);   // positive elevation points down z

    MathRandom rnd;
    for (int i = 0; i < 300; ++i) {
        // The angles stay inside half a turn for azimuth and a quarter turn for elevation. Outside
        // those ranges, or at the poles, different angles describe the same point and the round
        // trip could not return its input.
        const float r = rnd.uniform(0.01f, 100), az = rnd.uniform(-3.1f, 3.1f), el = rnd.uniform(-1.5f, 1.5f);
        cartesianToSpherical(sphericalToCartesian(r, az, el), radius, azimuth, elevation);
        EXPECT_NEAR(radius, r, r * 1e-5f);
        EXPECT_NEAR(azimuth, az, 1e-3f);
        EXPECT_NEAR(elevation, el, 1e-3f);
    }
}

TEST(Point2, Normalize)
{
    Point2 p(0.0001f, 0);
    p.normalize();
    EXPECT_EQ(p.x, 1.0f);
    EXPECT_EQ(p.y, 0.0f);
    // The length is 5, so the result is (0.6, -0.8) with the sign kept.
    Point2 q(3, -4);
    q.normalize();
    EXPECT_NEAR(q.x, 0.6f, 1e-6f);
    EXPECT_NEAR(q.y, -0.8f, 1e-6f);
}

TEST(Color, GetScaledByScalesAllFour)
{
    Color out;
    // Alpha is scaled like the colour channels and nothing is clamped to 1: blue reaches 2 and
    // alpha 1.6.
    Color(0.5f, 0.25f, 1, 0.8f).getScaledBy(2, out);
    EXPECT_FLOAT_EQ(out.r, 1);
    EXPECT_FLOAT_EQ(out.g, 0.5f);
    EXPECT_FLOAT_EQ(out.b, 2);
    EXPECT_FLOAT_EQ(out.a, 1.6f);
}
