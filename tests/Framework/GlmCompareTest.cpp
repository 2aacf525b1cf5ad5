// The math library against glm on random inputs. glm stores matrices by
// columns, so a row-major array read by glm is the transpose: our a x b is
// glm's B * A over the same memory, and our rows are glm's columns.
#include "Framework/Matrix44.h"
#include "Framework/Quat.h"
#include "Framework/XForm3.h"

#include "MathExpect.h"

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <cstring>

namespace {

constexpr int kSamples = 400;

Matrix44 randomMatrix(MathRandom& rnd)
{
    Matrix44 m;
    for (auto& row : m.m)
        for (float& v : row)
            v = rnd.uniform(-3, 3);
    return m;
}

glm::mat3 toGlm3(const XForm3& x)
{
    // glm takes columns here, so passing our rows keeps the memory order of the header comment.
    // Row 3, the position, is left out.
    return glm::mat3(glm::vec3(x.row[0].x, x.row[0].y, x.row[0].z), glm::vec3(x.row[1].x, x.row[1].y, x.row[1].z),
                     glm::vec3(x.row[2].x, x.row[2].y, x.row[2].z));
}

::testing::AssertionResult sameRotation(const XForm3& x, const glm::mat3& g, float tol)
{
    for (int i = 0; i < 3; ++i) {
        // g[i] is glm's column i, which corresponds to our row i. The first row that differs ends
        // the comparison and is named in the message.
        auto r = near3(x.row[i], Point3(g[i].x, g[i].y, g[i].z), tol);
        if (!r)
            return r << " in row " << i;
    }
    return ::testing::AssertionSuccess();
}

// glm's constructor takes w first and Quat takes it last. Passing the parts straight through would
// compile and give a different rotation.
glm::quat toGlm(const Quat& q) { return glm::quat(q.w, q.x, q.y, q.z); }
Quat fromGlm(const glm::quat& q) { return Quat(q.x, q.y, q.z, q.w); }

float distance2(const Quat& a, const Quat& b)
{
    // For unit quaternions this equals 2 - 2 * dot: 0 when they are equal, 2 at right angles and 4
    // when they are opposite.
    const Quat d(a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w);
    return d.length2();
}

} // namespace

TEST(GlmCompare, MatrixProducts)
{
    MathRandom rnd;
    for (int i = 0; i < kSamples; ++i) {
        const Matrix44 a = randomMatrix(rnd), b = randomMatrix(rnd);
        Matrix44 ab;
        mulMatrix44(a, b, ab);
        // The operands are swapped because both libraries read the same 16 floats. Element k then
        // means the same entry on both sides: k = 1 is our row 0, column 1 and glm's column 0, row
        // 1.
        const glm::mat4 g = glm::make_mat4(&b.m[0][0]) * glm::make_mat4(&a.m[0][0]);
        const float* gp = glm::value_ptr(g);
        for (int k = 0; k < 16; ++k)
            EXPECT_NEAR((&ab.m[0][0])[k], gp[k], 1e-4f) << k;
    }
}

TEST(GlmCompare, TransformPointAndXForm3Product)
{
    MathRandom rnd;
    for (int i = 0; i < kSamples; ++i) {
        XForm3 x = rnd.rotation();
        // Scaling one row makes the matrix more than a pure rotation, so code that assumed unit
        // rows would show up.
        x.row[0].scale(rnd.uniform(0.5f, 2));
        x.row[3] = rnd.point(10);
        Matrix44 full;
        full.setFromRotationPosition(x, x.row[3]);
        const glm::mat4 g = glm::make_mat4(&full.m[0][0]);

        const Point3 p = rnd.point(5);
        Point3 out;
        x.transformPoint(p, out);
        // The w of 1 brings in the translation, which transformPoint takes from row 3.
        const glm::vec4 gp = g * glm::vec4(p.x, p.y, p.z, 1.0f);
        EXPECT_TRUE(near3(out, Point3(gp.x, gp.y, gp.z), 1e-4f));

        const Matrix44 b = randomMatrix(rnd);
        Matrix44 xb;
        mulXForm3Matrix44(x, b, xb);
        const glm::mat4 gb = glm::make_mat4(&b.m[0][0]) * g;
        for (int k = 0; k < 16; ++k)
            EXPECT_NEAR((&xb.m[0][0])[k], glm::value_ptr(gb)[k], 1e-4f) << k;
    }
}

