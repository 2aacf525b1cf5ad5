/*
 * Checks the quaternion rotations and their interpolators against matrix results and hand-worked
 * angles. Quaternions come from an axis and angle or from a random generator. They are then
 * converted, multiplied or interpolated, and compared within a tolerance that reflects the
 * precision expected. Since q and -q are the same rotation, many checks accept either sign or pin
 * down which one comes out. The slerp objects hold state: set or setFast must run before evaluate.
 * A tolerance of 0 marks values that must come through unchanged.
 */
#include "Framework/Quat.h"

#include "MathExpect.h"

namespace {

Quat aboutZ(float angle)
{
    Quat q;
    q.setAxisAngle(Point3(0, 0, 1), angle);
    return q;
}

Quat aboutAxis(const Point3& axis, float angle)
{
    Quat q;
    q.setAxisAngle(axis, angle);
    return q;
}

// The angle between the rotations of two unit quaternions.
float rotationAngleBetween(const Quat& a, const Quat& b)
{
    // The absolute value makes q and -q count as the same rotation.
    const float d = std::fabs(a.dot(b));
    // Rounding can push the dot of two unit quaternions just above 1, where acos would return NaN.
    return 2.0f * std::acos(d > 1.0f ? 1.0f : d);
}

} // namespace

TEST(Quat, SetFromXForm3)
{
    // Starts from junk values, so the checks below show that all four components are overwritten.
    Quat q(1, 2, 3, 4);
    q.setFromXForm3(identityXForm());
    EXPECT_EQ(q.x, 0.0f);
    EXPECT_EQ(q.y, 0.0f);
    EXPECT_EQ(q.z, 0.0f);
    EXPECT_EQ(q.w, 1.0f);

    XForm3 m;
    m.setRotationZ(kPi);
    q.setFromXForm3(m);
    // At a half turn w is 0, so both signs of the axis describe the same rotation and either is
    // accepted.
    EXPECT_TRUE(nearQuat(q, Quat(0, 0, 1, 0), 1e-6f) || nearQuat(q, Quat(0, 0, -1, 0), 1e-6f));
    EXPECT_GE(q.w, 0.0f);
}

TEST(Quat, MatrixRoundTripsCoverEveryBranch)
{
    MathRandom rnd;
    std::vector<Quat> inputs;
    for (int i = 0; i < 300; ++i)
        inputs.push_back(rnd.unitQuat());
    // Near half turns the trace is negative and each diagonal element leads once.
    for (const Point3& axis : {Point3(1, 0.1f, 0), Point3(0.1f, 1, 0), Point3(0, 0.1f, 1)}) {
        Point3 a = axis;
        a.normalize();
        // At 3 radians the trace is 1 + 2 cos 3, about -0.98. For the first axis the diagonal is
        // about 0.98, -0.97, -0.99, so x leads; the other two axes do the same for y and z.
        inputs.push_back(aboutAxis(a, 3.0f));
    }
    for (const Quat& in : inputs) {
        XForm3 m;
        in.toXForm3(m);
        Quat q;
        q.setFromXForm3(m);
        EXPECT_GE(q.w, 0.0f);
        XForm3 back;
        q.toXForm3(back);
        EXPECT_TRUE(nearRotation(back, m, 2e-5f));
        // The conversion back gives w >= 0, so it may return -in; a dot of 1 or -1 means the same
        // rotation.
        EXPECT_NEAR(std::fabs(q.dot(in)), 1.0f, 1e-5f);
    }
}

