/*
 * Checks a transform made of three axis rows and a position row, where points are row vectors
 * multiplied from the left. Fixed cases pin conventions such as rotation direction, operand order
 * and axis meaning with numbers that can be worked out by hand. Random cases check a property
 * instead, for example that a transform followed by its inverse gives identity. Matrices prefilled
 * with a sentinel value show which floats an operation leaves alone, and a tolerance of zero
 * demands exact equality. Several operations are also run with the output aliasing an input, and
 * must give the same result as with separate objects.
 */
#include "Framework/XForm3.h"

#include "MathExpect.h"

namespace {

// Fills every row including its fourth float, which the three-argument constructor does not take
// and which is therefore set separately. An element that an operation skips still holds the value
// afterwards.
XForm3 withSentinels(float value)
{
    XForm3 m;
    for (Point3& r : m.row) {
        r = Point3(value, value, value);
        r.w = value;
    }
    return m;
}

// A rotation with a position and no scale, so the result is rigid and meets the precondition of
// setRigidInverse.
XForm3 randomTransform(MathRandom& rnd)
{
    XForm3 m = rnd.rotation();
    m.row[3] = rnd.point(10);
    return m;
}

// Returns the point by value so that calls can be nested, as in apply(b, apply(a, p)).
Point3 apply(const XForm3& m, const Point3& p)
{
    Point3 out;
    return m.transformPoint(p, out);
}

// Compares squared lengths with 1 and the dot products of rows 0-1, 0-2 and 1-2 with 0. A length
// error of e shows up as about 2e because of the square. Handedness is not tested: a mirrored
// basis passes too.
bool isOrthonormal(const XForm3& m, float tol)
{
    for (int i = 0; i < 3; ++i) {
        if (std::fabs(m.row[i].length2() - 1.0f) > tol)
            return false;
        for (int j = i + 1; j < 3; ++j)
            if (std::fabs(dotVectors(m.row[i], m.row[j])) > tol)
                return false;
    }
    return true;
}

} // namespace

TEST(XForm3, SetIdentityClearsThePositionRowButNotTheAxisFourthFloats)
{
    XForm3 m = withSentinels(7.0f);
    m.setIdentity();
    EXPECT_TRUE(nearRotation(m, identityXForm(), 0.0f));
    // The axis rows keep the sentinel in their fourth float, while the position row's fourth float
    // becomes 0.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(m.row[i].w, 7.0f) << i;
    EXPECT_TRUE(near3(m.row[3], Point3(), 0.0f));
    EXPECT_EQ(m.row[3].w, 0.0f);
}

TEST(XForm3, TransformPointUsesRowVectorsAndKeepsOutsFourthFloat)
{
    XForm3 m;
    m.row[0] = Point3(1, 2, 3);
    m.row[1] = Point3(4, 5, 6);
    m.row[2] = Point3(7, 8, 9);
    m.row[3] = Point3(10, 20, 30);
    m.row[0].w = 100;   // ignored
    Point3 out;
    out.w = 5.0f;
    m.transformPoint(Point3(1, 10, 100), out);
    // Each result component is a column sum: x = 1*1 + 10*4 + 100*7 + 10 = 751. A matrix applied
    // to column vectors would give 1*1 + 10*2 + 100*3 for its first term instead. Whole numbers of
    // this size are exact in float, so the tolerance can be zero.
    EXPECT_TRUE(near3(out, Point3(1 + 40 + 700 + 10, 2 + 50 + 800 + 20, 3 + 60 + 900 + 30), 0.0f));
    EXPECT_EQ(out.w, 5.0f);
    // mulVec leaves the position out, so the X unit vector returns row 0 unchanged.
    m.mulVec(Point3(1, 0, 0), out);
    EXPECT_TRUE(near3(out, Point3(1, 2, 3), 0.0f));
    // The input is the (1, 2, 3) left by mulVec. All three components must be read before the
    // first is written: x = 1 + 2*4 + 3*7 + 10 = 40, and y and z still need the old x of 1.
    m.transformPoint(out, out);   // in place
    EXPECT_TRUE(near3(out, Point3(1 + 8 + 21 + 10, 2 + 10 + 24 + 20, 3 + 12 + 27 + 30), 0.0f));
}