TEST(GlmCompare, GeneralInverse)
{
    MathRandom rnd;
    int compared = 0;
    for (int i = 0; i < kSamples; ++i) {
        XForm3 x;
        for (int r = 0; r < 3; ++r)
            x.row[r] = rnd.point(2);
        const float det = glm::determinant(toGlm3(x));
        // The inverse divides by the determinant, so a small one would magnify rounding beyond the
        // tolerance.
        if (std::fabs(det) < 0.2f)
            continue;   // keep the comparison well conditioned
        XForm3 inv;
        inv.setInverse(x);
        EXPECT_TRUE(sameRotation(inv, glm::inverse(toGlm3(x)), 2e-4f));
        ++compared;
    }
    // Skipped samples check nothing, so more than 200 of the 400 must have been compared for the
    // test to mean anything.
    EXPECT_GT(compared, kSamples / 2);
}

TEST(GlmCompare, QuaternionMatrices)
{
    MathRandom rnd;
    for (int i = 0; i < kSamples; ++i) {
        const Quat q = rnd.unitQuat();
        XForm3 x;
        q.toXForm3(x);
        EXPECT_TRUE(sameRotation(x, glm::mat3_cast(toGlm(q)), 1e-5f));
        Quat back;
        back.setFromXForm3(x);
        const Quat g = fromGlm(glm::quat_cast(toGlm3(x)));
        EXPECT_NEAR(std::fabs(back.dot(g)), 1.0f, 1e-5f);   // q and -q are one rotation
    }
}

TEST(GlmCompare, SlerpAgainstMix)
{
    // glm::mix interpolates towards q1 itself, as QuatSlerp does.
    MathRandom rnd;
    int compared = 0;
    for (int i = 0; i < kSamples; ++i) {
        const Quat q0 = rnd.unitQuat(), q1 = rnd.unitQuat();
        const float d = distance2(q0, q1);
        // The two limits mirror each other: 0.017956 is 0.134 squared, and 4 - 0.017956 =
        // 3.982044. They correspond to dot products of about 0.991 and -0.991.
        if (d < 0.017956f || d > 3.982044f)
            continue;   // the linear and nearly-opposite cases are this library's own
        QuatSlerp s;
        s.set(q0, q1);
        const float t = rnd.uniform(0.001f, 0.999f);   // outside, evaluate snaps to the ends
        const Quat got = s.evaluate(t);
        const Quat want = fromGlm(glm::mix(toGlm(q0), toGlm(q1), t));
        EXPECT_TRUE(nearQuat(got, want, 2e-5f)) << "t " << t;
        ++compared;
    }
    EXPECT_GT(compared, kSamples * 9 / 10);
}

TEST(GlmCompare, XFormLerpAgainstSlerp)
{
    // glm::slerp takes the shorter arc, as XFormLerp does by aligning signs.
    MathRandom rnd;
    int compared = 0;
    for (int i = 0; i < kSamples; ++i) {
        XForm3 a = rnd.rotation(), b = rnd.rotation();
        a.row[3] = rnd.point(10);
        b.row[3] = rnd.point(10);
        const glm::quat ga = glm::quat_cast(toGlm3(a)), gb = glm::quat_cast(toGlm3(b));
        const float t = rnd.uniform(0.001f, 0.999f);
        const glm::mat3 want = glm::mat3_cast(glm::slerp(ga, gb, t));

        Quat qa = fromGlm(ga), qb = fromGlm(gb);
        // The conversion may return either sign for a rotation. Without this step two near
        // rotations could measure almost 4 apart and slip past the near-end test below.
        if (qa.dot(qb) < 0)
            qb.negate();
        XFormLerp fast;
        fast.set(a, b, false);
        XForm3 out;
        fast.evaluate(t, out);
        // The fast form is checked on all samples, near ends included, but only to 0.01; the exact
        // form below is held to 5e-5.
        EXPECT_TRUE(sameRotation(out, want, 0.01f));
        if (distance2(qa, qb) < 0.017956f)
            continue;   // linear interpolation of near ends
        XFormLerp exact;
        exact.set(a, b, true);
        exact.evaluate(t, out);
        EXPECT_TRUE(sameRotation(out, want, 5e-5f)) << "t " << t;
        // The position moves in a straight line whatever the rotation does: from 2 to 6 at t =
        // 0.25 it is 3.
        EXPECT_TRUE(near3(out.row[3], a.row[3] + (b.row[3] - a.row[3]) * t, 1e-5f));
        ++compared;
    }
    // More than 360 of the 400 samples must reach the exact comparison, so the skip above cannot
    // empty the test.
    EXPECT_GT(compared, kSamples * 9 / 10);
}