TEST(Quat, AgreesWithTheRotationBuilders)
{
    XForm3 fromQuat, z, x, y;
    aboutZ(0.8f).toXForm3(fromQuat);
    z.setRotationZ(0.8f);
    EXPECT_TRUE(nearRotation(fromQuat, z, 1e-6f));
    aboutAxis(Point3(1, 0, 0), 0.8f).toXForm3(fromQuat);
    x.setRotationX(0.8f);
    EXPECT_TRUE(nearRotation(fromQuat, x, 1e-6f));
    aboutAxis(Point3(0, 1, 0), 0.8f).toXForm3(fromQuat);
    y.setRotationY(0.8f);
    EXPECT_TRUE(nearRotation(fromQuat, y, 1e-6f));

    AxisAngle aa;
    aa.x = 0; aa.y = 1; aa.z = 0; aa.angle = 0.8f;
    Quat q;
    q.setAxisAngle(aa);
    // Both setAxisAngle overloads must give identical components, hence the zero tolerance.
    EXPECT_TRUE(nearQuat(q, aboutAxis(Point3(0, 1, 0), 0.8f), 0.0f));
}

TEST(Quat, VectorProductsRotateLikeTheMatrix)
{
    Quat rotated, tmp;
    const Quat q = aboutZ(kHalfPi);
    // Computes q v q*, with tmp holding the first product. The rotated vector ends up in x, y, z
    // and w cancels to 0; here a quarter turn about z takes (1, 0, 0) to (0, 1, 0).
    quatMulConjugate(quatMulVec(q, Point3(1, 0, 0), tmp), q, rotated);
    EXPECT_TRUE(near3(Point3(rotated.x, rotated.y, rotated.z), Point3(0, 1, 0), 1e-6f));
    EXPECT_NEAR(rotated.w, 0.0f, 1e-6f);

    MathRandom rnd;
    for (int i = 0; i < 200; ++i) {
        const Quat r = rnd.unitQuat();
        const Point3 v = rnd.point(5);
        XForm3 m;
        r.toXForm3(m);
        Point3 want;
        m.mulVec(v, want);
        quatMulConjugate(quatMulVec(r, v, tmp), r, rotated);
        EXPECT_TRUE(near3(Point3(rotated.x, rotated.y, rotated.z), want, 1e-4f));
        for (int k = 0; k < 3; ++k) {
            Point3 axis;
            // Row k of the matrix is where the rotation takes the k-th unit axis, and getAxis must
            // match it exactly.
            EXPECT_TRUE(near3(r.getAxis(k, axis), m.row[k], 0.0f));
        }
    }
    Point3 untouched(7, 7, 7);
    // Only 0 to 2 are axes; with index 3 the output argument must stay as it was.
    q.getAxis(3, untouched);
    EXPECT_TRUE(near3(untouched, Point3(7, 7, 7), 0.0f));
}

TEST(Quat, GetAngle)
{
    EXPECT_EQ(Quat(0, 0, 0, 1).getAngle(), 0.0f);
    EXPECT_FLOAT_EQ(Quat(0, 0, 1, 0).getAngle(), kPi);
    EXPECT_FLOAT_EQ(Quat(0, 0, -1, 0).getAngle(), kPi);
    // No jump where the formula changes at |w| = 0.9.
    const float below = aboutZ(2.0f * std::acos(0.8999f)).getAngle();
    const float above = aboutZ(2.0f * std::acos(0.9001f)).getAngle();
    EXPECT_NEAR(below, 2.0f * std::acos(0.8999f), 1e-5f);
    EXPECT_NEAR(above, 2.0f * std::acos(0.9001f), 1e-5f);
    // Both angles lie near 0.902 and differ by about 0.0009, so a step between the two formulas
    // larger than 2e-5 would show.
    EXPECT_NEAR(below - above, 2.0f * (std::acos(0.8999f) - std::acos(0.9001f)), 2e-5f);
    // Here w is cos 0.0005, only about two float steps below 1. Taking acos of it would give
    // roughly 0.00098, outside the tolerance, so small angles need the vector part.
    EXPECT_NEAR(aboutZ(0.001f).getAngle(), 0.001f, 1e-6f);
    // The angle is unsigned: the direction of the turn is carried by the axis.
    EXPECT_NEAR(aboutZ(-2.5f).getAngle(), 2.5f, 1e-5f);
}