TEST(XForm3, IsIdentityLooksAtTheThreeByThreePartOnly)
{
    XForm3 m = identityXForm();
    m.row[3] = Point3(5, 5, 5);
    EXPECT_TRUE(m.isIdentity());
    m.row[0].y = 0.0005f;
    m.row[2].z = 1.0005f;
    EXPECT_TRUE(m.isIdentity());
    // This deviation is smaller than the two of 0.0005 that have just passed, yet it is refused,
    // so one shared tolerance per element would not satisfy the test.
    m.row[1].x = 0.0002f;
    EXPECT_FALSE(m.isIdentity());
}

// The position counts too, each component within 0.001 of zero.
TEST(XForm3, IsIdentityTransformAlsoWantsNoPosition)
{
    XForm3 m = identityXForm();
    EXPECT_TRUE(m.isIdentityTransform());
    // The negative entry lies on the bound itself, so the comparison must go by magnitude and
    // include 0.001.
    const float positions[][3] = {{0.0009f, 0, 0}, {0, -0.001f, 0}, {0, 0, 0.0009f}};
    for (const auto& p : positions) {
        m.row[3] = Point3(p[0], p[1], p[2]);
        EXPECT_TRUE(m.isIdentityTransform()) << p[0] << " " << p[1] << " " << p[2];
    }
    const float moved[][3] = {{0.002f, 0, 0}, {0, -0.0011f, 0}, {0, 0, 5}};
    for (const auto& p : moved) {
        m.row[3] = Point3(p[0], p[1], p[2]);
        EXPECT_FALSE(m.isIdentityTransform()) << p[0] << " " << p[1] << " " << p[2];
    }
    // With the position back at zero, the refusal below can come from the axis element alone.
    m.row[3] = Point3();
    m.row[1].x = 0.002f;
    EXPECT_FALSE(m.isIdentityTransform());
}

TEST(XForm3, RotationMatrices)
{
    XForm3 m = withSentinels(3.0f);
    m.setRotationZ(0.0f);
    // The sine of 0 is exactly 0 and the cosine exactly 1, which allows a zero tolerance here.
    EXPECT_TRUE(nearRotation(m, identityXForm(), 0.0f));
    EXPECT_TRUE(near3(m.row[3], Point3(3, 3, 3), 0.0f));   // position untouched
    m.setRotationX(0.0f);
    EXPECT_TRUE(nearRotation(m, identityXForm(), 0.0f));
    m.setRotationY(0.0f);
    EXPECT_TRUE(nearRotation(m, identityXForm(), 0.0f));

    m.setRotationZ(kHalfPi);
    Point3 out;
    // A positive angle about Z turns X towards Y. The small tolerance covers a float half pi whose
    // cosine is not exactly zero.
    EXPECT_TRUE(near3(m.mulVec(Point3(1, 0, 0), out), Point3(0, 1, 0), 1e-6f));

    // At an angle with different sine and cosine, a transposed matrix shows itself by the place of
    // the minus sign: row 2 for X, row 0 for Y and row 1 for Z.
    const float a = 0.7f, c = std::cos(a), s = std::sin(a);
    m.setRotationX(a);
    EXPECT_TRUE(near3(m.row[1], Point3(0, c, s), 1e-6f));
    EXPECT_TRUE(near3(m.row[2], Point3(0, -s, c), 1e-6f));
    m.setRotationY(a);
    EXPECT_TRUE(near3(m.row[0], Point3(c, 0, -s), 1e-6f));
    EXPECT_TRUE(near3(m.row[2], Point3(s, 0, c), 1e-6f));
    m.setRotationZ(a);
    EXPECT_TRUE(near3(m.row[0], Point3(c, s, 0), 1e-6f));
    EXPECT_TRUE(near3(m.row[1], Point3(-s, c, 0), 1e-6f));
}

TEST(XForm3, SetRotationZCosSinTakesTheSineFirst)
{
    XForm3 m;
    // Sine 0.6 and cosine 0.8 give row 0 as (0.8, 0.6, 0). Swapped arguments would still build a
    // valid rotation, only by another angle, so the mistake would not be noticed by an
    // orthonormality check.
    m.setRotationZCosSin(0.6f, 0.8f);
    EXPECT_TRUE(near3(m.row[0], Point3(0.8f, 0.6f, 0), 0.0f));
    XForm3 z;
    z.setRotationZ(std::atan2(0.6f, 0.8f));
    EXPECT_TRUE(nearRotation(m, z, 1e-6f));
}

