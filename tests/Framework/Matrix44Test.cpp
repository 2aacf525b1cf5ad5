/*
 * Pins down the conventions of Matrix44 and its helpers with hand-worked values, random matrices
 * and two routes to the same result. Vectors are rows multiplied from the left, so translation
 * sits in row 3 and a product applies its left factor first. Results reached by different float
 * operations are compared within a tolerance, while in-place products and transposes must match
 * bit for bit.
 */
#include "Framework/Matrix44.h"

#include "MathExpect.h"

#include <cstring>

namespace {

Point3 vec4(float x, float y, float z, float w)
{
    Point3 p(x, y, z);
    p.w = w;
    return p;
}

Matrix44 randomMatrix(MathRandom& rnd)
{
    Matrix44 m;
    for (auto& row : m.m)
        for (float& v : row)
            v = rnd.uniform(-2, 2);
    return m;
}

} // namespace

TEST(Matrix44, PerspectiveTakesFarBeforeNearAndMapsDepthZeroToOne)
{
    Matrix44 p;
    p.setPerspective(1.5f, 2.0f, 100.0f, 0.5f, 0.1f, -0.2f);
    EXPECT_EQ(p.m[0][0], 1.5f);
    EXPECT_EQ(p.m[1][1], 2.0f);
    EXPECT_EQ(p.m[2][3], 1.0f);
    EXPECT_EQ(p.m[2][0], 0.1f);
    EXPECT_EQ(p.m[2][1], -0.2f);
    EXPECT_EQ(p.m[3][3], 0.0f);
    Point3 out;
    p.transformVec4(vec4(0, 0, 0.5f, 1), out);
    EXPECT_NEAR(out.z / out.w, 0.0f, 1e-6f);
    p.transformVec4(vec4(0, 0, 100.0f, 1), out);
    EXPECT_NEAR(out.z / out.w, 1.0f, 1e-6f);
    // Output w equals z because m[2][3] is 1. Depth 0.5 must give 0 and 100 must give 1, so z = 10
    // comes to (100 / 99.5) * (10 - 0.5) / 10, about 0.955: most of the range is used up close to
    // the near plane.
    p.transformVec4(vec4(0, 0, 10.0f, 1), out);
    EXPECT_GT(out.z / out.w, 0.0f);
    EXPECT_LT(out.z / out.w, 1.0f);
}

TEST(Matrix44, OrthographicMapsTheBoxAndReadsItsBoundsBack)
{
    Matrix44 o;
    o.setOrthographic(-4, 6, 3, -1, 2, 12);
    Point3 out;
    // The left, top, near corner: x is scaled by 2 / 10 and shifted by -0.2, so -4 gives -1 and 6
    // gives 1.
    o.transformVec4(vec4(-4, 3, 2, 1), out);
    EXPECT_TRUE(near3(out, Point3(-1, 1, 0), 1e-6f));
    EXPECT_EQ(out.w, 1.0f);
    o.transformVec4(vec4(6, -1, 12, 1), out);
    EXPECT_TRUE(near3(out, Point3(1, -1, 1), 1e-6f));
    float left, right, top, bottom;
    getOrthographicBounds(o, left, right, top, bottom);
    EXPECT_FLOAT_EQ(left, -4);
    EXPECT_FLOAT_EQ(right, 6);
    EXPECT_FLOAT_EQ(top, 3);
    EXPECT_FLOAT_EQ(bottom, -1);
}

TEST(Matrix44, FromRotationPositionHasTheAffineColumn)
{
    XForm3 r;
    r.setRotationZ(0.3f);
    r.row[0].w = 5;   // ignored
    Matrix44 m;
    m.setFromRotationPosition(r, Point3(7, 8, 9));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(m.m[i][3], 0.0f);
    EXPECT_EQ(m.m[3][3], 1.0f);
    EXPECT_EQ(m.m[3][1], 8.0f);
    EXPECT_EQ(m.m[1][0], r.row[1].x);
}

TEST(Matrix44, ProductsReadLeftToRight)
{
    MathRandom rnd;
    for (int i = 0; i < 50; ++i) {
        const Matrix44 a = randomMatrix(rnd), b = randomMatrix(rnd);
        Matrix44 ab;
        mulMatrix44(a, b, ab);
        const Point3 v = vec4(rnd.uniform(-1, 1), rnd.uniform(-1, 1), rnd.uniform(-1, 1), rnd.uniform(-1, 1));
        Point3 va, vab, direct;
        a.transformVec4(v, va);
        b.transformVec4(va, vab);
        ab.transformVec4(v, direct);
        EXPECT_TRUE(near3(direct, vab, 1e-4f));
        EXPECT_NEAR(direct.w, vab.w, 1e-4f);

        // The output may be either operand; a product that overwrote elements it had yet to read
        // would differ here.
        Matrix44 inPlace = a;
        mulMatrix44(inPlace, b, inPlace);
        EXPECT_EQ(0, std::memcmp(&inPlace, &ab, sizeof ab));
        Matrix44 intoRight = b;
        mulMatrix44(a, intoRight, intoRight);
        EXPECT_EQ(0, std::memcmp(&intoRight, &ab, sizeof ab));

        // Every element is its four products summed in the order 0..3, float for float.
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) {
                // Float addition is not associative, so the brackets matter: another order of
                // summing could differ in the last bit and fail the exact comparison.
                const float sum = ((a.m[r][0] * b.m[0][c] + a.m[r][1] * b.m[1][c]) + a.m[r][2] * b.m[2][c])
                                + a.m[r][3] * b.m[3][c];
                EXPECT_EQ(ab.m[r][c], sum) << r << ", " << c;
            }
    }
}

TEST(Matrix44, XForm3ProductIgnoresTheFourthFloats)
{
    MathRandom rnd;
    XForm3 x = rnd.rotation();
    x.row[3] = Point3(1, -2, 3);
    // A fourth float that got into a sum would swamp it at 1e30, far beyond the tolerance.
    for (Point3& r : x.row)
        r.w = 1e30f;
    const Matrix44 b = randomMatrix(rnd);
    Matrix44 full, viaFull, got;
    full.setFromRotationPosition(x, x.row[3]);
    mulMatrix44(full, b, viaFull);
    mulXForm3Matrix44(x, b, got);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(got.m[i][j], viaFull.m[i][j], 1e-5f);
}

TEST(Matrix44, TransposeAndTransformVec4)
{
    MathRandom rnd;
    Matrix44 a = randomMatrix(rnd), t;
    t.setTranspose(a);
    EXPECT_EQ(t.m[1][3], a.m[3][1]);
    Matrix44 self = a;
    self.setTranspose(self);
    EXPECT_EQ(0, std::memcmp(&self, &t, sizeof t));

    Matrix44 m{};
    m.m[0][0] = 1; m.m[1][1] = 2; m.m[2][2] = 3; m.m[3][0] = 10; m.m[3][3] = 4;
    Point3 v = vec4(1, 1, 1, 2);
    // x is 1 * 1 + 2 * 10 = 21, since w = 2 scales the translation row, and w is 2 * 4 = 8.
    m.transformVec4(v, v);   // in place, all four components
    EXPECT_TRUE(near3(v, Point3(21, 2, 3), 0.0f));
    EXPECT_EQ(v.w, 8.0f);
}