TEST(AxisAngle, SetFromQuat)
{
    AxisAngle aa;
    // A turn this small has no reliable axis, so the result is a fixed z axis with an angle of
    // exactly 0, whatever the input axis was.
    aa.setFromQuat(aboutAxis(Point3(1, 0, 0), 0.001f));
    EXPECT_TRUE(near3(aa.getAxis(), Point3(0, 0, 1), 0.0f));
    EXPECT_EQ(aa.angle, 0.0f);

    aa.setFromQuat(aboutAxis(Point3(-1, 0, 0), 1.0f));
    EXPECT_TRUE(near3(aa.getAxis(), Point3(-1, 0, 0), 1e-6f));
    EXPECT_NEAR(aa.angle, 1.0f, 1e-5f);

    Quat negated = aboutAxis(Point3(0, 1, 0), 1.0f);
    negated.negate();   // the same rotation: the axis is flipped back
    aa.setFromQuat(negated);
    EXPECT_TRUE(near3(aa.getAxis(), Point3(0, 1, 0), 1e-6f));
    EXPECT_NEAR(aa.angle, 1.0f, 1e-5f);
}

TEST(Quat, NormalizeAndNegate)
{
    // The length is 5, so the components become 3/5 and 4/5.
    Quat q(0, 3, 0, 4);
    q.normalize();
    EXPECT_TRUE(nearQuat(q, Quat(0, 0.6f, 0, 0.8f), 1e-6f));
    q.negate();
    EXPECT_TRUE(nearQuat(q, Quat(0, -0.6f, 0, -0.8f), 1e-6f));
}

TEST(Quat, AngleLimitTestAndClamp)
{
    struct Case { float limit, angle; bool within; };
    const Case cases[] = {
        {kPi / 6, kPi / 9, true},          // 20 degrees within 30 (|w| >= 0.9)
        {kPi / 6, kPi * 2 / 9, false},     // 40 beyond 30 (|w| >= 0.9)
        {kPi / 6, kHalfPi, false},         // 90 beyond 30 (|w| < 0.9)
        {kPi * 2 / 3, kHalfPi, true},      // 90 within 120 (|w| < 0.9)
        {kPi * 2 / 3, kPi * 5 / 6, false}, // 150 beyond 120
    };
    for (const Case& c : cases) {
        // The limit is passed as the sine and cosine of its half angle, the form a quaternion
        // stores. For 30 degrees co is 0.966: a 20 degree turn has w 0.985 and is within, a 40
        // degree turn has w 0.940 and is beyond.
        const float s = std::sin(c.limit / 2), co = std::cos(c.limit / 2);
        for (float sign : {1.0f, -1.0f}) {
            Quat q = aboutAxis(Point3(0.6f, 0, 0.8f), c.angle);
            if (sign < 0)
                q.negate();
            EXPECT_EQ(q.checkAngleLimit(s, co), c.within) << c.limit << " " << c.angle;
            const Quat before = q;
            // The return value tells whether the quaternion was changed, so it is the opposite of
            // the limit test.
            EXPECT_EQ(q.clampAngle(s, co), !c.within);
            if (c.within) {
                EXPECT_TRUE(nearQuat(q, before, 0.0f));
            } else {
                EXPECT_NEAR(q.getAngle(), c.limit, 1e-5f);
                // Clamping writes the given cosine into w exactly but keeps its sign, so the
                // quaternion stays on its own hemisphere.
                EXPECT_EQ(q.w, sign * co);
                EXPECT_NEAR(q.x * sign, 0.6f * s, 1e-6f);   // the axis is kept
            }
        }
    }
}

TEST(QuatSlerp, ExactHalfwayAboutZ)
{
    QuatSlerp s;
    s.set(aboutZ(0), aboutZ(kHalfPi));
    const Quat mid = s.evaluate(0.5f);
    EXPECT_NEAR(mid.getAngle(), kPi / 4, 1e-5f);
    // Looser than the component check below because acos is steep near 1: a dot one float step
    // under 1 already reads as about 0.0007 radians.
    EXPECT_NEAR(rotationAngleBetween(mid, aboutZ(kPi / 4)), 0.0f, 1e-3f);
    EXPECT_TRUE(nearQuat(mid, aboutZ(kPi / 4), 1e-6f));
    EXPECT_FALSE(s.isNull());
}