TEST(XForm3, SetRotationAxisByIndex)
{
    for (int axis = 0; axis < 3; ++axis) {
        XForm3 m, want;
        m.setRotationAxis(axis, 0.3f);
        if (axis == 0) want.setRotationX(0.3f);
        if (axis == 1) want.setRotationY(0.3f);
        if (axis == 2) want.setRotationZ(0.3f);
        EXPECT_TRUE(nearRotation(m, want, 0.0f)) << axis;
    }
    // An index outside 0 to 2 is ignored and leaves the axis rows as they were.
    XForm3 m = withSentinels(2.0f);
    m.setRotationAxis(3, 0.3f);
    m.setRotationAxis(-1, 0.3f);
    EXPECT_TRUE(nearRotation(m, withSentinels(2.0f), 0.0f));
}

TEST(XForm3, YawPitchRollWithZUp)
{
    XForm3 m;
    m.setYawPitchRoll(0, 0, 0);
    EXPECT_TRUE(nearRotation(m, identityXForm(), 0.0f));

    m.setYawPitchRoll(kHalfPi, 0, 0);
    // Yaw turns about Z, so a quarter turn carries the Y axis to -X.
    EXPECT_TRUE(near3(m.row[1], Point3(-1, 0, 0), 1e-6f));
    float yaw, pitch, roll;
    m.getYawPitchRoll(yaw, pitch, roll);
    EXPECT_NEAR(yaw, kHalfPi, 1e-5f);
    EXPECT_NEAR(pitch, 0.0f, 1e-6f);
    EXPECT_NEAR(roll, 0.0f, 1e-6f);
    m.setYawPitchRoll(0.3f, 0.2f, 0.1f);
    // The angle is that of the Y row measured from +X. An unturned Y axis already stands at half
    // pi, so yaw 0.3 reads as 0.3 + half pi, and the pitch and roll given here do not shift it.
    EXPECT_NEAR(m.getYAxisAngle(), 0.3f + kHalfPi, 1e-5f);

    m.setYawPitchRoll(0, 0.5f, 0);   // a positive pitch raises Y towards +Z
    EXPECT_GT(m.row[1].z, 0.0f);

    XForm3 yp;
    // setYawPitch must match a full set with zero roll bit for bit.
    yp.setYawPitch(0.4f, -0.3f);
    m.setYawPitchRoll(0.4f, -0.3f, 0.0f);
    EXPECT_TRUE(nearRotation(yp, m, 0.0f));
}

TEST(XForm3, YawPitchRollDecomposesBack)
{
    MathRandom rnd;
    for (int i = 0; i < 300; ++i) {
        // Pitch stays short of half pi, about 1.571, where yaw and roll turn about the same axis
        // and cannot be told apart. Yaw and roll stay short of pi so that a rounding error cannot
        // return them with the opposite sign.
        const float y = rnd.uniform(-3.1f, 3.1f), p = rnd.uniform(-1.45f, 1.45f), r = rnd.uniform(-3.1f, 3.1f);
        XForm3 m;
        m.setYawPitchRoll(y, p, r);
        EXPECT_TRUE(isOrthonormal(m, 1e-5f));
        float gy, gp, gr;
        m.getYawPitchRoll(gy, gp, gr);
        EXPECT_NEAR(gy, y, 2e-3f);
        EXPECT_NEAR(gp, p, 2e-3f);
        EXPECT_NEAR(gr, r, 2e-3f);
    }
}

TEST(XForm3, StraightUpDecomposesWithYawZero)
{
    XForm3 m;
    m.setYawPitchRoll(0.5f, kHalfPi, 0.25f);
    float yaw, pitch, roll;
    m.getYawPitchRoll(yaw, pitch, roll);
    // At a pitch of half pi the split between yaw and roll is arbitrary; the convention puts the
    // whole turn into roll. The angles therefore differ from the 0.5 and 0.25 put in, and the
    // check has to rebuild the matrix and compare that.
    EXPECT_EQ(yaw, 0.0f);
    EXPECT_NEAR(pitch, kHalfPi, 1e-3f);
    XForm3 back;
    back.setYawPitchRoll(yaw, pitch, roll);
    EXPECT_TRUE(nearRotation(back, m, 1e-3f));
}

