/*
 * Checks the geometry behind ray and triangle hits: unpacking and blending normals, the closest
 * approach of a ray to a segment, and a triangle test with tolerances. The segment and triangle
 * tests run tables of named cases through one call each and compare the verdict and the outputs.
 * Outputs start at -7, a value no case expects, so a write or its absence is visible. The two
 * functions differ on failure: the segment one still reports its closest point, the triangle one
 * leaves its outputs alone.
 */
#include "graphics/RayTriangle.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(PackedNormal, BytesOneToThreeMapOntoMinusOneToOneAndByteZeroIsNotRead)
{
    for (uint8_t first : {uint8_t(0), uint8_t(0x7F), uint8_t(0xFF)}) {
        const uint8_t packed[4] = {first, 0, 255, 51};
        const Point3 n = unpackNormal(packed);
        EXPECT_FLOAT_EQ(n.x, -1.0f);
        EXPECT_FLOAT_EQ(n.y, 1.0f);
        // 51 x 2 / 255 - 1 is -0.6; the other two bytes cover the ends of the range.
        EXPECT_FLOAT_EQ(n.z, 51 * 2.0f / 255.0f - 1.0f);
    }
}

TEST(PackedNormal, InterpolationBlendsByTheWeightsAndNormalises)
{
    // The weights 0.5 and 0 leave 0.5 for the remaining corner. The blend (0.5, 0.5, 0) has length
    // 0.707, so normalising raises both components to 0.707.
    const Point3 n = interpolateNormal({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 0.5f, 0.0f);
    EXPECT_NEAR(n.x, std::sqrt(0.5f), 1e-4f);
    EXPECT_NEAR(n.y, std::sqrt(0.5f), 1e-4f);
    EXPECT_NEAR(n.z, 0.0f, 1e-6f);
}

// limit is a squared distance. w is the distance along the ray, not below 0, and s the fraction of
// the way from a to b.
struct SegmentCase {
    const char* what;
    Point3 o, d, a, b;
    float limit;
    bool passes;
    float w, s;
};

TEST(RaySegmentClosest, AlongAcrossAndPointLikeSegments)
{
    const Point3 x(1, 0, 0);
    // With a limit of 1e-4 an offset of 0.005 passes (0.000025) and one of 0.02 does not (0.0004).
    // In the first row a lies 3 ahead of the origin and b 1 behind, so s = 3 / (3 + 1) = 0.75.
    const SegmentCase cases[] = {
        // Almost along the ray, pointing back at it, spanning the origin: the point level
        // with the origin (the segment runs from a, so s = wa / (wa - wb)).
        {"back along, spanning", {1, 0.005f, 0}, x, {4, 0, 0}, {0, 0, 0}, 1e-4f, true, 0.0f, 0.75f},
        {"forward along, spanning", {1, 0.005f, 0}, x, {0, 0, 0}, {4, 0, 0}, 1e-4f, true, 0.0f, 0.25f},
        {"back along, ahead", {0, 0.005f, 0}, x, {5, 0, 0}, {3, 0, 0}, 1e-4f, true, 3.0f, 1.0f},
        {"forward along, ahead", {0, 0.005f, 0}, x, {3, 0, 0}, {5, 0, 0}, 1e-4f, true, 3.0f, 0.0f},
        {"back along, behind", {0, 0.005f, 0}, x, {-3, 0, 0}, {-5, 0, 0}, 1e-4f, false, 0.0f, 0.0f},
        {"forward along, behind", {0, 0.005f, 0}, x, {-5, 0, 0}, {-3, 0, 0}, 1e-4f, false, 0.0f, 1.0f},
        {"across", {0, 0, 0}, x, {2, -1, 0.005f}, {2, 1, 0.005f}, 1e-4f, true, 2.0f, 0.5f},
        {"across, too far", {0, 0, 0}, x, {2, -1, 0.02f}, {2, 1, 0.02f}, 1e-4f, false, 2.0f, 0.5f},
        {"across, clamped to an end", {0, 0, 0}, x, {2, 1, 0}, {2, 3, 0}, 1e-4f, false, 2.0f, 0.0f},
        // A point-like edge is its one point.
        {"point ahead", {0, 0, 0}, x, {3, 0.005f, 0}, {3, 0.005f, 0}, 1e-4f, true, 3.0f, 0.0f},
        {"point behind", {0, 0, 0}, x, {-1, 0.005f, 0}, {-1, 0.005f, 0}, 1e-4f, false, 0.0f, 0.0f},
    };
    for (const SegmentCase& c : cases) {
        SCOPED_TRACE(c.what);
        float w = -7.0f, s = -7.0f;
        EXPECT_EQ(raySegmentClosest(c.o, c.d, c.a, c.b, c.limit, w, s), c.passes);
        // Checked for failing rows too: a segment behind the ray gives w = 0 and the end nearest
        // the origin.
        EXPECT_NEAR(w, c.w, 1e-5f);
        EXPECT_NEAR(s, c.s, 1e-5f);
    }
}

// u and v are the weights of corners b and c; grazing is a squared distance like the segment
// limit.
struct TriangleCase {
    const char* what;
    Point3 o, d, a, b, c;
    float grazing;
    bool hits;
    float t, u, v;
};

TEST(RayTriangleTolerant, FacesEdgesAndGrazingRays)
{
    const Point3 a(0, 0, 0), b(1, 0, 0), c(0, 1, 0);  // normal +z
    const Point3 down(0, 0, -1), up(0, 0, 1), alongY(0, 1, 0);
    // Hits within the margins are clamped: x = -0.0005 gives u = 0 and a plane 0.0005 behind the
    // origin gives t = 0. For the grazing rows, 0.009 squared is 0.000081, under 1e-4, while 0.02
    // squared is 0.0004. Along the edge from a to c, starting at 1 of 4 gives v = 0.25.
    const TriangleCase cases[] = {
        {"front face", {0.25f, 0.5f, 2}, down, a, b, c, 1e-4f, true, 2.0f, 0.25f, 0.5f},
        {"back face", {0.25f, 0.25f, -2}, up, a, b, c, 1e-4f, false, 0, 0, 0},
        {"outside", {0.75f, 0.75f, 2}, down, a, b, c, 1e-4f, false, 0, 0, 0},
        {"just outside an edge, within the margin", {-0.0005f, 0.5f, 1}, down, a, b, c, 1e-4f, true, 1.0f, 0.0f, 0.5f},
        {"outside an edge, beyond the margin", {-0.002f, 0.5f, 1}, down, a, b, c, 1e-4f, false, 0, 0, 0},
        {"behind the origin", {0.25f, 0.25f, -1}, down, a, b, c, 1e-4f, false, 0, 0, 0},
        {"barely behind the origin counts as 0", {0.25f, 0.25f, -0.0005f}, down, a, b, c, 1e-4f, true, 0.0f, 0.25f,
         0.25f},
        // In the plane, within sqrt(g) of edge a-b: the point of closest approach.
        {"grazing an edge", {0.5f, -1, 0.009f}, alongY, a, b, c, 1e-4f, true, 1.0f, 0.5f, 0.0f},
        {"grazing, twice the tolerance away", {0.5f, -1, 0.02f}, alongY, a, b, c, 1e-4f, false, 0, 0, 0},
        // Along an edge from inside the segment: hit where the ray starts.
        {"along an edge from its middle", {1, -0.005f, 0}, {1, 0, 0}, {0, 0, 0}, {0, 1, 0}, {4, 0, 0}, 1e-4f, true,
         0.0f, 0.0f, 0.25f},
        // Collinear corners with no tolerance: a miss, never a division by zero.
        {"degenerate, no tolerance", {0.5f, -1, 0}, alongY, {0, 0, 0}, {1, 0, 0}, {2, 0, 0}, 0.0f, false, 0, 0, 0},
        // A tolerance below zero sends a parallel ray past the grazing test: still a miss.
        {"parallel, negative tolerance", {0.25f, -1, 0}, alongY, a, b, c, -1.0f, false, 0, 0, 0},
        {"back face, negative tolerance", {0.25f, 0.25f, -2}, {0, 0.6f, 0.8f}, a, b, c, -1.0f, false, 0, 0, 0},
    };
    for (const TriangleCase& k : cases) {
        SCOPED_TRACE(k.what);
        float t = -7.0f, u = -7.0f, v = -7.0f;
        ASSERT_EQ(rayTriangleTolerant(k.o, k.d, k.a, k.b, k.c, k.grazing, t, u, v), k.hits);
        if (k.hits) {
            EXPECT_NEAR(t, k.t, 1e-5f);
            EXPECT_NEAR(u, k.u, 1e-5f);
            EXPECT_NEAR(v, k.v, 1e-5f);
        } else {
            // A miss must not write, so a caller can keep the values of an earlier hit in the same
            // variables.
            EXPECT_EQ(t, -7.0f);
            EXPECT_EQ(u, -7.0f);
            EXPECT_EQ(v, -7.0f);
        }
    }
}

} // namespace