TEST(QuatSlerp, FastHalfwayAboutZ)
{
    QuatSlerp s;
    s.setFast(aboutZ(0), aboutZ(kHalfPi));
    // setFast trades accuracy for speed, so its angles are only held to a few thousandths of a
    // radian.
    EXPECT_NEAR(s.evaluate(0.5f).getAngle(), kPi / 4, 0.002f);
    for (float t = 0.0f; t <= 1.0f; t += 0.05f)
        EXPECT_NEAR(s.evaluate(t).getAngle(), t * kHalfPi, 0.003f) << t;
}

TEST(QuatSlerp, EndsOfTheParameter)
{
    const Quat start(0, 0, 0, 2);   // not unit: t below 0.001 returns it as it is
    QuatSlerp s;
    s.set(start, aboutZ(1.0f));
    const Quat at0 = s.evaluate(0.0005f);
    EXPECT_TRUE(nearQuat(at0, start, 0.0f));
    QuatSlerp u;
    u.set(aboutZ(0.2f), aboutZ(1.2f));
    // From t = 0.9995 the end itself is returned. True interpolation would stop at 1.1995 radians,
    // with components off by up to about 2e-4, which this tolerance would reject.
    EXPECT_TRUE(nearQuat(u.evaluate(0.9995f), aboutZ(1.2f), 1e-6f));
    EXPECT_TRUE(nearQuat(u.evaluate(1.0f), aboutZ(1.2f), 1e-6f));
}

TEST(QuatSlerp, SameAndOppositeEnds)
{
    MathRandom rnd;
    for (int i = 0; i < 20; ++i) {
        const Quat q = rnd.unitQuat();
        Quat minus = q;
        minus.negate();
        QuatSlerp same, opposite, fastOpposite;
        same.set(q, q);
        // q and -q lie half a circle apart, where the slerp weights would divide by a sine of 0.
        // Such a pair is treated as null and yields the start for every t tested, even 1.
        opposite.set(q, minus);
        fastOpposite.setFast(q, minus);   // guarded like set: no NaN
        EXPECT_TRUE(same.isNull());
        EXPECT_TRUE(opposite.isNull());
        EXPECT_TRUE(fastOpposite.isNull());
        for (float t : {0.1f, 0.5f, 0.9f, 1.0f}) {
            EXPECT_TRUE(nearQuat(same.evaluate(t), q, 1e-6f));
            EXPECT_TRUE(nearQuat(opposite.evaluate(t), q, 1e-6f));
            EXPECT_TRUE(nearQuat(fastOpposite.evaluate(t), q, 1e-6f));
        }
    }
}

TEST(QuatSlerp, LinearCaseForNearEnds)
{
    const Quat a = aboutZ(0.1f), b = aboutZ(0.15f);
    for (bool fast : {false, true}) {
        QuatSlerp s;
        if (fast)
            s.setFast(a, b);
        else
            s.set(a, b);
        // An angle of 0 marks the linear case, yet the object is not null because the ends still
        // differ.
        EXPECT_EQ(s.angle, 0.0f);
        EXPECT_FALSE(s.isNull());
        const Quat mid = s.evaluate(0.5f);
        // The ends are 0.025 apart as quaternions, so a plain average would have a squared length
        // of about 1 - 1.6e-4. Passing at 1e-6 requires the result to be brought back to unit
        // length.
        EXPECT_NEAR(mid.length2(), 1.0f, 1e-6f);
        EXPECT_NEAR(mid.getAngle(), 0.125f, 1e-4f);
    }
}