TEST(XForm3, RigidInverseUndoesTheTransform)
{
    MathRandom rnd;
    for (int i = 0; i < 50; ++i) {
        const XForm3 m = randomTransform(rnd);
        XForm3 inv, product;
        inv.setRigidInverse(m);
        mulXForm3(m, inv, product);
        EXPECT_TRUE(nearRotation(product, identityXForm(), 1e-5f));
        // The position gets a wider tolerance than the axes, since its larger coordinates carry
        // larger rounding errors than unit rows do.
        EXPECT_TRUE(near3(product.row[3], Point3(), 1e-4f));
        EXPECT_EQ(product.row[3].w, 0.0f);

        XForm3 self = m;
        self.setRigidInverse(self);   // in place
        EXPECT_TRUE(nearRotation(self, inv, 0.0f));
        EXPECT_TRUE(near3(self.row[3], inv.row[3], 0.0f));

        const Point3 p = rnd.point(5);
        Point3 local;
        // mulInversePoint undoes transformPoint directly from m, with no inverse built first;
        // mulInverseVec below does the same for mulVec, without the position.
        EXPECT_TRUE(near3(m.mulInversePoint(apply(m, p), local), p, 1e-4f));
        Point3 v, back;
        m.mulVec(p, v);
        EXPECT_TRUE(near3(m.mulInverseVec(v, back), p, 1e-4f));
    }
}

TEST(XForm3, ProductAppliesTheLeftOperandFirst)
{
    MathRandom rnd;
    for (int i = 0; i < 50; ++i) {
        XForm3 a = randomTransform(rnd), b = randomTransform(rnd);
        // Rows of b that are not unit length keep the product from passing on rotations alone.
        b.scale(1.5f);
        XForm3 ab;
        mulXForm3(a, b, ab);
        const Point3 p = rnd.point(3);
        // Transforming by the product equals applying a and then b. Reversing the operands gives a
        // different transform in general.
        EXPECT_TRUE(near3(apply(ab, p), apply(b, apply(a, p)), 1e-4f));
        XForm3 inPlace = a;
        mulXForm3(inPlace, b, inPlace);
        EXPECT_TRUE(nearRotation(inPlace, ab, 0.0f));
        EXPECT_TRUE(near3(inPlace.row[3], ab.row[3], 0.0f));

        XForm3 rot = withSentinels(9.0f);
        mulXForm3Rotation(a, b, rot);
        EXPECT_TRUE(nearRotation(rot, ab, 0.0f));
        EXPECT_TRUE(near3(rot.row[3], Point3(9, 9, 9), 0.0f));   // position not written
    }
}

TEST(XForm3, GeneralInverseOfTheThreeByThreePart)
{
    MathRandom rnd;
    for (int i = 0; i < 50; ++i) {
        XForm3 m = rnd.rotation();
        // Scaling one row and tilting another makes the transpose differ from the inverse, so a
        // shortcut meant for pure rotations would fail here.
        m.row[0].scale(rnd.uniform(0.5f, 2.0f));
        m.row[1].add(rnd.point(0.3f));
        m.row[3] = Point3(1, 2, 3);
        XForm3 inv = withSentinels(4.0f);
        inv.setInverse(m);
        EXPECT_TRUE(near3(inv.row[3], Point3(4, 4, 4), 0.0f));   // position not written
        XForm3 product;
        // The rotation-only product is used because the position of inv still holds the sentinel.
        mulXForm3Rotation(m, inv, product);
        EXPECT_TRUE(nearRotation(product, identityXForm(), 1e-5f));
        XForm3 transposed;
        transposed.setTransposedRotation(m);
        EXPECT_EQ(transposed.row[0].y, m.row[1].x);
        EXPECT_EQ(transposed.row[2].x, m.row[0].z);
    }
}

TEST(XForm3, MulVecAbsGivesTransformedHalfExtents)
{
    XForm3 m;
    m.setRotationZ(kPi / 4);
    Point3 out;
    m.mulVecAbs(Point3(1, 1, 2), out);
    // Taking absolute values of the matrix elements gives x = 0.7071 + 0.7071, the square root of
    // 2. With signed elements the two terms would cancel to 0 and the box would lose its width.
    EXPECT_TRUE(near3(out, Point3(std::sqrt(2.0f), std::sqrt(2.0f), 2), 1e-5f));
}

