/*
 * Checks the geometry queries of Primitive against values worked out by hand. Tests build shapes
 * with make(), which leaves the transform at identity, and mostly run one query over a table of
 * cases covering several shape types. Two tests draw random points instead and take
 * containsLocalPoint as the reference that bounding spheres and sphere tests have to agree with.
 * The world-space tests then change the transform, so they cover how a local result is carried
 * over.
 */
#include "Framework/Primitive.h"

#include "MathExpect.h"

namespace {

// The sizes mean different things per type, as the cases show. A box takes three full side lengths
// and is centred on the origin. A cylinder takes radius and height and stands on z = 0. A sphere
// takes a radius. A cone takes base radius and height, a pyramid base side and height, both with
// the apex at the origin and the base at z = height.
Primitive make(PrimitiveType type, float s1, float s2 = 0, float s3 = 0)
{
    Primitive p;
    p.type = type;
    p.size1 = s1;
    p.size2 = s2;
    p.size3 = s3;
    p.transform.setIdentity();
    return p;
}

// A value that names no shape used here. It pins the fallback: the queries below give false, zero
// or an untouched output for it.
const PrimitiveType kUnknown = static_cast<PrimitiveType>(7);

} // namespace

TEST(Primitive, Containment)
{
    struct Case { Primitive p; Point3 point; bool want; };
    // Near the curved surfaces the points are chosen so that no single coordinate gives the
    // answer. For the cylinder, 0.8 and 0.7 are each below radius 1, but 0.64 + 0.49 = 1.13 is
    // outside. For the sphere, three times 0.25 is 0.75 and inside, three times 0.36 is 1.08 and
    // outside. None and the unknown type keep sizes of 5 to show that the type decides, not the
    // sizes.
    const Case cases[] = {
        {make(PrimitiveType::Box, 2, 2, 2), {-0.9f, 0.9f, -0.9f}, true},
        {make(PrimitiveType::Box, 2, 2, 2), {-1.1f, 0, 0}, false},
        {make(PrimitiveType::Box, 2, 4, 6), {0.9f, 1.9f, -2.9f}, true},
        {make(PrimitiveType::Cylinder, 1, 2), {0, 0, 1.5f}, true},
        {make(PrimitiveType::Cylinder, 1, 2), {0, 0, -0.5f}, false},
        {make(PrimitiveType::Cylinder, 1, 2), {0.8f, 0.7f, 1}, false},
        {make(PrimitiveType::Sphere, 1), {0.5f, 0.5f, 0.5f}, true},
        {make(PrimitiveType::Sphere, 1), {0.6f, 0.6f, 0.6f}, false},
        {make(PrimitiveType::Cone, 1, 2), {0.4f, 0, 1}, true},    // radius 0.5 there
        {make(PrimitiveType::Cone, 1, 2), {0.6f, 0, 1}, false},
        {make(PrimitiveType::Cone, 1, 2), {0, 0, -0.1f}, false},  // behind the apex
        {make(PrimitiveType::Pyramid, 2, 2), {0.45f, -0.45f, 1}, true},   // half width 0.5 there
        {make(PrimitiveType::Pyramid, 2, 2), {0.55f, 0, 1}, false},
        {make(PrimitiveType::Pyramid, 2, 0.0005f), {0.9f, 0.9f, 0.0002f}, true},   // flat: the full base
        {make(PrimitiveType::Infinite, 0), {1e20f, -1e20f, 0}, true},
        {make(PrimitiveType::None, 5, 5, 5), {0, 0, 0}, false},
        {make(kUnknown, 5, 5, 5), {0, 0, 0}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.p.containsLocalPoint(c.point), c.want)
            << int(c.p.type) << " at " << c.point.x << " " << c.point.y << " " << c.point.z;
}

TEST(Primitive, VolumeAndSpan)
{
    struct Case { Primitive p; float volume, span; };
    // The pyramid is a third of base times height, 3 * 3 * 2 / 3 = 6, and the cone pi / 3 * 1 * 3.
    // The round shapes of radius 1 span their diameter, 2. Infinite answers with large finite
    // numbers, so callers can still do arithmetic with them.
    const Case cases[] = {
        {make(PrimitiveType::Box, 2, 3, 4), 24, 3},
        {make(PrimitiveType::Box, 1, 3, 4), 12, 2},
        {make(PrimitiveType::Cylinder, 1, 3), kPi * 3, 2},
        {make(PrimitiveType::Sphere, 1), 4.1887903f, 2},
        {make(PrimitiveType::Pyramid, 3, 2), 6, 2},
        {make(PrimitiveType::Cone, 1, 3), 1.0471976f * 3, 2},
        {make(PrimitiveType::Infinite, 0), 1e30f, 1e10f},
        {make(PrimitiveType::None, 1, 1, 1), 0, 0},
        {make(kUnknown, 1, 1, 1), 0, 0},
    };
    for (const Case& c : cases) {
        // EXPECT_FLOAT_EQ compares within a few units in the last place, so one check suits 24 as
        // well as 1e30.
        EXPECT_FLOAT_EQ(c.p.getVolume(), c.volume) << int(c.p.type);
        EXPECT_FLOAT_EQ(c.p.getSpan(), c.span) << int(c.p.type);
    }
}

TEST(Primitive, LocalBounds)
{
    struct Case { Primitive p; Point3 min, max; };
    // A box and a sphere reach equally far to both sides of the origin, while cylinder, cone and
    // pyramid run from z = 0 up to their height. In x and y the pyramid's 2 is a full side and
    // gives -1 to 1, whereas the cone's 2 is a radius and gives -2 to 2.
    const Case cases[] = {
        {make(PrimitiveType::Box, 2, 4, 6), {-1, -2, -3}, {1, 2, 3}},
        {make(PrimitiveType::Cylinder, 1, 3), {-1, -1, 0}, {1, 1, 3}},
        {make(PrimitiveType::Cone, 2, 3), {-2, -2, 0}, {2, 2, 3}},
        {make(PrimitiveType::Pyramid, 2, 3), {-1, -1, 0}, {1, 1, 3}},
        {make(PrimitiveType::Sphere, 2), {-2, -2, -2}, {2, 2, 2}},
        {make(PrimitiveType::Infinite, 0), {-1e13f, -1e13f, -1e13f}, {1e13f, 1e13f, 1e13f}},
        {make(PrimitiveType::None, 1), {kEmptyBoundsMin, kEmptyBoundsMin, kEmptyBoundsMin},
         {kEmptyBoundsMax, kEmptyBoundsMax, kEmptyBoundsMax}},
    };
    for (const Case& c : cases) {
        Bounds3 b;
        c.p.getLocalBounds(b);
        // Zero tolerance is right here: halves of small whole numbers are exact in a float.
        EXPECT_TRUE(near3(b.min, c.min, 0.0f)) << int(c.p.type);
        EXPECT_TRUE(near3(b.max, c.max, 0.0f)) << int(c.p.type);
    }
    // Filled with recognisable values because an unknown type must write nothing at all, through
    // either the local or the world query.
    Bounds3 untouched{Point3(1, 2, 3), Point3(4, 5, 6)};
    make(kUnknown, 1, 1, 1).getLocalBounds(untouched);
    make(kUnknown, 1, 1, 1).getWorldBounds(untouched);
    EXPECT_TRUE(near3(untouched.min, Point3(1, 2, 3), 0.0f));
    EXPECT_TRUE(near3(untouched.max, Point3(4, 5, 6), 0.0f));
}

TEST(Primitive, WorldBounds)
{
    // The half extents are 1, 2 and 3. A quarter turn about z swaps the first two to 2, 1 and 3,
    // which around (10, 20, 30) gives 8 to 12, 19 to 21 and 27 to 33.
    Primitive box = make(PrimitiveType::Box, 2, 4, 6);
    box.transform.setRotationZ(kHalfPi);
    box.transform.row[3] = Point3(10, 20, 30);
    Bounds3 b;
    box.getWorldBounds(b);
    EXPECT_TRUE(near3(b.min, Point3(8, 19, 27), 1e-5f));
    EXPECT_TRUE(near3(b.max, Point3(12, 21, 33), 1e-5f));

    // Empty bounds must not be moved by the translation, or they would stop comparing equal to the
    // empty constants. The box's result is still in b, so the check also proves that it is
    // overwritten.
    Primitive none = make(PrimitiveType::None, 0);
    none.transform.row[3] = Point3(10, 20, 30);
    none.getWorldBounds(b);
    EXPECT_EQ(b.min.x, kEmptyBoundsMin);
    EXPECT_EQ(b.max.z, kEmptyBoundsMax);
}

TEST(Primitive, LocalBoundSpheres)
{
    struct Case { Primitive p; Point3 centre; float radius; };
    // For a cone the centre lies at height c, equally far from apex and rim: c = (r * r + h * h) /
    // (2 * h). Radius 1 and height 2 give 5 / 4 = 1.25. Radius 2 and height 1 would give 2.5,
    // above the base, so the sphere is centred on the base with the base radius. A pyramid uses
    // half its base diagonal as r: side 2 and height 2 give (2 + 4) / 4 = 1.5.
    const Case cases[] = {
        {make(PrimitiveType::Box, 2, 2, 2), {0, 0, 0}, std::sqrt(3.0f)},
        {make(PrimitiveType::Cylinder, 1, 2), {0, 0, 1}, std::sqrt(2.0f)},
        {make(PrimitiveType::Sphere, 3), {0, 0, 0}, 3},
        // Pyramids and cones: the smallest sphere around the apex and the base circle.
        {make(PrimitiveType::Cone, 1, 2), {0, 0, 1.25f}, 1.25f},
        {make(PrimitiveType::Cone, 2, 1), {0, 0, 1}, 2},
        {make(PrimitiveType::Pyramid, 2, 2), {0, 0, 1.5f}, 1.5f},
        {make(PrimitiveType::Pyramid, 4, 1), {0, 0, 1}, 2 * std::sqrt(2.0f)},
        {make(PrimitiveType::Infinite, 0), {0, 0, 0}, 1e13f},
        {make(PrimitiveType::None, 0), {0, 0, 0}, -1},
    };
    for (const Case& c : cases) {
        BoundSphere s;
        c.p.getLocalBoundSphere(s);
        EXPECT_TRUE(near3(s.getCentre(), c.centre, 1e-5f)) << int(c.p.type);
        // None has radius -1, so the tolerance needs the absolute value to stay positive.
        EXPECT_NEAR(s.radius, c.radius, 1e-5f * std::fabs(c.radius)) << int(c.p.type);
        // An empty sphere keeps -1 in the squared radius too. Squaring it would give 1 and make it
        // look like a real sphere.
        EXPECT_FLOAT_EQ(s.radius2, c.radius < 0 ? -1.0f : c.radius * c.radius);
    }
}

TEST(Primitive, BoundSpheresEncloseTheShapes)
{
    MathRandom rnd;
    // Cone and pyramid come in a tall and a flat version, so both ways of placing the sphere's
    // centre are sampled.
    const Primitive shapes[] = {
        make(PrimitiveType::Box, 1, 2, 3), make(PrimitiveType::Cylinder, 1, 3),
        make(PrimitiveType::Cone, 1, 3), make(PrimitiveType::Cone, 3, 1),
        make(PrimitiveType::Pyramid, 1, 3), make(PrimitiveType::Pyramid, 3, 0.5f),
    };
    for (const Primitive& p : shapes) {
        BoundSphere s;
        p.getLocalBoundSphere(s);
        Bounds3 b;
        p.getLocalBounds(b);
        // Drawing from the local bounds lets many samples land inside the shape; the others are
        // skipped. The small margin below absorbs rounding for points close to the rim.
        for (int i = 0; i < 2000; ++i) {
            const Point3 q(rnd.uniform(b.min.x, b.max.x), rnd.uniform(b.min.y, b.max.y), rnd.uniform(b.min.z, b.max.z));
            if (p.containsLocalPoint(q)) {
                EXPECT_LE(q.distFrom(s.getCentre()), s.radius * (1 + 1e-5f)) << int(p.type);
            }
        }
    }
}

TEST(Primitive, BoundSphereMovesTheCentreOnly)
{
    // The local centre (0, 0, 1) is scaled to 3 and turned from +z to -y, then shifted by 5 in x,
    // giving (5, -3, 0). The radius stays at sqrt 2 despite the scale of 3.
    Primitive c = make(PrimitiveType::Cylinder, 1, 2);
    c.transform.setRotationX(kHalfPi);
    c.transform.scale(3.0f);
    c.transform.row[3] = Point3(5, 0, 0);
    BoundSphere s;
    c.getBoundSphere(s);
    EXPECT_TRUE(near3(s.getCentre(), Point3(5, -3, 0), 1e-5f));
    EXPECT_FLOAT_EQ(s.radius, std::sqrt(2.0f));
}

TEST(Primitive, InsideDepth)
{
    struct Case { Primitive p; Point3 point; float depth; };
    // The depth is the distance to the nearest surface and turns negative outside. The cylinder
    // point at x = 0.25 is 0.75 from the side and 2 from either end, so 0.75 wins. Pyramid and
    // cone give 0 even at a point well inside, so 0 does not mean that a point lies on the
    // surface.
    const Case cases[] = {
        // A box is centred on all three axes: the lower half is inside too.
        {make(PrimitiveType::Box, 2, 2, 2), {0, 0, -0.4f}, 0.6f},
        {make(PrimitiveType::Box, 2, 4, 6), {0.5f, 0, 0}, 0.5f},
        {make(PrimitiveType::Box, 2, 4, 6), {0, 0, 2.5f}, 0.5f},
        {make(PrimitiveType::Box, 2, 2, 2), {1.5f, 0, 0}, -0.5f},
        {make(PrimitiveType::Cylinder, 1, 4), {0.25f, 0, 2}, 0.75f},
        {make(PrimitiveType::Cylinder, 1, 4), {0, 0, 0.1f}, 0.1f},
        {make(PrimitiveType::Sphere, 2), {0, 1.5f, 0}, 0.5f},
        {make(PrimitiveType::Pyramid, 2, 2), {0, 0, 1}, 0},
        {make(PrimitiveType::Cone, 2, 2), {0, 0, 1}, 0},
        {make(PrimitiveType::Infinite, 0), {0, 0, 0}, 1e30f},
        {make(PrimitiveType::None, 0), {0, 0, 0}, 0},
        {make(kUnknown, 1, 1, 1), {0, 0, 0}, 0},
    };
    // The tolerance is 1e-6 for small depths and grows with large ones, since an absolute 1e-6
    // means nothing at 1e30.
    for (const Case& c : cases)
        EXPECT_NEAR(c.p.getInsideDepth(c.point), c.depth, 1e-6f * std::fmax(1.0f, std::fabs(c.depth)))
            << int(c.p.type);
}

TEST(Primitive, IntersectsLocalSphere)
{
    // Pyramid of base side 2 and height 2: the face x = z / 2 has the unit
    // normal (2, 0, -1) / sqrt 5.
    const float faceDist = 1.0f / std::sqrt(5.0f);   // from (1, 0, 1) to that face
    struct Case { Primitive p; Point3 c; float r; bool want; };
    // Pairs of cases bracket the touching distance. The box ends at 1, so radius 0.5 reaches it
    // from 1.4 but not from 1.6. The cone's side at (0.9, 0, 1) is (2 * 0.9 - 1) / sqrt 5 = 0.36
    // away, so radius 0.2 misses and 0.4 hits.
    const Case cases[] = {
        {make(PrimitiveType::Box, 2, 2, 2), {1.4f, 0, 0}, 0.5f, true},
        {make(PrimitiveType::Box, 2, 2, 2), {1.6f, 0, 0}, 0.5f, false},
        {make(PrimitiveType::Cylinder, 1, 2), {0, 0, -0.4f}, 0.5f, true},
        {make(PrimitiveType::Cylinder, 1, 2), {1.6f, 0, 1}, 0.5f, false},
        {make(PrimitiveType::Sphere, 1), {0, 1.4f, 0}, 0.5f, true},
        {make(PrimitiveType::Sphere, 1), {0, 1.6f, 0}, 0.5f, false},
        {make(PrimitiveType::Pyramid, 2, 2), {0, 0, 1}, 0.1f, true},
        {make(PrimitiveType::Pyramid, 2, 2), {1, 0, 1}, faceDist + 0.01f, true},
        {make(PrimitiveType::Pyramid, 2, 2), {1, 0, 1}, faceDist - 0.01f, false},
        {make(PrimitiveType::Pyramid, 2, 2), {1, 0, 1}, 0.1f, false},   // four radii from the face
        {make(PrimitiveType::Pyramid, 2, 2), {0, 0, 2.4f}, 0.5f, true},  // over the base
        {make(PrimitiveType::Pyramid, 2, 2), {0, 0, -0.4f}, 0.5f, true}, // holds the apex
        {make(PrimitiveType::Pyramid, 0.0001f, 2), {0.3f, 0, 1}, 0.31f, true},   // a line: the cylinder test
        {make(PrimitiveType::Cone, 1, 2), {0.9f, 0, 1}, 0.2f, false},
        {make(PrimitiveType::Cone, 1, 2), {0.9f, 0, 1}, 0.4f, true},
        {make(PrimitiveType::Cone, 1, 2), {0, 0, 2.4f}, 0.5f, true},
        {make(PrimitiveType::Cone, 1, 0.0005f), {1.4f, 0, 0}, 0.5f, true},      // flat: the cylinder test
        {make(PrimitiveType::Infinite, 0), {1e9f, 0, 0}, 0.1f, true},
        {make(PrimitiveType::None, 0), {0, 0, 0}, 10, false},
        {make(kUnknown, 1, 1, 1), {0, 0, 0}, 10, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.p.intersectsLocalSphere(c.c, c.r), c.want)
            << int(c.p.type) << " at " << c.c.x << " " << c.c.y << " " << c.c.z << " r " << c.r;
}

TEST(Primitive, SphereTestsNeverMissAContainedPoint)
{
    MathRandom rnd;
    const Primitive shapes[] = {make(PrimitiveType::Pyramid, 2, 3), make(PrimitiveType::Cone, 1, 3),
                                make(PrimitiveType::Cylinder, 1, 3), make(PrimitiveType::Box, 1, 2, 3)};
    for (const Primitive& p : shapes) {
        for (int i = 0; i < 3000; ++i) {
            const Point3 c = rnd.point(4);
            // An offset with components up to 1 is at most sqrt 3 long, so dividing by sqrt 3
            // keeps q within r of the centre.
            const float r = rnd.uniform(0.05f, 1.0f);
            // A point of the sphere that lies in the shape means they touch.
            const Point3 q = c + rnd.point(1) * (r / std::sqrt(3.0f));
            // This catches misses only. A sphere wrongly reported as touching passes here and is
            // left to the table above.
            if (p.containsLocalPoint(q)) {
                EXPECT_TRUE(p.intersectsLocalSphere(c, r)) << int(p.type);
            }
        }
    }
}

TEST(Primitive, IntersectsSphereInWorldSpace)
{
    Primitive box = make(PrimitiveType::Box, 2, 2, 2);
    box.transform.setRotationZ(kPi / 4);
    box.transform.row[3] = Point3(10, 0, 0);
    // Turned by 45 degrees, the box has a corner at sqrt 2 along x. In box space the first
    // sphere's centre is 1 + 0.4 / sqrt 2 = 1.28 on both axes, within the half side grown to 1.5;
    // the second is at 1.57 and outside.
    EXPECT_TRUE(box.intersectsSphere(Point3(10 + std::sqrt(2.0f) + 0.4f, 0, 0), 0.5f));   // past the corner
    // The grown box is conservative at corners: this sphere is 0.8 from the corner.
    EXPECT_FALSE(box.intersectsSphere(Point3(10 + std::sqrt(2.0f) + 0.8f, 0, 0), 0.5f));
}

TEST(Primitive, ClearMakesNone)
{
    Primitive p = make(PrimitiveType::Box, 1, 2, 3);
    p.clear();
    EXPECT_EQ(p.type, PrimitiveType::None);
    EXPECT_EQ(p.size1 + p.size2 + p.size3, 0.0f);
}