TEST(QuatSlerp, GoesTowardsTheEndItself)
{
    // Ends on opposite hemispheres (not nearly opposite): the long way round, like glm::mix.
    const Quat a = aboutZ(0.0f);
    Quat b = aboutZ(kHalfPi);
    b.negate();
    QuatSlerp s;
    s.set(a, b);
    // The stored angle is between the quaternions, half that between the rotations: pi/4 for a
    // quarter turn, and pi minus that once b is negated.
    EXPECT_NEAR(s.angle, kPi - kPi / 4, 1e-5f);
    EXPECT_TRUE(nearQuat(s.evaluate(1.0f), b, 1e-6f));
}

TEST(XFormLerp, TakesTheShorterWay)
{
    XForm3 a = identityXForm(), b = identityXForm();
    a.setRotationZ(kPi * 17 / 18);    // 170 degrees
    b.setRotationZ(-kPi * 17 / 18);   // -170: 20 degrees away through 180
    a.row[3] = Point3(0, 0, 0);
    b.row[3] = Point3(10, -4, 2);
    for (bool exact : {true, false}) {
        XFormLerp lerp;
        // With w >= 0 the two rotations have a dot of cos 170 degrees, about -0.985. Interpolating
        // them as they stand would go the long way through 0, so one sign has to be flipped for
        // the middle to land on 180.
        lerp.set(a, b, exact);
        XForm3 mid;
        lerp.evaluate(0.5f, mid);
        XForm3 half;
        half.setRotationZ(kPi);
        EXPECT_TRUE(nearRotation(mid, half, exact ? 1e-5f : 2e-3f));
        EXPECT_TRUE(near3(mid.row[3], Point3(5, -2, 1), 1e-6f));
        EXPECT_EQ(mid.row[3].w, 0.0f);
        lerp.evaluate(1.0f, mid);
        EXPECT_TRUE(nearRotation(mid, b, 1e-5f));
        EXPECT_TRUE(near3(mid.row[3], b.row[3], 1e-6f));
    }
}

TEST(InterpolateQuatXForm, ClampsTheParameter)
{
    QuatXForm a, b, out;
    a.rotation = aboutZ(0.2f);
    a.position = Point3(1, 1, 1);
    b.rotation = aboutZ(1.2f);
    b.position = Point3(3, 1, -1);
    // A parameter of 2 acts as 1 and, below, -1 acts as 0, so nothing is extrapolated.
    interpolateQuatXForm(a, b, 2.0f, out);
    EXPECT_TRUE(nearQuat(out.rotation, b.rotation, 1e-6f));
    EXPECT_TRUE(near3(out.position, b.position, 0.0f));
    interpolateQuatXForm(a, b, -1.0f, out);
    EXPECT_TRUE(nearQuat(out.rotation, a.rotation, 0.0f));
    EXPECT_TRUE(near3(out.position, a.position, 0.0f));
    interpolateQuatXForm(a, b, 0.5f, out);
    EXPECT_TRUE(nearQuat(out.rotation, aboutZ(0.7f), 1e-6f));
    EXPECT_TRUE(near3(out.position, Point3(2, 1, 0), 0.0f));
    interpolateQuatXForm(a, b, 0.5f, a);   // out may be an input
    EXPECT_TRUE(near3(a.position, Point3(2, 1, 0), 0.0f));
}

TEST(Quat, SlerpToIdentity)
{
    Quat q = aboutZ(kHalfPi);
    q.slerpToIdentity(1.0f);
    EXPECT_EQ(q.x, 0.0f);
    EXPECT_EQ(q.z, 0.0f);
    EXPECT_EQ(q.w, 1.0f);

    q = aboutZ(kHalfPi);
    const Quat before = q;
    // A step below 0.001 leaves the quaternion untouched, and a full step above gives the exact
    // identity.
    q.slerpToIdentity(0.0005f);
    EXPECT_TRUE(nearQuat(q, before, 0.0f));

    q.slerpToIdentity(0.5f);
    EXPECT_NEAR(q.getAngle(), kPi / 4, 0.002f);

    Quat negative = aboutZ(kHalfPi);
    negative.negate();   // heads for w = -1, the same identity
    negative.slerpToIdentity(0.5f);
    // Staying negative shows it took the near pole; heading for w = +1 would mean the long way
    // round.
    EXPECT_LT(negative.w, 0.0f);
    EXPECT_NEAR(negative.getAngle(), kPi / 4, 0.002f);
}