TEST(XForm3, TransformPlaneKeepsPointsOnThePlane)
{
    MathRandom rnd;
    for (int i = 0; i < 50; ++i) {
        XForm3 m = randomTransform(rnd);
        const bool scaled = i % 2 == 1;
        if (scaled)
            m.scale(2.5f);   // uniform scale: the normal keeps its direction but not its length
        Plane p;
        p.setFromPoints(rnd.point(5), rnd.point(5), rnd.point(5));
        Plane moved;
        m.transformPlane(p, moved);
        Point3 u, v;
        // u and v are perpendicular to the normal, so adding multiples of them to a point on the
        // plane keeps it there. The base point is n * -d, which satisfies dot(n, x) + d = 0
        // because n has unit length.
        u.setLeastParallel(p.n);
        u.removeComponent(p.n);
        v = cross(p.n, u);
        for (int k = 0; k < 4; ++k) {
            const Point3 onPlane = p.n * -p.d + u * rnd.uniform(-3, 3) + v * rnd.uniform(-3, 3);
            const float residue = dotVectors(moved.n, apply(m, onPlane)) + moved.d;
            EXPECT_NEAR(residue, 0.0f, scaled ? 2e-2f : 1e-3f);
        }
        // With one plane as input and output, the result must equal that of separate objects
        // exactly.
        Plane self = p;
        m.transformPlane(self, self);
        EXPECT_TRUE(near3(self.n, moved.n, 0.0f));
        EXPECT_EQ(self.d, moved.d);
    }
}

TEST(XForm3, TransformBoundsUsesTheRotationOnly)
{
    XForm3 m;
    m.setRotationZ(kHalfPi);
    m.row[3] = Point3(100, 100, 100);
    Bounds3 in{Point3(1, 0, 0), Point3(3, 1, 1)}, out;
    m.transformBounds(in, out);
    // The turn maps (x, y) to (-y, x), so the input minimum goes to (0, 1, 0) and the maximum to
    // (-1, 3, 1). Their x values have changed order, and the extremes must be found again per
    // axis. The position of 100 does not appear.
    EXPECT_TRUE(near3(out.min, Point3(-1, 1, 0), 1e-5f));
    EXPECT_TRUE(near3(out.max, Point3(0, 3, 1), 1e-5f));
}

TEST(XForm3, OrthonormalizeStartsFromTheLongestRow)
{
    XForm3 zero;
    // With no row to start from, the result falls back to identity.
    zero.orthonormalize();
    EXPECT_TRUE(nearRotation(zero, identityXForm(), 0.0f));

    XForm3 m;
    // Row 2 is the longest and becomes (0, 0, 1). Row 1 gives up its part along X, going from (1,
    // 1, 0) to (0, 1, 0).
    m.row[0] = Point3(2, 0, 0);
    m.row[1] = Point3(1, 1, 0);
    m.row[2] = Point3(0, 0, 5);
    m.orthonormalize();
    EXPECT_TRUE(nearRotation(m, identityXForm(), 1e-6f));

    // All rows along one line: the other two are built, the longest keeps its direction.
    XForm3 line;
    line.row[0] = Point3(1, 0, 0);
    line.row[1] = Point3(2, 0, 0);
    line.row[2] = Point3(3, 0, 0);
    line.orthonormalize();
    EXPECT_TRUE(isOrthonormal(line, 1e-5f));
    EXPECT_TRUE(near3(line.row[2], Point3(1, 0, 0), 1e-6f));

    MathRandom rnd;
    for (int i = 0; i < 100; ++i) {
        XForm3 noisy = rnd.rotation();
        for (Point3& r : noisy.row)
            r.add(rnd.point(0.05f));
        noisy.row[1].scale(3.0f);   // the longest
        const Point3 dir = noisy.row[1] * (1.0f / noisy.row[1].length());
        noisy.orthonormalize();
        EXPECT_TRUE(isOrthonormal(noisy, 1e-5f));
        EXPECT_TRUE(near3(noisy.row[1], dir, 1e-5f));
    }
}

TEST(XForm3, OrthonormalizeXYZKeepsX)
{
    MathRandom rnd;
    for (int i = 0; i < 100; ++i) {
        XForm3 m = rnd.rotation();
        for (Point3& r : m.row)
            r.add(rnd.point(0.1f));
        const Point3 x = m.row[0] * (1.0f / m.row[0].length());
        // The normal of the old XY plane must be taken before the call changes the rows.
        const Point3 xy = cross(m.row[0], m.row[1]);
        m.orthonormalizeXYZ();
        EXPECT_TRUE(isOrthonormal(m, 1e-5f));
        EXPECT_TRUE(near3(m.row[0], x, 1e-5f));
        EXPECT_NEAR(dotVectors(m.row[1], xy), 0.0f, 1e-4f);   // Y stays in the old XY plane
    }
}