TEST(QuatMul, MatrixIsTheFirstRotationsTimesTheSecond)
{
    MathRandom random;
    for (int i = 0; i < 200; ++i) {
        const Quat p = random.unitQuat();
        const Quat q = random.unitQuat();
        Quat pq;
        // The first argument is the rotation applied first, which matches the matrix order mp
        // times mq for vectors multiplied from the left.
        quatMul(p, q, pq);
        XForm3 mp = identityXForm(), mq = identityXForm(), mpq = identityXForm(), product = identityXForm();
        p.toXForm3(mp);
        q.toXForm3(mq);
        pq.toXForm3(mpq);
        mulXForm3(mp, mq, product);
        ASSERT_TRUE(nearRotation(mpq, product, 2e-5f)) << i;
        // p first: a vector turned by p, then by q.
        const Point3 v = random.point(3);
        Point3 once, twice, direct;
        mq.mulVec(mp.mulVec(v, once), twice);
        mpq.mulVec(v, direct);
        ASSERT_TRUE(near3(twice, direct, 1e-4f)) << i;
    }
    // The formula itself: i followed by j is the Hamilton product j i = -k.
    Quat out;
    quatMul(Quat(1, 0, 0, 0), Quat(0, 1, 0, 0), out);
    EXPECT_TRUE(nearQuat(out, Quat(0, 0, -1, 0), 0.0f));
    // The output may be an input.
    Quat a = aboutZ(0.5f);
    // Turns about one axis add up, 0.5 + 0.25 = 0.75, so an input overwritten too early would show
    // here.
    quatMul(a, aboutZ(0.25f), a);
    EXPECT_TRUE(nearQuat(a, aboutZ(0.75f), 1e-6f));
}

TEST(QuatXFormCompose, MatrixIsTheChildsTimesTheParents)
{
    MathRandom random;
    for (int i = 0; i < 200; ++i) {
        const QuatXForm child{random.unitQuat(), random.point(5)};
        const QuatXForm parent{random.unitQuat(), random.point(5)};
        QuatXForm out;
        QuatXForm::composeWithParent(child, parent, out);
        XForm3 mc = identityXForm(), mp = identityXForm(), mo = identityXForm(), product;
        child.rotation.toXForm3(mc);
        mc.row[3] = child.position;
        parent.rotation.toXForm3(mp);
        mp.row[3] = parent.position;
        out.rotation.toXForm3(mo);
        mulXForm3(mc, mp, product);
        ASSERT_TRUE(nearRotation(mo, product, 2e-5f)) << i;
        // The translation row of the product is the child's position turned by the parent's
        // rotation, plus the parent's position.
        ASSERT_TRUE(near3(out.position, product.row[3], 1e-4f)) << i;
        EXPECT_EQ(out.position.w, 0.0f);
    }
    // In place, as the model-pose walk composes.
    QuatXForm pose{aboutZ(kHalfPi), Point3(1, 0, 0)};
    const QuatXForm parent{aboutZ(kHalfPi), Point3(0, 0, 2)};
    // The child's position (1, 0, 0) is turned to (0, 1, 0) by the parent and moved by (0, 0, 2),
    // giving (0, 1, 2); the two quarter turns add up to a half turn.
    QuatXForm::composeWithParent(pose, parent, pose);
    EXPECT_TRUE(near3(pose.position, Point3(0, 1, 2), 1e-6f));
    EXPECT_TRUE(nearQuat(pose.rotation, aboutZ(kPi), 1e-6f));
}