TEST(XForm3, SetBasisFromAxisIsRightHanded)
{
    MathRandom rnd;
    for (int i = 0; i < 100; ++i) {
        Point3 d = rnd.point(1);
        d.normalize();
        XForm3 m;
        m.row[3] = Point3(1, 2, 3);
        m.setBasisFromAxis(d);
        EXPECT_TRUE(isOrthonormal(m, 1e-5f));
        EXPECT_TRUE(near3(m.row[0], d, 0.0f));
        // The third row is the cross product of the first two, which fixes the handedness that
        // isOrthonormal does not see.
        EXPECT_TRUE(near3(cross(m.row[0], m.row[1]), m.row[2], 1e-5f));
        EXPECT_TRUE(near3(m.row[3], Point3(1, 2, 3), 0.0f));
    }
    XForm3 m;
    m.setBasisFromAxis(Point3(1, 0, 0));
    EXPECT_TRUE(nearRotation(m, identityXForm(), 0.0f));
}

TEST(XForm3, SwapRowsYZ)
{
    XForm3 m = identityXForm();
    // Exchanging two rows of identity gives a mirrored basis, so the result is no longer a
    // rotation.
    m.swapRowsYZ();
    EXPECT_TRUE(near3(m.row[1], Point3(0, 0, 1), 0.0f));
    EXPECT_TRUE(near3(m.row[2], Point3(0, 1, 0), 0.0f));
}

TEST(XForm3, SmallAndAxisAngleRotations)
{
    XForm3 small;
    const Point3 axis(0, 0.6f, 0.8f);
    small.setSmallRotation(axis, 0.01f);
    const Point3 v(1, 2, 3);
    Point3 out;
    // The small rotation is the first-order form v + cross(axis, v) * angle. What it drops is
    // about angle squared over 2, here 0.00005, which fits the 1e-4 allowed against the exact
    // rotation.
    EXPECT_TRUE(near3(small.mulVec(v, out), v + cross(axis, v) * 0.01f, 1e-6f));
    XForm3 exact;
    exact.setAxisAngleRotation(axis, 0.01f);
    EXPECT_TRUE(nearRotation(small, exact, 1e-4f));

    exact.setAxisAngleRotation(axis, 0.0f);
    EXPECT_TRUE(nearRotation(exact, identityXForm(), 0.0f));
    exact.setAxisAngleRotation(Point3(0, 0, 1), kHalfPi);
    XForm3 z;
    z.setRotationZ(kHalfPi);
    EXPECT_TRUE(nearRotation(exact, z, 1e-6f));
}

TEST(XForm3, LookAtMapsIntoCameraSpace)
{
    XForm3 m;
    makeLookAtXForm(Point3(5, 5, 5), Point3(5, 15, 5), Point3(0, 0, 1), m);
    EXPECT_TRUE(near3(apply(m, Point3(5, 15, 5)), Point3(0, 0, 10), 1e-5f));   // Z forward
    EXPECT_TRUE(near3(apply(m, Point3(6, 5, 5)), Point3(1, 0, 0), 1e-5f));     // X right
    EXPECT_TRUE(near3(apply(m, Point3(5, 5, 6)), Point3(0, 1, 0), 1e-5f));     // Y up
    EXPECT_EQ(m.row[3].w, 0.0f);

    // Eye and target 0.01 apart count as having no view direction, and the result is identity with
    // a zero position, even though the eye is at (1, 1, 1).
    makeLookAtXForm(Point3(1, 1, 1), Point3(1, 1, 1.01f), Point3(0, 0, 1), m);
    EXPECT_TRUE(nearRotation(m, identityXForm(), 0.0f));
    EXPECT_TRUE(near3(m.row[3], Point3(), 0.0f));

    makeLookAtXForm(Point3(), Point3(0, 0, 10), Point3(0, 0, 1), m);   // up along the view
    XForm3 t;
    // A world-to-camera matrix holds the camera axes in its columns; transposing brings them into
    // rows for the check.
    t.setTransposedRotation(m);
    EXPECT_TRUE(isOrthonormal(t, 1e-5f));
    EXPECT_TRUE(near3(apply(m, Point3(0, 0, 10)), Point3(0, 0, 10), 1e-5f));
}
